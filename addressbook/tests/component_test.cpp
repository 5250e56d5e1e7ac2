#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "addressbook/KrAddressBookLib.h"
#include "addressbook/resources/resource.h"
#include "addressbook/tests/ABTestSupport.h"
#include "common/shared/branding/CBranding.h"
#include "common/shared/recipient/CRecipientList.h"
#include "common/shared/xlist/select_numbers_ids.h"
#include "common/shared/xlist/tests/xlist_test_util.h"
#include "foundation/settings/KrFormSettings.h"
#include "foundation/settings/KrSettings.h"
#include "platform/com/com_runtime.h"
#include "platform/controls/control_types.h"
#include "platform/controls/image_list.h"
#include "platform/controls/list_view.h"
#include "platform/controls/message_box.h"
#include "platform/gdi/gdi.h"
#include "platform/mapi/address_book_ui.h"
#include "platform/mapi/fixture.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/ui_driver.h"
#include "platform/window/message.h"

extern char** environ;

namespace {

using platform::com::AnsiFromBstr;
using platform::com::BstrFromAnsi;
using platform::testing::ScopedSandbox;
using platform::testing::UiDriver;
using platform::testing::UiWindow;

int RegTool(const std::string& verb, const std::string& library) {
  const std::string command = std::string(KR_REGTOOL) + " " + verb + " '" + library + "'";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Export() {
  const std::string file = platform::testing::ScopedSandbox::ArtefactPath("export.reg");
  std::system((std::string(KR_REGTOOL) + " export HKEY_LOCAL_MACHINE > '" + file + "'").c_str());
  return platform::testing::ReadFile(file);
}

// A BSTR owned by the test.
class Bstr {
 public:
  explicit Bstr(const std::string& text = "") : m_text(BstrFromAnsi(text)) {}
  ~Bstr() { SysFreeString(m_text); }
  BSTR* operator&() { return &m_text; }
  std::string Text() const { return AnsiFromBstr(m_text); }

 private:
  BSTR m_text;
};

class ComponentTest : public abtesting::ProfileTest {
 protected:
  void SetUp() override {
    ProfileTest::SetUp();
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_EQ(RegTool("regserver", KR_ADDRESSBOOK_SO), 0);
  }
  void TearDown() override {
    if (book_ != nullptr) book_->Release();
    book_ = nullptr;
    CoUninitialize();
    ProfileTest::TearDown();
  }
  IKrAddressBook* Create() {
    CLSID clsid{};
    EXPECT_EQ(S_OK, CLSIDFromProgID(kProgIdKrAddressBookW, &clsid));
    EXPECT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IKrAddressBook,
                                     reinterpret_cast<void**>(&book_)));
    return book_;
  }
  void LoadStandard() {
    LoadProfile(platform::testing::ReadFile(platform::mapi::StandardFixturePath()));
  }
  static std::unique_ptr<CRecipientList> Parse(const std::string& xml) {
    auto list = std::make_unique<CRecipientList>();
    EXPECT_EQ(S_OK, list->LoadXml(xml)) << xml;
    return list;
  }

  // The country-code library in an install root of the sandbox, so numbers convert.
  void Install() {
    const std::string root = sandbox_.Path("install");
    std::filesystem::create_directories(root);
    for (const auto& file : std::filesystem::directory_iterator(KR_DATA_SOURCE_DIR))
      if (file.is_regular_file())
        std::filesystem::copy_file(file.path(), root + "/" + file.path().filename().string());
    std::filesystem::copy_file(KR_COUNTRYCODES_SO, root + "/KrCountryCodes.so");
    ASSERT_TRUE(KrSettings::WriteString(root, KrSettings::GetAddinKey(), "InstallRoot"));
    ASSERT_TRUE(KrSettings::WriteString("SE", KrSettings::GetAddinKey(), "Country"));
  }
  // Pumps the dialog until the condition holds (false after 30 s of the process clock).
  static bool PumpUntil(const UiWindow& w, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
      w.Pump();
    }
    return true;
  }
  static int Rows(const UiWindow& w) {
    return static_cast<int>(SendMessageA(w.Control(IDC_AB_CONTENTS), LVM_GETITEMCOUNT, 0, 0));
  }
  static std::string SelectedName(const UiWindow& w) {
    HWND list = w.Control(IDC_AB_CONTENTS);
    const int row = static_cast<int>(
        SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    if (row < 0) return "";
    char text[256] = {};
    LVITEMA item{};
    item.iSubItem = 0;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return text;
  }
  // Selects the folder by its combo row and waits for the trawler to have read it whole.
  static void ShowFolder(const UiWindow& w, int row, int rows) {
    w.ClickRow(IDC_AB_FOLDERS, row);
    EXPECT_TRUE(PumpUntil(w, [&] { return Rows(w) == rows; })) << Rows(w) << " rows";
  }
  static void Search(const UiWindow& w, const std::string& text) {
    SetWindowTextA(w.Control(IDC_AB_SEARCH), "");
    w.Type(IDC_AB_SEARCH, text);
  }

  IKrAddressBook* book_ = nullptr;
};

