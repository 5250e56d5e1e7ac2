/*
 * Helpers for creating COM objects, for prompting the engine when a prepaid balance has run out,
 * and for asking after a window by title. AccountStatusUpdate ties most of them together: it
 * checks the balance, creates the engine's application object and calls it by name, or tells the
 * user why that failed. Exceptions in the creation, balance and update functions are caught inside
 * them, so their callers see only a result or nothing at all.
 */
#include "formserver/utils/FormServerUtils.h"

#include "common/shared/Utils/DiagnosticNames.h"
#include "common/shared/Utils/EngineUtils.h"
#include "common/shared/Utils/KrMessageBox.h"
#include "common/shared/branding/CBranding.h"
#include "common/shared/trace/WriteTrace.h"
#include "foundation/settings/KrSettings.h"
#include "platform/com/oleauto.h"
#include "platform/controls/message_box.h"

namespace Utils {

namespace {

// Used only for the text shown to the user; the object itself is created from the separate ProgID
// constant.
constexpr const char* kEngineApplicationName = "KrServer.CKrApplication";

// The language text with its first "%s" replaced by the value, as plain text: a translation's
// further conversions stay as they are written and are never interpreted.
std::string FillFirstPlaceholder(std::string text, const std::string& value) {
  const size_t at = text.find("%s");
  // Only the first match is replaced and the result is not scanned again: "%s of %d" with "X"
  // becomes "X of %d", even if the value itself contains "%s".
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

// Calls the engine's QueryAccountStatus through the object's dispatch interface, by name, so the
// call works on an early-bound proxy and a plain dispatch object alike.
HRESULT QueryAccountStatus(IDispatch* application) {
  OLECHAR name[] = u"QueryAccountStatus";
  LPOLESTR names[] = {name};
  DISPID dispid = DISPID_UNKNOWN;
  // The number behind the name belongs to the object, so it is asked for before the call and not
  // assumed.
  HRESULT hr = application->GetIDsOfNames(IID_NULL, names, 1, 0, &dispid);
  if (FAILED(hr)) return hr;
  DISPPARAMS no_arguments{nullptr, nullptr, 0, 0};
  return application->Invoke(dispid, IID_NULL, 0, DISPATCH_METHOD, &no_arguments, nullptr, nullptr,
                             nullptr);
}

}  // namespace

// On success the caller owns the reference in *object and has to release it. An unknown ProgID
// returns early, without a trace line.
HRESULT GetComObject(LPCOLESTR prog_id, REFIID iid, void** object, DWORD class_context) {
  try {
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(prog_id, &clsid);
    if (FAILED(hr)) return hr;
    hr = CoCreateInstance(clsid, nullptr, class_context, iid, object);
    // A null object is traced even when the result is a success, and that result is still
    // returned. Callers therefore have to test both the result and the pointer.
    if (FAILED(hr) || object == nullptr || *object == nullptr) {
      auto record = KR_TRACE_RECORD(4, "Utils::GetComObject");
      WriteTrace(&record, "Failed to create object: %s", GetKrErrorName(hr).c_str());
    }
    return hr;
  } catch (...) {
    return E_FAIL;
  }
}

bool IsPrepaidBalanceEmpty() {
  try {
    const std::string type = KrSettings::GetAccountType();
    // Other account types return before the balance is read, so a stored 0 means nothing for them.
    if (type != "prepaid" && type != "demo") return false;
    return KrSettings::GetPrepaidBalance() == 0;
  } catch (...) {
    // Settings that cannot be read count as not empty, which keeps AccountStatusUpdate from
    // contacting the engine.
    return false;
  }
}

void AccountStatusUpdate(HWND parent) {
  // Declared outside the try block so that the release at the end is reached on normal completion
  // and after an exception alike.
  IDispatch* application = nullptr;
  try {
    if (!IsPrepaidBalanceEmpty()) return;
    const HRESULT hr = GetComObject(kEngineApplicationProgId, kEngineApplicationIid,
                                    reinterpret_cast<void**>(&application), CLSCTX_LOCAL_SERVER);
    if (SUCCEEDED(hr) && application != nullptr) {
      // The result is dropped: a failed query shows no message, unlike a failed creation.
      QueryAccountStatus(application);
    } else {
      const CBranding& branding = GetBranding();
      const std::string error_name = GetKrErrorName(hr);
      // Three parts in order: the general text, the sentence naming the object, and the error's
      // name. Only the middle part has its placeholder filled.
      const std::string message =
          branding.GetText(
              "Message.txtGeneralMinorError",
              "An error has occurred.<newline>If the error persists, please contact support.") +
          FillFirstPlaceholder(
              branding.GetText("AtlCom.txtFailedToCreateObject",
                               "<newline>Failed to create internal object of type: %s.<newline>"),
              kEngineApplicationName) +
          error_name;
      KrMessageBox(parent, FALSE, message, MB_ICONERROR);
      auto record = KR_TRACE_RECORD(1, "Utils::AccountStatusUpdate");
      WriteTrace(&record, "Failed to create CKrApplication-object with error: %s",
                 error_name.c_str());
    }
  } catch (...) {
  }
  if (application != nullptr) application->Release();
}

bool IsWindowOpen(const std::string& title) {
  // The answer is whether ActivateWindow returned a window, so asking has whatever effect that
  // call has on a match.
  return ActivateWindow(title, "") != nullptr;
}

}  // namespace Utils
