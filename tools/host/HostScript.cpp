/*
 * Turns script text into HostCommand records and rejects wrong words, counts and numbers with a
 * reason, so that the runner gets input whose form is already checked. ParseHostScript cuts the
 * text into lines and hands each to ParseHostLine, which splits it into tokens and tries the two
 * tables of plain commands first, then the commands with their own arguments, and ParseForms last.
 * Tokens keep their offsets in the line, because some commands need the original text with its
 * inner blanks rather than the separate words. Nothing is shared between calls: results go out
 * through pointers, and a false return comes with a reason in *error.
 */
#include "tools/host/HostScript.h"

#include <cctype>
#include <cstdlib>
#include <utility>

namespace krhost {

namespace {

// A word with its half-open range [begin, end) in the line. The offsets let ParseSms and "modify"
// slice the original line, and let ParseAddinSend go on reading right after the command number.
struct Token {
  std::string text;
  size_t begin = 0;  // offset in the line
  size_t end = 0;
};

// A carriage return is not a blank here, so ParseHostLine has to strip it before splitting;
// otherwise it would stick to the last word.
bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Quotes mean nothing here. Commands that take quoted texts read the line again with SplitQuoted.
// A line of blanks gives no tokens, and no token is ever empty.
std::vector<Token> Split(const std::string& line) {
  std::vector<Token> tokens;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    if (at >= line.size()) break;
    const size_t begin = at;
    while (at < line.size() && !IsBlank(line[at])) ++at;
    tokens.push_back({line.substr(begin, at - begin), begin, at});
  }
  return tokens;
}

// Decimal, or hexadecimal after "0x"; nothing else, and nothing above max.
bool ParseNumber(const std::string& text, uint32_t max, uint32_t* value) {
  int base = 10;
  size_t at = 0;
  // A bare "0x" is too short for this branch, so it is read as decimal and fails at the "x".
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    at = 2;
  }
  if (at >= text.size()) return false;
  uint64_t result = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return false;
    // Cannot overflow: the result was at most max, a 32-bit value, before this step, so times 16
    // plus 15 still fits in 64 bits. Checking after every digit also stops an overlong number
    // early.
    result = result * base + static_cast<uint64_t>(digit);
    if (result > max) return false;
  }
  *value = static_cast<uint32_t>(result);
  return true;
}

// Reads a wait or delay up to kMaxScriptSeconds, which is 366 * 24 * 3600 = 31622400. ParseNumber
// also takes hexadecimal, so a "0x" prefix is refused separately; *seconds may already be written
// by then, so it counts only when the result is true.
bool ParseSeconds(const std::string& text, uint32_t* seconds, std::string* error) {
  if (!ParseNumber(text, kMaxScriptSeconds, seconds) || text.rfind("0x", 0) == 0) {
    *error = "\"" + text + "\" is not a number of seconds from 0 to " +
             std::to_string(kMaxScriptSeconds);
    return false;
  }
  return true;
}

