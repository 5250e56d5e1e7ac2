/*
 * Implements the COM methods through which clients drive the engine: starting and ending it,
 * registering, and adding, finding, changing and removing messages. The methods fetch the core and
 * the message cache from CAppContext at each call, because both exist only between the engine's
 * start and its tear-down. Messages cross the boundary as XML in a BSTR and are parsed into
 * CKrMessage. Methods that use a message found in the cache hold a CMsgCacheLock from the lookup
 * to the last use. Work for the core is announced by a posted window message, so the caller does
 * not wait for it.
 */
#include "common/krserver/app/CCKrApplication.h"

#include <filesystem>
#include <string>

#include "common/krserver/CCountryCodesLoader.h"
#include "common/krserver/app/CAppContext.h"
#include "common/krserver/app/EngineLifetime.h"
#include "common/krserver/app/KrServerScripts.h"
#include "common/krserver/cache/CMsgCache.h"
#include "common/krserver/core/CMgmtCore.h"
#include "common/krserver/ui/CFirstStartDlg.h"
#include "common/shared/KrMessage/CKrMessage.h"
#include "common/shared/Utils/DiagnosticNames.h"
#include "common/shared/Utils/KrMessageBox.h"
#include "common/shared/branding/CBranding.h"
#include "common/shared/trace/WriteTrace.h"
#include "foundation/settings/KrSettings.h"
#include "platform/base/paths.h"
#include "platform/com/oleauto.h"
#include "platform/controls/message_box.h"
#include "platform/window/message.h"

using platform::com::AnsiFromBstr;
using platform::com::BstrFromAnsi;

#define APP_TRACE(level, method, ...) KR_TRACE(level, method, __VA_ARGS__)

namespace {

// The HRESULT the caller gets when nothing matched.
constexpr HRESULT kNotFound = 2;

// CKrMessage::SetGuid refuses an empty text; a copy that must get an identity of its own has
// its GUID emptied directly.
class CGuidReset : public CKrMessage {
 public:
  void ClearGuid() { m_guid.clear(); }
};

// Loaded by the client core from the installation folder when an account is registered.
constexpr const char* kRegistrationLibrary = "KrRegister.so";

// The search goes on behind the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty: an empty one matches everywhere and the loop
// would not end.
void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

// One half is enough: an id whose high part is 0 and whose low part is 5 is a real id. Only 0 in
// both halves means that there is none.
bool HasServerId(const CKrMessage& message) {
  return message.GetMsgIdHigh() != 0 || message.GetMsgIdLow() != 0;
}

// The server still holds a scheduled copy: a delete in flight or wanted, or a change.
bool HasServerCopy(int status) {
  return status == MSGSTATUS_SERVER_AWAITDELSTATUS || status == MSGSTATUS_CLIENT_CHANGED ||
         status == MSGSTATUS_SERVER_AWAITCHANGESTATUS || status == MSGSTATUS_SERVER_RETRY_DELETE;
}

}  // namespace

CCKrApplication::CCKrApplication() {
  APP_TRACE(4, "CCKrApplication::CCKrApplication", "%d", static_cast<int>(m_dwRef));
}

HRESULT CCKrApplication::UpdateRegistry(BOOL bRegister) {
  return platform::framework::UpdateRegistryFromResource(kKrApplicationScriptId, bRegister);
}

// Writes to the caller's pointer only on success. The new BSTR then belongs to the caller, as COM
// requires for an out parameter.
bool CCKrApplication::ReturnEnvelope(const CKrMessage& message, BSTR* out) {
  std::string xml;
  if (FAILED(message.GetXml(xml)) || xml.empty()) return false;
  *out = BstrFromAnsi(xml);
  return true;
}

// Posts instead of sending, so a caller that holds the cache lock does not wait for the core's
// window procedure. The event travels as wParam; the methods here that only announce queue changes
// pass 0.
HRESULT CCKrApplication::NotifyCoreWindow(ULONG event) {
  try {
    CMgmtCore* core = CAppContext::Get().GetCore();
    if (core == nullptr) return E_FAIL;
    return PostMessageA(core->GetSafeHwnd(), WM_INTERNAL_COM, event, 0) ? S_OK : E_FAIL;
  } catch (...) {
    APP_TRACE(5, "CCKrApplication::NotifyCoreWindow", "Ooops...");
    return S_OK;
  }
}

