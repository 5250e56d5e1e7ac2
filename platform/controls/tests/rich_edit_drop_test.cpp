// The rich edit's own drop target: registered when the control is made on a thread with OLE,
// inserting dropped text where it is let go, refusing where a user could not type; a caller can
// revoke it and put its own in its place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/com_runtime.h"
#include "platform/controls/rich_edit.h"
#include "platform/controls/tests/common_control_test_util.h"
#include "platform/shell/data_object.h"
#include "platform/shell/drop_targets.h"
#include "platform/testing/ui_driver.h"

namespace {

using platform::shell::DragEnd;

constexpr DWORD kBodyStyle = 0x1044;  // ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN

class RichEditDropTest : public controls_test::ControlTest {
 protected:
  // OLE has to be up before a test makes a rich edit, because the control registers its drop
  // target at creation. The fixture holds one reference to text_ until TearDown.
  void SetUp() override {
    ASSERT_EQ(OleInitialize(nullptr), S_OK);
    ControlTest::SetUp();
    text_ = platform::shell::NewDataObject();
    ASSERT_EQ(platform::shell::OfferText(text_, "XY"), S_OK);
  }
  // Undoes SetUp backwards: the data object and the controls go while OLE is still running on this
  // thread.
  void TearDown() override {
    text_->Release();
    ControlTest::TearDown();
    OleUninitialize();
  }
  HWND MakeEdit(const char* text, DWORD style = kBodyStyle) {
    HWND edit = Make(RICHEDIT_CLASSA, style, 10, 10, 240, 120, 1144, text);
    // A rich edit sends EN_CHANGE only if its event mask asks for it; without this Changes() would
    // stay at 0.
    SendMessageA(edit, EM_SETEVENTMASK, 0, ENM_CHANGE);
    return edit;
  }
  static std::string Text(HWND edit) {
    // One more than the length for the terminator, which also keeps the buffer from being empty
    // for an edit without text.
    std::vector<char> buffer(static_cast<size_t>(GetWindowTextLengthA(edit)) + 1);
    GetWindowTextA(edit, buffer.data(), static_cast<int>(buffer.size()));
    return buffer.data();
  }
  // The client point of a character of the edit.
  static POINT At(HWND edit, int index) {
    POINTL p{};
    // The rich edit form of this message writes the position through wParam and takes the index in
    // lParam.
    SendMessageA(edit, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&p), index);
    // Moved slightly right and down, so the point lies inside the character and not on its edge.
    return POINT{p.x + 1, p.y + 2};
  }
  // Counts over the whole host log, which is not cleared here, so the number covers all edits that
  // ask for the event.
  int Changes() const {
    int n = 0;
    for (const auto& r : controls_test::Host().log)
      if (r.msg == WM_COMMAND && r.code == EN_CHANGE) ++n;
    return n;
  }

  IDataObject* text_ = nullptr;
};

TEST_F(RichEditDropTest, DroppedTextGoesWhereItIsLetGoAsOneUndoableStep) {
  HWND edit = MakeEdit("abcdef");
  platform::testing::UiWindow host(host_);
  // Index 3 is the "d", so the text goes in between "abc" and "def".
  const auto out = host.Drag(1144, text_, At(edit, 3), MK_LBUTTON);
  EXPECT_EQ(out.target, edit);
  EXPECT_EQ(out.over_effect, DROPEFFECT_MOVE) << "a plain drag moves";
  EXPECT_EQ(out.drop_effect, DROPEFFECT_MOVE);
  EXPECT_EQ(Text(edit), "abcXYdef");
  // One notification, and then one undo that brings the old text back, show that the drop was a
  // single edit.
  EXPECT_EQ(Changes(), 1);
  SendMessageA(edit, EM_UNDO, 0, 0);
  EXPECT_EQ(Text(edit), "abcdef");

  const auto copy = host.Drag(1144, text_, At(edit, 0), MK_LBUTTON | MK_CONTROL);
  EXPECT_EQ(copy.drop_effect, DROPEFFECT_COPY) << "Ctrl copies";
  EXPECT_EQ(Text(edit), "XYabcdef");
}

