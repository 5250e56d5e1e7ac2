#include <gtest/gtest.h>

#include "platform/resources/resources.h"
#include "platform/resources/tests/test_resources.h"

extern "C" HMODULE kr_resources_test_library_handle();

namespace {

// The program has no table; the loader's global search would find the library's, which must not
// count as the program's.
TEST(FindResourceA, AProgramNeverAnswersWithALinkedLibrarysTable) {
  char buffer[64] = "unchanged";
  SetLastError(0);
  EXPECT_EQ(LoadStringA(nullptr, IDS_LIBRARY, buffer, sizeof buffer), 0);
  EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(IDS_LIBRARY / 16 + 1), RT_STRING), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
  EXPECT_GT(LoadStringA(kr_resources_test_library_handle(), IDS_LIBRARY, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "from the library");
}

}  // namespace