HRESULT CCKrApplication::Initialize(BSTR bstrRegRoot, BSTR bstrAppName, BSTR bstrAppVersion) {
  static constexpr const char* kMethod = "CCKrApplication::Initialize";
  APP_TRACE(4, kMethod, "RefCount: %d", static_cast<int>(m_dwRef));
  // Comes before the look at the core: with the tear-down withdrawn, the running engine is found
  // below and no second one is started.
  if (KrEngine::IsTearDownPending()) {
    // A client asked for the end while a dialog runs and now wants the engine again: it stays.
    KrEngine::WithdrawTearDown();
    APP_TRACE(2, kMethod, "Shut-down withdrawn.");
  }
  // A further client shares the running engine. The name and version it passes have no effect,
  // since they are used only by the start below.
  if (CAppContext::Get().GetCore() != nullptr) {
    APP_TRACE(1, kMethod, "KrCore already loaded, setting up for proxy-management.");
    return S_OK;
  }
  return KrEngine::Start(AnsiFromBstr(bstrAppName), AnsiFromBstr(bstrAppVersion));
}

HRESULT CCKrApplication::UnInitialize() {
  APP_TRACE(4, "CCKrApplication::UnInitialize", "RefCount: %d", static_cast<int>(m_dwRef));
  // This is only a request. While it is still pending, a later Initialize can withdraw it.
  KrEngine::RequestTearDown();
  return S_OK;
}

// With the flag set, the core is told at once. A caller that adds several messages can leave it
// off and wake the core one time at the end with CommitTransaction.
HRESULT CCKrApplication::AddMsg(BSTR bstrMsg, VARIANT_BOOL vbReserved) {
  static constexpr const char* kMethod = "CCKrApplication::AddMsg";
  APP_TRACE(4, kMethod, "Entry");
  HRESULT hr = S_OK;
  try {
    const std::string xml = AnsiFromBstr(bstrMsg);
    CMsgCache* cache = CAppContext::Get().GetMsgCache();
    // Before the start or after the tear-down there is no cache. The message is kept for the next
    // start, and the caller gets the result of that storing.
    if (cache == nullptr) return KrEngine::StoreForNextStart(xml);
    hr = cache->AddMessage(xml, TRUE);
    if (FAILED(hr)) {
      APP_TRACE(1, kMethod, "Failed to add message to queue : %s", GetKrErrorName(hr).c_str());
      return hr;
    }
    KrSettings::SetLastUsed(std::string());
    // The result is not looked at: the message is in the queue whether or not the core could be
    // woken.
    if (vbReserved == VARIANT_TRUE) NotifyCoreWindow(0);
  } catch (...) {
    APP_TRACE(5, kMethod, "Ooops, Failed to AddMsg.");
  }
  return hr;
}

HRESULT CCKrApplication::CommitTransaction() {
  APP_TRACE(4, "CCKrApplication::CommitTransaction", "Entry");
  try {
    if (CAppContext::Get().GetCore() == nullptr) return E_FAIL;
    // A failed post is not reported; E_FAIL stands only for a missing core.
    NotifyCoreWindow(0);
  } catch (...) {
    APP_TRACE(5, "CCKrApplication::CommitTransaction", "Ooops, Failed to commit transaction(s).");
  }
  return S_OK;
}

