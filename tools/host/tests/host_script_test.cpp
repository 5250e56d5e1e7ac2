/*
 * Checks how lines of kr_host's script language become HostCommand values, without starting any
 * process. Accepted lines go through Parse, which requires success and hands back the command for
 * a comparison of its fields. Refused lines go straight to ParseHostLine, and the tests look at
 * the error it leaves. Whole scripts go through ParseHostScript, where line numbers, blanks and
 * the fate of commands before a bad line matter. Most checks run over tables and add the script
 * line to the failure message, so a failing row can be told from the others.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/host/HostScript.h"

namespace {

using krhost::CommandKind;
using krhost::HostCommand;
using krhost::ParseHostLine;
using krhost::ParseHostScript;

// Uses EXPECT because GoogleTest's ASSERT macros work only in functions that return void. After a
// failure the command is therefore still returned, and the caller's own checks run on it.
HostCommand Parse(const std::string& line) {
  HostCommand command;
  // The start values are deliberately wrong ones. A parser that leaves value alone returns
  // 0xdeadbeef where the tables expect 0, and one that never clears skipped fails the check below.
  command.value = 0xdeadbeef;
  bool skipped = true;
  std::string error = "unset";
  EXPECT_TRUE(ParseHostLine(line, &command, &skipped, &error)) << line << ": " << error;
  EXPECT_FALSE(skipped) << line;
  return command;
}

TEST(HostScript, SmsTakesRecipientsTextAndTrailingOptionsInEitherOrder) {
  struct Case {
    const char* line;
    std::vector<std::string> to;
    const char* text;
    // Kept apart from the delay because "at +0" is a schedule too: it gives true with 0 seconds,
    // while a line without the option gives false with 0 seconds.
    bool scheduled;
    uint32_t delay;
    bool commit;
  };
  // Options are taken from the end of the text only, and at least one word must remain. In "Meet
  // at noon at +60" the last two words become the delay of 60 and the first "at" stays text; in
  // "at +5" nothing would be left, so the whole is the text. Runs of spaces inside the text are
  // kept, and a tab in front or a CR at the end is dropped.
  const Case cases[] = {
      {"sms +4790000001 Hello", {"+4790000001"}, "Hello", false, 0, true},
      {"sms +1,+2,+3 Hello  there,  you", {"+1", "+2", "+3"}, "Hello  there,  you", false, 0, true},
      {"sms +1 Meet at noon at +60", {"+1"}, "Meet at noon", true, 60, true},
      {"sms +1 Hi nocommit", {"+1"}, "Hi", false, 0, false},
      {"sms +1 Hi at +5 nocommit", {"+1"}, "Hi", true, 5, false},
      {"sms +1 Hi nocommit at +5", {"+1"}, "Hi", true, 5, false},
      {"\tsms +1 Hi at +0\r", {"+1"}, "Hi", true, 0, true},
      // A lone word that looks like an option is the text itself.
      {"sms +1 nocommit", {"+1"}, "nocommit", false, 0, true},
      {"sms +1 at +5", {"+1"}, "at +5", false, 0, true},
  };
  for (const Case& c : cases) {
    const HostCommand command = Parse(c.line);
    EXPECT_EQ(command.kind, CommandKind::Sms) << c.line;
    EXPECT_EQ(command.recipients, c.to) << c.line;
    EXPECT_EQ(command.text, c.text) << c.line;
    EXPECT_EQ(command.scheduled, c.scheduled) << c.line;
    EXPECT_EQ(command.delaySeconds, c.delay) << c.line;
    EXPECT_EQ(command.commit, c.commit) << c.line;
  }
}

TEST(HostScript, CommandsWithValues) {
  struct Case {
    const char* line;
    CommandKind kind;
    // One field with a meaning set by the command: a mask for remove, a code for notify, a status
    // for wait-status, and a choice for others, such as 1 for "register first" and 0 for "register
    // again".
    uint32_t value;
    // Time limits go here and not into value. "wait-status 4 30" fills both, with value 4 and
    // seconds 30, while "wait-final 90" leaves value at 0.
    uint32_t seconds;
    const char* text;
  };
  // Masks may be hexadecimal or decimal: 0x24 is 36, and 4294967295 is the largest value that 32
  // bits hold. The text of modify loses the spaces at its ends but keeps those between words, and
  // modify without a text is accepted.
  const Case cases[] = {
      {"commit", CommandKind::Commit, 0, 0, ""},
      {"find", CommandKind::Find, 0, 0, ""},
      {"query-account", CommandKind::QueryAccount, 0, 0, ""},
      {"isidle", CommandKind::IsIdle, 0, 0, ""},
      {"uninit", CommandKind::Uninit, 0, 0, ""},
      {"release", CommandKind::Release, 0, 0, ""},
      {"kill-engine", CommandKind::KillEngine, 0, 0, ""},
      {"modify", CommandKind::Modify, 0, 0, ""},
      {"modify  New text, with spaces  ", CommandKind::Modify, 0, 0, "New text, with spaces"},
      {"remove 0x24", CommandKind::Remove, 0x24, 0, ""},
      {"remove 4294967295", CommandKind::Remove, 0xFFFFFFFFu, 0, ""},
      {"notify 0", CommandKind::Notify, 0, 0, ""},
      {"notify 2", CommandKind::Notify, 2, 0, ""},
      {"wait-final 90", CommandKind::WaitFinal, 0, 90, ""},
      {"wait-status 4 30", CommandKind::WaitStatus, 4, 30, ""},
      {"register first", CommandKind::Register, 1, 0, ""},
      {"register again", CommandKind::Register, 0, 0, ""},
      {"about", CommandKind::About, 0, 0, ""},
      {"options", CommandKind::Options, 0, 0, ""},
      {"signatures", CommandKind::Signatures, 0, 0, ""},
      {"templates", CommandKind::Templates, 0, 0, ""},
      {"usage-reminder", CommandKind::UsageReminder, 0, 0, ""},
      {"client-update", CommandKind::ClientUpdate, 0, 0, ""},
      {"client-update force", CommandKind::ClientUpdate, 1, 0, ""},
      {"try-update", CommandKind::TryUpdate, 0, 0, ""},
      {"tray show", CommandKind::Tray, 1, 0, ""},
      {"tray hide", CommandKind::Tray, 0, 0, ""},
      {"click-balloon", CommandKind::ClickBalloon, 0, 0, ""},
      {"wait-balloon 30", CommandKind::WaitBalloon, 0, 30, ""},
      {"wait-dialog 20", CommandKind::WaitDialog, 0, 20, ""},
      {"email-notifications", CommandKind::EmailNotifications, 0, 0, ""},
      {"delivery-status", CommandKind::DeliveryStatus, 0, 0, ""},
  };
  for (const Case& c : cases) {
    const HostCommand command = Parse(c.line);
    EXPECT_EQ(command.kind, c.kind) << c.line;
    // Checked on every row, so a command without a number must also set value to 0 in place of the
    // one Parse put there.
    EXPECT_EQ(command.value, c.value) << c.line;
    EXPECT_EQ(command.seconds, c.seconds) << c.line;
    EXPECT_EQ(command.text, c.text) << c.line;
  }
}

TEST(HostScript, BadLinesAreRefusedWithAReason) {
  struct Case {
    const char* line;
    const char* reason;  // a part of the error text
  };
  // The rows sit on the edges of what is accepted. 0x100000000 is one more than a 32-bit mask can
  // hold, and "+1," fails because the comma opens a second, empty recipient. Seconds are stricter
  // than masks: 0x10 is refused, and so is 40000000, although it would fit in 32 bits. Command
  // names are matched by case, so "SMS" is unknown.
  const Case cases[] = {
      {"send +1 Hi", "unknown command \"send\""},
      {"SMS +1 Hi", "unknown command"},
      {"sms", "needs recipients and a text"},
      {"sms +1", "needs recipients and a text"},
      {"sms +1,,+2 Hi", "empty recipient"},
      {"sms +1, Hi", "empty recipient"},
      {"sms +1 Hi at 60", "takes +SECONDS"},
      {"sms +1 Hi at +1e3", "not a number of seconds"},
      {"sms +1 Hi at +99999999999", "not a number of seconds"},
      {"sms +1 Hi at +-5", "not a number of seconds"},
      {"commit now", "takes no arguments"},
      {"kill-engine 9", "takes no arguments"},
      {"remove", "takes one MASK"},
      {"remove 0x", "takes one MASK"},
      {"remove 0x100000000", "takes one MASK"},
      {"remove -1", "takes one MASK"},
      {"notify x", "takes one CODE"},
      {"notify 1 2", "takes one CODE"},
      {"wait-final", "takes SECONDS"},
      {"wait-final 0x10", "not a number of seconds"},
      {"wait-final 40000000", "not a number of seconds"},
      {"wait-status 4", "takes STATUS SECONDS"},
      {"register", "takes first or again"},
      {"register now", "takes first or again"},
      {"client-update now", "takes force or nothing"},
      {"tray", "takes show or hide"},
      {"about 1", "takes no arguments"},
      {"wait-balloon", "takes SECONDS"},
  };
  for (const Case& c : cases) {
    HostCommand command;
    bool skipped = true;
    std::string error;
    EXPECT_FALSE(ParseHostLine(c.line, &command, &skipped, &error)) << c.line;
    // Only a part of the message is compared, so its wording around that part may change without
    // breaking the test.
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.line << " gave: " << error;
  }
}

TEST(HostScript, ScriptSkipsBlanksAndCommentsAndStopsAtTheFirstBadLine) {
  std::vector<HostCommand> commands;
  std::string error;
  ASSERT_TRUE(ParseHostScript(
      "# the demo\r\n\r\nsms +1,+2 Hello\r\n  \n  # note\ncommit\nwait-final 5", &commands, &error))
      << error;
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0].kind, CommandKind::Sms);
  EXPECT_EQ(commands[0].line, 3);
  EXPECT_EQ(commands[0].text, "Hello") << "the CR of a CR LF line end is not text";
  EXPECT_EQ(commands[1].line, 6);
  EXPECT_EQ(commands[2].kind, CommandKind::WaitFinal);
  EXPECT_EQ(commands[2].line, 7);

  // The vector still holds the three commands of the first script, and two good lines come before
  // the bad one. It must be empty afterwards, so a failure drops both the old content and what was
  // parsed so far.
  ASSERT_FALSE(ParseHostScript("commit\nsms +1 Hi\nfrobnicate\nrelease\n", &commands, &error));
  EXPECT_EQ(error, "line 3: unknown command \"frobnicate\"");
  EXPECT_TRUE(commands.empty()) << "nothing of a bad script is played";

  // An empty script is valid and yields no commands.
  ASSERT_TRUE(ParseHostScript("", &commands, &error));
  EXPECT_TRUE(commands.empty());
}

}  // namespace

namespace {

TEST(HostScript, MailClientWindowCommands) {
  HostCommand command = Parse("mail-window");
  EXPECT_EQ(command.kind, CommandKind::MailWindow);
  EXPECT_FALSE(command.ignoreClose);
  // The option is the only difference between the two forms of the command; the plain form has to
  // leave ignoreClose false.
  command = Parse("mail-window ignore-close");
  EXPECT_EQ(command.kind, CommandKind::MailWindow);
  EXPECT_TRUE(command.ignoreClose);
  EXPECT_EQ(Parse("close-mail-window").kind, CommandKind::CloseMailWindow);
  command = Parse("serve 30");
  EXPECT_EQ(command.kind, CommandKind::Serve);
  EXPECT_EQ(command.seconds, 30u);
  for (const char* bad : {"mail-window stay", "mail-window ignore-close x", "close-mail-window now",
                          "serve", "serve -1", "serve 0x10", "serve 1 2"}) {
    HostCommand ignored;
    bool skipped = false;
    std::string error;
    EXPECT_FALSE(ParseHostLine(bad, &ignored, &skipped, &error)) << bad;
    // Some reason must be given, but these rows leave its wording open, unlike the table of
    // refused lines above.
    EXPECT_FALSE(error.empty()) << bad;
  }
}

TEST(HostScript, TheAddinsRoadCommands) {
  struct Case {
    const char* line;
    CommandKind kind;
    // For compose this is the kind of message: 0 for sms and 4 for mms. The wait commands leave it
    // at 0.
    uint32_t value;
    uint32_t seconds;
  };
  // Each element names its type, because a range-for over a braced list has to deduce one common
  // element type and cannot do so from bare inner braces.
  for (const Case& c : {Case{"compose sms", CommandKind::Compose, 0, 0},
                        Case{"compose mms", CommandKind::Compose, 4, 0},
                        Case{"wait-submitted 60", CommandKind::WaitSubmitted, 0, 60},
                        Case{"wait-item-final 240", CommandKind::WaitItemFinal, 0, 240},
                        Case{"wait-ui-script 120", CommandKind::WaitUiScript, 0, 120}}) {
    const HostCommand command = Parse(c.line);
    EXPECT_EQ(command.kind, c.kind) << c.line;
    EXPECT_EQ(command.value, c.value) << c.line;
    EXPECT_EQ(command.seconds, c.seconds) << c.line;
  }
  // Each command is tried with its argument missing, with a wrong one, or with one too many, as in
  // "compose sms mms".
  for (const char* bad : {"compose", "compose fax", "compose sms mms", "wait-submitted",
                          "wait-submitted soon", "wait-item-final -1", "wait-item-final 1 2",
                          "wait-ui-script", "wait-ui-script done", "wait-ui-script 1 2"}) {
    HostCommand ignored;
    bool skipped = false;
    std::string error;
    EXPECT_FALSE(ParseHostLine(bad, &ignored, &skipped, &error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

}  // namespace
