// The logged-on user, the machine's name for the logon domain and server, security identifiers
// and whether the user is an administrator.
#pragma once

#include <string>

class QSecurityIdentifiers {
 public:
  virtual ~QSecurityIdentifiers() = default;

  // The user name (at most 999 characters); the text stays unchanged when it cannot be read.
  void GetUserName(std::string& text);
  // User name, logon domain and logon server (the computer's name for a local logon).
  bool GetUserInfo(std::string& user, std::string& domain, std::string& server);
  // The account's SID as text ("S-1-5-21-..."): 0; -1 when the account (or system) is unknown,
  // text unchanged; -2 when the SID is not valid. No account: the logged-on user.
  int GetSidText(std::string& text, const char* account = nullptr, const char* system = nullptr);
  // True for the superuser and for members of the administrators' groups (sudo, wheel, admin).
  bool IsUserAdmin();
};