HRESULT CCKrApplication::Register(VARIANT_BOOL vbFirstTime) {
  static constexpr const char* kMethod = "CCKrApplication::Register";
  APP_TRACE(4, kMethod, "Entry");
  try {
    // Asked first, so that no dialog opens when there is no engine to register with.
    if (CAppContext::Get().GetCore() == nullptr) return E_FAIL;
    // The registration library comes with the installation, not with the system: without it the
    // welcome dialog's Next would lead nowhere. The user is told what is missing instead.
    const std::string root = KrSettings::GetInstallRoot();
    const std::string library = platform::JoinPath(root, kRegistrationLibrary);
    std::error_code error;
    // An empty folder is ruled out first, so the library cannot be found by a bare or relative
    // name. The overload with an error code gives false for a folder that cannot be read, instead
    // of throwing.
    if (root.empty() || !std::filesystem::is_regular_file(library, error)) {
      APP_TRACE(1, kMethod, "No registration library [%s]", library.c_str());
      std::string text = GetBranding().GetText(
          "Message.txtRegisterLibraryMissing",
          "The account cannot be registered: the registration library \"<library>\" is not "
          "installed in the folder \"<folder>\".");
      // The placeholders are filled after the lookup, so a branded text can put them where its
      // wording needs them. The folder comes last: a folder whose name contained "<library>" would
      // stay as it is.
      ReplaceAll(text, "<library>", kRegistrationLibrary);
      ReplaceAll(text, "<folder>", root);
      // Must exist before the box opens, because the box runs a message loop in which other COM
      // calls, UnInitialize among them, can arrive.
      KrEngine::DialogScope scope;
      KrMessageBox(nullptr, FALSE, text, MB_OK | MB_ICONERROR);
      return E_FAIL;
    }
    if (vbFirstTime == VARIANT_TRUE) {
      // Declared before the dialog and therefore destroyed after it, so the scope covers the
      // dialog's whole life. Both are gone before the core is fetched again.
      KrEngine::DialogScope scope;
      CFirstStartDlg dialog;
      // Leaving the dialog in any way but OK ends here, before anything is registered.
      if (dialog.DoModal() != IDOK) return E_FAIL;
    }
    // Fetched again: the dialog's loop may have served an UnInitialize.
    CMgmtCore* core = CAppContext::Get().GetCore();
    if (core == nullptr) return E_FAIL;
    const HRESULT hr = core->CORE_RegisterEx() ? S_OK : E_FAIL;
    KrSettings::SetLastUsed(std::string());
    return hr;
  } catch (...) {
    APP_TRACE(5, kMethod, "Ooops...");
    return E_FAIL;
  }
}

HRESULT CCKrApplication::GetMsgCount(ULONG* lpdwCount) {
  APP_TRACE(4, "CCKrApplication::GetMsgCount", "Entry");
  if (lpdwCount == nullptr) return E_POINTER;
  CMsgCache* cache = CAppContext::Get().GetMsgCache();
  if (cache == nullptr) return E_FAIL;
  DWORD count = 0;
  const HRESULT hr = cache->GetMsgCount(&count);
  // On failure the caller's variable keeps its value.
  if (SUCCEEDED(hr)) *lpdwCount = count;
  return hr;
}

HRESULT CCKrApplication::GetMsg(ULONG dwx, BSTR* pbstrMsg) {
  APP_TRACE(4, "CCKrApplication::GetMsg", "Entry");
  if (pbstrMsg == nullptr) return E_POINTER;
  try {
    CMsgCache* cache = CAppContext::Get().GetMsgCache();
    if (cache == nullptr) return E_FAIL;
    std::string xml;
    const HRESULT hr = cache->GetMsgXml(dwx, &xml);
    // Tested for S_OK and not with SUCCEEDED: another success code brings no message, and the out
    // pointer then stays unwritten. Callers have to test for S_OK as well.
    if (hr == S_OK) *pbstrMsg = BstrFromAnsi(xml);
    return hr;
  } catch (...) {
    APP_TRACE(5, "CCKrApplication::GetMsg", "Ooops...");
    return E_FAIL;
  }
}

HRESULT CCKrApplication::DelMsg(BSTR bstrMsg, VARIANT_BOOL vbReserved) {
  static constexpr const char* kMethod = "CCKrApplication::DelMsg";
  APP_TRACE(4, kMethod, "Entry");
  HRESULT hr = S_OK;
  try {
    CMsgCache* cache = CAppContext::Get().GetMsgCache();
    if (cache == nullptr) return E_FAIL;
    hr = cache->DelMessage(AnsiFromBstr(bstrMsg));
    if (FAILED(hr)) {
      APP_TRACE(1, kMethod, "Failed to remove message from queue : %s", GetKrErrorName(hr).c_str());
    } else if (vbReserved == VARIANT_TRUE) {
      NotifyCoreWindow(0);
    }
  } catch (...) {
    APP_TRACE(5, kMethod, "Ooops, Failed to DelMsg.");
  }
  return hr;
}