// Takes the options off the end of the line first, since the text is unquoted and may hold any
// words; what is left from the third token on is the text.
bool ParseSms(const std::string& line, const std::vector<Token>& tokens, HostCommand* command,
              std::string* error) {
  if (tokens.size() < 3) {
    *error = "sms needs recipients and a text: sms TO,TO TEXT [at +SECONDS] [nocommit]";
    return false;
  }
  size_t last = tokens.size();  // tokens [2, last) are the text
  bool sawAt = false;
  bool sawNoCommit = false;
  // Each round removes one option, so the two may come in either order, each once. For "sms 1,2 hi
  // at +60 nocommit" there are 6 tokens: "nocommit" lowers last to 5, "at +60" lowers it to 3, and
  // the text is token 2, "hi".
  for (;;) {
    // The limit keeps at least one word of text: in "sms 1 nocommit" last is 3, so "nocommit" is
    // the message itself. A second "nocommit" stays in the text too.
    if (last > 3 && tokens[last - 1].text == "nocommit" && !sawNoCommit) {
      sawNoCommit = true;
      command->commit = false;
      --last;
      continue;
    }
    // Two tokens go here, hence the higher limit: "sms 1 at +5" sends the text "at +5". A longer
    // text whose last word but one is "at", such as "meet me at noon", is refused for its missing
    // "+" rather than sent.
    if (last > 4 && tokens[last - 2].text == "at" && !sawAt) {
      const std::string& when = tokens[last - 1].text;
      if (when.size() < 2 || when[0] != '+') {
        *error = "\"at\" takes +SECONDS, not \"" + when + "\"";
        return false;
      }
      if (!ParseSeconds(when.substr(1), &command->delaySeconds, error)) return false;
      sawAt = true;
      command->scheduled = true;
      last -= 2;
      continue;
    }
    break;
  }
  if (last <= 2) {
    *error = "sms needs a text";
    return false;
  }
  const std::string& list = tokens[1].text;
  size_t from = 0;
  for (;;) {
    // The part after the last comma is checked as well, so "1,,2" and "1," both fail on an empty
    // recipient. No other check is made on a number.
    const size_t comma = list.find(',', from);
    const std::string number =
        list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    if (number.empty()) {
      *error = "empty recipient in \"" + list + "\"";
      return false;
    }
    command->recipients.push_back(number);
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  // Sliced from the line instead of joined from tokens, so runs of blanks and tabs inside the text
  // survive.
  command->text = line.substr(tokens[2].begin, tokens[last - 1].end - tokens[2].begin);
  return true;
}

// Blank-separated words after `from`; a word in double quotes may hold blanks or be empty.
bool SplitQuoted(const std::string& line, size_t from, std::vector<std::string>* words,
                 std::string* error) {
  size_t at = from;
  for (;;) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    if (at >= line.size()) return true;
    // A quote opens a quoted text only at the start of a word; further inside it is an ordinary
    // character. There is no escape, so a quoted text cannot contain a double quote.
    if (line[at] == '"') {
      const size_t close = line.find('"', at + 1);
      if (close == std::string::npos) {
        *error = "a quoted text is not closed";
        return false;
      }
      words->push_back(line.substr(at + 1, close - at - 1));
      at = close + 1;
      // A closing quote must be followed by a blank or the line end, so "a"b is an error rather
      // than two words.
      if (at < line.size() && !IsBlank(line[at])) {
        *error = "a quoted text runs into the next word";
        return false;
      }
      continue;
    }
    const size_t begin = at;
    while (at < line.size() && !IsBlank(line[at])) ++at;
    words->push_back(line.substr(begin, at - begin));
  }
}

// Command 4 must have exactly three texts, and an empty one has to be written as "" to be counted.
// Every other command number is accepted but may carry no texts.
bool ParseAddinSend(const std::string& line, const std::vector<Token>& tokens, HostCommand* command,
                    std::string* error) {
  if (tokens.size() < 2 || !ParseNumber(tokens[1].text, 0xFFFFFFFFu, &command->value)) {
    *error = "addin-send takes a COMMAND (4 ID \"RECIPIENTS\" \"STATUSES\", 5, 8 ...)";
    return false;
  }
  if (!SplitQuoted(line, tokens[1].end, &command->texts, error)) return false;
  if (command->value == 4 && command->texts.size() != 3) {
    *error = "addin-send 4 takes ID \"RECIPIENTS\" \"STATUSES\"";
    return false;
  }
  if (command->value != 4 && !command->texts.empty()) {
    *error = "addin-send " + tokens[1].text + " takes no texts";
    return false;
  }
  return true;
}

// Checks the form only and converts nothing, because the word is passed on as text. Base 0 makes
// strtoll accept decimal, 0x hexadecimal and octal after a leading 0, so "010" passes and "08"
// does not.
bool IsNumber(const std::string& text, bool sign) {
  size_t at = sign && !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  // strtoll would itself skip blanks and take a sign; demanding a digit here refuses an empty
  // text, " 5" and "+-5".
  if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) return false;
  char* end = nullptr;
  std::strtoll(text.c_str() + at, &end, 0);
  return end != nullptr && *end == 0;
}

