// The form's commands and responses: deleting (with the engine stand-in), the address book's
// details and one-off entries, replies and forwards as new items in new forms, and who keeps a
// form alive while its frame goes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "formserver/frame/KrUtilityWin.h"
#include "formserver/frame/tests/form_object_fixture.h"
#include "formserver/frame/tests/stub_message.h"
#include "formserver/utils/tests/engine_standin.h"
#include "platform/controls/message_box.h"
#include "platform/mapi/address_book_ui.h"
#include "platform/mapi/forwarding_testing.h"
#include "platform/registry/registry.h"
#include "platform/testing/ui_driver.h"
#include "tools/host/forms/HostForms.h"

namespace {

using namespace fstest;

class FormCommandsTest : public FormObjectTest {
 protected:
  void SetUp() override {
    FormObjectTest::SetUp();
    platform::com::RegisterInterfaceDescription(&EngineStandInDescription());
  }
  // The engine's ProgID names the stand-in (or a program that is not there).
  void RegisterEngine(bool present) {
    // A path to no program lets the ProgID resolve while starting the server fails, which is how
    // the tests get an engine that cannot be made.
    const std::string text =
        EngineStandInRegistration(present ? KR_ENGINE_STANDIN : "/nonexistent/KrServer");
    std::string error;
    ASSERT_EQ(platform::ImportRegText(text, &error), 0) << error;
  }
  // Truncating replaces the script of the round before; an empty string leaves no scripted result
  // at all.
  void ScriptEngine(const std::string& results) {
    std::ofstream(sandbox_.Path("engine_results.txt"), std::ios::trunc) << results;
  }
  int EngineLines(const std::string& prefix) {
    std::ifstream in(sandbox_.Path("engine_calls.txt"));
    int count = 0;
    for (std::string line; std::getline(in, line);)
      if (line.rfind(prefix, 0) == 0) ++count;
    return count;
  }
  // Recipients of a message: "type|name|address type" each.
  std::vector<std::string> Recipients(IMessage* message) {
    // Stays empty when the table cannot be fetched or read, so such a failure looks like a message
    // without recipients.
    std::vector<std::string> out;
    LPMAPITABLE table = nullptr;
    if (message->GetRecipientTable(0, &table) != S_OK) return out;
    LPSRowSet rows = nullptr;
    if (HrQueryAllRows(table, nullptr, nullptr, nullptr, 0, &rows) == S_OK) {
      for (ULONG i = 0; i < rows->cRows; ++i) {
        const SRow& row = rows->aRow[i];
        auto text = [&](ULONG tag) {
          // A column without a value comes back with the type PT_ERROR. Checking for PT_STRING8
          // keeps the error code from being read as a string pointer; such a column gives an empty
          // text.
          LPSPropValue v = PpropFindProp(row.lpProps, row.cValues, tag);
          return v && PROP_TYPE(v->ulPropTag) == PT_STRING8 ? std::string(v->Value.lpszA) : "";
        };
        LPSPropValue type = PpropFindProp(row.lpProps, row.cValues, PR_RECIPIENT_TYPE);
        // Builds for example "1|Anna Berg|SMTP", where 1 is MAPI_TO. A row without a recipient
        // type shows -1, so it cannot be mistaken for a real one.
        out.push_back(std::to_string(type ? type->Value.l : -1) + "|" + text(PR_DISPLAY_NAME) +
                      "|" + text(PR_ADDRTYPE));
      }
      FreeProws(rows);
    }
    table->Release();
    return out;
  }
};

// ---- delete ----

enum class Engine { kKnows, kUnknown, kMissing, kEnvelopeFails, kRemoveFails, kSiteRefuses };

// One way for a delete to go, with the engine's behaviour as input and the visible effects as
// separate flags. They are separate because the effects do not follow from each other: when the
// site refuses, the engine has been called and the frame is gone, yet the item is not deleted.
struct DeleteCase {
  const char* name;
  Engine engine;
  bool quiet;
  bool deleted;
  bool box;
  bool removeCalled;
  bool frameGone;
};

TEST_F(FormCommandsTest, DeleteAsksTheEngineFirst) {
  // The engine comes before the site: if it cannot be made, the envelope cannot be built or
  // RemoveMsg fails, the item stays and the form remains open. An answer of 2 counts as success.
  // In the last two rows the quiet flag changes nothing but the box.
  const DeleteCase cases[] = {
      {"engine knows it", Engine::kKnows, false, true, false, true, true},
      {"engine answers 2", Engine::kUnknown, false, true, false, true, true},
      {"engine cannot be made", Engine::kMissing, false, false, true, false, false},
      {"envelope fails", Engine::kEnvelopeFails, false, false, true, false, false},
      {"RemoveMsg fails", Engine::kRemoveFails, false, false, true, true, false},
      {"site refuses", Engine::kSiteRefuses, false, false, true, true, true},
      {"site refuses, quiet", Engine::kSiteRefuses, true, false, false, true, true},
  };
  for (const DeleteCase& c : cases) {
    // The record is cleared for each case, so the RemoveMsg count below is 0 or 1 for this case
    // alone.
    std::remove(sandbox_.Path("engine_calls.txt").c_str());
    RegisterEngine(c.engine != Engine::kMissing);
    ScriptEngine(c.engine == Engine::kUnknown       ? "RemoveMsg 2\n"
                 : c.engine == Engine::kRemoveFails ? "RemoveMsg 0x80004005\n"
                                                    : "");
    IMessage* item = NewItem();
    SetText(item, PR_BODY, "to be deleted");
    Save(item);
    OpenForm& open = NewForm(item);
    ASSERT_EQ(S_OK, open.form->DoVerb(EXCHIVERB_OPEN, nullptr, 0, nullptr)) << c.name;
    HWND window = open.object()->GetFrameHwnd();
    ASSERT_NE(window, nullptr);
    if (c.engine == Engine::kEnvelopeFails) {
      // The stub is put in after the form has opened normally, so the failure strikes in CmdDelete
      // and not while opening. The Release gives up the test's own reference and leaves the stub
      // to the site.
      auto* broken = new StubMessage(nullptr);
      open.site->SetMessage(broken);
      broken->Release();
    }
    if (c.engine == Engine::kSiteRefuses) open.site->deleteResult = MAPI_E_NO_ACCESS;
    const size_t boxes = boxes_.Boxes().size();
    const HRESULT hr = open.object()->CmdDelete(c.quiet ? TRUE : FALSE);
    EXPECT_EQ(SUCCEEDED(hr), c.deleted) << c.name;
    // The site's counter covers successful deletes: where the site refuses, it is expected to stay
    // 0 although the engine has already removed the message.
    EXPECT_EQ(open.site->deletes, c.deleted ? 1 : 0) << c.name;
    EXPECT_EQ(boxes_.Boxes().size(), boxes + (c.box ? 1 : 0)) << c.name;
    EXPECT_EQ(EngineLines("RemoveMsg 20 <"), c.removeCalled ? 1 : 0) << c.name;
    EXPECT_EQ(!IsWindow(window), c.frameGone) << c.name;
    EXPECT_EQ(open.object()->GetState() == KrFormServer::kDead, c.frameGone) << c.name;
    // Where the delete stopped early, the form is still open and is shut down here without saving.
    // In the other cases it is dead already.
    if (!c.frameGone) open.form->ShutdownForm(SAVEOPTS_NOSAVE);
  }
}

// ---- address book ----

class DetailsAnswer : public platform::InteractionProvider, public platform::mapi::AddressBookUi {
 public:
  // Counts boxes so that a test can prove none was shown. This one object serves as both the
  // message box provider and the address book's user interface.
  int AnswerMessageBox(const platform::MessageBoxRequest&) override {
    ++boxes;
    return IDOK;
  }
  platform::mapi::AddressDialogAnswer AnswerAddress(
      const platform::mapi::AddressDialogRequest&) override {
    return {};
  }
  bool AnswerDetails(const platform::mapi::DetailsRequest& request) override {
    shown.push_back(request.entry.display_name);
    return ok;
  }
  int ChooseAmbiguous(const std::string&,
                      const std::vector<platform::mapi::AddressEntry>&) override {
    return -1;
  }
  // False plays a user who cancels the details dialog; tests set it to true for OK.
  bool ok = false;
  int boxes = 0;
  std::vector<std::string> shown;
};

TEST_F(FormCommandsTest, OneOffForATypedNumberAndItsDetails) {
  OpenForm& open = NewForm(NewItem());
  ULONG size = 0;
  LPBYTE id = nullptr;
  open.object()->CmdCreateOneOff("0701234567", "SMTP", &size, &id);
  ASSERT_NE(id, nullptr);
  LPADRBOOK book = nullptr;
  ASSERT_EQ(S_OK, session_->OpenAddressBook(0, nullptr, 0, &book));
  IMailUser* user = nullptr;
  ULONG type = 0;
  ASSERT_EQ(S_OK, book->OpenEntry(size, reinterpret_cast<LPENTRYID>(id), nullptr, 0, &type,
                                  reinterpret_cast<LPUNKNOWN*>(&user)));
  LPSPropValue name = nullptr;
  LPSPropValue address = nullptr;
  ASSERT_EQ(S_OK, HrGetOneProp(user, PR_DISPLAY_NAME, &name));
  ASSERT_EQ(S_OK, HrGetOneProp(user, PR_EMAIL_ADDRESS, &address));
  EXPECT_STREQ(name->Value.lpszA, "0701234567");
  EXPECT_STREQ(address->Value.lpszA, "0701234567@sms.invalid");
  MAPIFreeBuffer(name);
  MAPIFreeBuffer(address);
  user->Release();
  book->Release();

  DetailsAnswer ui;
  // The provider lives on the stack, so the previous one has to be put back before the test ends.
  // Between the two switches there are just EXPECT checks, which do not leave the function early.
  platform::InteractionProvider* previous = platform::GetInteractionProvider();
  platform::SetInteractionProvider(&ui);
  // Cancelled by the user: said as it is, without a box.
  EXPECT_EQ(MAPI_E_USER_CANCEL, open.object()->CmdAddressDetails(
                                    size, reinterpret_cast<LPENTRYID>(id), nullptr, FALSE));
  ui.ok = true;
  EXPECT_EQ(S_OK, open.object()->CmdAddressDetails(size, reinterpret_cast<LPENTRYID>(id), nullptr,
                                                   FALSE));
  platform::SetInteractionProvider(previous);
  // Two names show that the dialog came up both times, for the cancelled call as well as for the
  // accepted one.
  EXPECT_EQ(ui.shown, (std::vector<std::string>{"0701234567", "0701234567"}));
  EXPECT_EQ(ui.boxes, 0);
  MAPIFreeBuffer(id);
}

// A session whose address book opens with the providers' warning.
class WarningSession : public platform::mapi::ForwardingSession<> {
 public:
  using ForwardingSession::ForwardingSession;
  // Hands out the real session's interfaces, not this wrapper. The warning therefore appears only
  // to code that uses the pointer it was given directly.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    return real_->QueryInterface(riid, ppv);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  STDMETHODIMP OpenAddressBook(ULONG_PTR ui, LPCIID iid, ULONG flags, LPADRBOOK* ab) override {
    const HRESULT hr = real_->OpenAddressBook(ui, iid, flags, ab);
    // Turns a plain S_OK into a warning and passes failures on. The address book is still
    // returned, because a MAPI_W_ code is a success code: SUCCEEDED holds for it, while a
    // comparison with S_OK does not.
    return hr == S_OK ? MAPI_W_ERRORS_RETURNED : hr;
  }