HRESULT CCKrApplication::RemoveMsg(BSTR bstrMsg, ULONG dwEIDMask, BSTR* pbstrMsg) {
  static constexpr const char* kMethod = "CCKrApplication::RemoveMsg";
  APP_TRACE(4, kMethod, "Entry");
  HRESULT hr = S_OK;
  try {
    CMsgCache* cache = CAppContext::Get().GetMsgCache();
    if (cache == nullptr) {
      // Not done now, so the caller hears E_FAIL as before; but a resubmission usually follows,
      // and the removal must still apply to what was stored before it.
      KrEngine::StoreRemovalForNextStart(AnsiFromBstr(bstrMsg), dwEIDMask);
      return E_FAIL;
    }
    // The message handed back is read under the lock that found it.
    CMsgCacheLock lock(*cache);
    CKrMessage* message = nullptr;
    // RemoveMsgFromCache makes the same call with TRUE as the fourth argument. Here the message is
    // still read after the removal, there it is not.
    hr = cache->RemoveMessageFromCache(AnsiFromBstr(bstrMsg), dwEIDMask, &message, FALSE, TRUE);
    if (FAILED(hr)) {
      // A miss can come back as a success code without a message, so the pointer is tested as well
      // as the result.
      APP_TRACE(1, kMethod, "Failed to remove message from queue : %s", GetKrErrorName(hr).c_str());
    } else if (message != nullptr && pbstrMsg != nullptr) {
      // The result is not passed on: the removal is already done, and if no XML can be built the
      // caller just gets no text.
      ReturnEnvelope(*message, pbstrMsg);
    }
  } catch (...) {
    APP_TRACE(5, kMethod, "Ooops, Failed to remove msg from cache or reconstruct XML to return.");
  }
  return hr;
}

