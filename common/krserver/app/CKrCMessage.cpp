/*
 * Converts between automation types and the plain strings, integers and file times of one owned
 * CKrMessage. LoadXml and GetXml move the whole envelope, while GetProperty and SetProperty reach
 * single values by tag, so both kinds of access see the same message state. Writing is narrower
 * than reading: status texts and dates can be read by tag but not set. The two property methods
 * turn any C++ exception into a trace record and E_FAIL.
 */
#include "common/krserver/app/CKrCMessage.h"

#include <string>

#include "common/krserver/app/KrServerScripts.h"
#include "common/shared/KrMessage/CKrMessage.h"
#include "common/shared/KrMessage/CMsgRecipient.h"
#include "common/shared/trace/WriteTrace.h"
#include "platform/base/filetime.h"
#include "platform/com/oleauto.h"

using platform::com::AnsiFromBstr;
using platform::com::BstrFromAnsi;

namespace {

// Overwrites the variant without clearing it, so it must hold nothing that needs freeing. The new
// BSTR belongs to the variant from here on.
void SetBstr(VARIANT* out, const std::string& text) {
  out->vt = VT_BSTR;
  out->bstrVal = BstrFromAnsi(text);
}

void SetLong(VARIANT* out, LONG value) {
  out->vt = VT_I4;
  out->lVal = value;
}

// The stored UTC time as an automation date, without any time-zone conversion.
bool SetDate(VARIANT* out, const FILETIME& time) {
  // A DATE counts days from 30 December 1899, so noon on 1 January 1970 becomes 25569.5. The
  // variant is written only after both conversions succeed.
  SYSTEMTIME st{};
  DATE date = 0;
  if (!FileTimeToSystemTime(&time, &st) || !SystemTimeToVariantTime(&st, &date)) return false;
  out->vt = VT_DATE;
  out->date = date;
  return true;
}

}  // namespace

// The message exists from construction on, so the methods use m_message without a null check.
CKrCMessage::CKrCMessage() : m_message(std::make_unique<CKrMessage>()) {}

// Defined here because the header only forward-declares CKrMessage, and unique_ptr needs the
// complete type to delete it.
CKrCMessage::~CKrCMessage() = default;

HRESULT CKrCMessage::UpdateRegistry(BOOL bRegister) {
  return platform::framework::UpdateRegistryFromResource(kKrCMessageScriptId, bRegister);
}

HRESULT CKrCMessage::LoadXml(BSTR bstrXml) {
  return m_message->Construct(AnsiFromBstr(bstrXml));
}

HRESULT CKrCMessage::GetXml(BSTR* pbstrXml) {
  if (pbstrXml == nullptr) return E_POINTER;
  std::string xml;
  const HRESULT hr = m_message->GetXml(xml);
  // On failure the caller's pointer is left unwritten.
  if (SUCCEEDED(hr)) *pbstrXml = BstrFromAnsi(xml);
  return hr;
}

HRESULT CKrCMessage::GetProperty(LONG lTagId, VARIANT* pvarProp) {
  if (pvarProp == nullptr) return E_INVALIDARG;
  try {
    VARIANT value;
    VariantInit(&value);
    const CKrMessage& m = *m_message;
    switch (lTagId) {
      case KRTAG_ENTRYID:
        SetBstr(&value, m.GetEntryId());
        break;
      case KRTAG_STOREENTRYID:
        SetBstr(&value, m.GetStoreEntryId());
        break;
      case KRTAG_PARENTENTRYID:
        SetBstr(&value, m.GetParentEntryId());
        break;
      case KRTAG_GLOBALID:
        SetBstr(&value, m.GetGlobalId());
        break;
      case KRTAG_SENDERMSISDN:
        SetBstr(&value, m.GetSenderMsisdn());
        break;
      case KRTAG_SUBJECT:
        SetBstr(&value, m.GetSubject());
        break;
      case KRTAG_TEXT:
        SetBstr(&value, m.GetText());
        break;
      case KRTAG_GUID:
        SetBstr(&value, m.GetGuid());
        break;
      case KRTAG_MSGID_HIGH:
        SetLong(&value, m.GetMsgIdHigh());
        break;
      case KRTAG_MSGID_LOW:
        SetLong(&value, m.GetMsgIdLow());
        break;
      case KRTAG_STATUS:
        SetLong(&value, m.GetStatus());
        break;
      case KRTAG_MSGSTATUS:
        SetBstr(&value, m.GetMsgStatusText());
        break;
      case KRTAG_SENDDATE:
        // Returning early leaks nothing, as the local variant is still empty when the conversion
        // fails.
        if (!SetDate(&value, m.GetSendDate())) return E_FAIL;
        break;
      case KRTAG_CREATEDATE:
        if (!SetDate(&value, m.GetCreateDate())) return E_FAIL;
        break;
      // Both tags read the same text.
      case KRTAG_STATUSTEXT:
      case KRTAG_STATUSTEXT2:
        SetBstr(&value, m.GetStatusText());
        break;
      case KRTAG_STATUSLABEL:
        SetBstr(&value, m.GetStatusLabel());
        break;
      case KRTAG_MESSAGETYPE:
        SetLong(&value, m.GetMessageType());
        break;
      default:
        return E_INVALIDARG;
    }
    // The caller's variant is cleared only once the new value is complete, so a failed call leaves
    // its content alone. It must be an initialised variant, because VariantClear acts on its old
    // type. The struct copy then hands over any BSTR, which is why the local value is not cleared.
    VariantClear(pvarProp);
    *pvarProp = value;
    return S_OK;
  } catch (...) {
    auto record = KR_TRACE_RECORD(5, "CKrCMessage::GetProperty");
    WriteTrace(&record, "Ooops...");
    return E_FAIL;
  }
}

