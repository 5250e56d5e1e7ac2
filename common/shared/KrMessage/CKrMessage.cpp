/*
 * Keeps one message in memory: its status, three lists of recipients, subject and text, ids and
 * send time. A message starts from the defaults set by Clear and may then be filled from XML. The
 * setters for status, recipients and most texts report through an HRESULT, and a refused value
 * leaves the old one in place. The recipients belong to the lists, and the joined strings are
 * built from the To list alone.
 */
#include "common/shared/KrMessage/CKrMessage.h"

#include <cctype>

#include "common/shared/KrMessage/EnvelopeText.h"

CKrMessage::CKrMessage(const std::string& xml) {
  // Must run before Construct, so that whatever the XML leaves out has a default.
  Clear();
  if (!xml.empty()) Construct(xml);
}

CKrMessage::~CKrMessage() = default;

void CKrMessage::Clear() {
  m_nStatus = MSGSTATUS_PENDING;
  m_savedStatus = MSGSTATUS_PENDING;
  m_nMessageType = kMessageTypeSms;
  m_kind = 0;
  m_resultCode = 0;
  m_scheduled = 0;
  m_mode = 0;
  m_updateCount = 0;
  m_dcsflash = 0;
  m_dcsdeliverynotif = 0;
  m_msgIdHigh = 0;
  m_msgIdLow = 0;
  m_isNewMessage = 1;
  m_statusText.clear();
  m_statusLabel.clear();
  m_dcsText.clear();
  m_senderMsisdn.clear();
  m_accountId.clear();
  m_subject.clear();
  m_text.clear();
  m_guid.clear();
  m_entryId.clear();
  m_storeEntryId.clear();
  m_parentEntryId.clear();
  RemoveAllRecipients();
}

// The three delete statuses are taken only with a nonzero `force`. Without it the call changes
// nothing and still returns S_OK, so the caller cannot tell from the result.
HRESULT CKrMessage::SetStatus(int status, int force) {
  if ((status == MSGSTATUS_SERVER_DELETED || status == MSGSTATUS_SERVER_AWAITDELSTATUS ||
       status == MSGSTATUS_SERVER_RETRY_DELETE) &&
      force == 0) {
    return S_OK;
  }
  m_nStatus = status;
  ::GetStatusLabel(status, &m_msgstatus);
  return S_OK;
}

HRESULT CKrMessage::SetSavedStatus(int status) {
  m_savedStatus = status;
  return S_OK;
}

int CKrMessage::RestoreStatus() {
  SetStatus(m_savedStatus, 0);
  return 1;
}

// Four statuses are final whatever the recipients say. Otherwise each recipient in all three lists
// needs a status label beginning with 'F', an empty label counting as not final, and the message
// itself must be sent. Without recipients the message status alone decides.
int CKrMessage::HasFinalStatus() const {
  if (m_nStatus == MSGSTATUS_ERROR || m_nStatus == MSGSTATUS_SERVER_SEND_ERROR ||
      m_nStatus == MSGSTATUS_SERVER_DELETED || m_nStatus == MSGSTATUS_DELETED) {
    return 1;
  }
  for (const CMsgRecipientList* list : {&m_toList, &m_ccList, &m_bccList}) {
    for (const auto& recipient : *list) {
      const std::string& label = recipient->GetStatusLabel();
      if (label.empty() || label[0] != 'F') return 0;
    }
  }
  const int status = GetStatus();
  return status == MSGSTATUS_SENT || status == MSGSTATUS_ERROR || status == MSGSTATUS_SERVER_SENT ||
                 status == MSGSTATUS_SERVER_DELETED
             ? 1
             : 0;
}

// The names do not tell the whole set: MSGSTATUS_CLIENT_CHANGED belongs to it and
// MSGSTATUS_SERVER_DELETED does not.
bool CKrMessage::IsServerStatus() const {
  switch (m_nStatus) {
    case MSGSTATUS_SERVER_SCHEDULED:
    case MSGSTATUS_SERVER_SENT:
    case MSGSTATUS_SERVER_SEND_ERROR:
    case MSGSTATUS_SERVER_AWAITDELSTATUS:
    case MSGSTATUS_CLIENT_CHANGED:
    case MSGSTATUS_SERVER_AWAITCHANGESTATUS:
    case MSGSTATUS_SERVER_RETRY_DELETE:
      return true;
    default:
      return false;
  }
}

// Inside the class this name hides the Win32 function SetLastError; the code and text go to the
// message, not to the thread.
void CKrMessage::SetLastError(int code, const std::string& text) {
  m_resultCode = code;
  m_resultText = text;
}

HRESULT CKrMessage::RemoveAllRecipients() {
  m_toList.clear();
  m_ccList.clear();
  m_bccList.clear();
  return S_OK;
}

const CMsgRecipientList* CKrMessage::ListOf(int list) const {
  switch (list) {
    case RECIPIENTS_TO:
      return &m_toList;
    case RECIPIENTS_CC:
      return &m_ccList;
    case RECIPIENTS_BCC:
      return &m_bccList;
    default:
      return nullptr;
  }
}

