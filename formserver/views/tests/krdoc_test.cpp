// The composer document's address list: which recipients get a row, with which texts and ids,
// and what the message store keeps of it.
#include <gtest/gtest.h>

#include <filesystem>

#include "countrycodes/tests/CountryTestSupport.h"
#include "formserver/views/CKrDoc.h"
#include "platform/mapi/tests/mapi_test_support.h"

namespace {

using namespace platform::mapi::testing;

// The form object's one-off ids, made by the test profile's address book.
class TestForm : public KrFormObject {
 public:
  // The address book is borrowed, not owned, so the book has to outlive the form; TearDown
  // destroys the form first for that reason.
  explicit TestForm(IAddrBook* book) : book_(book) {}
  void CmdCreateOneOff(const std::string& number, const std::string& addressType, ULONG* byteCount,
                       LPBYTE* entryId) override {
    // Local copies give CreateOneOff the writable buffers its parameters ask for.
    std::string name = number, type = addressType, address = number + "@sms.invalid";
    LPENTRYID id = nullptr;
    *byteCount = 0;
    *entryId = nullptr;
    // The entry id is handed out only on S_OK. On failure the pointer keeps the null set above,
    // which is how the caller can tell that no id was made.
    if (book_->CreateOneOff(name.data(), type.data(), address.data(), MAPI_SEND_NO_RICH_INFO,
                            byteCount, &id) == S_OK)
      *entryId = reinterpret_cast<LPBYTE>(id);
  }

  int GetFormType() override { return kFormCompose; }
  HRESULT GetCurrentMessageItem(LPMESSAGE* message) override {
    *message = nullptr;
    return E_FAIL;
  }
  LPADRLIST GetAdrList() override { return nullptr; }
  HRESULT GetDefaultMsgStore(LPMDB* store) override {
    *store = nullptr;
    return E_NOTIMPL;
  }
  HRESULT OpenAddressBook(HWND, LPADRBOOK* book) override {
    *book = nullptr;
    return E_NOTIMPL;
  }
  LPMAPISESSION GetMAPISession() override { return nullptr; }
  bool IsSitePresent() override { return false; }
  HRESULT CmdAddressDetails(ULONG, LPENTRYID, HWND) override { return E_NOTIMPL; }
  HRESULT ReplaceMessageRecipients(LPADRLIST) override { return E_NOTIMPL; }

 private:
  IAddrBook* book_;
};

// One address list row copied out into owned strings, so it can still be compared after
// FreePadrlist. The entry id holds raw bytes and may contain zeros.
struct Entry {
  LONG type;
  std::string name;
  std::string entryId;
};

// Takes the entry id as hex text, for example "00A1B2", not as bytes. The result is a bare pointer
// that the tests pass to AddRecipient and do not delete themselves.
CRecipient* Make(const std::string& name, const std::string& number,
                 const std::string& entryId = "") {
  auto* r = new CRecipient(RecipientData{name, entryId, "", number, "", "", ""});
  return r;
}

class KrDocTest : public MapiTest {
 protected:
  // Number conversion needs the country data files, the country library and the registry values
  // before a test adds recipients, and the form needs an open address book, so the steps run in
  // this order.
  void SetUp() override {
    MapiTest::SetUp();
    const std::string root = sandbox_.Path("install");
    countrytest::CopyDataFiles(root);
    std::filesystem::copy_file(KR_COUNTRYCODES_SO, root + "/KrCountryCodes.so");
    countrytest::SetText(HKEY_CURRENT_USER, countrytest::kProductKey, "InstallRoot", root);
    // Sweden decides how national numbers convert: a leading 0 gives way to +46, so 0701234567
    // becomes +46701234567.
    countrytest::SetText(HKEY_CURRENT_USER, countrytest::kProductKey, "Country", "SE");
    // A fatal check, because the next line passes the book's raw pointer to the form.
    ASSERT_EQ(S_OK, session_->OpenAddressBook(0, nullptr, 0, book_.put()));
    form_ = std::make_unique<TestForm>(book_.p);
    doc_.SetFormServer(form_.get());
  }
  // Undoes SetUp backwards: the form goes before the book whose pointer it holds, and both go
  // before the base fixture's own teardown. No list should be built after this, since doc_ was
  // given the form's raw pointer.
  void TearDown() override {
    form_.reset();
    book_.put();
    MapiTest::TearDown();
  }
  // Reads the values by property tag, so their order inside an entry does not matter, and checks
  // along the way that each entry has four values and the SMTP address type. It must run before
  // the list is freed.
  static std::vector<Entry> Entries(LPADRLIST list) {
    std::vector<Entry> out;
    for (ULONG i = 0; i < list->cEntries; ++i) {
      const ADRENTRY& e = list->aEntries[i];
      EXPECT_EQ(e.cValues, 4u);
      // RowLong expects a table row. An address entry has the same three parts (a reserved number,
      // the value count and the values), so a temporary row is put together around the entry's own
      // values without copying them.
      out.push_back({RowLong({0, e.cValues, e.rgPropVals}, PR_RECIPIENT_TYPE),
                     Str(e.rgPropVals, e.cValues, PR_DISPLAY_NAME),
                     Bin(e.rgPropVals, e.cValues, PR_ENTRYID)});
      EXPECT_EQ(Str(e.rgPropVals, e.cValues, PR_ADDRTYPE), "SMTP");
    }
    return out;
  }
  // The display name and address of a one-off entry id.
  std::string OneOff(std::string id) {
    Held<IMailUser> user;
    ULONG type = 0;
    if (book_->OpenEntry(Cb(id), Eid(id), nullptr, 0, &type, user.put_as<IUnknown>()) != S_OK)
      return "<none>";
    Buffer<SPropValue> name, address;
    HrGetOneProp(user.p, PR_DISPLAY_NAME, name.put());
    HrGetOneProp(user.p, PR_EMAIL_ADDRESS, address.put());
    // A missing property counts as empty text, so a user with neither name nor address reads "
    // <>".
    return std::string(name.p ? name->Value.lpszA : "") + " <" +
           (address.p ? address->Value.lpszA : "") + ">";
  }

