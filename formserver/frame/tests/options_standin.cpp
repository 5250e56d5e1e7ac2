// A stand-in for the engine's options object: serves one IKrOptions whose every method appends a
// line to "options_calls.txt" in the sandbox root and answers as the engine does (its windows are
// not shown). Ends once the object has been released (or after a minute without a client).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/krserver/app/KrServerInterfaces.h"
#include "formserver/frame/tests/options_standin.h"
#include "formserver/utils/tests/standin_server.h"

namespace {

void Record(const std::string& line) {
  standin::AppendLine("options_calls.txt", line);
}

class Options : public standin::DispatchObject<IKrOptions> {
 public:
  Options() : DispatchObject(kIKrOptionsDesc) {}
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT* argError) override {
    return platform::com::InvokeDescribed(kIKrOptionsDesc, static_cast<IKrOptions*>(this), id,
                                          flags, params, result, exception, argError);
  }

  // The engine answers E_FAIL where its result carries nothing.
  HRESULT ShowOptions(ULONG parent) override { return Call("ShowOptions", parent, E_FAIL); }
  HRESULT ShowEmailNotifications(ULONG parent) override {
    return Call("ShowEmailNotifications", parent, E_FAIL);
  }
  HRESULT ShowDeliveryStatus(ULONG parent, BSTR) override {
    return Call("ShowDeliveryStatus", parent, E_FAIL);
  }
  HRESULT ShowAbout(ULONG parent) override { return Call("ShowAbout", parent, E_FAIL); }
  HRESULT ShowUsageReminder(ULONG parent, VARIANT_BOOL force) override {
    Record("ShowUsageReminder " + std::to_string(parent) + " " + std::to_string(force));
    return S_OK;
  }
  HRESULT ShowSignatureManager(ULONG parent) override {
    return Call("ShowSignatureManager", parent, E_FAIL);
  }
  HRESULT ShowTemplateManager(ULONG parent) override {
    return Call("ShowTemplateManager", parent, E_FAIL);
  }
  HRESULT ShowClientUpdate(ULONG parent, VARIANT_BOOL force) override {
    Record("ShowClientUpdate " + std::to_string(parent) + " " + std::to_string(force));
    return S_OK;
  }
  HRESULT TryClientUpdateResult(ULONG parent) override {
    return Call("TryClientUpdateResult", parent, E_FAIL);
  }

 private:
  static HRESULT Call(const char* method, ULONG parent, HRESULT answer) {
    Record(std::string(method) + " " + std::to_string(parent));
    return answer;
  }
};

}  // namespace

int main() {
  return standin::Serve<Options>(kOptionsStandInClsid);
}
