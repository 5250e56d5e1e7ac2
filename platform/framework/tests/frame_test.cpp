/*
 * Builds a complete frame window with a menu, accelerators, two toolbars in a rebar, a status bar
 * and a form view, then drives it by messages, keys and a script. Open hands the view class and
 * the fixture's document to LoadFrame, and the frame's OnCreate adds the bars. Commands sent to
 * the frame reach the view, the document or the frame through their message maps. A frame deletes
 * itself with its window, so its destructor reports to file-level counters that the tests read
 * once the object is gone. SetUp resets those counters before a test starts.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/controls/control_base.h"
#include "platform/controls/ui_script_driver.h"
#include "platform/framework/afx_app.h"
#include "platform/framework/afx_frame.h"
#include "platform/framework/tests/ui_resource_ids.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/ui_driver.h"
#include "platform/window/input.h"

namespace {

using platform::testing::UiDriver;
using platform::testing::UiWindow;

// Kept outside the frame, since the tests ask for the count when no frame object is left to ask.
int frames_deleted = 0;
// True only while OnCloseItem runs. The destructor reads it to tell a deletion inside the handler
// from one after it.
bool in_close_handler = false;
int deleted_under_handler = 0;

class CTestDoc : public CDocument {
  DECLARE_DYNCREATE(CTestDoc)
 public:
  CString to = "+49 170 1234567";
  CString text = "Hello";
  int saved = 0;

 protected:
  // Reached only by routing: the tests send the command to the frame, not to the document.
  void OnSaveDraft() { ++saved; }
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(CTestDoc, CDocument)
BEGIN_MESSAGE_MAP(CTestDoc, CDocument)
ON_COMMAND(ID_SAVE_DRAFT, OnSaveDraft)
END_MESSAGE_MAP()

class CTestForm : public CFormView {
  DECLARE_DYNCREATE(CTestForm)
 public:
  CTestForm() : CFormView(IDD_FORM) {}
  int sent = 0;
  CTestDoc* Doc() const { return static_cast<CTestDoc*>(GetDocument()); }

 protected:
  // Moves the text between the two fields and the document, in the direction held by dx. It goes
  // through Doc(), so the view must have its document before data is exchanged.
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, IDC_FORM_TO, Doc()->to);
    DDX_Text(dx, IDC_FORM_TEXT, Doc()->text);
  }
  void OnSend() { ++sent; }
  // Greys Print although the view has no command handler for it. An update handler alone decides
  // the state of the item.
  void OnUpdatePrint(CCmdUI* ui) { ui->Enable(FALSE); }
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(CTestForm, CFormView)
BEGIN_MESSAGE_MAP(CTestForm, CFormView)
ON_COMMAND(ID_SEND, OnSend)
ON_UPDATE_COMMAND_UI(ID_PRINT, OnUpdatePrint)
END_MESSAGE_MAP()

class CTestFrame : public CFrameWnd {
  DECLARE_DYNCREATE(CTestFrame)
 public:
  ~CTestFrame() override {
    ++frames_deleted;
    if (in_close_handler) ++deleted_under_handler;
  }
  CToolBar toolbar;
  CToolBar logo;
  CStatusBar status;
  CReBar rebar;
  int closed = 0;
  CImageList hot_images;

 protected:
  // Runs while the window is being created. The base class goes first, because it creates the view
  // from the context, and any -1 makes the creation of the frame fail.
  int OnCreate(LPCREATESTRUCTA cs) {
    if (CFrameWnd::OnCreate(cs) == -1) return -1;
    // Pane 0 has no string of its own and becomes the stretching text pane; the other two take
    // their text from the string resources with these ids.
    static const UINT indicators[] = {0, ID_INDICATOR_CHARS, ID_INDICATOR_PARTS};
    if (!status.Create(this, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM) ||
        !status.SetIndicators(indicators, 3))
      return -1;
    if (!toolbar.CreateEx(this, TBSTYLE_FLAT, 0x50002030) || !toolbar.LoadToolBar(IDR_TEST_FRAME))
      return -1;
    // A second image list: the hot look.
    hot_images.Create(16, 16, ILC_COLOR24 | ILC_MASK, 5, 0);
    // The strip may be local because the image list copies its pixels. The list itself is a
    // member, since the toolbar refers to it for as long as it draws.
    CBitmap strip;
    strip.LoadBitmap(IDR_TEST_FRAME);
    hot_images.Add(&strip, RGB(192, 192, 192));
    toolbar.GetToolBarCtrl().SetHotImageList(&hot_images);
    toolbar.GetToolBarCtrl().EnableButton(ID_PRINT, FALSE);  // keeps its creation state
    // This bar has a bitmap but takes its ids from code: its single button carries ID_CLOSE_ITEM.
    static const UINT logo_ids[] = {ID_CLOSE_ITEM};
    if (!logo.CreateEx(this, TBSTYLE_FLAT, 0x50002030, CRect(0, 0, 0, 0), IDR_LOGO_BAR) ||
        !logo.SetButtons(logo_ids, 1))
      return -1;
    // Both toolbars must exist as windows by now, as AddBar makes bands of them.
    if (!rebar.Create(this, RBS_BANDBORDERS | 0x100, 0x56002000) || !rebar.AddBar(&toolbar) ||
        !rebar.AddBar(&logo))
      return -1;
    return 0;
  }
  // Destroys its own window and still touches the object afterwards, as a frame's Close does.
  void OnCloseItem() {
    in_close_handler = true;
    DestroyWindow();
    // Writes to a member after the window is gone. This is valid only because deletion of the
    // object waits until the handler has returned.
    ++closed;
    in_close_handler = false;
  }
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(CTestFrame, CFrameWnd)
BEGIN_MESSAGE_MAP(CTestFrame, CFrameWnd)
ON_WM_CREATE()
ON_COMMAND(ID_CLOSE_ITEM, OnCloseItem)
END_MESSAGE_MAP()

class FrameTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    platform::controls::RegisterStandardControls();
    InitCommonControls();
    frames_deleted = 0;
    deleted_under_handler = 0;
  }
  // Gives a frame that owns itself: it is made with new and goes when its window is destroyed, so
  // callers must not delete it. The document belongs to the fixture and is only lent to the frame.
  // A null result means that LoadFrame failed.
  CTestFrame* Open() {
    auto* frame = new CTestFrame;
    CCreateContext context;
    context.m_pNewViewClass = RUNTIME_CLASS(CTestForm);
    context.m_pCurrentDoc = &doc_;
    if (!frame->LoadFrame(IDR_TEST_FRAME, 0xCF0000, nullptr, &context)) return nullptr;
    frame->InitialUpdateFrame(&doc_, TRUE);
    return frame;
  }
  // Peeks without removing, so PumpMessage finds a message waiting and does not block. It returns
  // once the queue is empty.
  void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) app_.PumpMessage();
  }
  CWinApp app_{"Frame test"};
  CTestDoc doc_;
};

TEST_F(FrameTest, LoadFrameBuildsEverythingFromOneId) {
  CTestFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->GetWindowText(), "Compose");
  EXPECT_NE(GetMenu(frame->m_hWnd), nullptr);
  EXPECT_NE(frame->m_hAccelTable, nullptr);
  EXPECT_NE(GetClassLongPtrA(frame->m_hWnd, GCLP_HICON), 0u);
  auto* view = dynamic_cast<CTestForm*>(frame->GetDlgItem(AFX_IDW_PANE_FIRST));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(frame->GetActiveView(), view);
  EXPECT_EQ(view->GetDocument(), &doc_);
  EXPECT_EQ(CWnd::FromHandle(GetDlgItem(view->m_hWnd, IDC_FORM_TO))->GetWindowText(),
            "+49 170 1234567");

  // Toolbar from the type-241 resource: five buttons and a separator, one disabled.
  EXPECT_EQ(frame->toolbar.GetToolBarCtrl().GetButtonCount(), 6);
  // Index 2 is the separator, which has item id 0, so Attach is at index 3.
  EXPECT_EQ(frame->toolbar.CommandToIndex(ID_ATTACH), 3);
  EXPECT_EQ(frame->toolbar.GetItemID(2), 0u);
  EXPECT_FALSE(frame->toolbar.GetToolBarCtrl().IsButtonEnabled(ID_PRINT));
  CRect button;
  frame->toolbar.GetItemRect(0, button);
  EXPECT_GT(button.Width(), 16);
  // Panes from strings.
  EXPECT_EQ(frame->status.GetPaneText(1), "160 characters");
  EXPECT_EQ(frame->status.CommandToIndex(ID_INDICATOR_PARTS), 2);
  UINT id = 0, style = 0;
  int width = 0;
  frame->status.GetPaneInfo(0, id, style, width);
  EXPECT_EQ(style, static_cast<UINT>(SBPS_NOBORDERS | SBPS_STRETCH));
  EXPECT_EQ(frame->rebar.GetReBarCtrl().GetBandCount(), 2u);
  // Bars above and below, the view between.
  CRect view_rect, status_rect, rebar_rect;
  view->GetWindowRect(view_rect);
  frame->status.GetWindowRect(status_rect);
  frame->rebar.GetWindowRect(rebar_rect);
  EXPECT_LE(rebar_rect.bottom, view_rect.top);
  EXPECT_LE(view_rect.bottom, status_rect.top);
  UiWindow(frame->m_hWnd).Render(platform::testing::ScopedSandbox::ArtefactPath("frame.png"));
  frame->DestroyWindow();
  // Destroying the window is enough to delete the object; the pointer is dead from here on.
  EXPECT_EQ(frames_deleted, 1);
}

TEST_F(FrameTest, CommandsRouteThroughViewDocumentAndFrame) {
  CTestFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  auto* view = static_cast<CTestForm*>(frame->GetActiveView());
  // The frame's own map has neither command, so the counts below show that the view took the first
  // and the document the second.
  frame->SendMessage(WM_COMMAND, ID_SEND);
  frame->SendMessage(WM_COMMAND, ID_SAVE_DRAFT);
  EXPECT_EQ(view->sent, 1);
  EXPECT_EQ(doc_.saved, 1);
  // The menu as it opens: the view disables Print, nobody handles Attach.
  HMENU popup = GetSubMenu(GetMenu(frame->m_hWnd), 0);
  // Stands in for opening the menu: this message makes the frame update the items of the popup.
  frame->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), 0);
  EXPECT_NE(GetMenuState(popup, ID_PRINT, MF_BYCOMMAND) & MF_GRAYED, 0u);
  EXPECT_NE(GetMenuState(popup, ID_ATTACH, MF_BYCOMMAND) & MF_GRAYED, 0u);
  // Send and Save Draft have a command handler but no update handler, which is enough to keep them
  // enabled.
  EXPECT_EQ(GetMenuState(popup, ID_SEND, MF_BYCOMMAND) & MF_GRAYED, 0u);
  EXPECT_EQ(GetMenuState(popup, ID_SAVE_DRAFT, MF_BYCOMMAND) & MF_GRAYED, 0u);
  // The frame's accelerator: after the field had the key, F4 closes and the object goes.
  app_.m_pMainWnd = frame;
  SetActiveWindow(frame->m_hWnd);
  // With the focus in the edit field, the key is addressed to a child of the view, yet the frame's
  // accelerator table must still turn it into ID_SEND.
  SetFocus(GetDlgItem(view->m_hWnd, IDC_FORM_TO));
  platform::input::PressKey('S', platform::input::kControl);
  Pump();
  EXPECT_EQ(view->sent, 2);
  platform::input::PressKey(VK_F4);
  Pump();
  EXPECT_EQ(frames_deleted, 1);
  // The frame cleared the application's pointer to it on its way out, so nothing dangles there.
  EXPECT_EQ(app_.m_pMainWnd, nullptr);
}

}  // namespace

namespace {

// A process started with a UI script drives its frame from the program's own message loop.
TEST_F(FrameTest, AUiScriptActsFromTheMainMessageLoop) {
  CTestFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  app_.m_pMainWnd = frame;
  const std::string transcript = platform::testing::ScopedSandbox::ArtefactPath("transcript.txt");
  // Removes a file left by an earlier run, so that the transcript shown on failure comes from this
  // one.
  std::remove(transcript.c_str());
  platform::UiScriptDriver script(
      "timeout 5000\nwait title \"compose\"\nmenu 0 " + std::to_string(ID_SAVE_DRAFT) + "\nclose\n",
      {"frame script", transcript, ""});
  // The driver is a local object, so the provider is set back to null before it goes out of scope.
  platform::SetInteractionProvider(&script);
  // Returns when the script's close has destroyed the main window and so ended the loop.
  const int code = app_.Run();
  platform::SetInteractionProvider(nullptr);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(doc_.saved, 1);
  EXPECT_FALSE(script.Running());
  EXPECT_FALSE(script.Failed()) << platform::testing::ReadFile(transcript);
  EXPECT_EQ(frames_deleted, 1);
}

TEST_F(FrameTest, AFrameDestroyedUnderItsOwnHandlerGoesOnceTheHandlerReturned) {
  struct Case {
    const char* how;
    std::function<void(HWND)> close;
  };
  const Case cases[] = {
      {"sent command", [](HWND h) { SendMessageA(h, WM_COMMAND, ID_CLOSE_ITEM, 0); }},
      {"posted command",
       [this](HWND h) {
         // Posting only queues the command; the handler runs inside Pump, from the message loop
         // instead of from a direct send.
         PostMessageA(h, WM_COMMAND, ID_CLOSE_ITEM, 0);
         Pump();
       }},
      // From outside: no handler of the frame runs, the object goes with its window.
      {"destroyed from outside", [](HWND h) { ::DestroyWindow(h); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    frames_deleted = 0;
    CTestFrame* frame = Open();
    ASSERT_NE(frame, nullptr);
    // Taken before closing, because the frame pointer must not be used afterwards.
    const HWND hwnd = frame->GetSafeHwnd();
    c.close(hwnd);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(frames_deleted, 1);
    // Not reset between the cases, as it has to stay zero through all of them.
    EXPECT_EQ(deleted_under_handler, 0);
  }
}

}  // namespace
