// A small dual interface and event interface shared by the tests, their server program and
// their in-process server library.
#pragma once

#include "platform/com/dispatch_binding.h"
#include "platform/com/type_desc.h"

inline constexpr IID IID_IKrTest = {
    0x3F1B6C21, 0x7D4A, 0x4C2E, {0x9A, 0x10, 0x5E, 0x44, 0x21, 0xB7, 0x6C, 0x01}};
inline constexpr IID DIID__IKrTestEvents = {
    0x3F1B6C22, 0x7D4A, 0x4C2E, {0x9A, 0x10, 0x5E, 0x44, 0x21, 0xB7, 0x6C, 0x02}};
inline constexpr GUID LIBID_KrTestLib = {
    0x3F1B6C20, 0x7D4A, 0x4C2E, {0x9A, 0x10, 0x5E, 0x44, 0x21, 0xB7, 0x6C, 0x00}};
inline constexpr CLSID CLSID_KrTestSingleton = {
    0x3F1B6C31, 0x7D4A, 0x4C2E, {0x9A, 0x10, 0x5E, 0x44, 0x21, 0xB7, 0x6C, 0x11}};
inline constexpr CLSID CLSID_KrTestObject = {
    0x3F1B6C32, 0x7D4A, 0x4C2E, {0x9A, 0x10, 0x5E, 0x44, 0x21, 0xB7, 0x6C, 0x12}};
inline constexpr CLSID CLSID_KrTestInproc = {
    0x3F1B6C33, 0x7D4A, 0x4C2E, {0x9A, 0x10, 0x5E, 0x44, 0x21, 0xB7, 0x6C, 0x13}};

struct IKrTest : IDispatch {
  static constexpr const IID& kIid = IID_IKrTest;
  virtual HRESULT Add(LONG a, LONG b, LONG* sum) = 0;  // 1
  virtual HRESULT Echo(BSTR text, BSTR* out) = 0;      // 2: "echo:" + text
  virtual HRESULT Swap(BSTR* text) = 0;                // 3: [in,out] text + "!"
  virtual HRESULT Counter(LONG* n) = 0;                // 4: ++ a per-object count
  virtual HRESULT Fire(BSTR text) = 0;                 // 5: OnEvent(text) to the sinks
  virtual HRESULT GetPid(LONG* pid) = 0;               // 6
  virtual HRESULT Child(IDispatch** child) = 0;        // 7: a new object
  virtual HRESULT LiveObjects(LONG* n) = 0;            // 8: objects alive in the module
  virtual HRESULT CallBack(IDispatch* sink, BSTR text, BSTR* answer) = 0;  // 9: sink.Echo(text)
  virtual HRESULT Flag(VARIANT_BOOL on, LONG* out) = 0;                    // 10: on ? 1 : 0
  virtual HRESULT Fail(LONG hr) = 0;                                       // 11: answers hr
  virtual HRESULT Modal() = 0;               // 12: runs a message loop until StopModal
  virtual HRESULT StopModal() = 0;           // 13
  virtual HRESULT get_Name(BSTR* name) = 0;  // 20 get
  virtual HRESULT put_Name(BSTR name) = 0;   // 20 put
};

extern const platform::com::InterfaceDesc kIKrTestDesc;
extern const platform::com::InterfaceDesc kIKrTestEventsDesc;
extern const platform::com::TypeLibDesc kKrTestLib;

// The typed proxy of IKrTest for callers in another process.
class IKrTestProxy : public platform::com::DispatchProxy<IKrTest> {
 public:
  explicit IKrTestProxy(IDispatch* remote) : DispatchProxy(remote, kIKrTestDesc) {}
  HRESULT Add(LONG a, LONG b, LONG* sum) override { return Call(1, a, b, sum); }
  HRESULT Echo(BSTR text, BSTR* out) override { return Call(2, text, out); }
  HRESULT Swap(BSTR* text) override { return Call(3, text); }
  HRESULT Counter(LONG* n) override { return Call(4, n); }
  HRESULT Fire(BSTR text) override { return Call(5, text); }
  HRESULT GetPid(LONG* pid) override { return Call(6, pid); }
  HRESULT Child(IDispatch** child) override { return Call(7, child); }
  HRESULT LiveObjects(LONG* n) override { return Call(8, n); }
  HRESULT CallBack(IDispatch* sink, BSTR text, BSTR* answer) override {
    return Call(9, sink, text, answer);
  }
  HRESULT Flag(VARIANT_BOOL on, LONG* out) override { return Call(10, on, out); }
  HRESULT Fail(LONG hr) override { return Call(11, hr); }
  HRESULT Modal() override { return Call(12); }
  HRESULT StopModal() override { return Call(13); }
  HRESULT get_Name(BSTR*) override { return E_NOTIMPL; }
  HRESULT put_Name(BSTR) override { return E_NOTIMPL; }
};

// Registers the descriptions and the typed proxy with the run time.
void RegisterKrTestInterfaces();
