// The composer frame's address dialog over a real form object logged on to the fixture profile,
// with the UI driver answering the mail client's address and number-selection dialogs and the
// real country-code library converting typed numbers.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "common/shared/MapiUtils/MapiUtils.h"
#include "common/shared/xlist/select_numbers_ids.h"
#include "countrycodes/KrCountryCodesWrapper.h"
#include "formserver/frame/CMainFrame.h"
#include "formserver/frame/tests/address_lookup.h"
#include "formserver/frame/tests/empty_composer_view.h"
#include "formserver/frame/tests/form_object_fixture.h"
#include "formserver/resources/resource.h"
#include "formserver/views/KrComposerView.h"
#include "foundation/settings/KrFormSettings.h"
#include "foundation/settings/KrSettings.h"
#include "platform/base/debug_output.h"
#include "platform/controls/common_controls.h"
#include "platform/controls/control_base.h"
#include "platform/controls/message_box.h"
#include "platform/mapi/mapi_testing.h"
#include "platform/testing/ui_driver.h"

namespace {

using platform::mapi::AddressDialogAnswer;
using platform::mapi::AddressEntry;
using platform::testing::UiDriver;
using platform::testing::UiWindow;

// "name|selected|type|flags" of each recipient.
std::vector<std::string> Describe(const CRecipientList& list) {
  // An entry without flags still ends in a bar, as in "Anna Berg|+49 170 1234567|1|", and an entry
  // with both would end in "oneofflist".
  std::vector<std::string> out;
  for (int i = 0; i < list.GetCount(); ++i) {
    CRecipient* r = list.GetRecipient(i);
    std::string flags;
    if (r->IsOneOff()) flags += "oneoff";
    if (r->IsDistList()) flags += "list";
    out.push_back(r->GetDisplayName() + "|" + r->GetSelectedNumber() + "|" +
                  std::to_string(r->GetNumberType()) + "|" + flags);
  }
  return out;
}

// Opens a new form before each test and keeps its frame, so a test only queues dialog answers,
// calls Show and looks at the three lists. The lists are not cleared between calls of Show within
// one test, so a later call starts from what the earlier one left.
class FrameAddressBookTest : public fstest::FormObjectTest {
 protected:
  void SetUp() override {
    // The real country data beside the real library (the fixture copies the library in).
    const std::string install = sandbox_.Path("install");
    // The data files and the Country value are put in place before the base SetUp runs, so that
    // whatever it starts can already read them.
    std::filesystem::create_directories(install);
    for (const auto& file :
         std::filesystem::directory_iterator(platform::testing::SourceDir() + "/data"))
      if (file.is_regular_file())
        std::filesystem::copy_file(file.path(), install + "/" + file.path().filename().string(),
                                   std::filesystem::copy_options::overwrite_existing);
    fstest::SetText(fstest::kAddinKey, "Country", "SE");
    fstest::FormObjectTest::SetUp();
    platform::controls::RegisterStandardControls();
    InitCommonControls();
    KrSettings::SetMsisdnOriginator("+46701234567");
    // With 1 the mail client's address dialog is shown; AnotherPreferredAddressBookShowsNothing
    // sets 2 to see it stay away.
    KrSettings::SetPreferredAB(1);
    // Both composer kinds get the empty view, so the frame opens without the real SMS or MMS
    // composer.
    CMainFrame::SetViewClasses(RUNTIME_CLASS(CEmptyComposer), RUNTIME_CLASS(CEmptyComposer));
    // Has to be set before DoVerb opens the form, so that the frame fetched from it below is a
    // CMainFrame.
    KrFormFrame::SetCreator([](KrFormServer* form, LONG type, LONG verb) -> KrFormFrame* {
      return new CMainFrame(form, type, verb);
    });
    fstest::OpenForm& open = NewForm(NewItem(0));
    ASSERT_EQ(S_OK, open.form->DoVerb(EXCHIVERB_OPEN, nullptr, 0, nullptr));
    frame_ = dynamic_cast<CMainFrame*>(open.object()->GetFrame());
    // A fatal failure in SetUp keeps the test body from running, which is why the tests use frame_
    // without a null check.
    ASSERT_NE(frame_, nullptr);
    // The sink holds `this`, so TearDown must remove it before the fixture goes. The lock covers
    // output that comes from another thread while a test reads the trace.
    platform::SetDebugOutputSink([this](const std::string& text) {
      std::lock_guard lock(trace_mu_);
      trace_ += text;
    });
  }
  void TearDown() override {
    platform::SetDebugOutputSink(nullptr);
    // Lifts the limit even when a test returned early with it still set, so that it cannot disturb
    // the clean-up or the next test.
    platform::mapi::SetAllocationLimit(0);
    fstest::FormObjectTest::TearDown();
  }
  // Each character switches one number type on or off by its position, counted from 0:
  // "01000000000000000000" leaves only type 1 usable. A failed assertion here returns from this
  // helper only; the calling test goes on.
  static void SetValid(const std::string& flags) {
    ASSERT_TRUE(KrSettings::WriteString(flags, KrSettings::GetAddressBookKey(), "ValidNumber"));
  }
  HRESULT Show(int kind) {
    return frame_->ShowAddressBook(kind, to_, cc_, bcc_, frame_->GetSafeHwnd());
  }
  // The address-book entry of a name as the dialog hands it back.
  AddressEntry Entry(const std::string& name, ULONG well = MAPI_TO) {
    return fstest::ResolvedEntry(session_, name, well);
  }
  // A one-off entry typed into the dialog.
  AddressEntry OneOff(const std::string& name, const std::string& address) {
    return fstest::OneOffEntry(session_, name, "SMTP", address);
  }
  static AddressDialogAnswer Ok(std::vector<AddressEntry> chosen) {
    AddressDialogAnswer answer;
    answer.chosen = std::move(chosen);
    return answer;
  }
  // A recipient of a list as the composer keeps it, from an address-book entry.
  static CRecipient* Kept(const AddressEntry& entry) {
    // The entry id is kept as hexadecimal text, and the display and object types are copied from
    // the entry, so the frame can put the recipient back into a dialog well. The tests hand the
    // new object to AddRecipient and do not delete it.
    RecipientData data;
    data.displayName = entry.display_name;
    data.entryId = fstest::EntryIdHex(entry);
    auto* r = new CRecipient(data);
    r->SetParentContainer(1);
    r->SetDisplayType(static_cast<int>(entry.display_type));
    r->SetObjectType(static_cast<int>(entry.object_type));
    return r;
  }
  std::string Trace() {
    // Returns a copy made under the lock, so the caller can search it while more output arrives.
    std::lock_guard lock(trace_mu_);
    return trace_;
  }

