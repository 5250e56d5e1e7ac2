// The e-mail notification dialog and the notification page of the options sheet, driven as a
// user would over a MAPI profile with an Exchange user, an SMTP contact and a distribution list.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/krserver/resources/resource.h"
#include "common/krserver/ui/CEmailNotifDlg.h"
#include "common/krserver/ui/CEmailNotifStore.h"
#include "common/krserver/ui/options/COptionsWnd.h"
#include "common/shared/branding/CBranding.h"
#include "foundation/settings/KrSettings.h"
#include "platform/controls/common_controls.h"
#include "platform/controls/control_base.h"
#include "platform/framework/afx_app.h"
#include "platform/framework/afx_sheet.h"
#include "platform/mapi/fixture.h"
#include "platform/mapi/mapi_testing.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/ui_driver.h"
#include "platform/window/window.h"

namespace {

using platform::testing::ScopedSandbox;
using platform::testing::UiWindow;

constexpr const char* kProfile =
    "store Personal Folders | default\n"
    "folder Contacts | contacts\n"
    "contact Contacts | Eve Exchange | addrtype=EX | email=/o=Org/cn=eve | "
    "proxy=smtp:eve.old@example.org;SMTP:eve@example.org;smtp:eve2@example.org\n"
    "contact Contacts | Sam Smtp | email=sam@example.org\n"
    "distlist Contacts | Team | members=Sam Smtp\n";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Sender {
  LONG id;
  std::string name, email;
  // The store's entry id takes no part in Sender, so two senders compare equal by id, name and
  // address alone.
  bool operator==(const Sender& o) const {
    return id == o.id && name == o.name && email == o.email;
  }
};
// Lets gtest print readable senders when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Sender& s) {
  return out << s.id << " " << s.name << " <" << s.email << ">";
}

// Loads a new store from the file, so the tests see what was really saved and not what a dialog
// still held in memory.
std::vector<Sender> StoredSenders() {
  CEmailNotifStore store;
  store.Load();
  std::vector<Sender> senders;
  for (int i = 0; i < store.GetCount(); ++i) {
    CEmailNotifEntry e;
    store.GetEntry(i, e);
    senders.push_back({e.id, e.name, e.email});
  }
  // The store's order is not what these tests are about; sorting by id gives the comparisons a
  // fixed order.
  std::sort(senders.begin(), senders.end(),
            [](const Sender& a, const Sender& b) { return a.id < b.id; });
  return senders;
}

class EmailNotifDlgTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    platform::controls::RegisterStandardControls();
    InitCommonControls();
    GetBranding().Initialize("zu.lang", "MedioraOutlook", "4.6.0");
  }
  void LoadProfile() {
    // A failed ASSERT in a helper leaves just that helper, and the test body goes on after the
    // call.
    std::string error;
    ASSERT_TRUE(platform::mapi::LoadFixture("Default", kProfile, &error)) << error;
  }
  // Two senders already in the file, with ids 2 and 5.
  void SeedSenders() {
    // The gap between the ids matters: a new sender has to get 6, one past the highest, and not 3
    // or 4. The second entry id is deliberately no hexadecimal text, which the properties test
    // relies on.
    CEmailNotifStore store;
    store.AddEntry({2, "Old One", "00AA", "old1@example.org"});
    store.AddEntry({5, "Old Two", "not hex", "old2@example.org"});
    ASSERT_TRUE(store.Save());
  }
  static void SetMode(DWORD mode) { ASSERT_TRUE(KrSettings::SetSmsReminder(mode)); }
  static void SetWarning(DWORD on) {
    ASSERT_TRUE(KrSettings::WriteDword(on, KrSettings::GetRootKey(), "NotifActivationWarning"));
  }
  // New, answered with the address book's entries of these names. The book's entries are read
  // from a first New that chooses nothing.
  void Pick(UiWindow& w, const std::set<std::string>& names) {
    // One call of Pick thus opens the address book twice, and a test that counts address dialogs
    // has to expect two for it.
    w.Click(IDC_NOTIF_NEW);
    ASSERT_FALSE(driver_.AddressDialogs().empty());
    platform::mapi::AddressDialogAnswer answer;
    // A copy, because the second New adds another record to the driver's list while this one is
    // still being worked with.
    const auto offered = driver_.AddressDialogs().back().available;
    for (const auto& entry : offered)
      if (names.count(entry.display_name) != 0) answer.chosen.push_back(entry);
    // Catches a name that is absent from the book, and one that matches several entries, before
    // the answer is used.
    ASSERT_EQ(answer.chosen.size(), names.size());
    // The answer has to be queued before the click, as the address dialog is answered while the
    // click is being handled.
    driver_.AnswerNextAddress(answer);
    w.Click(IDC_NOTIF_NEW);
  }
  INT_PTR Run(std::function<void(UiWindow&)> step) {
    // The step is registered first because DoModal does not return until the dialog ends. For the
    // same reason a step has to finish with a click that closes the dialog.
    driver_.OnDialog(IDD_EMAIL_NOTIFICATION, std::move(step));
    CEmailNotifDlg dialog;
    return dialog.DoModal();
  }

  // Declared before the driver, so the application object is constructed first and destroyed last.
  CWinApp app_{"Notification test"};
  platform::testing::UiDriver driver_;
};

