/*
 * Answers who the user is and whether he has administrator rights, from the machine's facts and
 * the local account and group databases. GetSidText builds on the other parts: GetUserName
 * supplies the name when no account is given, AccountUid finds other local accounts, and
 * IsValidSidText checks the result before it reaches the caller. Output texts are assigned only
 * after the checks have passed, so a failed call leaves them unchanged. No state is kept between
 * calls.
 */
#include "legacy/qbase/System/QSecurityIdentifiers.h"

#include <grp.h>
#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include <vector>

#include "platform/module/machine_facts.h"

namespace {

constexpr std::size_t kMaxName = 999;

bool SameText(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// "S-1-5-21-a-b-c-r": revision 1, authority 5, then decimal sub-authorities.
bool IsValidSidText(const std::string& sid) {
  // After the prefix at least two numbers are needed, the authority and one sub-authority:
  // "S-1-5-21" passes, "S-1-5" does not. Empty parts, as in "S-1--5" or "S-1-5-", are refused. The
  // size of the numbers is not checked.
  if (sid.rfind("S-1-", 0) != 0) return false;
  int parts = 0;
  bool digit_seen = false;
  for (std::size_t i = 4; i < sid.size(); ++i) {
    if (sid[i] == '-') {
      if (!digit_seen) return false;
      ++parts;
      digit_seen = false;
    } else if (sid[i] >= '0' && sid[i] <= '9') {
      digit_seen = true;
    } else {
      return false;
    }
  }
  return digit_seen && parts >= 1;
}

// The uid of a local account, or -1.
long AccountUid(const std::string& account) {
  struct passwd entry;
  struct passwd* found = nullptr;
  // The strings of the entry live in this buffer, so only the plain number may leave the function.
  // A failed lookup and an unknown account both give -1.
  std::vector<char> buffer(16384);
  if (getpwnam_r(account.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
    return -1;
  return static_cast<long>(found->pw_uid);
}

bool InGroup(const char* name, const std::vector<gid_t>& groups) {
  struct group entry;
  struct group* found = nullptr;
  std::vector<char> buffer(16384);
  if (getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
  for (gid_t gid : groups)
    if (gid == found->gr_gid) return true;
  return false;
}

}  // namespace

void QSecurityIdentifiers::GetUserName(std::string& text) {
  std::string name = platform::GetMachineFacts()->UserName();
  if (name.empty()) return;
  if (name.size() > kMaxName) name.resize(kMaxName);
  text = name;
}

bool QSecurityIdentifiers::GetUserInfo(std::string& user, std::string& domain,
                                       std::string& server) {
  auto facts = platform::GetMachineFacts();
  std::string name = facts->UserName();
  if (name.empty()) return false;
  if (name.size() > kMaxName) name.resize(kMaxName);
  const std::string computer = facts->ComputerName();
  user = name;
  domain = computer;
  server = computer;
  return true;
}

int QSecurityIdentifiers::GetSidText(std::string& text, const char* account, const char* system) {
  auto facts = platform::GetMachineFacts();
  if (system != nullptr && *system != '\0') {
    // Leading backslashes are dropped, so "\\PC" and "PC" name the same machine.
    std::string machine = system;
    while (!machine.empty() && machine.front() == '\\') machine.erase(0, 1);
    if (!SameText(machine, facts->ComputerName())) return -1;  // only this machine is known
  }
  std::string name;
  if (account != nullptr)
    name = account;
  else
    GetUserName(name);
  if (name.empty()) return -1;

  const std::string own_sid = facts->UserSid();
  std::string sid;
  if (SameText(name, facts->UserName())) {
    sid = own_sid;
  } else {
    // Another local account: same machine part, its own relative id (1000 + uid).
    const long uid = AccountUid(name);
    if (uid < 0) return -1;
    // Everything up to the last hyphen is kept. From "S-1-5-21-1-2-3-1000" and uid 1001 comes
    // "S-1-5-21-1-2-3-2001".
    const std::size_t last = own_sid.rfind('-');
    if (last == std::string::npos) return -2;
    sid = own_sid.substr(0, last + 1) + std::to_string(1000 + uid);
  }
  if (!IsValidSidText(sid)) return -2;
  text = sid;
  return 0;
}

bool QSecurityIdentifiers::IsUserAdmin() {
  if (geteuid() == 0) return true;
  // With size 0 the call only returns the number of supplementary groups, which sizes the vector
  // for the second call.
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  if (getgroups(count, groups.data()) < 0) return false;
  // POSIX leaves open whether getgroups lists the effective group, so it is added; a duplicate
  // does no harm to the search.
  groups.push_back(getegid());
  for (const char* name : {"sudo", "wheel", "admin"})
    if (InGroup(name, groups)) return true;
  return false;
}