// The commands of a form's mail-client side; their words go to the runner as they are.
bool ParseForms(const std::string& line, const std::vector<Token>& tokens, HostCommand* command,
                bool* known, std::string* error) {
  const std::string& name = tokens[0].text;
  *known = true;
  std::vector<std::string> words;
  if (!SplitQuoted(line, 0, &words, error)) return false;
  // Cannot wrap below zero: the caller has found at least one token, so there is at least one
  // word, the command name.
  const size_t args = words.size() - 1;
  auto fail = [&](const std::string& usage) {
    *error = name + " takes " + usage;
    return false;
  };
  if (name == "item") {
    if (args != 1 || (words[1] != "sms" && words[1] != "mms")) return fail("sms or mms");
  } else if (name == "item-set") {
    static const char* const kNames[] = {"comment", "body",   "sender", "submit", "0x8004",
                                         "0x8028",  "0x8034", "0x8048", "0x8058", "0x8100"};
    bool named = false;
    for (const char* known_name : kNames) named = named || (args >= 1 && words[1] == known_name);
    if (args != 2 || !named) return fail("NAME VALUE (comment, body, sender, submit, 0x8004 ...)");
    // The sign is required, not just allowed, so "submit 60" is refused. Looking at words[2][0] is
    // valid because IsNumber has already refused an empty text.
    if (words[1] == "submit" &&
        (!IsNumber(words[2], true) || (words[2][0] != '+' && words[2][0] != '-')))
      return fail("submit +SECONDS or -SECONDS");
    // Of the names starting with 0x8, only 0x8004 takes free text; the others need a number. The
    // values of comment, body and sender are not checked either.
    if (words[1].rfind("0x8", 0) == 0 && words[1] != "0x8004" && !IsNumber(words[2], true))
      return fail(words[1] + " NUMBER");
  } else if (name == "item-show") {
    if (args != 0) return fail("no arguments");
  } else if (name == "open") {
    if (args != 1 || !IsNumber(words[1], true)) return fail("a VERB");
  } else if (name == "site-status" || name == "view-status") {
    if (args != 1 || !IsNumber(words[1], false)) return fail("BITS");
  } else if (name == "form") {
    const bool ok = (args == 2 && words[1] == "shutdown" && IsNumber(words[2], false)) ||
                    (args == 1 && (words[1] == "release" || words[1] == "delete")) ||
                    (args == 2 && words[1] == "delete" && words[2] == "quiet") ||
                    (args == 2 && words[1] == "render");
    if (!ok) return fail("shutdown OPTIONS, delete [quiet], render PATH or release");
  } else if (name == "wait-sink") {
    // Parsed only to check it; the runner gets the seconds as a word in texts, like the other
    // arguments.
    uint32_t seconds = 0;
    if (args != 2) return fail("NAME SECONDS");
    if (!ParseSeconds(words[2], &seconds, error)) return false;
  } else {
    *known = false;
    return true;
  }
  // Reached only when one of the branches above accepted its words. texts[0] is the command name,
  // which tells the runner which of these commands it has, as they all share one kind.
  command->kind = CommandKind::Forms;
  command->texts = std::move(words);
  return true;
}

// A command without arguments. Adding a row to the table below is enough to have it parsed.
struct Simple {
  const char* name;
  CommandKind kind;
};

constexpr Simple kSimple[] = {
    {"commit", CommandKind::Commit},
    {"find", CommandKind::Find},
    {"query-account", CommandKind::QueryAccount},
    {"isidle", CommandKind::IsIdle},
    {"uninit", CommandKind::Uninit},
    {"release", CommandKind::Release},
    {"kill-engine", CommandKind::KillEngine},
    {"about", CommandKind::About},
    {"options", CommandKind::Options},
    {"signatures", CommandKind::Signatures},
    {"templates", CommandKind::Templates},
    {"usage-reminder", CommandKind::UsageReminder},
    {"try-update", CommandKind::TryUpdate},
    {"click-balloon", CommandKind::ClickBalloon},
    {"close-mail-window", CommandKind::CloseMailWindow},
    {"email-notifications", CommandKind::EmailNotifications},
    {"delivery-status", CommandKind::DeliveryStatus},
};