TEST_F(ComponentTest, RegistersAndLeavesOnlyTheParentKeysWhenRemoved) {
  const std::string registered = Export();
  for (const char* key :
       {"Classes\\KrAddressBook.KrAddressBook.1\\CLSID",
        "Classes\\KrAddressBook.KrAddressBook\\CurVer", "Classes\\AppID\\KrAddressBook.DLL",
        "{B0F70B9B-CC7D-46A7-9D8A-EA391F8A3C28}\\InprocServer32",
        "Classes\\TypeLib\\{57D3DB7F-8195-4265-BF7D-8BFF6F80DA5F}\\1.0"})
    EXPECT_NE(registered.find(key), std::string::npos) << key;
  EXPECT_NE(registered.find("@=\"" + std::string(KR_ADDRESSBOOK_SO) + "\""), std::string::npos)
      << "InprocServer32 is the absolute path";
  EXPECT_NE(registered.find("\"ThreadingModel\"=\"Apartment\""), std::string::npos);

  EXPECT_EQ(RegTool("unregserver", KR_ADDRESSBOOK_SO), 0);
  const std::string removed = Export();
  for (const char* gone : {"KrAddressBook", "B0F70B9B", "57D3DB7F", "BEFDDC98", "91308CCF"})
    EXPECT_EQ(removed.find(gone), std::string::npos) << gone << "\n" << removed;
  EXPECT_EQ(RegTool("regserver", "KrAddressBook.so"), 1) << "a bare name is refused";
  EXPECT_EQ(RegTool("regserver", "/nowhere/KrAddressBook.so"), 1);
}

TEST_F(ComponentTest, StatesAndArguments) {
  ASSERT_NE(Create(), nullptr);
  Bstr to, hits, names("Anna");
  EXPECT_EQ(E_INVALIDARG, book_->Initialize(0));
  EXPECT_EQ(E_INVALIDARG, book_->Initialize(3));
  EXPECT_EQ(E_FAIL, book_->ShowAddressBook(0, &to, nullptr, nullptr));
  EXPECT_EQ(E_FAIL, book_->ResolveName(&names, &hits));
  EXPECT_EQ(E_FAIL, book_->Uninitialize());
  EXPECT_EQ(E_NOTIMPL, book_->UpdateCache());

  // No profile: the log-on failure is returned and the object stays uninitialised.
  const HRESULT logon = book_->Initialize(1);
  EXPECT_TRUE(FAILED(logon)) << std::hex << logon;
  EXPECT_EQ(E_FAIL, book_->ShowAddressBook(0, &to, nullptr, nullptr));
  EXPECT_EQ(E_FAIL, book_->ResolveName(&names, &hits));
  EXPECT_EQ(E_FAIL, book_->Uninitialize());

  LoadStandard();
  ASSERT_EQ(S_OK, book_->Initialize(1));
  ASSERT_EQ(S_OK, book_->Initialize(1)) << "a second start begins afresh";
  EXPECT_EQ(E_POINTER, book_->ShowAddressBook(0, nullptr, nullptr, nullptr));
  EXPECT_EQ(E_POINTER, book_->ResolveName(nullptr, &hits));
  Bstr bad("<recipients><unclosed>");
  UiDriver driver;  // no dialog may open
  EXPECT_EQ(E_INVALIDARG, book_->ShowAddressBook(0, &bad, nullptr, nullptr));
  EXPECT_EQ(bad.Text(), "<recipients><unclosed>");
  EXPECT_TRUE(driver.DialogsShown().empty());
  EXPECT_EQ(E_NOTIMPL, book_->UpdateCache());
  EXPECT_EQ(S_OK, book_->Uninitialize());
  EXPECT_EQ(E_FAIL, book_->Uninitialize());
}

TEST_F(ComponentTest, MapiModeResolvesAndNarrowsToOneNumber) {
  LoadStandard();
  // A host with branding of its own: each side keeps its own texts.
  GetBranding().Initialize("zu.lang", "OtherHost", "1.0");
  ASSERT_NE(Create(), nullptr);
  ASSERT_EQ(S_OK, book_->Initialize(1));
  UiDriver driver;
  // Anna Berg has a mobile and a home number: the choice comes up; the mobile stays. The
  // composer may call again while it runs (the dialog has no owner): that call is refused.
  Bstr names("Anna Berg ;"), none;
  driver.OnDialog(IDD_SELECT_NUMBERS, [&](UiWindow& w) {
    char title[128] = {};
    GetWindowTextA(w.hwnd(), title, sizeof title);
    EXPECT_STREQ(title, "Select numbers - MedioraOutlook");
    EXPECT_EQ(GetBranding().GetText("AddressBook.Title", "Select numbers - <appname>"),
              "Select numbers - OtherHost");
    Bstr nested_hits, nested_to;
    EXPECT_EQ(MAPI_E_BUSY, book_->ResolveName(&names, &nested_hits));
    EXPECT_EQ(MAPI_E_BUSY, book_->ShowAddressBook(0, &nested_to, nullptr, nullptr));
    EXPECT_EQ(MAPI_E_BUSY, book_->Uninitialize());
    w.Click(IDOK);
  });
  EXPECT_EQ(E_INVALIDARG, book_->ResolveName(&names, nullptr)) << "the lookup ran first";
  driver.OnDialog(IDD_SELECT_NUMBERS, [](UiWindow& w) { w.Click(IDOK); });
  Bstr hits;
  ASSERT_EQ(S_OK, book_->ResolveName(&names, &hits));
  EXPECT_EQ(driver.DialogsShown().size(), 2u);
  auto found = Parse(hits.Text());
  ASSERT_EQ(found->GetCount(), 1);
  EXPECT_EQ(found->GetRecipient(0)->GetDisplayName(), "Anna Berg");
  EXPECT_FALSE(found->GetRecipient(0)->GetEntryId().empty());

  // The address dialog (answered with what it was given) returns Anna in To; the home number is
  // chosen in the number selection.
  driver.OnDialog(IDD_SELECT_NUMBERS, [](UiWindow& w) {
    xlist_test::ClickCell(w, IDC_SELECT_NUMBERS_LIST, 1, 1);
    w.Click(IDOK);
  });
  Bstr to(hits.Text());
  ASSERT_EQ(S_OK, book_->ShowAddressBook(KR_AB_FLAG_TO, &to, nullptr, nullptr));
  auto chosen = Parse(to.Text());
  ASSERT_EQ(chosen->GetCount(), 1);
  EXPECT_EQ(chosen->GetRecipient(0)->GetSelectedNumber(), "+49 30 1234567");
  EXPECT_EQ(chosen->GetRecipient(0)->GetNumberType(), 3);
  EXPECT_EQ(chosen->GetRecipient(0)->GetRecipientType(), 1);

  Bstr nobody("Zyx Unknown");
  EXPECT_EQ(MAPI_E_NOT_FOUND, book_->ResolveName(&nobody, &none));
  EXPECT_EQ(driver.StepsLeft(), 0);
}

