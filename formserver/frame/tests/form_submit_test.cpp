// Sending from the form object: what the item holds afterwards, what the engine stand-in was
// asked, and whether the form closed; the engine's refusals keep the composer open; a close asked
// for while the engine's call runs waits for it.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <thread>

#include "common/shared/MapiUtils/KrMAPIUtility.h"
#include "formserver/frame/KrUtilityWin.h"
#include "formserver/frame/tests/form_object_fixture.h"
#include "formserver/frame/tests/stub_message.h"
#include "formserver/utils/FormServerUtils.h"
#include "formserver/utils/tests/engine_standin.h"
#include "platform/base/filetime.h"
#include "platform/mapi/mapi_testing.h"
#include "platform/registry/registry.h"

namespace {

using namespace fstest;

// SetUp writes the default account name here and that account's number in a subkey of the same
// name; tests then expect acc1 in the item and the number in the sender name.
constexpr const char* kAccounts = "Software\\Korvanta\\OutlookAddin\\2.0\\Accounts";
// Expected in PR_COMMENT after a submission that got past the recipient check and then failed.
constexpr const char* kFailed = "Error, please resend this message";

class FormSubmitTest : public FormObjectTest {
 protected:
  // The order matters: HoldEngine creates the engine by its ProgID, so the interface description
  // and the registration have to be in place before it runs.
  void SetUp() override {
    FormObjectTest::SetUp();
    platform::com::RegisterInterfaceDescription(&EngineStandInDescription());
    RegisterEngine(true);
    HoldEngine();
    fstest::SetText(kAccounts, "DefaultAccount", "acc1");
    fstest::SetText(std::string(kAccounts) + "\\acc1", "MsisdnOriginator", "+46701234567");
  }
  // The engine reference goes first, while the fixture still stands. ResetHooks then clears MAPI
  // settings such as injected save conflicts or refused names, so that a test which stopped
  // halfway does not pass them on to the next one.
  void TearDown() override {
    DropEngine();
    platform::mapi::ResetHooks();
    FormObjectTest::TearDown();
  }
  // The stand-in ends as soon as its last object goes; one held for the test keeps its process
  // up between the form's commands, as the engine's own linger does.
  void HoldEngine() {
    // Does nothing when an engine is already held. A failed creation is not reported here; held_
    // just stays null, which DropEngine accepts.
    if (held_ == nullptr &&
        FAILED(Utils::GetComObject(Utils::kEngineApplicationProgId, Utils::kEngineApplicationIid,
                                   reinterpret_cast<void**>(&held_), CLSCTX_LOCAL_SERVER)))
      held_ = nullptr;
  }
  // Can be called twice: a test may drop the engine itself, and TearDown then finds null and
  // releases nothing.
  void DropEngine() {
    if (held_ != nullptr) held_->Release();
    held_ = nullptr;
  }
  IDispatch* held_ = nullptr;
  // An absent engine is imitated by registering a path that does not exist, so the entry is still
  // found but no server can be started from it. The assertion returns only from this helper, not
  // from the calling test.
  void RegisterEngine(bool present) {
    std::string error;
    ASSERT_EQ(platform::ImportRegText(
                  EngineStandInRegistration(present ? KR_ENGINE_STANDIN : "/nonexistent/KrServer"),
                  &error),
              0)
        << error;
  }
  // Each call replaces the whole script, so an empty string clears the answers of an earlier pass.
  // A line is a method name followed by the result it shall give, such as "ModifyMsg 2".
  void ScriptEngine(const std::string& results) {
    std::ofstream(sandbox_.Path("engine_results.txt"), std::ios::trunc) << results;
  }
  // Reads the call log afresh each time, and a log that does not exist yet gives an empty list.
  // Account status queries are left out, so the tests can count exactly the calls that add, change
  // or remove a message.
  std::vector<std::string> EngineCalls() {
    std::vector<std::string> out;
    std::ifstream in(sandbox_.Path("engine_calls.txt"));
    for (std::string line; std::getline(in, line);)
      if (line.rfind("QueryAccountStatus", 0) != 0) out.push_back(line);
    return out;
  }
  std::string NamedText(IMessage* item, LONG id) {
    KrMAPIUtility utility(session_);
    ULONG tag = 0;
    if (utility.GetNamedPropTag(item, KrNamedProp(id), &tag) != S_OK) return "<none>";
    return Text(item, CHANGE_PROP_TYPE(tag, PT_STRING8));
  }
  // Goes through FILETIME so that an offset in seconds carries over into minutes, hours and days;
  // 7200 gives a time two hours ahead.
  static SYSTEMTIME Now(std::int64_t secondsFromNow = 0) {
    const FILETIME at = At(secondsFromNow);
    SYSTEMTIME time{};
    FileTimeToSystemTime(&at, &time);
    return time;
  }
  // A compose form open on the item in a test frame.
  OpenForm& Open(IMessage* item) {
    OpenForm& open = NewForm(item);
    // These checks are EXPECT because a fatal gtest assertion needs a function returning void, and
    // this one returns the open form.
    EXPECT_EQ(S_OK, open.form->DoVerb(EXCHIVERB_OPEN, nullptr, 0, nullptr));
    EXPECT_NE(open.object()->GetFrameHwnd(), nullptr);
    return open;
  }
  // The default numbers are three, matching the three names. Tests that pass a single number still
  // send all three names. sendIn counts seconds from now, and resubmit is handed on unchanged.
  HRESULT SendSms(OpenForm& open, const std::string& text = "hello",
                  const std::string& numbers = "+46701111111;+46702222222;+46703333333",
                  std::int64_t sendIn = 0, int resubmit = 0,
                  const std::string& originator = "MSISDNORIGINATOR") {
    return open.object()->CmdSubmit(numbers, "Ann;Bo;Cy", text, originator, "Ann;Bo;Cy", "0",
                                    Now(sendIn), resubmit);
  }
  // Both halves are needed: the form object must not have reached its dead state, and its frame
  // window must still exist.
  bool StillOpen(OpenForm& open) {
    return open.object()->GetState() != KrFormServer::kDead &&
           IsWindow(open.object()->GetFrameHwnd());
  }
  // Accepts 36 characters with dashes at positions 8, 13, 18 and 23 and digits or capital A to F
  // elsewhere; lower-case letters fail. The fixed identifier used by the tests passes too, so a
  // test for a new one must also compare it with the old.
  static bool IsIdentifier(const std::string& id) {
    if (id.size() != 36) return false;
    for (size_t i = 0; i < id.size(); ++i) {
      const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
      if (dash ? id[i] != '-' : !(std::isdigit(id[i]) || (id[i] >= 'A' && id[i] <= 'F')))
        return false;
    }
    return true;
  }
  // Turns a fresh item into one that was handed over before, the stored identifier being what
  // makes a later submission a change or a resend. Saving comes last, so a form opened afterwards
  // loads all of these values.
  void Known(IMessage* item, const std::string& id) {
    SetNamedText(item, NP_MSG_GUID, id);
    SetNamedText(item, NP_RECIP_MSISDNS, "+46701111111;");
    SetNamedText(item, NP_RECIP_NAMES, "Ann;");
    SetText(item, PR_COMMENT, "Scheduled");
    SetNamedLong(item, NP_MESSAGE_STATUS, 7);
    Save(item);
  }
};

TEST_F(FormSubmitTest, NewSmsToThreeIsAddedAndTheFormCloses) {
  IMessage* item = NewItem();
  OpenForm& open = Open(item);
  // Taken before sending, since the form is dead afterwards and the test still has to show that
  // this very window is gone.
  const HWND frame = open.object()->GetFrameHwnd();
  EXPECT_EQ(S_OK, SendSms(open));

  const std::string id = NamedText(item, NP_MSG_GUID);
  EXPECT_TRUE(IsIdentifier(id)) << id;
  const std::vector<std::string> calls = EngineCalls();
  ASSERT_EQ(calls.size(), 1u);
  // rfind with position 0 can match only at the start, so this is a prefix test: the method, the
  // value 0 and the opening of the XML.
  EXPECT_EQ(calls[0].rfind("AddMsg 0 <", 0), 0u) << calls[0];
  EXPECT_NE(calls[0].find(id), std::string::npos);
  EXPECT_EQ(Text(item, PR_MESSAGE_CLASS), "IPM.Note.Brevix");
  // Three recipients give three empty entries, hence two separators.
  EXPECT_EQ(NamedText(item, NP_RECIP_STATUS_TEXTS), ";;");
  EXPECT_EQ(NamedText(item, NP_RECIP_STATUS_LABELS), ";;");
  EXPECT_EQ(NamedText(item, NP_ACCOUNT_ID), "acc1");
  EXPECT_EQ(Text(item, PR_COMMENT), "Pending");
  EXPECT_EQ(NamedLong(item, NP_MESSAGE_STATUS), 3);
  EXPECT_NE(NamedText(item, NP_MESSAGE_XML).find(id), std::string::npos);

  const std::vector<std::string>& notices = open.sink->notices;
  // Has to be fatal, because the next line indexes size() - 2, which would wrap round with fewer
  // than two notices. The submitted notice must come before the shutdown.
  ASSERT_GE(notices.size(), 2u);
  EXPECT_EQ(notices[notices.size() - 2], "OnSubmitted");
  EXPECT_EQ(notices.back(), "OnShutdown");
  EXPECT_EQ(open.object()->GetState(), KrFormServer::kDead);
  EXPECT_FALSE(IsWindow(frame));
  EXPECT_EQ(frames_.alive, 0);
  EXPECT_TRUE(boxes_.Boxes().empty());
}

// An item that already carries an identifier must be changed in place: one ModifyMsg and no
// AddMsg, with the identifier the same in the call and in the item afterwards.
TEST_F(FormSubmitTest, KnownSmsIsChangedUnderItsIdentifier) {
  IMessage* item = NewItem();
  Known(item, "11111111-2222-3333-4444-555555555555");
  OpenForm& open = Open(item);
  EXPECT_EQ(S_OK, SendSms(open, "changed", "+46701111111", 7200));
  const std::vector<std::string> calls = EngineCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].rfind("ModifyMsg 20 <", 0), 0u) << calls[0];
  EXPECT_NE(calls[0].find("11111111-2222-3333-4444-555555555555"), std::string::npos);
  EXPECT_EQ(NamedText(item, NP_MSG_GUID), "11111111-2222-3333-4444-555555555555");
  // The changed message ends with status 13, replacing the 7 set by Known; a newly added one ends
  // with 3.
  EXPECT_EQ(NamedLong(item, NP_MESSAGE_STATUS), 13);
  EXPECT_EQ(open.object()->GetState(), KrFormServer::kDead);
}

