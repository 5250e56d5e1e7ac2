/*
 * Converts between the text of the accounts file and a list of Account records. Parsing walks the
 * lines with a pointer to the account whose block is open, and hands each key and value to one
 * setter that knows the field names. Formatting writes the same keys back, so the setter and the
 * writer must be changed together. Bad lines are reported and skipped, and the rest of the text is
 * still read.
 */
#include "tools/msgserver/accounts.h"

#include "tools/msgserver/wire_text.h"

namespace msgserver {
namespace {

// Spelling is matched exactly, so "Yes" is refused. On refusal the output is not touched and the
// field keeps its earlier value.
bool ParseBool(const std::string& v, bool* out) {
  if (v == "yes" || v == "1" || v == "true") {
    *out = true;
    return true;
  }
  if (v == "no" || v == "0" || v == "false") {
    *out = false;
    return true;
  }
  return false;
}

const char* YesNo(bool b) {
  return b ? "yes" : "no";
}

// Blank parts are dropped: " a, ,b," gives "a" and "b". An empty value gives an empty list, which
// also replaces a default such as the one for capabilities.
std::vector<std::string> ParseList(const std::string& v) {
  std::vector<std::string> out;
  for (const std::string& part : SplitAll(v, ",")) {
    std::string t = Trim(part);
    if (!t.empty()) out.push_back(t);
  }
  return out;
}

// Sets one key; false when the value is not valid for it.
bool SetKey(Account& a, const std::string& key, const std::string& value) {
  auto number = [&](int64_t* field) { return ParseInt64(value, field); };
  // Text and list keys accept whatever value they get; only numbers and yes/no values can be
  // refused. A key that matches no branch lands in extra and is not an error, so a misspelt key is
  // kept under its wrong name while the real field stays at its default. A repeated key overwrites
  // the earlier value.
  if (key == "authid")
    a.auth_id = value;
  else if (key == "type")
    a.type = value;
  else if (key == "msisdn")
    a.msisdn = value;
  else if (key == "originators")
    a.originators = ParseList(value);
  else if (key == "group")
    a.group_id = value;
  else if (key == "username")
    a.user_name = value;
  else if (key == "email")
    a.user_email = value;
  else if (key == "message_length")
    return number(&a.message_length);
  else if (key == "balance")
    return number(&a.balance);
  else if (key == "msgs_total")
    return number(&a.msgs_total);
  else if (key == "msgs_period")
    return number(&a.msgs_period);
  else if (key == "period")
    a.period = value;
  else if (key == "allowed_to_send")
    return ParseBool(value, &a.allowed_to_send);
  else if (key == "allow_originator")
    return ParseBool(value, &a.allow_originator);
  else if (key == "allow_msisdn_originator")
    return ParseBool(value, &a.allow_msisdn_originator);
  else if (key == "allow_signup")
    return ParseBool(value, &a.allow_signup);
  else if (key == "reply_originator")
    a.reply_originator = value;
  else if (key == "text_originator")
    a.text_originator = value;
  else if (key == "reply_email_sender_domain")
    a.reply_email_sender_domain = value;
  else if (key == "reply_type")
    a.reply_type = value;
  else if (key == "capabilities")
    a.capabilities = ParseList(value);
  else
    a.extra[key] = value;
  return true;
}

}  // namespace

// Fields not set here, such as type, period and capabilities, keep the defaults of the struct.
Account DemoAccount() {
  Account a;
  a.id = "DEMO1";
  a.auth_id = "demo-auth-7f3a";
  a.msisdn = "+4790000001";
  a.originators = {"Demo"};
  a.group_id = "demo";
  a.user_name = "Demo User";
  a.user_email = "demo@example.org";
  a.balance = 100;
  return a;
}

bool IsSafeAccountId(const std::string& id) {
  if (id.empty() || id.size() > 31) return false;
  bool only_dots = true;
  // The loop variable is unsigned so that bytes from 0x80 up pass; as negative chars they would
  // fall below 0x21 and be refused. The space, 0x20, is refused as well, so an id is always a
  // single word.
  for (unsigned char c : id) {
    if (c < 0x21 || c == 0x7f || c == '\\' || c == '/') return false;
    if (c != '.') only_dots = false;
  }
  return !only_dots;
}

std::vector<Account> ParseAccounts(const std::string& text, std::vector<std::string>* errors) {
  std::vector<Account> accounts;
  // Points into the vector, which may move its elements when it grows. That is harmless only
  // because the pointer is set again right after each emplace_back.
  Account* current = nullptr;
  int line_no = 0;
  for (std::string raw : SplitAll(text, "\n")) {
    // Counted before blank and comment lines are skipped, so the numbers in messages match the
    // file.
    ++line_no;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    std::string line = Trim(raw);
    if (line.empty() || line[0] == '#') continue;
    auto error = [&](const std::string& what) {
      if (errors) errors->push_back("line " + std::to_string(line_no) + ": " + what);
    };
    if (line.front() == '[') {
      if (line.back() != ']' || !line.starts_with("[account ")) {
        error("expected [account ID]");
        // Closes the open block, so that lines under a bad header are reported and not written
        // into the account before it.
        current = nullptr;
        continue;
      }
      // "[account " is 9 characters and the closing bracket one more: "[account DEMO1]" has 15, so
      // 5 are taken from position 9. The tests above ensure at least 10 characters, so the
      // subtraction cannot wrap.
      std::string id = Trim(line.substr(9, line.size() - 10));
      if (!IsSafeAccountId(id)) {
        error("bad account id");
        current = nullptr;
        continue;
      }
      accounts.emplace_back();
      accounts.back().id = id;
      current = &accounts.back();
      continue;
    }
    // The first "=" splits the line, so a value may contain further ones: "a = b=c" gives the
    // value "b=c".
    size_t eq = line.find('=');
    if (eq == std::string::npos || !current) {
      error(current ? "expected key = value" : "value outside an account block");
      continue;
    }
    std::string key = Trim(line.substr(0, eq));
    std::string value = Trim(line.substr(eq + 1));
    if (!SetKey(*current, key, value)) error("bad value for " + key);
  }
  return accounts;
}

// Comments from a hand-edited file are not part of Account and so do not come back; only the fixed
// first line is written.
std::string FormatAccounts(const std::vector<Account>& accounts) {
  std::string out =
      "# msgserver accounts: one [account ID] block per account, \"key = value\" lines.\n";
  for (const Account& a : accounts) {
    out += "\n[account " + a.id + "]\n";
    auto kv = [&](const char* k, const std::string& v) {
      out += std::string(k) + " = " + v + "\n";
    };
    // Each key here needs its branch in SetKey; without one the value would be read back into
    // extra instead of its field.
    kv("authid", a.auth_id);
    kv("type", a.type);
    kv("msisdn", a.msisdn);
    kv("originators", Join(a.originators, ","));
    kv("group", a.group_id);
    kv("username", a.user_name);
    kv("email", a.user_email);
    kv("message_length", std::to_string(a.message_length));
    kv("balance", std::to_string(a.balance));
    kv("msgs_total", std::to_string(a.msgs_total));
    kv("msgs_period", std::to_string(a.msgs_period));
    kv("period", a.period);
    kv("allowed_to_send", YesNo(a.allowed_to_send));
    kv("allow_originator", YesNo(a.allow_originator));
    kv("allow_msisdn_originator", YesNo(a.allow_msisdn_originator));
    kv("allow_signup", YesNo(a.allow_signup));
    kv("reply_originator", a.reply_originator);
    kv("text_originator", a.text_originator);
    kv("reply_email_sender_domain", a.reply_email_sender_domain);
    kv("reply_type", a.reply_type);
    kv("capabilities", Join(a.capabilities, ","));
    // Written last and in alphabetical order, since extra is a map.
    for (const auto& [k, v] : a.extra) kv(k.c_str(), v);
  }
  return out;
}

}  // namespace msgserver