TEST_F(EmailNotifDlgTest, NewSendersGetFreshIdsAndTheirSmtpAddresses) {
  LoadProfile();
  SeedSenders();
  // Mode 3 belongs to the "from these senders" button, which is why that button is expected to be
  // checked and the editing buttons enabled.
  SetMode(3);
  std::vector<std::string> listed;
  EXPECT_EQ(Run([&](UiWindow& w) {
              EXPECT_TRUE(w.Checked(IDC_NOTIF_FROM));
              EXPECT_TRUE(w.Enabled(IDC_NOTIF_NEW));
              EXPECT_TRUE(w.Enabled(IDC_NOTIF_DELETE));
              Pick(w, {"Eve Exchange", "Sam Smtp", "Team"});
              listed = w.Items(IDC_NOTIF_SENDERS);
              EXPECT_TRUE(w.Render(ScopedSandbox::ArtefactPath("email_notif_1105.png")));
              w.Click(IDOK);
            }),
            IDOK);
  ASSERT_EQ(driver_.AddressDialogs().size(), 2u);
  EXPECT_EQ(driver_.AddressDialogs()[0].caption, "SMS Notification Address");
  EXPECT_EQ(driver_.AddressDialogs()[0].wells_title, "Address of the sender:");
  // Two seeded senders and three picked ones, listed before anything is saved.
  EXPECT_EQ(listed.size(), 5u);
  const std::vector<Sender> senders = StoredSenders();
  ASSERT_EQ(senders.size(), 5u);
  EXPECT_EQ(senders[0], (Sender{2, "Old One", "old1@example.org"}));
  EXPECT_EQ(senders[1], (Sender{5, "Old Two", "old2@example.org"}));
  // The three new ones in the order the address book returned them, from 6 on.
  std::set<LONG> ids;
  // Collected in a set, so the check does not depend on which of the three new senders got which
  // id.
  for (size_t i = 2; i < 5; ++i) ids.insert(senders[i].id);
  EXPECT_EQ(ids, (std::set<LONG>{6, 7, 8}));
  auto byName = [&](const std::string& name) {
    return *std::find_if(senders.begin(), senders.end(),
                         [&](const Sender& s) { return s.name == name; });
  };
  // A sender's address comes from the proxy list for an Exchange entry and from the entry itself
  // for an SMTP one.
  EXPECT_EQ(byName("Eve Exchange").email, "eve@example.org") << "the primary proxy";
  EXPECT_EQ(byName("Sam Smtp").email, "sam@example.org");
  EXPECT_EQ(byName("Team").email, "") << "a list has no address";
  EXPECT_EQ(KrSettings::GetSmsReminder(0), 3u);
}

