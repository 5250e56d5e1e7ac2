// The model of one SMS or MMS message that the form server builds, hands to the engine as an
// "envelope" document and the engine keeps in its cache: texts, identifiers, dates, flags, the
// status of the MSGSTATUS_ set with its label, and the to, cc and bcc recipients, which it owns.
//
// No lock of its own: in the engine the message cache's lock covers every use of a cached
// message; a message built for one operation belongs to the thread that built it. A message is
// copied only through its envelope text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/shared/KrMessage/CMsgRecipient.h"
#include "common/shared/KrMessage/MsgStatus.h"
#include "foundation/time/CSmartTime.h"
#include "platform/base/errors.h"
#include "platform/base/types.h"

using CMsgRecipientList = std::vector<std::unique_ptr<CMsgRecipient>>;

enum MsgRecipientListKind { RECIPIENTS_TO = 0, RECIPIENTS_CC = 1, RECIPIENTS_BCC = 2 };

// One status line of the server for a message: the label (first character "F": final), the text,
// and the recipient numbers it applies to, separated by ";" or ",". "+0" names every recipient.
struct KrMessageStatusInfo {
  std::string statusLabel;
  std::string statusText;
  std::string recipients;
};

// One recipient's status in the server's list of scheduled messages.
struct KrScheduledRecipientStatus {
  std::string msisdn;  // "+0" names every recipient
  std::string statusLabel;
  std::string statusText;
};
using KrScheduledStatusEntry = std::vector<KrScheduledRecipientStatus>;

// A recipient's status line names it when both numbers are equal after one leading "+" is dropped
// from each; an empty number (or a bare "+") names nobody.
bool IsSameRecipientNumber(const std::string& statusNumber, const std::string& msisdn);

class CKrMessage {
 public:
  static constexpr int kMessageTypeSms = 0;
  static constexpr int kMessageTypeMms = 20;

  // Every member at its default, then the envelope parsed when the text is not empty (a text that
  // does not parse leaves the defaults).
  explicit CKrMessage(const std::string& xml = std::string());
  virtual ~CKrMessage();
  CKrMessage(const CKrMessage&) = delete;
  CKrMessage& operator=(const CKrMessage&) = delete;

  // Replaces the content by the parsed envelope. E_FAIL, and the message unchanged, when the text
  // does not parse; a DOM error while reading gives its result with the fields read so far.
  virtual HRESULT Construct(const std::string& xml);
  // The two readers Construct uses. The first takes only a document exactly in the form GetXml
  // writes and answers false, the message unchanged, for anything else; the second, through the
  // XML DOM, reads any document as Construct describes. Both give the same message for a
  // document the first takes.
  bool ConstructCanonical(const std::string& xml);
  HRESULT ConstructThroughDom(const std::string& xml);
  // The envelope into the out text and, with a path, into that file. The message itself is never
  // changed: the escaped and wrapped forms are made on copies. Running out of memory leaves the
  // out text untouched and gives E_FAIL; so does a file that cannot be written (the text is set).
  virtual HRESULT GetXml(std::string& xml, const std::string& path = std::string()) const;
  // The envelope text; empty when writing fails.
  virtual std::string GetXmlText() const;

  // Status and its label, the defaults and the clearing step.
  virtual void Clear();
  virtual int GetStatus() const { return m_nStatus; }
  // 10, 12 and 15 take effect only with force; the label follows the status where it has one.
  virtual HRESULT SetStatus(int status, int force);
  virtual HRESULT SetSavedStatus(int status);
  virtual int RestoreStatus();
  virtual int HasFinalStatus() const;
  virtual bool IsServerStatus() const;
  virtual std::string GetMsgStatusText() const { return m_msgstatus; }
  virtual std::string GetStatusText() const { return m_statusText; }
  virtual std::string GetStatusLabel() const { return m_statusLabel; }
  virtual void SetLastError(int code, const std::string& text);
  virtual int GetLastErrorCode() const { return m_resultCode; }
  virtual std::string GetLastErrorText() const { return m_resultText; }

  // Recipients.
  virtual HRESULT RemoveAllRecipients();
  // Appends to list 0, 1 or 2 and takes ownership; E_INVALIDARG (recipient not taken) otherwise.
  virtual HRESULT AddRecipient(CMsgRecipient* recipient, int list);
  // The first recipient of a list (null when empty or for another number).
  virtual CMsgRecipient* GetFirstRecipient(int list) const;
  virtual const CMsgRecipientList* GetRecipientList(int list) const;
  virtual CMsgRecipientList* GetRecipientList(int list);
  virtual int GetRecipientCount() const;
  // The field of every to-recipient, joined by the separator, without trailing blanks or
  // separators.
  virtual std::string GetRecipientMsisdns(char separator) const;
  virtual std::string GetRecipientNames(char separator) const;
  virtual std::string GetRecipientStatusTexts(char separator) const;
  virtual std::string GetRecipientStatusLabels(char separator) const;

  // Identity.
  virtual void SetNewMessage(int isNew) { m_isNewMessage = isNew; }
  virtual int IsNewMessage() const { return m_isNewMessage; }
  virtual void SetEntryId(const std::string& id) { m_entryId = id; }
  virtual std::string GetEntryId() const { return m_entryId; }
  virtual void SetStoreEntryId(const std::string& id) { m_storeEntryId = id; }
  virtual std::string GetStoreEntryId() const { return m_storeEntryId; }
  virtual void SetParentEntryId(const std::string& id) { m_parentEntryId = id; }
  virtual std::string GetParentEntryId() const { return m_parentEntryId; }
  virtual void SetGlobalId(const std::string& id) { m_globalId = id; }
  virtual std::string GetGlobalId() const { return m_globalId; }
  // Empty text: E_INVALIDARG and the old value kept.
  virtual HRESULT SetGuid(const std::string& guid);
  virtual std::string GetGuid() const { return m_guid; }
  virtual void SetMsgId(int high, int low);
  virtual int GetMsgIdHigh() const { return m_msgIdHigh; }
  virtual int GetMsgIdLow() const { return m_msgIdLow; }
  virtual HRESULT SetAccountId(const std::string& id);
  virtual std::string GetAccountId() const { return m_accountId; }

