// The holders under ASan and LSan: every buffer given back once, none lost.
#include "common/shared/MapiUtils/TidyMAPIBuffer.h"
#include "common/shared/MapiUtils/tests/MapiTestSupport.h"

namespace kr_mapi_testing {
namespace {

class HoldersTest : public MapiFixture {};

TEST_F(HoldersTest, FreeTwiceFreesOnceAndRefillingFreesTheEarlierBuffer) {
  TidyPropValueArray values;
  EXPECT_EQ(nullptr, values.Get());
  values.Free();  // an empty holder does nothing
  ASSERT_EQ(S_OK, MAPIAllocateBuffer(sizeof(SPropValue), reinterpret_cast<void**>(&values)));
  ASSERT_NE(nullptr, values.Get());
  values.Free();
  EXPECT_EQ(nullptr, values.Get());
  values.Free();
  // Filled twice without Free: the first buffer must not leak (LSan watches).
  ASSERT_EQ(S_OK, HrGetOneProp(Inbox(), PR_DISPLAY_NAME, &values));
  ASSERT_EQ(S_OK, HrGetOneProp(Inbox(), PR_ENTRYID, &values));
  EXPECT_EQ(PR_ENTRYID, values->ulPropTag);
}

TEST_F(HoldersTest, RowSetFreesEveryRowAndARestrictionIsFreedWithItsRoot) {
  CComPtr<IMAPITable> table;
  ASSERT_EQ(S_OK, Inbox()->GetContentsTable(0, &table));
  TidyMAPIBuffer<SRestriction*> restriction;
  ASSERT_EQ(S_OK, MAPIAllocateBuffer(sizeof(SRestriction), reinterpret_cast<void**>(&restriction)));
  SPropValue* value = nullptr;
  ASSERT_EQ(S_OK, MAPIAllocateMore(sizeof(SPropValue), restriction.Get(),
                                   reinterpret_cast<void**>(&value)));
  char* text = nullptr;
  ASSERT_EQ(S_OK, MAPIAllocateMore(8, restriction.Get(), reinterpret_cast<void**>(&text)));
  std::snprintf(text, 8, "IPM");
  value->ulPropTag = PR_MESSAGE_CLASS;
  value->Value.lpszA = text;
  restriction->rt = RES_CONTENT;
  restriction->res.resContent = {FL_PREFIX, PR_MESSAGE_CLASS, value};
  SizedSPropTagArray(2, cols) = {2, {PR_SUBJECT, PR_ENTRYID}};
  TidyRowSet rows;
  ASSERT_EQ(S_OK, HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&cols), restriction,
                                 nullptr, 0, &rows));
  EXPECT_EQ(2u, rows->cRows);
  // Refilled and destroyed: each row's values and the set go through FreeProws.
  ASSERT_EQ(S_OK, HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&cols), nullptr, nullptr,
                                 0, &rows));
  EXPECT_EQ(2u, rows->cRows);
}

}  // namespace
}  // namespace kr_mapi_testing
