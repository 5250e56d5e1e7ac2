/*
 * Turns each full read of the engine's cache into printable lines by comparing it with the read
 * before. Update parses the envelopes through StateOf, keys the resulting states and renders new
 * or changed ones with Describe; the new map then replaces the old one as the basis of the next
 * comparison. AllFinal and StatusOf answer from what the latest Update left, so they are only as
 * fresh as that call.
 */
#include "tools/host/HostCacheView.h"

#include "common/shared/KrMessage/CKrMessage.h"
#include "common/shared/Utils/DiagnosticNames.h"

namespace krhost {

namespace {

// Keeps a text on one line: a quote or backslash gets a backslash before it, and each line break
// character becomes a space, so a CR LF pair gives two.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n' || c == '\r') {
      out += ' ';
      continue;
    }
    out += c;
  }
  return out + "\"";
}

}  // namespace

// A failed parse leaves the output untouched. The recipients are flattened into one string, so
// comparing two states also notices a change in a single recipient's label or text.
bool HostCacheView::StateOf(const std::string& envelope, State* state) {
  CKrMessage message;
  if (FAILED(message.Construct(envelope))) return false;
  state->entryId = message.GetEntryId();
  state->guid = message.GetGuid();
  state->status = message.GetStatus();
  state->errorText = message.GetErrorText();
  state->final = message.HasFinalStatus() != 0;
  std::string recipients;
  for (const int list : {RECIPIENTS_TO, RECIPIENTS_CC, RECIPIENTS_BCC}) {
    const CMsgRecipientList* members = message.GetRecipientList(list);
    if (members == nullptr) continue;
    for (const auto& recipient : *members) {
      if (!recipients.empty()) recipients += ", ";
      const std::string& label = recipient->GetStatusLabel();
      recipients += recipient->GetMsisdn() + " " + (label.empty() ? "-" : label) + " " +
                    Quoted(recipient->GetStatusText());
    }
  }
  state->recipients = recipients;
  return true;
}

std::string HostCacheView::Describe(const State& state) {
  std::string line = "message " + (state.entryId.empty() ? std::string("-") : state.entryId) +
                     " guid " + (state.guid.empty() ? std::string("-") : state.guid) + " status " +
                     std::to_string(state.status) + " " +
                     GetMsgStatusName(static_cast<DWORD>(state.status));
  if (state.final) line += " final";
  line += ": " + (state.recipients.empty() ? std::string("(no recipients)") : state.recipients);
  if (!state.errorText.empty()) line += "; error " + Quoted(state.errorText);
  return line;
}

std::vector<std::string> HostCacheView::Update(const std::vector<std::string>& envelopes) {
  std::vector<std::string> lines;
  std::map<std::string, State> now;
  for (size_t index = 0; index < envelopes.size(); ++index) {
    State state;
    if (!StateOf(envelopes[index], &state)) {
      // The key is the place, so the line comes again only when an index that held no unreadable
      // envelope in the last read now has one.
      const std::string key = "#unreadable" + std::to_string(index);
      if (m_messages.count(key) == 0)
        lines.push_back("message at " + std::to_string(index) + " does not parse");
      now[key] = State{};
      now[key].final = true;  // nothing can be awaited of it
      continue;
    }
    std::string key = !state.entryId.empty() ? state.entryId
                      : !state.guid.empty()  ? state.guid
                                             : "#" + std::to_string(index);
    // Two messages under one entry id (a copy added again) keep apart by their place.
    if (now.count(key) != 0) key += "#" + std::to_string(index);
    const auto before = m_messages.find(key);
    if (before == m_messages.end() || !(before->second == state)) lines.push_back(Describe(state));
    now[key] = std::move(state);
  }
  for (const auto& [key, state] : m_messages) {
    if (now.count(key) == 0 && key.rfind("#unreadable", 0) != 0)
      lines.push_back("message " + (state.entryId.empty() ? key : state.entryId) +
                      " left the cache");
  }
  m_messages = std::move(now);
  // Stays set once anything was held, so AllFinal is true for a cache that has emptied but false
  // for one that was never filled.
  if (!m_messages.empty()) m_seenAny = true;
  return lines;
}

bool HostCacheView::AllFinal() const {
  if (!m_seenAny) return false;
  for (const auto& [key, state] : m_messages) {
    if (!state.final) return false;
  }
  return true;
}

int HostCacheView::StatusOf(const std::string& entryId) const {
  const auto found = m_messages.find(entryId);
  return found == m_messages.end() ? -1 : found->second.status;
}

}  // namespace krhost