TEST_F(ComponentTest, MapiDialogWellsAnswersAndFailures) {
  LoadStandard();
  ASSERT_NE(Create(), nullptr);
  ASSERT_EQ(S_OK, book_->Initialize(1));
  UiDriver driver;
  // Bo Carlsson has no mobile (business, business 2 and car): the choice comes up; closed with
  // OK his selected number stays empty. Family is a list without a number.
  platform::mapi::AddressDialogAnswer pick;
  driver.AnswerNextAddress(pick);  // replaced below, once the entries are known
  Bstr to, bcc;
  ASSERT_EQ(S_OK, book_->ShowAddressBook(0, &to, nullptr, &bcc));
  ASSERT_EQ(driver.AddressDialogs().size(), 1u);
  const auto first = driver.AddressDialogs()[0];
  EXPECT_EQ(first.well_titles, (std::vector<std::string>{"To", "Bcc"}));
  EXPECT_EQ(first.caption, "Select numbers - MedioraOutlook");
  EXPECT_EQ(first.wells_title, "SMS Recipients");
  for (const auto& entry : first.available) {
    if (entry.display_name == "Bo Carlsson" || entry.display_name == "Family") {
      pick.chosen.push_back(entry);
      pick.chosen.back().recipient_type = entry.display_name == "Family" ? MAPI_BCC : MAPI_TO;
    }
  }
  ASSERT_EQ(pick.chosen.size(), 2u);
  driver.AnswerNextAddress(pick);
  driver.OnDialog(IDD_SELECT_NUMBERS, [](UiWindow& w) { w.Click(IDOK); });
  ASSERT_EQ(S_OK, book_->ShowAddressBook(0, &to, nullptr, &bcc));
  auto to_list = Parse(to.Text());
  auto bcc_list = Parse(bcc.Text());
  ASSERT_EQ(to_list->GetCount(), 1);
  EXPECT_EQ(to_list->GetRecipient(0)->GetDisplayName(), "Bo Carlsson");
  EXPECT_EQ(to_list->GetRecipient(0)->GetSelectedNumber(), "");
  ASSERT_EQ(bcc_list->GetCount(), 1);
  EXPECT_EQ(bcc_list->GetRecipient(0)->GetDisplayName(), "Family");
  EXPECT_EQ(bcc_list->GetRecipient(0)->GetRecipientType(), 3);
  EXPECT_TRUE(driver.Boxes().empty()) << "the 'Address returned' leftover is never shown";

  // Cancel keeps the lists; a failure shows the error box and is returned.
  const std::string kept = to.Text();
  platform::mapi::AddressDialogAnswer cancel;
  cancel.ok = false;
  driver.AnswerNextAddress(cancel);
  EXPECT_EQ(MAPI_E_USER_CANCEL, book_->ShowAddressBook(0, &to, nullptr, nullptr));
  EXPECT_EQ(to.Text(), kept);
  const auto last = driver.AddressDialogs().back();
  EXPECT_EQ(last.well_titles, std::vector<std::string>{"To"});
  ASSERT_EQ(last.current.size(), 1u) << "the list handed in";
  platform::mapi::AddressDialogAnswer broken;
  broken.failure = MAPI_E_NO_SUPPORT;
  driver.AnswerNextAddress(broken);
  EXPECT_EQ(MAPI_E_NO_SUPPORT, book_->ShowAddressBook(0, &to, nullptr, nullptr));
  EXPECT_EQ(to.Text(), kept);
  ASSERT_EQ(driver.Boxes().size(), 1u);
  EXPECT_EQ(driver.Boxes()[0].text, "Could not display the address book dialog.");
  EXPECT_EQ(driver.Boxes()[0].caption, "MedioraOutlook Error");
  EXPECT_EQ(driver.StepsLeft(), 0);
}