// The two kinds reach the same call sequence by different routes. CmdSubmitMMS removes the earlier
// copy by itself, even with its last argument at 0, while for an SMS the caller removes it and
// then submits with resubmit set to 1.
TEST_F(FormSubmitTest, ResentSmsAndKnownMmsLoseTheirEarlierCopyFirst) {
  const std::string old = "11111111-2222-3333-4444-555555555555";
  for (const bool mms : {false, true}) {
    // The log grows across passes, so it is deleted to keep the count of two calls valid for each
    // pass.
    std::remove(sandbox_.Path("engine_calls.txt").c_str());
    IMessage* item = NewItem(mms ? 4 : 0);
    Known(item, old);
    OpenForm& open = Open(item);
    HRESULT hr = S_OK;
    if (mms) {
      hr = open.object()->CmdSubmitMMS("+46701111111", "Ann", "<mm7/>", "MSISDNORIGINATOR", "", "0",
                                       Now(), 60, 1, 0);
    } else {
      // The composer removes the earlier copy, then sends with the resubmit flag.
      ASSERT_TRUE(open.object()->RemoveEarlierCopy(nullptr));
      hr = SendSms(open, "again", "+46701111111", 0, 1);
    }
    EXPECT_EQ(S_OK, hr) << mms;
    const std::vector<std::string> calls = EngineCalls();
    ASSERT_EQ(calls.size(), 2u) << mms;
    EXPECT_EQ(calls[0].rfind("RemoveMsg 276 <", 0), 0u) << calls[0];
    EXPECT_NE(calls[0].find(old), std::string::npos);
    EXPECT_EQ(calls[1].rfind("AddMsg 0 <", 0), 0u) << calls[1];
    const std::string id = NamedText(item, NP_MSG_GUID);
    // The old identifier went with the removed copy, so the new message must carry a fresh one,
    // and the item and the AddMsg call must agree on it.
    EXPECT_TRUE(IsIdentifier(id) && id != old) << id;
    EXPECT_NE(calls[1].find(id), std::string::npos);
    EXPECT_EQ(NamedLong(item, NP_MESSAGE_STATUS), 3) << mms;
    if (mms) {
      // The 60 given to CmdSubmitMMS has to arrive in the item; the other MMS submissions pass 50,
      // so this value shows that the argument is stored.
      EXPECT_EQ(NamedLong(item, NP_FORM_STATE), 1);
      EXPECT_EQ(NamedLong(item, NP_MMS_IMAGE_QUALITY), 60);
    }
    EXPECT_EQ(open.object()->GetState(), KrFormServer::kDead) << mms;
  }
}

