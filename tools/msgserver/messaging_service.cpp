/*
 * Answers wire requests from accounts, messages and settings held in memory, and writes them back
 * to the data folder after changes. Handle parses the body, lets a fault rule replace, postpone or
 * alter the answer, sends out scheduled messages that have come due, then calls the handler for
 * the request kind. Entry points such as Handle, Control and DumpState take lock_; the helpers and
 * handlers rely on it being held and must not take it again. Open has to run first: it loads the
 * folder and builds held_, the index of waiting messages by due time and position in messages_.
 */
#include "tools/msgserver/messaging_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

#include "tools/msgserver/wire_text.h"

namespace msgserver {
namespace {

const char kCrLf[] = "\r\n";

// Reply keyword for each request kind.
std::string ReplyKeyword(const std::string& kind) {
  // The reply keyword cannot be derived from the request's: "status" is answered with
  // rspaccstatus00. An empty result means an unknown kind, which ErrorReply and GarbageReply
  // replace with a keyword of their own.
  if (kind == "status") return "rspaccstatus00";
  if (kind == "send") return "rspsend00";
  if (kind == "sendmm") return "rspsendmm00";
  if (kind == "addscheduled") return "rspaddscheduled00";
  if (kind == "changescheduled") return "rspchangescheduled00";
  if (kind == "deletescheduled") return "rspdeletescheduled00";
  if (kind == "getscheduled") return "rspgetscheduled00";
  if (kind == "update") return "rspupdate00";
  if (kind == "capability") return "rspcapability00";
  if (kind == "accountchange") return "rspaccountchange00";
  if (kind == "queryregister") return "rspqueryregister00";
  if (kind == "register") return "rspregister00";
  if (kind == "log") return "rsplog00";
  return "";
}

// Number of comma-separated fields each request line carries (the last one may hold commas).
size_t FieldCount(const std::string& kind) {
  // Zero doubles as "unknown kind" and makes Handle refuse the request. A new kind therefore needs
  // an entry here, one in ReplyKeyword and a branch in Handle.
  if (kind == "status") return 3;
  if (kind == "send") return 13;
  if (kind == "sendmm") return 15;
  if (kind == "addscheduled" || kind == "changescheduled") return 14;
  if (kind == "deletescheduled" || kind == "getscheduled") return 4;
  if (kind == "update") return 5;
  if (kind == "capability") return 2;
  if (kind == "accountchange") return 6;
  if (kind == "queryregister") return 9;
  if (kind == "register") return 11;
  if (kind == "log") return 3;
  return 0;
}

// Fields a line must have at least (the register line may omit its last one).
size_t MinFieldCount(const std::string& kind) {
  // Handlers index their fields without checking up to this minimum, so lowering a number needs a
  // size test in the handler, as DoStatus has for its third field and DoRegister for its eleventh.
  if (kind == "status") return 2;
  if (kind == "register") return 10;
  return FieldCount(kind);
}

const char* YesNo(bool b) {
  return b ? "yes" : "no";
}

std::string NonEmpty(const std::string& s, const char* fallback) {
  return s.empty() ? fallback : s;
}

// The scheduled list sends flash mode, expiry time and recipient numbers unescaped, so they
// must not hold a field, entry or line separator.
bool FitsUnescaped(const std::string& text) {
  return text.find_first_of(",;\r\n") == std::string::npos;
}

// The send time is not looked at here because ParseSendTime already limits it to digits.
bool ScheduledFieldsFit(const std::string& flash_mode, const std::string& expiry_time,
                        const std::vector<std::string>& recipients) {
  if (!FitsUnescaped(flash_mode) || !FitsUnescaped(expiry_time)) return false;
  for (const std::string& r : recipients)
    if (!FitsUnescaped(r)) return false;
  return true;
}

// Blank entries vanish, so "+1, ,+2" gives two recipients. Duplicates stay and are charged
// separately.
std::vector<std::string> SplitRecipients(const std::string& raw) {
  std::vector<std::string> out;
  for (const std::string& r : SplitAll(raw, ",")) {
    std::string t = Trim(r);
    if (!t.empty()) out.push_back(t);
  }
  return out;
}

// Numbers named in an MM7 document: the text of every <Number> element.
std::vector<std::string> MmsRecipients(const std::string& doc) {
  std::vector<std::string> out;
  size_t pos = 0;
  while ((pos = doc.find("<Number>", pos)) != std::string::npos) {
    // Skips the eight characters of the opening tag. An element without a closing tag ends the
    // search, keeping the numbers found so far.
    pos += 8;
    size_t end = doc.find("</Number>", pos);
    if (end == std::string::npos) break;
    std::string n = Trim(doc.substr(pos, end - pos));
    // A number holding a separator is left out rather than failing the whole document.
    if (!n.empty() && n.find_first_of(",;\r\n") == std::string::npos) out.push_back(n);
    pos = end;
  }
  return out;
}

bool HasCapability(const Account& a, const char* capability) {
  for (const std::string& c : a.capabilities)
    if (c == capability) return true;
  return false;
}

// Charges the account for the message, or gives the message its final status when there is no
// account or not enough balance.
void Charge(Account* a, StoredMessage& m) {
  // The balance must cover the full cost: with 5 units left a message of 6 is refused and nothing
  // is deducted, while one of 5 goes through and leaves 0. The account may be null because a held
  // message can name an account that is no longer in the accounts file.
  if (!a || a->balance < m.units) {
    m.final_label = "Finsufficientbalance";
    m.final_text = "Insufficient balance";
    return;
  }
  a->balance -= m.units;
  a->msgs_total += 1;
  a->msgs_period += 1;
}

// Send time, recipients and the fields the scheduled list carries unescaped of a scheduled
// message: the error label and text of the first that is wrong, or false when all are fine.
bool ScheduledFieldsWrong(const StoredMessage& m, const char** label, const char** text) {
  // The checks run in a fixed order and only the first failure is reported. Both outputs point to
  // string literals, so they stay valid after the return; when all is well they are not touched.
  int64_t due = 0;
  if (!ParseSendTime(m.send_time, &due)) {
    *label = "BAD_SEND_TIME";
    *text = "The send time is not YYYYMMDDHHMM";
  } else if (m.recipients.empty()) {
    *label = "NO_RECIPIENTS";
    *text = "No recipients";
  } else if (!ScheduledFieldsFit(m.flash_mode, m.expiry_time, m.recipients)) {
    *label = "BAD_REQUEST";
    *text = "A field holds a separator";
  } else {
    return false;
  }
  return true;
}

// The fields a scheduled request carries from its sixth field on: -, Originator, TruncateMode,
// SendTime, ExpiryTime, FlashMode, -, -, MessageText, Recipients.
void ReadScheduledFields(const std::vector<std::string>& f, StoredMessage& m) {
  // Needs all 14 fields, which Handle has checked. Id, account, units and sending state stay as
  // they were, so the caller must work out the units again from the new text and recipients.
  m.originator = UnescapeField(f[5]);
  m.truncate_mode = UnescapeField(f[6]);
  m.send_time = UnescapeField(f[7]);
  m.expiry_time = UnescapeField(f[8]);
  m.flash_mode = UnescapeField(f[9]);
  m.text = UnescapeField(f[12]);
  m.recipients = SplitRecipients(f[13]);
}

// Gives two characters per byte, so RandomHex(12) returns 24. Only the low eight bits of each draw
// are used.
std::string RandomHex(size_t bytes) {
  std::random_device rd;
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes; ++i) {
    unsigned v = rd() & 0xff;
    out += digits[v >> 4];
    out += digits[v & 15];
  }
  return out;
}

// An empty string passes; Authenticate rules that out by checking the length first.
bool IsLowerHex(const std::string& s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Values are written as they stand, one per line, so they must not contain a line break. Each key
// written here must also be known to ParseSettings, or the next Open fails on the server's own
// file.
std::string FormatSettings(const ServerSettings& s) {
  std::string out = "# msgserver settings: \"key = value\" lines.\n";
  out += "poll = " + s.poll + "\n";
  out += "update_version = " + s.update_version + "\n";
  out += "update_url = " + s.update_url + "\n";
  out += "update_text = " + s.update_text + "\n";
  out += "new_account_balance = " + std::to_string(s.new_account_balance) + "\n";
  out += "next_msgid = " + std::to_string(s.next_msgid) + "\n";
  out += "next_account = " + std::to_string(s.next_account) + "\n";
  out += "next_log = " + std::to_string(s.next_log) + "\n";
  return out;
}

// Keys that are absent keep the value already in `s`. The first bad line stops the reading, with
// the settings from earlier lines already applied.
bool ParseSettings(const std::string& text, ServerSettings* s, std::string* error) {
  int line_no = 0;
  for (std::string line : SplitAll(text, "\n")) {
    ++line_no;
    line = Trim(line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    // Only the first "=" separates, so a value such as a download address with a query may contain
    // more of them.
    size_t eq = line.find('=');
    std::string key = eq == std::string::npos ? line : Trim(line.substr(0, eq));
    std::string value = eq == std::string::npos ? "" : Trim(line.substr(eq + 1));
    bool ok = eq != std::string::npos;
    if (!ok) {
    } else if (key == "poll")
      s->poll = value;
    else if (key == "update_version")
      s->update_version = value;
    else if (key == "update_url")
      s->update_url = value;
    else if (key == "update_text")
      s->update_text = value;
    else if (key == "new_account_balance")
      ok = ParseInt64(value, &s->new_account_balance);
    else if (key == "next_msgid")
      ok = ParseInt64(value, &s->next_msgid);
    else if (key == "next_account")
      ok = ParseInt64(value, &s->next_account);
    else if (key == "next_log")
      ok = ParseInt64(value, &s->next_log);
    else
      ok = false;
    // Reached for a line without "=", a number that cannot be read and an unknown key alike; a
    // misspelt key is thus reported instead of ignored.
    if (!ok) {
      *error = "server.txt line " + std::to_string(line_no) + ": bad setting";
      return false;
    }
  }
  return true;
}

}  // namespace

bool ParseSendTime(const std::string& text, int64_t* ms) {
  // Length and digits are checked before any conversion, so std::stoi below cannot throw. `ms` is
  // written only on success.
  if (text.size() != 12) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0: "202501311430" becomes year 125, month 0,
  // day 31, 14:30. timegm reads that as UTC whatever the local time zone, giving 1738333800000 ms.
  tm.tm_year = std::stoi(text.substr(0, 4)) - 1900;
  tm.tm_mon = std::stoi(text.substr(4, 2)) - 1;
  tm.tm_mday = std::stoi(text.substr(6, 2));
  tm.tm_hour = std::stoi(text.substr(8, 2));
  tm.tm_min = std::stoi(text.substr(10, 2));
  if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 ||
      tm.tm_min > 59)
    return false;
  *ms = static_cast<int64_t>(timegm(&tm)) * 1000;
  return true;
}

MessagingService::MessagingService(ServiceOptions options) : options_(std::move(options)) {
  // Milliseconds since the epoch, the same scale ParseSendTime produces, so the two can be
  // compared directly. A clock given to SetClock must use that scale too.
  clock_ = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
}

void MessagingService::SetClock(std::function<int64_t()> now_ms) {
  std::lock_guard<std::mutex> hold(lock_);
  clock_ = std::move(now_ms);
}

// The offset moved by the script's clock command is added to whatever clock is set. Callers hold
// lock_, which guards both.
int64_t MessagingService::NowMs() const {
  return clock_() + clock_offset_ms_;
}

bool MessagingService::Open(std::string* error) {
  std::lock_guard<std::mutex> hold(lock_);
  const std::string& dir = options_.data_dir;
  // A folder that already exists is fine, but EEXIST is also what a plain file gives, hence the
  // stat below. mkdir creates only the last level, so the parent must exist.
  if (dir.empty() || (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)) {
    *error = "cannot create data folder " + dir;
    return false;
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *error = "data folder " + dir + " is not a folder";
    return false;
  }
  std::string text;
  std::vector<std::string> problems;
  if (ReadWholeFile(dir + "/accounts.txt", &text)) {
    accounts_ = ParseAccounts(text, &problems);
    // A damaged file stops the start instead of losing lines: Save at the end of this method
    // rewrites the files whole and would drop whatever was not read. The same holds for
    // messages.txt below.
    if (!problems.empty()) {
      *error = "accounts.txt: " + problems.front();
      return false;
    }
  } else {
    // Without an accounts file the server starts with the demo account, which the Save below then
    // writes out.
    accounts_ = {DemoAccount()};
  }
  if (ReadWholeFile(dir + "/server.txt", &text) && !ParseSettings(text, &settings_, error))
    return false;
  if (ReadWholeFile(dir + "/messages.txt", &text)) {
    messages_ = ParseMessages(text, &problems);
    if (!problems.empty()) {
      *error = problems.front();
      return false;
    }
  }
  // Ids must never be handed out twice. If the file holds message 7 while next_msgid says 5, the
  // counter moves to 8.
  for (const StoredMessage& m : messages_)
    if (m.id >= settings_.next_msgid) settings_.next_msgid = m.id + 1;
  // Decided once, here. New messages take ids above all others and go to the end, and deleting
  // keeps the order, so the flag remains right; a file out of order merely costs a full scan in
  // FirstFrom.
  ids_ascending_ =
      std::is_sorted(messages_.begin(), messages_.end(),
                     [](const StoredMessage& x, const StoredMessage& y) { return x.id < y.id; });
  IndexHeld();
  ::mkdir((dir + "/mms").c_str(), 0700);
  ::mkdir((dir + "/logs").c_str(), 0700);
  // Messages that came due while the server was down are not sent here; the first call that runs
  // ReleaseDue does that.
  Save();
  return true;
}

// Does nothing in memory-only mode. Each file is replaced atomically, but the three are not
// replaced as one, and the first failure skips those after it. A failure is only printed: the
// server carries on with its state in memory, and the next change tries again.
void MessagingService::Save() {
  if (options_.memory_only) return;
  const std::string& dir = options_.data_dir;
  // The accounts file holds authentication secrets: owner only.
  bool ok = WriteFileAtomic(dir + "/accounts.txt", FormatAccounts(accounts_), 0600) &&
            WriteFileAtomic(dir + "/server.txt", FormatSettings(settings_)) &&
            WriteFileAtomic(dir + "/messages.txt", FormatMessages(messages_));
  if (!ok) std::fprintf(stderr, "msgserver: cannot write the data folder %s\n", dir.c_str());
}

// Due messages are released first, since that may charge an account. The result is a copy taken
// under the lock, so the caller can read it while requests go on.
std::vector<Account> MessagingService::Accounts() {
  std::lock_guard<std::mutex> hold(lock_);
  ReleaseDue(NowMs());
  return accounts_;
}

std::vector<StoredMessage> MessagingService::Messages() {
  std::lock_guard<std::mutex> hold(lock_);
  ReleaseDue(NowMs());
  return messages_;
}

std::string MessagingService::Head() const {
  return "rsphead00: " + settings_.poll + kCrLf;
}

// Yields the head line and then, for a send, "rspsend00: GUID,ERROR,label,text". `first` is
// inserted as given, so it must already be in wire form; label and message are escaped here.
std::string MessagingService::ErrorReply(const std::string& kind, const std::string& first,
                                         const std::string& label,
                                         const std::string& message) const {
  std::string keyword = ReplyKeyword(kind);
  if (keyword.empty()) keyword = "rsperror00";
  return Head() + keyword + ": " + first + ",ERROR," + EscapeField(label) + "," +
         EscapeField(message) + kCrLf;
}

std::string MessagingService::GarbageReply(const std::string& kind,
                                           const std::string& first) const {
  // Records that the client cannot read: a field it requires is missing.
  if (kind == "send" || kind == "sendmm")
    return Head() + ReplyKeyword(kind) + ": " + first + ",x" + kCrLf;
  std::string keyword = ReplyKeyword(kind);
  // An unknown kind has no keyword and would otherwise give a line beginning with a bare colon.
  if (kind == "accountchange" || keyword.empty()) keyword = "rspgarbage00";
  return Head() + keyword + ": x" + kCrLf;
}

// The pointer leads into accounts_ and is good only until an account is added.
Account* MessagingService::FindAccount(const std::string& id) {
  for (Account& a : accounts_)
    if (a.id == id) return &a;
  return nullptr;
}

Account* MessagingService::Authenticate(const std::string& escaped_id, const std::string& auth) {
  // The auth field is the client's 32-digit machine digest followed by the account's AuthId.
  Account* a = FindAccount(UnescapeField(escaped_id));
  // The exact length is checked first, so both substr calls below are in range. With a
  // 24-character AuthId the field must have 56 characters. An account without an AuthId can never
  // log in.
  if (!a || a->auth_id.empty() || auth.size() != 32 + a->auth_id.size()) return nullptr;
  // The digest part is checked for form only; the AuthId is compared as received, without
  // unescaping.
  if (!IsLowerHex(auth.substr(0, 32)) || auth.substr(32) != a->auth_id) return nullptr;
  return a;
}

// Only a starting point: with ids in order it is the first message at or above `id`, otherwise the
// first of all. Callers must therefore still test the id of each message they visit.
std::vector<StoredMessage>::iterator MessagingService::FirstFrom(int64_t id) {
  if (!ids_ascending_) return messages_.begin();
  return std::lower_bound(messages_.begin(), messages_.end(), id,
                          [](const StoredMessage& m, int64_t v) { return m.id < v; });
}

// The account is part of the match, so one account cannot reach another's message by its id. The
// pointer is valid until messages_ grows or shrinks.
StoredMessage* MessagingService::FindMessage(const std::string& account, int64_t id) {
  for (auto it = FirstFrom(id); it != messages_.end(); ++it) {
    if (it->id == id && it->account == account) return &*it;
    // Past the wanted id in an ordered list there is nothing left to find. In an unordered list
    // the search has to go on to the end.
    if (ids_ascending_ && it->id > id) break;
  }
  return nullptr;
}

// Derived at each call rather than stored, so no timer is needed. With a delay of 5000 and a
// message sent at 1000, it is pending at 5999 and shows its final status from 6000. A delay of 0
// gives the final status at once.
MessagingService::Status MessagingService::RecipientStatus(const StoredMessage& m,
                                                           int64_t now) const {
  if (m.sent_at_ms == 0) return {"Pscheduled", "Scheduled"};
  if (now < m.sent_at_ms + options_.status_delay_ms) return {"Ppending", "Pending"};
  return {m.final_label, m.final_text};
}

int64_t MessagingService::Units(const std::string& text, size_t recipients,
                                const Account& a) const {
  int64_t part = a.message_length > 0 ? a.message_length : 160;
  // Rounds up to whole parts: 161 bytes at 160 per part make (161 + 159) / 160 = 2 parts, and for
  // 3 recipients 6 units. The length is counted in bytes, and an empty text still costs one part
  // per recipient.
  int64_t parts = text.empty() ? 1 : (static_cast<int64_t>(text.size()) + part - 1) / part;
  return parts * static_cast<int64_t>(recipients);
}

// Call it after Charge: a "status" fault then overrides whatever final status the charge left. The
// id and sending time are set in the caller's `m` too, because Accepted and the MMS file name need
// them afterwards.
void MessagingService::KeepSent(StoredMessage& m, const FaultRule* fault) {
  if (fault && fault->kind == "status") {
    m.final_label = fault->arg1;
    m.final_text = fault->arg2.empty() ? fault->arg1 : fault->arg2;
  }
  m.id = settings_.next_msgid++;
  m.sent_at_ms = NowMs();
  // Appending keeps the positions stored in held_ right, but may move the messages in memory and
  // so invalidate pointers to them.
  messages_.push_back(m);
}

std::string MessagingService::Accepted(const char* keyword, const std::string& guid,
                                       const StoredMessage& m) const {
  return Head() + keyword + ": " + guid + "," + std::to_string(m.id) + "," +
         std::to_string(m.units) + kCrLf;
}

// Needed whenever positions in messages_ have shifted, as after loading or deleting; an append
// needs only AddHeld.
void MessagingService::IndexHeld() {
  held_.clear();
  for (size_t i = 0; i < messages_.size(); ++i) AddHeld(i);
}

// A message that is not scheduled or has already gone out is passed over, so IndexHeld can call
// this for every position.
void MessagingService::AddHeld(size_t index) {
  const StoredMessage& m = messages_[index];
  int64_t due = 0;
  // A send time that cannot be read never comes due.
  if (m.scheduled && m.sent_at_ms == 0 && ParseSendTime(m.send_time, &due))
    held_.emplace(due, index);
}

void MessagingService::ReleaseDue(int64_t now) {
  bool changed = false;
  // Earliest first: when the balance runs short, the message due first is the one charged.
  while (!held_.empty() && held_.begin()->first <= now) {
    const auto [due, index] = *held_.begin();
    // Erased before anything else is done, so each message is released once and the loop moves on.
    // `due` and `index` are copies and stay valid.
    held_.erase(held_.begin());
    StoredMessage& m = messages_[index];
    // Goes out at its due time, so the status delay counts from then.
    m.sent_at_ms = due > 0 ? due : now;
    int64_t expiry = 0;
    // Looked up afresh for each message, since they can belong to different accounts; null is left
    // for Charge to deal with.
    Account* a = FindAccount(m.account);
    // Expiry is compared with the due time, not with now, so a late release does not expire a
    // message. An expired message costs nothing. An expiry time that cannot be read, such as an
    // empty one, counts as no expiry.
    if (ParseSendTime(m.expiry_time, &expiry) && expiry < due) {
      m.final_label = "Fexpired";
      m.final_text = "Expired";
    } else {
      Charge(a, m);
    }
    changed = true;
  }
  // Saved once after the loop however many messages went out, and not at all on the usual call
  // that releases none.
  if (changed) Save();
}

// Takes a whole request body and returns either the wire answer or, for text it cannot parse, HTTP
// status 400 with a plain explanation. Refusals such as a failed login are wire answers with an
// ERROR record instead. `after_delay` marks the second call for a request whose first call came
// back deferred.
ServiceReply MessagingService::Handle(const std::string& body, bool after_delay) {
  std::lock_guard<std::mutex> hold(lock_);
  ServiceReply reply;
  std::string rest = body;
  std::string header = CutToken(rest, kCrLf);
  // Identifier, IPAddress, ClientType, ApplicationID, Language, SPID, HeaderValue.
  std::vector<std::string> head_fields =
      SplitAll(header.substr(std::min<size_t>(header.size(), 11)), ",");
  int64_t header_value = 0;
  // The prefix is 11 characters long, and the split above limits its start to the line's length
  // because substr throws beyond the end. A short line therefore reaches this test and is refused
  // here.
  if (!header.starts_with("reqheader: ") || head_fields.size() != 7 ||
      !ParseInt64(head_fields[6], &header_value)) {
    reply.http_status = 400;
    reply.body = "the body does not start with a reqheader line of seven fields\r\n";
    return reply;
  }
  std::string keyword = CutToken(rest, ": ");
  std::string kind = RequestKind(keyword);
  size_t count = FieldCount(kind);
  // Rebuilding the keyword from the kind demands an exact match: for "send" only reqsend00 passes.
  if (count == 0 || keyword != "req" + kind + "00") {
    reply.http_status = 400;
    reply.body = "unknown request keyword\r\n";
    return reply;
  }
  reply.kind = kind;
  std::string data = CutToken(rest, kCrLf);
  std::string document;
  if (kind == "sendmm") {
    // The MMS line is followed by an empty line and the document, which runs to the end.
    if (!rest.starts_with(kCrLf)) {
      reply.http_status = 400;
      reply.body = "the MMS line is not followed by an empty line\r\n";
      return reply;
    }
    document = rest.substr(2);
  }
  // Splitting stops at the expected count, so the last field keeps its commas. That is how a send
  // line of 13 fields can carry a whole recipient list.
  Fields f = SplitFields(data, count);
  if (f.size() < MinFieldCount(kind)) {
    reply.http_status = 400;
    reply.body = "the " + keyword + " line has " + std::to_string(f.size()) + " fields\r\n";
    return reply;
  }
  // The first field of an error record: the request identifier, the message id or the account
  // the request names; "0" where the reply has no such field.
  bool names_first = kind != "update" && kind != "capability" && kind != "queryregister" &&
                     kind != "register" && kind != "log";
  // Sent back just as it arrived, still escaped, so that the client can match the answer to its
  // request.
  std::string first = names_first ? f[0] : "0";

  std::optional<FaultRule> fault;
  // Rules are taken only on the first call. A delayed request has used up its rule by then, and
  // taking another would spend a rule meant for a later request.
  if (!after_delay) fault = faults_.Take(kind);
  // The faults answered in this block return before the login check and before any handler, so the
  // request they hit changes neither accounts nor messages. The other kinds fall through and
  // modify a normal answer.
  if (fault) {
    const std::string& k = fault->kind;
    if (k == "http") {
      // std::stoi throws on text that is not a number, so this depends on the rule having a
      // numeric argument.
      reply.http_status = std::stoi(fault->arg1);
      reply.body = "";
      return reply;
    }
    if (k == "drop") {
      reply.drop = true;
      return reply;
    }
    if (k == "error") {
      reply.body = ErrorReply(kind, first, fault->arg1, fault->arg2);
      return reply;
    }
    if (k == "headerror") {
      reply.body = "rsphead00: " + settings_.poll + ",ERROR," + EscapeField(fault->arg1) + "," +
                   EscapeField(fault->arg2) + kCrLf;
      return reply;
    }
    if (k == "noop") {
      reply.body = Head();
      return reply;
    }
    if (k == "garbage") {
      reply.body = GarbageReply(kind, first);
      return reply;
    }
    // No return here: the request is served as usual and only the transport's status line is
    // affected.
    if (k == "badstatus") reply.bad_status_line = true;
    if (k == "delay") {
      // The wait comes before the request is served: a client that gives up and sends it again
      // meanwhile must not have it applied twice.
      reply.delay_ms = std::stoll(fault->arg1);
      reply.deferred = true;
      return reply;
    }
  }
  // Points into the local `fault`, so handlers may use it during the call but must not keep it.
  const FaultRule* modifier = fault ? &*fault : nullptr;

  // Runs before the handlers so that status, balance and scheduled lists reflect what has come due
  // by now. It also means a change or deletion cannot reach a message whose time has passed.
  ReleaseDue(NowMs());
  if (kind == "status")
    reply.body = DoStatus(f);
  else if (kind == "send")
    reply.body = DoSend(f, modifier);
  else if (kind == "sendmm")
    reply.body = DoSendMms(f, document, modifier);
  else if (kind == "addscheduled")
    reply.body = DoAddScheduled(f);
  else if (kind == "changescheduled")
    reply.body = DoChangeScheduled(f);
  else if (kind == "deletescheduled")
    reply.body = DoDeleteScheduled(f);
  else if (kind == "getscheduled")
    reply.body = DoGetScheduled(f);
  else if (kind == "update")
    reply.body = DoUpdate(f);
  else if (kind == "capability")
    reply.body = DoCapability(f);
  else if (kind == "accountchange")
    reply.body = DoAccountChange(f);
  else if (kind == "queryregister")
    reply.body = DoQueryRegister(f);
  else if (kind == "register")
    reply.body = DoRegister(f, modifier);
  else if (kind == "log")
    reply.body = DoLog(f);
  if (modifier && modifier->kind == "nohead") {
    // The answer's own line comes first, with no head line before it.
    const std::string head = Head();
    // Removes only an exact head line at the start, leaving the answer's own record as it was.
    if (reply.body.starts_with(head)) reply.body.erase(0, head.size());
  }
  return reply;
}

// reqstatus00: AccountID, auth [, MsgId watermark]
std::string MessagingService::DoStatus(const Fields& f) {
  Account* a = Authenticate(f[0], f[1]);
  if (!a) return ErrorReply("status", f[0], "AUTH_FAILED", "Authentication failed");
  // The client reads this record by position, so the order is part of the protocol. Empty type,
  // period and reply type go out with default words, and the first number is filled only when the
  // account may send with it.
  std::vector<std::string> rec = {EscapeField(a->id),
                                  EscapeField(NonEmpty(a->type, "prepaid")),
                                  EscapeField(a->allow_msisdn_originator ? a->msisdn : ""),
                                  EscapeField(a->msisdn),
                                  EscapeField(a->group_id),
                                  EscapeField(a->user_name),
                                  EscapeField(a->user_email),
                                  std::to_string(a->message_length),
                                  std::to_string(a->balance),
                                  std::to_string(a->msgs_total),
                                  std::to_string(a->msgs_period),
                                  EscapeField(NonEmpty(a->period, "month")),
                                  YesNo(a->allowed_to_send),
                                  YesNo(a->allow_originator),
                                  YesNo(a->allow_msisdn_originator),
                                  YesNo(a->allow_signup),
                                  EscapeField(a->reply_originator),
                                  EscapeField(a->text_originator),
                                  EscapeField(a->reply_email_sender_domain),
                                  EscapeField(NonEmpty(a->reply_type, "sms"))};
  std::string out = Head() + "rspaccstatus00: " + Join(rec, ",") + kCrLf;
  int64_t watermark = 0;
  // The account record is already built at this point but is discarded: a bad message id makes the
  // whole answer an error.
  if (f.size() > 2 && !ParseInt64(f[2], &watermark))
    return ErrorReply("status", f[0], "BAD_REQUEST", "The message id is not a number");
  // Zero asks for the account record alone, without any message statuses.
  if (watermark == 0) return out;
  // One record per recipient of every sent message from the watermark on.
  std::vector<std::string> records;
  int64_t now = NowMs();
  for (auto it = FirstFrom(watermark); it != messages_.end(); ++it) {
    const StoredMessage& m = *it;
    // The id is tested again because FirstFrom may start at the very first message. Held messages
    // are left out until they are sent.
    if (m.account != a->id || m.id < watermark || m.sent_at_ms == 0) continue;
    Status s = RecipientStatus(m, now);
    for (const std::string& r : m.recipients)
      records.push_back(std::to_string(m.id) + "," + EscapeField(s.label) + "," +
                        EscapeField(s.text) + "," + EscapeField(r));
  }
  // The line is left out when there is nothing to report; otherwise one line carries all records,
  // separated by ";".
  if (!records.empty()) out += "rspmsgstatus00: " + Join(records, ";") + kCrLf;
  return out;
}

// reqsend00: Guid, AccountID, auth, -, Originator, TruncateMode, -, -, FlashMode, -, -,
// MessageText, Recipients
std::string MessagingService::DoSend(const Fields& f, const FaultRule* fault) {
  // Kept in its escaped form for the answers; the stored message gets the unescaped text.
  const std::string& guid = f[0];
  Account* a = Authenticate(f[1], f[2]);
  if (!a) return ErrorReply("send", guid, "AUTH_FAILED", "Authentication failed");
  if (!a->allowed_to_send)
    return ErrorReply("send", guid, "NOT_ALLOWED", "The account may not send");
  StoredMessage m;
  m.account = a->id;
  m.guid = UnescapeField(guid);
  m.originator = UnescapeField(f[4]);
  m.truncate_mode = UnescapeField(f[5]);
  m.flash_mode = UnescapeField(f[8]);
  m.text = UnescapeField(f[11]);
  m.recipients = SplitRecipients(f[12]);
  // Refusals up to here and the length test below happen before an id is drawn, so they leave no
  // trace in messages_.
  if (m.recipients.empty()) return ErrorReply("send", guid, "NO_RECIPIENTS", "No recipients");
  // Applies only in "reject" mode. In other modes a long text is accepted and costs more parts.
  if (m.truncate_mode == "reject" && static_cast<int64_t>(m.text.size()) > a->message_length)
    return ErrorReply("send", guid, "MESSAGE_TOO_LONG", "The message is too long");
  m.units = Units(m.text, m.recipients.size(), *a);
  // The composers' keywords name the account's own originators: its mobile number (when the
  // account may send with it), its text originator and its reply originator.
  const bool keyword = m.originator == "MSISDNORIGINATOR" || m.originator == "TEXTORIGINATOR" ||
                       m.originator == "REPLYORIGINATOR";
  // An empty originator or the account's own number is accepted to begin with, and the list below
  // adds to that.
  bool known_originator = m.originator.empty() || m.originator == a->msisdn;
  for (const std::string& o : a->originators)
    known_originator = known_originator || o == m.originator;
  // Without the right to choose an originator the list does not count: a name found in
  // `originators` is still refused, and only an empty one or the account's number remains.
  if (!a->allow_originator && m.originator != a->msisdn && !m.originator.empty())
    known_originator = false;
  // Comes last and overrides the result above, because a keyword is judged by whether the account
  // has the value it refers to, not by the list of names.
  if (keyword) {
    known_originator = m.originator == "MSISDNORIGINATOR"
                           ? a->allow_msisdn_originator && !a->msisdn.empty()
                       : m.originator == "TEXTORIGINATOR" ? !a->text_originator.empty()
                                                          : !a->reply_originator.empty();
  }
  // An unknown sender is not an error reply. The message is accepted and gets an id, costs
  // nothing, and the client learns of the failure from its status. A lack of balance found by
  // Charge is reported the same way.
  if (!known_originator) {
    m.final_label = "Funknownsender";
    m.final_text = "Unknown sender";
  } else {
    Charge(a, m);
  }
  KeepSent(m, fault);
  Save();
  return Accepted("rspsend00", guid, m);
}

// reqsendmm00: Guid, AccountID, auth and twelve empty fields; then an empty line and the
// MM7 document.
std::string MessagingService::DoSendMms(const Fields& f, const std::string& document,
                                        const FaultRule* fault) {
  const std::string& guid = f[0];
  Account* a = Authenticate(f[1], f[2]);
  if (!a) return ErrorReply("sendmm", guid, "AUTH_FAILED", "Authentication failed");
  if (!a->allowed_to_send || !HasCapability(*a, "mms"))
    return ErrorReply("sendmm", guid, "NOT_ALLOWED", "The account may not send MMS");
  if (document.empty())
    return ErrorReply("sendmm", guid, "NO_DOCUMENT", "The MMS document is empty");
  StoredMessage m;
  m.account = a->id;
  m.kind = "mms";
  m.guid = UnescapeField(guid);
  m.recipients = MmsRecipients(document);
  // Without numbers in the document the status names every recipient at once.
  if (m.recipients.empty()) m.recipients = {"+0"};
  // One unit per recipient, whatever the size of the document; the "+0" stand-by recipient
  // therefore costs one.
  m.units = static_cast<int64_t>(m.recipients.size());
  Charge(a, m);
  KeepSent(m, fault);
  // Named after the id, which exists only once KeepSent has run. If the write fails the message
  // stays accepted and the failure is only printed.
  std::string path = options_.data_dir + "/mms/" + std::to_string(m.id) + ".mm7";
  if (!WriteFileAtomic(path, document, 0600))
    std::fprintf(stderr, "msgserver: cannot write %s\n", path.c_str());
  Save();
  return Accepted("rspsendmm00", guid, m);
}

// reqaddscheduled00: Guid, ScheduleOption, AccountID, auth, -, Originator, TruncateMode,
// SendTime, ExpiryTime, FlashMode, -, -, MessageText, Recipients
std::string MessagingService::DoAddScheduled(const Fields& f) {
  const std::string& guid = f[0];
  Account* a = Authenticate(f[2], f[3]);
  if (!a) return ErrorReply("addscheduled", guid, "AUTH_FAILED", "Authentication failed");
  if (!HasCapability(*a, "schedule"))
    return ErrorReply("addscheduled", guid, "NOT_SUPPORTED", "Scheduling is not offered");
  StoredMessage m;
  m.account = a->id;
  m.guid = UnescapeField(guid);
  m.scheduled = true;
  m.listed = true;
  // An option that cannot be read becomes 0 rather than an error.
  if (!ParseInt64(f[1], &m.schedule_option)) m.schedule_option = 0;
  ReadScheduledFields(f, m);
  const char* label = nullptr;
  const char* text = nullptr;
  // Checked before an id is taken and before the message is stored, so a refused request uses up
  // nothing.
  if (ScheduledFieldsWrong(m, &label, &text)) return ErrorReply("addscheduled", guid, label, text);
  // Only worked out and reported here. The account is charged in ReleaseDue when the message goes
  // out, so the balance may no longer be enough by then.
  m.units = Units(m.text, m.recipients.size(), *a);
  m.id = settings_.next_msgid++;
  messages_.push_back(m);
  // The index must be that of the message just appended, so nothing may be added in between.
  AddHeld(messages_.size() - 1);
  Save();
  // A send time already in the past is allowed, and such a message goes out right here instead of
  // waiting for the next request.
  ReleaseDue(NowMs());
  return Accepted("rspaddscheduled00", guid, m);
}

// reqchangescheduled00: MsgId, ScheduleOption, AccountID, auth, -, Originator, TruncateMode,
// SendTime, ExpiryTime, FlashMode, -, -, MessageText, Recipients
std::string MessagingService::DoChangeScheduled(const Fields& f) {
  const std::string& first = f[0];
  Account* a = Authenticate(f[2], f[3]);
  if (!a) return ErrorReply("changescheduled", first, "AUTH_FAILED", "Authentication failed");
  int64_t id = 0;
  StoredMessage* m = ParseInt64(f[0], &id) ? FindMessage(a->id, id) : nullptr;
  // A message deleted from the list after it was sent is still stored for its status, but to the
  // client it no longer exists.
  if (!m || !m->scheduled || !m->listed)
    return ErrorReply("changescheduled", first, "NOT_FOUND", "No such scheduled message");
  if (m->sent_at_ms != 0)
    return ErrorReply("changescheduled", first, "ALREADY_SENT", "The message has been sent");
  // Checked on a copy: a refused change leaves the stored message as it was.
  StoredMessage changed = *m;
  ReadScheduledFields(f, changed);
  const char* label = nullptr;
  const char* text = nullptr;
  if (ScheduledFieldsWrong(changed, &label, &text))
    return ErrorReply("changescheduled", first, label, text);
  int64_t old_due = 0;
  // The position in messages_ is what held_ stores, and the pointer difference gives it because a
  // vector is contiguous.
  const size_t index = static_cast<size_t>(m - messages_.data());
  // Must happen while the old send time is still stored, as it is part of the entry's key. An
  // entry left behind would release the changed message at its former time.
  if (ParseSendTime(m->send_time, &old_due)) held_.erase({old_due, index});
  *m = std::move(changed);
  AddHeld(index);
  int64_t option = 0;
  // Unlike in DoAddScheduled, an option that cannot be read keeps the stored value.
  if (ParseInt64(f[1], &option)) m->schedule_option = option;
  m->units = Units(m->text, m->recipients.size(), *a);
  std::string answer = Head() + "rspchangescheduled00: " + std::to_string(m->id) + "," +
                       std::to_string(m->units) + kCrLf;
  Save();
  // The new time may already have passed; the message then goes out at once.
  ReleaseDue(NowMs());
  return answer;
}

// reqdeletescheduled00: MsgId, ScheduleOption, AccountID, auth
std::string MessagingService::DoDeleteScheduled(const Fields& f) {
  const std::string& first = f[0];
  Account* a = Authenticate(f[2], f[3]);
  if (!a) return ErrorReply("deletescheduled", first, "AUTH_FAILED", "Authentication failed");
  int64_t id = 0;
  StoredMessage* m = ParseInt64(f[0], &id) ? FindMessage(a->id, id) : nullptr;
  // `listed` is not tested, so deleting an already sent message a second time gives the same
  // answer again.
  if (!m || !m->scheduled)
    return ErrorReply("deletescheduled", first, "NOT_FOUND", "No such scheduled message");
  // DoStatus reports on sent messages from the same list, so only a message still waiting may be
  // removed; the other branch merely hides it from scheduled lists.
  if (m->sent_at_ms == 0) {
    // Never sent: nothing was charged, the message goes away.
    std::erase_if(messages_,
                  [&](const StoredMessage& x) { return x.id == id && x.account == a->id; });
    // Later messages moved up a place.
    IndexHeld();
  } else {
    m->listed = false;
  }
  Save();
  return Head() + "rspdeletescheduled00: " + std::to_string(id) + ",deleted" + kCrLf;
}

// reqgetscheduled00: MsgId (0: all), ScheduleOption, AccountID, auth
std::string MessagingService::DoGetScheduled(const Fields& f) {
  const std::string& first = f[0];
  Account* a = Authenticate(f[2], f[3]);
  if (!a) return ErrorReply("getscheduled", first, "AUTH_FAILED", "Authentication failed");
  int64_t id = 0;
  if (!ParseInt64(f[0], &id))
    return ErrorReply("getscheduled", first, "BAD_REQUEST", "The message id is not a number");
  // Entry: MsgId, ScheduleOption, FlashMode, SendTime, ExpiryTime, state, -, -,
  // esc(MessageText), esc(Originator), esc(TruncateMode), then per recipient
  // esc(status label), esc(status text), number. The client takes FlashMode to state and the
  // number as they stand, so those go out unescaped; add and change refuse values that
  // would break the record.
  std::vector<std::string> entries;
  int64_t now = NowMs();
  for (const StoredMessage& m : messages_) {
    if (m.account != a->id || !m.scheduled || !m.listed || (id != 0 && m.id != id)) continue;
    // One status serves all recipients of the message; it is repeated for each of them below.
    Status s = RecipientStatus(m, now);
    // Eleven fixed fields, followed by three for each recipient: an entry with two recipients has
    // 17 fields. The two empty ones hold places the protocol expects.
    std::vector<std::string> e = {std::to_string(m.id),
                                  std::to_string(m.schedule_option),
                                  m.flash_mode,
                                  m.send_time,
                                  m.expiry_time,
                                  m.sent_at_ms ? "sent" : "held",
                                  "",
                                  "",
                                  EscapeField(m.text),
                                  EscapeField(m.originator),
                                  EscapeField(m.truncate_mode)};
    for (const std::string& r : m.recipients) {
      e.push_back(EscapeField(s.label));
      e.push_back(EscapeField(s.text));
      e.push_back(r);
    }
    entries.push_back(Join(e, ","));
  }
  return Head() + "rspgetscheduled00: " + Join(entries, ";") + kCrLf;
}

// requpdate00: AccountID, auth, ProductName, ProductVersion, ProductLanguage
std::string MessagingService::DoUpdate(const Fields& f) {
  // The account serves only for the login check; the answer comes from the settings and is the
  // same for everyone.
  Account* a = Authenticate(f[0], f[1]);
  if (!a) return ErrorReply("update", "0", "AUTH_FAILED", "Authentication failed");
  // Fields after the first: newest version, download address, description.
  return Head() + "rspupdate00: 0," + EscapeField(settings_.update_version) + "," +
         EscapeField(settings_.update_url) + "," + EscapeField(settings_.update_text) + kCrLf;
}

// reqcapability00: AccountID, auth
std::string MessagingService::DoCapability(const Fields& f) {
  Account* a = Authenticate(f[0], f[1]);
  if (!a) return ErrorReply("capability", "0", "AUTH_FAILED", "Authentication failed");
  return Head() + "rspcapability00: " + Join(a->capabilities, ",") + kCrLf;
}

// reqaccountchange00: AccountID, auth, UserEmail, AccountDetail2, AccountDetail3, AccountDetail4
std::string MessagingService::DoAccountChange(const Fields& f) {
  Account* a = Authenticate(f[0], f[1]);
  if (!a) return ErrorReply("accountchange", f[0], "AUTH_FAILED", "Authentication failed");
  std::string email = UnescapeField(f[2]);
  // The address is the one field that must be present. The test comes before any assignment, so a
  // refused request changes nothing.
  if (email.empty())
    return ErrorReply("accountchange", f[0], "BAD_EMAIL", "The e-mail address is empty");
  a->user_email = email;
  // Field 3 is stored as account_detail2, field 5 as account_detail4. An empty field keeps the
  // earlier value, so a detail can be replaced but not cleared.
  for (int i = 3; i <= 5; ++i) {
    std::string v = UnescapeField(f[i]);
    if (!v.empty()) a->extra["account_detail" + std::to_string(i - 1)] = v;
  }
  Save();
  return Head() + "rspaccountchange00: OK" + kCrLf;
}

// reqqueryregister00: RegisterValue1, RegisterValue2, RegisterText1 (MSISDN) ... RegisterText7
std::string MessagingService::DoQueryRegister(const Fields& f) {
  std::string msisdn = UnescapeField(f[2]);
  // Needs no login, since the client has no account yet. An empty number is never matched,
  // although accounts without a number may exist, and is reported as unregistered.
  for (const Account& a : accounts_)
    if (!msisdn.empty() && a.msisdn == msisdn)
      return Head() + "rspqueryregister00: 1,registered" + kCrLf;
  return Head() + "rspqueryregister00: 0,unregistered" + kCrLf;
}

// reqregister00: RegisterValue1, RegisterValue2, RegisterText1 (MSISDN) ... RegisterText7,
// unique string [, RegisterText8]
std::string MessagingService::DoRegister(const Fields& f, const FaultRule* fault) {
  // Returns before the number is read, so no account is created while the client is told to wait;
  // a later request without the fault registers normally.
  if (fault && fault->kind == "pending")
    return Head() + "rspregister00: 0,PENDING,Awaiting confirmation,1" + kCrLf;
  std::string msisdn = UnescapeField(f[2]);
  // Separators are refused along with an empty number, because the number later appears in lists
  // where they would split it.
  if (msisdn.empty() || msisdn.find_first_of(",;\r\n") != std::string::npos)
    return ErrorReply("register", "0", "INVALID_MSISDN", "The phone number is missing");
  Account* a = nullptr;
  // A number that is already registered gets its existing account back with the same AuthId.
  // Repeating the request thus creates no second account and saves nothing.
  for (Account& x : accounts_)
    if (x.msisdn == msisdn) a = &x;
  if (!a) {
    Account n;
    // Skips ids already in use, as when the accounts file names ACC accounts that the counter has
    // not reached.
    do {
      n.id = "ACC" + std::to_string(settings_.next_account++);
    } while (FindAccount(n.id));
    // Twelve bytes give an AuthId of 24 characters, so the auth field of this account has 56.
    n.auth_id = RandomHex(12);
    n.msisdn = msisdn;
    n.originators.clear();
    n.group_id = "";
    n.user_name = "";
    n.user_email = "";
    n.balance = settings_.new_account_balance;
    // Field 3 is stored as register_text2 and field 8 as register_text7; empty ones leave no
    // entry. Field 9, the unique string, is not kept.
    for (int i = 3; i <= 8; ++i) {
      std::string v = UnescapeField(f[i]);
      if (!v.empty()) n.extra["register_text" + std::to_string(i - 1)] = v;
    }
    // The size is tested first because a register line may end after its tenth field.
    if (f.size() > 10 && !f[10].empty()) n.extra["register_text8"] = UnescapeField(f[10]);
    accounts_.push_back(n);
    // Taken after push_back, which may move all accounts and would leave an earlier pointer
    // dangling.
    a = &accounts_.back();
    Save();
  }
  // Result, RegisterResultText2, RegisterResultText3, RegisterResultText1, AccountID, AuthId.
  return Head() + "rspregister00: 0,OK,," + "Registered," + a->id + "," + a->auth_id + kCrLf;
}

// reqlog00: application key, version, log text
std::string MessagingService::DoLog(const Fields& f) {
  // The number is used up even when the write fails, and the Save below records it, so a restart
  // does not overwrite an earlier upload.
  int64_t n = settings_.next_log++;
  std::string path = options_.data_dir + "/logs/upload-" + std::to_string(n) + ".txt";
  std::string content = "application: " + UnescapeField(f[0]) +
                        "\nversion: " + UnescapeField(f[1]) + "\n\n" + UnescapeField(f[2]);
  if (!WriteFileAtomic(path, content, 0600))
    std::fprintf(stderr, "msgserver: cannot write %s\n", path.c_str());
  Save();
  return Head() + "rsplog00: " + std::to_string(n) + kCrLf;
}

// Runs one script line. An empty `error` pointer is allowed, and a line without a command counts
// as success. The lock is taken per command rather than for the whole method.
bool MessagingService::Control(const std::string& line, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  ScriptCommand c;
  bool has = false;
  if (!ParseScriptLine(line, &c, &has, error)) return false;
  if (!has) return true;
  switch (c.type) {
    case ScriptCommand::kRule:
      faults_.Add(c.rule);
      break;
    case ScriptCommand::kClear:
      faults_.Clear();
      break;
    case ScriptCommand::kClock: {
      std::lock_guard<std::mutex> hold(lock_);
      // Steps add up: two of 60000 put the clock two minutes ahead. The offset is not among the
      // saved settings, so it ends with the process.
      clock_offset_ms_ += c.clock_delta_ms;
      // Moving the clock can bring messages due; they go out now, not with the next request.
      ReleaseDue(NowMs());
      break;
    }
    case ScriptCommand::kPoll: {
      std::lock_guard<std::mutex> hold(lock_);
      settings_.poll = c.poll;
      Save();
      break;
    }
    case ScriptCommand::kForgetRequests:
      // Called without holding lock_, so the callback may itself use the service without a
      // deadlock.
      if (forget_requests_) forget_requests_();
      break;
  }
  return true;
}

// Stops at the first bad line, with the commands before it already in effect. `error` must not be
// null here, because the line number is put in front of its text.
bool MessagingService::RunScript(const std::string& text, std::string* error) {
  int line_no = 0;
  for (const std::string& line : SplitAll(text, "\n")) {
    ++line_no;
    if (!Control(line, error)) {
      *error = "line " + std::to_string(line_no) + ": " + *error;
      return false;
    }
  }
  return true;
}

std::string MessagingService::DumpState() {
  std::lock_guard<std::mutex> hold(lock_);
  // One reading of the clock serves the release, the printed time and every status, so the dump is
  // consistent in itself.
  int64_t now = NowMs();
  ReleaseDue(now);
  std::string out = "now " + std::to_string(now) + "\n";
  for (const Account& a : accounts_)
    out += "account " + a.id + " balance " + std::to_string(a.balance) + " total " +
           std::to_string(a.msgs_total) + "\n";
  // Unlike the scheduled list, this shows all messages, including those the client has deleted
  // after sending, which are marked "unlisted".
  for (const StoredMessage& m : messages_) {
    Status s = RecipientStatus(m, now);
    out += "message " + std::to_string(m.id) + " account " + m.account + " kind " + m.kind +
           (m.scheduled ? " scheduled " + m.send_time : std::string()) +
           (m.scheduled && !m.listed ? " unlisted" : "") + " status " + s.label + " recipients " +
           Join(m.recipients, ",") + "\n";
  }
  return out;
}

}  // namespace msgserver