// Replaces the content of a cached message by the caller's edit. The edit is parsed, the cached
// message is located, the edit takes over its identifiers, and the cached object is rebuilt from
// the edit's XML and stored. A snapshot of the old XML is kept so that the message can go back to
// it.
HRESULT CCKrApplication::ModifyMsg(BSTR bstrMsg, ULONG dwEIDMask, BSTR* pbstrMsg) {
  static constexpr const char* kMethod = "CCKrApplication::ModifyMsg";
  APP_TRACE(4, kMethod, "Entry");
  try {
    CMsgCache* cache = CAppContext::Get().GetMsgCache();
    if (cache == nullptr) return E_FAIL;
    CKrMessage query;
    HRESULT hr = query.Construct(AnsiFromBstr(bstrMsg));
    if (FAILED(hr)) return hr;

    std::string key;
    // When several bits are set, the parent id goes before the message's own id and that before
    // the global one. EID_TRY_MSGID alone is not enough: it only adds a second attempt to one of
    // these three and by itself gives E_INVALIDARG.
    if (dwEIDMask & EID_PARENT) {
      key = query.GetParentEntryId();
    } else if (dwEIDMask & EID_SELF) {
      key = query.GetEntryId();
    } else if (dwEIDMask & EID_GLOBAL) {
      // Without a global id the parent's entry id serves as the key, while the mask given to
      // FindMessage stays the same.
      key = !query.GetGlobalId().empty() ? query.GetGlobalId() : query.GetParentEntryId();
    } else {
      return E_INVALIDARG;
    }

    // From the lookup to the last change, no other thread may see the message half changed.
    CMsgCacheLock lock(*cache);
    CKrMessage* cached = nullptr;
    hr = cache->FindMessage(key, dwEIDMask, &cached);
    // The second attempt goes by server id, or by GUID when the edit has no server id. Its result
    // replaces that of the first, so a message found here counts as found.
    if ((hr != S_OK || cached == nullptr) && (dwEIDMask & EID_TRY_MSGID)) {
      cached = nullptr;
      if (HasServerId(query)) {
        hr = cache->GetMsg(query.GetMsgIdHigh(), query.GetMsgIdLow(), &cached);
      } else {
        APP_TRACE(7, kMethod, "EID_TRY_MSGID was specified but no msgid was provided.");
        hr = cache->GetMsgByGuid(query.GetGuid(), &cached);
        if (FAILED(hr))
          APP_TRACE(7, kMethod,
                    "EID_TRY_MSGID was specified but no msgid was provided (even on guid).");
      }
    }
    // A lookup that failed keeps its own error code. One that succeeded without a message becomes
    // kNotFound, which is 2 and still passes SUCCEEDED, so callers must compare with S_OK.
    if (cached == nullptr) {
      // A miss is reported as a miss: the caller must not take its edit for applied.
      if (SUCCEEDED(hr)) hr = kNotFound;
      APP_TRACE(1, kMethod, "Failed to locate message in queue : %s", GetKrErrorName(hr).c_str());
      return hr;
    }
    // An edit that changes nothing ends here: no new status, no write to disk, and no text in the
    // out parameter.
    if (!cached->HasChanged(query, 0)) {
      APP_TRACE(4, kMethod, "Message has not been modified");
      return hr;
    }
    // Only a message without a server id is refused. If it already has one, the edit goes on and
    // takes the MoveToPending branch below.
    const int status = cached->GetStatus();
    if ((status == MSGSTATUS_AWAITMSGID || status == MSGSTATUS_SERVER_AWAITMSGID) &&
        !HasServerId(*cached)) {
      // Already handed to the client core: the new content would never be sent.
      APP_TRACE(1, kMethod, "Message is being sent; the change is refused.");
      return E_FAIL;
    }

    // The client's text may carry other identifiers or none. The cached object is about to be
    // rebuilt from this edit, so the cached ones must be in it before its XML is written, or the
    // message could no longer be found by them.
    query.SetEntryId(cached->GetEntryId());
    query.SetStoreEntryId(cached->GetStoreEntryId());
    query.SetParentEntryId(cached->GetParentEntryId());
    query.SetGlobalId(cached->GetGlobalId());
    query.SetMsgId(cached->GetMsgIdHigh(), cached->GetMsgIdLow());
    // The version on disk, which the message keeps when the edit cannot be stored.
    const std::string before = cached->GetXmlText();
    std::string xml;
    // Both texts must be there before the cached object is touched: the new one to build from, the
    // old one to return to.
    if (FAILED(query.GetXml(xml)) || xml.empty() || before.empty()) return hr;
    if (FAILED(cached->Construct(xml))) {
      // A failed Construct may have replaced some of the fields already, so the object is rebuilt
      // from the snapshot.
      cached->Construct(before);
      return hr;
    }
    // A message the server already knows goes through MoveToPending. One without a server id only
    // gets its status set back to pending.
    if (HasServerId(*cached))
      cache->MoveToPending(cached);
    else
      cached->SetStatus(MSGSTATUS_PENDING, 0);
    // Acknowledged means on disk, as for a new message.
    const HRESULT stored = cache->CommitClientChange(cached, before);
    if (FAILED(stored)) {
      APP_TRACE(1, kMethod, "The change could not be stored : %s", GetKrErrorName(stored).c_str());
      return stored;
    }
    // This is the edit with the cached identifiers, written before the status was changed above,
    // so the status in it is the one the edit came with.
    if (pbstrMsg != nullptr) *pbstrMsg = BstrFromAnsi(xml);
    return hr;
  } catch (...) {
    APP_TRACE(5, kMethod, "Ooops");
    return E_FAIL;
  }
}

HRESULT CCKrApplication::NotifyCore(ULONG ulEvent) {
  APP_TRACE(4, "CCKrApplication::NotifyCore", "Entry");
  return NotifyCoreWindow(ulEvent);
}

