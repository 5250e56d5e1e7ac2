// Sending: the form stamps its item with the message's properties, builds the engine's message
// from it, keeps the envelope in the item and hands it to the engine; the form closes only when
// the engine took it.
//
// Outgoing COM calls deliver sent messages, and boxes run a message loop: the mail client may shut
// the form down and the add-in may ask every composer to close while a submission runs. The
// submission holds a reference on the form, carries out a close asked for meanwhile once it has
// unwound, and stops after any box or call that left the form shut down.
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/shared/KrMessage/CKrMessage.h"
#include "common/shared/KrMessage/MsgStatus.h"
#include "common/shared/MapiUtils/KrMAPIUtility.h"
#include "common/shared/MapiUtils/KrNamedProps.h"
#include "common/shared/MapiUtils/MapiUtils.h"
#include "common/shared/MapiUtils/TidyNamedPropTags.h"
#include "common/shared/Utils/DiagnosticNames.h"
#include "common/shared/Utils/EngineUtils.h"
#include "common/shared/Utils/KrMessageBox.h"
#include "common/shared/branding/CBranding.h"
#include "formserver/frame/KrFormFrame.h"
#include "formserver/frame/KrFormServer.h"
#include "formserver/frame/KrFormServerEngine.h"
#include "formserver/frame/KrFormServerLog.h"
#include "formserver/utils/FormServerUtils.h"
#include "foundation/settings/KrSettings.h"
#include "platform/base/filetime.h"
#include "platform/base/guid.h"
#include "platform/com/oleauto.h"
#include "platform/controls/message_box.h"