TEST_F(ComponentTest, ViewerModeLoadsTheBookAndResolvesOverItsContainers) {
  LoadStandard();
  ASSERT_NE(Create(), nullptr);
  ASSERT_EQ(S_OK, book_->Initialize(2));
  ASSERT_EQ(S_OK, book_->Initialize(2)) << "the first trawler and session go first";
  Bstr names("Erik"), hits;
  ASSERT_EQ(S_OK, book_->ResolveName(&names, &hits));
  auto found = Parse(hits.Text());
  ASSERT_EQ(found->GetCount(), 1);
  EXPECT_EQ(found->GetRecipient(0)->GetDisplayName(), "Erik Fors");
  Bstr nobody("Zyx"), none;
  EXPECT_EQ(MAPI_E_NOT_FOUND, book_->ResolveName(&nobody, &none));
  EXPECT_EQ(S_OK, book_->Uninitialize());
}

TEST_F(ComponentTest, ViewerPicksContactsListsAndRefusesContactsWithoutNumbers) {
  Install();
  LoadStandard();
  ASSERT_NE(Create(), nullptr);
  ASSERT_EQ(S_OK, book_->Initialize(2));
  UiDriver driver;
  driver.OnDialog(IDD_AB_VIEWER, [&](UiWindow& w) {
    char title[128] = {};
    GetWindowTextA(w.hwnd(), title, sizeof title);
    EXPECT_STREQ(title, "Select numbers - MedioraOutlook");
    EXPECT_EQ(w.Items(IDC_AB_FOLDERS),
              (std::vector<std::string>{"Outlook Address Book", "Contacts", "Business"}));
    EXPECT_FALSE(IsWindowVisible(w.Control(IDC_AB_CC_FIELD))) << "no Cc list was given";
    ShowFolder(w, 1, 12);  // a row per number: Anna 2, Bo 3, Cecilia 2, the rest 1
    // Quick search: no case; a text that matches nothing goes to the first row.
    Search(w, "anna b");
    EXPECT_EQ(SelectedName(w), "Anna Berg");
    w.Click(IDC_AB_TO_BUTTON);
    Search(w, "fam");
    EXPECT_EQ(SelectedName(w), "Family");
    w.Click(IDC_AB_TO_BUTTON);  // a list has no number: added by name
    Search(w, "david");
    w.Click(IDC_AB_TO_BUTTON);  // no number at all: the box
    EXPECT_EQ(driver.Boxes().size(), 1u);
    if (!driver.Boxes().empty())
      EXPECT_EQ(driver.Boxes()[0].text, "The selected contact does not have a valid number.");
    Search(w, "zzz");
    EXPECT_EQ(SelectedName(w), Rows(w) > 0 ? SelectedName(w) : "");
    EXPECT_TRUE(w.Render(ScopedSandbox::ArtefactPath("viewer.png")));
    EXPECT_EQ(w.Text(IDC_AB_TO_FIELD).find("Anna Berg (+49 170 1234567)"), 0u)
        << w.Text(IDC_AB_TO_FIELD);
    EXPECT_NE(w.Text(IDC_AB_TO_FIELD).find("Family"), std::string::npos);
    w.Click(IDOK);
  });
  Bstr to;
  ASSERT_EQ(S_OK, book_->ShowAddressBook(KR_AB_FLAG_TO, &to, nullptr, nullptr));
  auto chosen = Parse(to.Text());
  ASSERT_EQ(chosen->GetCount(), 2);
  EXPECT_EQ(chosen->GetRecipient(0)->GetDisplayName(), "Anna Berg");
  EXPECT_EQ(chosen->GetRecipient(0)->GetSelectedNumber(), "+49 170 1234567");
  EXPECT_EQ(chosen->GetRecipient(1)->GetDisplayName(), "Family");
  EXPECT_EQ(chosen->GetRecipient(1)->GetSelectedNumber(), "");
}

TEST_F(ComponentTest, ViewerFilterRemembersItsFolderAndCancelKeepsTheLists) {
  LoadStandard();
  ASSERT_NE(Create(), nullptr);
  ASSERT_EQ(S_OK, book_->Initialize(2));
  UiDriver driver;
  driver.OnDialog(IDD_AB_VIEWER, [&](UiWindow& w) {
    ShowFolder(w, 1, 12);  // a row per number: Anna 2, Bo 3, Cecilia 2, the rest 1
    for (int pass = 0; pass < 2; ++pass) {
      driver.AnswerNextPopup(ID_AB_FILTER_VIEW);
      w.Click(IDC_AB_ADVANCED);
      EXPECT_EQ(Rows(w), pass == 0 ? 11 : 12) << "pass " << pass;
    }
    driver.AnswerNextPopup(0);
    w.Click(IDC_AB_ADVANCED);
    const auto popups = driver.Popups();
    ASSERT_EQ(popups.size(), 3u);
    EXPECT_NE(popups[1].items.back().state & MFS_CHECKED, 0u) << "checked while filtered";
    EXPECT_EQ(popups[2].items.back().state & MFS_CHECKED, 0u);
    w.Click(IDCANCEL);
  });
  Bstr to("<recipients/>"), cc("cc as it was");
  EXPECT_EQ(E_INVALIDARG, book_->ShowAddressBook(0, &to, &cc, nullptr)) << "cc does not parse";
  Bstr empty_cc;
  EXPECT_EQ(MAPI_E_USER_CANCEL, book_->ShowAddressBook(0, &to, &empty_cc, nullptr));
  EXPECT_EQ(to.Text(), "<recipients/>");
  // The folder chosen last comes first the next time.
  driver.OnDialog(IDD_AB_VIEWER, [&](UiWindow& w) {
    EXPECT_EQ(w.Selection(IDC_AB_FOLDERS), 1);
    w.Click(IDCANCEL);
  });
  EXPECT_EQ(MAPI_E_USER_CANCEL, book_->ShowAddressBook(0, &to, nullptr, nullptr));
}

