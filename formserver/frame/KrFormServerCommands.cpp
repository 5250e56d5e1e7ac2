// The commands the composer frame, its views and dialogs call on the form: closing, deleting,
// the address book and its details, one-off addresses, the recipients, the folders and the
// current item, and the add-in's status texts.
#include <cstdio>
#include <sstream>

#include "common/shared/MapiUtils/KrMAPIUtility.h"
#include "common/shared/MapiUtils/MapiUtils.h"
#include "common/shared/Utils/DiagnosticNames.h"
#include "common/shared/Utils/KrMessageBox.h"
#include "common/shared/branding/CBranding.h"
#include "common/shared/store/CStore.h"
#include "formserver/frame/KrFormFrame.h"
#include "formserver/frame/KrFormServer.h"
#include "formserver/frame/KrFormServerEngine.h"
#include "formserver/frame/KrFormServerLog.h"
#include "formserver/utils/FormServerUtils.h"
#include "platform/com/oleauto.h"
#include "platform/controls/message_box.h"
#include "platform/window/window.h"

namespace {

// Numbers typed into the composer become one-off addresses in a domain that delivers nothing.
constexpr const char* kOneOffDomain = "sms.invalid";
// The engine's lookup mask for a message the mail client deletes: by its own id, skipping
// messages already marked deleted.
constexpr ULONG kRemoveMask = 0x14;

// The hint is either whole or absent: snprintf returns the length the text would have needed, so
// 512 or more means it was cut, and an empty string goes back. The box then still shows its main
// text.
std::string FormatErrorHint(const char* method, int line, const std::string& hint, HRESULT result) {
  char text[512];
  const int n = std::snprintf(text, sizeof text, "\nMethod: %s (%d)\nHint: %s\nErrorcode: %s",
                              method, line, hint.c_str(), GetKrErrorName(result).c_str());
  return n > 0 && static_cast<size_t>(n) < sizeof text ? std::string(text) : std::string();
}

// Replaces just the first "%s" and returns a text without one unchanged. The value is inserted,
// not used as a format, so percent signs in it do no harm. For CmdDelete "of type: %s." becomes
// "of type: KrServer.CKrApplication."
std::string FillFirst(std::string text, const std::string& value) {
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

void Box(HWND owner, const std::string& title, const std::string& text, UINT type) {
  MessageBoxA(owner, text.c_str(), title.c_str(), type | MB_SETFOREGROUND);
}

// Asks the engine to forget the message; its answer (S_OK, or 2 when it never knew it).
HRESULT RemoveFromEngine(IDispatch* application, BSTR xml) {
  VARIANTARG mask;
  VariantInit(&mask);
  mask.vt = VT_UI4;
  mask.ulVal = kRemoveMask;
  return FsCallEngine(application, u"RemoveMsg", xml, mask);
}

}  // namespace

// S_OK while a submission runs means the close was noted, not done. This variant does not call
// DestroyFrame itself; CmdCloseEx does.
HRESULT KrFormServer::CmdClose(ULONG saveOptions, BOOL destroyFrame) {
  FsLog(4, "KrFormServer::CmdClose", "bDestroyFrame:" + std::to_string(destroyFrame));
  if (m_submitting) {
    // The submission still uses the item and the frame; it closes the form once it unwinds.
    m_closePending = true;
    return S_OK;
  }
  AddRef();
  const HRESULT hr = ShutdownForm(saveOptions);
  Release();
  return hr;
}

HRESULT KrFormServer::CmdCloseEx(ULONG saveOptions, bool destroyFrame) {
  FsLog(4, "KrFormServer::CmdCloseEx", "bDestroyFrame:" + std::to_string(destroyFrame));
  if (m_submitting) {
    m_closePending = true;
    return S_OK;
  }
  // The frame's reference may be the last one: the form stays until this returns.
  AddRef();
  const HRESULT hr = ShutdownForm(saveOptions);
  // The frame goes whatever ShutdownForm answered, and after it, so the shutdown still finds the
  // frame. The caller gets the shutdown's result.
  if (destroyFrame) DestroyFrame();
  Release();
  return hr;
}

// Works in three steps: the engine forgets the message, the site deletes the item, the form closes
// without saving. A failure in the first step returns at once, with item and form kept. Otherwise
// the result is that of the site's delete, or E_FAIL when there is no site.
HRESULT KrFormServer::CmdDelete(BOOL quiet) {
  const char* method = "KrFormServer::CmdDelete";
  AddRef();
  struct SelfRef {
    KrFormServer* form;
    ~SelfRef() { form->Release(); }
  } self{this};
  const CBranding& branding = GetBranding();
  LPMESSAGE active = nullptr;
  if (m_site != nullptr) m_site->GetMessage(&active);
  if (active != nullptr) {
    // The engine forgets the message first; while it may still send it, the item stays.
    BSTR xml = nullptr;
    HRESULT hr = MapiUtils::GetMessageXmlBstr(active, &xml);
    active->Release();
    bool created = false;
    const bool envelopeOk = SUCCEEDED(hr) && xml != nullptr;
    if (envelopeOk) {
      IDispatch* application = nullptr;
      hr = Utils::GetComObject(Utils::kEngineApplicationProgId, Utils::kEngineApplicationIid,
                               reinterpret_cast<void**>(&application), CLSCTX_LOCAL_SERVER);
      if (SUCCEEDED(hr) && application != nullptr) {
        created = true;
        hr = RemoveFromEngine(application, xml);
        application->Release();
      } else if (SUCCEEDED(hr)) {
        hr = E_FAIL;
      }
    } else if (SUCCEEDED(hr)) {
      hr = E_FAIL;
    }
    SysFreeString(xml);
    // Compared with the two accepted answers instead of tested with SUCCEEDED: 2 is a success
    // code, but so is S_FALSE (1), which counts as a refusal here and keeps the item.
    if (hr != S_OK && hr != 2) {
      std::string text = branding.GetText(
          "Message.txtGeneralMinorError",
          "An error has occurred.<newline>If the error persists, please contact support.");
      if (envelopeOk && !created)
        text += FillFirst(
            branding.GetText("AtlCom.txtFailedToCreateObject",
                             "<newline>Failed to create internal object of type: %s.<newline>"),
            "KrServer.CKrApplication");
      text += GetKrErrorName(hr);
      FsLog(1, method,
            created ? FsHr("The engine did not remove the message.", hr)
                    : "Failed to create CKrApplication-object with error: " + GetKrErrorName(hr));
      KrMessageBox(GetFrameHwnd(), FALSE, text, MB_ICONERROR);
      // A refusal may carry a success code, such as 1; it becomes E_FAIL so that callers testing
      // FAILED see that nothing was deleted.
      return FAILED(hr) ? hr : E_FAIL;
    }
  }
  HRESULT hr = E_FAIL;
  if (m_site != nullptr) {
    const LONG state = m_state;
    // The form counts as dead while the site deletes, so a call coming back into it from
    // DeleteMessage sees kDead. The earlier state is restored afterwards, as the check before
    // ShutdownForm below depends on it.
    m_state = kDead;
    hr = m_site->DeleteMessage(CurrentViewContext(), nullptr);
    m_state = state;
  }
  // quiet silences this failure only; a failed engine step above shows its box in either case.
  if (FAILED(hr) && !quiet) {
    FsLog(1, method, FsHr("Failed to delete the SMS message.", hr));
    Box(GetFrameHwnd(), branding.GetText("Main.txtGeneralError", "<appname> Error"),
        branding.GetText("MAPI.Message.txtDeleteError", "Could not delete the SMS message."),
        MB_ICONERROR);
  }
  if (m_state != kDead) ShutdownForm(SAVEOPTS_NOSAVE);
  return hr;
}

HRESULT KrFormServer::OpenAddressBook(HWND window, LPADRBOOK* book) {
  const char* method = "KrFormServer::OpenAddressBook";
  // The session is fetched from the site once and kept in m_session, which the other commands then
  // use; a site is needed here only for that first fetch.
  if (m_session == nullptr) {
    if (m_site == nullptr) {
      FsLog(1, method, "Failed. Do not have a message site.");
      return E_FAIL;
    }
    const HRESULT hr = m_site->GetSession(&m_session);
    if (FAILED(hr)) {
      FsLog(1, method, FsHr("Failed to get the session.", hr));
      return hr;
    }
  }
  const HRESULT hr =
      m_session->OpenAddressBook(reinterpret_cast<ULONG_PTR>(window), nullptr, 0, book);
  // MAPI_W_ERRORS_RETURNED is a warning and passes as success: the book was opened, but some of
  // its providers are missing. Callers testing FAILED go on with it.
  if (hr == MAPI_W_ERRORS_RETURNED)
    FsLog(2, method, "The containers of one or more address book providers could not be opened.");
  else if (FAILED(hr))
    FsLog(1, method, FsHr("Failed to open the address book interface.", hr));
  return hr;
}

// Reports failure through the outputs alone: they are cleared first and set only at the end, so a
// count of 0 and a null id mean no address. The entry id is allocated by MAPI, and the caller
// frees it with MAPIFreeBuffer.
void KrFormServer::CmdCreateOneOff(const std::string& number, const std::string& addressType,
                                   ULONG* byteCount, LPBYTE* entryId) {
  const char* method = "KrFormServer::CmdCreateOneOff";
  *byteCount = 0;
  *entryId = nullptr;
  HRESULT hr = S_OK;
  if (m_store == nullptr) {
    hr = GetDefaultMsgStore(&m_store);
    if (FAILED(hr)) {
      FsLog(1, method, FsHr("Failed to open the default message store.", hr));
      return;
    }
  }
  LPADRBOOK book = nullptr;
  hr = OpenAddressBook(GetFrameHwnd(), &book);
  if (FAILED(hr) || book == nullptr) {
    FsLog(1, method, FsHr("Failed to open the address book interface.", hr));
    return;
  }
  std::string name = number;
  std::string type = addressType;
  std::string address = number + "@" + kOneOffDomain;
  LPENTRYID id = nullptr;
  ULONG size = 0;
  hr = book->CreateOneOff(name.data(), type.data(), address.data(), MAPI_SEND_NO_RICH_INFO, &size,
                          &id);
  book->Release();
  if (FAILED(hr)) {
    FsLog(1, method, FsHr("Failed to create a one-off entryId.", hr));
    return;
  }
  *byteCount = size;
  *entryId = reinterpret_cast<LPBYTE>(id);
}

void KrFormServer::ShowCommandError(const std::string& hint, HRESULT result, const std::string& key,
                                    const std::string& fallback, const char* method, int line) {
  const CBranding& branding = GetBranding();
  Box(GetFrameHwnd(), branding.GetText("Main.txtGeneralError", "<appname> Error"),
      branding.GetText(key, fallback) + FormatErrorHint(method, line, hint, result), MB_ICONERROR);
}

// The hints #1 to #3 tell in the box which step failed: store, address book or dialog. quiet
// suppresses the box and the log line of the last step only. An exception ends here as E_FAIL,
// without a box.
HRESULT KrFormServer::CmdAddressDetails(ULONG size, LPENTRYID entryId, HWND window, BOOL quiet) {
  const char* method = "KrFormServer::CmdAddressDetails";
  try {
    if (window == nullptr) window = GetFrameHwnd();
    const std::string minor =
        "An error has occurred.<newline>If the error persists, please contact support.";
    HRESULT hr = S_OK;
    if (m_store == nullptr) {
      hr = GetDefaultMsgStore(&m_store);
      if (FAILED(hr)) {
        FsLog(1, method, FsHr("Failed to open the default message store.", hr));
        ShowCommandError("FServ:CmdAddressDetails-#1", hr, "Message.txtGeneralMinorError", minor,
                         method, __LINE__);
        return hr;
      }
    }
    LPADRBOOK book = nullptr;
    hr = OpenAddressBook(window, &book);
    if (FAILED(hr) || book == nullptr) {
      if (SUCCEEDED(hr)) hr = E_FAIL;
      FsLog(1, method, FsHr("Failed to open the address book interface.", hr));
      ShowCommandError("FServ:CmdAddressDetails-#2", hr, "Message.txtGeneralMinorError", minor,
                       method, __LINE__);
      return hr;
    }
    // Details takes the parent window by address, as a pointer-sized integer. With DIALOG_MODAL it
    // returns after the user has closed the dialog, so the book can be released right away.
    ULONG_PTR ui = reinterpret_cast<ULONG_PTR>(window);
    hr = book->Details(&ui, nullptr, nullptr, size, entryId, nullptr, nullptr, nullptr,
                       DIALOG_MODAL);
    book->Release();
    if (SUCCEEDED(hr) || hr == MAPI_E_USER_CANCEL || quiet) return hr;
    FsLog(1, method, FsHr("Failed to display the contact details dialog.", hr));
    ShowCommandError("FServ:CmdAddressDetails-#3", hr, "AddressBook.txtDetailsDisplayError",
                     "Could not display the details dialog for the contact.", method, __LINE__);
    return hr;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT KrFormServer::ReplaceMessageRecipients(LPADRLIST list) {
  const char* method = "KrFormServer::ReplaceMessageRecipients";
  // The form owns the list from here on, even when a later step fails, so the caller must not free
  // it. It must not be the list GetAdrList returns, since that one is freed first.
  FreePadrlist(m_adrList);
  m_adrList = list;
  HRESULT hr = S_OK;
  if (m_store == nullptr) {
    hr = GetDefaultMsgStore(&m_store);
    if (FAILED(hr)) {
      FsLog(1, method, FsHr("Failed to open the default message store.", hr));
      return hr;
    }
  }
  LPMESSAGE active = nullptr;
  hr = m_site != nullptr ? m_site->GetMessage(&active) : E_FAIL;
  if (FAILED(hr) || active == nullptr) {
    if (SUCCEEDED(hr)) hr = E_FAIL;
    FsLog(1, method, FsHr("Failed to retrieve the active message.", hr));
    return hr;
  }
  // Flags of 0 make MAPI replace the message's whole recipient table with the list, so recipients
  // missing from it are removed. The change reaches the store when the message is saved, which is
  // not done here.
  hr = active->ModifyRecipients(0, m_adrList);
  if (FAILED(hr)) FsLog(1, method, FsHr("Failed to modify the message recipients.", hr));
  active->Release();
  return hr;
}

HRESULT KrFormServer::GetSMSOutboxFolder(LPMAPIFOLDER* folder) {
  if (m_session == nullptr && m_site != nullptr) m_site->GetSession(&m_session);
  if (m_session == nullptr) return E_FAIL;
  CStore store(m_session);
  HRESULT hr = store.Initialize(m_session);
  if (FAILED(hr)) return hr;
  return store.OpenFolder(CStore::kSmsOutbox, folder, TRUE);
}

// Needs m_session, which it fetches if missing. The commands above pass &m_store after finding it
// null, so the store is opened once and kept; passing it while set would overwrite the pointer and
// lose its reference.
HRESULT KrFormServer::GetDefaultMsgStore(LPMDB* store) {
  if (m_session == nullptr && m_site != nullptr) m_site->GetSession(&m_session);
  if (m_session == nullptr) return E_FAIL;
  KrMAPIUtility utility(m_session);
  return utility.GetDefaultMsgStore(store, m_session);
}

// The caller releases the message in either case: the item held in m_item gets an extra reference,
// and one from the site arrives with its own.
HRESULT KrFormServer::GetCurrentMessageItem(LPMESSAGE* message) {
  *message = nullptr;
  if (m_item != nullptr) {
    m_item->AddRef();
    *message = m_item;
    return S_OK;
  }
  HRESULT hr = m_site != nullptr ? m_site->GetMessage(message) : E_FAIL;
  if (SUCCEEDED(hr) && *message == nullptr) hr = E_FAIL;
  if (FAILED(hr)) {
    FsLog(1, "KrFormServer::GetCurrentMessageItem",
          FsHr("Failed to retrieve the active message.", hr));
    const CBranding& branding = GetBranding();
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    Box(GetFrameHwnd(), branding.GetText("Message.txtError", "<appname> Error"),
        branding.GetText("Main.txtGeneralError", "<appname> Error") +
            "FServ:GetCurItem-#1,hr=" + code,
        MB_ICONERROR);
  }
  return hr;
}

void KrFormServer::UpdateStatusWindow(const char* messageId, const char* recipients,
                                      const char* statuses) {
  FsLog(4, "KrFormServer::UpdateStatusWindow", "m_nFormType =" + std::to_string(m_formType));
  // A frame object whose window is missing is passed over too, as are compose and reply forms.
  if (m_frame != nullptr && m_frame->GetHwnd() != nullptr && m_formType == formtypeRead)
    m_frame->UpdateStatusWindow(messageId, recipients, statuses);
}

bool KrFormServer::WantsAccountChanges() const {
  return m_frame != nullptr && m_formType == formtypeCompose;
}

void KrFormServer::NotifyAccountChanges() {
  if (m_frame != nullptr) m_frame->NotifyAccountChanges();
}