// Each case has one reason for refusal, and the refusal must show in the effect while the pointer
// is still over the control, so that no drop follows.
TEST_F(RichEditDropTest, RefusedWhereAUserCouldNotType) {
  IDataObject* files = platform::shell::NewDataObject();
  ASSERT_EQ(platform::shell::OfferFiles(files, {"/tmp/a.jpg"}), S_OK);
  HWND edit = MakeEdit("abc");
  HWND read_only = Make(RICHEDIT_CLASSA, kBodyStyle | ES_READONLY, 10, 150, 240, 40, 1145, "ro");
  platform::testing::UiWindow host(host_);
  struct Case {
    int id;
    IDataObject* data;
    DWORD allowed;
  };
  const Case cases[] = {
      {1144, files, DROPEFFECT_COPY | DROPEFFECT_MOVE},  // no text offered
      {1145, text_, DROPEFFECT_COPY | DROPEFFECT_MOVE},  // read-only
      {1144, text_, DROPEFFECT_LINK},                    // the source allows neither
  };
  for (const auto& c : cases) {
    const auto out = host.Drag(c.id, c.data, POINT{5, 5}, MK_LBUTTON, c.allowed);
    EXPECT_EQ(out.over_effect, DROPEFFECT_NONE) << "control " << c.id;
    EXPECT_FALSE(out.dropped);
  }
  // Disabled only after the loop, as the cases above need this edit to be refused for other
  // reasons.
  EnableWindow(edit, FALSE);
  EXPECT_FALSE(host.Drag(1144, text_, POINT{5, 5}).dropped) << "disabled";
  EXPECT_EQ(Text(edit), "abc");
  EXPECT_EQ(Text(read_only), "ro");
  files->Release();
}

// A drop target of the caller's that counts its drops.
class CountingTarget final : public IDropTarget {
 public:
  // Offers no interface at all, so registering has to work with the pointer it is given.
  STDMETHOD(QueryInterface)(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The references are only counted. The object lives on the test's stack, so Release must not
  // delete it at zero.
  STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
  STDMETHOD_(ULONG, Release)() override { return --refs; }
  STDMETHOD(DragEnter)(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    *effect = DROPEFFECT_COPY;
    return S_OK;
  }
  STDMETHOD(DragOver)(DWORD, POINTL, DWORD* effect) override {
    *effect = DROPEFFECT_COPY;
    return S_OK;
  }
  STDMETHOD(DragLeave)() override { return S_OK; }
  STDMETHOD(Drop)(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    ++drops;
    *effect = DROPEFFECT_COPY;
    return S_OK;
  }
  // Starts at 1 for the test itself; a later value of 1 means that every reference taken has been
  // given back.
  ULONG refs = 1;
  int drops = 0;
};

TEST_F(RichEditDropTest, ItsOwnTargetCanBeRevokedAndReplaced) {
  HWND edit = MakeEdit("abc");
  EXPECT_EQ(RegisterDragDrop(edit, nullptr), E_INVALIDARG);
  CountingTarget mine;
  EXPECT_EQ(RegisterDragDrop(edit, &mine), DRAGDROP_E_ALREADYREGISTERED) << "it has its own";
  // A window has one target at a time, so the control's own must be revoked before another can be
  // registered.
  ASSERT_EQ(RevokeDragDrop(edit), S_OK);
  ASSERT_EQ(RegisterDragDrop(edit, &mine), S_OK);
  platform::testing::UiWindow host(host_);
  EXPECT_TRUE(host.Drag(1144, text_, POINT{5, 5}).dropped);
  EXPECT_EQ(mine.drops, 1);
  EXPECT_EQ(Text(edit), "abc") << "the control's own target is gone";
  // Destroying the window must release the registered target. It is done while the target is still
  // in scope, since the registration points at a stack object.
  DestroyWindow(edit);
  EXPECT_EQ(mine.refs, 1u);
}

// Stands outside the fixture, whose SetUp starts OLE, and so brings its own sandbox and control
// registration.
TEST(RichEditWithoutOle, HasNoTargetWithoutOle) {
  platform::testing::ScopedSandbox sandbox;
  InitCommonControls();
  HWND edit = CreateWindowExA(0, RICHEDIT_CLASSA, "", WS_VISIBLE, 0, 0, 50, 20, nullptr, nullptr,
                              nullptr, nullptr);
  ASSERT_TRUE(edit);
  // Revoking doubles as the question whether a target was registered: the edit is made all the
  // same, just without one.
  EXPECT_EQ(RevokeDragDrop(edit), DRAGDROP_E_NOTREGISTERED);
  DestroyWindow(edit);
}

}  // namespace
