// The framework's drop target and data object over the platform's drag and drop: a composer-like
// target that takes media files over one area and text anywhere, the clipboard as a data object,
// and the lifetimes of registrations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/global_memory.h"
#include "platform/com/com_runtime.h"
#include "platform/controls/rect.h"
#include "platform/framework/afx_ole_data_object.h"
#include "platform/framework/afx_ole_drop_target.h"
#include "platform/gdi/gdi.h"
#include "platform/shell/clipboard.h"
#include "platform/shell/data_object.h"
#include "platform/shell/drag_drop.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/ui_driver.h"
#include "platform/window/input.h"
#include "platform/window/window.h"

namespace {

using platform::shell::DragEnd;
using platform::testing::UiWindow;

// Takes media files over its drop area and text anywhere, as a composer does; records its calls.
class CAreaDropTarget : public COleDropTarget {
 public:
  // Answers no effect on purpose: the test then shows that a later OnDragOver can still allow the
  // drop. The key state is logged here alone.
  DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject*, DWORD key_state, CPoint point) override {
    calls.push_back("enter " + Where(point) + " keys " + std::to_string(key_state));
    entered = wnd ? wnd->GetSafeHwnd() : nullptr;
    return DROPEFFECT_NONE;
  }
  DROPEFFECT OnDragOver(CWnd*, COleDataObject* data, DWORD, CPoint point) override {
    calls.push_back("over " + Where(point));
    // Within the area, files decide alone: an object that offers CF_HDROP never reaches the text
    // check below. PtInRect leaves out the right and bottom edges, so y runs from 100 to 199.
    if (::PtInRect(&area, point) && data->IsDataAvailable(CF_HDROP)) {
      // One .jpg among the files is enough. The length check comes first because size() - 4 would
      // wrap around for a shorter name and make substr throw; the comparison is case-sensitive.
      for (const auto& f : Files(data))
        if (f.size() > 4 && f.substr(f.size() - 4) == ".jpg") return DROPEFFECT_COPY;
      return DROPEFFECT_NONE;
    }
    return data->IsDataAvailable(CF_TEXT) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  }
  // Records the files before answering, so dropped is filled even when accept_drop makes the
  // answer FALSE.
  BOOL OnDrop(CWnd*, COleDataObject* data, DROPEFFECT effect, CPoint point) override {
    calls.push_back("drop " + Where(point) + " effect " + std::to_string(effect));
    dropped = Files(data);
    return accept_drop;
  }
  void OnDragLeave(CWnd*) override { calls.push_back("leave"); }

  // The block from GetGlobalData belongs to the caller. It is the HDROP itself, so the names must
  // be read before it is freed; an object without files gives an empty list.
  static std::vector<std::string> Files(COleDataObject* data) {
    HGLOBAL block = data->GetGlobalData(CF_HDROP);
    if (!block) return {};
    auto files = platform::shell::DroppedFiles(reinterpret_cast<HDROP>(block));
    GlobalFree(block);
    return files;
  }
  static std::string Where(CPoint p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

  RECT area{0, 100, 200, 200};
  BOOL accept_drop = TRUE;
  std::vector<std::string> calls;
  std::vector<std::string> dropped;
  HWND entered = nullptr;
};

// The static initialiser registers the window class on the first call only, since registering the
// same name again would fail.
const char* TestClass() {
  static const char* name = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "KrOleTestView";
    RegisterClassA(&wc);
    return "KrOleTestView";
  }();
  return name;
}