// Three ways for the removal to fail: the engine answers RemoveMsg with an error, the site hands
// out a message that cannot be used, or no engine can be started. The numeric values 0 to 2 appear
// in the failure texts. kNoEngine has to run last, as the held engine is not taken again after it.
enum class Refusal { kRemoveFails, kEnvelopeFails, kNoEngine };

// If the earlier copy may still be waiting in the engine, adding a second one could deliver the
// message twice. So a failed removal must end the resend with one box, an untouched item and an
// open composer.
TEST_F(FormSubmitTest, ResendThatCannotRemoveTheEarlierCopySendsNothing) {
  const std::string old = "11111111-2222-3333-4444-555555555555";
  for (const Refusal refusal :
       {Refusal::kRemoveFails, Refusal::kEnvelopeFails, Refusal::kNoEngine}) {
    for (const bool mms : {false, true}) {
      // A broken item breaks the whole MMS submission; the envelope matters to the removal only.
      if (mms && refusal == Refusal::kEnvelopeFails) continue;
      const std::string name = std::to_string(static_cast<int>(refusal)) + (mms ? " mms" : " sms");
      std::remove(sandbox_.Path("engine_calls.txt").c_str());
      // Without an engine no stand-in may still be up to answer.
      if (refusal == Refusal::kNoEngine) DropEngine();
      RegisterEngine(refusal != Refusal::kNoEngine);
      ScriptEngine(refusal == Refusal::kRemoveFails ? "RemoveMsg 0x80004005\n" : "");
      IMessage* item = NewItem(mms ? 4 : 0);
      Known(item, old);
      OpenForm& open = Open(item);
      StubMessage* broken = nullptr;
      if (refusal == Refusal::kEnvelopeFails) {
        // Swapped in only after the form has opened, so loading works as usual and only the
        // removal meets the broken message.
        broken = new StubMessage(nullptr);
        open.site->SetMessage(broken);
      }
      // The box list keeps growing over the passes, so each pass compares with its own starting
      // count.
      const size_t boxes = boxes_.Boxes().size();
      if (mms) {
        EXPECT_NE(S_OK, open.object()->CmdSubmitMMS("+46701111111", "Ann", "<mm7/>", "x", "", "0",
                                                    Now(), 50, 1, 0))
            << name;
      } else {
        EXPECT_FALSE(open.object()->RemoveEarlierCopy(nullptr)) << name;
      }
      if (broken != nullptr) {
        // The real item goes back before the checks and the shutdown, so neither works on the
        // stub; then the test gives up its own reference.
        open.site->SetMessage(item);
        broken->Release();
      }
      // Only AddMsg is ruled out. When the engine itself refuses the removal, the log may rightly
      // hold the RemoveMsg attempt.
      for (const std::string& call : EngineCalls()) EXPECT_NE(call.rfind("AddMsg", 0), 0u) << name;
      EXPECT_EQ(boxes_.Boxes().size(), boxes + 1) << name;
      // The old identifier must survive, since another attempt needs it to find the copy that is
      // still there.
      EXPECT_EQ(NamedText(item, NP_MSG_GUID), old) << name;
      EXPECT_EQ(Text(item, PR_COMMENT), "Scheduled") << name;
      EXPECT_TRUE(StillOpen(open)) << name;
      open.form->ShutdownForm(SAVEOPTS_NOSAVE);
    }
  }
}

