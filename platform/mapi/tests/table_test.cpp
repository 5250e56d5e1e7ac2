// Tables: columns, restrictions, sorting, seeking and finding, over folders of the fixture.
#include <cstring>

#include "platform/mapi/tests/mapi_test_support.h"

namespace platform::mapi::testing {
namespace {

// Gives each test a table on the fixture's Contacts folder. Restrictions, sort order, columns and
// cursor position are state of that one table_, so steps within a test build on each other.
class TableTest : public MapiTest {
 protected:
  void SetUp() override {
    MapiTest::SetUp();
    OpenDefaultStore(&store_);
    OpenFolder(store_.p, "Contacts", &contacts_);
    ASSERT_EQ(S_OK, contacts_->GetContentsTable(0, table_.put()));
    // The order matters to tests that read cells by index: the mobile number is lpProps[2] in
    // SortSeekAndFind.
    SizedSPropTagArray(3, cols) = {3,
                                   {PR_DISPLAY_NAME, PR_MESSAGE_CLASS, PR_MOBILE_TELEPHONE_NUMBER}};
    ASSERT_EQ(S_OK, table_->SetColumns(reinterpret_cast<LPSPropTagArray>(&cols), 0));
  }
  // Joins the display names of the matching rows in table order, each followed by a semicolon. The
  // sort is applied to table_ itself and stays after the call, which SortSeekAndFind uses.
  std::string Names(LPSRestriction res, LPSSortOrderSet sort = nullptr) {
    Rows rows;
    EXPECT_EQ(S_OK, HrQueryAllRows(table_.p, nullptr, res, sort, 0, rows.put()));
    std::string all;
    for (ULONG i = 0; rows.p && i < rows->cRows; ++i)
      all += RowStr(rows->aRow[i], PR_DISPLAY_NAME) + ";";
    return all;
  }
  // The value borrows the text pointer, so the text must outlive it. The callers pass string
  // literals.
  static SPropValue Text(ULONG tag, const char* text) {
    SPropValue v{};
    v.ulPropTag = tag;
    v.Value.lpszA = const_cast<char*>(text);
    return v;
  }