  CMainFrame* frame_ = nullptr;
  CRecipientList to_, cc_, bcc_;
  // Guards trace_, which the debug output sink appends to.
  std::mutex trace_mu_;
  std::string trace_;
};

TEST_F(FrameAddressBookTest, TheButtonDecidesTheWellsAndTheFocus) {
  struct Case {
    int kind;
    std::vector<std::string> wells;
    ULONG focus;
  };
  const std::vector<Case> cases = {
      {16, {"To"}, 0}, {32, {"To", "Cc", "Bcc"}, 1}, {64, {"To", "Cc", "Bcc"}, 2}};
  UiDriver ui;
  for (const auto& c : cases) {
    // The answer must be queued before Show, because the dialog is modal and Show returns only
    // once it has been answered. Choosing nothing still counts as OK.
    ui.AnswerNextAddress(Ok({}));
    EXPECT_EQ(Show(c.kind), S_OK) << c.kind;
  }
  const auto requests = ui.AddressDialogs();
  // Fatal, because the loop below indexes the requests by case.
  ASSERT_EQ(requests.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(requests[i].well_titles, cases[i].wells) << cases[i].kind;
    EXPECT_EQ(requests[i].focus, cases[i].focus) << cases[i].kind;
    // The flags are the same for every button; only the wells and the focus differ. The focus
    // counts from 0, so kind 64 with focus 2 starts in Bcc.
    EXPECT_EQ(requests[i].flags, DIALOG_MODAL | AB_RESOLVE);
    EXPECT_TRUE(requests[i].current.empty()) << "no recipients: empty wells";
    EXPECT_EQ(requests[i].caption, "Select numbers - MedioraOutlook");
    EXPECT_EQ(requests[i].wells_title, "SMS Recipients");
  }
  // Request 1 belongs to kind 32, the first case with all three wells.
  EXPECT_EQ(requests[1].well_types, (std::vector<ULONG>{MAPI_TO, MAPI_CC, MAPI_BCC}));
}

TEST_F(FrameAddressBookTest, CancelAndFailureLeaveTheListsAndOnlyAFailureShowsABox) {
  to_.AddRecipient(Kept(Entry("Anna Berg")), FALSE, "+49 170 1234567", MAPI_TO);
  UiDriver ui;
  AddressDialogAnswer cancel;
  cancel.ok = false;
  ui.AnswerNextAddress(cancel);
  // 0x80040113 is MAPI_E_USER_CANCEL. The cast is needed because an HRESULT is signed and this one
  // is negative. Cancelling is thus a failed result, but one without a message box.
  EXPECT_EQ(static_cast<unsigned>(Show(16)), 0x80040113u);
  EXPECT_TRUE(ui.Boxes().empty());
  AddressDialogAnswer failure;
  failure.ok = false;
  failure.failure = MAPI_E_NOT_ENOUGH_MEMORY;
  ui.AnswerNextAddress(failure);
  // The failure box is modal too, so its answer has to wait before Show is called.
  ui.AnswerNextBox(IDOK);
  EXPECT_EQ(Show(16), MAPI_E_NOT_ENOUGH_MEMORY);
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].text, "Could not display the address book dialog.");
  EXPECT_EQ(ui.Boxes()[0].caption, "MedioraOutlook");
  // Checked after both calls, so neither the cancel nor the failure may have touched the
  // recipient. Its number type is 0 because it was added directly and not through a number choice.
  EXPECT_EQ(Describe(to_), (std::vector<std::string>{"Anna Berg|+49 170 1234567|0|"}));
  EXPECT_NE(Trace().find("Failed to display the address book dialog : "), std::string::npos);
  // The current recipient was in the dialog's well.
  ASSERT_EQ(ui.AddressDialogs().size(), 2u);
  ASSERT_EQ(ui.AddressDialogs()[0].current.size(), 1u);
  EXPECT_EQ(ui.AddressDialogs()[0].current[0].display_name, "Anna Berg");
}

