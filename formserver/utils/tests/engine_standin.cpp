// A stand-in for the engine's local server: serves one application object whose
// QueryAccountStatus appends a line to "engine_calls.txt" in the sandbox root, and ends once its
// last object has been released (or after a minute without a client).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "formserver/utils/FormServerUtils.h"
#include "formserver/utils/tests/engine_standin.h"
#include "formserver/utils/tests/standin_server.h"

namespace {

void CountCall(const std::string& line) {
  standin::AppendLine("engine_calls.txt", line);
}

// The scripted answer of a method, S_OK unless "engine_results.txt" names one.
HRESULT ScriptedResult(const std::string& method) {
  const char* root = std::getenv("KR_ROOT");
  if (root == nullptr) return S_OK;
  HRESULT result = S_OK;
  if (FILE* file = std::fopen((std::string(root) + "/engine_results.txt").c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, file) != nullptr) {
      std::string text(line);
      if (text.compare(0, method.size() + 1, method + " ") == 0)
        result = static_cast<HRESULT>(std::strtoul(text.c_str() + method.size() + 1, nullptr, 0));
    }
    std::fclose(file);
  }
  return result;
}

bool Exists(const std::string& name) {
  const char* root = std::getenv("KR_ROOT");
  if (root == nullptr) return false;
  FILE* file = std::fopen((std::string(root) + "/" + name).c_str(), "r");
  if (file != nullptr) std::fclose(file);
  return file != nullptr;
}

// With "engine_hold.txt" in the sandbox, AddMsg answers only once "engine_release.txt" is there
// (at most a minute), so a test can act while the caller waits inside the call.
void HoldWhileAsked() {
  if (!Exists("engine_hold.txt")) return;
  for (int i = 0; i < 6000 && !Exists("engine_release.txt"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

std::string Narrow(BSTR text) {
  std::string out;
  for (const OLECHAR* c = text; c != nullptr && *c != 0; ++c)
    out += *c == '\n' || *c == '\r' ? ' ' : static_cast<char>(*c < 0x80 ? *c : '?');
  return out;
}

class Application : public standin::DispatchObject<IDispatch> {
 public:
  Application() : DispatchObject(EngineStandInDescription()) {}
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT*) override {
    if (id == kQueryAccountStatus) {
      CountCall("QueryAccountStatus");
      return S_OK;
    }
    if (id != kAddMsg && id != kRemoveMsg && id != kModifyMsg) return DISP_E_MEMBERNOTFOUND;
    const char* method = id == kAddMsg ? "AddMsg" : id == kRemoveMsg ? "RemoveMsg" : "ModifyMsg";
    // Arguments arrive last first: the envelope is the last one.
    if (params == nullptr || params->cArgs < 2) return DISP_E_BADPARAMCOUNT;
    const VARIANTARG& xml = params->rgvarg[params->cArgs - 1];
    const VARIANTARG& second = params->rgvarg[params->cArgs - 2];
    const unsigned long mask = id == kAddMsg ? 0ul : static_cast<unsigned long>(second.ulVal);
    CountCall(std::string(method) + " " + std::to_string(mask) + " " +
              Narrow(xml.vt == VT_BSTR ? xml.bstrVal : nullptr));
    if (id == kAddMsg) HoldWhileAsked();
    if (result != nullptr && id != kAddMsg) {
      VariantInit(result);
      result->vt = VT_BSTR;
      result->bstrVal = SysAllocString(u"");
    }
    return ScriptedResult(method);
  }
};

}  // namespace

int main() {
  return standin::Serve<Application>(kEngineStandInClsid);
}
