// The test objects behind IKrTest, shared by the test server program and test library.
#pragma once

#include "platform/com/tests/test_interface.h"
#include "platform/framework/atl_connection_points.h"
#include "platform/framework/atl_dispatch.h"
#include "platform/framework/atl_module.h"

// Objects of this class alive in the module.
LONG LiveTestObjects();

// Carries the IKrTest methods for the three creatable classes below. The interface description
// passed to IDispatchImpl lets the methods be called by dispatch id, and the connection point
// container lets clients subscribe to the events that Fire sends. Reference counting is
// single-threaded, so an object must stay in its apartment.
class CKrTestCore : public CComObjectRootEx<CComSingleThreadModel>,
                    public IDispatchImpl<IKrTest, &kIKrTestDesc>,
                    public IConnectionPointContainerImpl<CKrTestCore> {
 public:
  CKrTestCore();
  ~CKrTestCore();

  BEGIN_COM_MAP(CKrTestCore)
  COM_INTERFACE_ENTRY(IKrTest)
  COM_INTERFACE_ENTRY(IDispatch)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  BEGIN_CONNECTION_POINT_MAP(CKrTestCore)
  CONNECTION_POINT_ENTRY(DIID__IKrTestEvents)
  END_CONNECTION_POINT_MAP()

  HRESULT Add(LONG a, LONG b, LONG* sum) override;
  HRESULT Echo(BSTR text, BSTR* out) override;
  HRESULT Swap(BSTR* text) override;
  HRESULT Counter(LONG* n) override;
  HRESULT Fire(BSTR text) override;
  HRESULT GetPid(LONG* pid) override;
  HRESULT Child(IDispatch** child) override;
  HRESULT LiveObjects(LONG* n) override;
  HRESULT CallBack(IDispatch* sink, BSTR text, BSTR* answer) override;
  HRESULT Flag(VARIANT_BOOL on, LONG* out) override;
  HRESULT Fail(LONG hr) override;
  // Blocks its caller until StopModal is served inside the loop or the thread receives WM_QUIT.
  HRESULT Modal() override;
  HRESULT StopModal() override;
  HRESULT get_Name(BSTR* name) override;
  HRESULT put_Name(BSTR name) override;

 private:
  // Counts calls per object: separate objects start at 1 again, while clients of the shared one
  // continue a common sequence.
  LONG counter_ = 0;
  CComBSTR name_;
};

// Per-call objects (aggregatable).
class CKrTestObject : public CKrTestCore, public CComCoClass<CKrTestObject, &CLSID_KrTestObject> {
 public:
  static HRESULT UpdateRegistry(BOOL bRegister);
};

// One shared object.
class CKrTestSingleton : public CKrTestCore,
                         public CComCoClass<CKrTestSingleton, &CLSID_KrTestSingleton> {
 public:
  // Activations through this factory get the same object, so the counter and the name are common
  // to its clients.
  DECLARE_CLASSFACTORY_SINGLETON(CKrTestSingleton)
  DECLARE_NOT_AGGREGATABLE(CKrTestSingleton)
  static HRESULT UpdateRegistry(BOOL bRegister);
};

// The in-process class of the test library.
class CKrTestInproc : public CKrTestCore, public CComCoClass<CKrTestInproc, &CLSID_KrTestInproc> {
 public:
  // Creation with an outer object is refused.
  DECLARE_NOT_AGGREGATABLE(CKrTestInproc)
  static HRESULT UpdateRegistry(BOOL bRegister);
};

// These declarations also give the arrays external linkage; a const array at namespace scope would
// otherwise be visible only in its own source file.
extern const char kTestAppIdScript[];
extern const char kTestDllAppIdScript[];