  Held<IAddrBook> book_;
  std::unique_ptr<TestForm> form_;
  CKrDoc doc_;
};

// No recipients is not a failure: the result is a real list with zero entries that still has to be
// freed. Null is kept for running out of memory.
TEST_F(KrDocTest, NoRecipientsGiveAnEmptyList) {
  LPADRLIST list = doc_.ConstructAdrlist(1);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->cEntries, 0u);
  FreePadrlist(list);
}

TEST_F(KrDocTest, WhoGetsARowAndUnderWhichText) {
  CRecipient* oneOff = Make("+46701234567", "+46701234567");
  oneOff->SetOneOff();
  CRecipient* list = Make("Team", "");
  list->SetDisplayType(1);  // a distribution list
  CRecipient* kept = Make("0709998877", "0709998877");
  kept->SetUnresolved(TRUE);
  const struct {
    CRecipient* recipient;
    int type;
  } to[] = {
      {Make("0701234567", "0701234567"), 1},          // a bare number: the number
      {Make("Anna", ""), 1},                          // no number: no row
      {Make("Bertil", "0707654321"), 1},              // a name with a number
      {oneOff, 1},                                    // a typed one-off: its name
      {Make("Cecilia", "not a number"), 1},           // no valid number: no row
      {list, 1},                                      // a list: its name
      {Make("0701112233 (mobil)", "0701112233"), 2},  // converts and has "(": the name
      {kept, 1},  // kept as typed by name checking: no row, even though it converts
  };
  // All eight go into the To list, yet the row type comes from the type given here, so the
  // "(mobil)" recipient ends up with type 2. Three of the eight get no row: Anna, Cecilia and the
  // one left unresolved.
  for (const auto& r : to) doc_.GetToList().AddRecipient(r.recipient, FALSE, "", r.type);
  LPADRLIST adrlist = doc_.ConstructAdrlist(1);
  ASSERT_NE(adrlist, nullptr);
  const auto entries = Entries(adrlist);
  FreePadrlist(adrlist);
  const struct {
    LONG type;
    const char* name;
  } expected[] = {{1, "0701234567"},
                  {1, "Bertil (0707654321)"},
                  {1, "+46701234567"},
                  {1, "Team"},
                  {2, "0701112233 (mobil)"}};
  // Fatal, because the loop below indexes the expected rows by the number of actual ones. The
  // surviving five keep the order in which they were added.
  ASSERT_EQ(entries.size(), std::size(expected));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].type, expected[i].type) << i;
    EXPECT_EQ(entries[i].name, expected[i].name) << i;
    EXPECT_EQ(OneOff(entries[i].entryId),
              std::string(expected[i].name) + " <" + expected[i].name + "@sms.invalid>")
        << "To entries get a one-off SMTP id made from their text";
  }
}