 private:
  ULONG refs_ = 1;
};

TEST_F(FormCommandsTest, AddressBookWarningCountsAsSuccess) {
  auto* session = new WarningSession(session_);
  IMessage* item = NewItem();
  OpenForm& open = NewForm(item, false);
  // The form is not loaded yet, so its site can be exchanged for one that uses the wrapping
  // session. Load below is then the form's first sight of a site.
  open.site->Release();
  open.site = new krhost::HostSite(session, store_, outbox_, item);
  session->Release();
  ASSERT_EQ(S_OK, open.persist->Load(open.site, item, 0, MSGFLAG_UNSENT));
  LPADRBOOK book = nullptr;
  // OpenAddressBook passes the warning through unchanged, so its callers must test for failure and
  // not for S_OK. The CmdAddressDetails call below shows that this one does: it succeeds without a
  // box.
  EXPECT_EQ(MAPI_W_ERRORS_RETURNED, open.object()->OpenAddressBook(nullptr, &book));
  ASSERT_NE(book, nullptr);
  book->Release();
  ULONG size = 0;
  LPBYTE id = nullptr;
  open.object()->CmdCreateOneOff("+46701234567", "SMTP", &size, &id);
  ASSERT_NE(id, nullptr);
  DetailsAnswer ui;
  ui.ok = true;
  platform::InteractionProvider* previous = platform::GetInteractionProvider();
  platform::SetInteractionProvider(&ui);
  EXPECT_EQ(S_OK, open.object()->CmdAddressDetails(size, reinterpret_cast<LPENTRYID>(id), nullptr,
                                                   FALSE));
  platform::SetInteractionProvider(previous);
  EXPECT_EQ(ui.boxes, 0);
  MAPIFreeBuffer(id);
}

