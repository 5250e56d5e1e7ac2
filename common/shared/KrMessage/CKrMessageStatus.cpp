// Status updates from the server's replies and the comparison of two forms of a message.
#include <string_view>
#include <vector>

#include "common/shared/KrMessage/CKrMessage.h"
#include "common/shared/KrMessage/EnvelopeText.h"
#include "common/shared/branding/CBranding.h"
#include "common/shared/trace/WriteTrace.h"
#include "foundation/settings/KrSettings.h"

namespace {

// The comparison with this text comes after UpdateStatus has added a missing plus, so with
// conversion on a bare "0" also names every recipient.
constexpr char kEveryRecipient[] = "+0";
constexpr int kUpdatesBeforeUnknown = 10;
constexpr int kResultCodeSent = 6;

bool IsFinalLabel(const std::string& label) {
  return !label.empty() && label[0] == 'F';
}

// Drops one plus at most, so "++47" becomes "+47". The result points into the caller's text and
// must not outlive it.
std::string_view WithoutPlus(std::string_view number) {
  if (!number.empty() && number.front() == '+') number.remove_prefix(1);
  return number;
}

// Blank fields are kept: "a;;b" gives "a", "" and "b", and an empty text gives one empty field.
// UpdateStatus therefore makes at least one pass over the recipients even when the status line
// names none.
std::vector<std::string> SplitFields(const std::string& text, char separator) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    fields.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return fields;
}

// The callback may change a recipient but must not add or remove any, because that would
// invalidate the iteration over the list.
template <typename Fn>
void ForEachRecipient(CKrMessage& message, Fn fn) {
  for (int list : {RECIPIENTS_TO, RECIPIENTS_CC, RECIPIENTS_BCC}) {
    for (auto& recipient : *message.GetRecipientList(list)) fn(*recipient);
  }
}

void TraceChange(const char* what) {
  auto record = KR_TRACE_RECORD(4, "CKrMessage::HasChanged");
  WriteTrace(&record, "%s", what);
}

// The message texts go in as arguments, never as the format, so a percent sign in them is printed
// as it stands.
void TraceChange(const char* what, const std::string& newText, const std::string& oldText) {
  auto record = KR_TRACE_RECORD(4, "CKrMessage::HasChanged");
  WriteTrace(&record, "%s", what);
  WriteTrace(&record, "   New: [%s]", newText.c_str());
  WriteTrace(&record, "   Old: [%s]", oldText.c_str());
}

}  // namespace

bool IsSameRecipientNumber(const std::string& statusNumber, const std::string& msisdn) {
  const std::string_view wanted = WithoutPlus(statusNumber);
  // Without the check for empty, a blank field would match every recipient that has no number.
  return !wanted.empty() && wanted == WithoutPlus(msisdn);
}

HRESULT CKrMessage::UpdateStatus(const KrMessageStatusInfo& info) {
  m_statusText = info.statusText;
  m_statusLabel = info.statusLabel;
  ++m_updateCount;

  const std::string& recipients = info.recipients;
  // A single semicolon anywhere decides for the whole line: "1,2;3" splits into "1,2" and "3".
  const char separator = recipients.find(';') != std::string::npos ? ';' : ',';
  const bool toMsisdn = KrSettings::GetConvertToMsisdn() != 0;
  const bool finalLabel = IsFinalLabel(info.statusLabel);
  bool finalSeen = false;

  for (std::string field : SplitFields(recipients, separator)) {
    // A blank field becomes a bare "+" here, which still matches nobody.
    if (toMsisdn && (field.empty() || field[0] != '+')) field.insert(0, "+");
    const bool everyone = field == kEveryRecipient;
    ForEachRecipient(*this, [&](CMsgRecipient& recipient) {
      if (everyone || IsSameRecipientNumber(field, recipient.GetMsisdn())) {
        recipient.SetStatusText(info.statusText);
        recipient.SetStatusLabel(info.statusLabel);
        recipient.SetFinal(finalLabel ? 1 : 0);
      }
      // A recipient the server never reports on must not keep the message open for ever.
      if (m_updateCount > kUpdatesBeforeUnknown && recipient.GetStatusText().empty()) {
        recipient.SetStatusText(
            GetBranding().GetText("sendMessage.LabelRecipientStatusUnknown", "Unknown"));
        recipient.SetFinal(1);
      }
      // Looks at every recipient, named or not, so one that became final in an earlier update
      // counts again. One final recipient in any of the three lists is enough.
      if (recipient.IsFinal() == 1) finalSeen = true;
    });
  }

  if (finalSeen) {
    m_resultCode = kResultCodeSent;
    SetStatus(MSGSTATUS_SENT, 0);
  }
  return S_OK;
}