TEST_F(FrameAddressBookTest, ChosenEntriesBecomeRecipientsWithTheirNumbers) {
  SetValid("01000000000000000000");  // only Mobile: nothing to choose
  AddressEntry family = Entry("Family", MAPI_CC);
  family.display_type = DT_DISTLIST;  // as an Exchange list comes
  AddressEntry everyone = Entry("Everyone", MAPI_BCC);
  // Confirms that the fixture's own list has the private type, so that the two lists below cover
  // both kinds of distribution list.
  ASSERT_EQ(everyone.display_type, static_cast<ULONG>(DT_PRIVATE_DISTLIST));
  UiDriver ui;
  // Kind 16 offers only the To well, yet the answer also holds a Cc and a Bcc entry: each must
  // land in the list of its own recipient type.
  ui.AnswerNextAddress(Ok({Entry("Anna Berg"), OneOff("0701234567", "0701234567@sms.invalid"),
                           Entry("Bo Carlsson"), family, everyone}));
  ASSERT_EQ(Show(16), S_OK);
  // Anna's only usable number is taken without asking, and the typed 0701234567 becomes
  // +46701234567. Bo has no mobile number, so he stays in the list with an empty number and type
  // 1.
  EXPECT_EQ(Describe(to_),
            (std::vector<std::string>{"Anna Berg|+49 170 1234567|1|",
                                      "0701234567|+46701234567|1|oneoff", "Bo Carlsson||1|"}));
  EXPECT_EQ(Describe(cc_), (std::vector<std::string>{"Family||0|list"}));
  EXPECT_EQ(Describe(bcc_), (std::vector<std::string>{"Everyone||0|list"}));
  // Numbers of types that may not be chosen are still stored with the recipient under their own
  // type, here 5 and 6.
  EXPECT_EQ(to_.GetRecipient(2)->GetNumber(5), "+46 8 7654321");
  EXPECT_EQ(to_.GetRecipient(2)->GetNumber(6), "+46 8 7654322");
  EXPECT_EQ(cc_.GetRecipient(0)->GetDisplayType(), static_cast<int>(DT_DISTLIST));
  for (int id : ui.DialogsShown()) EXPECT_NE(id, IDD_SELECT_NUMBERS);
}

TEST_F(FrameAddressBookTest, SeveralUsableNumbersAskWhichOneAndEscapeChangesNothing) {
  // Both rounds use the same to_. The OK round leaves Bo with a number, and the escape round must
  // still end with a single Bo without one, so the dialog's answer replaces the list and does not
  // add to it.
  for (const bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "escape" : "ok");
    UiDriver ui;
    ui.AnswerNextAddress(Ok({Entry("Bo Carlsson")}));
    // Runs while the selection dialog is open inside Show, so it has to be registered beforehand.
    // It captures by reference, which holds because Show returns within the same round.
    ui.OnDialog(IDD_SELECT_NUMBERS, [&](UiWindow& w) {
      // Car, Business, Business 2: the last is clicked.
      EXPECT_EQ(w.Items(IDC_SELECT_NUMBERS_LIST).size(), 3u);
      // Rows count from 0, so 2 is the third row, Business 2, which comes back as type 6 with +46
      // 8 7654322.
      w.ClickRow(IDC_SELECT_NUMBERS_LIST, 2);
      EXPECT_TRUE(w.Render(platform::testing::ScopedSandbox::ArtefactPath("select_numbers.png")));
      if (escape) {
        ::SetFocus(w.Control(IDOK));
        // The row clicked above must not count: the recipient keeps the empty number and type 1 it
        // had before the dialog.
        w.Key(VK_ESCAPE);
      } else {
        w.Click(IDOK);
      }
    });
    ASSERT_EQ(Show(16), S_OK);
    // The type tells the rounds apart as well as the number: 6 for the clicked row, 1 when nothing
    // was chosen.
    EXPECT_EQ(Describe(to_), (std::vector<std::string>{escape ? "Bo Carlsson||1|"
                                                              : "Bo Carlsson|+46 8 7654322|6|"}));
  }
}