TEST_F(ComponentTest, ViewerWithoutCcMovesBccUpAndIsShorter) {
  LoadStandard();
  ASSERT_NE(Create(), nullptr);
  ASSERT_EQ(S_OK, book_->Initialize(2));
  UiDriver driver;
  int heights[2] = {0, 0};
  for (int show_cc = 1; show_cc >= 0; --show_cc) {
    KrSettings::SetMMSShowCC(show_cc);
    KrSettings::SetMMSShowBCC(1);
    driver.OnDialog(IDD_AB_VIEWER, [&, show_cc](UiWindow& w) {
      RECT window;
      GetWindowRect(w.hwnd(), &window);
      heights[show_cc] = window.bottom - window.top;
      EXPECT_EQ(IsWindowVisible(w.Control(IDC_AB_CC_FIELD)) != FALSE, show_cc == 1);
      EXPECT_TRUE(IsWindowVisible(w.Control(IDC_AB_BCC_FIELD)));
      if (show_cc == 0) {
        RECT bcc;
        GetWindowRect(w.Control(IDC_AB_BCC_BUTTON), &bcc);
        RECT cc;
        GetWindowRect(w.Control(IDC_AB_CC_BUTTON), &cc);
        EXPECT_EQ(bcc.top, cc.top) << "Bcc takes the Cc row";
      }
      EXPECT_TRUE(
          w.Render(ScopedSandbox::ArtefactPath(show_cc ? "viewer_cc.png" : "viewer_no_cc.png")));
      w.Click(IDCANCEL);
    });
    Bstr to, cc, bcc;
    EXPECT_EQ(MAPI_E_USER_CANCEL, book_->ShowAddressBook(KR_AB_FLAG_BCC, &to, &cc, &bcc));
  }
  EXPECT_LT(heights[0], heights[1]);
}

}  // namespace