// A refused handover must be visible in the item and leave the text in the composer for another
// try.
TEST_F(FormSubmitTest, EngineRefusalKeepsTheComposerAndMarksTheItem) {
  struct Case {
    const char* script;
    bool known;
  };
  // The first two answers are failing HRESULTs with the high bit set. The third is a plain 2,
  // which FAILED() would not catch, yet it must count as a refusal too.
  for (const Case& c : {Case{"AddMsg 0x80004005\n", false}, Case{"AddMsg 0x80010108\n", false},
                        Case{"ModifyMsg 2\n", true}}) {
    std::remove(sandbox_.Path("engine_calls.txt").c_str());
    ScriptEngine(c.script);
    IMessage* item = NewItem();
    if (c.known) Known(item, "11111111-2222-3333-4444-555555555555");
    OpenForm& open = Open(item);
    const size_t boxes = boxes_.Boxes().size();
    EXPECT_NE(S_OK, SendSms(open)) << c.script;
    const std::vector<std::string> calls = EngineCalls();
    ASSERT_EQ(calls.size(), 1u) << c.script;  // never added again on a guess
    EXPECT_EQ(Text(item, PR_COMMENT), kFailed) << c.script;
    EXPECT_EQ(NamedLong(item, NP_MESSAGE_STATUS), 2) << c.script;
    ASSERT_EQ(boxes_.Boxes().size(), boxes + 1) << c.script;
    // The box has to name the step that failed, not merely say that sending went wrong.
    EXPECT_NE(boxes_.Boxes().back().text.find("FServ:CmdSubmit-#13"), std::string::npos);
    EXPECT_TRUE(StillOpen(open)) << c.script;
    // The list may be empty, so that is tested before back() is used.
    EXPECT_TRUE(open.sink->notices.empty() || open.sink->notices.back() != "OnSubmitted");
    open.form->ShutdownForm(SAVEOPTS_NOSAVE);
    // Opened again, the failed item is a compose form: it can be sent again.
    OpenForm& again = Open(item);
    EXPECT_EQ(again.object()->GetFormType(), KrFormServer::formtypeCompose) << c.script;
    again.form->ShutdownForm(SAVEOPTS_NOSAVE);
  }
}

