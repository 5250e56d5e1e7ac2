/*
 * Pins the text GetWindowMessageName gives for a message number and how DebugPrint composes and
 * cuts its output, which is caught through a debug output sink.
 */
#include "legacy/qbase/Window/QWindowMessageNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/debug_output.h"

namespace {

TEST(QWindowMessageNamesTest, NamesNumbersUpToWmUser) {
  struct Case {
    UINT number;
    const char* name;
  };
  // Two fallbacks differ: a gap up to 0x0400 gives "NO MSG DEF", while 1025, one past WM_USER,
  // already gives "Not Found".
  const Case cases[] = {
      {0x0000, "WM_NULL"},      {0x0002, "WM_DESTROY"},       {0x0004, "NO MSG DEF"},
      {0x0012, "WM_QUIT"},      {0x0017, "NO MSG DEF"},       {0x004A, "WM_COPYDATA"},
      {0x0081, "WM_NCCREATE"},  {0x0100, "WM_KEYDOWN"},       {0x0108, "WM_KEYLAST"},
      {0x0111, "WM_COMMAND"},   {0x0113, "WM_TIMER"},         {0x0138, "WM_CTLCOLORSTATIC"},
      {0x0200, "WM_MOUSEMOVE"}, {0x020A, "NO MSG DEF"},       {0x0288, "WM_IME_REQUEST"},
      {0x0312, "WM_HOTKEY"},    {0x0358, "WM_HANDHELDFIRST"}, {0x038F, "WM_PENWINLAST"},
      {0x03FF, "NO MSG DEF"},   {0x0400, "WM_USER"},          {1025, "Not Found"},
      {0xC000, "Not Found"},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(GetWindowMessageName(c.number), c.name) << "0x" << std::hex << c.number;
}

TEST(QWindowMessageNamesTest, TableHoldsOneHundredNinetyOneNames) {
  int named = 0;
  // WM_USER at 0x0400 is counted too, so a name added or removed anywhere in the range changes the
  // total.
  for (UINT number = 0; number <= 0x0400; ++number)
    if (std::string(GetWindowMessageName(number)) != "NO MSG DEF") ++named;
  EXPECT_EQ(named, 191);
}

TEST(QWindowMessageNamesTest, DebugPrintFormatsIntoAtMost511Characters) {
  std::vector<std::string> seen;
  platform::SetDebugOutputSink([&](const std::string& text) { seen.push_back(text); });
  DebugPrint("%s=%d", "WM_TIMER", 0x113);
  DebugPrint("%s", std::string(600, 'x').c_str());
  // The sink holds a reference to seen and ASSERT_EQ leaves the test on failure, so it is removed
  // first.
  platform::SetDebugOutputSink(nullptr);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "WM_TIMER=275");
  EXPECT_EQ(seen[1], std::string(511, 'x'));
}

}  // namespace
