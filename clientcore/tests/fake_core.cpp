/*
 * Answers the code under test from plain fields and flattens exception chains into text that a
 * test can search. An empty SPID or an unlisted account throws QGenException with
 * kRegValueNotRead, so a test reaches those error paths by editing the fields.
 */
#include "clientcore/tests/fake_core.h"

#include "clientcore/KrAppException.h"
#include "legacy/qbase/Exception/QException.h"

namespace clientcore::testing {

std::string FakeCore::GetSPID() {
  if (spid.empty()) throw QGenException("FakeCore", "GetSPID", 1, "no SPID", kRegValueNotRead, 0);
  return spid;
}

std::string FakeCore::GetAccountAuth(const std::string& account_id) {
  auto it = auth_ids.find(account_id);
  if (it == auth_ids.end())
    throw QGenException("FakeCore", "GetAccountAuth", 1, "no AuthId", kRegValueNotRead, 0);
  return unique + it->second;
}

void CollectingLog::WriteException(KrLogTarget, const QException& exception) {
  std::lock_guard<std::mutex> hold(lock_);
  // The lock spans the whole chain, so entries from another thread can't fall between its links.
  for (const QExceptionInfo& info : exception.GetInfoChain()) {
    entries.push_back(info.GetTypeName() + " | " + std::to_string(info.GetErrorCode()) + " | " +
                      info.GetDescription() + " | " + info.GetMethod());
  }
}

std::string CollectingLog::All() const {
  std::lock_guard<std::mutex> hold(lock_);
  std::string all;
  for (const auto& e : entries) all += e + "\n";
  return all;
}

}  // namespace clientcore::testing