HRESULT CKrCMessage::SetProperty(LONG lTagId, VARIANT* pvarProp) {
  // Valid tags run from 1 to 18, the order of the enum.
  if (pvarProp == nullptr || lTagId < KRTAG_ENTRYID || lTagId > KRTAG_MESSAGETYPE)
    return E_INVALIDARG;
  // Tags that cannot be written are refused before the value is examined, so its type does not
  // affect the answer.
  switch (lTagId) {
    case KRTAG_MSGSTATUS:
    case KRTAG_STATUSTEXT:
    case KRTAG_STATUSTEXT2:
    case KRTAG_STATUSLABEL:
      return E_NOTIMPL;
    case KRTAG_SENDDATE:
    case KRTAG_CREATEDATE:
      return E_FAIL;
    default:
      break;
  }
  try {
    VARIANT copy;
    VariantInit(&copy);
    if (FAILED(VariantCopy(&copy, pvarProp))) return E_FAIL;
    // Relies on the enum order: tags 1 to 8 are texts, and the writable ones after them are
    // integers. Tag 8 thus demands VT_BSTR and tag 9 VT_INT. A new text tag placed after
    // KRTAG_GUID would be treated as an integer.
    const bool textTag = lTagId <= KRTAG_GUID;
    // Integer tags take VT_INT only.
    if (copy.vt != (textTag ? VT_BSTR : VT_INT)) {
      VariantClear(&copy);
      return E_FAIL;
    }
    CKrMessage& m = *m_message;
    const std::string text = textTag ? AnsiFromBstr(copy.bstrVal) : std::string();
    const int number = textTag ? 0 : copy.intVal;
    // Text and number now hold the value, so the copy can go before a setter has a chance to
    // throw.
    VariantClear(&copy);
    switch (lTagId) {
      case KRTAG_ENTRYID:
        m.SetEntryId(text);
        break;
      case KRTAG_STOREENTRYID:
        m.SetStoreEntryId(text);
        break;
      case KRTAG_PARENTENTRYID:
        m.SetParentEntryId(text);
        break;
      case KRTAG_GLOBALID:
        m.SetGlobalId(text);
        break;
      // The setters keep the old value for an empty text; that is still a success.
      case KRTAG_SENDERMSISDN:
        m.SetSenderMsisdn(text);
        break;
      case KRTAG_SUBJECT:
        m.SetSubject(text);
        break;
      case KRTAG_TEXT:
        m.SetText(text);
        break;
      case KRTAG_GUID:
        m.SetGuid(text);
        break;
      case KRTAG_MSGID_HIGH:
        // The message takes both halves of the id together, so the other half is read back and
        // passed unchanged. With high 7 and low 42, writing 9 here stores 9 and 42.
        m.SetMsgId(number, m.GetMsgIdLow());
        break;
      case KRTAG_MSGID_LOW:
        m.SetMsgId(m.GetMsgIdHigh(), number);
        break;
      case KRTAG_STATUS:
        m.SetStatus(number, 0);
        break;
      case KRTAG_MESSAGETYPE:
        m.SetMessageType(number);
        break;
      default:
        break;
    }
    return S_OK;
  } catch (...) {
    auto record = KR_TRACE_RECORD(5, "CKrCMessage::SetProperty");
    WriteTrace(&record, "Ooops...");
    return E_FAIL;
  }
}

HRESULT CKrCMessage::AddRecipient(BSTR bstrDisplay, BSTR bstrMSISDN, LONG lType) {
  const std::string number = AnsiFromBstr(bstrMSISDN);
  auto recipient = std::make_unique<CMsgRecipient>(AnsiFromBstr(bstrDisplay), number, number,
                                                   static_cast<int>(lType), "", "");
  const HRESULT hr = m_message->AddRecipient(recipient.get(), 0);
  // The message takes over the recipient only on success; after a failure the unique_ptr still
  // deletes it here.
  if (SUCCEEDED(hr)) recipient.release();
  return hr;
}

// Reports plain 1 or 0 in a LONG, not the -1 of VARIANT_TRUE.
HRESULT CKrCMessage::HasFinalStatus(LONG* pbIsFinal) {
  if (pbIsFinal == nullptr) return E_POINTER;
  *pbIsFinal = m_message->HasFinalStatus() ? 1 : 0;
  return S_OK;
}