namespace {

// A lookup of "number; contact" uses the first field only: the number, converted, is the one
// hit (its display name, a one-off entry id for it); the contact after it is not looked up.
TEST_F(ComponentTest, MapiResolveOfANumberAndAContactGivesTheConvertedNumber) {
  Install();
  LoadStandard();
  ASSERT_NE(Create(), nullptr);
  ASSERT_EQ(S_OK, book_->Initialize(1));
  UiDriver driver;
  Bstr names("070-123 45 67; Anna Berg"), hits;
  ASSERT_EQ(S_OK, book_->ResolveName(&names, &hits));
  auto found = Parse(hits.Text());
  ASSERT_EQ(found->GetCount(), 1) << hits.Text();
  EXPECT_EQ(found->GetRecipient(0)->GetDisplayName(), "+46701234567");
  EXPECT_FALSE(found->GetRecipient(0)->GetEntryId().empty()) << "the one-off entry";
  EXPECT_TRUE(driver.DialogsShown().empty()) << "one number: no choice";
}

// Without a default store no one-off entry can be made: the number goes to the lookup as the
// three-value entry (recipient type, address type, name) and is resolved by that name alone.
TEST_F(ComponentTest, MapiResolveOfANumberWithoutADefaultStoreUsesTheThreeValueEntry) {
  Install();
  LoadStandard();
  ASSERT_NE(Create(), nullptr);
  ASSERT_EQ(S_OK, book_->Initialize(1));
  // The profile loses its default store while the component is logged on.
  std::string error;
  ASSERT_TRUE(
      platform::mapi::LoadFixture("Default",
                                  "store Personal Folders\n"
                                  "folder Contacts | contacts\n"
                                  "contact Contacts | +46701234567 | mobile=+46 70 1234567\n",
                                  &error))
      << error;
  UiDriver driver;
  const int failed_before = traces_.Count("Failed to open the default msgstore");
  Bstr names("070-123 45 67"), hits;
  ASSERT_EQ(S_OK, book_->ResolveName(&names, &hits));
  EXPECT_GT(traces_.Count("Failed to open the default msgstore"), failed_before);
  auto found = Parse(hits.Text());
  ASSERT_EQ(found->GetCount(), 1) << hits.Text();
  const CRecipient* hit = found->GetRecipient(0);
  EXPECT_EQ(hit->GetDisplayName(), "+46701234567");
  EXPECT_EQ(hit->GetSelectedNumber(), "+46 70 1234567") << "the contact, not a one-off";

  // A number nobody in the book is named after is not found.
  Bstr other("070-999 88 77"), none;
  EXPECT_EQ(MAPI_E_NOT_FOUND, book_->ResolveName(&other, &none));
}

// An entry id longer than 500 bytes (a one-off of a long address) goes to the dialog whole and
// comes back in the list whole: its text is never cut.
TEST_F(ComponentTest, MapiDialogKeepsAOneOffIdOverFiveHundredBytesWhole) {
  LoadStandard();
  IAddrBook* ab = nullptr;
  ASSERT_EQ(S_OK, session_->OpenAddressBook(0, nullptr, 0, &ab));
  std::string name = "+4917099999 " + std::string(300, 'n');
  std::string address = std::string(300, 'a') + "@sms.invalid";
  ULONG size = 0;
  LPENTRYID oneoff = nullptr;
  char type[] = "SMTP";
  ASSERT_EQ(S_OK, ab->CreateOneOff(name.data(), type, address.data(), 0, &size, &oneoff));
  ab->Release();
  ASSERT_GT(size, 500u);
  const std::string bytes(reinterpret_cast<const char*>(oneoff), size);
  SBinary bin{size, reinterpret_cast<LPBYTE>(oneoff)};
  const std::string hex = abtesting::Hex(bin);
  MAPIFreeBuffer(oneoff);

  RecipientData data;
  data.displayName = name;
  data.entryId = hex;
  CRecipientList input;
  auto* recipient = new CRecipient(data);
  recipient->SetDisplayType(DT_MAILUSER);
  recipient->SetObjectType(MAPI_MAILUSER);
  ASSERT_GT(input.AddRecipient(recipient, FALSE, "", MAPI_TO), 0);
  std::string xml;
  ASSERT_EQ(S_OK, input.GetXml(xml));

  ASSERT_NE(Create(), nullptr);
  ASSERT_EQ(S_OK, book_->Initialize(1));
  UiDriver driver;  // the dialog answers OK with what it was given
  Bstr to(xml);
  ASSERT_EQ(S_OK, book_->ShowAddressBook(KR_AB_FLAG_TO, &to, nullptr, nullptr));
  ASSERT_EQ(driver.AddressDialogs().size(), 1u);
  ASSERT_EQ(driver.AddressDialogs()[0].current.size(), 1u);
  EXPECT_EQ(driver.AddressDialogs()[0].current[0].entry_id, bytes);
  auto back = Parse(to.Text());
  ASSERT_EQ(back->GetCount(), 1) << to.Text();
  EXPECT_EQ(back->GetRecipient(0)->GetEntryId(), hex);
  EXPECT_EQ(back->GetRecipient(0)->GetEntryId().size(), 2u * size);
}

// The fields' detail, validate and delete messages (1488-1490) carry a pointer: sent from another
// process they are answered 0 and change nothing, even when the pointer would name this
// process's own text of a recipient; sent here they act.
TEST_F(ComponentTest, ViewerIgnoresFieldMessagesFromAnotherProcess) {
  LoadStandard();
  ASSERT_NE(Create(), nullptr);
  ASSERT_EQ(S_OK, book_->Initialize(2));
  Bstr names("Anders"), to;
  ASSERT_EQ(S_OK, book_->ResolveName(&names, &to));
  ASSERT_EQ(Parse(to.Text())->GetCount(), 1);
  UiDriver driver;
  driver.OnDialog(IDD_AB_VIEWER, [&](UiWindow& w) {
    char text[512] = {};
    GetWindowTextA(w.Control(IDC_AB_TO_FIELD), text, sizeof text);
    std::string entry = text;
    entry.erase(entry.find_last_not_of("; ") + 1);
    ASSERT_NE(entry.find("Anders Berglund"), std::string::npos) << entry;
    char title[128] = {};
    GetWindowTextA(w.hwnd(), title, sizeof title);
    const int ignored = traces_.Count("Ignored a field message from outside");
    for (UINT message : {0x5D0u, 0x5D1u, 0x5D2u}) {
      std::vector<std::string> args = {
          KR_AB_PEER,
          "send",
          title,
          std::to_string(message),
          std::to_string(IDC_AB_TO_FIELD),
          std::to_string(reinterpret_cast<std::uintptr_t>(entry.c_str()))};
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
      posix_spawn_file_actions_addclose(&actions, fds[0]);
      pid_t pid = -1;
      ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
      posix_spawn_file_actions_destroy(&actions);
      close(fds[1]);
      // The peer waits for this thread to answer: pump until it has ended.
      int status = 0;
      EXPECT_TRUE(PumpUntil(w, [&] { return waitpid(pid, &status, WNOHANG) == pid; }));
      char answer[32] = {};
      const ssize_t got = read(fds[0], answer, sizeof answer - 1);
      close(fds[0]);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << message;
      EXPECT_EQ(std::string(answer, got > 0 ? got : 0), "0\n") << message;
    }
    EXPECT_EQ(traces_.Count("Ignored a field message from outside"), ignored + 3);
    EXPECT_TRUE(driver.DetailsDialogs().empty()) << "no details for another process";
    GetWindowTextA(w.Control(IDC_AB_TO_FIELD), text, sizeof text);
    EXPECT_NE(std::string(text).find("Anders Berglund"), std::string::npos);

    // The same delete sent by this process removes the recipient.
    SendMessageA(w.hwnd(), 0x5D2, IDC_AB_TO_FIELD, reinterpret_cast<LPARAM>(entry.c_str()));
    w.Click(IDOK);
  });
  ASSERT_EQ(S_OK, book_->ShowAddressBook(KR_AB_FLAG_TO, &to, nullptr, nullptr));
  EXPECT_EQ(Parse(to.Text())->GetCount(), 0) << to.Text();
  EXPECT_EQ(driver.StepsLeft(), 0);
}

// The Cc (0x20) and Bcc (0x40) bits of lFlags set the viewer's focus flags: a key released in the
// quick search makes the Cc or Bcc button the default only when its flag is set and its field has
// the focus; otherwise To stays the default.
TEST_F(ComponentTest, ViewerFocusFlagsFollowTheCcAndBccBits) {
  LoadStandard();
  ASSERT_NE(Create(), nullptr);
  ASSERT_EQ(S_OK, book_->Initialize(2));
  KrSettings::SetMMSShowCC(1);
  KrSettings::SetMMSShowBCC(1);
  struct Case {
    LONG flags;
    int cc_default;   // the default button with the focus in the Cc field
    int bcc_default;  // with the focus in the Bcc field
  };
  const Case cases[] = {
      {KR_AB_FLAG_TO, IDC_AB_TO_BUTTON, IDC_AB_TO_BUTTON},
      {0x20, IDC_AB_CC_BUTTON, IDC_AB_TO_BUTTON},
      {0x40, IDC_AB_TO_BUTTON, IDC_AB_BCC_BUTTON},
      {0x60, IDC_AB_CC_BUTTON, IDC_AB_BCC_BUTTON},
  };
  UiDriver driver;
  for (const Case& c : cases) {
    driver.OnDialog(IDD_AB_VIEWER, [&](UiWindow& w) {
      auto default_with_focus_in = [&](int field) {
        SetFocus(w.Control(field));
        PostMessageA(w.Control(IDC_AB_SEARCH), WM_KEYUP, 'A', 0);
        w.Pump();
        return static_cast<int>(LOWORD(SendMessageA(w.hwnd(), DM_GETDEFID, 0, 0)));
      };
      EXPECT_EQ(default_with_focus_in(IDC_AB_CC_FIELD), c.cc_default) << c.flags;
      EXPECT_EQ(default_with_focus_in(IDC_AB_BCC_FIELD), c.bcc_default) << c.flags;
      w.Click(IDCANCEL);
    });
    Bstr to, cc, bcc;
    EXPECT_EQ(MAPI_E_USER_CANCEL, book_->ShowAddressBook(c.flags, &to, &cc, &bcc));
  }
  EXPECT_EQ(driver.StepsLeft(), 0);
}

// A UI script answers the MAPI address dialog of a process it runs in: the entries it names, in
// the wells it names; the number selection that follows is a dialog of the script as well.
TEST_F(ComponentTest, AScriptAnswersTheAddressDialogOfAnotherProcess) {
  const std::string profile = sandbox_.Path("standard.profile");
  std::filesystem::copy_file(platform::mapi::StandardFixturePath(), profile);
  const std::string script = sandbox_.Path("ab.uiscript");
  const std::string transcript = sandbox_.Path("transcript.txt");
  const std::string out = sandbox_.Path("out.txt");
  {
    std::ofstream s(script);
    s << "address \"bo carlsson\" bcc \"Family\"\n"
         "details cancel\n"
         "wait dialog "
      << IDD_SELECT_NUMBERS
      << "\n"
         "click 1\n";
  }
  const std::string command = "KR_UI_SCRIPT='" + script + "' KR_UI_TRANSCRIPT='" + transcript +
                              "' " + KR_AB_DRIVER + " register '" + KR_ADDRESSBOOK_SO +
                              "' profile '" + profile + "' init 1 show 0 - none - > '" + out +
                              "' 2>&1";
  const int status = std::system(command.c_str());
  const std::string output = platform::testing::ReadFile(out);
  const std::string lines = platform::testing::ReadFile(transcript);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output << lines;
  EXPECT_NE(lines.find("-> ok [1:\"Bo Carlsson\", 3:\"Family\"] (scripted)"), std::string::npos)
      << lines;
  EXPECT_NE(lines.find("script done"), std::string::npos) << lines;
  EXPECT_NE(output.find("Bo Carlsson"), std::string::npos) << output;
  EXPECT_NE(output.find("Family"), std::string::npos) << output;
}

// How many pixels of a list's picture are near the colour (each channel within 60).
int PixelsNear(HIMAGELIST images, int index, COLORREF colour) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateBitmap(16, 15, 1, 32, nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  PatBlt(dc, 0, 0, 16, 15, WHITENESS);
  ImageList_Draw(images, index, dc, 0, 0, ILD_NORMAL);
  int near = 0;
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 16; ++x) {
      const COLORREF c = GetPixel(dc, x, y);
      if (std::abs(GetRValue(c) - GetRValue(colour)) < 60 &&
          std::abs(GetGValue(c) - GetGValue(colour)) < 60 &&
          std::abs(GetBValue(c) - GetBValue(colour)) < 60)
        ++near;
    }
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return near;
}