// Searches by the strongest key the text offers: server id, then GUID, then global id or parent
// entry id, and at last the contents. A server id or GUID that is given but not found ends the
// search; the weaker keys are tried only when both are absent.
HRESULT CCKrApplication::FindMsg(BSTR bstrMsg, BSTR* pbstrMsg) {
  static constexpr const char* kMethod = "CCKrApplication::FindMsg";
  APP_TRACE(4, kMethod, "Entry");
  try {
    CMsgCache* cache = CAppContext::Get().GetMsgCache();
    if (cache == nullptr || pbstrMsg == nullptr) return kNotFound;
    const std::string text = AnsiFromBstr(bstrMsg);
    CKrMessage query;
    // A text that cannot be parsed is answered like a miss.
    if (FAILED(query.Construct(text))) return kNotFound;

    CMsgCacheLock lock(*cache);
    CKrMessage* found = nullptr;
    if (HasServerId(query)) {
      cache->GetMsg(query.GetMsgIdHigh(), query.GetMsgIdLow(), &found);
    } else if (!query.GetGuid().empty()) {
      cache->GetMsgByGuid(query.GetGuid(), &found);
    } else {
      APP_TRACE(6, kMethod,
                "Incoming msgid=0.0 and msgguid=\"\", will search by E-ID/G-ID instead...");
      // The parent's entry id is used only when there is no global id, not as a second try after
      // one that missed.
      if (!query.GetGlobalId().empty())
        cache->FindMessage(query.GetGlobalId(), EID_GLOBAL, &found);
      else
        cache->FindMessage(query.GetParentEntryId(), EID_PARENT, &found);
      if (found == nullptr) {
        APP_TRACE(7, kMethod, "Failed to find cached msg by E-ID/G-ID!");
        // Here the caller's whole XML is passed instead of a key, because the comparison is by
        // contents.
        cache->FindMessage(text, EID_TRY_MSG_CONTENTS, &found);
        if (found == nullptr) APP_TRACE(7, kMethod, "Failed to find cached msg by contents!");
      }
    }
    if (found != nullptr && ReturnEnvelope(*found, pbstrMsg)) return S_OK;
    return kNotFound;
  } catch (...) {
    APP_TRACE(5, kMethod, "Ooops, Failed to find msg from msg-id's.");
    return E_FAIL;
  }
}

HRESULT CCKrApplication::RemoveMsgFromCache(BSTR bstrMsg, ULONG dwEIDMask) {
  static constexpr const char* kMethod = "CCKrApplication::RemoveMsgFromCache";
  APP_TRACE(4, kMethod, "Entry");
  HRESULT hr = S_OK;
  try {
    CMsgCache* cache = CAppContext::Get().GetMsgCache();
    if (cache == nullptr) return E_FAIL;
    CKrMessage* message = nullptr;
    hr = cache->RemoveMessageFromCache(AnsiFromBstr(bstrMsg), dwEIDMask, &message, TRUE, TRUE);
    // kNotFound needs its own test: as a positive value it gets past FAILED, and a miss would be
    // traced as a success.
    if (FAILED(hr) || hr == kNotFound)
      APP_TRACE(1, kMethod, "Failed to remove message from queue : %s", GetKrErrorName(hr).c_str());
    else
      APP_TRACE(1, kMethod, "Succeeded to remove message from cache.");
  } catch (...) {
    APP_TRACE(5, kMethod, "Ooops...");
  }
  return hr;
}

HRESULT CCKrApplication::PersistMessages() {
  APP_TRACE(4, "CCKrApplication::PersistMessages", "Entry");
  try {
    // Without a cache there is nothing in memory to write, and the answer is S_OK as well.
    if (CMsgCache* cache = CAppContext::Get().GetMsgCache()) cache->PersistMessages();
  } catch (...) {
    APP_TRACE(5, "CCKrApplication::PersistMessages", "Ooops, Failed to persist cache.");
  }
  return S_OK;
}

HRESULT CCKrApplication::QueryAccountStatus() {
  APP_TRACE(4, "CCKrApplication::QueryAccountStatus", "Entry");
  try {
    CMgmtCore* core = CAppContext::Get().GetCore();
    if (core == nullptr) return E_FAIL;
    // S_OK says only that the core took the request, not what the account's status is.
    return core->CORE_RequestAccountUpdate() ? S_OK : E_FAIL;
  } catch (...) {
    APP_TRACE(5, "CCKrApplication::QueryAccountStatus", "Ooops...");
    return S_OK;
  }
}