// ---- responses ----

struct ResponseCase {
  const char* name;
  LONG kind;
  LONG verb;
  const char* body;
  const char* report;
  const char* expectBody;    // "<none>": not written
  const char* expectReport;  // "<none>": not written
  // In the format that Recipients() builds; empty for a forward, which starts without a recipient.
  std::vector<std::string> recipients;
};

TEST_F(FormCommandsTest, RepliesAndForwardsAreNewItemsInNewForms) {
  const ResponseCase cases[] = {
      {"MMS reply",
       4,
       EXCHIVERB_REPLYTOSENDER,
       "",
       "MMS content",
       "<none>",
       "MMS content",
       {"1|Anna Berg|SMTP"}},
      {"SMS forward", 0, EXCHIVERB_FORWARD, "Forward me", "", "Forward me", "<none>", {}},
      {"SMS reply",
       0,
       EXCHIVERB_REPLYTOSENDER,
       "Question?",
       "",
       "",
       "<none>",
       {"1|Anna Berg|SMTP"}},
      {"SMS reply to all",
       0,
       EXCHIVERB_REPLYTOALL,
       "Question?",
       "",
       "",
       "<none>",
       {"1|Anna Berg|SMTP"}},
  };
  for (const ResponseCase& c : cases) {
    // A received item: a comment, no message identifier.
    IMessage* item = NewItem(c.kind);
    SetText(item, PR_COMMENT, "Received");
    SetText(item, PR_SENT_REPRESENTING_NAME, "Anna Berg");
    // An empty string in the table means that the property is not set on the received item at all.
    if (*c.body) SetText(item, PR_BODY, c.body);
    if (*c.report) SetText(item, PR_REPORT_TEXT, c.report);
    Save(item);
    OpenForm& open = NewForm(item, true, 0);
    IMessage* made = nullptr;
    // Catches the message behind the new form's site. The extra reference keeps it valid after the
    // callback returns and is released at the end of the round.
    open.site->onNewMessage = [&](krhost::HostSite* site, krhost::HostViewContext*) {
      made = site->Message();
      made->AddRef();
    };
    const size_t formsBefore = process_->GetFormCount();
    ASSERT_EQ(S_OK, open.form->DoVerb(c.verb, open.context, 0, nullptr)) << c.name << LogText();
    ASSERT_NE(made, nullptr) << c.name;
    EXPECT_EQ(process_->GetFormCount(), formsBefore + 1) << c.name;  // kept by its frame
    EXPECT_EQ(Text(made, PR_MESSAGE_CLASS), "IPM.Note.Brevix") << c.name;
    EXPECT_EQ(Text(made, PR_BODY), c.expectBody) << c.name;
    EXPECT_EQ(Text(made, PR_REPORT_TEXT), c.expectReport) << c.name;
    EXPECT_EQ(NamedLong(made, NP_FORM_STATE), 5) << c.name;
    EXPECT_EQ(NamedLong(made, NP_MESSAGE_TYPE), c.kind) << c.name;
    EXPECT_EQ(Recipients(made), c.recipients) << c.name;
    made->Release();
    // Closes the response's form, which its frame would otherwise keep alive into the next round.
    process_->CloseAllWindows();
  }
}