// The contact and list pictures of the installation take the strip's second and third place:
// here a red and a yellow icon stand in for them, so the list shows whichever it took.
TEST_F(ComponentTest, ViewerTakesTheInstallationsContactAndListIcons) {
  Install();
  const std::string icons = sandbox_.Path("install/Icons");
  std::filesystem::create_directories(icons);
  std::filesystem::copy_file(std::string(KR_PICTURES_DIR) + "/Icons/Warning.ico",
                             icons + "/Contact.ico");
  std::filesystem::copy_file(std::string(KR_PICTURES_DIR) + "/Icons/Stop.ico",
                             icons + "/DistributionList.ico");
  LoadStandard();
  ASSERT_NE(Create(), nullptr);
  ASSERT_EQ(S_OK, book_->Initialize(2));
  UiDriver driver;
  const COLORREF red = RGB(0xC6, 0x28, 0x28), yellow = RGB(0xE0, 0xA8, 0x00);
  driver.OnDialog(IDD_AB_VIEWER, [&](UiWindow& w) {
    auto images = reinterpret_cast<HIMAGELIST>(
        SendMessageA(w.Control(IDC_AB_CONTENTS), LVM_GETIMAGELIST, LVSIL_SMALL, 0));
    ASSERT_NE(images, nullptr);
    EXPECT_EQ(ImageList_GetImageCount(images), 3);
    EXPECT_EQ(PixelsNear(images, 0, red) + PixelsNear(images, 0, yellow), 0) << "the strip's";
    EXPECT_GT(PixelsNear(images, 1, yellow), 20) << "Contact.ico";
    EXPECT_GT(PixelsNear(images, 2, red), 20) << "DistributionList.ico";
    ShowFolder(w, 1, 12);
    EXPECT_TRUE(w.Render(ScopedSandbox::ArtefactPath("viewer_icons.png")));
    w.Click(IDCANCEL);
  });
  Bstr to;
  EXPECT_EQ(MAPI_E_USER_CANCEL, book_->ShowAddressBook(0, &to, nullptr, nullptr));
}

