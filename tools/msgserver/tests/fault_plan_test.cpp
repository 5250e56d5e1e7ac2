/*
 * Checks the fault script in two halves: ParseScriptLine turns one text line into a command, and
 * FaultPlan hands out the rules added to it by request kind until their counts run out. The parser
 * tests run tables of good and bad lines. The plan test fills one plan step by step, so its
 * expectations depend on the takes before them.
 */
#include "tools/msgserver/fault_plan.h"

#include <gtest/gtest.h>

namespace msgserver {
namespace {

TEST(FaultPlan, ParsesGoodLines) {
  struct Case {
    const char* line;
    const char* keyword;
    const char* kind;
    const char* arg1;
    const char* arg2;
    // "next" alone gives 1, "next 5" gives 5, and "always" gives -1.
    int remaining;
  } cases[] = {
      {"next send error E7 Busy now", "send", "error", "E7", "Busy now", 1},
      {"next 5 any drop", "any", "drop", "", "", 5},
      {"always reqstatus00 http 500", "status", "http", "500", "", -1},
      {"next capability headerror AUTH", "capability", "headerror", "AUTH", "", 1},
      {"next send status Fundeliverable Not delivered", "send", "status", "Fundeliverable",
       "Not delivered", 1},
      {"next any tlsrefused", "any", "tlsrefused", "", "", 1},
      {"  next getscheduled delay 250  ", "getscheduled", "delay", "250", "", 1},
  };
  for (const Case& c : cases) {
    ScriptCommand cmd;
    bool has = false;
    std::string error;
    ASSERT_TRUE(ParseScriptLine(c.line, &cmd, &has, &error)) << c.line << ": " << error;
    ASSERT_TRUE(has) << c.line;
    EXPECT_EQ(cmd.type, ScriptCommand::kRule) << c.line;
    EXPECT_EQ(cmd.rule.keyword, c.keyword) << c.line;
    EXPECT_EQ(cmd.rule.kind, c.kind) << c.line;
    EXPECT_EQ(cmd.rule.arg1, c.arg1) << c.line;
    EXPECT_EQ(cmd.rule.arg2, c.arg2) << c.line;
    EXPECT_EQ(cmd.rule.remaining, c.remaining) << c.line;
  }
}

// Covers an unknown keyword or kind, a missing, out-of-range or surplus argument, and a zero
// count.
TEST(FaultPlan, RefusesBadLines) {
  const char* bad[] = {"next sms drop",     "next send explode",  "next send http",
                       "next send http 42", "next send drop now", "next 0 send drop",
                       "clock soon",        "frobnicate",         "next send delay -1"};
  for (const char* line : bad) {
    ScriptCommand cmd;
    bool has = false;
    // The marker shows that a refusal writes its own message.
    std::string error = "<unset>";
    EXPECT_FALSE(ParseScriptLine(line, &cmd, &has, &error)) << line;
    EXPECT_NE(error, "<unset>") << line;
  }
  ScriptCommand cmd;
  // Starts true so that the comment line has to clear it: a line without a command succeeds but
  // yields none.
  bool has = true;
  std::string error;
  EXPECT_TRUE(ParseScriptLine("# comment", &cmd, &has, &error));
  EXPECT_FALSE(has);
  EXPECT_TRUE(ParseScriptLine("clock -90", &cmd, &has, &error));
  EXPECT_EQ(cmd.type, ScriptCommand::kClock);
  // The script counts seconds, the command milliseconds: -90 * 1000.
  EXPECT_EQ(cmd.clock_delta_ms, -90000);
}

TEST(FaultPlan, CountsDownAndMatchesKinds) {
  FaultPlan plan;
  plan.Add({"send", "drop", "", "", 2});
  plan.Add({"any", "noop", "", "", 1});
  plan.Add({"any", "tlsrefused", "", "", 1});
  EXPECT_EQ(plan.Take("status")->kind, "noop");  // "any" matches every kind
  // The "any" rule still left is a connection fault, so a request does not receive it.
  EXPECT_FALSE(plan.Take("status").has_value());
  EXPECT_EQ(plan.Take("send")->kind, "drop");
  EXPECT_EQ(plan.Take("send")->kind, "drop");
  EXPECT_FALSE(plan.Take("send").has_value());
  // Connection faults are only handed out at connection time.
  EXPECT_EQ(plan.TakeConnectionFault()->kind, "tlsrefused");
  EXPECT_FALSE(plan.TakeConnectionFault().has_value());
  plan.Add({"update", "http", "503", "", -1});
  // A count of -1 is not used up by taking.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(plan.Take("update")->arg1, "503");
  plan.Clear();
  EXPECT_EQ(plan.size(), 0u);
}

}  // namespace
}  // namespace msgserver
