// The composer frame's commands besides Send: new forms through the add-in, the form object's
// verbs, the engine's windows through its options object (a stand-in local server), the web
// pages and the notice that the account changed.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/shared/Utils/DiagnosticNames.h"
#include "common/shared/templates/CTemplateStore.h"
#include "formserver/frame/CMainFrame.h"
#include "formserver/frame/tests/form_object_fixture.h"
#include "formserver/frame/tests/options_standin.h"
#include "formserver/resources/resource.h"
#include "formserver/utils/tests/engine_standin.h"
#include "formserver/views/KrComposerView.h"
#include "foundation/settings/KrSettings.h"
#include "platform/controls/common_controls.h"
#include "platform/controls/modal_owner.h"
#include "platform/controls/tests/template_builder.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell_execute.h"

namespace {

using namespace fstest;

int g_totalSms = 1;

// Stands in for the SMS view with fixed answers: unmodified, ready to submit, no originator,
// recipients or text. The total comes from the global, so a test can change it for a view that
// already exists.
class CSmsStub : public CView, public KrComposerView {
 public:
  Kind GetComposerKind() const override { return kSmsView; }
  int IsModified() override { return 0; }
  int OnPreSubmit() override { return 1; }
  int GetOriginator(std::string&) override { return 0; }
  int GetRecipientList(std::string&, std::string&, std::string&, int&, int&) override { return 0; }
  int GetMessageText(std::string&) override { return 0; }
  int GetTotalSmsCount() override { return g_totalSms; }

 private:
  DECLARE_DYNCREATE(CSmsStub)
};
// SetUp hands the frame class RUNTIME_CLASS(CSmsStub), which needs this macro pair and a default
// constructor, because the view is created from its runtime class and not by a call in the tests.
IMPLEMENT_DYNCREATE(CSmsStub, CView)

class CMmsStub : public CSmsStub {
 public:
  // Just the kind differs from the SMS stub; the total is inherited, so g_totalSms applies to MMS
  // frames too.
  Kind GetComposerKind() const override { return kMmsView; }

 private:
  DECLARE_DYNCREATE(CMmsStub)
};
IMPLEMENT_DYNCREATE(CMmsStub, CSmsStub)

// A form that records the verbs of responses instead of building them.
std::vector<std::string> g_verbs;
class RecordingForm : public KrFormServer {
 public:
  using KrFormServer::KrFormServer;
  // Verbs 102 and 104 end here with S_OK, so no response form is built. Others, such as the
  // EXCHIVERB_OPEN sent by Open, must reach the base class or the frame would not come up.
  STDMETHODIMP DoVerb(LONG verb, LPMAPIVIEWCONTEXT context, ULONG_PTR parent,
                      LPCRECT position) override {
    if (verb == 102 || verb == 104) {
      // The recorded text also tells whether the caller passed the form's own frame window as
      // parent, so a right verb with a wrong parent still fails the comparison.
      g_verbs.push_back(std::to_string(verb) +
                        (parent == reinterpret_cast<ULONG_PTR>(GetFrameHwnd())
                             ? " from the frame"
                             : " from elsewhere"));
      return S_OK;
    }
    return KrFormServer::DoVerb(verb, context, parent, position);
  }
};

class FrameCommandsTest : public FormObjectTest {
 protected:
  void SetUp() override {
    FormObjectTest::SetUp();
    platform::controls::RegisterStandardControls();
    InitCommonControls();
    CMainFrame::SetViewClasses(RUNTIME_CLASS(CSmsStub), RUNTIME_CLASS(CMmsStub));
    CMainFrame::Install();
    // The test's class factory reads makeForm_ through a pointer at each new form, so this takes
    // effect even if the process object already exists. NewTestForm sets it back to empty, after
    // which the factory would build the product's form.
    makeForm_ = [](KrClassFactory* factory) -> KrFormServer* { return new RecordingForm(factory); };
    g_verbs.clear();
    g_totalSms = 1;
    KrSettings::SetServerCapability(0x28);
    // The same directory that the fixture registers as InstallRoot, so a language file written
    // there by Language is found by the frame.
    install_ = sandbox_.Path("install");
    platform::shell::ClearShellRecord();
  }
  void TearDown() override {
    // The list holds handles, not objects, because a test may have destroyed a window already;
    // IsWindow skips those. The windows go before the base class tears down the process object and
    // COM.
    for (HWND hwnd : windows_)
      if (IsWindow(hwnd)) DestroyWindow(hwnd);
    FormObjectTest::TearDown();
  }

