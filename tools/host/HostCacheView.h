// What the mail-client stand-in last read of the engine's cache: one entry per message, keyed by
// its entry id (its GUID or its place when it has none), with the state a user would see. Each
// re-read of the cache is compared with it, and the messages whose state changed are reported as
// one line each.
//
// Used on the stand-in's main thread only.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace krhost {

class HostCacheView {
 public:
  struct State {
    std::string entryId;
    std::string guid;
    int status = -1;
    std::string errorText;
    std::string recipients;  // each recipient's number, label and text
    bool final = false;
    bool operator==(const State&) const = default;
  };

  // Takes the envelopes of a fresh read of the whole cache, in the cache's order. Answers a line
  // for each message that is new or whose state changed, and for each that left the cache.
  // An envelope that does not parse is reported once and otherwise left out.
  std::vector<std::string> Update(const std::vector<std::string>& envelopes);

  // True when at least one message was seen and every message now in the cache is final.
  bool AllFinal() const;
  // The status of the message with this entry id in the last read; -1 when it is not there.
  int StatusOf(const std::string& entryId) const;
  const std::map<std::string, State>& Messages() const { return m_messages; }

  // The line printed for a message's state.
  static std::string Describe(const State& state);
  // The state of one envelope; false when it does not parse.
  static bool StateOf(const std::string& envelope, State* state);

 private:
  std::map<std::string, State> m_messages;
  bool m_seenAny = false;
};

}  // namespace krhost