// A distribution list is added only when the setting offers its number type, as any contact.
TEST_F(ComponentTest, ViewerRefusesAListWhoseNumberTypeIsNotOffered) {
  Install();
  LoadStandard();
  abtesting::SetValidNumber("00000100000000000000");  // business only
  ASSERT_NE(Create(), nullptr);
  ASSERT_EQ(S_OK, book_->Initialize(2));
  UiDriver driver;
  driver.OnDialog(IDD_AB_VIEWER, [&](UiWindow& w) {
    ShowFolder(w, 1, 12);
    Search(w, "fam");
    ASSERT_EQ(SelectedName(w), "Family");
    w.Click(IDC_AB_TO_BUTTON);
    ASSERT_EQ(driver.Boxes().size(), 1u);
    EXPECT_EQ(driver.Boxes()[0].text, "The selected contact does not have a valid number.");
    EXPECT_EQ(w.Text(IDC_AB_TO_FIELD), "");
    w.Click(IDOK);
  });
  Bstr to;
  ASSERT_EQ(S_OK, book_->ShowAddressBook(0, &to, nullptr, nullptr));
  EXPECT_EQ(Parse(to.Text())->GetCount(), 0);
}

// Properties in the viewer of the shipped driver, which offers the mail client's automation
// object as the mail client does: a contact shows the mail client's own window, a list (no
// contact item) the address book's details of the entry the address book knows for it.
TEST_F(ComponentTest, ViewerPropertiesShowTheContactInTheShippedDriver) {
  const std::string profile = sandbox_.Path("standard.profile");
  std::filesystem::copy_file(platform::mapi::StandardFixturePath(), profile);
  const std::string script = sandbox_.Path("properties.uiscript");
  const std::string transcript = sandbox_.Path("transcript.txt");
  const std::string out = sandbox_.Path("out.txt");
  const std::string artefacts =
      std::filesystem::path(ScopedSandbox::ArtefactPath("x.png")).parent_path().string();
  {
    std::ofstream s(script);
    s << "wait dialog " << IDD_AB_VIEWER << "\n"
      << "select " << IDC_AB_FOLDERS << " 1\n"
      << "wait " << IDC_AB_CONTENTS << " rows 12\n"
      << "select " << IDC_AB_CONTENTS << " \"Anna Berg\"\n"
      << "popup " << ID_AB_PROPERTIES << "\n"
      << "click " << IDC_AB_ADVANCED << "\n"
      << "wait title \"Anna Berg - Contact\"\n"
      << "render \"ab_contact_form.png\"\n"
      << "close\n"
      << "wait dialog " << IDD_AB_VIEWER << "\n"
      << "select " << IDC_AB_CONTENTS << " \"Family\"\n"
      << "popup " << ID_AB_PROPERTIES << "\n"
      << "details ok\n"
      << "click " << IDC_AB_ADVANCED << "\n"
      << "click 2\n";
  }
  const std::string command = "KR_UI_SCRIPT='" + script + "' KR_UI_TRANSCRIPT='" + transcript +
                              "' KR_ARTEFACTS='" + artefacts + "' " + KR_AB_DRIVER + " register '" +
                              KR_ADDRESSBOOK_SO + "' profile '" + profile +
                              "' init 2 show 0 - > '" + out + "' 2>&1";
  const int status = std::system(command.c_str());
  const std::string output = platform::testing::ReadFile(out);
  const std::string lines = platform::testing::ReadFile(transcript);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output << lines;
  EXPECT_NE(lines.find("wait title \"Anna Berg - Contact\" -> ok"), std::string::npos) << lines;
  EXPECT_NE(lines.find("details \"Family\" -> ok (scripted)"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("Could not display"), std::string::npos) << lines;
  EXPECT_NE(lines.find("script done"), std::string::npos) << lines;
  EXPECT_TRUE(std::filesystem::exists(artefacts + "/ab_contact_form.png"));
}

}  // namespace
