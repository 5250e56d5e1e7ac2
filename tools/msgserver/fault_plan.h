// Faults the server is told to apply to coming requests, from a script file or the control path.
//
// Script lines (blank lines and "#" comments are skipped):
//   next [N] <keyword> <fault> [args]   apply to the next N (default 1) requests of that kind
//   always <keyword> <fault> [args]     apply to every request of that kind until "clear"
//   clear                               forget every fault
//   clock <+|->SECONDS                  move the server's clock (scheduling, status delay)
//   forget-requests                     empty the record of received requests
//   poll MS[,MS...]                     the poll intervals of the head line
// <keyword> is a request kind without "req" and "00" (status, send, sendmm, addscheduled,
// changescheduled, deletescheduled, getscheduled, update, capability, accountchange,
// queryregister, register, log) or "any".
// Faults: error LABEL [MESSAGE...], headerror LABEL [MESSAGE...], http CODE, badstatus,
// delay MS, drop, noop, garbage, pending (register), status LABEL [TEXT...] (send, sendmm:
// the final recipient status), tlsrefused (the next connection gets plain HTTP on a TLS port),
// nohead (the request is served and answered without the head line).
//
// Thread-safe: one lock guards the rule list.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace msgserver {

struct FaultRule {
  std::string keyword;  // request kind or "any"
  std::string kind;     // the fault's name
  std::string arg1;     // first argument (label, code, milliseconds)
  std::string arg2;     // the rest of the line (message, text)
  int remaining = 1;    // -1: always
};

struct ScriptCommand {
  enum Type { kRule, kClear, kClock, kForgetRequests, kPoll } type = kRule;
  FaultRule rule;
  int64_t clock_delta_ms = 0;
  std::string poll;
};

// Parses one script line. Returns false with `error` set for a bad line; true with
// `*has_command` false for a blank or comment line.
bool ParseScriptLine(const std::string& line, ScriptCommand* command, bool* has_command,
                     std::string* error);

// The keyword of a request line ("reqsend00" -> "send").
std::string RequestKind(const std::string& line_keyword);

class FaultPlan {
 public:
  void Add(const FaultRule& rule);
  void Clear();
  // The first rule for this request kind (or "any"), counted down; tlsrefused rules are skipped.
  std::optional<FaultRule> Take(const std::string& kind);
  // The first tlsrefused rule, counted down.
  std::optional<FaultRule> TakeConnectionFault();
  size_t size() const;

 private:
  std::optional<FaultRule> TakeIf(bool connection, const std::string& kind);
  mutable std::mutex lock_;
  std::vector<FaultRule> rules_;
};

}  // namespace msgserver
