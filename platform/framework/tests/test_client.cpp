// A second client process for the tests: creates <progid> on its local server, calls Counter
// and GetPid through IDispatch, and writes "<server pid> <counter>" to <output file>.
#include <cstdio>

#include "platform/framework/atl_base.h"

namespace {
LONG CallLong(IDispatch* d, DISPID id) {
  CComVariant result;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  if (FAILED(d->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr)))
    return -1;
  return result.vt == VT_I4 ? result.lVal : -1;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  CoInitialize(nullptr);
  int rc = 1;
  {
    CComPtr<IDispatch> obj;
    if (SUCCEEDED(obj.CoCreateInstance(argv[1], nullptr, CLSCTX_LOCAL_SERVER))) {
      const LONG counter = CallLong(obj, 4);
      const LONG pid = CallLong(obj, 6);
      if (FILE* f = std::fopen(argv[2], "w")) {
        std::fprintf(f, "%d %d", pid, counter);
        std::fclose(f);
        rc = 0;
      }
    }
  }
  CoUninitialize();
  return rc;
}