  // Content. The text setters refuse an empty text (E_INVALIDARG, value kept); the getters give
  // the stored text with raw, else the text unwrapped.
  virtual HRESULT SetSenderMsisdn(const std::string& msisdn);
  virtual std::string GetSenderMsisdn() const { return m_senderMsisdn; }
  virtual HRESULT SetSubject(const std::string& subject);
  virtual std::string GetSubject(BOOL raw = FALSE) const;
  virtual HRESULT SetText(const std::string& text);
  virtual std::string GetText(BOOL raw = FALSE) const;
  virtual void SetMessageType(int type) { m_nMessageType = type; }
  virtual int GetMessageType() const { return m_nMessageType; }
  virtual bool IsMms() const { return m_nMessageType == kMessageTypeMms; }
  virtual void SetErrorText(const std::string& text) { m_errorText = text; }
  virtual std::string GetErrorText() const { return m_errorText; }

  // Dates (UTC). A send date not earlier than now marks the message as scheduled.
  virtual void SetSendDate(const FILETIME& time);
  void SetSendDate(DWORD low, DWORD high) { SetSendDate(FILETIME{low, high}); }
  virtual FILETIME GetSendDate() const { return m_sendDate.GetFileTime(); }
  virtual void SetCreateDate(const FILETIME& time) { m_createDate.SetFileTime(time); }
  void SetCreateDate(DWORD low, DWORD high) { SetCreateDate(FILETIME{low, high}); }
  virtual FILETIME GetCreateDate() const { return m_createDate.GetFileTime(); }
  virtual int IsScheduled() const;
  virtual bool IsSendTimeReached() const;

  // Flags.
  virtual int Mode(const int* mode);
  virtual void SetFlash(int flash) { m_dcsflash = flash; }
  virtual void SetDeliveryNotification(int notify) { m_dcsdeliverynotif = notify; }
  // 256, or 768 with delivery notification; plus 16 for a flash SMS; kept as the last coding.
  virtual std::string GetDcs();
  virtual void SetKind(int kind) { m_kind = kind; }
  virtual int GetKind() const { return m_kind; }
  virtual int GetUpdateCount() const { return m_updateCount; }

  // Status updates from the server and change detection.
  // Applies a status line to the message and the recipients it names; from the eleventh update on,
  // a recipient still without a status text becomes "Unknown" and final. A final recipient makes
  // the message SENT (result code 6). S_OK.
  virtual HRESULT UpdateStatus(const KrMessageStatusInfo& info);
  // Applies the recipients' statuses of one scheduled-list entry. S_OK when a recipient changed or
  // every status of the entry is final (then the status becomes SERVER_SENT); E_FAIL otherwise.
  virtual HRESULT UpdateRecipientStatuses(const KrScheduledStatusEntry& entry);
  // 1 when `other` (the new form of this message) differs in subject, text, sender, the
  // to-recipients' numbers or names, or the send date; with compareStatus 1 also in the status or
  // the to-recipients' status texts and labels. The first difference is traced. A failure while
  // comparing gives 1, so a change is never dropped.
  virtual int HasChanged(const CKrMessage& other, int compareStatus) const;
  virtual int GetRetryCount() const { return m_retryCount; }
  virtual void SetRetryCount(int count) { m_retryCount = count; }

 protected:
  std::string JoinToRecipients(char separator,
                               const std::string& (CMsgRecipient::*field)() const) const;
  const CMsgRecipientList* ListOf(int list) const;
  // A recipient as an envelope holds it (its texts still escaped), added to the list; a failed
  // one ("F...") sets the message's result code. Both envelope readers take recipients so.
  void AddRecipientRead(const std::string& name, const std::string& number,
                        const std::string& msisdn, int list, const std::string& statusText,
                        const std::string& statusLabel);

  int m_kind = 0;
  int m_resultCode = 0;
  std::string m_msgstatus;
  std::string m_resultText;
  std::string m_statusText;
  std::string m_statusLabel;
  CMsgRecipientList m_toList;
  CMsgRecipientList m_ccList;
  CMsgRecipientList m_bccList;
  std::string m_senderMsisdn;
  std::string m_accountId;
  std::string m_subject;
  std::string m_text;
  std::string m_guid;
  int m_msgIdHigh = 0;
  int m_msgIdLow = 0;
  std::string m_entryId;
  std::string m_storeEntryId;
  std::string m_parentEntryId;
  std::string m_globalId;
  int m_scheduled = 0;
  CSmartTime m_sendDate;
  CSmartTime m_createDate;
  int m_dcsflash = 0;
  int m_dcsdeliverynotif = 0;
  std::string m_dcsText;
  int m_mode = 0;
  int m_updateCount = 0;
  int m_nStatus = MSGSTATUS_PENDING;
  int m_savedStatus = MSGSTATUS_PENDING;
  int m_nMessageType = kMessageTypeSms;
  int m_isNewMessage = 1;
  std::string m_errorText;
  int m_retryCount = 0;
};

// The status a Delivery Status list shows for one recipient: the server's text (unescaped) when it
// sent one, else (from the text table) "Scheduled" before the send time, "Awaiting internet
// connection..." for a pending message while offline, and "Not available" otherwise.
std::string RecipientStatusText(const CKrMessage& message, const CMsgRecipient& recipient,
                                bool online);
