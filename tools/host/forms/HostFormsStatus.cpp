// The add-in's part of the road of one message: composing it in a new form, waiting for the form's
// submission, and writing the engine's statuses back into the message's item.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "common/shared/KrMessage/CKrMessage.h"
#include "common/shared/KrMessage/MsgStatus.h"
#include "common/shared/MapiUtils/KrMAPIUtility.h"
#include "common/shared/MapiUtils/KrNamedProps.h"
#include "common/shared/MapiUtils/MapiUtils.h"
#include "common/shared/Utils/DiagnosticNames.h"
#include "common/shared/branding/CBranding.h"
#include "tools/host/forms/HostForms.h"
#include "tools/host/forms/HostSite.h"

namespace krhost {

namespace {

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// One text property; through a stream when it is too long to be set at once.
HRESULT WriteText(IMessage* item, ULONG tag, const std::string& text) {
  SPropValue value{};
  value.ulPropTag = tag;
  value.Value.lpszA = const_cast<char*>(text.c_str());
  LPSPropProblemArray problems = nullptr;
  HRESULT hr = item->SetProps(1, &value, &problems);
  // SetProps can return success and still refuse a property, which then shows only in the problem
  // array. Any such problem, not just one of length, leads on to the stream.
  const bool tooLong = SUCCEEDED(hr) && problems != nullptr && problems->cProblem > 0;
  MAPIFreeBuffer(problems);
  if (!tooLong) return hr;
  IStream* stream = nullptr;
  // MAPI_CREATE makes the property if the item does not have it yet, and MAPI_MODIFY opens it for
  // writing.
  hr = item->OpenProperty(tag, &IID_IStream, STGM_READWRITE, MAPI_CREATE | MAPI_MODIFY,
                          reinterpret_cast<IUnknown**>(&stream));
  if (FAILED(hr)) return hr;
  ULONG written = 0;
  hr = stream->Write(text.c_str(), static_cast<ULONG>(text.size() + 1), &written);
  // Commit passes the text on to the item; it becomes lasting only with the item's own
  // SaveChanges, which is left to the caller.
  if (SUCCEEDED(hr)) hr = stream->Commit(0);
  stream->Release();
  return hr;
}

}  // namespace

// Names must match the whole notice. A print notice carries its page and status, as in "OnPrint 1
// 0x00000000", so waiting for "OnPrint" alone does not find it.
bool HostForms::WaitSink(const std::string& name, uint32_t seconds) {
  return !WaitSinkAny({name}, seconds).empty();
}

// All waits share m_sinkSeen, the index of the first notice not yet looked at. Notices passed over
// on the way are used up: with OnSaved, OnSubmitted and OnShutdown in the list, a wait for
// OnSubmitted moves the index from 0 to 2, and a wait for OnSaved after it is met only by a later
// one.
std::string HostForms::WaitSinkAny(const std::vector<std::string>& names, uint32_t seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::string all;
  for (const auto& name : names) all += (all.empty() ? "" : "|") + name;
  for (;;) {
    if (m_sink != nullptr) {
      for (; m_sinkSeen < m_sink->notices.size(); ++m_sinkSeen) {
        const std::string& notice = m_sink->notices[m_sinkSeen];
        if (std::find(names.begin(), names.end(), notice) != names.end()) {
          // The return skips the loop's own increment, so the notice is stepped over here;
          // otherwise the next wait would find it again.
          ++m_sinkSeen;
          Say("wait-sink " + all + ": " + (names.size() > 1 ? notice + " " : "") + "seen");
          return notice;
        }
      }
    }
    // Checked after the scan, so a wait of 0 seconds still looks once at the notices already
    // there.
    if (std::chrono::steady_clock::now() >= end) {
      Say("wait-sink " + all + ": ran out of time");
      return std::string();
    }
    // The hosted form works from this thread's message queue, so no new notice could arrive if
    // this merely slept. Each turn waits up to 20 ms, and the deadline can be passed by about that
    // much or by the length of the work done.
    m_pump(20);
  }
}

bool HostForms::Compose(LONG kind) {
  if (m_session == nullptr) {
    Say("compose: no profile (kr_host --profile FIXTURE)");
    return false;
  }
  if (!NewItem(kind)) return false;
  // Open returns true even when it made no form, so m_form is what shows success.
  return Open(0) && m_form != nullptr;
}

std::string HostForms::CurrentGuid() {
  if (m_item == nullptr) return std::string();
  KrMAPIUtility utility(m_session);
  LPSPropValue value = nullptr;
  BOOL exists = FALSE;
  std::string guid;
  if (utility.GetNamedProp(m_item, KrNamedProp(NP_MSG_GUID), &value, &exists, 0) == S_OK &&
      exists && value != nullptr && PROP_TYPE(value->ulPropTag) == PT_STRING8 &&
      value->Value.lpszA != nullptr)
    guid = value->Value.lpszA;
  MAPIFreeBuffer(value);
  return guid;
}

// In hexadecimal because WriteBack compares it as text with the entry id of the envelope.
std::string HostForms::CurrentEntryId() {
  if (m_item == nullptr) return std::string();
  LPSPropValue value = nullptr;
  std::string hex;
  if (HrGetOneProp(m_item, PR_ENTRYID, &value) == S_OK &&
      PROP_TYPE(value->ulPropTag) == PT_BINARY &&
      MapiUtils::BinToHex(value->Value.bin.cb, value->Value.bin.lpb, hex) != S_OK)
    hex.clear();
  MAPIFreeBuffer(value);
  return hex;
}

// The update is filled only after the item has been saved, so on false it is unchanged. The writes
// form a chain in which the first failure skips the rest and the save; what was already set then
// remains unsaved in the open item object.
bool HostForms::WriteBack(const std::string& envelope, StatusUpdate* update) {
  if (m_session == nullptr) return false;
  CKrMessage message;
  if (FAILED(message.Construct(envelope)) || message.GetEntryId().empty()) return false;
  IMessage* item = nullptr;
  if (m_item != nullptr && CurrentEntryId() == message.GetEntryId()) {
    // The item this run composed: written through the object the run holds, so what it shows
    // next (item-show, a form opened again) is the engine's latest.
    item = m_item;
    // Balances the Release after the writes, so both branches leave item holding one reference of
    // its own.
    item->AddRef();
  } else {
    SBinary id{};
    if (FAILED(MapiUtils::HexToBin(message.GetEntryId(), &id))) return false;
    IUnknown* opened = nullptr;
    HRESULT hr = MapiUtils::OpenEntry(m_session, id, &IID_IMessage, &opened);
    MAPIFreeBuffer(id.lpb);
    if (FAILED(hr) || opened == nullptr) {
      Say("status: no item for entry " + message.GetEntryId());
      if (opened != nullptr) opened->Release();
      return false;
    }
    hr = opened->QueryInterface(IID_IMessage, reinterpret_cast<void**>(&item));
    // QueryInterface has taken its own reference by now, so this one is released whether it worked
    // or not.
    opened->Release();
    if (FAILED(hr) || item == nullptr) return false;
  }

  const int status = message.GetStatus();
  std::string label;
  if (status == MSGSTATUS_ERROR)
    label = GetBranding().GetText("Message.txtSMSFailed", "Error, please resend this message");
  else
    GetStatusLabel(status, &label);
  const std::string texts = message.GetRecipientStatusTexts(';');
  const std::string labels = message.GetRecipientStatusLabels(';');
  KrMAPIUtility utility(m_session);
  // The type is put into the tag here because the lookup is by name alone; 0 means that the name
  // could not be mapped.
  auto named = [&](LONG lid, ULONG type) -> ULONG {
    ULONG tag = 0;
    return utility.GetNamedPropTag(item, KrNamedProp(lid), &tag) == S_OK
               ? CHANGE_PROP_TYPE(tag, type)
               : 0;
  };
  // The client core gives each request an identifier of its own: the item follows the engine's.
  HRESULT written = message.GetGuid().empty()
                        ? S_OK
                        : WriteText(item, named(NP_MSG_GUID, PT_STRING8), message.GetGuid());
  if (SUCCEEDED(written))
    written = WriteText(item, named(NP_RECIP_STATUS_TEXTS, PT_STRING8), texts);
  if (SUCCEEDED(written))
    written = WriteText(item, named(NP_RECIP_STATUS_LABELS, PT_STRING8), labels);
  // A status without a label leaves the item's earlier comment in place.
  if (SUCCEEDED(written) && !label.empty()) written = WriteText(item, PR_COMMENT_A, label);
  if (SUCCEEDED(written))
    written = utility.SetNamedPropLong(item, KrNamedProp(NP_MESSAGE_STATUS), status);
  if (SUCCEEDED(written)) written = WriteText(item, named(NP_MESSAGE_XML, PT_STRING8), envelope);
  if (SUCCEEDED(written)) {
    written = item->SaveChanges(KEEP_OPEN_READWRITE);
    // MAPI_E_OBJECT_CHANGED means that the message was saved through another object since this one
    // was opened. FORCE_SAVE then lets the statuses written here win over that change.
    if (written == MAPI_E_OBJECT_CHANGED) written = item->SaveChanges(FORCE_SAVE);
  }
  // Released before the result is looked at, so that the failing path does not leak the reference.
  item->Release();
  if (FAILED(written)) {
    Say("status: the item of " + message.GetGuid() +
        " could not be written: " + GetKrErrorName(written));
    return false;
  }

  update->guid = message.GetGuid();
  update->recipients = message.GetRecipientMsisdns(';');
  update->statuses = texts;
  update->lines.clear();
  const CMsgRecipientList* list = message.GetRecipientList(RECIPIENTS_TO);
  if (list != nullptr) {
    for (const auto& recipient : *list) {
      // A line reads like: item GUID NUMBER: LABEL "TEXT" final. The last word depends on the
      // whole message, so either every recipient's line has it or none does.
      const std::string& each = recipient->GetStatusLabel();
      update->lines.push_back("item " + update->guid + " " + recipient->GetMsisdn() + ": " +
                              (each.empty() ? std::string("-") : each) + " \"" +
                              recipient->GetStatusText() + "\"" +
                              (message.HasFinalStatus() != 0 ? " final" : ""));
    }
  }
  // Added even when there is no list of recipients, so lines holds one entry more than the
  // recipients listed.
  update->lines.push_back("item " + update->guid + " comment \"" + label + "\" status " +
                          std::to_string(status));
  return true;
}

}  // namespace krhost
