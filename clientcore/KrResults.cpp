/*
 * Turns comma-separated server records into result objects. Each SetData stores the GUID, then
 * walks the record with a Fields cursor that remembers failed checks, so reading runs to the end
 * and the outcome is settled once, mostly by Finish. Most classes first look for the server's
 * error form, which fills the error texts and ends the parse early. A true return therefore means
 * that the record could be read, not that the server reported success: callers must look at
 * IsError as well. After a false return, the fields read so far keep their values.
 */
#include "clientcore/KrResults.h"

#include <string_view>

#include "clientcore/KrCoreLog.h"
#include "clientcore/KrSyncRequests.h"
#include "clientcore/KrWireText.h"

namespace clientcore {
namespace {

// Reads the fields of one record in order, noting whether a check failed.
class Fields {
 public:
  explicit Fields(std::string_view text) : rest_(text) {}
  // Past the end this yields an empty field rather than failing, so a missing field goes unnoticed
  // unless the caller follows up with FailIf.
  std::string_view Next() { return CutToken(rest_, ","); }
  std::string NextText() { return std::string(Next()); }
  std::string NextUnescaped() { return UnescapeField(std::string(Next())); }
  // A check: the condition holds means the record is malformed.
  void FailIf(bool condition) { failed_ = failed_ || condition; }
  // False after the last field, and also when only an empty field is left: after reading "a" from
  // "a,", nothing remains.
  bool Remains() const { return !rest_.empty(); }
  std::string_view rest() const { return rest_; }
  bool failed() const { return failed_; }