TEST_F(FormCommandsTest, FailedResponseLeavesNoHalfOpenForm) {
  IMessage* item = NewItem();
  SetText(item, PR_COMMENT, "Received");
  Save(item);
  OpenForm& open = NewForm(item, true, 0);
  // The site refuses to supply a new message. The error must come back from DoVerb unchanged, with
  // no form left over and no frame ever built.
  open.site->failNewMessage = MAPI_E_CALL_FAILED;
  const size_t formsBefore = process_->GetFormCount();
  EXPECT_EQ(MAPI_E_CALL_FAILED, open.form->DoVerb(EXCHIVERB_FORWARD, open.context, 0, nullptr));
  EXPECT_EQ(process_->GetFormCount(), formsBefore);
  EXPECT_EQ(frames_.built, 0);
}

// ---- lifetime: the frame holds the last reference ----

enum class Ender { kCloseEx, kDelete, kViewerShutdown, kCommand5, kFrameClose };

TEST_F(FormCommandsTest, FrameHoldsTheLastReference) {
  RegisterEngine(true);
  // The keeper holds the process up until the end; the add-in's command 5 closes it too.
  OpenForm& keeper = NewForm(NewItem());
  // Command 5 comes last because it closes all forms, the keeper's included, and the rounds before
  // it need the keeper open.
  for (Ender ender : {Ender::kCloseEx, Ender::kDelete, Ender::kViewerShutdown, Ender::kFrameClose,
                      Ender::kCommand5}) {
    OpenForm& open = NewForm(NewItem());
    ASSERT_EQ(S_OK, open.form->DoVerb(EXCHIVERB_OPEN, nullptr, 0, nullptr));
    KrFormServer* form = open.object();
    HWND window = form->GetFrameHwnd();
    // Only the frame (and, for the viewer's case, the viewer) holds the form.
    ASSERT_EQ(S_OK, open.form->SetViewContext(nullptr));
    IMAPIForm* viewer = open.form;
    // The pointers are cleared as their references are given up, so the fixture's cleanup does not
    // release them a second time.
    open.form = nullptr;
    open.persist->Release();
    open.persist = nullptr;
    if (ender != Ender::kViewerShutdown) {
      viewer->Release();
      viewer = nullptr;
    }
    // One reference belongs to the frame. In the viewer's case a second one is held here, to be
    // released after ShutdownForm.
    ASSERT_EQ(form->GetRefCount(), ender == Ender::kViewerShutdown ? 2 : 1);
    // A second open replaces the frame; the form survives its old frame's reference.
    ASSERT_EQ(S_OK, form->HrOpenForm(nullptr, nullptr, 0));
    EXPECT_FALSE(IsWindow(window));
    // The old handle is dead after the second open, so the checks after the switch need the new
    // frame's window.
    window = form->GetFrameHwnd();
    ASSERT_TRUE(IsWindow(window));
    EXPECT_EQ(process_->GetFormCount(), 2u);
    switch (ender) {
      case Ender::kCloseEx:
        form->CmdCloseEx(SAVEOPTS_NOSAVE, true);
        break;
      case Ender::kDelete:
        form->CmdDelete(TRUE);
        break;
      case Ender::kViewerShutdown:
        viewer->ShutdownForm(SAVEOPTS_NOSAVE);
        viewer->Release();
        break;
      case Ender::kCommand5:
        EXPECT_EQ(SendFromAddin(KrCmdCloseAllWindows, ""), 1);
        break;
      case Ender::kFrameClose:
        SendMessageA(window, WM_CLOSE, 0, 0);
        break;
    }
    EXPECT_FALSE(IsWindow(window)) << static_cast<int>(ender);
    // The one left is the keeper. That holds after command 5 too, which closes the keeper but does
    // not destroy it while the test still has references to it.
    EXPECT_EQ(process_->GetFormCount(), 1u) << static_cast<int>(ender);
    EXPECT_EQ(frames_.alive, 0) << static_cast<int>(ender);
  }
  // Closed and destroyed are different states: command 5 has made the keeper dead, yet the process
  // object goes on until its last reference is released below.
  EXPECT_EQ(keeper.object()->GetState(), KrFormServer::kDead);
  EXPECT_EQ(ends_, 0);
  // The last form gone: the process object ends.
  keeper.Release();
  EXPECT_EQ(process_->GetFormCount(), 0u);
  Pump();
  EXPECT_EQ(ends_, 1);
}

}  // namespace

