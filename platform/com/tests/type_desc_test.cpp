/*
 * Tests the description-driven dispatch through PlainTestObject: argument conversion, error
 * positions, by-reference and named arguments, name lookup, and the typed proxy on top of Invoke.
 * Described owns the object and offers Call, which packs arguments the way Invoke expects them. A
 * last test registers the described type library in a sandbox and compares the registry keys it
 * writes and removes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/com/tests/test_object.h"
#include "platform/registry/registry.h"
#include "platform/testing/sandbox.h"

namespace {

using platform::com::AnsiFromBstr;
using platform::com::BstrFromAnsi;

VARIANT Var(LONG v) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_I4;
  x.lVal = v;
  return x;
}
// The VARIANT owns the new string, so someone must clear it; Call does so for its arguments.
VARIANT Text(const char* s) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_BSTR;
  x.bstrVal = BstrFromAnsi(s);
  return x;
}

class Described : public ::testing::Test {
 protected:
  // Drops the object's first reference, which deletes it if the test has released its own.
  ~Described() override { obj->Release(); }
  // Takes over the arguments: VARIANTs are copied bit by bit, so both vectors share the same
  // strings, and only the reversed one is cleared.
  HRESULT Call(DISPID id, std::vector<VARIANT> args_in_order, VARIANT* result,
               WORD flags = DISPATCH_METHOD, UINT* arg_err = nullptr) {
    // DISPPARAMS holds arguments last to first, so {a, b} must go in as {b, a}.
    std::vector<VARIANT> rev(args_in_order.rbegin(), args_in_order.rend());
    DISPPARAMS dp{rev.empty() ? nullptr : rev.data(), nullptr, static_cast<UINT>(rev.size()), 0};
    const HRESULT hr = obj->Invoke(id, IID_NULL, 0, flags, &dp, result, nullptr, arg_err);
    for (VARIANT& v : rev) VariantClear(&v);
    return hr;
  }
  PlainTestObject* obj = new PlainTestObject();
};

TEST_F(Described, MethodWithRetvalConvertsArguments) {
  VARIANT result;
  VariantInit(&result);
  // "40" is converted to the declared VT_I4.
  ASSERT_EQ(Call(1, {Text("40"), Var(2)}, &result), S_OK);
  // The sum was not passed as an argument; being the retval, it arrives in the result: 40 + 2.
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 42);
  // The two bytes are non-ASCII letters in code page 1252, which must survive the way to UTF-16
  // and back.
  ASSERT_EQ(Call(2, {Text("Gr\xfc\xdf")}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(AnsiFromBstr(result.bstrVal), "echo:Gr\xfc\xdf");
  VariantClear(&result);
}

TEST_F(Described, ErrorsNameTheArgument) {
  VARIANT result;
  VariantInit(&result);
  UINT arg_err = 0xdeadbeef;
  // Arguments travel in reverse: the first declared parameter is the last VARIANT.
  EXPECT_EQ(Call(1, {Text("x"), Var(2)}, &result, DISPATCH_METHOD, &arg_err), DISP_E_TYPEMISMATCH);
  // Reversed, Text("x") stands at index 1 behind Var(2), and the index counts positions in that
  // array.
  EXPECT_EQ(arg_err, 1u);
  // b is missing. The sum may be left out because it is the retval, but an input may not.
  EXPECT_EQ(Call(1, {Var(1)}, &result), DISP_E_PARAMNOTOPTIONAL);
  EXPECT_EQ(Call(1, {Var(1), Var(2), Var(3)}, &result), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(Call(99, {}, &result), DISP_E_MEMBERNOTFOUND);
  // None of the failing calls may have written a result.
  EXPECT_EQ(result.vt, VT_EMPTY);
}

TEST_F(Described, InOutByRefAndSuccessCodesPass) {
  BSTR text = BstrFromAnsi("hey");
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_BSTR;
  // Points at the local string, so Swap frees and replaces it in place, and the test frees the
  // replacement.
  ref.pbstrVal = &text;
  DISPPARAMS dp{&ref, nullptr, 1, 0};
  ASSERT_EQ(obj->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &dp, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(AnsiFromBstr(text), "hey!");
  SysFreeString(text);
  EXCEPINFO excep;
  std::memset(&excep, 0, sizeof excep);
  VARIANT two = Var(2);
  DISPPARAMS one{&two, nullptr, 1, 0};
  // Fail answers the number it is given, and 2 is a success code because it is not negative.
  EXPECT_EQ(obj->Invoke(11, IID_NULL, 0, DISPATCH_METHOD, &one, nullptr, &excep, nullptr), 2)
      << "a method's success code comes back unchanged";
  VARIANT fail = Var(static_cast<LONG>(0x80004005u));
  DISPPARAMS f{&fail, nullptr, 1, 0};
  EXPECT_EQ(obj->Invoke(11, IID_NULL, 0, DISPATCH_METHOD, &f, nullptr, &excep, nullptr), E_FAIL);
  // On failure the code is also put into the exception record, for callers that look only there.
  EXPECT_EQ(excep.scode, E_FAIL);
}

TEST_F(Described, PropertiesAndNamedArguments) {
  VARIANT value = Text("named");
  // A property put must name its value argument with this special ID, hence one argument of which
  // one is named.
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS dp{&value, &put, 1, 1};
  ASSERT_EQ(obj->Invoke(20, IID_NULL, 0, DISPATCH_PROPERTYPUT, &dp, nullptr, nullptr, nullptr),
            S_OK);
  VariantClear(&value);
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(Call(20, {}, &result, DISPATCH_PROPERTYGET), S_OK);
  EXPECT_EQ(AnsiFromBstr(result.bstrVal), "named");
  VariantClear(&result);
  // Add(b:=5, a:=1) by parameter index.
  VARIANT args[2] = {Var(5), Var(1)};
  // Each name belongs to the argument at the same index: 5 goes to parameter 1 (b) and 1 to
  // parameter 0 (a).
  DISPID names[2] = {1, 0};
  DISPPARAMS named{args, names, 2, 2};
  ASSERT_EQ(obj->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &named, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.lVal, 6);
}

TEST_F(Described, NamesIgnoreCase) {
  std::u16string a = u"eCHo", b = u"TEXT", c = u"nope";
  LPOLESTR names[] = {a.data(), b.data()};
  // Junk values show that the lookup filled in both entries.
  DISPID ids[2] = {0x0bad, 0x0bad};
  // The first name is the member, and those after it are its parameters: Echo has ID 2, and text
  // is its parameter 0.
  EXPECT_EQ(obj->GetIDsOfNames(IID_NULL, names, 2, 0, ids), S_OK);
  EXPECT_EQ(ids[0], 2);
  EXPECT_EQ(ids[1], 0);
  LPOLESTR unknown[] = {c.data()};
  EXPECT_EQ(obj->GetIDsOfNames(IID_NULL, unknown, 1, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], DISPID_UNKNOWN);
}

TEST_F(Described, TypedProxyCallsThroughInvoke) {
  // The proxy wraps the object directly, without a second process. Each call goes from the typed
  // method through Invoke and the description back to a typed method, so both conversions are
  // covered.
  IKrTestProxy* proxy = new IKrTestProxy(obj);
  LONG sum = static_cast<LONG>(0xdeadbeef);
  EXPECT_EQ(proxy->Add(20, 22, &sum), S_OK);
  EXPECT_EQ(sum, 42);
  BSTR text = BstrFromAnsi("a");
  EXPECT_EQ(proxy->Swap(&text), S_OK);
  EXPECT_EQ(AnsiFromBstr(text), "a!");
  BSTR echo = nullptr;
  EXPECT_EQ(proxy->Echo(text, &echo), S_OK);
  EXPECT_EQ(AnsiFromBstr(echo), "echo:a!");
  LONG flag = -7;
  // VARIANT_TRUE must arrive as -1; any other non-zero value would come back as 2.
  EXPECT_EQ(proxy->Flag(VARIANT_TRUE, &flag), S_OK);
  EXPECT_EQ(flag, 1);
  // The method's own failure code reaches the typed caller unchanged.
  EXPECT_EQ(proxy->Fail(static_cast<LONG>(0x80070057u)), E_INVALIDARG);
  SysFreeString(text);
  SysFreeString(echo);
  proxy->Release();
}

class TypeLibRegistration : public platform::testing::SandboxTest {};

TEST_F(TypeLibRegistration, WritesAndRemovesKeys) {
  // A foreign interface stays.
  ASSERT_EQ(platform::ImportRegText("REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Classes\\Interface\\{"
                                    "00000000-1111-2222-3333-444444444444}]\n@=\"Other\"\n"),
            0);
  // With no help folder given, HELPDIR becomes the folder of the library path: /opt/kr for
  // /opt/kr/KrTest.
  ASSERT_EQ(RegisterTypeLib(&kKrTestLib, "/opt/kr/KrTest", nullptr), S_OK);
  std::string text;
  ASSERT_EQ(platform::ExportRegText("HKEY_CLASSES_ROOT\\TypeLib", &text), 0);
  // Keys without a value of their own, such as 1.0\0, do not appear in the export, so only the
  // four that hold one are listed.
  EXPECT_EQ(text,
            "REGEDIT4\n\n"
            "[HKEY_CLASSES_ROOT\\TypeLib\\{3F1B6C20-7D4A-4C2E-9A10-5E4421B76C00}\\1.0]\n"
            "@=\"KrTest 1.0 Type Library\"\n\n"
            "[HKEY_CLASSES_ROOT\\TypeLib\\{3F1B6C20-7D4A-4C2E-9A10-5E4421B76C00}\\1.0\\0\\win32]\n"
            "@=\"/opt/kr/KrTest\"\n\n"
            "[HKEY_CLASSES_ROOT\\TypeLib\\{3F1B6C20-7D4A-4C2E-9A10-5E4421B76C00}\\1.0\\FLAGS]\n"
            "@=\"0\"\n\n"
            "[HKEY_CLASSES_ROOT\\TypeLib\\{3F1B6C20-7D4A-4C2E-9A10-5E4421B76C00}\\1.0\\HELPDIR]\n"
            "@=\"/opt/kr\"\n\n");
  ASSERT_EQ(platform::ExportRegText(
                "HKEY_CLASSES_ROOT\\Interface\\{3F1B6C21-7D4A-4C2E-9A10-5E4421B76C01}", &text),
            0);
  // IKrTest is dual and gets the type library marshaller, whose ID ends its first group in 424;
  // the events interface below gets 420 instead. The TypeLib key with its version leads back to
  // the description of the interface.
  EXPECT_EQ(
      text,
      "REGEDIT4\n\n"
      "[HKEY_CLASSES_ROOT\\Interface\\{3F1B6C21-7D4A-4C2E-9A10-5E4421B76C01}]\n"
      "@=\"IKrTest\"\n\n"
      "[HKEY_CLASSES_ROOT\\Interface\\{3F1B6C21-7D4A-4C2E-9A10-5E4421B76C01}\\ProxyStubClsid]\n"
      "@=\"{00020424-0000-0000-C000-000000000046}\"\n\n"
      "[HKEY_CLASSES_ROOT\\Interface\\{3F1B6C21-7D4A-4C2E-9A10-5E4421B76C01}\\ProxyStubClsid32]\n"
      "@=\"{00020424-0000-0000-C000-000000000046}\"\n\n"
      "[HKEY_CLASSES_ROOT\\Interface\\{3F1B6C21-7D4A-4C2E-9A10-5E4421B76C01}\\TypeLib]\n"
      "@=\"{3F1B6C20-7D4A-4C2E-9A10-5E4421B76C00}\"\n"
      "\"Version\"=\"1.0\"\n\n");
  char ps[64] = {0};
  DWORD size = sizeof ps;
  ASSERT_EQ(SHGetValueA(HKEY_CLASSES_ROOT,
                        "Interface\\{3F1B6C22-7D4A-4C2E-9A10-5E4421B76C02}\\ProxyStubClsid32",
                        nullptr, nullptr, ps, &size),
            0);
  EXPECT_STREQ(ps, "{00020420-0000-0000-C000-000000000046}")
      << "a dispinterface uses the dispatch marshaller";

  // Must take away the interfaces' keys along with the library's, yet leave the foreign interface
  // imported at the start.
  ASSERT_EQ(UnRegisterTypeLib(LIBID_KrTestLib, 1, 0, 0, SYS_WIN32), S_OK);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "TypeLib\\{3F1B6C20-7D4A-4C2E-9A10-5E4421B76C00}", 0,
                          KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Interface\\{3F1B6C21-7D4A-4C2E-9A10-5E4421B76C01}", 0,
                          KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Interface\\{00000000-1111-2222-3333-444444444444}", 0,
                          KEY_READ, &key),
            0);
  RegCloseKey(key);
  // The keys are already gone, so a second removal reports an error instead of success.
  EXPECT_EQ(UnRegisterTypeLib(LIBID_KrTestLib, 1, 0, 0, SYS_WIN32), TYPE_E_REGISTRYACCESS);
}

}  // namespace