class FrameworkOleTest : public platform::testing::SandboxTest {
 protected:
  // OLE has to be initialised on this thread before a test can register a drop target. Each of the
  // two data objects starts with one reference, which TearDown gives back.
  void SetUp() override {
    platform::shell::ResetClipboardForTesting();
    ASSERT_EQ(OleInitialize(nullptr), S_OK);
    view_ = CreateWindowExA(0, TestClass(), "view", WS_OVERLAPPED | WS_VISIBLE, 50, 40, 300, 250,
                            nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(view_);
    files_ = platform::shell::NewDataObject();
    text_ = platform::shell::NewDataObject();
    ASSERT_EQ(platform::shell::OfferText(text_, "hello"), S_OK);
  }
  // The data objects are released while OLE is still up. A test may have destroyed the window
  // itself, hence the check, and DeleteTempMap drops the temporary CWnd objects that FromHandle
  // made.
  void TearDown() override {
    files_->Release();
    text_->Release();
    if (IsWindow(view_)) DestroyWindow(view_);
    CWnd::DeleteTempMap();
    OleUninitialize();
    platform::shell::ResetClipboardForTesting();
  }

  HWND view_ = nullptr;
  IDataObject* files_ = nullptr;
  IDataObject* text_ = nullptr;
};

TEST_F(FrameworkOleTest, HandlersGetClientPointsAndTheDataAndTheDropAnswersTheirResult) {
  ASSERT_EQ(platform::shell::OfferFiles(files_, {"/m/notes.txt", "/m/photo.jpg"}), S_OK);
  ASSERT_EQ(platform::shell::OfferText(files_, "also text"), S_OK);
  CAreaDropTarget target;
  ASSERT_TRUE(target.Register(CWnd::FromHandle(view_)));
  UiWindow view(view_);

  // The point lies inside the area. The window stands at 50,40 on the screen and the handlers
  // still log 20,150, so they work in client coordinates; MK_LBUTTON (1) and MK_SHIFT (4) give
  // keys 5.
  const auto out = view.Drag(0, files_, POINT{20, 150}, MK_LBUTTON | MK_SHIFT);
  EXPECT_EQ(out.target, view_);
  EXPECT_EQ(out.enter_effect, DROPEFFECT_NONE);
  // Copy comes from OnDragOver, although OnDragEnter answered none; OnDrop then receives it as
  // effect 1.
  EXPECT_EQ(out.drop_effect, DROPEFFECT_COPY);
  const std::vector<std::string> expected{"enter 20,150 keys 5", "over 20,150", "over 20,150",
                                          "drop 20,150 effect 1"};
  EXPECT_EQ(target.calls, expected);
  EXPECT_EQ(target.entered, view_);
  EXPECT_EQ(target.dropped, (std::vector<std::string>{"/m/notes.txt", "/m/photo.jpg"}));

  // OnDrop's FALSE is a drop that took nothing.
  target.calls.clear();
  target.accept_drop = FALSE;
  // The target is still registered, so the same drag runs again and only OnDrop's answer differs.
  EXPECT_EQ(view.Drag(0, files_, POINT{20, 150}).drop_effect, DROPEFFECT_NONE);
  EXPECT_EQ(target.calls.back(), "drop 20,150 effect 1");
}

TEST_F(FrameworkOleTest, FilesWithoutMediaOverTheAreaAreRefusedEvenWithText) {
  ASSERT_EQ(platform::shell::OfferFiles(files_, {"/m/notes.txt"}), S_OK);
  ASSERT_EQ(platform::shell::OfferText(files_, "also text"), S_OK);
  CAreaDropTarget target;
  ASSERT_TRUE(target.Register(CWnd::FromHandle(view_)));
  UiWindow view(view_);
  // The text offered beside the file does not help: the point is in the area, the object has
  // CF_HDROP and no name ends in .jpg. The refused drag therefore ends in OnDragLeave and not in
  // OnDrop.
  const auto refused = view.Drag(0, files_, POINT{20, 150});
  EXPECT_EQ(refused.over_effect, DROPEFFECT_NONE);
  EXPECT_FALSE(refused.dropped);
  EXPECT_EQ(target.calls.back(), "leave");
  // Text outside the area is taken.
  target.calls.clear();
  // y = 20 lies above the area, which starts at 100, so the text check decides. OnDrop does run,
  // but text_ offers no files and the recorded list stays empty.
  const auto text = view.Drag(0, text_, POINT{20, 20}, MK_LBUTTON, DROPEFFECT_COPY);
  EXPECT_EQ(text.drop_effect, DROPEFFECT_COPY);
  EXPECT_TRUE(target.dropped.empty());
  // An effect the source does not allow is not given.
  EXPECT_EQ(view.Drag(0, text_, POINT{20, 20}, MK_LBUTTON, DROPEFFECT_MOVE).over_effect,
            DROPEFFECT_NONE);
}

TEST_F(FrameworkOleTest, RegistrationsAndTheirEnds) {
  HWND other = CreateWindowExA(0, TestClass(), "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                               nullptr, nullptr);
  {
    CAreaDropTarget first;
    CAreaDropTarget second;
    ASSERT_TRUE(first.Register(CWnd::FromHandle(view_)));
    EXPECT_FALSE(first.Register(CWnd::FromHandle(other))) << "already registered";
    EXPECT_FALSE(second.Register(CWnd::FromHandle(view_))) << "the window has a target";
    // Revoke frees both sides: the window can take another target, and the object can be
    // registered on another window.
    first.Revoke();
    EXPECT_EQ(RevokeDragDrop(view_), DRAGDROP_E_NOTREGISTERED);
    ASSERT_TRUE(second.Register(CWnd::FromHandle(view_)));
    ASSERT_TRUE(first.Register(CWnd::FromHandle(other)));
  }
  // Both went with their objects.
  EXPECT_EQ(RevokeDragDrop(view_), DRAGDROP_E_NOTREGISTERED);
  EXPECT_EQ(RevokeDragDrop(other), DRAGDROP_E_NOTREGISTERED);

  // A window that goes first takes its registration with it; the object's end is then quiet.
  auto target = std::make_unique<CAreaDropTarget>();
  ASSERT_TRUE(target->Register(CWnd::FromHandle(other)));
  DestroyWindow(other);
  CAreaDropTarget later;
  ASSERT_TRUE(later.Register(CWnd::FromHandle(view_)));
  // By now the destroyed window's target is the older object, while view_ belongs to later. Ending
  // the older one must not revoke view_, which the drag below proves by still finding a target
  // there.
  target.reset();
  EXPECT_EQ(platform::testing::UiWindow(view_).Drag(0, text_, POINT{5, 5}).target, view_)
      << "another window's registration is untouched";
}

TEST_F(FrameworkOleTest, DataObjectOverTheClipboard) {
  ASSERT_TRUE(platform::shell::WriteClipboardText(view_, "pasted"));
  COleDataObject data;
  ASSERT_TRUE(data.AttachClipboard());
  EXPECT_TRUE(data.IsDataAvailable(CF_TEXT));
  EXPECT_FALSE(data.IsDataAvailable(CF_BITMAP));
  // The caller gets a block of its own, which has to be unlocked and freed here.
  HGLOBAL block = data.GetGlobalData(CF_TEXT);
  ASSERT_TRUE(block);
  EXPECT_STREQ(static_cast<const char*>(GlobalLock(block)), "pasted");
  GlobalUnlock(block);
  GlobalFree(block);
  EXPECT_EQ(data.GetGlobalData(CF_HDROP), nullptr);

  data.BeginEnumFormats();
  FORMATETC f{};
  // The clipboard was given one text format, so the second call finds nothing more and ends the
  // walk.
  ASSERT_TRUE(data.GetNextFormat(&f));
  EXPECT_EQ(f.cfFormat, CF_TEXT);
  EXPECT_FALSE(data.GetNextFormat(&f));

  // A bitmap comes as a GDI handle the caller owns.
  ASSERT_TRUE(OpenClipboard(view_));
  EmptyClipboard();
  // On success the clipboard takes over the bitmap, so the test must not delete it.
  SetClipboardData(CF_BITMAP, CreateBitmap(6, 4, 1, 32, nullptr));
  CloseClipboard();
  STGMEDIUM medium{};
  // The object attached earlier sees the new clipboard contents without being attached again.
  ASSERT_TRUE(data.GetData(CF_BITMAP, &medium));
  EXPECT_EQ(medium.tymed, TYMED_GDI);
  // Frees the bitmap in the way its tymed asks for, so no separate DeleteObject is needed.
  ReleaseStgMedium(&medium);
  EXPECT_EQ(data.GetGlobalData(CF_BITMAP), nullptr) << "not in global memory";
}

TEST_F(FrameworkOleTest, AttachWithoutAutoReleaseLeavesTheCallersReference) {
  text_->AddRef();  // 2
  {
    COleDataObject data;
    // FALSE leaves the count at 2 when data goes out of scope; the TRUE in the next block brings
    // it down to 1.
    data.Attach(text_, FALSE);
    EXPECT_TRUE(data.IsDataAvailable(CF_TEXT));
  }
  {
    COleDataObject data;
    data.Attach(text_, TRUE);  // takes one of the two
  }
  // One reference left: ours, released in TearDown (a leak or a double release shows there).
  COleDataObject none;
  // An object attached to nothing answers that it has no data instead of failing.
  EXPECT_FALSE(none.IsDataAvailable(CF_TEXT));
  EXPECT_EQ(none.GetGlobalData(CF_TEXT), nullptr);
}

// A plain TEST instead of the fixture, whose SetUp would initialise OLE; the sandbox is therefore
// made by hand.
TEST(FrameworkOleWithoutOle, ClipboardAndRegistrationNeedOle) {
  platform::testing::ScopedSandbox sandbox;
  COleDataObject data;
  EXPECT_FALSE(data.AttachClipboard());
  HWND w = CreateWindowExA(0, TestClass(), "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                           nullptr, nullptr);
  CAreaDropTarget target;
  // The window is a real one, so the refusal comes from the absent OLE and not from a bad handle.
  EXPECT_FALSE(target.Register(CWnd::FromHandle(w)));
  DestroyWindow(w);
  CWnd::DeleteTempMap();
}

}  // namespace
