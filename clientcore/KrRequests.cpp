/*
 * Copies the callers' records into request objects that own their texts, and writes those objects
 * as the text body for the server. WriteRequestHeader starts a body by replacing its content, so
 * it has to run before AppendRequestLineOf, which picks the object's line by TypeId and appends
 * it. A line is put together in a Line and reaches the body only when complete, so an exception
 * from GetAccountAuth leaves the body as it was. Writing an account status line also reports the
 * account and its message id to the re-request timer.
 */
#include "clientcore/KrRequests.h"

#include "clientcore/KrCoreLog.h"
#include "clientcore/KrSyncRequests.h"
#include "clientcore/KrWireText.h"

namespace clientcore {
namespace {

constexpr const char* kCrLf = "\r\n";

// Builds one line: the keyword, then fields separated by ",", then CR LF.
class Line {
 public:
  explicit Line(const char* keyword) : text_(keyword) { text_.reserve(256); }
  // For values that need no escaping, here the decimal numbers made by std::to_string and
  // MsgIdText. Caller texts go through Escaped or Raw instead.
  Line& Field(std::string_view value) {
    Separate();
    text_ += value;
    return *this;
  }
  Line& Escaped(std::string_view value) {
    Separate();
    AppendEscaped(text_, value);
    return *this;
  }
  // Adds empty fields that hold a position. Field("a").Empty(2).Field("b") gives "a,,,b": one
  // comma for each of the two empty fields and one before b.
  Line& Empty(int count = 1) {
    for (int i = 0; i < count; ++i) Separate();
    return *this;
  }
  // Appended raw, but never able to start another line.
  Line& Raw(std::string_view value) {
    Separate();
    AppendOnOneLine(text_, value);
    return *this;
  }
  // Takes the finished line over in one step. Until then the fields exist only in text_, so a line
  // abandoned by an exception leaves nothing behind in the body.
  void AppendTo(std::string& body) const { body.append(text_).append(kCrLf); }

 private:
  // Puts the comma before a field rather than after it, so a line never ends in a separator unless
  // its last field is empty. The first field follows the keyword directly, and an empty first
  // field still counts as one.
  void Separate() {
    if (!first_) text_ += ',';
    first_ = false;
  }