TEST_F(EmailNotifDlgTest, ConfirmingWarnsOnlyForAnActiveMode) {
  LoadProfile();
  SetWarning(1);
  // One run per button: the mode it stores, and how many warning boxes its OK brings up while the
  // warning flag is on.
  const struct {
    int button;
    DWORD mode;
    size_t boxes;
  } rows[] = {{IDC_NOTIF_NONE, 0, 0}, {IDC_NOTIF_HIGH_PRIORITY, 2, 1}, {IDC_NOTIF_ALL, 1, 1}};
  size_t before = 0;
  for (const auto& row : rows) {
    EXPECT_EQ(Run([&](UiWindow& w) {
                w.Click(row.button);
                w.Click(IDOK);
              }),
              IDOK);
    // The default of 99 is no valid mode, so a value that was never written can't pass for mode 0.
    EXPECT_EQ(KrSettings::GetSmsReminder(99), row.mode);
    // The driver keeps its boxes across the three runs, so the increase is compared. The total
    // goes 0, 1, 2, which gives increases of 0, 1 and 1.
    EXPECT_EQ(driver_.Boxes().size() - before, row.boxes) << row.mode;
    before = driver_.Boxes().size();
  }
  ASSERT_FALSE(driver_.Boxes().empty());
  EXPECT_NE(driver_.Boxes()[0].text.find("activating the Email notification"), std::string::npos);
}

TEST_F(EmailNotifDlgTest, CancelLeavesTheFileAndTheModeAsTheyWere) {
  LoadProfile();
  SeedSenders();
  SetMode(1);
  CEmailNotifStore store;
  // Taken as raw bytes, so even a rewrite of the file with equal senders would be noticed if it
  // changed the text.
  const std::string bytes = ReadFile(store.GetPath());
  EXPECT_EQ(Run([&](UiWindow& w) {
              // The steps touch everything the dialog can edit, namely the mode, an added sender
              // and a removed one, so that Cancel has something of each kind to drop.
              w.Click(IDC_NOTIF_FROM);
              Pick(w, {"Sam Smtp"});
              w.ClickRow(IDC_NOTIF_SENDERS, 0);
              w.Click(IDC_NOTIF_DELETE);
              w.Click(IDCANCEL);
            }),
            IDCANCEL);
  EXPECT_EQ(ReadFile(store.GetPath()), bytes);
  EXPECT_EQ(KrSettings::GetSmsReminder(99), 1u);
}

TEST_F(EmailNotifDlgTest, DeleteAndPropertiesWorkOnTheSelectedSender) {
  LoadProfile();
  SeedSenders();
  SetMode(3);
  EXPECT_EQ(
      Run([&](UiWindow& w) {
        Pick(w, {"Sam Smtp"});
        // After the pick the rows are Old One, Old Two and Sam Smtp. The properties clicks use
        // rows 2 and 1 first, and row 0 is deleted last, so no index shifts while it is still
        // needed.
        w.ClickRow(IDC_NOTIF_SENDERS, 2);
        w.Click(IDC_NOTIF_PROPERTIES);
        // An entry id that does not read as hexadecimal shows nothing.
        w.ClickRow(IDC_NOTIF_SENDERS, 1);
        w.Click(IDC_NOTIF_PROPERTIES);
        w.ClickRow(IDC_NOTIF_SENDERS, 0);
        w.Click(IDC_NOTIF_DELETE);
        EXPECT_EQ(w.Items(IDC_NOTIF_SENDERS), (std::vector<std::string>{"Old Two", "Sam Smtp"}));
        w.Click(IDOK);
      }),
      IDOK);
  // Two clicks on Properties but one details dialog: the one for the sender with the unreadable
  // entry id never opened.
  ASSERT_EQ(driver_.DetailsDialogs().size(), 1u);
  EXPECT_EQ(driver_.DetailsDialogs()[0].entry.display_name, "Sam Smtp");
  // Deleting does not renumber: 5 stays 5, and the new sender keeps 6 although id 2 is free again.
  EXPECT_EQ(StoredSenders(), (std::vector<Sender>{{5, "Old Two", "old2@example.org"},
                                                  {6, "Sam Smtp", "sam@example.org"}}));
}