// Without named properties the identifier cannot be stored in the item, so the engine must not be
// asked at all; it would hold a message the item could not refer to.
TEST_F(FormSubmitTest, RefusedNamesHandNothingOver) {
  IMessage* item = NewItem();
  OpenForm& open = Open(item);
  // Switched on only around the submission: opening the form before and reading the item after
  // happen under normal conditions. The failure mark is checked in PR_COMMENT alone, which has a
  // fixed tag and needs no name lookup.
  platform::mapi::SetRefuseNamedProps(true);
  EXPECT_NE(S_OK, SendSms(open));
  platform::mapi::SetRefuseNamedProps(false);
  EXPECT_TRUE(EngineCalls().empty());
  EXPECT_EQ(Text(item, PR_COMMENT), kFailed);
  EXPECT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_TRUE(StillOpen(open));
}

// An empty string and a lone separator both count as no recipient. The check must come before
// anything is written, so unlike other failures this one leaves neither a comment nor an
// identifier in the item.
TEST_F(FormSubmitTest, NoRecipientsIsRefusedBeforeAnyWrite) {
  for (const bool mms : {false, true}) {
    IMessage* item = NewItem(mms ? 4 : 0);
    OpenForm& open = Open(item);
    const size_t boxes = boxes_.Boxes().size();
    const HRESULT hr =
        mms ? open.object()->CmdSubmitMMS(";", "", "<mm7/>", "x", "", "0", Now(), 50, 1, 0)
            : SendSms(open, "text", "");
    EXPECT_NE(S_OK, hr);
    EXPECT_TRUE(EngineCalls().empty());
    ASSERT_EQ(boxes_.Boxes().size(), boxes + 1);
    EXPECT_NE(boxes_.Boxes().back().text.find("valid mobile phone number"), std::string::npos);
    EXPECT_EQ(Text(item, PR_COMMENT), "<none>");
    EXPECT_EQ(NamedText(item, NP_MSG_GUID), "<none>");
    EXPECT_TRUE(StillOpen(open));
    open.form->ShutdownForm(SAVEOPTS_NOSAVE);
  }
}