TEST_F(KrDocTest, CcAndBccKeepTheirStoredIdsAndTheStoreKeepsTheRows) {
  doc_.GetToList().AddRecipient(Make("0701234567", "0701234567"), FALSE, "", 1);
  doc_.GetCcList().AddRecipient(Make("Dan", "0702223344", "00A1B2"), FALSE);
  doc_.GetCcList().AddRecipient(Make("Eva", "0703334455", "not hex"), FALSE);
  doc_.GetBccList().AddRecipient(Make("Fia", "0704445566", "0102030405"), FALSE);
  LPADRLIST adrlist = doc_.ConstructAdrlist(0);
  ASSERT_NE(adrlist, nullptr);
  const auto entries = Entries(adrlist);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[1].type, 2);
  // The explicit length keeps the std::string constructor from stopping at the leading zero byte.
  // Hex "00A1B2" stands for three bytes.
  EXPECT_EQ(entries[1].entryId, std::string("\x00\xA1\xB2", 3));
  EXPECT_EQ(entries[2].type, 2);
  EXPECT_EQ(entries[2].entryId, "") << "an id that does not convert stays empty";
  EXPECT_EQ(entries[3].type, 3);
  EXPECT_EQ(entries[3].name, "Fia (0704445566)");

  Held<IMsgStore> store;
  OpenDefaultStore(&store);
  Held<IMAPIFolder> outbox;
  OpenFolder(store.p, "Outbox", &outbox);
  Held<IMessage> message;
  ASSERT_EQ(S_OK, outbox->CreateMessage(nullptr, 0, message.put()));
  // Flags of 0 make the store replace its recipients with the whole list. The list still belongs
  // to the test and is freed right after.
  ASSERT_EQ(S_OK, message->ModifyRecipients(0, adrlist));
  FreePadrlist(adrlist);
  // Keeps the message open after saving, because the recipient table is read from the same object.
  ASSERT_EQ(S_OK, message->SaveChanges(KEEP_OPEN_READWRITE));
  Held<IMAPITable> table;
  ASSERT_EQ(S_OK, message->GetRecipientTable(0, table.put()));
  Rows rows;
  ASSERT_EQ(S_OK, HrQueryAllRows(table.p, nullptr, nullptr, nullptr, 0, rows.put()));
  ASSERT_EQ(rows->cRows, 4u);
  EXPECT_EQ(RowStr(rows->aRow[2], PR_DISPLAY_NAME), "Eva (0703334455)");
  EXPECT_EQ(RowLong(rows->aRow[2], PR_RECIPIENT_TYPE), 2);
  LPSPropValue id = PpropFindProp(rows->aRow[2].lpProps, rows->aRow[2].cValues, PR_ENTRYID);
  ASSERT_NE(id, nullptr) << "the empty id is stored as an empty binary";
  EXPECT_EQ(id->Value.bin.cb, 0u);
  EXPECT_EQ(RowBin(rows->aRow[3], PR_ENTRYID), std::string("\x01\x02\x03\x04\x05", 5));
}

TEST_F(KrDocTest, RunningOutOfMemoryGivesNoListAndLeaksNothing) {
  doc_.GetToList().AddRecipient(Make("0701234567", "0701234567"), FALSE, "", 1);
  doc_.GetCcList().AddRecipient(Make("Dan", "0702223344", "00A1B2"), FALSE);
  // The list fits, the first entry's four values do not.
  ASSERT_LT(CbNewADRLIST(2), 4 * sizeof(SPropValue));
  // One byte short of four property values. The check above proves that the list alone is smaller
  // than that, so the build gets past the list and fails on the first entry.
  platform::mapi::SetAllocationLimit(4 * sizeof(SPropValue) - 1);
  EXPECT_EQ(doc_.ConstructAdrlist(1), nullptr);
  // Not even the list fits.
  platform::mapi::SetAllocationLimit(CbNewADRLIST(2) - 1);
  EXPECT_EQ(doc_.ConstructAdrlist(1), nullptr);
  // A limit of 0 lifts the restriction. The same two recipients then give two rows, so the failed
  // attempts did not disturb the document's lists.
  platform::mapi::SetAllocationLimit(0);
  LPADRLIST list = doc_.ConstructAdrlist(1);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->cEntries, 2u);
  FreePadrlist(list);
}

// Separators are dropped before conversion: "070-123 45 67" is read as 0701234567. Text without a
// number gives an empty string. The setting is changed between calls and takes effect on the next
// one.
TEST_F(KrDocTest, NumbersConvertAsTheSettingSays) {
  EXPECT_EQ(ConvertNumber("070-123 45 67", "", ""), "+46701234567");
  EXPECT_EQ(ConvertNumber("Anna", "", ""), "");
  countrytest::SetNumber(HKEY_CURRENT_USER, countrytest::kProductKey, "ConvertToMsisdn", 0);
  EXPECT_EQ(ConvertNumber("070-123 45 67", "", ""), "0701234567") << "the national form";
}

}  // namespace