// A command with one word out of two: the first gives value 1.
struct Choice {
  // For example "client-update" alone gives value 0 and "client-update force" gives 1, while
  // "tray" alone is an error because its second word is not null.
  const char* name;
  CommandKind kind;
  const char* one;
  const char* zero;  // null: the word may be left out (value 0)
};

constexpr Choice kChoices[] = {
    {"register", CommandKind::Register, "first", "again"},
    {"client-update", CommandKind::ClientUpdate, "force", nullptr},
    {"tray", CommandKind::Tray, "show", "hide"},
};

}  // namespace

// The command is reset first, so fields a line does not set keep their defaults. The default kind
// is Commit, so a caller must look at *skipped before using the result, and must ignore *command
// after false, when it may be half filled.
bool ParseHostLine(const std::string& raw, HostCommand* command, bool* skipped,
                   std::string* error) {
  std::string line = raw;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  *command = HostCommand{};
  *skipped = false;
  const std::vector<Token> tokens = Split(line);
  // Tokens are never empty, so the first character exists. Leading blanks are already gone, so an
  // indented "#" starts a comment too.
  if (tokens.empty() || tokens[0].text[0] == '#') {
    *skipped = true;
    return true;
  }
  const std::string& name = tokens[0].text;
  const size_t args = tokens.size() - 1;
  for (const Simple& simple : kSimple) {
    if (name != simple.name) continue;
    if (args != 0) {
      *error = name + " takes no arguments";
      return false;
    }
    command->kind = simple.kind;
    return true;
  }
  for (const Choice& choice : kChoices) {
    if (name != choice.name) continue;
    command->kind = choice.kind;
    if (args == 1 && tokens[1].text == choice.one) {
      command->value = 1;
      return true;
    }
    // The value stays 0 from the reset, both for the second word and for a word left out.
    if ((args == 1 && choice.zero != nullptr && tokens[1].text == choice.zero) ||
        (args == 0 && choice.zero == nullptr))
      return true;
    *error =
        name + " takes " + choice.one +
        (choice.zero != nullptr ? std::string(" or ") + choice.zero : std::string(" or nothing"));
    return false;
  }
  if (name == "delivery-status-file") {
    if (args != 1) {
      *error = name + " takes FILE";
      return false;
    }
    command->kind = CommandKind::DeliveryStatusFile;
    command->texts = {tokens[1].text};
    return true;
  }
  if (name == "wait-balloon" || name == "wait-dialog") {
    command->kind = name == "wait-balloon" ? CommandKind::WaitBalloon : CommandKind::WaitDialog;
    if (args != 1) {
      *error = name + " takes SECONDS";
      return false;
    }
    return ParseSeconds(tokens[1].text, &command->seconds, error);
  }
  if (name == "sms") {
    command->kind = CommandKind::Sms;
    return ParseSms(line, tokens, command, error);
  }
  if (name == "modify") {
    command->kind = CommandKind::Modify;
    // Everything from the first argument on is the text, inner blanks included. Trailing blanks
    // are cut, so "modify" followed only by blanks gives an empty text, the same as no text.
    if (args > 0) command->text = line.substr(tokens[1].begin);
    while (!command->text.empty() && IsBlank(command->text.back())) command->text.pop_back();
    return true;
  }
  if (name == "remove" || name == "notify") {
    command->kind = name == "remove" ? CommandKind::Remove : CommandKind::Notify;
    if (args != 1 || !ParseNumber(tokens[1].text, 0xFFFFFFFFu, &command->value)) {
      *error = name + (name == "remove" ? " takes one MASK" : " takes one CODE") +
               " (decimal or 0x hexadecimal)";
      return false;
    }
    return true;
  }
  if (name == "wait-final") {
    command->kind = CommandKind::WaitFinal;
    if (args != 1) {
      *error = "wait-final takes SECONDS";
      return false;
    }
    return ParseSeconds(tokens[1].text, &command->seconds, error);
  }
  if (name == "wait-status") {
    command->kind = CommandKind::WaitStatus;
    if (args != 2 || !ParseNumber(tokens[1].text, 0xFFFFFFFFu, &command->value)) {
      *error = "wait-status takes STATUS SECONDS";
      return false;
    }
    // STATUS may be hexadecimal, but the seconds may not be written with "0x".
    return ParseSeconds(tokens[2].text, &command->seconds, error);
  }
  if (name == "formserver") {
    command->kind = CommandKind::FormServer;
    if (args != 1 || (tokens[1].text != "start" && tokens[1].text != "stop")) {
      *error = "formserver takes start or stop";
      return false;
    }
    command->start = tokens[1].text == "start";
    return true;
  }
  if (name == "mail-window") {
    command->kind = CommandKind::MailWindow;
    if (args > 1 || (args == 1 && tokens[1].text != "ignore-close")) {
      *error = "mail-window takes nothing or ignore-close";
      return false;
    }
    command->ignoreClose = args == 1;
    return true;
  }
  if (name == "serve") {
    command->kind = CommandKind::Serve;
    if (args != 1) {
      *error = "serve takes SECONDS";
      return false;
    }
    return ParseSeconds(tokens[1].text, &command->seconds, error);
  }
  if (name == "compose") {
    command->kind = CommandKind::Compose;
    if (args != 1 || (tokens[1].text != "sms" && tokens[1].text != "mms")) {
      *error = "compose takes sms or mms";
      return false;
    }
    command->value = tokens[1].text == "mms" ? 4 : 0;
    return true;
  }
  if (name == "wait-submitted" || name == "wait-item-final" || name == "wait-ui-script") {
    command->kind = name == "wait-submitted"    ? CommandKind::WaitSubmitted
                    : name == "wait-item-final" ? CommandKind::WaitItemFinal
                                                : CommandKind::WaitUiScript;
    if (args != 1) {
      *error = name + " takes SECONDS";
      return false;
    }
    return ParseSeconds(tokens[1].text, &command->seconds, error);
  }
  if (name == "addin-send") {
    command->kind = CommandKind::AddinSend;
    return ParseAddinSend(line, tokens, command, error);
  }
  // ParseForms returns true both for a command it accepted and for a name it does not have; known
  // tells the two apart. It splits the line before it looks at the name, so an unknown command
  // with an unclosed quote is reported for the quote.
  bool known = false;
  if (!ParseForms(line, tokens, command, &known, error)) return false;
  if (known) return true;
  *error = "unknown command \"" + name + "\"";
  return false;
}

// Collects into a local list and replaces *commands only at the end, so earlier contents are
// dropped, not added to.
bool ParseHostScript(const std::string& text, std::vector<HostCommand>* commands,
                     std::string* error) {
  std::vector<HostCommand> parsed;
  size_t from = 0;
  int number = 0;
  // With "<=" a text ending in a line feed gets one more round with an empty line, which is
  // skipped; an empty script likewise succeeds with no commands. The loop ends at the break, when
  // no line feed is left.
  while (from <= text.size()) {
    const size_t end = text.find('\n', from);
    const std::string line =
        text.substr(from, end == std::string::npos ? std::string::npos : end - from);
    // Counts skipped lines too, so the number in an error and in command.line matches what an
    // editor shows.
    ++number;
    HostCommand command;
    bool skipped = false;
    std::string reason;
    if (!ParseHostLine(line, &command, &skipped, &reason)) {
      *error = "line " + std::to_string(number) + ": " + reason;
      commands->clear();
      return false;
    }
    if (!skipped) {
      command.line = number;
      parsed.push_back(std::move(command));
    }
    if (end == std::string::npos) break;
    from = end + 1;
  }
  *commands = std::move(parsed);
  return true;
}

}  // namespace krhost