namespace {

using namespace fstest;

// Answers every box after running an action, as if the add-in's command came while it was up.
class BoxWithAction : public platform::InteractionProvider {
 public:
  int AnswerMessageBox(const platform::MessageBoxRequest& box) override {
    texts.push_back(box.text);
    if (action) {
      // The action is moved out and cleared before it runs, so a box raised from within it gets a
      // plain OK instead of running it again.
      auto run = std::move(action);
      action = nullptr;
      run();
    }
    return IDOK;
  }
  std::function<void()> action;
  std::vector<std::string> texts;
};

TEST_F(FormCommandsTest, FormClosedWhileTheAccountBoxIsUpBuildsNothing) {
  // A dry prepaid account and no engine: opening shows the account box.
  RegisterEngine(false);
  std::string error;
  ASSERT_EQ(platform::ImportRegText(
                "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Korvanta\\OutlookAddin\\2.0\\Accounts]\n"
                "\"DefaultAccount\"=\"acc1\"\n"
                "[HKEY_CURRENT_USER\\Software\\Korvanta\\OutlookAddin\\2.0\\Accounts\\acc1]\n"
                "\"AccountType\"=\"prepaid\"\n\"PrepaidBalance\"=\"0\"\n",
                &error),
            0)
      << error;
  OpenForm& open = NewForm(NewItem());
  BoxWithAction boxes;
  platform::InteractionProvider* previous = platform::GetInteractionProvider();
  platform::SetInteractionProvider(&boxes);
  // The command arrives while DoVerb is still waiting for the box. When the box returns, the form
  // is already dead, so opening must end with E_UNEXPECTED and without a frame.
  boxes.action = [this] { EXPECT_EQ(SendFromAddin(KrCmdCloseAllWindows, ""), 1); };
  EXPECT_EQ(E_UNEXPECTED, open.form->DoVerb(EXCHIVERB_OPEN, nullptr, 0, nullptr));
  platform::SetInteractionProvider(previous);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find("KrServer.CKrApplication"), std::string::npos);
  EXPECT_EQ(open.object()->GetState(), KrFormServer::kDead);
  EXPECT_EQ(frames_.built, 0);
}