  std::string text_;
  bool first_ = true;
};

// Goes through DWORD so that just the low 32 bits of the slot count; a slot holding 0xFFFFFFFF
// becomes -1.
LONG HighOf(KrSlot slot) {
  return static_cast<LONG>(static_cast<DWORD>(slot));
}
DWORD LowOf(KrSlot slot) {
  return static_cast<DWORD>(slot);
}

// The message texts and the GUID that sending, adding and changing a scheduled message copy
// from their records.
template <typename Request, typename Record>
void CopyMessageFields(Request& request, const Record& r) {
  request.AccountID = RecordText(r.AccountID);
  request.MessageText = RecordText(r.MessageText);
  request.Recipients = RecordText(r.Recipients);
  request.Originator = RecordText(r.Originator);
  request.TruncateMode = RecordText(r.TruncateMode);
  request.FlashMode = RecordText(r.FlashMode);
  request.Guid = RecordText(r.GuidBuffer);
}

// What adding and changing a scheduled message copy beyond the message texts.
template <typename Request, typename Record>
void CopyScheduleFields(Request& request, const Record& r) {
  CopyMessageFields(request, r);
  request.SendTime = RecordText(r.SendTime);
  request.ExpiryTime = RecordText(r.ExpiryTime);
  request.ScheduleOption = static_cast<int>(r.ScheduleOption);
  request.NotifyWindow = r.NotifyWindow;
}

// The fields of the scheduled-message lines after their first one (the GUID when adding, the
// message id when changing).
template <typename Request>
void AppendScheduleLine(Line& line, KrCoreContext& core, const Request& request,
                        std::string& body) {
  line.Field(std::to_string(request.ScheduleOption))
      .Escaped(request.AccountID)
      .Raw(core.GetAccountAuth(request.AccountID))
      .Empty()
      .Escaped(request.Originator)
      .Escaped(request.TruncateMode)
      .Escaped(request.SendTime)
      .Escaped(request.ExpiryTime)
      .Escaped(request.FlashMode)
      .Empty(2)
      .Escaped(request.MessageText)
      .Raw(request.Recipients)
      .AppendTo(body);
}

}  // namespace

std::string MsgIdText(LONG high, DWORD low) {
  return std::to_string(JoinMsgId(high, low));
}

void WriteRequestHeader(std::string& body, const KrRequest& r) {
  // Written into the body's own storage, which a kept sender reuses from one request to the next.
  body.assign("reqheader: ");
  // Each of the six texts is followed by a comma, so HeaderValue closes the line without one. With
  // every text empty but the default ClientType and HeaderValue 0, the line is "reqheader:
  // ,,CoreDLL,,,,0".
  for (const std::string* field :
       {&r.Identifier, &r.IPAddress, &r.ClientType, &r.ApplicationID, &r.Language, &r.SPID}) {
    AppendEscaped(body, *field);
    body += ',';
  }
  body.append(std::to_string(r.HeaderValue)).append(kCrLf);
}

// AppendRequestLine is not virtual, so the object has to be cast to its own class before the call.
// The cast gives null when TypeId and class disagree, and the body is then left untouched.
template <typename T>
static bool AppendAs(KrRequest& request, std::string& body) {
  auto* typed = dynamic_cast<T*>(&request);
  if (typed == nullptr) return false;
  typed->AppendRequestLine(body);
  return true;
}

// A new request type needs a case here, otherwise it falls to the default and is reported as
// having no line. That is what happens to KrRequestChangeMessageId and to the reply type ids.
bool AppendRequestLineOf(KrRequest& request, std::string& body) {
  switch (request.TypeId) {
    case KrRequestAccountStatusId:
      return AppendAs<KrRequestAccountStatus>(request, body);
    case KrRequestSendMessageId:
      return AppendAs<KrRequestSendMessage>(request, body);
    // Handled apart from the others because this class writes a document after its line and names
    // its method differently.
    case KrRequestSendMMSMessageId: {
      auto* mms = dynamic_cast<KrRequestSendMMSMessage*>(&request);
      if (mms == nullptr) return false;
      mms->BuildMMSXMLDoc(body);
      return true;
    }
    case KrRequestAddScheduledId:
      return AppendAs<KrRequestAddScheduled>(request, body);
    case KrRequestChangeScheduledId:
      return AppendAs<KrRequestChangeScheduled>(request, body);
    case KrRequestDeleteScheduledId:
      return AppendAs<KrRequestDeleteScheduled>(request, body);
    case KrRequestGetScheduledId:
      return AppendAs<KrRequestGetScheduled>(request, body);
    case KrRequestUpdateId:
      return AppendAs<KrRequestUpdate>(request, body);
    case KrRequestCapabilityId:
      return AppendAs<KrRequestCapability>(request, body);
    case KrRequestErrorLogId:
      return AppendAs<KrRequestErrorLog>(request, body);
    case KrRequestChangeAccountDetailsId:
      return AppendAs<KrRequestChangeAccountDetails>(request, body);
    case KrRequestQueryRegisterId:
      return AppendAs<KrRequestQueryRegister>(request, body);
    case KrRequestRegisterId:
      return AppendAs<KrRequestRegister>(request, body);
    default:
      return false;
  }
}

// Account status.
KrRequestAccountStatus::KrRequestAccountStatus(KrCoreContext& core, const KRQUERY_ACCOUNT_STATUS& r)
    : KrRequest(core, KrRequestAccountStatusId, r.Language, r.IPAddress, r.ApplicationID),
      AccountID(RecordText(r.AccountID)),
      MsgIdHigh(HighOf(r.MsgIdHigh)),
      MsgIdLow(LowOf(r.MsgIdLow)) {
  // Guid belongs to the base class, so it is assigned in the body instead of the initialiser list.
  Guid = RecordText(r.GuidBuffer);
}

KrRequestAccountStatus::KrRequestAccountStatus(KrCoreContext& core, const std::string& account_id,
                                               LONG msg_id_high, DWORD msg_id_low,
                                               const std::string& language,
                                               const std::string& ip_address,
                                               const std::string& application_id,
                                               const std::string& guid)
    : KrRequest(core, KrRequestAccountStatusId, language.c_str(), ip_address.c_str(),
                application_id.c_str()),
      AccountID(account_id),
      MsgIdHigh(msg_id_high),
      MsgIdLow(msg_id_low) {
  Guid = guid;
}

void KrRequestAccountStatus::AppendRequestLine(std::string& body) {
  // Runs before the line is built, so the timer learns of the account even if GetAccountAuth then
  // throws. SetNewMsgId takes the low half of the id first, whereas MsgIdText takes the high half
  // first.
  if (KrRerequestHooks* hooks = core_->Rerequest())
    hooks->SetNewMsgId(MsgIdLow, MsgIdHigh, AccountID, Language, IPAddress, ApplicationID, 0);
  Line line("reqstatus00: ");
  line.Escaped(AccountID).Raw(core_->GetAccountAuth(AccountID));
  // Without a message id the field is left out altogether, not sent as 0 or as an empty field, and
  // the line ends after the authentication.
  if (MsgIdHigh != 0 || MsgIdLow != 0) line.Field(MsgIdText(MsgIdHigh, MsgIdLow));
  line.AppendTo(body);
}

// Send.
KrRequestSendMessage::KrRequestSendMessage(KrCoreContext& core, const KRSEND_MESSAGE& r)
    : KrRequest(core, KrRequestSendMessageId, r.Language, r.IPAddress, r.ApplicationID) {
  CopyMessageFields(*this, r);
}

// The two empty fields after TruncateMode stand where the scheduled-message lines carry SendTime
// and ExpiryTime. As there, Recipients is raw and last.
void KrRequestSendMessage::AppendRequestLine(std::string& body) {
  Line("reqsend00: ")
      .Escaped(Guid)
      .Escaped(AccountID)
      .Raw(core_->GetAccountAuth(AccountID))
      .Empty()
      .Escaped(Originator)
      .Escaped(TruncateMode)
      .Empty(2)
      .Escaped(FlashMode)
      .Empty(2)
      .Escaped(MessageText)
      .Raw(Recipients)
      .AppendTo(body);
}

// MMS.
KrRequestSendMMSMessage::KrRequestSendMMSMessage(KrCoreContext& core, const KRSEND_MMS_MESSAGE& r)
    : KrRequest(core, KrRequestSendMMSMessageId, r.Language, r.IPAddress, r.ApplicationID),
      AccountID(RecordText(r.AccountID)),
      MMSDocument(RecordText(r.MMSDocument)) {
  Guid = RecordText(r.GuidBuffer);
}

// The twelve empty fields bring the line to fifteen. AppendTo already ends the line with CR LF, so
// the extra CR LF makes the empty line that separates it from the document. The document is copied
// as it is, without escaping.
void KrRequestSendMMSMessage::BuildMMSXMLDoc(std::string& body) {
  Line line("reqsendmm00: ");
  line.Escaped(Guid).Escaped(AccountID).Raw(core_->GetAccountAuth(AccountID)).Empty(12);
  line.AppendTo(body);
  body += kCrLf;
  body += MMSDocument;
  CoreLog(KrLogTarget::Thread, 8, "KrRequestSendMMSMessage::BuildMMSXMLDoc", MMSDocument);
}

// Add scheduled.
KrRequestAddScheduled::KrRequestAddScheduled(KrCoreContext& core, const KRADD_SCHEDULED_DETAILS& r)
    : KrRequest(core, KrRequestAddScheduledId, r.Language, r.IPAddress, r.ApplicationID) {
  CopyScheduleFields(*this, r);
}

void KrRequestAddScheduled::AppendRequestLine(std::string& body) {
  Line line("reqaddscheduled00: ");
  // Escaped returns the same Line, so the GUID is already its first field when the shared part is
  // added.
  AppendScheduleLine(line.Escaped(Guid), *core_, *this, body);
}

// Change scheduled.
KrRequestChangeScheduled::KrRequestChangeScheduled(KrCoreContext& core,
                                                   const KRCHANGE_SCHEDULED_DETAILS& r)
    : KrRequest(core, KrRequestChangeScheduledId, r.Language, r.IPAddress, r.ApplicationID),
      MsgIdHigh(HighOf(r.MsgIdHigh)),
      MsgIdLow(LowOf(r.MsgIdLow)) {
  CopyScheduleFields(*this, r);
}

// The message id takes the first position, where adding has the GUID; the object's Guid is not
// part of this line. Unlike in the status line, the id is written even when both halves are zero.
void KrRequestChangeScheduled::AppendRequestLine(std::string& body) {
  Line line("reqchangescheduled00: ");
  AppendScheduleLine(line.Field(MsgIdText(MsgIdHigh, MsgIdLow)), *core_, *this, body);
}

// Delete and get scheduled.
KrRequestScheduledById::KrRequestScheduledById(KrCoreContext& core, int type_id,
                                               const KRDELETE_SCHEDULED_DETAILS& r)
    : KrRequest(core, type_id, r.Language, r.IPAddress, r.ApplicationID),
      AccountID(RecordText(r.AccountID)),
      MsgIdHigh(HighOf(r.MsgIdHigh)),
      MsgIdLow(LowOf(r.MsgIdLow)),
      ScheduleOption(static_cast<int>(r.ScheduleOption)) {
  Guid = RecordText(r.GuidBuffer);
  NotifyWindow = r.NotifyWindow;
}

// One body serves both derived classes, and the TypeId they pass to the constructor selects the
// keyword. Any id other than the delete one would produce a get line.
void KrRequestScheduledById::AppendRequestLine(std::string& body) {
  Line(TypeId == KrRequestDeleteScheduledId ? "reqdeletescheduled00: " : "reqgetscheduled00: ")
      .Field(MsgIdText(MsgIdHigh, MsgIdLow))
      .Field(std::to_string(ScheduleOption))
      .Escaped(AccountID)
      .Raw(core_->GetAccountAuth(AccountID))
      .AppendTo(body);
}

// Update.
KrRequestUpdate::KrRequestUpdate(KrCoreContext& core, const KRUPDATE_DETAILS& r)
    : KrRequest(core, KrRequestUpdateId, r.Language, r.IPAddress, r.ApplicationID),
      AccountID(RecordText(r.AccountID)),
      ProductName(RecordText(r.ProductName)),
      ProductVersion(RecordText(r.ProductVersion)),
      ProductLanguage(RecordText(r.ProductLanguage)) {
  Guid = RecordText(r.GuidBuffer);
  NotifyWindow = r.NotifyWindow;
}

// Guid and NotifyWindow stay on the object and are not written into the line.
void KrRequestUpdate::AppendRequestLine(std::string& body) {
  Line("requpdate00: ")
      .Escaped(AccountID)
      .Raw(core_->GetAccountAuth(AccountID))
      .Escaped(ProductName)
      .Escaped(ProductVersion)
      .Escaped(ProductLanguage)
      .AppendTo(body);
}

// Capability.
KrRequestCapability::KrRequestCapability(KrCoreContext& core, const KRCAPABILITY_DETAILS& r)
    : KrRequest(core, KrRequestCapabilityId, r.Language, r.IPAddress, r.ApplicationID),
      AccountID(RecordText(r.AccountID)) {
  Guid = RecordText(r.GuidBuffer);
  NotifyWindow = r.NotifyWindow;
}

// Carries nothing but the account and its authentication; Guid and NotifyWindow stay on the
// object, as for an update.
void KrRequestCapability::AppendRequestLine(std::string& body) {
  Line("reqcapability00: ").Escaped(AccountID).Raw(core_->GetAccountAuth(AccountID)).AppendTo(body);
}

// Error log upload.
KrRequestErrorLog::KrRequestErrorLog(KrCoreContext& core, const std::string& application_key,
                                     const std::string& version, const std::string& log_text)
    : KrRequest(core, KrRequestErrorLogId),
      ApplicationKey(application_key),
      Version(version),
      LogText(log_text) {}

// Belongs to no account: it asks for no authentication, so a missing AuthId cannot stop it. Its
// constructor also leaves Language, IPAddress, ApplicationID and Guid empty, which shows in the
// header line.
void KrRequestErrorLog::AppendRequestLine(std::string& body) {
  Line("reqlog00: ").Escaped(ApplicationKey).Escaped(Version).Escaped(LogText).AppendTo(body);
}

}  // namespace clientcore
