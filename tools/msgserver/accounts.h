// The server's accounts and their text file "accounts.txt" in the data folder.
//
// The file is a list of blocks. Each block starts with "[account ID]" and holds "key = value"
// lines; "#" starts a comment line. Unknown keys are kept, so a hand-edited file survives a
// rewrite. A missing file is created with one demo account.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace msgserver {

struct Account {
  std::string id;       // account id sent by the client in every account line
  std::string auth_id;  // the secret the client appends to its machine digest
  std::string type = "prepaid";
  std::string msisdn;                    // the account's own number; also its MSISDN originator
  std::vector<std::string> originators;  // further originators the account may send as
  std::string group_id;
  std::string user_name;
  std::string user_email;
  int64_t message_length = 160;
  int64_t balance = 100;    // units; one unit per recipient and SMS part, one per MMS recipient
  int64_t msgs_total = 0;   // messages accepted since the account was made
  int64_t msgs_period = 0;  // messages accepted in the current period
  std::string period = "month";
  bool allowed_to_send = true;
  bool allow_originator = true;
  bool allow_msisdn_originator = true;
  bool allow_signup = false;
  std::string reply_originator;
  std::string text_originator;
  std::string reply_email_sender_domain;
  // How replies reach the user. Never empty on the wire: the client reads the account record
  // as malformed when nothing follows the reply e-mail sender domain.
  std::string reply_type = "sms";
  // Capability names: sms, mms, register, schedule, capability, update.
  std::vector<std::string> capabilities = {"sms",      "mms",        "register",
                                           "schedule", "capability", "update"};
  std::map<std::string, std::string> extra;  // keys this program does not know, kept as they are
};

// The demo account written when the data folder has no "accounts.txt".
Account DemoAccount();

// Parses the text of "accounts.txt"; bad lines are reported in `errors` ("line N: ...").
std::vector<Account> ParseAccounts(const std::string& text, std::vector<std::string>* errors);
// Writes accounts in the same format.
std::string FormatAccounts(const std::vector<Account>& accounts);

// An account id usable as a registry key name: 1 to 31 printable characters, no "\" or "/",
// not made of dots only.
bool IsSafeAccountId(const std::string& id);

}  // namespace msgserver