TEST_F(FormCommandsTest, StatusTextsReachOnlyAReadFormsFrame) {
  IMessage* sent = NewItem();
  SetText(sent, PR_COMMENT, "Sent");
  // The same identifier goes into the status command below, which ties the text to this item. The
  // composing form has no such identifier and must not get the text.
  SetNamedText(sent, NP_MSG_GUID, "{AAAAAAAA-1111-2222-3333-444455556666}");
  Save(sent);
  OpenForm& read = NewForm(sent, true, 0);
  ASSERT_EQ(S_OK, read.form->DoVerb(EXCHIVERB_OPEN, nullptr, 0, nullptr));
  OpenForm& compose = NewForm(NewItem());
  ASSERT_EQ(S_OK, compose.form->DoVerb(EXCHIVERB_OPEN, nullptr, 0, nullptr));
  EXPECT_EQ(SendFromAddin(KrCmdUpdateStatusWindow,
                          StatusPayload("{AAAAAAAA-1111-2222-3333-444455556666}", "+4670", "OK")),
            1);
  int updates = 0;
  // The calls of all frames end up in one list, so a total of 1 means that just one of the two
  // open forms was updated.
  for (const std::string& call : frames_.calls)
    if (call.rfind("UpdateStatusWindow ", 0) == 0) ++updates;
  EXPECT_EQ(updates, 1);
  EXPECT_TRUE(read.object()->GetFormType() == KrFormServer::formtypeRead);
  EXPECT_TRUE(compose.object()->WantsAccountChanges());
  EXPECT_FALSE(read.object()->WantsAccountChanges());
}