  Held<IMsgStore> store_;
  Held<IMAPIFolder> contacts_;
  Held<IMAPITable> table_;
};

TEST_F(TableTest, RestrictionsOfEveryKindInUse) {
  SPropValue list_class = Text(PR_MESSAGE_CLASS, "ipm.distlist");
  SPropValue anna = Text(PR_DISPLAY_NAME, "Anna Berg");
  SRestriction is_list{RES_PROPERTY, {}};
  is_list.res.resProperty = {RELOP_EQ, PR_MESSAGE_CLASS, &list_class};
  SRestriction is_anna{RES_PROPERTY, {}};
  is_anna.res.resProperty = {RELOP_EQ, PR_DISPLAY_NAME, &anna};
  SRestriction has_mobile{RES_EXIST, {}};
  has_mobile.res.resExist = {0, PR_MOBILE_TELEPHONE_NUMBER, 0};
  SRestriction either[2] = {is_list, is_anna};
  SRestriction any{RES_OR, {}};
  any.res.resOr = {2, either};
  SRestriction both_parts[2] = {has_mobile, is_anna};
  SRestriction both{RES_AND, {}};
  both.res.resAnd = {2, both_parts};
  // PR_ANR asks for a name match rather than a comparison with a stored value: "berg" finds "Berg"
  // in one name and the start of "Berglund" in another.
  SPropValue anr_value = Text(PR_ANR, "berg");
  SRestriction anr{RES_PROPERTY, {}};
  anr.res.resProperty = {RELOP_EQ, PR_ANR, &anr_value};
  struct Case {
    const char* what;
    LPSRestriction res;
    const char* names;
  } cases[] = {
      {"texts compare without case", &is_list, "Family;Everyone;Loop;"},
      {"or", &any, "Anna Berg;Family;Everyone;Loop;"},
      {"and with exist", &both, "Anna Berg;"},
      {"exist", &has_mobile, "Anna Berg;Cecilia Dahl;Anders Berglund;"},
      {"ambiguous name: any word's prefix", &anr, "Anna Berg;Anders Berglund;"},
      {"none", nullptr,
       "Anna Berg;Bo Carlsson;Cecilia Dahl;David Ek (E-mail);Anders "
       "Berglund;Family;Everyone;Loop;"},
  };
  // All cases run on the same table. The null restriction comes last, so it also shows that null
  // lifts the one before it.
  for (const auto& c : cases) EXPECT_EQ(c.names, Names(c.res)) << c.what;
}

TEST_F(TableTest, BooleanRestrictionOnTheStoresTable) {
  Held<IMAPITable> stores;
  ASSERT_EQ(S_OK, session_->GetMsgStoresTable(0, stores.put()));
  SPropValue no{};
  no.ulPropTag = PR_DEFAULT_STORE;
  no.Value.b = 0;
  SRestriction res{RES_PROPERTY, {}};
  res.res.resProperty = {RELOP_EQ, PR_DEFAULT_STORE, &no};
  Rows rows;
  ASSERT_EQ(S_OK, HrQueryAllRows(stores.p, nullptr, &res, nullptr, 0, rows.put()));
  EXPECT_EQ(0u, rows->cRows) << "the only store is the default one";
}

TEST_F(TableTest, SortSeekAndFind) {
  // One sort key, with no categories and none expanded.
  SSortOrderSet sort{1, 0, 0, {{PR_DISPLAY_NAME, TABLE_SORT_DESCEND}}};
  EXPECT_EQ(
      "Loop;Family;Everyone;David Ek (E-mail);Cecilia Dahl;Bo Carlsson;Anna Berg;Anders Berglund;",
      Names(nullptr, &sort));
  ULONG count = 0xdeadbeef;
  ASSERT_EQ(S_OK, table_->GetRowCount(0, &count));
  EXPECT_EQ(8u, count);
  LONG sought = 0xdeadbeef;
  // Row 6 of 8 in the descending order just set is "Anna Berg", so asking for five rows yields two
  // and leaves the cursor at the end, position 8.
  ASSERT_EQ(S_OK, table_->SeekRow(BOOKMARK_BEGINNING, 6, &sought));
  EXPECT_EQ(6, sought);
  Rows rows;
  ASSERT_EQ(S_OK, table_->QueryRows(5, 0, rows.put()));
  ASSERT_EQ(2u, rows->cRows) << "only two rows left";
  EXPECT_EQ("Anna Berg", RowStr(rows->aRow[0], PR_DISPLAY_NAME));
  // From position 8 a move of -100 stops at row 0, and the distance reported is the one really
  // moved, -8.
  ASSERT_EQ(S_OK, table_->SeekRow(BOOKMARK_CURRENT, -100, &sought));
  EXPECT_EQ(-8, sought) << "clamped at the beginning";
  SPropValue bo{};
  bo.ulPropTag = PR_DISPLAY_NAME;
  bo.Value.lpszA = const_cast<char*>("Bo Carlsson");
  SRestriction res{RES_PROPERTY, {}};
  res.res.resProperty = {RELOP_EQ, PR_DISPLAY_NAME, &bo};
  ASSERT_EQ(S_OK, table_->FindRow(&res, BOOKMARK_BEGINNING, 0));
  // TBL_NOADVANCE reads the found row without moving the cursor past it.
  ASSERT_EQ(S_OK, table_->QueryRows(1, TBL_NOADVANCE, rows.put()));
  EXPECT_EQ("Bo Carlsson", RowStr(rows->aRow[0], PR_DISPLAY_NAME));
  // A missing column comes back as an error value in place.
  EXPECT_EQ(PROP_TAG(PT_ERROR, PROP_ID(PR_MOBILE_TELEPHONE_NUMBER)),
            rows->aRow[0].lpProps[2].ulPropTag);
  ASSERT_EQ(S_OK, table_->SeekRow(BOOKMARK_END, 0, nullptr));
  // Nothing lies after the end, so the forward search fails, while the same restriction searched
  // backward from there finds the row.
  EXPECT_EQ(MAPI_E_NOT_FOUND, table_->FindRow(&res, BOOKMARK_CURRENT, 0));
  EXPECT_EQ(S_OK, table_->FindRow(&res, BOOKMARK_CURRENT, DIR_BACKWARD));
  // Bookmark 77 was not created by this test, and the predefined ones are small fixed numbers, so
  // the seek must be refused.
  EXPECT_EQ(MAPI_E_INVALID_BOOKMARK, table_->SeekRow(77, 0, nullptr));
}

TEST_F(TableTest, UntypedColumnsAndAllColumns) {
  // With PT_UNSPECIFIED the caller leaves the type to the table, and the returned tag must carry
  // the real one.
  SizedSPropTagArray(1, cols) = {1, {CHANGE_PROP_TYPE(PR_DISPLAY_NAME, PT_UNSPECIFIED)}};
  ASSERT_EQ(S_OK, table_->SetColumns(reinterpret_cast<LPSPropTagArray>(&cols), 0));
  Rows rows;
  ASSERT_EQ(S_OK, table_->QueryRows(1, 0, rows.put()));
  EXPECT_EQ(PR_DISPLAY_NAME, rows->aRow[0].lpProps[0].ulPropTag);
  Buffer<SPropTagArray> all;
  // TBL_ALL_COLUMNS asks for what the table can offer, not what is set. PR_ENTRYID is therefore
  // expected although the current column set holds just the display name.
  ASSERT_EQ(S_OK, table_->QueryColumns(TBL_ALL_COLUMNS, all.put()));
  bool has_entryid = false;
  for (ULONG i = 0; i < all->cValues; ++i) has_entryid |= all->aulPropTag[i] == PR_ENTRYID;
  EXPECT_TRUE(has_entryid);
}

}  // namespace
}  // namespace platform::mapi::testing
