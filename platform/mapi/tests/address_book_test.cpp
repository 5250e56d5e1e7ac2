// The address book over the fixture's contacts: the container walk, mail users and their
// numbers, name resolution, the dialogs answered by a test, one-off entries and lists.
#include <cstring>
#include <functional>
#include <set>

#include "platform/controls/interaction.h"
#include "platform/mapi/address_book_ui.h"
#include "platform/mapi/tests/mapi_test_support.h"

namespace platform::mapi::testing {
namespace {

// Answers the address book's dialogs as the test says.
class ScriptedAddressBook final : public platform::InteractionProvider, public AddressBookUi {
 public:
  // The provider is global, so the object must be alive for as long as the test may raise a
  // dialog; leaving the scope unregisters it.
  ScriptedAddressBook() { platform::SetInteractionProvider(this); }
  ~ScriptedAddressBook() override { platform::SetInteractionProvider(nullptr); }
  int AnswerMessageBox(const platform::MessageBoxRequest&) override { return 1; }
  AddressDialogAnswer AnswerAddress(const AddressDialogRequest& r) override {
    // Kept as a copy so that the test can inspect the request after the call has returned.
    last_address = r;
    return address(r);
  }
  bool AnswerDetails(const DetailsRequest& r) override {
    details.push_back(r.entry.display_name);
    return details_ok;
  }
  // Chooses by display name, not position, so tests do not depend on the order of the candidates.
  // The result is the index of the first match, or -1 when no candidate has the wanted name. The
  // question is recorded either way.
  int ChooseAmbiguous(const std::string& name,
                      const std::vector<AddressEntry>& candidates) override {
    asked.push_back(name);
    for (std::size_t i = 0; i < candidates.size(); ++i)
      if (candidates[i].display_name == pick) return static_cast<int>(i);
    return -1;
  }

