// Send in the composer frame over the real form object and the engine stand-in, with stub views
// that hold a given message: what reaches the engine, which questions are asked, and when Send
// is ignored.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/shared/MapiUtils/KrMAPIUtility.h"
#include "formserver/frame/CMainFrame.h"
#include "formserver/frame/tests/form_object_fixture.h"
#include "formserver/resources/resource.h"
#include "formserver/utils/FormServerUtils.h"
#include "formserver/utils/tests/engine_standin.h"
#include "formserver/views/KrComposerView.h"
#include "formserver/views/sms/CSMSForm.h"
#include "platform/controls/common_controls.h"
#include "platform/controls/message_box.h"
#include "platform/framework/afx_app.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell_execute.h"

namespace {

// What the stub views hold and answer.
struct ViewScript {
  // Numbers end in a semicolon each, so the default holds two recipients. GetRecipientList hands
  // the same string out as numbers, texts and names.
  std::string numbers = "+46701111111;+46702222222;";
  int anyInvalid = 0;
  int anyValid = 1;
  int preSubmits = 0;
  int validations = 0;
  // Runs inside OnPreSubmit, so a test can act while Send is still on the stack. Empty means
  // nothing extra happens.
  std::function<void()> onPreSubmit;
};
// Global because the frame creates its views through their runtime classes, which leaves a test no
// instance to set up. Both stub classes read it, and SetUp and TearDown put the defaults back so
// no script leaks into the next test.
ViewScript g_view;

// The kind is a template argument so that the SMS and MMS stubs share one set of answers. Each
// still needs its own named class below, because DECLARE_DYNCREATE gives runtime class data to a
// single class.
template <KrComposerView::Kind kKind>
class CSendStub : public CView, public KrComposerView {
 public:
  Kind GetComposerKind() const override { return kKind; }
  int IsModified() override { return 1; }
  int OnPreSubmit() override {
    ++g_view.preSubmits;
    // The callback may close the form and with it this view, so the count is taken before and no
    // member is touched after.
    if (g_view.onPreSubmit) g_view.onPreSubmit();
    return 1;
  }
  int ValidateSubmission(const std::string&, const std::string&, const std::string&, int, int,
                         std::string&) override {
    ++g_view.validations;
    return 1;
  }
  int GetOriginator(std::string& originator) override {
    originator = "Shop";
    return 4;
  }
  int GetRecipientList(std::string& numbers, std::string& texts, std::string& names,
                       int& anyInvalid, int& anyValid) override {
    numbers = g_view.numbers;
    texts = g_view.numbers;
    names = g_view.numbers;
    // The flags are scripted apart from the numbers: a test can claim that no recipient is valid
    // while the list itself stays filled.
    anyInvalid = g_view.anyInvalid;
    anyValid = g_view.anyValid;
    return 2;
  }
  int GetMessageText(std::string& text) override {
    text = "Hello";
    return 5;
  }
  int GetEncodedMessage(std::string& request) override {
    request = "<mm7/>";
    return 6;
  }
};

class CSendSmsStub : public CSendStub<KrComposerView::kSmsView> {
  DECLARE_DYNCREATE(CSendSmsStub)
};
IMPLEMENT_DYNCREATE(CSendSmsStub, CView)
class CSendMmsStub : public CSendStub<KrComposerView::kMmsView> {
  DECLARE_DYNCREATE(CSendMmsStub)
};
IMPLEMENT_DYNCREATE(CSendMmsStub, CView)

constexpr const char* kAccounts = "Software\\Korvanta\\OutlookAddin\\2.0\\Accounts";

class ComposerSendTest : public fstest::FormObjectTest {
 protected:
  void SetUp() override {
    fstest::FormObjectTest::SetUp();
    platform::controls::RegisterStandardControls();
    InitCommonControls();
    // View classes and frame creator must be in place before a test opens a form. Opened() depends
    // on the creator, since it casts the form's frame to CMainFrame.
    CMainFrame::SetViewClasses(RUNTIME_CLASS(CSendSmsStub), RUNTIME_CLASS(CSendMmsStub));
    KrFormFrame::SetCreator([](KrFormServer* form, LONG type, LONG verb) -> KrFormFrame* {
      return new CMainFrame(form, type, verb);
    });
    g_view = ViewScript();
    platform::com::RegisterInterfaceDescription(&EngineStandInDescription());
    std::string error;
    ASSERT_EQ(platform::ImportRegText(EngineStandInRegistration(KR_ENGINE_STANDIN), &error), 0)
        << error;
    // The stand-in ends as soon as its last object goes; one held for the test keeps its process
    // up between the commands, as the engine's own linger does.
    if (FAILED(Utils::GetComObject(Utils::kEngineApplicationProgId, Utils::kEngineApplicationIid,
                                   reinterpret_cast<void**>(&held_), CLSCTX_LOCAL_SERVER)))
      held_ = nullptr;
    // The name must match the subkey that Account() writes to; otherwise the type and balance set
    // there would belong to an account that is not the default.
    fstest::SetText(kAccounts, "DefaultAccount", "acc1");
    platform::shell::ClearShellRecord();
  }
  void TearDown() override {
    // The held engine object goes before the base fixture is torn down. Resetting g_view also
    // drops a callback that may have captured a form pointer of this test.
    if (held_ != nullptr) held_->Release();
    held_ = nullptr;
    g_view = ViewScript();
    fstest::FormObjectTest::TearDown();
  }
  IDispatch* held_ = nullptr;
  void Account(const std::string& type, const std::string& balance) {
    fstest::SetText(std::string(kAccounts) + "\\acc1", "AccountType", type);
    fstest::SetText(std::string(kAccounts) + "\\acc1", "PrepaidBalance", balance);
  }
  std::vector<std::string> EngineCalls() {
    std::vector<std::string> out;
    std::ifstream in(sandbox_.Path("engine_calls.txt"));
    for (std::string line; std::getline(in, line);)
      if (line.rfind("QueryAccountStatus", 0) != 0) out.push_back(line.substr(0, line.find('<')));
    return out;
  }
  void ClearEngineCalls() { std::remove(sandbox_.Path("engine_calls.txt").c_str()); }
  // Opens the item and leaves an empty call record, so a test sees just what Send causes. The
  // result is null if the frame is not a CMainFrame; callers assert on that, because a gtest
  // ASSERT cannot be used in a function that returns a value.
  CMainFrame* Opened(IMessage* item) {
    fstest::OpenForm& open = NewForm(item);
    EXPECT_EQ(S_OK, open.form->DoVerb(EXCHIVERB_OPEN, nullptr, 0, nullptr));
    ClearEngineCalls();  // opening asks for the account's status
    return dynamic_cast<CMainFrame*>(open.object()->GetFrame());
  }
  static void Send(CMainFrame* frame) {
    // SendMessage returns after the command has been handled, so results can be checked at once.
    // The frame may be destroyed by then, which is why tests that expect this fetch the window
    // handle beforehand.
    SendMessageA(frame->GetSafeHwnd(), WM_COMMAND, ID_FRAME_SEND, 0);
  }
  // Makes the item look like one the engine already has: it carries a message identifier, a
  // recipient and a status comment. Save comes last so that the form opens with all of them.
  void Known(IMessage* item) {
    SetNamedText(item, NP_MSG_GUID, "11111111-2222-3333-4444-555555555555");
    SetNamedText(item, NP_RECIP_MSISDNS, "+46701111111;");
    SetText(item, PR_COMMENT, "Scheduled");
    Save(item);
  }
};

TEST_F(ComposerSendTest, NewSmsIsHandedOverAndTheFrameGoes) {
  CMainFrame* frame = Opened(NewItem());
  ASSERT_NE(frame, nullptr);
  const HWND hwnd = frame->GetSafeHwnd();
  Send(frame);
  EXPECT_EQ(EngineCalls(), std::vector<std::string>{"AddMsg 0 "});
  EXPECT_EQ(g_view.preSubmits, 1);
  EXPECT_EQ(g_view.validations, 1);
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(ComposerSendTest, AReadFormIgnoresSend) {
  IMessage* item = NewItem();
  Known(item);
  // Replaces the "Scheduled" comment that Known() saved. The identifier stays, so the final status
  // is what makes this a read form.
  SetText(item, PR_COMMENT, "Delivered");
  Save(item);
  CMainFrame* frame = Opened(item);
  ASSERT_NE(frame, nullptr);
  Send(frame);
  EXPECT_TRUE(EngineCalls().empty());
  EXPECT_EQ(g_view.preSubmits, 0);
  EXPECT_TRUE(IsWindow(frame->GetSafeHwnd()));
}

TEST_F(ComposerSendTest, KnownSmsIsRemovedFirstUnlessScheduled) {
  for (const bool scheduled : {false, true}) {
    IMessage* item = NewItem();
    Known(item);
    CMainFrame* frame = Opened(item);
    ASSERT_NE(frame, nullptr);
    // Known() leaves the comment "Scheduled" in both rounds, so the flag set on the frame alone
    // decides the outcome: false gives a removal followed by a new message, true gives a single
    // ModifyMsg.
    frame->SetScheduled(scheduled);
    Send(frame);
    const std::vector<std::string> expected =
        scheduled ? std::vector<std::string>{"ModifyMsg 20 "}
                  : std::vector<std::string>{"RemoveMsg 276 ", "AddMsg 0 "};
    EXPECT_EQ(EngineCalls(), expected) << scheduled;
  }
}

TEST_F(ComposerSendTest, MmsOnADryPrepaidAccountOffersTheRefillPage) {
  struct Case {
    const char* type;
    const char* balance;
    const char* address;
    int answer;
    bool asked;
    bool opened;
  };
  const char* secure = "https://www.korvanta.example/refill/";
  // With balance "0" the question is asked and nothing is sent, whatever the answer. The page
  // opens after Yes with an https address; No, or Yes with an http address, opens nothing. Balance
  // "1" skips the question and the message goes out.
  for (const Case& c :
       {Case{"prepaid", "0", secure, IDYES, true, true},
        Case{"demo", "0", secure, IDNO, true, false},
        Case{"demo", "0", "http://www.korvanta.example/refill/", IDYES, true, false},
        Case{"prepaid", "1", secure, IDYES, false, false}}) {
    // Truncating removes the address of the round before. The temporary stream is closed at the
    // end of the statement, so the file is complete before the form opens.
    std::ofstream(sandbox_.Path("install/zu.lang"), std::ios::trunc)
        << "[Labels]\r\nPrepaid.txtWebAddress=" << c.address << "\r\n";
    Account(c.type, c.balance);
    platform::shell::ClearShellRecord();
    CMainFrame* frame = Opened(NewItem(4));
    ASSERT_NE(frame, nullptr);
    const HWND hwnd = frame->GetSafeHwnd();
    // The list of boxes grows over the rounds, so each round compares against its own starting
    // size.
    const size_t boxes = boxes_.Boxes().size();
    if (c.asked) boxes_.AnswerNextBox(c.answer);
    Send(frame);
    EXPECT_EQ(boxes_.Boxes().size(), boxes + (c.asked ? 1 : 0)) << c.type << c.balance;
    EXPECT_EQ(EngineCalls().empty(), c.asked) << c.type << c.balance;
    const auto record = platform::shell::ReadShellRecord();
    EXPECT_EQ(!record.empty(), c.opened) << c.type << c.balance;
    for (const auto& request : record) EXPECT_EQ(request.target.rfind("https://", 0), 0u);
    // The frame survives exactly when the question came up, since nothing was sent. It is then
    // closed by hand before the next round.
    EXPECT_EQ(IsWindow(hwnd), c.asked) << c.type << c.balance;
    if (IsWindow(hwnd)) SendMessageA(hwnd, WM_CLOSE, 0, 0);
  }
}

TEST_F(ComposerSendTest, MmsRecipientsWithoutNumbers) {
  struct Case {
    int anyInvalid;
    int anyValid;
    const char* alerts;
    bool sent;
  };
  // The first field of AlertListbox is tried as 1 and 0 to show that it changes neither result:
  // without a valid recipient there is one box and no call, with at least one valid recipient the
  // message is sent and no box appears.
  for (const Case& c : {Case{1, 0, "1,1,1,1,1,1", false}, Case{1, 0, "0,1,1,1,1,1", false},
                        Case{1, 1, "1,1,1,1,1,1", true}, Case{1, 1, "0,1,1,1,1,1", true}}) {
    fstest::SetText("Software\\Korvanta\\OutlookAddin\\2.0", "AlertListbox", c.alerts);
    g_view.anyInvalid = c.anyInvalid;
    g_view.anyValid = c.anyValid;
    CMainFrame* frame = Opened(NewItem(4));
    ASSERT_NE(frame, nullptr);
    const HWND hwnd = frame->GetSafeHwnd();
    const size_t boxes = boxes_.Boxes().size();
    Send(frame);
    // The frame asks nothing about some invalid recipients: the view did before.
    EXPECT_EQ(boxes_.Boxes().size(), boxes + (c.sent ? 0 : 1)) << c.alerts << c.anyValid;
    if (!c.sent)
      EXPECT_NE(boxes_.Boxes().back().text.find("valid mobile phone number"), std::string::npos);
    EXPECT_EQ(EngineCalls(),
              c.sent ? std::vector<std::string>{"AddMsg 0 "} : std::vector<std::string>{});
    EXPECT_EQ(IsWindow(hwnd), !c.sent);
    if (IsWindow(hwnd)) SendMessageA(hwnd, WM_CLOSE, 0, 0);
  }
}

TEST_F(ComposerSendTest, SecondSendDuringTheEngineCallAddsNothing) {
  std::ofstream(sandbox_.Path("engine_hold.txt")) << "hold\n";
  CMainFrame* frame = Opened(NewItem());
  ASSERT_NE(frame, nullptr);
  const HWND hwnd = frame->GetSafeHwnd();
  std::thread user([this, hwnd] {
    for (int i = 0; i < 60000 && EngineCalls().empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Delivered inside the engine's call, as a key's command would be from a box's loop.
    SendMessageA(hwnd, WM_COMMAND, ID_FRAME_SEND, 0);
    // The SendMessage above blocks this thread until the window's thread has handled the second
    // command. Writing the release file after it ensures that the second Send runs while the first
    // is still waiting.
    std::ofstream(sandbox_.Path("engine_release.txt")) << "go\n";
  });
  Send(frame);
  user.join();
  EXPECT_EQ(EngineCalls(), std::vector<std::string>{"AddMsg 0 "});
  // A count of one shows that the second Send was turned away before the view was asked, not
  // merely before the engine.
  EXPECT_EQ(g_view.preSubmits, 1);
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(ComposerSendTest, FormClosedByTheViewsQuestionStopsSend) {
  CMainFrame* frame = Opened(NewItem());
  ASSERT_NE(frame, nullptr);
  const HWND hwnd = frame->GetSafeHwnd();
  KrFormServer* form = frame->GetForm();
  // Closes the form from within OnPreSubmit, so frame and view go while Send is still running.
  // Send has to notice this when the view returns and must not go on to the engine.
  g_view.onPreSubmit = [form] { form->CmdClose(SAVEOPTS_NOSAVE, TRUE); };
  Send(frame);
  EXPECT_TRUE(EngineCalls().empty());
  EXPECT_FALSE(IsWindow(hwnd));
}

// The SMS composer and Send agree on what may still be sent: with the pending and the sending
// labels translated apart, an item carrying either is editable in the view and sent by Send; one
// carrying a final label is neither.
TEST_F(ComposerSendTest, TheSmsViewIsEditableExactlyWhenSendIsAccepted) {
  // Replaces the SMS stub from SetUp with the real view, because its own decision on editing is
  // under test. The MMS side keeps its stub.
  CMainFrame::SetViewClasses(RUNTIME_CLASS(CSMSForm), RUNTIME_CLASS(CSendMmsStub));
  std::ofstream(sandbox_.Path("install/zu.lang"), std::ios::trunc)
      << "[Labels]\r\nsendMessage.LabelPending=Queued\r\nsendMessage.LabelSending=Sending\r\n";
  struct Case {
    const char* comment;
    bool editable;
  };
  for (const Case& c : {Case{"Queued", true}, Case{"Sending", true}, Case{"Delivered", false}}) {
    ClearEngineCalls();
    IMessage* item = NewItem();
    SetNamedText(item, NP_MSG_GUID, "11111111-2222-3333-4444-555555555555");
    SetNamedText(item, NP_RECIP_MSISDNS, "+46701111111;");
    SetNamedText(item, NP_RECIP_NAMES, "+46701111111;");
    SetText(item, PR_COMMENT, c.comment);
    SetText(item, PR_BODY, "Hello");
    SetSubmitTime(item, 3600);
    Save(item);
    CMainFrame* frame = Opened(item);
    ASSERT_NE(frame, nullptr) << c.comment;
    auto* view = dynamic_cast<CSMSForm*>(frame->GetActiveView());
    ASSERT_NE(view, nullptr) << c.comment;
    const bool editable = view->GetAllowComposing() != 0;
    EXPECT_EQ(editable, c.editable) << c.comment;
    // The real view takes its recipients from its controls, so the field is filled by hand in the
    // rounds where Send should go through.
    if (editable) ::SetWindowTextA(::GetDlgItem(view->m_hWnd, IDC_SMS_TO), "+46701111111");
    const HWND hwnd = frame->GetSafeHwnd();
    Send(frame);
    bool engineAsked = false;
    // A RemoveMsg alone does not count as sending. For "RemoveMsg 276 " followed by "AddMsg 0 "
    // the first line leaves the flag false and the second sets it.
    for (const std::string& call : EngineCalls())
      engineAsked = engineAsked || call.rfind("RemoveMsg", 0) != 0;
    std::string shown;
    for (const auto& box : boxes_.Boxes()) shown += box.text + " | ";
    EXPECT_EQ(engineAsked, editable) << c.comment << ": " << shown;
    if (IsWindow(hwnd)) SendMessageA(hwnd, WM_CLOSE, 0, 0);
  }
}

TEST_F(ComposerSendTest, DeliveryNotificationWithoutItsButtonAsksForNotices) {
  fstest::SetDword(fstest::kAddinKey, "DeliveryNotification", 1);
  CMainFrame* frame = Opened(NewItem());
  ASSERT_NE(frame, nullptr);
  // TB_COMMANDTOINDEX gives -1 for a command that has no button. This is the precondition of the
  // test: the setting has to work without a button whose state could be read.
  ASSERT_LT(frame->GetToolBar().SendMessage(TB_COMMANDTOINDEX, 138), 0);
  Send(frame);
  EXPECT_EQ(EngineCalls(), std::vector<std::string>{"AddMsg 0 "});
  // EngineCalls() cuts off the later arguments, so the value passed for notices is checked in the
  // log instead.
  EXPECT_NE(LogText().find("pszDCS = 256"), std::string::npos);
}

}  // namespace
