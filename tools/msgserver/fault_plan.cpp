/*
 * Turns script lines into commands and holds the rules that make the server misbehave on purpose.
 * A line is checked completely while it is parsed, so a rule that reaches the plan has a known
 * request kind, a known fault and, for http and delay, a number in range. The plan is an ordered
 * list: a request takes the first rule that fits it, and a rule with a count disappears after its
 * last use.
 */
#include "tools/msgserver/fault_plan.h"

#include <set>
#include <sstream>

#include "tools/msgserver/wire_text.h"

namespace msgserver {
namespace {

// The names a rule may use, in the form RequestKind returns. A new request kind must be added here
// before a script can name it.
const std::set<std::string>& Keywords() {
  static const std::set<std::string> k = {"any",
                                          "status",
                                          "send",
                                          "sendmm",
                                          "addscheduled",
                                          "changescheduled",
                                          "deletescheduled",
                                          "getscheduled",
                                          "update",
                                          "capability",
                                          "accountchange",
                                          "queryregister",
                                          "register",
                                          "log"};
  return k;
}

// Fault name -> number of required arguments, and whether free text follows.
struct FaultShape {
  int required;
  bool text;
};

// The one list of known fault names; a name missing here makes the parser refuse the line.
const std::optional<FaultShape> Shape(const std::string& kind) {
  if (kind == "error" || kind == "headerror" || kind == "status") return FaultShape{1, true};
  if (kind == "http" || kind == "delay") return FaultShape{1, false};
  if (kind == "badstatus" || kind == "drop" || kind == "noop" || kind == "garbage" ||
      kind == "pending" || kind == "tlsrefused" || kind == "nohead")
    return FaultShape{0, false};
  return std::nullopt;
}

}  // namespace

// A word without the prefix or suffix passes through unchanged, so request lines and script words
// can use the same function.
std::string RequestKind(const std::string& line_keyword) {
  std::string k = line_keyword;
  if (k.starts_with("req")) k.erase(0, 3);
  if (k.size() >= 2 && k.ends_with("00")) k.erase(k.size() - 2);
  return k;
}

// The command is built in a local and copied out only at the end, so a bad line leaves the
// caller's command as it was. For example, "next 2 send http 503" gives keyword "send", remaining
// 2, kind "http" and arg1 "503".
bool ParseScriptLine(const std::string& raw, ScriptCommand* command, bool* has_command,
                     std::string* error) {
  *has_command = false;
  std::string line = Trim(raw);
  if (!line.empty() && line.back() == '\r') line = Trim(line.substr(0, line.size() - 1));
  if (line.empty() || line[0] == '#') return true;
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  ScriptCommand c;
  if (verb == "clear") {
    c.type = ScriptCommand::kClear;
  } else if (verb == "forget-requests") {
    c.type = ScriptCommand::kForgetRequests;
  } else if (verb == "poll") {
    in >> c.poll;
    bool ok = !c.poll.empty();
    for (const std::string& ms : SplitAll(c.poll, ",")) {
      int64_t v = 0;
      // Each interval may be from 0 to 86400000 ms, which is one day. Once one part fails, the
      // others are not parsed.
      ok = ok && ParseInt64(ms, &v) && v >= 0 && v <= 86400000;
    }
    // The list must be a single word. In "poll 100 200" the second number ends up here and the
    // line is refused.
    std::string rest;
    in >> rest;
    if (!ok || !rest.empty()) {
      *error = "poll needs milliseconds separated by commas";
      return false;
    }
    c.type = ScriptCommand::kPoll;
  } else if (verb == "clock") {
    std::string delta;
    in >> delta;
    int64_t seconds = 0;
    // Only a plus is taken off; a minus stays for ParseInt64 to read. "+60" becomes 60 seconds and
    // then 60000 ms.
    std::string digits = delta.starts_with("+") ? delta.substr(1) : delta;
    // The limit is 100 years of 365 days, 3153600000 seconds. That does not fit in 32 bits, hence
    // the LL, and times 1000 it is still far inside 64 bits.
    if (!ParseInt64(digits, &seconds) || seconds > 100LL * 365 * 86400 ||
        seconds < -100LL * 365 * 86400) {
      *error = "clock needs +SECONDS or -SECONDS";
      return false;
    }
    c.type = ScriptCommand::kClock;
    c.clock_delta_ms = seconds * 1000;
  } else if (verb == "next" || verb == "always") {
    std::string token;
    in >> token;
    int64_t count = 1;
    // The count is optional, so the word is first tried as a number; if it is not one, it is
    // already the request kind. After "always" no number is tried, and "always 3 send" fails with
    // an unknown request kind.
    if (verb == "next" && ParseInt64(token, &count)) {
      if (count < 1 || count > 1000000) {
        *error = "count out of range";
        return false;
      }
      in >> token;
    }
    c.rule.remaining = verb == "always" ? -1 : static_cast<int>(count);
    // Because the word goes through RequestKind, a script may also write the wire form, such as
    // "reqsend00".
    c.rule.keyword = RequestKind(token);
    if (!Keywords().count(c.rule.keyword)) {
      *error = "unknown request kind '" + token + "'";
      return false;
    }
    in >> c.rule.kind;
    std::optional<FaultShape> shape = Shape(c.rule.kind);
    if (!shape) {
      *error = "unknown fault '" + c.rule.kind + "'";
      return false;
    }
    if (shape->required > 0) {
      in >> c.rule.arg1;
      if (c.rule.arg1.empty()) {
        *error = "fault '" + c.rule.kind + "' needs an argument";
        return false;
      }
    }
    // The argument stays text in the rule; the check here is so that a bad number is reported with
    // the script and not when the fault is applied. A delay may be at most 600000 ms, ten minutes.
    if (c.rule.kind == "http" || c.rule.kind == "delay") {
      int64_t v = 0;
      bool ok = ParseInt64(c.rule.arg1, &v);
      if (c.rule.kind == "http") ok = ok && v >= 100 && v <= 999;
      if (c.rule.kind == "delay") ok = ok && v >= 0 && v <= 600000;
      if (!ok) {
        *error = "bad number for '" + c.rule.kind + "'";
        return false;
      }
    }
    // The remainder of the line is read whole, so a message keeps the spaces between its words.
    std::string rest;
    std::getline(in, rest);
    rest = Trim(rest);
    if (shape->text) {
      c.rule.arg2 = rest;
    } else if (!rest.empty()) {
      *error = "unexpected text after fault '" + c.rule.kind + "'";
      return false;
    }
  } else {
    *error = "unknown command '" + verb + "'";
    return false;
  }
  *command = c;
  *has_command = true;
  return true;
}

void FaultPlan::Add(const FaultRule& rule) {
  std::lock_guard<std::mutex> hold(lock_);
  rules_.push_back(rule);
}

void FaultPlan::Clear() {
  std::lock_guard<std::mutex> hold(lock_);
  rules_.clear();
}

size_t FaultPlan::size() const {
  std::lock_guard<std::mutex> hold(lock_);
  return rules_.size();
}

std::optional<FaultRule> FaultPlan::Take(const std::string& kind) {
  return TakeIf(false, kind);
}

std::optional<FaultRule> FaultPlan::TakeConnectionFault() {
  return TakeIf(true, "");
}

// Search and countdown happen under one lock, so two connections cannot both use up the last count
// of a rule. Rules are tried in the order they were added: an "always" rule hides later ones for
// the same kind until Clear.
std::optional<FaultRule> FaultPlan::TakeIf(bool connection, const std::string& kind) {
  std::lock_guard<std::mutex> hold(lock_);
  for (auto it = rules_.begin(); it != rules_.end(); ++it) {
    // For tlsrefused the keyword is not looked at, because the fault strikes before a request has
    // been read.
    bool is_connection = it->kind == "tlsrefused";
    if (is_connection != connection) continue;
    if (!connection && it->keyword != "any" && it->keyword != kind) continue;
    FaultRule taken = *it;
    // A remaining of -1 fails the first test, so it is never counted down and the rule stays. The
    // copy is taken beforehand because erase destroys the element; it therefore carries the count
    // from before this use.
    if (it->remaining > 0 && --it->remaining == 0) rules_.erase(it);
    return taken;
  }
  return std::nullopt;
}

}  // namespace msgserver
