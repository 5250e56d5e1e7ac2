// kr_ab_driver: works the address-book component as the form server does, for scripted runs and
// by hand. Commands run in order:
//   profile FILE                 loads a MAPI profile text as the default profile
//   register SO                  registers the component (absolute path) in the sandbox
//   init MODE                    Initialize(MODE)
//   show FLAGS TO [CC [BCC]]     ShowAddressBook with the XML files' texts ("-" for an empty
//                                list, "none" for a list that takes no part)
//   resolve NAMES                ResolveName
// Like the mail client, it offers "Outlook.Application", whose items show their own window when
// displayed (the viewer's Properties on a contact).
// Each call prints "<name> 0x<HRESULT>" and the XML it wrote back. Exit code 0 when every call
// succeeded (a cancel included), 1 otherwise, 2 for a bad command line.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "addressbook/KrAddressBookLib.h"
#include "platform/com/com_runtime.h"
#include "platform/mapi/fixture.h"
#include "platform/mapi/mapi.h"
#include "platform/mapi/mapi_testing.h"
#include "platform/mapi/outlook_application.h"
#include "platform/module/library.h"

namespace {

using platform::com::AnsiFromBstr;
using platform::com::BstrFromAnsi;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int Usage() {
  std::fprintf(stderr,
               "usage: kr_ab_driver [profile FILE] [register SO] [init MODE] "
               "[show FLAGS TO [CC [BCC]]] [resolve NAMES] ...\n");
  return 2;
}

void Print(const char* what, HRESULT hr) {
  std::printf("%s 0x%08X\n", what, static_cast<unsigned>(hr));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage();
  CoInitialize(nullptr);
  DWORD outlook = 0;
  const bool offered = SUCCEEDED(platform::mapi::RegisterOutlookApplication(
      &outlook, platform::mapi::OutlookItemDisplay::kShowForm));
  IKrAddressBook* book = nullptr;
  auto object = [&]() -> IKrAddressBook* {
    if (book != nullptr) return book;
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(kProgIdKrAddressBookW, &clsid);
    if (SUCCEEDED(hr))
      hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IKrAddressBook,
                            reinterpret_cast<void**>(&book));
    if (FAILED(hr)) Print("create", hr);
    return book;
  };
  bool failed = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& command = args[i];
    const size_t left = args.size() - i - 1;
    if (command == "profile" && left >= 1) {
      std::string error;
      platform::mapi::SetDefaultProfile("Default");
      if (!platform::mapi::LoadFixture("Default", ReadText(args[++i]), &error)) {
        std::fprintf(stderr, "kr_ab_driver: %s\n", error.c_str());
        return 1;
      }
    } else if (command == "register" && left >= 1) {
      const std::string path = args[++i];
      if (path.empty() || path[0] != '/') return Usage();
      HMODULE module = LoadLibraryA(path.c_str());
      using Entry = HRESULT (*)();
      auto entry = module != nullptr ? reinterpret_cast<Entry>(reinterpret_cast<void*>(
                                           GetProcAddress(module, "DllRegisterServer")))
                                     : nullptr;
      const HRESULT hr = entry != nullptr ? entry() : E_FAIL;
      Print("register", hr);
      failed = failed || FAILED(hr);
    } else if (command == "init" && left >= 1) {
      if (object() == nullptr) return 1;
      const HRESULT hr = book->Initialize(std::stol(args[++i]));
      Print("Initialize", hr);
      failed = failed || FAILED(hr);
    } else if (command == "show" && left >= 2) {
      if (object() == nullptr) return 1;
      const long flags = std::stol(args[++i], nullptr, 0);
      BSTR lists[3] = {nullptr, nullptr, nullptr};
      bool given[3] = {false, false, false};
      for (int k = 0; k < 3 && i + 1 < args.size(); ++k) {
        const std::string& file = args[i + 1];
        if (k > 0 && (file == "profile" || file == "register" || file == "init" || file == "show" ||
                      file == "resolve"))
          break;
        ++i;
        if (file == "none") continue;
        given[k] = true;
        lists[k] = BstrFromAnsi(file == "-" ? std::string() : ReadText(file));
      }
      const HRESULT hr = book->ShowAddressBook(flags, &lists[0], given[1] ? &lists[1] : nullptr,
                                               given[2] ? &lists[2] : nullptr);
      Print("ShowAddressBook", hr);
      for (int k = 0; k < 3; ++k) {
        if (given[k]) std::printf("%s\n", AnsiFromBstr(lists[k]).c_str());
        SysFreeString(lists[k]);
      }
      failed = failed || (FAILED(hr) && hr != MAPI_E_USER_CANCEL);
    } else if (command == "resolve" && left >= 1) {
      if (object() == nullptr) return 1;
      BSTR names = BstrFromAnsi(args[++i]);
      BSTR hits = nullptr;
      const HRESULT hr = book->ResolveName(&names, &hits);
      Print("ResolveName", hr);
      std::printf("%s\n", AnsiFromBstr(hits).c_str());
      SysFreeString(names);
      SysFreeString(hits);
      failed = failed || FAILED(hr);
    } else {
      return Usage();
    }
    std::fflush(stdout);
  }
  if (book != nullptr) {
    book->Uninitialize();
    book->Release();
  }
  if (offered) platform::mapi::RevokeOutlookApplication(outlook);
  CoUninitialize();
  return failed ? 1 : 0;
}