TEST_F(FrameAddressBookTest, AnEntryWhoseBufferCannotBeHadIsLeftOutAndLongIdsComeBackWhole) {
  // The 560 characters of padding push the entry id past 600 bytes, well above the limit of 500
  // set below, and the next line makes sure of it.
  const AddressEntry big = OneOff("+46701112223", std::string(560, 'x') + "@sms.invalid");
  ASSERT_GE(big.entry_id.size(), 600u);
  to_.AddRecipient(Kept(Entry("Anna Berg")), FALSE, "+49 170 1234567", MAPI_TO);
  to_.AddRecipient(Kept(big), FALSE, "+46701112223", MAPI_TO);
  // Taken before Show, because the list is filled again from the dialog's answer and the id must
  // survive that round trip unchanged.
  const std::string bigHex = to_.GetRecipient(1)->GetEntryId();
  {
    // Every entry as given: the long one too.
    UiDriver ui;
    // No answer is queued here, so the driver hands back the entries it was given.
    ASSERT_EQ(Show(16), S_OK);
    ASSERT_EQ(to_.GetCount(), 2);
    EXPECT_EQ(to_.GetRecipient(1)->GetEntryId(), bigHex);
    EXPECT_EQ(to_.GetRecipient(1)->GetSelectedNumber(), "+46701112223");
  }
  {
    // A new driver starts with no recorded dialogs, so the only request seen below is the one made
    // under the limit.
    UiDriver ui;
    AddressDialogAnswer keep;
    keep.ok = false;  // cancel: only the request is looked at
    ui.AnswerNextAddress(keep);
    // Set just around Show, so that only the frame's own work meets the limit. An entry that does
    // not fit is left out, and the dialog still opens with the rest.
    platform::mapi::SetAllocationLimit(500);
    EXPECT_EQ(static_cast<unsigned>(Show(16)), 0x80040113u);
    platform::mapi::SetAllocationLimit(0);
    ASSERT_EQ(ui.AddressDialogs().size(), 1u);
    const auto current = ui.AddressDialogs()[0].current;
    // Fatal, because the next line reads the first entry. The name then shows that the short entry
    // is the one that stayed.
    ASSERT_EQ(current.size(), 1u) << "the long entry's buffer could not be had";
    EXPECT_EQ(current[0].display_name, "Anna Berg");
  }
}

TEST_F(FrameAddressBookTest, AnotherPreferredAddressBookShowsNothing) {
  KrSettings::SetPreferredAB(2);
  UiDriver ui;
  // Success without a dialog: no answer is queued, and the three lists stay empty.
  EXPECT_EQ(Show(16), S_OK);
  EXPECT_TRUE(ui.AddressDialogs().empty());
}

TEST_F(FrameAddressBookTest, NumbersConvertAsTheSettingSays) {
  // International by default; the library's national form when the setting is 0.
  EXPECT_EQ(CMainFrame::ConvertNumberForCountry("0701234567", "", "+46701234567"), "+46701234567");
  fstest::SetDword(fstest::kAddinKey, "ConvertToMsisdn", 0);
  // Makes sure the changed value is really read back, since otherwise the comparison below would
  // test the default setting again.
  ASSERT_EQ(KrSettings::GetConvertToMsisdn(), 0u);
  // The expected text comes from the library itself, so the test does not fix how the national
  // form is written, only that the frame passes it on unchanged.
  EXPECT_EQ(
      KrCountryCodesWrapper::GetInstance().ConvertToNumber("+46701234567", "", "+46701234567"),
      CMainFrame::ConvertNumberForCountry("+46701234567", "", "+46701234567"));
  // Text that is not a number gives an empty string and not the text itself, so a caller can tell
  // a name from a number.
  EXPECT_EQ(CMainFrame::ConvertNumberForCountry("John Smith", "", "+46701234567"), "");
}

}  // namespace