HRESULT CCKrApplication::GetMsgByGuid(BSTR bstrGuid, BSTR* pbstrMsg) {
  APP_TRACE(4, "CCKrApplication::GetMsgByGuid", "Entry");
  try {
    CMsgCache* cache = CAppContext::Get().GetMsgCache();
    if (cache == nullptr || pbstrMsg == nullptr) return E_FAIL;
    // Held until the envelope is built, since the pointer found belongs to the cache.
    CMsgCacheLock lock(*cache);
    CKrMessage* found = nullptr;
    cache->GetMsgByGuid(AnsiFromBstr(bstrGuid), &found);
    return found != nullptr && ReturnEnvelope(*found, pbstrMsg) ? S_OK : E_FAIL;
  } catch (...) {
    APP_TRACE(5, "CCKrApplication::GetMsgByGuid", "Ooops...");
    return E_FAIL;
  }
}

// Sets a status in one of two ways. Below MSGSTATUS_SERVER_DELETED it is changed in place. From
// there on the message is submitted again as a copy without server identity, and the original is
// either marked for deletion on the server or given the copy's content. If the copy cannot be
// stored, the original is put back.
HRESULT CCKrApplication::SetStatus(LONG lLowId, LONG lHighId, BSTR* bstrGuid, LONG lStatus) {
  static constexpr const char* kMethod = "CCKrApplication::SetStatus";
  APP_TRACE(4, kMethod, "Entry");
  try {
    CMsgCache* cache = CAppContext::Get().GetMsgCache();
    if (cache == nullptr) return E_FAIL;
    CMsgCacheLock lock(*cache);
    CKrMessage* found = nullptr;
    if (lLowId != 0 || lHighId != 0) {
      // Mind the order: this method takes the low half first, GetMsg the high half.
      cache->GetMsg(lHighId, lLowId, &found);
    } else if (bstrGuid != nullptr) {
      const std::string guid = AnsiFromBstr(*bstrGuid);
      // An empty GUID names no message and is not looked up.
      if (!guid.empty()) cache->GetMsgByGuid(guid, &found);
    }
    if (found == nullptr) return E_FAIL;
    if (!IsKnownMsgStatus(lStatus)) {
      // A status the engine does not know would keep the message waiting for ever.
      APP_TRACE(1, kMethod, "Unknown status %d refused", static_cast<int>(lStatus));
      return E_FAIL;
    }
    const int status = found->GetStatus();
    // Every change below is on disk before the next one is made, or the message keeps this.
    const std::string before = found->GetXmlText();
    // The snapshot is both the way back and the source of the copy, so nothing is changed without
    // it.
    if (before.empty()) return E_FAIL;
    // Relies on the numeric order of the status values: a new one has to be placed on the correct
    // side of MSGSTATUS_SERVER_DELETED.
    if (status < MSGSTATUS_SERVER_DELETED) {
      found->SetStatus(lStatus, 0);
      cache->CommitClientChange(found, before);
      return E_FAIL;
    }
    // The copy goes to the cache as a new message, without the server's identity.
    CGuidReset copy;
    if (FAILED(copy.Construct(before))) return E_FAIL;
    copy.SetMsgId(0, 0);
    copy.ClearGuid();
    copy.SetStatus(lStatus, 0);
    // Decided by the status read before any change; the object itself may have a different one by
    // the time the copy is added.
    if (HasServerCopy(status)) {
      // Its server copy is still scheduled: it is deleted there (a delete already in flight
      // goes on), or the message would go out twice. The original keeps its server identity.
      APP_TRACE(2, kMethod, "Server copy h(%d)-l(%d) to be deleted", found->GetMsgIdHigh(),
                found->GetMsgIdLow());
      cache->WantServerDelete(found);
    } else {
      // The message itself takes the same changes.
      found->Construct(copy.GetXmlText());
    }
    // The original is stored before the copy is added. In the other order, a failure in between
    // could leave the copy queued beside a server copy that nobody has marked for deletion.
    if (FAILED(cache->CommitClientChange(found, before))) return E_FAIL;
    // This is now the version on disk, and the undo below needs it as the state to fall back to.
    const std::string changed = found->GetXmlText();
    if (FAILED(cache->AddMessage(copy.GetXmlText(), TRUE))) {
      // Without its copy the message stays as it was: its server copy is not deleted either
      // (nothing was asked of the server while the lock was held).
      APP_TRACE(1, kMethod, "The copy could not be stored; the message stays as it was");
      // Read before the rebuild and set again after it, because the snapshot is older than the
      // commit above and would bring back the store entry id of that time.
      const std::string storeEntryId = found->GetStoreEntryId();
      if (SUCCEEDED(found->Construct(before))) {
        found->SetStoreEntryId(storeEntryId);
        // The roles are swapped: the old content is now the change to store, and the changed
        // version is what the message falls back to.
        cache->CommitClientChange(found, changed);
      }
    }
  } catch (...) {
    APP_TRACE(5, kMethod, "Ooops...");
  }
  return E_FAIL;
}