// Without a MAPI profile the senders can't be edited; the mode still can. A stored mode that is
// none of the four reads as "none".
TEST_F(EmailNotifDlgTest, WithoutAProfileOnlyTheModeChanges) {
  SeedSenders();
  // 7 lies outside the modes 0 to 3, so the dialog has to start on "none".
  SetMode(7);
  EXPECT_EQ(
      Run([&](UiWindow& w) {
        EXPECT_TRUE(w.Checked(IDC_NOTIF_NONE));
        // With a profile this choice leaves the sender buttons enabled, as the first test shows.
        // Choosing it here ties their disabled state to the missing profile and not to the mode.
        w.Click(IDC_NOTIF_FROM);
        for (int id : {IDC_NOTIF_SENDERS, IDC_NOTIF_NEW, IDC_NOTIF_DELETE, IDC_NOTIF_PROPERTIES})
          EXPECT_FALSE(w.Enabled(id)) << id;
        // The stored senders are still listed, even though the list can't be used.
        EXPECT_EQ(w.Items(IDC_NOTIF_SENDERS).size(), 2u);
        w.Click(IDOK);
      }),
      IDOK);
  EXPECT_EQ(KrSettings::GetSmsReminder(99), 3u);
  EXPECT_EQ(StoredSenders().size(), 2u);
}

// A sender file that can't be written: the user is told and the dialog stays open.
TEST_F(EmailNotifDlgTest, AFailedSaveKeepsTheDialogOpen) {
  SeedSenders();
  CEmailNotifStore store;
  // The file's lock can't be taken (a folder in its place): the file can't be written.
  std::filesystem::remove(store.GetPath() + ".lock");
  // The plain lock file, if the seeding left one, had to go first, because a folder can't be
  // created under a name that a file holds.
  std::filesystem::create_directories(store.GetPath() + ".lock");
  bool stillOpen = false;
  EXPECT_EQ(Run([&](UiWindow& w) {
              w.Click(IDC_NOTIF_ALL);
              w.Click(IDOK);
              // Looked at inside the step, since the window is gone once DoModal has returned.
              stillOpen = IsWindow(w.hwnd()) && IsWindowVisible(w.hwnd());
              // The failed OK did not end the dialog, so it takes Cancel for DoModal to return.
              w.Click(IDCANCEL);
            }),
            IDCANCEL);
  EXPECT_TRUE(stillOpen);
  ASSERT_EQ(driver_.Boxes().size(), 1u);
  EXPECT_NE(driver_.Boxes()[0].text.find("could not be saved"), std::string::npos);
  // The default comes back, so no mode was stored: a failed save of the senders keeps the mode
  // from being written too.
  EXPECT_EQ(KrSettings::GetSmsReminder(99), 99u);
}

// The sheet's notification mode: one page, no tabs, senders for reading only.
TEST_F(EmailNotifDlgTest, ThePageChangesTheModeOnly) {
  SeedSenders();
  SetMode(3);
  SetWarning(1);
  COptionsWnd options(nullptr);
  driver_.OnDialogTitled("Notification Options", [&](UiWindow& sheet) {
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(sheet.hwnd(), AFX_IDC_TAB_CONTROL)));
    // The notification controls are children of the page and OK belongs to the sheet, so the two
    // windows are driven separately.
    UiWindow page(options.Sheet().GetActivePage()->m_hWnd);
    EXPECT_TRUE(page.Checked(IDC_NOTIF_FROM));
    EXPECT_EQ(page.Items(IDC_NOTIF_SENDERS), (std::vector<std::string>{"Old One", "Old Two"}));
    for (int id : {IDC_NOTIF_NEW, IDC_NOTIF_DELETE, IDC_NOTIF_PROPERTIES})
      EXPECT_FALSE(page.Enabled(id)) << id;
    EXPECT_TRUE(sheet.Render(ScopedSandbox::ArtefactPath("email_notif_219.png")));
    page.Click(IDC_NOTIF_HIGH_PRIORITY);
    sheet.Click(IDOK);
  });
  EXPECT_EQ(options.DoModal(nullptr, kOptionsNotificationMode, nullptr), IDOK);
  EXPECT_EQ(KrSettings::GetSmsReminder(99), 2u);
  // The single box is the activation warning, due because mode 2 is active and the flag is on.
  EXPECT_EQ(driver_.Boxes().size(), 1u);
  EXPECT_EQ(StoredSenders().size(), 2u);
}

}  // namespace