  // Must be set before a test calls Address, because calling an empty std::function throws.
  std::function<AddressDialogAnswer(const AddressDialogRequest&)> address;
  AddressDialogRequest last_address;
  std::vector<std::string> details;
  bool details_ok = true;
  // One name per question, in order, which also lets a test show that no question was asked.
  std::vector<std::string> asked;
  std::string pick;
};

// One address list entry per (name, recipient type).
LPADRLIST MakeList(const std::vector<std::pair<std::string, ULONG>>& entries) {
  LPADRLIST list = nullptr;
  MAPIAllocateBuffer(static_cast<ULONG>(CbNewADRLIST(entries.size())),
                     reinterpret_cast<void**>(&list));
  list->cEntries = static_cast<ULONG>(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    LPSPropValue v = nullptr;
    // Each entry's properties get their own allocation because FreePadrlist frees every entry
    // separately, and ResolveName may exchange one entry's array without touching the others.
    MAPIAllocateBuffer(2 * sizeof(SPropValue), reinterpret_cast<void**>(&v));
    v[0].ulPropTag = PR_RECIPIENT_TYPE;
    v[0].Value.l = static_cast<LONG>(entries[i].second);
    v[1].ulPropTag = PR_DISPLAY_NAME;
    // Chained to v, so the name is freed together with the property array; the extra byte is for
    // the terminator.
    MAPIAllocateMore(static_cast<ULONG>(entries[i].first.size() + 1), v,
                     reinterpret_cast<void**>(&v[1].Value.lpszA));
    std::strcpy(v[1].Value.lpszA, entries[i].first.c_str());
    list->aEntries[i] = {0, 2, v};
  }
  return list;
}

class AddressBookTest : public MapiTest {
 protected:
  void SetUp() override {
    MapiTest::SetUp();
    // Runs after the base SetUp because it needs session_. A failed assertion here keeps the test
    // body from running with an empty ab_.
    ASSERT_EQ(S_OK, session_->OpenAddressBook(0, nullptr, 0, ab_.put()));
  }
  // Resolves one name and folds the outcome into a single string: the display name afterwards,
  // with " (resolved)" added if the entry now has an entry id. The call's result goes to hr, so a
  // test can check failures as well.
  std::string Resolve(const std::string& name, ULONG flags, HRESULT* hr) {
    LPADRLIST list = MakeList({{name, MAPI_CC}});
    *hr = ab_->ResolveName(0, flags, nullptr, list);
    // The entry is read through list again after the call, as its property array may have been
    // replaced. The text is copied out before the list is freed.
    std::string out = Str(list->aEntries[0].rgPropVals, list->aEntries[0].cValues, PR_DISPLAY_NAME);
    LPSPropValue rt =
        PpropFindProp(list->aEntries[0].rgPropVals, list->aEntries[0].cValues, PR_RECIPIENT_TYPE);
    EXPECT_TRUE(rt && rt->Value.l == static_cast<LONG>(MAPI_CC)) << "the recipient type stays";
    // The entry id is the mark of a resolved entry; an unresolved one has just the type and name
    // given by MakeList.
    if (PpropFindProp(list->aEntries[0].rgPropVals, list->aEntries[0].cValues, PR_ENTRYID))
      out += " (resolved)";
    FreePadrlist(list);
    return out;
  }
  // Looks up an entry id by name, for contacts and distribution lists alike. No dialog is allowed,
  // so the name must fit exactly one entry of the fixture.
  std::string EntryOf(const std::string& name) {
    LPADRLIST list = MakeList({{name, MAPI_TO}});
    EXPECT_EQ(S_OK, ab_->ResolveName(0, 0, nullptr, list)) << name;
    std::string eid = Bin(list->aEntries[0].rgPropVals, list->aEntries[0].cValues, PR_ENTRYID);
    FreePadrlist(list);
    return eid;
  }
  // Expands a list the way the system does, remembering lists already being expanded.
  void Expand(IDistList* list, std::set<std::string>* seen_lists,
              std::vector<std::string>* members) {
    // The caller must put the id of the outer list into seen_lists first. Assertions here leave
    // only the current call, so after a failure the outer expansion goes on.
    Held<IMAPITable> table;
    ASSERT_EQ(S_OK, list->GetContentsTable(MAPI_DEFERRED_ERRORS, table.put()));
    // The sized array has the memory layout of an SPropTagArray, which is why it can be cast
    // below.
    SizedSPropTagArray(4, cols) = {4,
                                   {PR_DISPLAY_TYPE, PR_OBJECT_TYPE, PR_DISPLAY_NAME, PR_ENTRYID}};
    Rows rows;
    ASSERT_EQ(S_OK, HrQueryAllRows(table.p, reinterpret_cast<LPSPropTagArray>(&cols), nullptr,
                                   nullptr, 0, rows.put()));
    for (ULONG i = 0; i < rows->cRows; ++i) {
      std::string eid = RowBin(rows->aRow[i], PR_ENTRYID);
      if (RowLong(rows->aRow[i], PR_OBJECT_TYPE) == static_cast<LONG>(MAPI_DISTLIST)) {
        // Stops lists that contain themselves. "Loop" holds Anna Berg and itself: with its id
        // already in the set, its own row is skipped and the result is one name. Without that id
        // it would be expanded once more and Anna Berg would appear twice.
        if (!seen_lists->insert(eid).second) continue;
        Held<IDistList> inner;
        ULONG type = 0;
        ASSERT_EQ(S_OK, ab_->OpenEntry(Cb(eid), Eid(eid), &IID_IDistList, 0, &type,
                                       inner.put_as<IUnknown>()));
        // Members of an inner list are added at the place where that list stands, so the order of
        // the result is depth first.
        Expand(inner.p, seen_lists, members);
      } else {
        members->push_back(RowStr(rows->aRow[i], PR_DISPLAY_NAME));
      }
    }
  }