HRESULT CCKrApplication::TranslateToMSISDN(BSTR bstrNumber, BSTR* pbstrMSISDN) {
  APP_TRACE(4, "CCKrApplication::TranslateToMSISDN", "Entry");
  if (pbstrMSISDN == nullptr) return E_INVALIDARG;
  try {
    CCountryCodesLoader* countryCodes = CAppContext::Get().GetCountryCodes();
    // The cache is not used here; its presence only shows that the engine is running.
    if (countryCodes == nullptr || CAppContext::Get().GetMsgCache() == nullptr) return E_FAIL;
    std::string output;
    // An empty country means the home country. Which form comes out depends on the ConvertToMsisdn
    // setting, so with the setting off the result is the national number in spite of the method's
    // name.
    if (!countryCodes->Convert(AnsiFromBstr(bstrNumber), std::string(), output) || output.empty())
      return E_FAIL;
    *pbstrMSISDN = BstrFromAnsi(output);
    return S_OK;
  } catch (...) {
    APP_TRACE(5, "CCKrApplication::TranslateToMSISDN", "Ooops...");
    return E_FAIL;
  }
}

HRESULT CCKrApplication::IsRegistered() {
  APP_TRACE(4, "CCKrApplication::IsRegistered", "Entry");
  // S_FALSE is a success code, so SUCCEEDED holds for both answers and callers must compare with
  // S_OK.
  return KrSettings::IsAccountRegistered() ? S_OK : S_FALSE;
}

// Idle means that nothing is queued and that no pending message still needs the engine. The lock
// is held over the whole check, so the count and the entries read by index belong together.
HRESULT CCKrApplication::IsIdle() {
  APP_TRACE(4, "CCKrApplication::IsIdle", "Entry");
  try {
    CMsgCache* cache = CAppContext::Get().GetMsgCache();
    if (cache == nullptr) return E_FAIL;
    CMsgCacheLock lock(*cache);
    DWORD queued = 0;
    cache->GetQueuedMsgCount(&queued);
    if (queued != 0) return S_FALSE;
    DWORD pending = 0;
    cache->GetPendingMsgCount(&pending);
    for (DWORD i = 0; i < pending; ++i) {
      CKrMessage* message = nullptr;
      // An entry that cannot be read is passed over and does not keep the engine busy.
      if (cache->GetPendingMsg(i, &message) != S_OK || message == nullptr) continue;
      if (message->HasFinalStatus()) continue;
      // A message scheduled on the server for tomorrow still counts as work. Once its send time is
      // reached it does not, even without a final status; any other open status does.
      if (message->GetStatus() != MSGSTATUS_SERVER_SCHEDULED || !message->IsSendTimeReached())
        return S_FALSE;
    }
    return S_OK;
  } catch (...) {
    APP_TRACE(5, "CCKrApplication::IsIdle", "Ooops...");
    return S_FALSE;
  }
}
