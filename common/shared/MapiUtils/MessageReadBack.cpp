// The message model rebuilt from an Outlook item's properties.
#include <memory>
#include <vector>

#include "common/shared/KrMessage/CKrMessage.h"
#include "common/shared/MapiUtils/KrNamedProps.h"
#include "common/shared/MapiUtils/MapiUtils.h"
#include "common/shared/MapiUtils/TidyMAPIBuffer.h"
#include "common/shared/Utils/DiagnosticNames.h"
#include "common/shared/trace/WriteTrace.h"

namespace MapiUtils {

namespace {

constexpr const char* kCreate = "MapiUtils::KrMapi::CreateMessage";

// The names resolved, in this order; the meeting set's id 3 is resolved and never fetched.
constexpr LONG kNames[] = {NP_MSG_GUID,        NP_ACCOUNT_ID,         NP_RECIP_MSISDNS,
                           NP_RECIP_NAMES,     NP_RECIP_STATUS_TEXTS, NP_RECIP_STATUS_LABELS,
                           NP_SUBMIT_FLAG,     NP_SERVER_MSG_ID,      NP_VERSION,
                           NP_RESERVED_BINARY, NP_SMS_REMINDER,       NP_MESSAGE_XML,
                           NP_RESERVED_LONG,   NP_MESSAGE_STATUS,     NP_MEETING_GLOBAL_OBJECT_ID,
                           NP_MESSAGE_TYPE};
// Must equal the number of entries in kNames: it sizes the array of name pointers, bounds the
// loops and is compared with the number of tags that come back.
constexpr int kNameCount = 16;

// Where each fetched value sits in the GetProps answer.
enum Column {
  // The order must be that of the tag array in CreateMessage, since GetProps answers in the order
  // asked; a column added here needs its tag at the same place there. The underscore in kNames_
  // keeps it apart from the array kNames.
  kEntryId,
  kStoreEntryId,
  kSubject,
  kNormalizedSubject,
  kBody,
  kDisplayTo,
  kSubmitTime,
  kDeliveryTime,
  kMessageFlags,
  kMessageClass,
  kGuid,
  kAccount,
  kMsisdns,
  kNames_,
  kStatusTexts,
  kStatusLabels,
  kSubmitFlag,
  kServerMsgId,
  kVersion,
  kReservedBinary,
  kReminder,
  kXml,
  kReservedLong,
  kStatus,
  kMessageType,
  kReportText,
  kCreationTime,
  kColumnCount
};

void Trace(const char* format, HRESULT hr) {
  auto record = KR_TRACE_RECORD(1, kCreate);
  WriteTrace(&record, format, GetKrErrorName(hr).c_str());
}

// GetProps returns a property it cannot deliver as an element of type PT_ERROR in the same
// position, with the reason in Value.err, so columns do not shift when one is missing.
bool Present(const SPropValue& v) {
  return PROP_TYPE(v.ulPropTag) != PT_ERROR;
}

// A text value, read through a stream when GetProps could not hand it out whole; a stream read's
// result becomes `result`. A property that is simply missing is no text and no failure.
std::string TextOf(IMessage* item, const SPropValue& value, ULONG tag, const char* failure,
                   bool* found, HRESULT& result) {
  *found = false;
  if (Present(value)) {
    *found = true;
    return PROP_TYPE(value.ulPropTag) == PT_STRING8 && value.Value.lpszA ? value.Value.lpszA : "";
  }
  // Other errors, such as the one for a value too large to return inline, go on to the stream.
  // This exit leaves `result` untouched, so an item without the property does not fail for it.
  if (value.Value.err == MAPI_E_NOT_FOUND) return std::string();
  // Stays null when the stream does not open. When a read breaks off, it holds the part read so
  // far, which is returned but with *found false, so that CreateMessage does not put a truncated
  // text into the message.
  char* streamed = nullptr;
  result = ReadStreamProperty(item, tag, nullptr, &streamed, nullptr);
  std::string text = streamed ? streamed : "";
  MAPIFreeBuffer(streamed);
  if (FAILED(result)) {
    Trace(failure, result);
  } else {
    *found = true;
  }
  return text;
}

std::string Str(const SPropValue* v, int column) {
  // A missing property has the type PT_ERROR, which GetStringProp answers with the default, here
  // an empty text.
  return GetStringProp(v, column, "");
}

// GUID, server message id, status and subject from the single properties.
void TakeSingleProps(CKrMessage& message, const SPropValue* v) {
  if (Present(v[kGuid])) message.SetGuid(Str(v, kGuid));
  // The server id is a 64-bit number carried in a time property, so its halves are taken as they
  // are and not converted as a date.
  if (PROP_TYPE(v[kServerMsgId].ulPropTag) == PT_SYSTIME)
    message.SetMsgId(static_cast<int>(v[kServerMsgId].Value.ft.dwHighDateTime),
                     static_cast<int>(v[kServerMsgId].Value.ft.dwLowDateTime));
  // The status was requested untyped, so its stored type decides here; with another type the
  // message keeps the status it had.
  if (PROP_TYPE(v[kStatus].ulPropTag) == PT_LONG) message.SetStatus(v[kStatus].Value.l, 0);
  if (Present(v[kSubject])) message.SetSubject(Str(v, kSubject));
}

// The entries of a list text: "," counts as ";", every entry ends with ";".
std::vector<std::string> Entries(std::string text) {
  for (char& c : text)
    if (c == ',') c = ';';
  while (!text.empty() && text.back() == ';') text.pop_back();
  // The closing separator lets the loop below find the last entry like the others. "1;2,3;;"
  // becomes "1;2;3;" and gives "1", "2" and "3". Empty entries in the middle stay, so "a;;b" gives
  // three and positions still match between the lists. An empty text gives one empty entry.
  text += ';';
  std::vector<std::string> entries;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(';', start)) != std::string::npos; start = end + 1)
    entries.push_back(text.substr(start, end - start));
  return entries;
}

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  // Only blanks are trimmed. A text of nothing but blanks becomes empty, which AssignRecipients
  // takes as the end when it is a number. For " 123 " the first kept position is 1 and the last is
  // 3, so 3 characters remain.
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

