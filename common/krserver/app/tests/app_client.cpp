// A second client process of the engine: creates KrServer.CKrApplication, connects an event sink
// and prints the connection's cookie ("cookie N"), so a test can tell whether two processes share
// one application object.
#include <cstdio>

#include "common/krserver/app/EngineEventSink.h"
#include "common/krserver/app/KrServerInterfaces.h"
#include "platform/com/com_runtime.h"
#include "platform/framework/atl_base.h"
#include "platform/framework/atl_connection_points.h"

int main() {
  if (FAILED(CoInitialize(nullptr))) return 2;
  RegisterKrServerInterfaces();
  int code = 3;
  ICKrApplication* app = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_CKrApplication, nullptr, CLSCTX_LOCAL_SERVER,
                                 IID_ICKrApplication, reinterpret_cast<void**>(&app)))) {
    IConnectionPointContainer* container = nullptr;
    IConnectionPoint* point = nullptr;
    EngineEventSink sink;
    DWORD cookie = 0;
    if (SUCCEEDED(app->QueryInterface(IID_IConnectionPointContainer,
                                      reinterpret_cast<void**>(&container))) &&
        SUCCEEDED(container->FindConnectionPoint(DIID__ICKrApplicationEvents, &point)) &&
        SUCCEEDED(point->Advise(&sink, &cookie))) {
      std::printf("cookie %lu\n", static_cast<unsigned long>(cookie));
      std::fflush(stdout);
      point->Unadvise(cookie);
      code = 0;
    }
    if (point != nullptr) point->Release();
    if (container != nullptr) container->Release();
    app->Release();
  }
  CoUninitialize();
  return code;
}