namespace {

// The engine's lookup mask for a message the form changes: by its own id, skipping deleted ones.
constexpr ULONG kModifyMask = 0x14;
// The same for the copy removed before a message is sent again, also matching by content.
constexpr ULONG kResubmitRemoveMask = 0x114;

// Key and wording travel together as a pair, so every box that reports a minor error in this code,
// from the missing engine to a refused submission, opens with the same text.
const char* const kMinorKey = "Message.txtGeneralMinorError";
const char* const kMinorText =
    "An error has occurred.<newline>If the error persists, please contact support.";

// Replaces only the first %s, and the inserted value is not searched again, so a value that itself
// holds %s does no harm. Text without the marker comes back unchanged.
std::string FillFirst(std::string text, const std::string& value) {
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

// The box of the early steps: the general error text followed by the step's hint.
void StepBox(HWND owner, const std::string& hint) {
  // The hint is appended directly to the error text and names the step that stopped, for instance
  // "FServ:CmdSubmit-#1,acc=empty" when no account was found.
  const CBranding& branding = GetBranding();
  MessageBoxA(owner, (branding.GetText("Main.txtGeneralError", "<appname> Error") + hint).c_str(),
              branding.GetText("Message.txtError", "<appname> Error").c_str(),
              MB_ICONERROR | MB_SETFOREGROUND);
}

// The box shown when the engine's application object cannot be made.
void NoEngineBox(HWND owner, HRESULT result) {
  const CBranding& branding = GetBranding();
  KrMessageBox(owner, FALSE,
               branding.GetText(kMinorKey, kMinorText) +
                   FillFirst(branding.GetText(
                                 "AtlCom.txtFailedToCreateObject",
                                 "<newline>Failed to create internal object of type: %s.<newline>"),
                             "KrServer.CKrApplication") +
                   GetKrErrorName(result),
               MB_ICONERROR);
}

// On success the caller owns one reference and must release it. The engine runs as a local server
// in another process, so this call can deliver messages to the form while it waits.
HRESULT CreateEngine(IDispatch** application) {
  *application = nullptr;
  HRESULT hr = Utils::GetComObject(Utils::kEngineApplicationProgId, Utils::kEngineApplicationIid,
                                   reinterpret_cast<void**>(application), CLSCTX_LOCAL_SERVER);
  // A success code with a null pointer is turned into a failure, so callers may use the pointer
  // after testing the result alone.
  if (SUCCEEDED(hr) && *application == nullptr) hr = E_FAIL;
  return hr;
}

// One method of the engine by name with the envelope and a second argument; the engine's answer.
HRESULT CallEngine(IDispatch* application, const char16_t* method, const std::string& xml,
                   const VARIANTARG& second) {
  // Each byte becomes the code unit of the same value, 0xE9 becoming U+00E9. The loop variable has
  // to be unsigned: a signed char would be sign-extended and give U+FFE9.
  std::u16string wide;
  wide.reserve(xml.size());
  // The envelope is windows-1252 text; its first 256 code points are Latin-1 but for 0x80-0x9F,
  // which the envelope never holds outside its escaped character data.
  for (unsigned char c : xml) wide += static_cast<char16_t>(c);
  // The length is passed explicitly, so the copy does not depend on a terminator. The string
  // belongs to this function, which frees it after the call whatever the engine answers.
  BSTR text = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  if (text == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = FsCallEngine(application, method, text, second);
  SysFreeString(text);
  return hr;
}

// Gives the 36-character form of a new GUID, upper-case and without braces. An empty result means
// that none could be created, which Submit treats as a failure of its step 8.
std::string NewIdentifier() {
  GUID guid{};
  if (FAILED(CoCreateGuid(&guid))) return std::string();
  // 32 hexadecimal digits, 4 hyphens and the terminator need 37 characters, so 40 are enough.
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return text;
}

// Line breaks (CR LF, then CR, then LF) become single blanks.
std::string JoinLines(std::string text) {
  // The pair has to be replaced before its single characters, or each CR LF would leave two
  // blanks. With this order "a", CR LF, "b", LF, "c" becomes "a b c".
  for (const char* from : {"\r\n", "\r", "\n"}) {
    const size_t width = std::strlen(from);
    // The search resumes one character on, just behind the blank that was put in, whatever the
    // width of the break it replaced.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
      text.replace(at, width, " ");
  }
  return text;
}

// Counts the non-empty entries of a semicolon-separated list. For "a;;b" the entries end at 1, 2
// and 4; the middle one is empty, so the result is 2. An empty list, or one of semicolons alone,
// gives 0.
size_t CountTokens(const std::string& list) {
  size_t count = 0;
  size_t start = 0;
  while (start <= list.size()) {
    // Without a further semicolon find answers npos; the minimum turns that into the end of the
    // list. The start then moves to size + 1, which ends the loop.
    const size_t end = std::min(list.find(';', start), list.size());
    if (end > start) ++count;
    start = end + 1;
  }
  return count;
}

// Turns one of three keywords into a readable sender: the configured originator, a blank and a
// label such as "(No Reply)". Any other originator is returned as it is. The result goes into the
// item's sender names; the engine's message gets the keyword itself.
std::string OriginatorText(const std::string& originator) {
  const CBranding& branding = GetBranding();
  std::string first;
  std::string second;
  if (originator == "MSISDNORIGINATOR") {
    first = KrSettings::GetMsisdnOriginator();
    second = branding.GetText("SMSOptions.Account.comboAddReplyToMobile", "(Reply To Mobile)");
  } else if (originator == "TEXTORIGINATOR") {
    first = KrSettings::GetTextOriginator();
    second = branding.GetText("SMSOptions.Account.comboAddNoReply", "(No Reply)");
  } else if (originator == "REPLYORIGINATOR") {
    first = KrSettings::GetReplyOriginator();
    second = branding.GetText("SMSOptions.Account.comboAddReplyToInbox", "(Reply To Inbox)");
  } else {
    return originator;
  }
  return first + " " + second;
}

// Equal times do not count as later, so a message due at this very moment is not treated as
// scheduled.
bool IsLater(const FILETIME& a, const FILETIME& b) {
  return CompareFileTime(&a, &b) > 0;
}

// Saves; on a conflict with another writer the item's version wins.
HRESULT SaveItem(LPMESSAGE item, const char* method, bool* forced = nullptr) {
  // The item has to stay open for writing, because a submission goes on setting properties after
  // most of its saves.
  HRESULT hr = item->SaveChanges(KEEP_OPEN_READWRITE);
  if (hr == MAPI_E_OBJECT_CHANGED) {
    // Set as soon as the conflict is seen, before the forced save has answered, and never reset
    // here; the caller must start it as false.
    if (forced != nullptr) *forced = true;
    hr = item->SaveChanges(FORCE_SAVE);
    if (FAILED(hr))
      FsLog(1, method, "SaveChanges(FORCE_SAVE) returned : [" + GetKrErrorName(hr) + "]");
  } else if (FAILED(hr)) {
    FsLog(1, method, "SaveChanges(KEEP_OPEN_READWRITE) returned : [" + GetKrErrorName(hr) + "]");
  }
  return hr;
}

}  // namespace

// The common form of an SMS and an MMS submission, so that both run through the same numbered
// steps of Submit; the mms flag selects the places where they differ.
struct KrFormServer::SubmitRequest {
  bool mms = false;
  // Semicolon-separated; the number of non-empty entries decides whether anything is sent and how
  // many status slots the item gets.
  std::string numbers;
  std::string recipientsText;
  // The plain text for an SMS, the encoded content for an MMS. It reaches the engine's message
  // unchanged, but only an SMS also has it written to the item as subject and body.
  std::string message;
  std::string originator;
  std::string dcs;
  SYSTEMTIME sendTime{};
  // Non-zero makes the message go out as a new one under a new identifier, even when the item
  // already carries one.
  int resubmit = 0;
  LONG imageQuality = 0;
  LONG imageDimension = 0;
};

HRESULT KrFormServer::CmdSubmit(const std::string& numbers, const std::string& recipientsText,
                                const std::string& message, const std::string& originator,
                                const std::string&, const std::string& dcs,
                                const SYSTEMTIME& sendTime, int resubmit) {
  SubmitRequest request;
  request.numbers = numbers;
  request.recipientsText = recipientsText;
  request.message = message;
  request.originator = originator;
  request.dcs = dcs;
  request.sendTime = sendTime;
  request.resubmit = resubmit;
  return Submit(request);
}

// The coding value stays empty for an MMS, since only the SMS entry point fills it. The two image
// values are written to the item when the message's other properties are set.
HRESULT KrFormServer::CmdSubmitMMS(const std::string& numbers, const std::string& recipientsText,
                                   const std::string& encoded, const std::string& originator,
                                   const std::string&, const std::string&,
                                   const SYSTEMTIME& sendTime, LONG imageQuality,
                                   LONG imageDimension, int resubmit) {
  SubmitRequest request;
  request.mms = true;
  request.numbers = numbers;
  request.recipientsText = recipientsText;
  request.message = encoded;
  request.originator = originator;
  request.sendTime = sendTime;
  request.resubmit = resubmit;
  request.imageQuality = imageQuality;
  request.imageDimension = imageDimension;
  return Submit(request);
}

// Reads the identifier that an earlier submission stored in the item. Submit takes a non-empty
// answer as the sign that the engine may already know the message; an empty one covers no item, no
// such property and a value of another type alike.
std::string KrFormServer::GetMessageIdentifier() {
  LPMESSAGE item = nullptr;
  if (m_site != nullptr) m_site->GetMessage(&item);
  if (item == nullptr && m_item != nullptr) {
    // The site's GetMessage hands over a reference of its own, so the fallback takes one too and
    // the single Release below fits both cases.
    item = m_item;
    item->AddRef();
  }
  if (item == nullptr) return std::string();
  std::string id;
  KrMAPIUtility utility(m_session);
  LPSPropValue value = nullptr;
  BOOL exists = FALSE;
  // The type is checked before the string is read: a property holding anything but an 8-bit string
  // would make lpszA a meaningless pointer.
  if (utility.GetNamedProp(item, KrNamedProp(NP_MSG_GUID), &value, &exists, 1) == S_OK && exists &&
      value != nullptr && PROP_TYPE(value->ulPropTag) == PT_STRING8 &&
      value->Value.lpszA != nullptr)
    id = value->Value.lpszA;
  MAPIFreeBuffer(value);
  item->Release();
  return id;
}

// Asks the engine to drop the copy it holds, so that sending anew does not deliver the message
// twice. True means a new copy may go out. False means the caller must stop, either after a box
// shown here or silently when there is no item or the form was shut down.
bool KrFormServer::RemoveEarlierCopy(HWND owner, IDispatch* engine) {
  const char* method = "KrFormServer::RemoveEarlierCopy";
  // The engine's call and the box can let the form be shut down and released; this reference keeps
  // the object valid until the function has returned.
  AddRef();
  struct SelfRef {
    KrFormServer* form;
    ~SelfRef() { form->Release(); }
  } self{this};
  // The message being sent is the site's active one.
  LPMESSAGE item = nullptr;
  HRESULT hr = m_site != nullptr ? m_site->GetMessage(&item) : E_FAIL;
  if (FAILED(hr) || item == nullptr) hr = GetCurrentMessageItem(&item);
  if (FAILED(hr) || item == nullptr) return false;
  BSTR xml = nullptr;
  hr = MapiUtils::GetMessageXmlBstr(item, &xml);
  item->Release();
  // A missing envelope counts as a failure, which also keeps the copying loop below from reading
  // through a null pointer.
  if (SUCCEEDED(hr) && xml == nullptr) hr = E_FAIL;
  const bool envelopeOk = SUCCEEDED(hr);
  bool created = false;
  if (envelopeOk) {
    // A caller's engine object gets an extra reference and a missing one is created, so one
    // Release is right for both.
    IDispatch* application = engine;
    if (application != nullptr)
      application->AddRef();
    else
      hr = CreateEngine(&application);
    if (SUCCEEDED(hr)) {
      // Means that an engine object is at hand, also when the caller passed it in. The error text
      // uses it to tell a missing engine from a refused removal.
      created = true;
      std::string envelope;
      // The reverse of the widening in CallEngine: each code unit is cut to its low byte, U+00E9
      // becoming 0xE9 again.
      for (const OLECHAR* c = xml; *c != 0; ++c) envelope += static_cast<char>(*c & 0xFF);
      VARIANTARG mask;
      VariantInit(&mask);
      mask.vt = VT_UI4;
      mask.ulVal = kResubmitRemoveMask;
      hr = CallEngine(application, u"RemoveMsg", envelope, mask);
      application->Release();
    }
  }
  SysFreeString(xml);
  // 2: the engine no longer holds it (sent and final, or never handed over): a new copy is safe.
  if (hr == S_OK || hr == 2) return m_state != kDead;
  const CBranding& branding = GetBranding();
  std::string text = branding.GetText(kMinorKey, kMinorText);
  if (envelopeOk && !created)
    text += FillFirst(branding.GetText("AtlCom.txtFailedToCreateObject",
                                       "<newline>Failed to create internal object of type: "
                                       "%s.<newline>"),
                      "KrServer.CKrApplication");
  text += GetKrErrorName(hr);
  // Three failures are told apart: the engine refused the removal, the envelope could not be
  // written, or no engine object could be made.
  FsLog(1, method,
        created       ? FsHr("The engine did not remove the earlier copy; not sent again.", hr)
        : !envelopeOk ? FsHr("The envelope of the item could not be written; not sent again.", hr)
                      : "Failed to create CKrApplication-object with error: " + GetKrErrorName(hr));
  KrMessageBox(owner, FALSE, text, MB_ICONERROR);
  return false;
}

// Marks the item as failed, then tells the user; the form is left open so that the message can be
// sent again. The item may be null, in which case only the log and the box remain.
void KrFormServer::SubmitFailed(LPMESSAGE item, const char* method, const std::string& hint,
                                HRESULT result) {
  const CBranding& branding = GetBranding();
  if (item != nullptr) {
    const std::string failed =
        branding.GetText("Message.txtSMSFailed", "Error, please resend this message");
    SPropValue comment{};
    comment.ulPropTag = PR_COMMENT_A;
    comment.Value.lpszA = const_cast<char*>(failed.c_str());
    // Comment, status and save form a chain: each runs only when the one before succeeded, so a
    // half-marked item is not saved here and the first failure is the one logged.
    HRESULT hr = HrSetOneProp(item, &comment);
    KrMAPIUtility utility(m_session);
    if (SUCCEEDED(hr))
      hr = utility.SetNamedPropLong(item, KrNamedProp(NP_MESSAGE_STATUS), MSGSTATUS_ERROR);
    if (SUCCEEDED(hr)) hr = SaveItem(item, method);
    if (FAILED(hr)) FsLog(1, method, FsHr("Failed to mark the message as failed.", hr));
  }
  FsLog(1, method, FsHr("The engine did not take the message; the form stays open.", result));
  // The engine can refuse with a code that is not a failure, such as 2. The box needs a failing
  // one, so such a code becomes E_FAIL; the log line above keeps the original.
  ShowCommandError(hint, FAILED(result) ? result : E_FAIL, kMinorKey, kMinorText, method, __LINE__);
}

// Runs from Submit's unwinding on every way out, and carries out a close that was asked for while
// the submission was running.
void KrFormServer::EndSubmission() {
  // Both flags are cleared before the close starts, so that it does not meet a submission still
  // marked as running and is not carried out twice.
  m_submitting = false;
  if (m_closePending) {
    m_closePending = false;
    if (m_state != kDead) {
      FsLog(4, "KrFormServer::EndSubmission", "Closing the form as asked during the submission");
      CmdCloseEx(SAVEOPTS_NOSAVE, true);
    }
  }
}

HRESULT KrFormServer::Submit(const SubmitRequest& r) {
  const char* method = r.mms ? "KrFormServer::CmdSubmitMMS" : "KrFormServer::CmdSubmit";
  const std::string hintBase = r.mms ? "FServ:CmdSubmitMMS-#" : "FServ:CmdSubmit-#";
  // A second Send while this one waits in a box or in the engine's call adds nothing.
  if (m_submitting) {
    // This return comes before the reference is taken and the unwinding object exists, so it
    // leaves the running submission's flag and any pending close untouched.
    FsLog(2, method, "A submission of this form is already running; ignored.");
    return S_FALSE;
  }
  AddRef();
  m_submitting = true;
  LPMESSAGE item = nullptr;
  IDispatch* application = nullptr;
  CKrMessage* engineMessage = nullptr;
  // Holds references to the local pointers, so it sees their values at the end, not the nulls of
  // the start. EndSubmission comes before the last Release, because it may close the form and
  // still needs it alive. It is declared outside the try block and so also runs after the catch.
  struct Unwind {
    KrFormServer* form;
    LPMESSAGE& item;
    IDispatch*& application;
    CKrMessage*& message;
    ~Unwind() {
      delete message;
      if (application != nullptr) application->Release();
      if (item != nullptr) item->Release();
      form->EndSubmission();
      form->Release();
    }
  } unwind{this, item, application, engineMessage};
  // After a box or a call out of the process: the form may have been shut down meanwhile.
  auto gone = [this, method] {
    // Only the state is looked at. The object itself is still valid after a shutdown, thanks to
    // the reference taken at the start.
    if (m_state != kDead) return false;
    FsLog(2, method, "The form was shut down during the submission; stopped.");
    return true;
  };

  const CBranding& branding = GetBranding();
  try {
    // 1. The account.
    std::string account = KrSettings::GetDefaultAccount();
    if (account.empty()) {
      FsLog(1, method, "Failed to retrieve the account handle.");
      StepBox(GetFrameHwnd(), hintBase + "1,acc=empty");
      return E_INVALIDARG;
    }
    // 2. The engine.
    HRESULT hr = CreateEngine(&application);
    if (FAILED(hr)) {
      FsLog(1, method, "Failed to create CKrApplication-object with error: " + GetKrErrorName(hr));
      NoEngineBox(GetFrameHwnd(), hr);
      return E_FAIL;
    }
    // Creating the engine leaves the process, so the form may have lost its site by now; this has
    // to be known before the site is asked for the item.
    if (gone()) return E_ABORT;
    // 3. The item.
    hr = m_site != nullptr ? m_site->GetMessage(&item) : E_FAIL;
    if (SUCCEEDED(hr) && item == nullptr) hr = E_FAIL;
    if (FAILED(hr)) {
      FsLog(1, method, FsHr("Failed to retrieve the active message.", hr));
      StepBox(GetFrameHwnd(), hintBase + "3");
      return hr;
    }
    // A message without recipients has nothing to go to: refused before anything is written.
    const size_t count = CountTokens(r.numbers);
    if (count == 0) {
      FsLog(1, method, "No recipients; nothing is sent.");
      MessageBoxA(GetFrameHwnd(),
                  branding
                      .GetText("Message.txtNoValidMSISDN",
                               "None of the recipients have a valid mobile phone number and are "
                               "therefore marked with red in the To field.<newline>Please specify "
                               "at least one valid mobile phone number.")
                      .c_str(),
                  branding.GetText("Main.txtApplicationName", "<appname>").c_str(),
                  MB_ICONERROR | MB_SETFOREGROUND);
      return E_INVALIDARG;
    }
    // 4. Tags, lists, time, label.
    TidyNamedPropTags tags;
    tags.Attach(item);
    FsLog(4, method, "Setting the message properties");
    // One empty status slot for each recipient: three recipients give ";;". The count is at least
    // 1 here; with 0 the subtraction would wrap round to a huge length.
    const std::string separators(count - 1, ';');
    // No time-zone shift is made, so the send time counts as UTC, which fits the comparison with
    // the system time in step 8.
    FILETIME sendTime{};
    SystemTimeToFileTime(&r.sendTime, &sendTime);
    {
      char stamp[64];
      std::snprintf(stamp, sizeof stamp, "%.4d%.2d%.2d%.2d%.2d%.2d", r.sendTime.wYear,
                    r.sendTime.wMonth, r.sendTime.wDay, r.sendTime.wHour, r.sendTime.wMinute,
                    r.sendTime.wSecond);
      FsLog(4, method, std::string(r.mms ? "Send time as systemtime " : "Send time: ") + stamp);
    }
    const std::string label = branding.GetText("sendMessage.LabelSending", "Pending");
    KrMAPIUtility utility(m_session);
    // Looks up the item's tag for a named property and puts in the wanted type, keeping the
    // identifier half: 0x8012001F with PT_STRING8 becomes 0x8012001E. A failed lookup gives 0.
    auto tagOf = [&](LONG id, ULONG type) -> ULONG {
      ULONG t = 0;
      if (FAILED(utility.GetNamedPropTag(item, KrNamedProp(id), &t)) || t == 0) return 0;
      return CHANGE_PROP_TYPE(t, type);
    };

    // 5. Known or new.
    std::string identifier = GetMessageIdentifier();
    // Decides between ModifyMsg and AddMsg at the end. Only an SMS that has an identifier and is
    // not a resubmission becomes known.
    bool known = false;
    if (r.mms) {
      // An MMS has no change path in the engine: a known one was removed first and goes out anew.
      if (!identifier.empty() && !r.resubmit) {
        if (!RemoveEarlierCopy(GetFrameHwnd(), application)) return E_FAIL;
        if (gone()) return E_ABORT;
      }
    } else if (r.resubmit) {
      // Puts the pending label in place of an earlier comment, such as the failure text
      // SubmitFailed leaves. It reaches the store with a later save.
      SPropValue comment{};
      comment.ulPropTag = PR_COMMENT_A;
      comment.Value.lpszA = const_cast<char*>(label.c_str());
      HrSetOneProp(item, &comment);
    } else {
      known = !identifier.empty();
    }
    // A message sent as new must not reuse its old identifier; step 8 creates another.
    if (!known) identifier.clear();

    // 6. Account of the item; submitted flag.
    {
      LPSPropValue value = nullptr;
      BOOL exists = FALSE;
      // An account stored in the item takes precedence over the default account, but only as a
      // non-empty string. The value is used only when the properties of a new message are written.
      if (utility.GetNamedProp(item, KrNamedProp(NP_ACCOUNT_ID), &value, &exists, 0) == S_OK &&
          exists && value != nullptr && PROP_TYPE(value->ulPropTag) == PT_STRING8 &&
          value->Value.lpszA != nullptr && value->Value.lpszA[0] != 0)
        account = value->Value.lpszA;
      MAPIFreeBuffer(value);
      utility.SetNamedPropBool(item, KrNamedProp(NP_SUBMITTED), TRUE);
    }

    bool skipSave = false;
    HRESULT written = S_OK;
    if (known) {
      // 7. A known SMS: the lists and the time change; it keeps its identifier.
      const std::string* lists[] = {&r.numbers, &r.recipientsText, &separators, &separators};
      // The order must match the lists above, since both arrays are read with the same index. The
      // last two take the same separators, which empties the status of every recipient.
      const LONG ids[] = {NP_RECIP_MSISDNS, NP_RECIP_NAMES, NP_RECIP_STATUS_TEXTS,
                          NP_RECIP_STATUS_LABELS};
      SPropValue values[5]{};
      for (int i = 0; i < 4; ++i) {
        values[i].ulPropTag = tagOf(ids[i], PT_STRING8);
        values[i].Value.lpszA = const_cast<char*>(lists[i]->c_str());
      }
      values[4].ulPropTag = PR_CLIENT_SUBMIT_TIME;
      values[4].Value.ft = sendTime;
      LPSPropProblemArray problems = nullptr;
      written = item->SetProps(5, values, &problems);
      // SetProps can succeed as a whole and still report single properties. A list too large to be
      // set directly is found by its tag and written through a stream; the send time in the fifth
      // place never needs this.
      for (ULONG p = 0; SUCCEEDED(written) && problems != nullptr && p < problems->cProblem; ++p)
        if (problems->aProblem[p].scode == MAPI_E_NOT_ENOUGH_MEMORY)
          for (int i = 0; i < 4; ++i)
            if (problems->aProblem[p].ulPropTag == values[i].ulPropTag)
              tags.WriteStreamProperty(item, values[i].ulPropTag, *lists[i]);
      MAPIFreeBuffer(problems);
      if (FAILED(written))
        FsLog(1, method, "SetProps(5,... returned : [" + GetKrErrorName(written) + "]");
      const HRESULT read = item->SetReadFlag(CLEAR_READ_FLAG);
      if (FAILED(read))
        FsLog(1, method, "SetReadFlag(CLEAR_READ_FLAG) returned : [" + GetKrErrorName(read) + "]");
      // If this save met a conflict, skipSave keeps the site from saving the item again in step
      // 10.
      SaveItem(item, method, &skipSave);
    } else {
      // 8. A new message (an MMS always): scheduled notice, identifier, the twelve values.
      FILETIME now{};
      GetSystemTimeAsFileTime(&now);
      // The notice is for an SMS whose time lies ahead, and only when that alert is switched on.
      // Its box runs a message loop, hence the check for a shutdown right behind it.
      if (!r.mms && IsLater(sendTime, now) && IsAlertEnabled(2) == 1) {
        MessageBoxA(GetFrameHwnd(),
                    branding
                        .GetText("NewMessage.MessageSentAt",
                                 "Your message has been put in the Outbox as scheduled.")
                        .c_str(),
                    branding.GetText("Main.txtApplicationName", "<appname>").c_str(), MB_OK);
        if (gone()) return E_ABORT;
      }
      identifier = NewIdentifier();
      if (identifier.empty()) {
        FsLog(1, method, "Failed to create a GUID.");
        StepBox(GetFrameHwnd(), hintBase + "8,GuidFailure");
        return E_FAIL;
      }
      // The result is not tested here but kept for step 9, where a failure stops an MMS and is
      // only logged for an SMS.
      written = tags.SetMessageProps(identifier, account, r.numbers, r.recipientsText, separators,
                                     separators, label, sendTime.dwLowDateTime,
                                     sendTime.dwHighDateTime, KR_SUBMIT_VERSION);
      if (r.mms) {
        utility.SetNamedPropLong(item, KrNamedProp(NP_MMS_IMAGE_QUALITY), r.imageQuality);
        utility.SetNamedPropLong(item, KrNamedProp(NP_MMS_IMAGE_DIMENSION), r.imageDimension);
        utility.SetNamedPropLong(item, KrNamedProp(NP_FORM_STATE), 1);
        // With this debug setting at 1 the item changes its message class and is saved at once,
        // before the later steps.
        if (KrSettings::GetDebugValue("UseSepMsgClasses", 0) == 1) {
          FsLog(4, method, "Using extended form(s)");
          SPropValue messageClass{};
          messageClass.ulPropTag = PR_MESSAGE_CLASS_A;
          messageClass.Value.lpszA = const_cast<char*>(KR_MESSAGE_CLASS);
          HrSetOneProp(item, &messageClass);
          SaveItem(item, method);
        }
      }
    }

    // 9. Sender, subject and body.
    {
      const std::string sender = OriginatorText(r.originator);
      // Only the item's subject and body get the joined line; the engine's message is given the
      // text with its line breaks.
      const std::string joined = JoinLines(r.message);
      SPropValue values[4]{};
      values[0].ulPropTag = PR_SENDER_NAME_A;
      values[0].Value.lpszA = const_cast<char*>(sender.c_str());
      values[1].ulPropTag = PR_SENT_REPRESENTING_NAME_A;
      values[1].Value.lpszA = const_cast<char*>(sender.c_str());
      values[2].ulPropTag = PR_SUBJECT_A;
      values[2].Value.lpszA = const_cast<char*>(joined.c_str());
      values[3].ulPropTag = PR_BODY_A;
      values[3].Value.lpszA = const_cast<char*>(joined.c_str());
      LPSPropProblemArray problems = nullptr;
      // For an MMS only the two sender names are written: its message is encoded content and must
      // not appear as subject or body.
      HRESULT hr9 = item->SetProps(r.mms ? 2 : 4, values, &problems);
      for (ULONG p = 0; SUCCEEDED(hr9) && problems != nullptr && p < problems->cProblem; ++p)
        if (problems->aProblem[p].ulPropTag == PR_BODY_A &&
            problems->aProblem[p].scode == MAPI_E_NOT_ENOUGH_MEMORY) {
          if (FAILED(HrStreamOutAux(item, PR_BODY_A, joined.c_str())))
            FsLog(1, method, "Failed to stream out PR_BODY.");
        }
      MAPIFreeBuffer(problems);
      // A failure of the earlier property write counts only if this one succeeded, so the newer
      // error is the one reported.
      if (SUCCEEDED(hr9) && FAILED(written)) hr9 = written;
      if (FAILED(hr9)) {
        FsLog(1, method, "Failed to set the properties. [" + GetKrErrorName(hr9) + "]");
        if (r.mms) {
          ShowCommandError(hintBase + "9", hr9, "Main.txtGeneralError", "<appname> Error", method,
                           __LINE__);
          return hr9;
        }
      }
      if (!r.mms) {
        // A save by the site meanwhile writes these texts, not the view's.
        SetValueText(&m_indexSubject, PR_SUBJECT_A, joined);
        SetValueText(&m_indexBody, PR_BODY_A, joined);
      }
    }

    // 10. The site saves the item.
    if (r.mms || !skipSave) {
      // A failed save ends an MMS with a box, while an SMS goes on, because its item is saved
      // directly again in steps 11 and 13.
      hr = HrQuerySave(SAVEOPTS_SAVEIFDIRTY);
      if (FAILED(hr)) {
        FsLog(1, method, "Failed to save the message. [" + GetKrErrorName(hr) + "]");
        if (r.mms) {
          ShowCommandError(hintBase + "10", hr, "MAPI.Message.txtSaveError",
                           "Could not save the SMS message.", method, __LINE__);
          return hr;
        }
      }
      if (gone()) return E_ABORT;
    }

    // 11. The view's recipients become the item's.
    if (m_frame != nullptr) {
      // Without a frame, or when the view gives no list, the item keeps the recipients it has.
      if (LPADRLIST rows = m_frame->ConstructAdrlist()) ReplaceMessageRecipients(rows);
    }
    // The recipients changed after the site's save, so an SMS is saved once more; an MMS waits for
    // the save in step 13.
    if (!r.mms) SaveItem(item, method);

    // 12.
    FsLog(8, method, "pszRecipientsMsisdn = " + r.numbers);
    FsLog(8, method, "pszMessage = " + r.message);
    FsLog(8, method, "pszOriginator = " + r.originator);
    FsLog(8, method, "pszDCS = " + r.dcs);
    FsLog(8, method, "pszGUID = " + identifier);

    // 13. The envelope, kept in the item and handed to the engine.
    hr = MapiUtils::KrMapi::CreateMessage(item, &engineMessage);
    std::string xml;
    // Written both into the envelope and into the item's own status property, so the two agree
    // when the engine is called.
    const int status = known ? MSGSTATUS_CLIENT_CHANGED : MSGSTATUS_PENDING;
    if (SUCCEEDED(hr) && engineMessage != nullptr) {
      if (!r.mms) engineMessage->SetSendDate(sendTime);
      engineMessage->SetStatus(status, 0);
      engineMessage->SetText(r.message);
      // The originator goes in as it was passed, keyword included, not as the readable text of
      // step 9.
      engineMessage->SetSenderMsisdn(r.originator);
      hr = engineMessage->GetXml(xml);
    }
    // An empty envelope counts as a failure even when every call succeeded, so the engine is never
    // given one.
    if (FAILED(hr) || engineMessage == nullptr || xml.empty()) {
      FsLog(1, method, FsHr("The engine's message could not be built from the item.", hr));
      SubmitFailed(item, method, hintBase + "13", FAILED(hr) ? hr : E_FAIL);
      return FAILED(hr) ? hr : E_FAIL;
    }
    {
      const ULONG xmlTag = tagOf(NP_MESSAGE_XML, PT_STRING8);
      SPropValue values[2]{};
      values[0].ulPropTag = xmlTag;
      values[0].Value.lpszA = const_cast<char*>(xml.c_str());
      values[1].ulPropTag = tagOf(NP_MESSAGE_STATUS, PT_LONG);
      values[1].Value.l = status;
      LPSPropProblemArray problems = nullptr;
      HRESULT stored = item->SetProps(2, values, &problems);
      for (ULONG p = 0; SUCCEEDED(stored) && problems != nullptr && p < problems->cProblem; ++p) {
        // Problems with the status property are skipped; only the envelope has a second way into
        // the item.
        if (problems->aProblem[p].ulPropTag != xmlTag) continue;
        // Too long to be set inline: through a stream, as the lists are.
        const HRESULT streamed = tags.WriteStreamProperty(item, xmlTag, xml);
        if (FAILED(streamed))
          FsLog(1, method, FsHr("Failed to stream out the envelope.", streamed));
      }
      MAPIFreeBuffer(problems);
      if (FAILED(stored)) FsLog(1, method, FsHr("Failed to store the envelope.", stored));
      // The envelope is saved before the engine is called, because the form later closes without
      // saving. If the engine refuses, SubmitFailed replaces the status and saves again.
      SaveItem(item, method);
    }
    VARIANTARG second;
    VariantInit(&second);
    if (known) {
      second.vt = VT_UI4;
      second.ulVal = kModifyMask;
      hr = CallEngine(application, u"ModifyMsg", xml, second);
    } else {
      second.vt = VT_BOOL;
      second.boolVal = VARIANT_TRUE;
      hr = CallEngine(application, u"AddMsg", xml, second);
    }
    // Clearing the pointer matters: the unwinding object deletes it too, and would otherwise free
    // the message twice.
    delete engineMessage;
    engineMessage = nullptr;
    // If the form went away during the call, the engine's answer alone decides the result. Neither
    // a box nor a second shutdown follows.
    if (gone()) return hr == S_OK ? S_OK : E_ABORT;
    // Only S_OK means that the message was taken. Other success codes are refusals as well and
    // reach the caller as E_FAIL.
    if (hr != S_OK) {
      // 2 from ModifyMsg: the engine no longer holds it; it may have gone out, so it is not
      // added again on a guess.
      SubmitFailed(item, method, hintBase + "13", hr);
      return FAILED(hr) ? hr : E_FAIL;
    }

    // 14 and 15. Close.
    FsLog(4, method, "Shuttingdown form");
    // Reached only once the engine has taken the message, and done before the shutdown begins.
    m_notifier.OnSubmitted();
    hr = ShutdownForm(SAVEOPTS_NOSAVE);
    if (FAILED(hr)) {
      FsLog(1, method, FsHr("Failed to shutdown the form.", hr));
      MessageBoxA(
          nullptr,
          (branding.GetText("MAPI.Message.txtSaveError", "Could not save the SMS message.") +
           hintBase + "11,hr=" + GetKrErrorName(hr))
              .c_str(),
          branding.GetText("Message.txtError", "<appname> Error").c_str(),
          MB_ICONERROR | MB_SETFOREGROUND);
    }
    // The frame goes even if the shutdown failed: the message is already with the engine, and an
    // open form would invite sending it again.
    DestroyFrame();
    return hr;
  } catch (...) {
    // No exception may leave through the callers' interface. The frame is destroyed while the
    // submission still holds its reference; the unwinding follows after the return.
    FsLog(5, method, "Ooops...");
    DestroyFrame();
    return E_FAIL;
  }
}

// Calls a method of the engine by name through IDispatch. The returned code is either a failure of
// the lookup or what Invoke answered, and callers read the engine's verdict from it.
HRESULT FsCallEngine(IDispatch* application, const char16_t* method, BSTR envelope,
                     const VARIANTARG& second) {
  // GetIDsOfNames wants writable strings, so the name is copied rather than passed as a constant.
  std::u16string name(method);
  LPOLESTR names[] = {name.data()};
  DISPID dispid = DISPID_UNKNOWN;
  HRESULT hr = application->GetIDsOfNames(IID_NULL, names, 1, 0, &dispid);
  if (FAILED(hr)) return hr;
  VARIANTARG args[2];
  // IDispatch takes arguments in reverse order: the envelope is the method's first parameter and
  // therefore stands last. Both entries are borrowed and not cleared here; the envelope remains
  // the caller's to free.
  args[0] = second;
  VariantInit(&args[1]);
  args[1].vt = VT_BSTR;
  args[1].bstrVal = envelope;
  DISPPARAMS params{args, nullptr, 2, 0};
  VARIANT answer;
  VariantInit(&answer);
  hr =
      application->Invoke(dispid, IID_NULL, 0, DISPATCH_METHOD, &params, &answer, nullptr, nullptr);
  // The returned value is not used, but it may own a string or an object and has to be cleared.
  VariantClear(&answer);
  return hr;
}