// The bare frame, as the form shows an item until the composer's frame is there.
TEST_F(FormCommandsTest, BareFrameIsTitledForTheItem) {
  // Without a creator the form falls back to the plain frame, whose title is what this test
  // checks.
  KrFormFrame::SetCreator(nullptr);
  struct Case {
    LONG kind;
    const char* comment;
    const char* title;
  } cases[] = {{0, nullptr, "New SMS"}, {4, nullptr, "New MMS"}, {0, "Received", "Received SMS"}};
  for (const Case& c : cases) {
    IMessage* item = NewItem(c.kind);
    // An item without a comment counts as new. The comment "Received" changes the title from "New
    // SMS" to "Received SMS".
    if (c.comment) SetText(item, PR_COMMENT, c.comment);
    Save(item);
    OpenForm& open = NewForm(item);
    ASSERT_EQ(S_OK, open.form->DoVerb(EXCHIVERB_OPEN, nullptr, 0, nullptr));
    HWND window = open.object()->GetFrameHwnd();
    ASSERT_NE(window, nullptr);
    char title[64] = {};
    GetWindowTextA(window, title, sizeof title);
    EXPECT_STREQ(title, c.title);
    EXPECT_TRUE(IsWindowVisible(window));
    // Rendered for the first case alone, since the picture has a fixed file name and later rounds
    // would overwrite it.
    if (c.kind == 0 && c.comment == nullptr)
      EXPECT_TRUE(platform::testing::UiWindow(window).Render(
          platform::testing::ScopedSandbox::ArtefactPath("bare_frame.png")));
    // Closing the window closes the form.
    SendMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(open.object()->GetState(), KrFormServer::kDead);
  }
}

}  // namespace

namespace {

using namespace fstest;

// kr_host's side: the form server asks for a new compose form with message 1124, wParam 5.
class HostOpenRequest : public FormServerTest {};

TEST_F(HostOpenRequest, OnlyFromThisProcessOrTheFormServerProgram) {
  ASSERT_TRUE(Start());
  {
    // Scoped so that the host object is gone before the final check that no form is left. The
    // callback pumps messages whenever the host has to wait.
    krhost::HostForms forms([this](DWORD) { Pump(); });
    ASSERT_TRUE(forms.LogOn(platform::mapi::StandardFixturePath()));
    platform::MessageSender self;
    self.process_id = static_cast<DWORD>(getpid());
    self.user_id = getuid();
    platform::MessageSender stranger = self;
    stranger.process_id = 1;  // init: neither this process nor a form server
    // Sender and command are checked separately: the right command from another process is
    // refused, and so is command 4 from this process. Neither attempt may create a form.
    EXPECT_FALSE(forms.TakeOpenRequest(5, 1, stranger));
    EXPECT_FALSE(forms.TakeOpenRequest(4, 1, self));
    EXPECT_EQ(process_->GetFormCount(), 0u);
    // The second argument is the message kind: 4 opens an MMS composer, which is why the window is
    // looked up by the title "New MMS".
    EXPECT_TRUE(forms.TakeOpenRequest(5, 4, self));
    EXPECT_EQ(process_->GetFormCount(), 1u);
    HWND frame = FindWindowA(nullptr, "New MMS");
    EXPECT_NE(frame, nullptr);
    EXPECT_TRUE(forms.Run({"form", "shutdown", "1"}));
    EXPECT_FALSE(IsWindow(frame));
    forms.LogOff();
  }
  EXPECT_EQ(process_->GetFormCount(), 0u);
}

}  // namespace