  // A frame without form object, as the form would build it.
  CMainFrame* Bare(LONG messageType, LONG formType = 1) {
    auto* frame = new CMainFrame(nullptr, messageType, 0);
    const UINT id = messageType == 4 ? IDR_MMS_FRAME : IDR_SMS_FRAME;
    // A failed creation gives null and leaves nothing in the list, so callers must check the
    // result before they send commands.
    if (!frame->CreateFormView(id, "SMSWindow", formType)) return nullptr;
    windows_.push_back(frame->GetSafeHwnd());
    return frame;
  }
  // The item opened through the form object in a composer frame.
  CMainFrame* Open(IMessage* item, OpenForm** out = nullptr) {
    OpenForm& open = NewForm(item);
    // EXPECT and not ASSERT, because an ASSERT can stand only in a function returning void. After
    // a failed open the code goes on, and callers catch it by checking the frame for null.
    EXPECT_EQ(S_OK, open.form->DoVerb(EXCHIVERB_OPEN, nullptr, 0, nullptr));
    if (out != nullptr) *out = &open;
    // Null when the form has no frame or one of another class. These frames are not added to
    // windows_, so a test ends them itself, by ShutdownForm or by a command that closes the frame.
    return dynamic_cast<CMainFrame*>(open.object()->GetFrame());
  }
  static void Command(CMainFrame* frame, UINT id) {
    // SendMessage returns after the handler has run, so a test can check the effects at once
    // without pumping messages. The zero high word and lParam make it look like a menu choice.
    SendMessageA(frame->GetSafeHwnd(), WM_COMMAND, id, 0);
  }
  static std::string Handle(HWND hwnd) {
    // The expected call lines carry window handles as decimal ULONG numbers, so both sides must
    // use this same conversion to compare equal.
    return std::to_string(static_cast<ULONG>(reinterpret_cast<std::uintptr_t>(hwnd)));
  }
  static HWND ViewOf(CMainFrame* frame) { return frame->GetActiveView()->GetSafeHwnd(); }
  void Language(const std::string& lines) {
    std::filesystem::create_directories(install_);
    // Truncation replaces the whole file, so a label set by an earlier call is gone and falls back
    // to its default. The temporary stream closes at the end of the statement, so the text is on
    // disk before the next command.
    std::ofstream(install_ + "/zu.lang", std::ios::trunc) << "[Labels]\n" << lines;
  }
  void Register(const std::string& text) {
    std::string error;
    // A failed ASSERT leaves just this helper; the calling test is marked as failed but runs on.
    ASSERT_EQ(platform::ImportRegText(text, &error), 0) << error;
  }
  std::vector<std::string> OptionsCalls() {
    // The file is read from its start at each call, so the result holds the calls made so far and
    // not just the latest. If no file exists, the list is empty, which is how a test sees that no
    // call was made.
    std::ifstream in(sandbox_.Path("options_calls.txt"));
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // The addresses the shell was asked to open.
  static std::vector<std::string> Opened() {
    std::vector<std::string> out;
    for (const auto& request : platform::shell::ReadShellRecord())
      out.push_back(request.verb + " " + request.target);
    return out;
  }
  // A top-level window of this process with that title.
  HWND TitledWindow(const char* title) {
    // A popup without parent or owner is a top-level window, so it can be found by its title.
    HWND hwnd = CreateWindowExA(0, "Static", title, WS_POPUP | WS_VISIBLE, 0, 0, 50, 20, nullptr,
                                nullptr, nullptr, nullptr);
    windows_.push_back(hwnd);
    return hwnd;
  }

  std::string install_;
  std::vector<HWND> windows_;
};

TEST_F(FrameCommandsTest, NewFormsAreAskedOfTheAddin) {
  CMainFrame* sms = Bare(1);
  CMainFrame* mms = Bare(4);
  ASSERT_NE(sms, nullptr);
  ASSERT_NE(mms, nullptr);
  for (CMainFrame* frame : {sms, mms})
    for (UINT id : {ID_FRAME_NEW_MESSAGE, ID_FRAME_NEW_SMS, ID_FRAME_NEW_MMS}) Command(frame, id);
  // The add-in window lives on its own thread, so the notices arrive independently of the sends.
  // Reading them before all six are in could give a short list.
  ASSERT_TRUE(addin_->WaitForReceived(6));
  std::vector<std::string> got;
  for (const auto& received : addin_->GetNotifications())
    got.push_back(std::to_string(received.wParam) + "/" + std::to_string(received.lParam));
  // In each pair the second number is the kind of form wanted. The SMS frame gives 1, 1, 4 and the
  // MMS frame 4, 1, 4: a new message takes the kind of the frame it is asked from, while the other
  // two commands name theirs.
  EXPECT_EQ(got, (std::vector<std::string>{"5/1", "5/1", "5/4", "5/4", "5/1", "5/4"}));
}

TEST_F(FrameCommandsTest, ReplyAndForwardByFormTypeKindAndIdentifier) {
  struct Case {
    const char* name;
    const char* comment;  // null: none (a compose form)
    bool replyFlag;
    LONG kind;
    bool identifier;
    LONG formType;
    const char* reply;    // the verb recorded, or ""
    const char* forward;  // the same
  };
  // No comment gives form type 1, a comment with an identifier 0, a comment without one 2, and the
  // reply flag gives 2 despite the identifier. Reply needs more than type 2: the received SMS
  // (kind 1, no identifier) records 102, while the received MMS and the reply form with an
  // identifier record nothing for it. Forward works for all but the two new forms.
  const Case cases[] = {
      {"new SMS", nullptr, false, 1, false, 1, "", ""},
      {"new MMS", nullptr, false, 4, false, 1, "", ""},
      {"sent SMS", "Sent", false, 1, true, 0, "", "104 from the frame"},
      {"sent MMS", "Sent", false, 4, true, 0, "", "104 from the frame"},
      {"received SMS", "Sent", false, 1, false, 2, "102 from the frame", "104 from the frame"},
      {"received MMS", "Sent", false, 4, false, 2, "", "104 from the frame"},
      {"reply form of an engine SMS", "", true, 1, true, 2, "", "104 from the frame"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IMessage* item = NewItem(c.kind);
    if (c.comment != nullptr) SetText(item, PR_COMMENT, c.comment);
    if (c.replyFlag) SetNamedLong(item, NP_OPEN_AS_REPLY, 1);
    if (c.identifier) SetNamedText(item, NP_MSG_GUID, "{5E0B1C3A-1111-2222-3333-444455556666}");
    Save(item);
    OpenForm* open = nullptr;
    CMainFrame* frame = Open(item, &open);
    ASSERT_NE(frame, nullptr);
    // Checked before the commands, so that a wrongly derived form type shows up as such and not as
    // a missing verb.
    ASSERT_EQ(open->object()->GetFormType(), c.formType);
    for (UINT id : {ID_FRAME_REPLY, ID_FRAME_FORWARD}) {
      g_verbs.clear();
      Command(frame, id);
      const std::string expected = id == ID_FRAME_REPLY ? c.reply : c.forward;
      // The whole list is compared: an empty expectation demands that no verb was sent, and a verb
      // sent twice fails as well.
      EXPECT_EQ(g_verbs,
                expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{expected})
          << id;
    }
    open->form->ShutdownForm(SAVEOPTS_NOSAVE);
  }
}

// Deleting from the frame goes through the form: the engine forgets the message and the site
// deletes the item; a refused deletion is reported only in a forward, so here it is quiet.
TEST_F(FrameCommandsTest, DeleteGoesThroughTheForm) {
  platform::com::RegisterInterfaceDescription(&EngineStandInDescription());
  Register(EngineStandInRegistration(KR_ENGINE_STANDIN));
  // Counts over both rounds, because the engine's call file keeps growing: one RemoveMsg line
  // after the first round, two after the second. The engine is thus told to forget the message
  // even when the site refuses the deletion.
  int removes = 0;
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "site refuses" : "site deletes");
    IMessage* item = NewItem(1);
    SetText(item, PR_COMMENT, "Sent");
    SetNamedText(item, NP_MSG_GUID, "{5E0B1C3A-1111-2222-3333-444455556666}");
    Save(item);
    OpenForm* open = nullptr;
    CMainFrame* frame = Open(item, &open);
    ASSERT_NE(frame, nullptr);
    open->site->deleteResult = refused ? E_FAIL : S_OK;
    const HWND hwnd = frame->GetSafeHwnd();
    Command(frame, ID_FRAME_DELETE);
    // The frame closes in both rounds, also after a refusal, which is why this test needs no
    // ShutdownForm.
    EXPECT_FALSE(IsWindow(hwnd));
    if (!refused) EXPECT_EQ(open->site->deletes, 1);
    EXPECT_TRUE(boxes_.Boxes().empty());
    std::ifstream in(sandbox_.Path("engine_calls.txt"));
    int lines = 0;
    // rfind with position 0 can match only at the start of the line, so this adds one for a line
    // that begins with RemoveMsg and zero otherwise.
    for (std::string line; std::getline(in, line);) lines += line.rfind("RemoveMsg", 0) == 0;
    EXPECT_EQ(lines, ++removes);
  }
}

TEST_F(FrameCommandsTest, NextAndPreviousStepThroughTheForm) {
  IMessage* item = NewItem(1);
  SetText(item, PR_COMMENT, "Sent");
  SetNamedText(item, NP_MSG_GUID, "{5E0B1C3A-1111-2222-3333-444455556666}");
  Save(item);
  OpenForm* open = nullptr;
  CMainFrame* frame = Open(item, &open);
  ASSERT_NE(frame, nullptr);
  // Reads the steps from the process log, from its beginning, so results add up over the test. A
  // CmdNext line without VCDIR_NEXT counts as a step back. A last line without a newline works
  // too, since substr cuts the length to what is there.
  auto steps = [this] {
    std::vector<std::string> out;
    const std::string log = LogText();
    for (size_t at = log.find("KrFormServer::CmdNext"); at != std::string::npos;
         at = log.find("KrFormServer::CmdNext", at + 1)) {
      const size_t end = log.find('\n', at);
      const std::string line = log.substr(at, end - at);
      out.push_back(line.find("VCDIR_NEXT") != std::string::npos ? "next" : "previous");
    }
    return out;
  };
  // The viewer offers both directions.
  frame->AdjustMenu(0, 0x3);
  Command(frame, ID_FRAME_NEXT);
  Command(frame, ID_FRAME_PREVIOUS);
  EXPECT_EQ(steps(), (std::vector<std::string>{"next", "previous"}));
  // A frame without a form has nowhere to step.
  CMainFrame* bare = Bare(1, 0);
  ASSERT_NE(bare, nullptr);
  // The bare frame is offered both directions as well, so the missing form is what stops the step,
  // not a disabled command.
  bare->AdjustMenu(0, 0x3);
  Command(bare, ID_FRAME_NEXT);
  // Still the two steps of the first frame, as the log is counted as a whole.
  EXPECT_EQ(steps().size(), 2u);
  open->form->ShutdownForm(SAVEOPTS_NOSAVE);
}

TEST_F(FrameCommandsTest, EachEngineWindowIsOneCallOfTheOptionsObject) {
  Register(OptionsStandInRegistration(KR_OPTIONS_STANDIN));
  CMainFrame* frame = Bare(1);
  ASSERT_NE(frame, nullptr);
  const std::string view = Handle(ViewOf(frame));
  const std::string self = Handle(frame->GetSafeHwnd());
  // A template written meanwhile shows once the manager is closed.
  CTemplateStore store;
  CTemplateEntry entry;
  entry.id = store.GetNextId();
  entry.name = "Late";
  entry.text = "Late!";
  ASSERT_TRUE(store.AddEntry(entry));
  ASSERT_TRUE(store.Save(CTemplateStore::kTemplates));
  // Positions count from zero: the third entry of the fourth top-level menu. A change to the order
  // of the menu resource breaks this lookup.
  HMENU templates = GetSubMenu(GetSubMenu(GetMenu(frame->GetSafeHwnd()), 3), 2);
  ASSERT_NE(templates, nullptr);
  // The template was saved after the frame was made, so its menu does not know it yet. This zero
  // is what gives the count of one at the end its meaning: the command for the template manager
  // refreshed the menu.
  ASSERT_EQ(GetMenuItemCount(templates), 0);
  struct Case {
    UINT message;
    WPARAM command;
    std::string call;
  };
  // The five dialogs get the view as their owner, whereas the two client update calls get the
  // frame itself. The last row is a message sent straight to the frame, not a menu command.
  const Case cases[] = {
      {WM_COMMAND, ID_FRAME_OPTIONS, "ShowOptions " + view},
      {WM_COMMAND, ID_FRAME_ABOUT, "ShowAbout " + view},
      {WM_COMMAND, ID_FRAME_EDIT_TEMPLATES, "ShowTemplateManager " + view},
      {WM_COMMAND, ID_FRAME_EDIT_SIGNATURES, "ShowSignatureManager " + view},
      {WM_COMMAND, ID_FRAME_EMAIL_NOTIFICATION, "ShowEmailNotifications " + view},
      {WM_COMMAND, ID_FRAME_CLIENT_UPDATE, "ShowClientUpdate " + self + " -1"},
      {0x480, 0, "TryClientUpdateResult " + self},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(SendMessageA(frame->GetSafeHwnd(), c.message, c.command, 0), 0);
    expected.push_back(c.call);
    // Comparing the full list after each case pins a missing, doubled or misplaced call to the
    // command that caused it.
    EXPECT_EQ(OptionsCalls(), expected);
  }
  EXPECT_EQ(GetMenuItemCount(templates), 1);
  EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(FrameCommandsTest, AnOpenEngineWindowIsBroughtForwardInsteadOfASecondOne) {
  Register(OptionsStandInRegistration(KR_OPTIONS_STANDIN));
  // Gives the template dialog a translated title, while the other two keep their defaults, so the
  // search must use the title in the current language.
  Language("ManageTemplate.txtDialogName=Vorlagen\n");
  CMainFrame* frame = Bare(1);
  ASSERT_NE(frame, nullptr);
  struct Case {
    UINT command;
    const char* title;
  };
  for (const Case& c :
       {Case{ID_FRAME_OPTIONS, "Options"}, Case{ID_FRAME_EDIT_TEMPLATES, "Vorlagen"},
        Case{ID_FRAME_EDIT_SIGNATURES, "Manage Signatures"}}) {
    SCOPED_TRACE(c.title);
    HWND open = TitledWindow(c.title);
    // The window just created may have become active by itself. Activating the frame first makes
    // sure that the command is what brings the other window forward.
    SetActiveWindow(frame->GetSafeHwnd());
    Command(frame, c.command);
    EXPECT_EQ(GetActiveWindow(), open);
    DestroyWindow(open);
  }
  EXPECT_TRUE(OptionsCalls().empty());
  // Without such a window the call is made.
  TitledWindow("Manage Templates");
  // The window now open is called "Manage Templates", but the language file names the dialog
  // "Vorlagen", so it does not match and the options object is called.
  Command(frame, ID_FRAME_EDIT_TEMPLATES);
  EXPECT_EQ(OptionsCalls().size(), 1u);
}

TEST_F(FrameCommandsTest, WithoutTheOptionsObjectEachCommandSaysSoAndLogsIt) {
  CMainFrame* frame = Bare(1);
  ASSERT_NE(frame, nullptr);
  CLSID clsid{};
  // The expected error name comes from the same failing lookup of the ProgID, so the test does not
  // depend on a particular error code. The class id itself is not used.
  const std::string name = GetKrErrorName(CLSIDFromProgID(u"KrServer.KrOptions", &clsid));
  const std::string text =
      "An error has occurred.\nIf the error persists, please contact support.\nFailed to create "
      "internal object of type: KrServer.KrOptions.\n" +
      name;
  struct Case {
    UINT message;
    WPARAM command;
    const char* line;
  };
  // The log wording differs between commands, CKrOptions in some and KrOptions in others, and must
  // match to the letter. The box text is the same for all.
  const Case cases[] = {
      {WM_COMMAND, ID_FRAME_OPTIONS, "Failed to create CKrOptions-object with error: "},
      {WM_COMMAND, ID_FRAME_ABOUT, "Failed to create CKrOptions-object with error: "},
      {WM_COMMAND, ID_FRAME_EDIT_TEMPLATES, "Failed to create CKrOptions-object with error: "},
      {WM_COMMAND, ID_FRAME_EDIT_SIGNATURES, "Failed to create KrOptions-object with error: "},
      {WM_COMMAND, ID_FRAME_EMAIL_NOTIFICATION, "Failed to create KrOptions-object with error: "},
      {WM_COMMAND, ID_FRAME_CLIENT_UPDATE, "Failed to create CKrOptions-object with error: "},
      {0x480, 0, "Failed to create CKrOptions-object with error: "},
  };
  // Runs parallel to the cases by index, so a new case needs its method name at the same position.
  const char* methods[] = {
      "OnOptions",           "OnAbout",        "OnManageTemplates",     "OnEditSignatures",
      "OnEmailNotification", "OnClientUpdate", "OnClientUpdateCallback"};
  size_t i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(methods[i]);
    SendMessageA(frame->GetSafeHwnd(), c.message, c.command, 0);
    ASSERT_EQ(boxes_.Boxes().size(), i + 1);
    const platform::MessageBoxRequest box = boxes_.Boxes().back();
    EXPECT_EQ(box.text, text);
    // The view owns the box in all cases, even for the client update commands, which pass the
    // frame's handle when the object exists.
    EXPECT_EQ(box.owner, ViewOf(frame));
    EXPECT_EQ(box.style & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
    const std::string log = LogText();
    const std::string line = std::string("CMainFrame::") + methods[i];
    // The last failure line is this command's.
    const size_t at = log.rfind(c.line + name);
    ASSERT_NE(at, std::string::npos) << log;
    // Finds the start of the log line to check its method name, since several commands log the
    // same failure text. Without an earlier newline, start is npos and start + 1 wraps to 0, the
    // start of the log.
    const size_t start = log.rfind('\n', at);
    EXPECT_NE(log.substr(start + 1, at - start).find(line), std::string::npos)
        << log.substr(start + 1);
    ++i;
  }
}

TEST_F(FrameCommandsTest, HelpAndTheCompanyLinkOpenOnlyWebAddresses) {
  struct Case {
    const char* language;  // null: no language file
    UINT command;
    std::vector<std::string> opened;
  };
  // The two rows without a language file must come first, because a null entry does not remove a
  // file written by an earlier row. An address set to nothing opens nothing; it does not fall back
  // to the default.
  const Case cases[] = {
      {nullptr, ID_FRAME_HELP, {"open https://help.korvanta.example/zu/4.1/help/en/"}},
      {nullptr, ID_FRAME_LOGO, {"open https://www.korvanta.example/"}},
      {"Help.General=http://help.example.test/zu/\n",
       ID_FRAME_HELP,
       {"open http://help.example.test/zu/"}},
      {"Company.txtWebAddress=https://maker.example.test/\n",
       ID_FRAME_LOGO,
       {"open https://maker.example.test/"}},
      {"Help.General=\n", ID_FRAME_HELP, {}},
      {"Help.General=file:///etc/passwd\n", ID_FRAME_HELP, {}},
      {"Company.txtWebAddress=/usr/bin/xterm\n", ID_FRAME_LOGO, {}},
  };
  // One frame serves all rows although the language file changes between them, so the address must
  // be looked up when the command runs.
  CMainFrame* frame = Bare(1);
  ASSERT_NE(frame, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language ? c.language : "defaults");
    if (c.language != nullptr) Language(c.language);
    platform::shell::ClearShellRecord();
    Command(frame, c.command);
    EXPECT_EQ(Opened(), c.opened);
  }
  const std::string log = LogText();
  EXPECT_NE(log.find("Address [file:///etc/passwd] is not an http or https address; not opened"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Address [/usr/bin/xterm] is not an http or https address"),
            std::string::npos);
}

TEST_F(FrameCommandsTest, AnAccountChangeWarnsOfALowBalance) {
  struct Case {
    const char* type;
    DWORD balance;
    int totalSms;
    int answer;          // 0: no box expected
    // Compared as a whole number: 0x10124 is Yes/No with a question icon, the second button as
    // default and the box set to the foreground; 0x10010 is OK with an error icon, also in the
    // foreground.
    UINT style;          // of the box
    const char* text;    // of the box
    const char* opened;  // "" when nothing
  };
  // A prepaid account is warned when the balance is below the total: 3 of 4 brings the box, 4 of 4
  // does not. The page to buy more opens only after Yes. The demo box just informs, and a postpaid
  // account gets none. "Prepaid" with a capital gets none either, so the type is compared with
  // case.
  const Case cases[] = {
      {"prepaid", 3, 4, IDYES, 0x10124,
       "You have only 3 messages left, which is not enough to send this message.\n\nWould you "
       "like to buy more messages online?",
       "open https://www.korvanta.example/refill/"},
      {"prepaid", 3, 4, IDNO, 0x10124,
       "You have only 3 messages left, which is not enough to send this message.\n\nWould you "
       "like to buy more messages online?",
       ""},
      {"prepaid", 4, 4, 0, 0, "", ""},
      {"demo", 0, 1, IDOK, 0x10010,
       "You have only 0 messages left.\nWould you like to buy more messages online?", ""},
      {"postpaid", 0, 4, 0, 0, "", ""},
      {"Prepaid", 0, 4, 0, 0, "", ""},
  };
  IMessage* item = NewItem(1);
  OpenForm* open = nullptr;
  CMainFrame* frame = Open(item, &open);
  ASSERT_NE(frame, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.balance) + " " +
                 std::to_string(c.answer));
    KrSettings::SetAccountType(c.type);
    KrSettings::SetPrepaidBalance(c.balance);
    g_totalSms = c.totalSms;
    platform::shell::ClearShellRecord();
    const size_t before = boxes_.Boxes().size();
    // The box comes up and is answered inside NotifyAccountChanges, so the answer must be waiting
    // beforehand. It is scripted only where a box is expected, so no answer is left over for a
    // later row.
    if (c.answer != 0) boxes_.AnswerNextBox(c.answer);
    process_->NotifyAccountChanges();
    // Boxes pile up over the rows, hence the comparison with the count taken before the notice.
    ASSERT_EQ(boxes_.Boxes().size(), before + (c.answer != 0 ? 1 : 0));
    if (c.answer != 0) {
      const platform::MessageBoxRequest box = boxes_.Boxes().back();
      EXPECT_EQ(box.style, c.style);
      EXPECT_EQ(box.text, c.text);
      EXPECT_EQ(box.owner, frame->GetSafeHwnd());
    }
    EXPECT_EQ(Opened(), std::string(c.opened).empty() ? std::vector<std::string>{}
                                                      : std::vector<std::string>{c.opened});
  }
  open->form->ShutdownForm(SAVEOPTS_NOSAVE);
}