// On success the list takes over the pointer and the caller must not delete it. On E_INVALIDARG,
// for a null pointer or an unknown list, it stays with the caller.
HRESULT CKrMessage::AddRecipient(CMsgRecipient* recipient, int list) {
  CMsgRecipientList* target = GetRecipientList(list);
  if (recipient == nullptr || target == nullptr) return E_INVALIDARG;
  target->emplace_back(recipient);
  return S_OK;
}

// The list keeps ownership, so the pointer is good only until that recipient is removed. Null
// stands for an empty or unknown list.
CMsgRecipient* CKrMessage::GetFirstRecipient(int list) const {
  const CMsgRecipientList* source = ListOf(list);
  if (source == nullptr || source->empty()) return nullptr;
  return source->front().get();
}

const CMsgRecipientList* CKrMessage::GetRecipientList(int list) const {
  return ListOf(list);
}

CMsgRecipientList* CKrMessage::GetRecipientList(int list) {
  return const_cast<CMsgRecipientList*>(ListOf(list));
}

int CKrMessage::GetRecipientCount() const {
  return static_cast<int>(m_toList.size() + m_ccList.size() + m_bccList.size());
}

// Puts the separator after each field, then strips the tail: "a", "b" and an empty field give
// "a;b;;" and end as "a;b". Empty fields at the front or in the middle keep their separator, so
// positions there still match the list.
std::string CKrMessage::JoinToRecipients(char separator,
                                         const std::string& (CMsgRecipient::*field)() const) const {
  std::string joined;
  for (const auto& recipient : m_toList) {
    joined += ((*recipient).*field)();
    joined += separator;
  }
  while (!joined.empty() && std::isspace(static_cast<unsigned char>(joined.back()))) {
    joined.pop_back();
  }
  while (!joined.empty() && joined.back() == separator) joined.pop_back();
  return joined;
}

std::string CKrMessage::GetRecipientMsisdns(char separator) const {
  return JoinToRecipients(separator, &CMsgRecipient::GetMsisdn);
}
std::string CKrMessage::GetRecipientNames(char separator) const {
  return JoinToRecipients(separator, &CMsgRecipient::GetName);
}
std::string CKrMessage::GetRecipientStatusTexts(char separator) const {
  return JoinToRecipients(separator, &CMsgRecipient::GetStatusText);
}
std::string CKrMessage::GetRecipientStatusLabels(char separator) const {
  return JoinToRecipients(separator, &CMsgRecipient::GetStatusLabel);
}

// An empty value is refused and the old one kept, as in the setters for sender, subject and text;
// SetAccountId accepts one.
HRESULT CKrMessage::SetGuid(const std::string& guid) {
  if (guid.empty()) return E_INVALIDARG;
  m_guid = guid;
  return S_OK;
}

void CKrMessage::SetMsgId(int high, int low) {
  m_msgIdHigh = high;
  m_msgIdLow = low;
}

HRESULT CKrMessage::SetAccountId(const std::string& id) {
  m_accountId = id;
  return S_OK;
}

HRESULT CKrMessage::SetSenderMsisdn(const std::string& msisdn) {
  if (msisdn.empty()) return E_INVALIDARG;
  m_senderMsisdn = msisdn;
  return S_OK;
}

HRESULT CKrMessage::SetSubject(const std::string& subject) {
  if (subject.empty()) return E_INVALIDARG;
  m_subject = subject;
  return S_OK;
}

std::string CKrMessage::GetSubject(BOOL raw) const {
  return raw ? m_subject : envelope::Unwrap(m_subject);
}

HRESULT CKrMessage::SetText(const std::string& text) {
  if (text.empty()) return E_INVALIDARG;
  m_text = text;
  return S_OK;
}

std::string CKrMessage::GetText(BOOL raw) const {
  return raw ? m_text : envelope::Unwrap(m_text);
}

void CKrMessage::SetSendDate(const FILETIME& time) {
  m_sendDate.SetFileTime(time);
  CSmartTime now;
  // 0 only for a time strictly before now. The flag is worked out once, so IsScheduled still
  // returns 1 after the time has passed, while IsSendTimeReached asks the clock anew.
  m_scheduled = m_sendDate.IsEarlierOrEqual(now) && m_sendDate.IsNotEqual(now) ? 0 : 1;
}

int CKrMessage::IsScheduled() const {
  CSmartTime now;
  return m_scheduled == 1 || m_sendDate.IsLater(now) ? 1 : 0;
}

bool CKrMessage::IsSendTimeReached() const {
  CSmartTime now;
  return m_sendDate.IsEarlierOrEqual(now);
}

// Reads and writes in one: a null pointer only returns the current mode.
int CKrMessage::Mode(const int* mode) {
  if (mode != nullptr) m_mode = *mode;
  return m_mode;
}

std::string CKrMessage::GetDcs() {
  // The possible results are 256 and 768, or 272 and 784 when the flash field is exactly 1.
  int value = m_dcsdeliverynotif != 0 ? 768 : 256;
  if (m_dcsflash == 1) value += 16;
  m_dcsText = std::to_string(value);
  return m_dcsText;
}
