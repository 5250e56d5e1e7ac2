/*
 * Loads a COM server DLL into the test process and takes it through its life: registration,
 * activation, calls, unload check and unregistration. The DLL's exported functions are called
 * directly through GetProcAddress, while objects are created through COM from the registry entries
 * that those exports wrote. Registry results are compared as exported text. The order matters:
 * activation needs the registration, and the unload check needs all objects released.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/com/tests/test_interface.h"
#include "platform/framework/atl_base.h"
#include "platform/module/library.h"
#include "platform/registry/registry.h"
#include "platform/testing/sandbox.h"

namespace {

using HrFn = HRESULT (*)();
using LongFn = LONG (*)();

class InprocServer : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    module_ = LoadLibraryA(KR_COM_TEST_INPROC);
    ASSERT_NE(module_, nullptr) << platform::LastLoaderMessage();
  }
  // Runs even if SetUp stopped early, hence the test for null. COM shuts down first, while the
  // DLL's code is still loaded.
  void TearDown() override {
    CoUninitialize();
    if (module_) FreeLibrary(module_);
  }
  // Fn must match the real signature of the export, as the cast cannot check it.
  template <class Fn>
  Fn Export(const char* name) {
    return reinterpret_cast<Fn>(GetProcAddress(module_, name));
  }
  // Turns a registry key into its exported text, or into "missing" when the export fails, so that
  // a test can check content and absence with the same comparison.
  std::string Export(const char* key, bool) {
    std::string text;
    return platform::ExportRegText(key, &text) == 0 ? text : "missing";
  }
  HMODULE module_ = nullptr;
};

TEST_F(InprocServer, RegistersFindsByProgIdAndUnregisters) {
  ASSERT_EQ(Export<HrFn>("DllRegisterServer")(), S_OK);
  // Compares the entire subtree, so an extra, lost or renamed value shows up as a difference.
  EXPECT_EQ(Export("HKEY_CLASSES_ROOT\\CLSID\\{3F1B6C33-7D4A-4C2E-9A10-5E4421B76C13}", true),
            "REGEDIT4\n\n"
            "[HKEY_CLASSES_ROOT\\CLSID\\{3F1B6C33-7D4A-4C2E-9A10-5E4421B76C13}]\n"
            "@=\"KrTest Inproc\"\n"
            "\"AppID\"=\"{3F1B6C41-7D4A-4C2E-9A10-5E4421B76C21}\"\n\n"
            "[HKEY_CLASSES_ROOT\\CLSID\\{3F1B6C33-7D4A-4C2E-9A10-5E4421B76C13}\\InprocServer32]\n"
            "@=\"" KR_COM_TEST_INPROC
            "\"\n"
            "\"ThreadingModel\"=\"Apartment\"\n\n"
            "[HKEY_CLASSES_ROOT\\CLSID\\{3F1B6C33-7D4A-4C2E-9A10-5E4421B76C13}\\ProgID]\n"
            "@=\"KrTest.Inproc.1\"\n\n"
            "[HKEY_CLASSES_ROOT\\CLSID\\{3F1B6C33-7D4A-4C2E-9A10-5E4421B76C13}\\Programmable]\n\n"
            "[HKEY_CLASSES_ROOT\\CLSID\\{3F1B6C33-7D4A-4C2E-9A10-5E4421B76C13}\\TypeLib]\n"
            "@=\"{3F1B6C20-7D4A-4C2E-9A10-5E4421B76C00}\"\n\n"
            "[HKEY_CLASSES_ROOT\\CLSID\\{3F1B6C33-7D4A-4C2E-9A10-5E4421B76C13}"
            "\\VersionIndependentProgID]\n"
            "@=\"KrTest.Inproc\"\n\n");
  EXPECT_NE(Export("HKEY_CLASSES_ROOT\\TypeLib\\{3F1B6C20-7D4A-4C2E-9A10-5E4421B76C00}", true),
            "missing");
  EXPECT_NE(Export("HKEY_CLASSES_ROOT\\AppID\\KrTestInproc.DLL", true), "missing");

  {
    // The block ends the life of obj, which the count of zero and the S_OK after it depend on.
    CComPtr<IKrTest> obj;
    ASSERT_EQ(obj.CoCreateInstance("KrTest.Inproc", nullptr, CLSCTX_INPROC_SERVER), S_OK);
    // Starts with a value that is not the answer, so 42 must have been written by the call.
    LONG sum = static_cast<LONG>(0xdeadbeef);
    EXPECT_EQ(obj->Add(40, 2, &sum), S_OK);
    EXPECT_EQ(sum, 42);
    EXPECT_EQ(Export<LongFn>("KrTestLiveObjects")(), 1);
    EXPECT_EQ(Export<HrFn>("DllCanUnloadNow")(), S_FALSE) << "an object is alive";
    // Late-bound by name through the described IDispatch.
    std::u16string name = u"echo";
    LPOLESTR names[] = {name.data()};
    DISPID id = 0;
    ASSERT_EQ(obj->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    CComVariant arg("x"), result;
    // One positional argument and no named ones.
    DISPPARAMS dp{&arg, nullptr, 1, 0};
    ASSERT_EQ(obj->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &dp, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(platform::com::AnsiFromBstr(result.bstrVal), "echo:x");
    // Not aggregatable.
    void* agg = nullptr;
    // A non-null outer object asks for aggregation, which the class has to refuse.
    EXPECT_EQ(CoCreateInstance(CLSID_KrTestInproc, obj, CLSCTX_INPROC_SERVER, IID_IUnknown, &agg),
              CLASS_E_NOAGGREGATION);
  }
  EXPECT_EQ(Export<LongFn>("KrTestLiveObjects")(), 0);
  EXPECT_EQ(Export<HrFn>("DllCanUnloadNow")(), S_OK);

  ASSERT_EQ(Export<HrFn>("DllUnregisterServer")(), S_OK);
  EXPECT_EQ(Export("HKEY_CLASSES_ROOT\\CLSID\\{3F1B6C33-7D4A-4C2E-9A10-5E4421B76C13}", true),
            "missing");
  EXPECT_EQ(Export("HKEY_CLASSES_ROOT\\KrTest.Inproc", true), "missing");
  // Unregistering removes the server's own entries but leaves the shared parent keys, now empty.
  EXPECT_EQ(Export("HKEY_CLASSES_ROOT\\TypeLib", true),
            "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\TypeLib]\n\n");
  EXPECT_EQ(Export("HKEY_CLASSES_ROOT\\AppID", true), "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\AppID]\n\n");
  EXPECT_NE(Export("HKEY_CLASSES_ROOT\\CLSID", true), "missing")
      << "the CLSID key is never removed";
}

TEST_F(InprocServer, UnregisteredClassIsNotFound) {
  // Starts non-null to prove that a failed activation clears the pointer.
  void* out = reinterpret_cast<void*>(0xdeadbeef);
  // The fixture loads the DLL but does not register it, so neither the class id nor the ProgID can
  // be resolved.
  EXPECT_EQ(CoCreateInstance(CLSID_KrTestInproc, nullptr, CLSCTX_ALL, IID_IUnknown, &out),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(out, nullptr);
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(u"KrTest.Inproc", &clsid), CO_E_CLASSSTRING);
}

}  // namespace
