/*
 * Runs OLE drag and drop, data objects and the OLE clipboard within one process. DragDataObject
 * plays a whole drag at a screen point: it finds the registered target there, calls enter, over
 * and then drop or leave, and returns the effects. RecordingTarget notes those calls and counts
 * its references, so the tests can check both the order of calls and who still holds the target.
 * Registrations depend on OleInitialize having been called on the thread and on the window being
 * alive. The fixture therefore sets up OLE first and ends it last, after the data object and the
 * windows are gone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/global_memory.h"
#include "platform/com/com_runtime.h"
#include "platform/com/hglobal_stream.h"
#include "platform/gdi/gdi.h"
#include "platform/shell/clipboard.h"
#include "platform/shell/data_object.h"
#include "platform/shell/drag_drop.h"
#include "platform/shell/drop_targets.h"
#include "platform/shell/ole_clipboard.h"
#include "platform/window/input.h"
#include "platform/window/window.h"

namespace {

using platform::shell::DragDataObject;
using platform::shell::DragEnd;
using platform::shell::OfferBitmap;
using platform::shell::OfferFiles;
using platform::shell::OfferText;

// A drop target that records its calls and answers the effect it is told to.
class RecordingTarget final : public IDropTarget {
 public:
  // Follows the COM rule: a known interface is handed out with a reference added, and an unknown
  // one sets the result to null.
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IDropTarget) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
  // The object is not deleted at zero because the tests keep it on the stack. Its count starts at
  // 1 for the test itself, so 2 means that one other holder exists.
  STDMETHOD_(ULONG, Release)() override { return --refs; }
  // `effect` goes both ways: it brings in what is allowed and takes out the answer, so it has to
  // be recorded before it is overwritten. The text is read here to show that the data is already
  // usable on entry.
  STDMETHOD(DragEnter)(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override {
    calls.push_back("enter " + Describe(keys, pt, *effect));
    entered_with_text = platform::shell::ReadText(data, &text);
    *effect = answer;
    return S_OK;
  }
  STDMETHOD(DragOver)(DWORD keys, POINTL pt, DWORD* effect) override {
    calls.push_back("over " + Describe(keys, pt, *effect));
    *effect = answer;
    return S_OK;
  }
  STDMETHOD(DragLeave)() override {
    calls.push_back("leave");
    return S_OK;
  }
  STDMETHOD(Drop)(IDataObject*, DWORD keys, POINTL pt, DWORD* effect) override {
    calls.push_back("drop " + Describe(keys, pt, *effect));
    *effect = answer;
    return S_OK;
  }

  // Gives keys, position and incoming effect in that order, such as "9 115,115 3".
  static std::string Describe(DWORD keys, POINTL pt, DWORD effect) {
    return std::to_string(keys) + " " + std::to_string(pt.x) + "," + std::to_string(pt.y) + " " +
           std::to_string(effect);
  }

  ULONG refs = 1;
  DWORD answer = DROPEFFECT_COPY;
  std::vector<std::string> calls;
  bool entered_with_text = false;
  std::string text;
};

const char* WindowClass() {
  // A static local is initialised once, even when two threads arrive together, so the class is
  // registered a single time for the fixture's thread and for the extra thread in one test.
  static const char* name = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "KrDropTestWindow";
    RegisterClassA(&wc);
    return "KrDropTestWindow";
  }();
  return name;
}

class OleDropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::shell::ResetClipboardForTesting();
    ASSERT_EQ(OleInitialize(nullptr), S_OK);
    // The frame covers 100 to 400 across and 100 to 300 down. Measured from its corner, the child
    // covers 110 to 160 and 110 to 130, so the screen point 115,115 falls on the child.
    frame_ = CreateWindowExA(0, WindowClass(), "frame", WS_OVERLAPPED | WS_VISIBLE, 100, 100, 300,
                             200, nullptr, nullptr, nullptr, nullptr);
    child_ = CreateWindowExA(0, WindowClass(), "", WS_CHILD | WS_VISIBLE, 10, 10, 50, 20, frame_,
                             reinterpret_cast<HMENU>(7), nullptr, nullptr);
    ASSERT_NE(child_, nullptr);
    data_ = platform::shell::NewDataObject();
  }
  void TearDown() override {
    data_->Release();
    // Destroying the frame takes the child with it. It comes before OleUninitialize so that the
    // windows end while OLE is still set up.
    if (IsWindow(frame_)) DestroyWindow(frame_);
    OleUninitialize();
    platform::shell::ResetClipboardForTesting();
  }

  HWND frame_ = nullptr;
  HWND child_ = nullptr;
  IDataObject* data_ = nullptr;
};

// A plain TEST without the fixture, because the fixture's SetUp would already have initialised OLE
// on this thread.
TEST(OleWithoutInit, CallsFailBeforeOleInitialize) {
  RecordingTarget target;
  HWND w = CreateWindowExA(0, WindowClass(), "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                           nullptr, nullptr);
  // The original platform answers an out-of-memory error here, not "not initialised".
  EXPECT_EQ(RegisterDragDrop(w, &target), E_OUTOFMEMORY);
  // A failed registration must not keep a reference.
  EXPECT_EQ(target.refs, 1u);
  // Starts as a non-null value so that the null check below proves the failing call cleared it.
  IDataObject* clip = reinterpret_cast<IDataObject*>(0x1);
  EXPECT_EQ(OleGetClipboard(&clip), CO_E_NOTINITIALIZED);
  EXPECT_EQ(clip, nullptr);
  // CoInitialize alone does not set up drag and drop.
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(RegisterDragDrop(w, &target), E_OUTOFMEMORY);
  // Balances the call above; a leftover initialisation would make a later OleInitialize in SetUp
  // answer S_FALSE and fail its check.
  CoUninitialize();
  DestroyWindow(w);
}

TEST_F(OleDropTest, RegisteringTwiceRevokingAndRegisteringAgain) {
  RecordingTarget a;
  RecordingTarget b;
  ASSERT_EQ(RegisterDragDrop(frame_, &a), S_OK);
  EXPECT_EQ(a.refs, 2u) << "the registration holds a reference";
  // The second target is refused and the first stays in place, which the later revoke confirms by
  // dropping the count of `a`.
  EXPECT_EQ(RegisterDragDrop(frame_, &b), DRAGDROP_E_ALREADYREGISTERED);
  EXPECT_EQ(b.refs, 1u);
  // The frame still has a target here, so a null target is reported ahead of the double
  // registration.
  EXPECT_EQ(RegisterDragDrop(frame_, nullptr), E_INVALIDARG);
  // Revoking looks at the given window alone. Unlike a drag, it does not go up to the registered
  // parent.
  EXPECT_EQ(RevokeDragDrop(child_), DRAGDROP_E_NOTREGISTERED);
  EXPECT_EQ(RevokeDragDrop(frame_), S_OK);
  EXPECT_EQ(a.refs, 1u);
  EXPECT_EQ(RevokeDragDrop(frame_), DRAGDROP_E_NOTREGISTERED);
  EXPECT_EQ(RegisterDragDrop(frame_, &b), S_OK);
  EXPECT_EQ(RevokeDragDrop(frame_), S_OK);
  HWND bogus = reinterpret_cast<HWND>(static_cast<intptr_t>(0x7ffff0));
  EXPECT_EQ(RegisterDragDrop(bogus, &a), DRAGDROP_E_INVALIDHWND);
  EXPECT_EQ(RevokeDragDrop(bogus), DRAGDROP_E_INVALIDHWND);
}

TEST_F(OleDropTest, DragEntersOverAndDropsOnTheNearestRegisteredParent) {
  RecordingTarget target;
  ASSERT_EQ(OfferText(data_, "hello"), S_OK);
  ASSERT_EQ(RegisterDragDrop(frame_, &target), S_OK);
  // Over the child, which has no target of its own: the frame takes the drag.
  const POINT screen{100 + 15, 100 + 15};
  // The keys are 1 for the left button plus 8 for Control, so 9, and the allowed effects are 1 | 2
  // = 3. On the drop the button bit is gone, leaving 8, and the incoming effect is the 1 the
  // target answered before, not the 3 the source allows.
  const auto out = DragDataObject(data_, screen, MK_LBUTTON | MK_CONTROL,
                                  DROPEFFECT_COPY | DROPEFFECT_MOVE, DragEnd::kDrop);
  EXPECT_EQ(out.hr, S_OK);
  EXPECT_EQ(out.target, frame_);
  EXPECT_TRUE(out.dropped);
  EXPECT_EQ(out.enter_effect, DROPEFFECT_COPY);
  EXPECT_EQ(out.over_effect, DROPEFFECT_COPY);
  EXPECT_EQ(out.drop_effect, DROPEFFECT_COPY);
  // The drop comes with the button already let go.
  const std::vector<std::string> expected{"enter 9 115,115 3", "over 9 115,115 3",
                                          "drop 8 115,115 1"};
  EXPECT_EQ(target.calls, expected);
  EXPECT_TRUE(target.entered_with_text);
  EXPECT_EQ(target.text, "hello");
  EXPECT_EQ(target.refs, 2u) << "the drag let its reference go";
  RevokeDragDrop(frame_);
}

TEST_F(OleDropTest, LeavingOrRefusingNeverDrops) {
  struct Case {
    DWORD answer;
    DWORD allowed;
    DragEnd end;
    std::vector<std::string> calls;
    DWORD over;
  };
  const Case cases[] = {
      {DROPEFFECT_COPY,
       DROPEFFECT_COPY,
       DragEnd::kLeave,
       {"enter 1 120,130 1", "over 1 120,130 1", "leave"},
       DROPEFFECT_COPY},
      // A target that refuses where the button goes up sees DragLeave, not Drop.
      {DROPEFFECT_NONE,
       DROPEFFECT_COPY,
       DragEnd::kDrop,
       {"enter 1 120,130 1", "over 1 120,130 1", "leave"},
       DROPEFFECT_NONE},
      // An answer outside what the source allows counts as none.
      {DROPEFFECT_MOVE,
       DROPEFFECT_COPY,
       DragEnd::kDrop,
       {"enter 1 120,130 1", "over 1 120,130 1", "leave"},
       DROPEFFECT_NONE},
  };
  for (const auto& c : cases) {
    // Each case has its own target and revokes it at the end, since the frame accepts one
    // registration at a time.
    RecordingTarget target;
    target.answer = c.answer;
    ASSERT_EQ(RegisterDragDrop(frame_, &target), S_OK);
    const auto out = DragDataObject(data_, POINT{120, 130}, MK_LBUTTON, c.allowed, c.end);
    EXPECT_FALSE(out.dropped);
    // The answer is limited to the allowed effects: in the last case 2 & 1 = 0, so a move offered
    // to a copy-only source becomes none.
    EXPECT_EQ(out.over_effect, c.over);
    // Stays none even in the first case, where the target agreed to a copy but the drag left
    // without dropping.
    EXPECT_EQ(out.drop_effect, DROPEFFECT_NONE);
    EXPECT_EQ(target.calls, c.calls);
    RevokeDragDrop(frame_);
  }
  // Nowhere registered: nothing is called.
  const auto out = DragDataObject(data_, POINT{5, 5}, MK_LBUTTON, DROPEFFECT_COPY, DragEnd::kDrop);
  EXPECT_EQ(out.target, nullptr);
  EXPECT_FALSE(out.dropped);
}

TEST_F(OleDropTest, ARegistrationGoesWithItsWindow) {
  RecordingTarget target;
  ASSERT_EQ(RegisterDragDrop(child_, &target), S_OK);
  ASSERT_EQ(target.refs, 2u);
  DestroyWindow(child_);
  EXPECT_EQ(target.refs, 1u) << "the destroyed window let its target go";
  // The window is checked before the registration, so a destroyed window gives the invalid handle
  // error rather than "not registered".
  EXPECT_EQ(RevokeDragDrop(child_), DRAGDROP_E_INVALIDHWND);
  // With the child gone this point falls on the frame, which has no target, so the search ends
  // empty.
  const auto out =
      DragDataObject(data_, POINT{115, 115}, MK_LBUTTON, DROPEFFECT_COPY, DragEnd::kDrop);
  EXPECT_EQ(out.target, nullptr);
  EXPECT_TRUE(target.calls.empty());
}

TEST_F(OleDropTest, AWindowOfAnotherThreadIsNotCalledFromThisOne) {
  // Shared with the owner thread. It is read here only after the join, so the two threads do not
  // touch it at the same time.
  RecordingTarget target;
  std::promise<HWND> ready;
  std::promise<void> done;
  std::thread owner([&] {
    OleInitialize(nullptr);
    HWND w = CreateWindowExA(0, WindowClass(), "other", WS_OVERLAPPED | WS_VISIBLE, 700, 600, 50,
                             50, nullptr, nullptr, nullptr, nullptr);
    RegisterDragDrop(w, &target);
    // Set after the registration, so the main thread cannot start its drag before the target is in
    // place.
    ready.set_value(w);
    // Keeps the window and its registration alive until the drag has been tried; without this wait
    // the drag might find no window at all.
    done.get_future().wait();
    DestroyWindow(w);
    OleUninitialize();
  });
  const HWND w = ready.get_future().get();
  const auto out =
      DragDataObject(data_, POINT{710, 610}, MK_LBUTTON, DROPEFFECT_COPY, DragEnd::kDrop);
  EXPECT_EQ(out.hr, RPC_E_WRONG_THREAD);
  // The result still names the window that was found, although its target was not called.
  EXPECT_EQ(out.target, w);
  EXPECT_FALSE(out.dropped);
  done.set_value();
  owner.join();
  EXPECT_TRUE(target.calls.empty());
  EXPECT_EQ(target.refs, 1u);
}

TEST_F(OleDropTest, OleEndingLetsGoOfTheThreadsTargets) {
  RecordingTarget target;
  // SetUp has already initialised this thread, so the answer is S_FALSE and the count goes to 2.
  // The first OleUninitialize below brings it to 1 and the second to 0, which is when the target
  // is released.
  ASSERT_EQ(OleInitialize(nullptr), S_FALSE);
  ASSERT_EQ(RegisterDragDrop(frame_, &target), S_OK);
  OleUninitialize();  // not the last one: still registered
  EXPECT_EQ(target.refs, 2u);
  OleUninitialize();
  EXPECT_EQ(target.refs, 1u);
  EXPECT_EQ(OleInitialize(nullptr), S_OK);  // for TearDown
  // The window is still there, but starting OLE again does not bring back the old registration.
  EXPECT_EQ(RevokeDragDrop(frame_), DRAGDROP_E_NOTREGISTERED);
}

TEST_F(OleDropTest, DataObjectHandsOutCopiesAndChecksFormats) {
  ASSERT_EQ(OfferText(data_, "one"), S_OK);
  ASSERT_EQ(OfferFiles(data_, {"/tmp/a.jpg", "/tmp/b.wav"}), S_OK);
  HBITMAP bitmap = CreateBitmap(3, 2, 1, 32, nullptr);
  ASSERT_EQ(OfferBitmap(data_, bitmap), S_OK);
  DeleteObject(bitmap);  // the object keeps its own copy

  FORMATETC text = platform::shell::FormatOf(CF_TEXT, TYMED_HGLOBAL);
  STGMEDIUM first{};
  STGMEDIUM second{};
  // Two requests for the same format, so that releasing the first can be shown to leave the second
  // readable.
  ASSERT_EQ(data_->GetData(&text, &first), S_OK);
  ASSERT_EQ(data_->GetData(&text, &second), S_OK);
  EXPECT_NE(first.hGlobal, second.hGlobal) << "each caller owns its copy";
  ReleaseStgMedium(&first);
  EXPECT_EQ(first.tymed, TYMED_NULL);
  EXPECT_STREQ(static_cast<const char*>(GlobalLock(second.hGlobal)), "one");
  GlobalUnlock(second.hGlobal);
  ReleaseStgMedium(&second);

  FORMATETC files = platform::shell::FormatOf(CF_HDROP, TYMED_HGLOBAL);
  STGMEDIUM drop{};
  ASSERT_EQ(data_->GetData(&files, &drop), S_OK);
  EXPECT_EQ(platform::shell::DroppedFiles(reinterpret_cast<HDROP>(drop.hGlobal)),
            (std::vector<std::string>{"/tmp/a.jpg", "/tmp/b.wav"}));
  ReleaseStgMedium(&drop);

  // A bitmap travels as a GDI handle and not as global memory, so it has to be asked for with
  // TYMED_GDI.
  FORMATETC picture = platform::shell::FormatOf(CF_BITMAP, TYMED_GDI);
  STGMEDIUM gdi{};
  ASSERT_EQ(data_->GetData(&picture, &gdi), S_OK);
  BITMAP info{};
  ASSERT_EQ(GetObjectA(gdi.hBitmap, sizeof info, &info), static_cast<int>(sizeof info));
  EXPECT_EQ(info.bmWidth, 3);
  EXPECT_EQ(info.bmHeight, 2);
  ReleaseStgMedium(&gdi);

  struct Ask {
    CLIPFORMAT format;
    DWORD tymed;
    DWORD aspect;
    LONG index;
    HRESULT expected;
  };
  // The medium is a mask: the bitmap asked for with both kinds succeeds because one of them fits.
  // Each failing row differs from a good request in one field, so its error names that field.
  const Ask asks[] = {
      {CF_TEXT, TYMED_HGLOBAL, DVASPECT_CONTENT, -1, S_OK},
      {CF_TEXT, TYMED_GDI, DVASPECT_CONTENT, -1, DV_E_TYMED},
      {CF_BITMAP, TYMED_HGLOBAL | TYMED_GDI, DVASPECT_CONTENT, -1, S_OK},
      {CF_UNICODETEXT, TYMED_HGLOBAL, DVASPECT_CONTENT, -1, DV_E_FORMATETC},
      {CF_TEXT, TYMED_HGLOBAL, DVASPECT_ICON, -1, DV_E_DVASPECT},
      {CF_TEXT, TYMED_HGLOBAL, DVASPECT_CONTENT, 0, DV_E_LINDEX},
  };
  for (const auto& a : asks) {
    // FORMATETC has the medium last while Ask has it second, so the values are placed in a
    // different order here.
    FORMATETC f{a.format, nullptr, a.aspect, a.index, a.tymed};
    EXPECT_EQ(data_->QueryGetData(&f), a.expected) << "format " << a.format << " tymed " << a.tymed;
    STGMEDIUM m{};
    // GetData has to give the same answer as the query before it, and only a successful one leaves
    // a medium to release.
    EXPECT_EQ(data_->GetData(&f, &m), a.expected);
    if (a.expected == S_OK) ReleaseStgMedium(&m);
  }

  IEnumFORMATETC* formats = nullptr;
  ASSERT_EQ(data_->EnumFormatEtc(DATADIR_GET, &formats), S_OK);
  FORMATETC got[4]{};
  ULONG fetched = 0;
  // Asking for four when three exist gives S_FALSE with `fetched` at 3. The formats come in the
  // order in which they were offered.
  EXPECT_EQ(formats->Next(4, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 3u);
  EXPECT_EQ(got[0].cfFormat, CF_TEXT);
  EXPECT_EQ(got[1].cfFormat, CF_HDROP);
  EXPECT_EQ(got[2].cfFormat, CF_BITMAP);
  EXPECT_EQ(got[2].tymed, TYMED_GDI);
  formats->Release();
}

TEST_F(OleDropTest, ReleasingAMediumWithAReleaseObjectLeavesTheDataAlone) {
  RecordingTarget holder;  // any object: only its reference count matters here
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
  STGMEDIUM m{};
  m.tymed = TYMED_HGLOBAL;
  m.hGlobal = block;
  m.pUnkForRelease = &holder;
  // This reference belongs to the medium. Releasing the medium gives it back, from 2 to 1, and
  // leaves the block to whoever owns it.
  holder.AddRef();
  ReleaseStgMedium(&m);
  EXPECT_EQ(holder.refs, 1u);
  EXPECT_EQ(GlobalSize(block), 4u) << "still there";

  // Without one, a stream medium is released: this one frees its block with it.
  STGMEDIUM stream{};
  stream.tymed = TYMED_ISTREAM;
  // TRUE hands the block to the stream, which frees it on its last release. Using the same block
  // again works only because the first release left it alone.
  ASSERT_EQ(CreateStreamOnHGlobal(block, TRUE, &stream.pstm), S_OK);
  ReleaseStgMedium(&stream);
  EXPECT_EQ(stream.tymed, TYMED_NULL);
  EXPECT_EQ(GlobalFlags(block), static_cast<UINT>(GMEM_INVALID_HANDLE));
}

TEST_F(OleDropTest, ClipboardDataObjectReadsTheClipboardAsItIsNow) {
  ASSERT_TRUE(platform::shell::WriteClipboardText(frame_, "first"));
  IDataObject* clip = nullptr;
  ASSERT_EQ(OleGetClipboard(&clip), S_OK);
  std::string text;
  ASSERT_TRUE(platform::shell::ReadText(clip, &text));
  EXPECT_EQ(text, "first");

  // A bitmap and new text copied afterwards are seen by the same object.
  ASSERT_TRUE(OpenClipboard(frame_));
  // Discards "first", so the next read cannot come from the old content.
  EmptyClipboard();
  // Seven bytes are the six letters of "second" and the zero.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 7);
  std::memcpy(GlobalLock(block), "second", 7);
  GlobalUnlock(block);
  // From here the block and the bitmap below belong to the clipboard, so the test frees neither.
  SetClipboardData(CF_TEXT, block);
  SetClipboardData(CF_BITMAP, CreateBitmap(4, 5, 1, 32, nullptr));
  // Read while this thread still holds the clipboard open, as a paste handler may.
  ASSERT_TRUE(platform::shell::ReadText(clip, &text));
  CloseClipboard();
  EXPECT_EQ(text, "second");

  FORMATETC picture = platform::shell::FormatOf(CF_BITMAP, TYMED_GDI);
  STGMEDIUM gdi{};
  ASSERT_EQ(clip->GetData(&picture, &gdi), S_OK);
  BITMAP info{};
  GetObjectA(gdi.hBitmap, sizeof info, &info);
  EXPECT_EQ(info.bmWidth, 4);
  ReleaseStgMedium(&gdi);  // a copy: the clipboard keeps its own
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_BITMAP));
  // A format that is present but asked for in the wrong medium gives DV_E_TYMED; one that is
  // absent, like the files below, gives DV_E_FORMATETC.
  FORMATETC wrong = platform::shell::FormatOf(CF_BITMAP, TYMED_HGLOBAL);
  EXPECT_EQ(clip->QueryGetData(&wrong), DV_E_TYMED);
  FORMATETC files = platform::shell::FormatOf(CF_HDROP, TYMED_HGLOBAL);
  EXPECT_EQ(clip->QueryGetData(&files), DV_E_FORMATETC);

  IEnumFORMATETC* formats = nullptr;
  ASSERT_EQ(clip->EnumFormatEtc(DATADIR_GET, &formats), S_OK);
  FORMATETC got[3]{};
  ULONG fetched = 0;
  // Room for three but two are fetched: the enumerator lists what is on the clipboard now,
  // including the bitmap added after `clip` was obtained.
  formats->Next(3, got, &fetched);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(got[0].cfFormat, CF_TEXT);
  EXPECT_EQ(got[1].cfFormat, CF_BITMAP);
  formats->Release();

  STGMEDIUM m{};
  FORMATETC text_format = platform::shell::FormatOf(CF_TEXT, TYMED_HGLOBAL);
  EXPECT_EQ(clip->SetData(&text_format, &m, FALSE), E_NOTIMPL) << "the clipboard object reads only";
  clip->Release();
}

}  // namespace