  Held<IAddrBook> ab_;
};

// Walks from the root to the top container and on to the contact folders, each step opening an id
// read from the table before it.
TEST_F(AddressBookTest, ContainerWalkReachesTheContactFolders) {
  Held<IABContainer> root;
  // A start value that no object type has, so the check below fails if OpenEntry leaves the type
  // unwritten.
  ULONG type = 0xdeadbeef;
  // An empty entry id asks for the root container.
  ASSERT_EQ(S_OK, ab_->OpenEntry(0, nullptr, nullptr, 0, &type, root.put_as<IUnknown>()));
  EXPECT_EQ(MAPI_ABCONT, type);
  Held<IMAPITable> top;
  ASSERT_EQ(S_OK, root->GetHierarchyTable(0, top.put()));
  Rows rows;
  ASSERT_EQ(S_OK, HrQueryAllRows(top.p, nullptr, nullptr, nullptr, 0, rows.put()));
  ASSERT_EQ(1u, rows->cRows);
  EXPECT_EQ("Outlook Address Book", RowStr(rows->aRow[0], PR_DISPLAY_NAME));
  // Copied into a string because rows is filled anew by the next query while this id is still
  // needed.
  std::string pab_id = RowBin(rows->aRow[0], PR_ENTRYID);
  // Containers open through the session too.
  Held<IABContainer> pab;
  ASSERT_EQ(S_OK, session_->OpenEntry(Cb(pab_id), Eid(pab_id), nullptr, MAPI_MODIFY, &type,
                                      pab.put_as<IUnknown>()));
  Held<IMAPITable> second;
  ASSERT_EQ(S_OK, pab->GetHierarchyTable(0, second.put()));
  SizedSPropTagArray(3, cols) = {3, {PR_ENTRYID, PR_DISPLAY_NAME, PROP_TAG(PT_BINARY, 0x6610)}};
  ASSERT_EQ(S_OK, HrQueryAllRows(second.p, reinterpret_cast<LPSPropTagArray>(&cols), nullptr,
                                 nullptr, 0, rows.put()));
  ASSERT_EQ(2u, rows->cRows);
  EXPECT_EQ("Contacts", RowStr(rows->aRow[0], PR_DISPLAY_NAME));
  EXPECT_EQ("Business", RowStr(rows->aRow[1], PR_DISPLAY_NAME));
  // The contact folder behind the entry is the store's folder.
  std::string folder_id = RowBin(rows->aRow[0], PROP_TAG(PT_BINARY, 0x6610));
  Held<IMAPIFolder> folder;
  // The id from the third column must open as a real folder through the session, not just be
  // present.
  ASSERT_EQ(S_OK, session_->OpenEntry(Cb(folder_id), Eid(folder_id), nullptr, MAPI_MODIFY, &type,
                                      folder.put_as<IUnknown>()));
  EXPECT_EQ(MAPI_FOLDER, type);
  std::string container_id = RowBin(rows->aRow[0], PR_ENTRYID);
  Held<IABContainer> contacts;
  ASSERT_EQ(S_OK, ab_->OpenEntry(Cb(container_id), Eid(container_id), nullptr, 0, &type,
                                 contacts.put_as<IUnknown>()));
  Held<IMAPITable> contents;
  ASSERT_EQ(S_OK, contacts->GetContentsTable(0, contents.put()));
  ULONG count = 0;
  ASSERT_EQ(S_OK, contents->GetRowCount(0, &count));
  EXPECT_EQ(8u, count);
  Buffer<ENTRYID> pab_again;
  ULONG cb = 0;
  ASSERT_EQ(S_OK, ab_->GetDefaultDir(&cb, pab_again.put()));
  // Entry ids are binary and may contain zero bytes, so the string is built with an explicit
  // length.
  EXPECT_EQ(pab_id, std::string(reinterpret_cast<char*>(pab_again.p), cb));
  Rows path;
  ASSERT_EQ(S_OK, ab_->GetSearchPath(0, path.put()));
  EXPECT_EQ(2u, path->cRows);
}

TEST_F(AddressBookTest, MailUserCarriesNumbersAddressesAndProxies) {
  std::string eid = EntryOf("Anna Berg");
  Held<IMailUser> user;
  ULONG type = 0;
  ASSERT_EQ(S_OK, ab_->OpenEntry(Cb(eid), Eid(eid), nullptr, 0, &type, user.put_as<IUnknown>()));
  EXPECT_EQ(MAPI_MAILUSER, type);
  // The order matters: GetProps returns one value per tag at the same index, so v.p[0] is the
  // mobile number, v.p[6] the e-mail address and v.p[9] the display type.
  SizedSPropTagArray(10, tags) = {
      10,
      {PR_MOBILE_TELEPHONE_NUMBER, PR_CAR_TELEPHONE_NUMBER, PR_HOME_TELEPHONE_NUMBER,
       PR_HOME2_TELEPHONE_NUMBER, PR_BUSINESS_TELEPHONE_NUMBER, PR_BUSINESS2_TELEPHONE_NUMBER,
       PR_EMAIL_ADDRESS, PR_ADDRTYPE, PR_EMS_AB_PROXY_ADDRESSES, PR_DISPLAY_TYPE}};
  ULONG count = 0;
  Buffer<SPropValue> v;
  // This code is a warning, not a failure: the values are returned, and each missing one is marked
  // by PT_ERROR in its own tag.
  ASSERT_EQ(MAPI_W_ERRORS_RETURNED,
            user->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, v.put()))
      << "Anna has no car, home 2 or business numbers";
  EXPECT_STREQ("+49 170 1234567", v.p[0].Value.lpszA);
  EXPECT_EQ(PT_ERROR, PROP_TYPE(v.p[1].ulPropTag));
  EXPECT_STREQ("+49 30 1234567", v.p[2].Value.lpszA);
  EXPECT_STREQ("anna.berg@example.org", v.p[6].Value.lpszA);
  EXPECT_STREQ("SMTP", v.p[7].Value.lpszA);
  // The tag is asserted before the value is read, since Value is a union and an error entry would
  // make MVszA garbage. The count is asserted next because index 1 is read after it.
  ASSERT_EQ(PR_EMS_AB_PROXY_ADDRESSES, v.p[8].ulPropTag);
  ASSERT_EQ(2u, v.p[8].Value.MVszA.cValues);
  EXPECT_STREQ("smtp:anna@example.org", v.p[8].Value.MVszA.lppszA[1]);
  EXPECT_EQ(static_cast<LONG>(DT_MAILUSER), v.p[9].Value.l);
  SPropValue change{};
  change.ulPropTag = PR_DISPLAY_NAME;
  // The structure takes a non-const pointer, hence the cast of the literal.
  change.Value.lpszA = const_cast<char*>("x");
  EXPECT_EQ(MAPI_E_NO_ACCESS, user->SetProps(1, &change, nullptr))
      << "contacts change in their folder";
  Buffer<SPropValue> business;
  std::string bo = EntryOf("Bo Carlsson");
  Held<IMailUser> bo_user;
  // Asks for the interface by name, where the first user above was opened with the default one.
  ASSERT_EQ(S_OK,
            ab_->OpenEntry(Cb(bo), Eid(bo), &IID_IMailUser, 0, &type, bo_user.put_as<IUnknown>()));
  ASSERT_EQ(S_OK, HrGetOneProp(bo_user.p, PR_BUSINESS2_TELEPHONE_NUMBER, business.put()));
  EXPECT_STREQ("+46 8 7654322", business->Value.lpszA);
}

// The table covers a first name, a last name in lower case, the start of an e-mail address and a
// full name. "Berg" begins a word in both Anna Berg and Anders Berglund, so it is ambiguous
// without a dialog and is settled by the scripted choice with one.
TEST_F(AddressBookTest, ResolveNameCases) {
  ScriptedAddressBook ui;
  ui.pick = "Anders Berglund";
  struct Case {
    const char* name;
    ULONG flags;
    HRESULT hr;
    const char* result;
  } cases[] = {
      {"Cecilia", 0, S_OK, "Cecilia Dahl (resolved)"},
      {"dahl", 0, S_OK, "Cecilia Dahl (resolved)"},
      {"anna.berg@example", 0, S_OK, "Anna Berg (resolved)"},
      {"anna berg", 0, S_OK, "Anna Berg (resolved)"},
      {"Berg", 0, MAPI_E_AMBIGUOUS_RECIP, "Berg"},
      {"Berg", MAPI_DIALOG, S_OK, "Anders Berglund (resolved)"},
      {"Nobody", MAPI_DIALOG, MAPI_E_NOT_FOUND, "Nobody"},
      {"Erik", 0, S_OK, "Erik Fors (resolved)"},
  };
  for (const auto& c : cases) {
    // Neither S_OK nor any expected code, so a result that was never written is noticed.
    HRESULT hr = 0xdeadbeef;
    EXPECT_EQ(c.result, Resolve(c.name, c.flags, &hr)) << c.name;
    EXPECT_EQ(c.hr, hr) << c.name;
  }
  // Exactly one question in the whole run: unique names, an unknown name and an ambiguous name
  // without MAPI_DIALOG must not raise the dialog.
  EXPECT_EQ(std::vector<std::string>{"Berg"}, ui.asked);
  ui.pick = "";
  HRESULT hr = 0;
  // Only the code matters in this call; Resolve itself still checks that the recipient type
  // survived the cancelled choice.
  Resolve("Berg", MAPI_DIALOG, &hr);
  EXPECT_EQ(MAPI_E_USER_CANCEL, hr);
}

// Checks the entry id byte by byte, then opens it, and last passes it through ResolveName.
TEST_F(AddressBookTest, OneOffEntryFollowsTheMapiLayout) {
  ULONG cb = 0xdeadbeef;
  Buffer<ENTRYID> eid;
  ASSERT_EQ(S_OK, ab_->CreateOneOff(const_cast<char*>("+4917012345"), const_cast<char*>("SMTP"),
                                    const_cast<char*>("+4917012345@sms.invalid"),
                                    MAPI_SEND_NO_RICH_INFO, &cb, eid.put()));
  const BYTE kOneOffProvider[16] = {0x81, 0x2B, 0x1F, 0xA4, 0xBE, 0xA3, 0x10, 0x19,
                                    0x9D, 0x6E, 0x00, 0xDD, 0x01, 0x0F, 0x54, 0x02};
  // The expected id is put together piece by piece: 4 zero bytes, 16 provider bytes, 4 bytes of
  // version and flags, and 41 bytes of strings, 65 in all.
  std::string expected(4, '\0');
  expected.append(reinterpret_cast<const char*>(kOneOffProvider), 16);
  expected += std::string("\0\0\x01\0", 4);  // version 0, flags: no rich info
  // The length is given because the text contains zero bytes, at which a plain conversion would
  // stop. Each string counts with its terminator: 12 + 5 + 24 = 41.
  expected += std::string("+4917012345\0SMTP\0+4917012345@sms.invalid\0", 41);
  // The size is settled first, so that the comparison below covers exactly the bytes returned.
  ASSERT_EQ(expected.size(), cb);
  EXPECT_EQ(expected, std::string(reinterpret_cast<char*>(eid.p), cb));
  Held<IMailUser> user;
  ULONG type = 0;
  // The entry belongs to no contact, so what is read back from it can only come from the id
  // itself.
  ASSERT_EQ(S_OK, session_->OpenEntry(cb, eid.p, nullptr, 0, &type, user.put_as<IUnknown>()));
  Buffer<SPropValue> address;
  ASSERT_EQ(S_OK, HrGetOneProp(user.p, PR_EMAIL_ADDRESS, address.put()));
  EXPECT_STREQ("+4917012345@sms.invalid", address->Value.lpszA);
  EXPECT_EQ(MAPI_E_UNKNOWN_FLAGS,
            ab_->CreateOneOff(const_cast<char*>("a"), const_cast<char*>("SMTP"),
                              const_cast<char*>("a@b"), 0x4, &cb, eid.put()));
  // A one-off entry is left as it is by ResolveName.
  LPADRLIST list = MakeList({{"+4917012345", MAPI_TO}});
  ASSERT_EQ(S_OK, ab_->CreateOneOff(const_cast<char*>("+4917012345"), const_cast<char*>("SMTP"),
                                    const_cast<char*>("x@sms.invalid"), 0, &cb, eid.put()));
  // MakeList gives an entry two properties, so a larger array is allocated to add the entry id as
  // the third.
  LPSPropValue with_id = nullptr;
  MAPIAllocateBuffer(3 * sizeof(SPropValue), reinterpret_cast<void**>(&with_id));
  std::memcpy(with_id, list->aEntries[0].rgPropVals, 2 * sizeof(SPropValue));
  // The copied pointer refers to memory chained to the old array, which is freed below, so it is
  // redirected first.
  with_id[1].Value.lpszA = const_cast<char*>("+4917012345");
  with_id[2].ulPropTag = PR_ENTRYID;
  // The id stays owned by eid and is only borrowed here; eid must outlive the list's use in
  // ResolveName.
  with_id[2].Value.bin = {cb, reinterpret_cast<LPBYTE>(eid.p)};
  MAPIFreeBuffer(list->aEntries[0].rgPropVals);
  list->aEntries[0] = {0, 3, with_id};
  EXPECT_EQ(S_OK, ab_->ResolveName(0, 0, nullptr, list));
  // Compares pointers, not contents: the very same array must still be in place.
  EXPECT_EQ(with_id, list->aEntries[0].rgPropVals);
  FreePadrlist(list);
}

TEST_F(AddressBookTest, ListsExpandNestedAndSelfContaining) {
  struct Case {
    const char* list;
    std::vector<std::string> members;
  } cases[] = {
      {"Everyone", {"Anna Berg", "Cecilia Dahl", "Bo Carlsson", "+4917099999"}},
      {"Loop", {"Anna Berg"}},
  };
  for (const auto& c : cases) {
    std::string eid = EntryOf(c.list);
    Held<IDistList> list;
    ULONG type = 0;
    ASSERT_EQ(S_OK,
              ab_->OpenEntry(Cb(eid), Eid(eid), &IID_IDistList, 0, &type, list.put_as<IUnknown>()));
    EXPECT_EQ(MAPI_DISTLIST, type);
    // The list counts as seen from the start, as Expand requires.
    std::set<std::string> seen{eid};
    std::vector<std::string> members;
    Expand(list.p, &seen, &members);
    // Vector equality checks the order and the number of members too, so a name listed twice would
    // fail.
    EXPECT_EQ(c.members, members) << c.list;
  }
  // The self-containing list lists itself once, with its own stable entry id.
  std::string loop = EntryOf("Loop");
  Held<IDistList> list;
  ULONG type = 0;
  ASSERT_EQ(S_OK,
            ab_->OpenEntry(Cb(loop), Eid(loop), &IID_IDistList, 0, &type, list.put_as<IUnknown>()));
  Held<IMAPITable> table;
  ASSERT_EQ(S_OK, list->GetContentsTable(0, table.put()));
  Rows rows;
  ASSERT_EQ(S_OK, HrQueryAllRows(table.p, nullptr, nullptr, nullptr, 0, rows.put()));
  // Asserted because the next lines read the second row.
  ASSERT_EQ(2u, rows->cRows);
  // The id in the list's own contents must equal the one ResolveName gave. Expand relies on this:
  // if the two differed, the set would not recognise the list.
  EXPECT_EQ(loop, RowBin(rows->aRow[1], PR_ENTRYID));
  EXPECT_EQ(static_cast<LONG>(DT_PRIVATE_DISTLIST), RowLong(rows->aRow[1], PR_DISPLAY_TYPE));
  Held<IMailUser> not_a_user;
  // The entry exists but is a list, so asking for a mail user must fail on the interface, not on
  // the id.
  EXPECT_EQ(MAPI_E_INTERFACE_NOT_SUPPORTED, ab_->OpenEntry(Cb(loop), Eid(loop), &IID_IMailUser, 0,
                                                           &type, not_a_user.put_as<IUnknown>()));
}

TEST_F(AddressBookTest, AddressDialogAnsweredByTheTest) {
  ScriptedAddressBook ui;
  // Plays a user who keeps the current recipients and adds one more. Starting from r.current
  // matters, because the answer is the complete new list, not just the additions.
  ui.address = [](const AddressDialogRequest& r) {
    AddressDialogAnswer a;
    a.chosen = r.current;
    for (const auto& e : r.available)
      if (e.display_name == "Cecilia Dahl") {
        a.chosen.push_back(e);
        // Set on the copy in the answer; the offered entry in the request stays as it was.
        a.chosen.back().recipient_type = MAPI_CC;
      }
    return a;
  };
  char caption[] = "Select numbers";
  // Writable arrays, since the parameters take non-const strings.
  char to[] = "To", cc[] = "Cc";
  LPSTR titles[] = {to, cc};
  ULONG comps[] = {MAPI_TO, MAPI_CC};
  ADRPARM params{};
  params.ulFlags = DIALOG_MODAL | AB_RESOLVE;
  params.lpszCaption = caption;
  params.cDestFields = 2;
  params.nDestFieldFocus = 1;
  // Titles and recipient types run in parallel: index 0 is "To" with MAPI_TO, index 1 is "Cc" with
  // MAPI_CC. cDestFields gives the length of both.
  params.lppszDestTitles = titles;
  params.lpulDestComps = comps;
  LPADRLIST list = MakeList({{"Typed name", MAPI_TO}});
  ULONG_PTR window = 0;
  // The list is passed by address because the call may put another one in its place; everything
  // below reads it through list again.
  ASSERT_EQ(S_OK, ab_->Address(&window, &params, &list));
  EXPECT_EQ("Select numbers", ui.last_address.caption);
  EXPECT_EQ(1u, ui.last_address.focus);
  EXPECT_EQ(DIALOG_MODAL | AB_RESOLVE, ui.last_address.flags);
  EXPECT_EQ((std::vector<std::string>{"To", "Cc"}), ui.last_address.well_titles);
  EXPECT_EQ(8u + 1u, ui.last_address.available.size());
  // The typed entry that was there before plus the chosen one, which comes second.
  ASSERT_EQ(2u, list->cEntries);
  const ADRENTRY& chosen = list->aEntries[1];
  EXPECT_EQ(7u, chosen.cValues);
  EXPECT_EQ("Cecilia Dahl", Str(chosen.rgPropVals, chosen.cValues, PR_DISPLAY_NAME));
  EXPECT_EQ(static_cast<LONG>(MAPI_CC),
            PpropFindProp(chosen.rgPropVals, chosen.cValues, PR_RECIPIENT_TYPE)->Value.l);
  EXPECT_FALSE(Bin(chosen.rgPropVals, chosen.cValues, PR_ENTRYID).empty());
  // Cancel leaves the list as it was.
  ui.address = [](const AddressDialogRequest&) { return AddressDialogAnswer{false, {}}; };
  // Remembers the pointer to show that a cancelled dialog does not exchange the list; it also
  // means there is still just one list to free.
  LPADRLIST before = list;
  EXPECT_EQ(MAPI_E_USER_CANCEL, ab_->Address(&window, &params, &list));
  EXPECT_EQ(before, list);
  FreePadrlist(list);
}

// Opens the details of one contact twice, first accepted and then cancelled, and then tries an id
// that belongs to nothing.
TEST_F(AddressBookTest, DetailsDialogAnsweredByTheTest) {
  ScriptedAddressBook ui;
  std::string eid = EntryOf("Bo Carlsson");
  ULONG_PTR window = 0;
  EXPECT_EQ(S_OK, ab_->Details(&window, nullptr, nullptr, Cb(eid), Eid(eid), nullptr, nullptr,
                               nullptr, DIALOG_MODAL));
  ui.details_ok = false;
  EXPECT_EQ(MAPI_E_USER_CANCEL, ab_->Details(&window, nullptr, nullptr, Cb(eid), Eid(eid), nullptr,
                                             nullptr, nullptr, DIALOG_MODAL));
  // Two records show that the cancelled call reached the dialog as well and did not fail before
  // it.
  EXPECT_EQ((std::vector<std::string>{"Bo Carlsson", "Bo Carlsson"}), ui.details);
  std::string junk = "not an id";
  // The scripted answer is still a refusal, which gave MAPI_E_USER_CANCEL above, so this different
  // code shows that the id itself was rejected.
  EXPECT_EQ(MAPI_E_UNKNOWN_ENTRYID, ab_->Details(&window, nullptr, nullptr, Cb(junk), Eid(junk),
                                                 nullptr, nullptr, nullptr, DIALOG_MODAL));
}

}  // namespace
}  // namespace platform::mapi::testing