HRESULT CKrMessage::UpdateRecipientStatuses(const KrScheduledStatusEntry& entry) {
  // E_FAIL here means that nothing new was found: repeating an entry that is not wholly final
  // gives it, since each recipient already holds those values.
  HRESULT result = E_FAIL;
  bool allFinal = true;
  for (const KrScheduledRecipientStatus& status : entry) {
    const bool isFinal = IsFinalLabel(status.statusLabel);
    // Judged on the entry's own statuses, whether or not they match a recipient of this message.
    if (!isFinal) allFinal = false;
    const bool everyone = status.msisdn == kEveryRecipient;
    ForEachRecipient(*this, [&](CMsgRecipient& recipient) {
      if (!everyone && !IsSameRecipientNumber(status.msisdn, recipient.GetMsisdn())) return;
      // Has to come before the setters below, which overwrite the old values it compares with.
      if (recipient.GetStatusText() != status.statusText ||
          recipient.GetStatusLabel() != status.statusLabel ||
          recipient.IsFinal() != (isFinal ? 1 : 0)) {
        result = S_OK;
      }
      recipient.SetStatusText(status.statusText);
      recipient.SetStatusLabel(status.statusLabel);
      recipient.SetFinal(isFinal ? 1 : 0);
    });
  }
  if (allFinal) {
    // The server has sent it: the status moves on without touching the stored label.
    m_nStatus = MSGSTATUS_SERVER_SENT;
    result = S_OK;
  }
  return result;
}

int CKrMessage::HasChanged(const CKrMessage& other, int compareStatus) const {
  try {
    // Both sides are read unwrapped, so two stored forms that unwrap to the same text count as
    // equal.
    if (other.GetSubject() != GetSubject()) {
      TraceChange("-> Subject has changed.", other.GetSubject(), GetSubject());
      return 1;
    }
    if (other.GetText() != GetText()) {
      TraceChange("-> Body has changed.", other.GetText(), GetText());
      return 1;
    }
    if (other.GetSenderMsisdn() != GetSenderMsisdn()) {
      TraceChange("-> Sender has changed.", other.GetSenderMsisdn(), GetSenderMsisdn());
      return 1;
    }
    // The joined lists are compared as text, so order matters: "1,2" against "2,1" is a change.
    if (other.GetRecipientMsisdns(',') != GetRecipientMsisdns(',')) {
      TraceChange("-> MSISDN (Recipients) has changed.");
      return 1;
    }
    if (other.GetRecipientNames(',') != GetRecipientNames(',')) {
      TraceChange("-> Recipients has changed.");
      return 1;
    }
    const FILETIME newDate = other.GetSendDate();
    const FILETIME oldDate = GetSendDate();
    // Both halves must match exactly; a difference of one 100-nanosecond unit is already a change.
    if (newDate.dwLowDateTime != oldDate.dwLowDateTime ||
        newDate.dwHighDateTime != oldDate.dwHighDateTime) {
      TraceChange("-> Send-time has changed.");
      return 1;
    }
    // Any value other than 1 leaves the status out of the comparison.
    if (compareStatus != 1) return 0;
    if (other.GetStatus() != GetStatus()) {
      TraceChange("-> MsgStatus has changed.");
      return 1;
    }
    if (other.GetRecipientStatusTexts(',') != GetRecipientStatusTexts(',')) {
      TraceChange("-> MsgStatus has changed #2.");
      return 1;
    }
    if (other.GetRecipientStatusLabels(',') != GetRecipientStatusLabels(',')) {
      TraceChange("-> MsgStatus has changed #3.");
      return 1;
    }
    return 0;
  } catch (...) {
    // Answering "not changed" would make the caller drop a real modification.
    TraceChange("-> Comparison failed; treated as changed.");
    return 1;
  }
}

std::string RecipientStatusText(const CKrMessage& message, const CMsgRecipient& recipient,
                                bool online) {
  // The envelope keeps the server's text escaped; the user reads it plain.
  if (!recipient.GetStatusText().empty()) return envelope::Unwrap(recipient.GetStatusText());
  const CBranding& text = GetBranding();
  // Checked before the connection, so a pending message with a later send time shows as scheduled
  // even while offline.
  if (!message.IsSendTimeReached()) return text.GetText("sendMessage.LabelScheduled", "Scheduled");
  if (message.GetStatus() == MSGSTATUS_PENDING && !online)
    return text.GetText("sendMessage.LabelAwaitingInetConn", "Awaiting internet connection...");
  return text.GetText("sendMessage.LabelRecipientStatusNotAvail", "Not available");
}
