#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "addressbook/KrAddressBookLib.h"
#include "addressbook/tests/ABTestSupport.h"
#include "common/shared/recipient/CRecipientList.h"
#include "common/shared/xlist/select_numbers_ids.h"
#include "common/shared/xlist/tests/xlist_test_util.h"
#include "platform/com/com_runtime.h"
#include "platform/controls/message_box.h"
#include "platform/mapi/fixture.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/ui_driver.h"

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
  ASSERT_NE(Create(), nullptr);
  ASSERT_EQ(S_OK, book_->Initialize(1));
  UiDriver driver;
  // Anna Berg has a mobile and a home number: the choice comes up; the mobile stays. The
  // composer may call again while it runs (the dialog has no owner): that call is refused.
  Bstr names("Anna Berg ;"), none;
  driver.OnDialog(IDD_SELECT_NUMBERS, [&](UiWindow& w) {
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

}  // namespace