namespace KrMapi {

HRESULT AssignRecipients(CKrMessage* message, const std::string& msisdns, const std::string& names,
                         const std::string& statusTexts, const std::string& statusLabels,
                         int listType) {
  auto enter = KR_TRACE_RECORD(2, "MapiUtils::KrMapi::AssignRecipients");
  WriteTrace(&enter, "Enter");
  if (!message) return E_INVALIDARG;
  try {
    // The old recipients go before the lists are split, so a failure further on does not bring
    // them back.
    message->RemoveAllRecipients();
    const auto numbers = Entries(msisdns);
    const auto nameList = Entries(names);
    const auto texts = statusTexts.empty() ? std::vector<std::string>() : Entries(statusTexts);
    const auto labels = statusLabels.empty() ? std::vector<std::string>() : Entries(statusLabels);
    // The lists may differ in length: past the end of one, the field is simply empty, so a number
    // without a name or status still makes a recipient.
    auto at = [](const std::vector<std::string>& list, std::size_t i) {
      return i < list.size() ? Trim(list[i]) : std::string();
    };
    for (std::size_t i = 0;; ++i) {
      const std::string msisdn = at(numbers, i);
      // Numbers decide where the list ends: "1;;3" gives one recipient, because the second number
      // is empty.
      if (msisdn.empty()) break;
      const std::string name = at(nameList, i);
      message->AddRecipient(
          new CMsgRecipient(name, name, msisdn, listType, at(texts, i), at(labels, i)), listType);
      // The list goes on while the names still had an entry for this recipient.
      if (i >= nameList.size()) break;
    }
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT CreateMessage(IMessage* item, CKrMessage** out) {
  if (!item || !out) return E_INVALIDARG;
  *out = nullptr;
  try {
    LPMAPINAMEID names[kNameCount];
    for (int i = 0; i < kNameCount; ++i) names[i] = KrNamedPropName(kNames[i]);
    TidyPropTagArray named;
    // With MAPI_CREATE a store that has not met these names yet assigns ids to them instead of
    // reporting them as unmapped, so reading an item can add name mappings to its store.
    HRESULT hr = item->GetIDsFromNames(kNameCount, names, MAPI_CREATE, &named);
    bool mapped = SUCCEEDED(hr) && named.Get() && named->cValues == kNameCount;
    // A warning also counts as success, so each tag is checked; one unmapped name is enough to
    // give up, before its tag could be used in GetProps.
    for (int i = 0; mapped && i < kNameCount; ++i)
      mapped = PROP_TYPE(named->aulPropTag[i]) != PT_ERROR;
    if (!mapped) {
      Trace("Failed translate named tags: %s", hr);
      return E_FAIL;
    }
    // Finds the resolved tag by its id's position in kNames and puts the wanted type into it. The
    // result 0 is for an id not in kNames, so a property fetched below must be listed there too.
    auto tagOf = [&](LONG id, ULONG type) {
      for (int i = 0; i < kNameCount; ++i)
        if (kNames[i] == id) return CHANGE_PROP_TYPE(named->aulPropTag[i], type);
      return ULONG{0};
    };
    SizedSPropTagArray(kColumnCount, tags) = {kColumnCount,
                                              {PR_ENTRYID,
                                               PR_STORE_ENTRYID,
                                               PR_SUBJECT,
                                               PR_NORMALIZED_SUBJECT,
                                               PR_BODY,
                                               PR_DISPLAY_TO,
                                               PR_CLIENT_SUBMIT_TIME,
                                               PR_MESSAGE_DELIVERY_TIME,
                                               PR_MESSAGE_FLAGS,
                                               PR_MESSAGE_CLASS,
                                               tagOf(NP_MSG_GUID, PT_STRING8),
                                               tagOf(NP_ACCOUNT_ID, PT_STRING8),
                                               tagOf(NP_RECIP_MSISDNS, PT_STRING8),
                                               tagOf(NP_RECIP_NAMES, PT_STRING8),
                                               tagOf(NP_RECIP_STATUS_TEXTS, PT_STRING8),
                                               tagOf(NP_RECIP_STATUS_LABELS, PT_STRING8),
                                               tagOf(NP_SUBMIT_FLAG, PT_BOOLEAN),
                                               tagOf(NP_SERVER_MSG_ID, PT_SYSTIME),
                                               tagOf(NP_VERSION, PT_STRING8),
                                               tagOf(NP_RESERVED_BINARY, PT_BINARY),
                                               tagOf(NP_SMS_REMINDER, PT_LONG),
                                               tagOf(NP_MESSAGE_XML, PT_STRING8),
                                               tagOf(NP_RESERVED_LONG, PT_UNSPECIFIED),
                                               tagOf(NP_MESSAGE_STATUS, PT_UNSPECIFIED),
                                               tagOf(NP_MESSAGE_TYPE, PT_LONG),
                                               PR_REPORT_TEXT,
                                               PR_CREATION_TIME}};
    ULONG count = 0;
    TidyPropValueArray values;
    hr = item->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, &values);
    // Missing properties make GetProps return a warning, which passes here; they are handled
    // column by column later. The count is compared because the code below indexes up to
    // kColumnCount - 1 without further checks.
    if (FAILED(hr) || !values.Get() || count != kColumnCount) {
      if (SUCCEEDED(hr)) hr = E_FAIL;
      Trace("GetProps failed with: %s", hr);
      return hr;
    }
    const SPropValue* v = values.Get();

    auto message = std::make_unique<CKrMessage>();
    // A missing type reads as 1 and takes the SMS branch. A number other than 0, 1 and 4 takes
    // neither branch: the message then goes out with S_OK, its entry ids and any dates, but
    // without text or recipients.
    const LONG type = GetLongProp(v, kMessageType, 1);
    std::string entryId, storeEntryId;
    if (Present(v[kEntryId])) entryId = GetBinaryPropHex(v, kEntryId, "");
    if (Present(v[kStoreEntryId])) storeEntryId = GetBinaryPropHex(v, kStoreEntryId, "");
    message->SetEntryId(entryId);
    message->SetStoreEntryId(storeEntryId);
    // The submit time wins over the delivery time, which is used only when the item has no submit
    // time; with neither, no send date is set.
    if (PROP_TYPE(v[kSubmitTime].ulPropTag) == PT_SYSTIME)
      message->SetSendDate(v[kSubmitTime].Value.ft);
    else if (PROP_TYPE(v[kDeliveryTime].ulPropTag) == PT_SYSTIME)
      message->SetSendDate(v[kDeliveryTime].Value.ft);
    if (PROP_TYPE(v[kCreationTime].ulPropTag) == PT_SYSTIME)
      message->SetCreateDate(v[kCreationTime].Value.ft);

    HRESULT result = S_OK;
    auto assignRecipients = [&] {
      KrMapi::AssignRecipients(message.get(), Str(v, kMsisdns), Str(v, kNames_),
                               Str(v, kStatusTexts), Str(v, kStatusLabels), RECIPIENTS_TO);
    };
    if (type == 0 || type == 1) {
      message->SetMessageType(CKrMessage::kMessageTypeSms);
      bool loaded = false;
      if (Present(v[kXml])) {
        HRESULT parsed = message->Construct(Str(v, kXml));
        if (SUCCEEDED(parsed)) {
          loaded = true;
          result = parsed;
          // Parsing can leave the ids set earlier empty. Both are then replaced even if only one
          // is missing, so that the pair names the item being read and does not mix the envelope's
          // id with the item's.
          if (message->GetEntryId().empty() || message->GetStoreEntryId().empty()) {
            message->SetEntryId(entryId);
            message->SetStoreEntryId(storeEntryId);
          }
        } else {
          // The single properties stand in for an envelope that does not parse; their own
          // result decides, so the message still reaches the engine.
          Trace("The stored envelope does not parse, using the single properties: %s", parsed);
        }
      }
      if (!loaded) {
        TakeSingleProps(*message, v);
        bool found = false;
        std::string body = TextOf(item, v[kBody], PR_BODY,
                                  "Failed to stream PR_BODY from the tag: %s", &found, result);
        if (found) message->SetText(body);
      }
      // Runs after the envelope is parsed, because AssignRecipients first removes the recipients
      // present: those of the item's four lists replace any that came from the envelope.
      assignRecipients();
    } else if (type == 4) {
      message->SetMessageType(CKrMessage::kMessageTypeMms);
      TakeSingleProps(*message, v);
      bool found = false;
      std::string text = TextOf(item, v[kReportText], PR_REPORT_TEXT,
                                "Failed to stream PR_REPORT_TEXT from the tag: %s", &found, result);
      if (found) message->SetText(text);
      std::string body = TextOf(item, v[kBody], PR_BODY,
                                "Failed to stream PR_BODY from the tag: %s", &found, result);
      // The body, when found, replaces the subject that TakeSingleProps took from PR_SUBJECT, so
      // this has to come after that call; without a body the earlier subject stays. The message
      // text comes from PR_REPORT_TEXT.
      if (found) message->SetSubject(body);
      assignRecipients();
    }
    *out = message.release();
    // Can be a failure although *out is set, for instance when the body's stream broke off, so the
    // caller has to free the message in that case too.
    return result;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace KrMapi

HRESULT GetMessageXml(IMessage* item, std::string& xml) {
  try {
    // Starts as null because CreateMessage returns before clearing it when the item is null. The
    // unique_ptr takes the message before the result is looked at, so one handed out together with
    // a failure is freed.
    CKrMessage* raw = nullptr;
    HRESULT hr = KrMapi::CreateMessage(item, &raw);
    std::unique_ptr<CKrMessage> message(raw);
    // A message that came with a failure is not turned into an envelope, so a body that could not
    // be read in full gives an error and not a shortened text.
    if (FAILED(hr) || !message) return FAILED(hr) ? hr : E_FAIL;
    return message->GetXml(xml);
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT GetMessageXmlBstr(IMessage* item, BSTR* xml) {
  if (!xml) return E_INVALIDARG;
  try {
    std::string text;
    HRESULT hr = GetMessageXml(item, text);
    // On failure or an empty text the caller's string stays as it was, and an empty text still
    // returns success. The caller must pass null or a valid BSTR, since the old value is freed;
    // SysFreeString accepts null.
    if (SUCCEEDED(hr) && !text.empty()) {
      SysFreeString(*xml);
      *xml = platform::com::BstrFromAnsi(text);
    }
    return hr;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace MapiUtils