TEST_F(FormSubmitTest, LineBreaksBecomeBlanksAlsoWhenTheSiteSaves) {
  IMessage* item = NewItem();
  OpenForm& open = Open(item);
  // The view holds the raw text and counts as changed: the site's save asks the form for it.
  frames_.modified = true;
  // The same raw text is in the view and in the submission, so the save cannot bring the line
  // breaks back unnoticed. A CR LF pair becomes one blank, not two: the seven-character result has
  // one blank at each of the three breaks.
  frames_.text = "a\r\nb\rc\nd";
  EXPECT_EQ(S_OK, SendSms(open, "a\r\nb\rc\nd"));
  EXPECT_EQ(open.site->saves, 1);
  EXPECT_EQ(Text(item, PR_SUBJECT), "a b c d");
  EXPECT_EQ(Text(item, PR_BODY), "a b c d");
}

TEST_F(FormSubmitTest, SentMmsKeepsItsRequestSubjectAndBodyInTheItem) {
  IMessage* item = NewItem(4);
  OpenForm& open = Open(item);
  // The site's save during the submission is the only one that writes the view's request.
  frames_.modified = true;
  frames_.text = "Holiday pictures";
  frames_.encoded = "<mm7 request with two pages>";
  EXPECT_EQ(S_OK, open.object()->CmdSubmitMMS("+46701111111", "Ann", frames_.encoded,
                                              "MSISDNORIGINATOR", "", "0", Now(), 50, 1, 0));
  // With exactly one save, the values below can only come from a save that ran before the form let
  // go of its view.
  EXPECT_EQ(open.site->saves, 1);
  EXPECT_EQ(Text(item, PR_REPORT_TEXT), "<mm7 request with two pages>");
  EXPECT_EQ(Text(item, PR_SUBJECT), "Holiday pictures");
  EXPECT_EQ(Text(item, PR_BODY), "Holiday pictures");
  EXPECT_EQ(NamedLong(item, NP_FORM_STATE), 1);
  EXPECT_EQ(open.object()->GetState(), KrFormServer::kDead);
}

// Without a conflict the site saves once. With one injected conflict the submission must still
// succeed, and the site must not save again over what was forced through.
TEST_F(FormSubmitTest, SaveConflictOfAKnownSmsIsForcedAndTheSiteSaveSkipped) {
  for (const int conflicts : {0, 1}) {
    IMessage* item = NewItem();
    Known(item, "11111111-2222-3333-4444-555555555555");
    OpenForm& open = Open(item);
    frames_.modified = true;
    // Set after Known and Open, so that the conflict is left for the submission and not used up by
    // the saving that prepares the item.
    platform::mapi::InjectSaveConflicts(conflicts);
    EXPECT_EQ(S_OK, SendSms(open, "x", "+46701111111", 7200));
    EXPECT_EQ(open.site->saves, conflicts ? 0 : 1) << conflicts;
  }
}