// A frame under one of its own modal windows stays disabled when the account changes: the user
// must not send or close it beneath the dialog. A frame disabled otherwise comes back.
TEST_F(FrameCommandsTest, AnAccountChangeLeavesAFrameUnderItsModalDialogDisabled) {
  KrSettings::SetAccountType("demo");
  // The demo type with a balance of zero makes the notice show a box. That matters here, because a
  // message box enables its owner again when it closes.
  KrSettings::SetPrepaidBalance(0);
  IMessage* item = NewItem(1);
  OpenForm* open = nullptr;
  CMainFrame* frame = Open(item, &open);
  ASSERT_NE(frame, nullptr);
  const HWND hwnd = frame->GetSafeHwnd();
  controls_test::TemplateBuilder dialog(DS_MODALFRAME | WS_POPUP | WS_CAPTION, 120, 60, "Test");
  dialog.Item(0x80, "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 35, 35, 50, 14);
  bool disabledAfterNotice = false, boxOverFrame = false;
  // Set up before the dialog starts, because DialogBoxIndirectParamA does not return until the
  // dialog ends. The callback runs inside that modal loop and must call EndDialog, or the test
  // would hang.
  boxes_.OnNextIdle([&](HWND modal) {
    boxes_.AnswerNextBox(IDOK);
    process_->NotifyAccountChanges();
    // The demo account's box came and went over the frame; the dialog still holds it.
    boxOverFrame = !boxes_.Boxes().empty() && boxes_.Boxes().back().owner == hwnd;
    // Both are needed: the frame is still disabled after the box has closed, and it is the modal
    // loop that holds it, not some other cause.
    disabledAfterNotice = !IsWindowEnabled(hwnd) && platform::IsHeldByModalLoop(hwnd);
    EndDialog(modal, IDOK);
  });
  EXPECT_EQ(DialogBoxIndirectParamA(
                nullptr, dialog.Build(), hwnd,
                [](HWND, UINT msg, WPARAM, LPARAM) -> INT_PTR {
                  return msg == WM_INITDIALOG ? TRUE : FALSE;
                },
                0),
            IDOK);
  EXPECT_TRUE(boxOverFrame);
  EXPECT_TRUE(disabledAfterNotice);
  EXPECT_TRUE(IsWindowEnabled(hwnd)) << "back once the dialog ended";
  // Disabled by anything else, the frame is enabled and brought forward.
  KrSettings::SetAccountType("postpaid");
  // The account is now postpaid, which shows no box, so the frame can only have been enabled by
  // the notice itself and not by a closing box.
  EnableWindow(hwnd, FALSE);
  process_->NotifyAccountChanges();
  EXPECT_TRUE(IsWindowEnabled(hwnd));
  open->form->ShutdownForm(SAVEOPTS_NOSAVE);
}

}  // namespace