 private:
  // A view into the caller's string, which must outlive this object.
  std::string_view rest_;
  bool failed_ = false;
};

// The label ends at the first comma, but the message runs on to the line end, so a message may
// itself hold commas.
void ApplyErrorForm(std::string_view after_error, KrResultError& out) {
  out.ErrorLabel = UnescapeField(std::string(CutToken(after_error, ",")));
  out.ErrorMessage = UnescapeField(std::string(CutToken(after_error, "\r\n")));
  out.IsError = 1;
}

// The error form when the text (what follows the first field) starts with the field "ERROR".
bool ErrorAfterFirst(std::string_view rest, KrResultError& out) {
  // The comma is part of the match: "ERRORS,x" and a closing "ERROR" with nothing after it are
  // both read as data. The 6 below is the length of "ERROR,".
  if (!rest.starts_with("ERROR,")) return false;
  ApplyErrorForm(rest.substr(6), out);
  return true;
}

// The error form for classes that have no first field of their own to read first: the record
// starts with "ERROR," or its second field is "ERROR".
bool ErrorInRecord(std::string_view record, KrResultError& out) {
  if (ErrorAfterFirst(record, out)) return true;
  // This cuts only the local copy of the view, so callers still read the record from its first
  // field afterwards.
  CutToken(record, ",");
  return ErrorAfterFirst(record, out);
}

// A failed check replaces any server error texts already stored. Without one, IsError stays as it
// is, so the result can be true with IsError set to 1.
bool Finish(bool failed, KrResultError& out) {
  if (!failed) return true;
  out.IsError = 1;
  out.ErrorLabel = kParseErrorLabel;
  out.ErrorMessage = kParseErrorMessage;
  return false;
}

void ReadMsgId(std::string_view field, LONG* high, DWORD* low) {
  SplitMsgId(Int64Value(field), high, low);
}

// The message id and the send count, both required, end the record of a send answer.
bool FinishIdAndCount(Fields& f, KrStatusSendInfoBase& out) {
  std::string_view id = f.Next();
  f.FailIf(id.empty());
  ReadMsgId(id, &out.MsgIdHigh, &out.MsgIdLow);
  std::string_view count = f.Next();
  f.FailIf(count.empty());
  out.SendCount = IntegerValue(count);
  return Finish(f.failed(), out);
}

// "yes" and "no" only; anything else is a check that fails.
bool ReadFlag(Fields& f) {
  // The field is consumed even when it is invalid, which keeps the later fields in step; the flag
  // then reads as false.
  std::string_view v = f.Next();
  f.FailIf(v != "yes" && v != "no");
  return v == "yes";
}

}  // namespace

bool KrStatusAccountInfo::SetData(const std::string& guid, const std::string& record) {
  Guid = guid;
  Fields f(record);
  AccountID = f.NextUnescaped();
  f.FailIf(AccountID.empty());
  // With an empty account id, the parse error wins over the server's own error texts.
  if (ErrorAfterFirst(f.rest(), *this)) return Finish(f.failed(), *this);
  AccountType = f.NextUnescaped();
  f.FailIf(AccountType.empty());
  MsisdnOriginator = f.NextUnescaped();
  MSISDN = f.NextUnescaped();
  GroupID = f.NextUnescaped();
  UserName = f.NextUnescaped();
  UserEmail = f.NextUnescaped();
  MessageLength = IntegerValue(f.Next());
  // These four must have a value. The list follows the order of the fields in the record, so
  // reordering it would put values into the wrong members.
  for (std::string* text : {&PrepaidBalance, &MsgsTotal, &MsgsPeriod, &Period}) {
    *text = f.NextUnescaped();
    f.FailIf(text->empty());
  }
  AllowedToSend = ReadFlag(f);
  AllowOriginator = ReadFlag(f);
  AllowMsIsdnOriginator = ReadFlag(f);
  AllowSignup = ReadFlag(f);
  for (std::string* text : {&ReplyOriginator, &TextOriginator, &ReplyEmailSenderDomain}) {
    *text = f.NextUnescaped();
    // Unlike the four texts above, these may be empty, but more text must follow each of them.
    // ",,,x" passes, with three empty texts and ReplyType "x".
    f.FailIf(!f.Remains());
  }
  ReplyType = f.NextUnescaped();
  return Finish(f.failed(), *this);
}

bool KrStatusMessageInfo::SetData(const std::string& guid, const std::string& record) {
  Guid = guid;
  Fields f(record);
  std::string_view id = f.Next();
  f.FailIf(id.empty());
  ReadMsgId(id, &MsgIdHigh, &MsgIdLow);
  if (ErrorAfterFirst(f.rest(), *this)) return Finish(f.failed(), *this);
  StatusLabel = f.NextUnescaped();
  f.FailIf(StatusLabel.empty());
  StatusText = f.NextUnescaped();
  f.FailIf(StatusText.empty());
  // Takes everything left, commas included and without unescaping: "12,OK,done,a,b" gives the
  // label "OK", the text "done" and the recipient statuses "a,b".
  RecipientStatuses = std::string(f.rest());
  f.FailIf(RecipientStatuses.empty());
  return Finish(f.failed(), *this);
}

bool KrStatusError::SetData(const std::string& guid, const std::string& error_text) {
  Guid = guid;
  std::string_view rest = error_text;
  std::string label = UnescapeField(std::string(CutToken(rest, ",")));
  // A label alone, with or without a closing comma, is malformed; the message must have at least
  // one character.
  if (!rest.empty()) {
    ErrorLabel = label;
    ErrorMessage = UnescapeField(std::string(CutToken(rest, "\r\n")));
    return true;
  }
  CoreLog(KrLogTarget::Dispatch, 1, "KrStatusError::SetData",
          "LogNr: 22 | Parsing failed/n/tErrorData: " + error_text);
  ErrorLabel = kParseErrorLabel;
  ErrorMessage = kParseErrorMessage;
  return false;
}

// Fills the object from ready texts, with no parsing or unescaping. Unlike SetData, it also sets
// the window to notify.
void KrStatusError::Set(const std::string& guid, const std::string& label,
                        const std::string& message, HWND notify_window) {
  Guid = guid;
  ErrorLabel = label;
  ErrorMessage = message;
  NotifyWindow = notify_window;
}

bool KrStatusSendMessageInfo::SetData(const std::string& record) {
  Fields f(record);
  Guid = f.NextText();
  f.FailIf(Guid.empty());
  if (ErrorAfterFirst(f.rest(), *this)) return Finish(f.failed(), *this);
  return FinishIdAndCount(f, *this);
}

bool KrStatusAddScheduledInfo::SetData(const std::string& guid, const std::string& record,
                                       HWND notify_window) {
  Guid = guid;
  NotifyWindow = notify_window;
  Fields f(record);
  // The first field is dropped here; the message id is the second field and the send count the
  // third.
  f.Next();
  if (ErrorAfterFirst(f.rest(), *this)) return true;
  ReadMsgId(f.Next(), &MsgIdHigh, &MsgIdLow);
  f.FailIf(!f.Remains());
  SendCount = IntegerValue(f.Next());
  return Finish(f.failed(), *this);
}

bool KrStatusChangeScheduledInfo::SetData(const std::string& guid, const std::string& record,
                                          HWND notify_window) {
  Guid = guid;
  NotifyWindow = notify_window;
  if (ErrorInRecord(record, *this)) return true;
  Fields f(record);
  return FinishIdAndCount(f, *this);
}

bool KrStatusDeleteScheduledInfo::SetData(const std::string& guid, const std::string& record,
                                          HWND notify_window) {
  Guid = guid;
  NotifyWindow = notify_window;
  if (ErrorInRecord(record, *this)) return true;
  Fields f(record);
  ReadMsgId(f.Next(), &MsgIdHigh, &MsgIdLow);
  // Something must follow the id, so a record with the id alone is a parse error.
  f.FailIf(!f.Remains());
  DeleteText = f.NextUnescaped();
  return Finish(f.failed(), *this);
}

bool KrStatusUpdateInfo::SetData(const std::string& guid, const std::string& record,
                                 HWND notify_window) {
  Guid = guid;
  NotifyWindow = notify_window;
  // The error form is the only special case: absent texts simply stay empty, and this method never
  // reports a parse error.
  if (ErrorInRecord(record, *this)) return true;
  Fields f(record);
  f.Next();
  UpdateText1 = f.NextUnescaped();
  UpdateText2 = f.NextUnescaped();
  UpdateText3 = f.NextUnescaped();
  return true;
}

bool KrStatusCapabilityInfo::SetData(const std::string& guid, const std::string& record,
                                     HWND notify_window) {
  Guid = guid;
  NotifyWindow = notify_window;
  if (ErrorInRecord(record, *this)) return true;
  Capabilities = 0;
  Fields f(record);
  // Every field counts, the first one included, in any order. "sms,schedule" gives 1 | 8 = 9;
  // unknown names are ignored and repeated ones change nothing.
  while (f.Remains()) {
    std::string_view name = f.Next();
    if (name == "sms")
      Capabilities |= 1;
    else if (name == "mms")
      Capabilities |= 2;
    else if (name == "register")
      Capabilities |= 4;
    else if (name == "schedule")
      Capabilities |= 8;
    else if (name == "capability")
      Capabilities |= 16;
    else if (name == "update")
      Capabilities |= 32;
  }
  return true;
}

bool KrStatusGetScheduledInfo::SetData(const std::string& guid, const std::string& data,
                                       HWND notify_window) {
  Guid = guid;
  NotifyWindow = notify_window;
  IsError = 0;
  if (ErrorInRecord(data, *this)) return true;
  // Gathers failures over all entries, because each entry has its own Fields. One bad entry marks
  // the whole result as an error, yet every entry is still kept.
  bool failed = false;
  std::string_view entries = data;
  // Empty data gives no entries and counts as success. A closing ";" adds no entry, but an empty
  // stretch between two separators is parsed as an entry and fails.
  while (!entries.empty()) {
    Fields f(CutToken(entries, ";"));
    KrScheduledEntry e;
    // The argument is evaluated first, so the field is already consumed when Remains is tested:
    // the check demands that text follows the field, not that the field has a value.
    auto checked = [&f](std::string_view field) {
      f.FailIf(!f.Remains());
      return field;
    };
    ReadMsgId(checked(f.Next()), &e.MsgIdHigh, &e.MsgIdLow);
    {
      LONG high = 0;
      DWORD low = 0;
      ReadMsgId(checked(f.Next()), &high, &low);
      // Only the low part of the split number is kept; the high part is discarded.
      e.EntryValue2 = static_cast<int>(low);
    }
    // Fields three to six are stored as they arrive; only the texts from the ninth field on are
    // unescaped.
    e.EntryText3 = std::string(checked(f.Next()));
    e.EntryText4 = std::string(checked(f.Next()));
    e.EntryText5 = std::string(checked(f.Next()));
    e.EntryText6 = std::string(checked(f.Next()));
    // Fields seven and eight are not stored, but they must be consumed to keep the ninth in place.
    checked(f.Next());
    checked(f.Next());
    e.EntryText9 = UnescapeField(std::string(checked(f.Next())));
    e.EntryText10 = UnescapeField(std::string(checked(f.Next())));
    e.EntryText11 = UnescapeField(std::string(checked(f.Next())));
    // Recipients follow as long as the entry has text, at least one: an entry that ends after
    // its eleventh field gets one empty recipient (the failed check above marks the error).
    do {
      KrScheduledRecipient r;
      r.RecipientItem1 = UnescapeField(std::string(checked(f.Next())));
      r.RecipientItem2 = UnescapeField(std::string(checked(f.Next())));
      // The third item is not checked, since it may end the entry. Each pass takes three fields,
      // so an entry of 17 fields has (17 - 11) / 3 = 2 recipients.
      r.RecipientItem3 = f.NextText();
      e.Recipients.push_back(std::move(r));
    } while (f.Remains());
    failed = failed || f.failed();
    Entries.push_back(std::move(e));
  }
  return Finish(failed, *this);
}

}  // namespace clientcore