// The setting is a comma-separated list of switches, and the second decides on this notice:
// "1,0,1,1,1,1" silences it while the others stay on. The message lies an hour ahead, so it counts
// as scheduled.
TEST_F(FormSubmitTest, ScheduledNoticeFollowsAlertSwitchTwo) {
  for (const bool on : {true, false}) {
    fstest::SetText("Software\\Korvanta\\OutlookAddin\\2.0", "AlertListbox",
                    on ? "1,1,1,1,1,1" : "1,0,1,1,1,1");
    OpenForm& open = Open(NewItem());
    const size_t boxes = boxes_.Boxes().size();
    EXPECT_EQ(S_OK, SendSms(open, "later", "+46701111111", 3600));
    ASSERT_EQ(boxes_.Boxes().size(), boxes + (on ? 1 : 0)) << on;
    if (on) EXPECT_NE(boxes_.Boxes().back().text.find("as scheduled"), std::string::npos);
  }
}

// The keyword is replaced by the number SetUp stored for the default account, plus a suffix, while
// any other text such as "Shop" is taken as it stands. Both sender properties must agree.
TEST_F(FormSubmitTest, OriginatorKeywordsBecomeTheSenderName) {
  struct Case {
    const char* originator;
    const char* sender;
  };
  for (const Case& c :
       {Case{"MSISDNORIGINATOR", "+46701234567 (Reply To Mobile)"}, Case{"Shop", "Shop"}}) {
    IMessage* item = NewItem();
    OpenForm& open = Open(item);
    EXPECT_EQ(S_OK, SendSms(open, "x", "+46701111111", 0, 0, c.originator));
    EXPECT_EQ(Text(item, PR_SENDER_NAME), c.sender);
    EXPECT_EQ(Text(item, PR_SENT_REPRESENTING_NAME), c.sender);
  }
}

TEST_F(FormSubmitTest, CloseAskedDuringTheEngineCallWaitsForIt) {
  // Has to exist before the message is sent, or the engine call could return before the close
  // request arrives.
  std::ofstream(sandbox_.Path("engine_hold.txt")) << "hold\n";
  IMessage* item = NewItem();
  OpenForm& open = Open(item);
  const HWND frame = open.object()->GetFrameHwnd();
  // The add-in asks every composer to close while the engine is still taking the message.
  std::thread addin([this] {
    // The logged call is the sign that the engine call has begun. The loop gives up after 60000
    // waits of at least a millisecond, so a submission that never reaches the engine cannot hang
    // the test.
    for (int i = 0; i < 60000 && EngineCalls().empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The engine is released only after this returns. The form must therefore answer the close
    // request while its own call is still running, and waiting for the engine first would block
    // both sides.
    EXPECT_EQ(SendFromAddin(KrCmdCloseAllWindows, ""), 1);
    std::ofstream(sandbox_.Path("engine_release.txt")) << "go\n";
  });
  const HRESULT hr = SendSms(open);
  // Joined before any fatal assertion, because leaving the test with a joinable std::thread would
  // end the whole process.
  addin.join();
  EXPECT_EQ(S_OK, hr);
  const std::vector<std::string> calls = EngineCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].rfind("AddMsg", 0), 0u);
  EXPECT_EQ(open.object()->GetState(), KrFormServer::kDead);
  EXPECT_FALSE(IsWindow(frame));
  int shutdowns = 0;
  // The close request and the finished submission each give a reason to shut down, yet the sink
  // may hear of it only once.
  for (const std::string& notice : open.sink->notices) shutdowns += notice == "OnShutdown";
  EXPECT_EQ(shutdowns, 1);
  EXPECT_EQ(Text(item, PR_COMMENT), "Pending");
}

}  // namespace
