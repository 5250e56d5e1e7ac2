// ATL-shaped COM object support: the object root with its interface map, CComObject (the
// creatable object, which holds a lock on the module), CComAggObject (aggregated), creators,
// the class factories (one object per call, or one shared singleton), CComCoClass and the
// object map that the module helpers walk. An object lives on the thread of its apartment; the
// reference count is atomic only with CComMultiThreadModel.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/com/com_runtime.h"
#include "platform/framework/atl_base.h"

namespace platform::framework {

// One interface-map entry: the interface id and how to reach it from the object.
struct IntMapEntry {
  const IID* piid;
  void* (*cast)(void* object);
};

// QueryInterface over an interface map (the first entry is the object's IUnknown identity).
HRESULT InternalQueryInterface(void* object, const IntMapEntry* entries, REFIID iid, void** ppv);

}  // namespace platform::framework

// The module every object locks while it lives (set by the module helpers' constructors).
class CAtlModule;
extern CAtlModule* _pAtlModule;
LONG AtlModuleLock();
LONG AtlModuleUnlock();

struct CComSingleThreadModel {
  static ULONG Increment(std::atomic<LONG>* p) { return static_cast<ULONG>(++*p); }
  static ULONG Decrement(std::atomic<LONG>* p) { return static_cast<ULONG>(--*p); }
};
using CComMultiThreadModel = CComSingleThreadModel;  // counts are atomic either way
using CComObjectThreadModel = CComSingleThreadModel;

class CComObjectRootBase {
 public:
  HRESULT FinalConstruct() { return S_OK; }
  void FinalRelease() {}
  void SetVoid(void*) {}
  std::atomic<LONG> m_dwRef{0};
  IUnknown* m_pOuterUnknown = nullptr;  // set when aggregated
  // Aggregated objects delegate to the outer object.
  ULONG OuterAddRef() { return m_pOuterUnknown->AddRef(); }
  ULONG OuterRelease() { return m_pOuterUnknown->Release(); }
  HRESULT OuterQueryInterface(REFIID iid, void** ppv) {
    return m_pOuterUnknown->QueryInterface(iid, ppv);
  }
};

template <class ThreadModel>
class CComObjectRootEx : public CComObjectRootBase {
 public:
  ULONG InternalAddRef() { return ThreadModel::Increment(&m_dwRef); }
  ULONG InternalRelease() { return ThreadModel::Decrement(&m_dwRef); }
  void Lock() { m_mutex.lock(); }
  void Unlock() { m_mutex.unlock(); }

 private:
  std::recursive_mutex m_mutex;
};

// Interface maps.
#define BEGIN_COM_MAP(x)                                                                 \
 public:                                                                                 \
  using _ComMapClass = x;                                                                \
  IUnknown* GetUnknown() {                                                               \
    return static_cast<IUnknown*>(_GetEntries()[0].cast(this));                          \
  }                                                                                      \
  HRESULT _InternalQueryInterface(REFIID iid, void** ppv) {                              \
    return ::platform::framework::InternalQueryInterface(this, _GetEntries(), iid, ppv); \
  }                                                                                      \
  static const ::platform::framework::IntMapEntry* _GetEntries() {                       \
    static const ::platform::framework::IntMapEntry entries[] = {
#define COM_INTERFACE_ENTRY(I) \
  {&I::kIid, [](void* o) -> void* { return static_cast<I*>(static_cast<_ComMapClass*>(o)); }},
#define COM_INTERFACE_ENTRY_IID(iid, I) \
  {&iid, [](void* o) -> void* { return static_cast<I*>(static_cast<_ComMapClass*>(o)); }},
// Interface I reached through the base I2 (when I is inherited more than once).
#define COM_INTERFACE_ENTRY2(I, I2)                                           \
  {&I::kIid, [](void* o) -> void* {                                           \
     return static_cast<I*>(static_cast<I2*>(static_cast<_ComMapClass*>(o))); \
   }},
#define COM_INTERFACE_ENTRY2_IID(iid, I, I2)                                  \
  {&iid, [](void* o) -> void* {                                               \
     return static_cast<I*>(static_cast<I2*>(static_cast<_ComMapClass*>(o))); \
   }},
#define END_COM_MAP()  \
  { nullptr, nullptr } \
  }                    \
  ;                    \
  return entries;      \
  }

// The creatable object: Base plus reference counting; locks the module while it lives.
template <class Base>
class CComObject : public Base {
 public:
  CComObject(void* = nullptr) { AtlModuleLock(); }
  virtual ~CComObject() {
    this->m_dwRef = 1;  // guards against re-entrant deletes from FinalRelease
    this->FinalRelease();
    AtlModuleUnlock();
  }
  ULONG AddRef() override { return this->InternalAddRef(); }
  ULONG Release() override {
    const ULONG left = this->InternalRelease();
    if (left == 0) delete this;
    return left;
  }
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    return this->_InternalQueryInterface(iid, ppv);
  }
  template <class Q>
  HRESULT QueryInterface(Q** pp) {
    return QueryInterface(Q::kIid, reinterpret_cast<void**>(pp));
  }
  // A new object with reference count 0 (FinalConstruct run).
  static HRESULT CreateInstance(CComObject<Base>** pp) {
    if (pp == nullptr) return E_POINTER;
    *pp = nullptr;
    auto* p = new CComObject<Base>();
    p->InternalAddRef();
    const HRESULT hr = p->FinalConstruct();
    p->InternalRelease();
    if (FAILED(hr)) {
      delete p;
      return hr;
    }
    *pp = p;
    return S_OK;
  }
};

// As CComObject without the module lock (class factories).
template <class Base>
class CComObjectNoLock : public Base {
 public:
  CComObjectNoLock(void* = nullptr) {}
  virtual ~CComObjectNoLock() { this->FinalRelease(); }
  ULONG AddRef() override { return this->InternalAddRef(); }
  ULONG Release() override {
    const ULONG left = this->InternalRelease();
    if (left == 0) delete this;
    return left;
  }
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    return this->_InternalQueryInterface(iid, ppv);
  }
};

// A process-wide object: never deleted by Release; each reference locks the module.
template <class Base>
class CComObjectGlobal : public Base {
 public:
  CComObjectGlobal(void* = nullptr) { m_hResFinalConstruct = this->FinalConstruct(); }
  virtual ~CComObjectGlobal() { this->FinalRelease(); }
  ULONG AddRef() override {
    AtlModuleLock();
    return this->InternalAddRef();
  }
  ULONG Release() override {
    const ULONG left = this->InternalRelease();
    AtlModuleUnlock();
    return left;
  }
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    return this->_InternalQueryInterface(iid, ppv);
  }
  HRESULT m_hResFinalConstruct;
};

// The inner part of an aggregated object: its interfaces delegate IUnknown to the outer object.
template <class Base>
class CComContainedObject : public Base {
 public:
  explicit CComContainedObject(IUnknown* outer) { this->m_pOuterUnknown = outer; }
  ULONG AddRef() override { return this->OuterAddRef(); }
  ULONG Release() override { return this->OuterRelease(); }
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    return this->OuterQueryInterface(iid, ppv);
  }
};

// An aggregated object: its own IUnknown (given to the outer object) counts and answers for the
// contained object's interfaces.
template <class Base>
class CComAggObject : public IUnknown {
 public:
  explicit CComAggObject(void* outer) : m_contained(static_cast<IUnknown*>(outer)) {
    AtlModuleLock();
  }
  virtual ~CComAggObject() {
    m_contained.FinalRelease();
    AtlModuleUnlock();
  }
  ULONG AddRef() override { return static_cast<ULONG>(++m_refs); }
  ULONG Release() override {
    const ULONG left = static_cast<ULONG>(--m_refs);
    if (left == 0) delete this;
    return left;
  }
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (iid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return m_contained._InternalQueryInterface(iid, ppv);
  }
  HRESULT FinalConstruct() { return m_contained.FinalConstruct(); }
  CComContainedObject<Base> m_contained;

 private:
  std::atomic<LONG> m_refs{0};
};

// Creators: HRESULT CreateInstance(void* outer, REFIID, void**).
template <class T>
class CComCreator {
 public:
  static HRESULT CreateInstance(void* outer, REFIID iid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    T* p = new T(outer);
    p->SetVoid(outer);
    p->AddRef();
    HRESULT hr = p->FinalConstruct();
    if (SUCCEEDED(hr)) hr = p->QueryInterface(iid, ppv);
    p->Release();
    return hr;
  }
};
template <class T>
class CComCreator<CComAggObject<T>> {
 public:
  static HRESULT CreateInstance(void* outer, REFIID iid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    // An aggregated object hands out its own IUnknown only.
    if (outer == nullptr || !(iid == IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    auto* p = new CComAggObject<T>(outer);
    p->AddRef();
    HRESULT hr = p->FinalConstruct();
    if (SUCCEEDED(hr)) hr = p->QueryInterface(iid, ppv);
    p->Release();
    return hr;
  }
};
template <HRESULT hr>
class CComFailCreator {
 public:
  static HRESULT CreateInstance(void*, REFIID, void** ppv) {
    if (ppv) *ppv = nullptr;
    return hr;
  }
};
// Without an outer object T1, with one T2.
template <class T1, class T2>
class CComCreator2 {
 public:
  static HRESULT CreateInstance(void* outer, REFIID iid, void** ppv) {
    return outer == nullptr ? T1::CreateInstance(nullptr, iid, ppv)
                            : T2::CreateInstance(outer, iid, ppv);
  }
};

using CreatorFn = HRESULT (*)(void* outer, REFIID iid, void** ppv);

// The ordinary class factory: a new object per CreateInstance.
class CComClassFactory : public IClassFactory, public CComObjectRootEx<CComMultiThreadModel> {
 public:
  BEGIN_COM_MAP(CComClassFactory)
  COM_INTERFACE_ENTRY(IClassFactory)
  END_COM_MAP()
  void SetVoid(void* creator) { m_pfnCreateInstance = reinterpret_cast<CreatorFn>(creator); }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    // An aggregating caller may ask for IUnknown only.
    if (outer != nullptr && !(iid == IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    return m_pfnCreateInstance(outer, iid, ppv);
  }
  HRESULT LockServer(BOOL lock) override {
    if (lock)
      AtlModuleLock();
    else
      AtlModuleUnlock();
    return S_OK;
  }
  CreatorFn m_pfnCreateInstance = nullptr;
};

// The singleton class factory: every CreateInstance answers the same object of class T.
template <class T>
class CComClassFactorySingleton : public CComClassFactory {
 public:
  ~CComClassFactorySingleton() { delete m_spObj; }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    std::lock_guard lock(m_mutex);
    if (m_spObj == nullptr) {
      m_spObj = new CComObjectGlobal<T>();
      if (FAILED(m_spObj->m_hResFinalConstruct)) {
        const HRESULT hr = m_spObj->m_hResFinalConstruct;
        delete m_spObj;
        m_spObj = nullptr;
        return hr;
      }
    }
    return m_spObj->QueryInterface(iid, ppv);
  }
  CComObjectGlobal<T>* m_spObj = nullptr;

 private:
  std::mutex m_mutex;
};

#define DECLARE_CLASSFACTORY_EX(cf) \
  using _ClassFactoryCreatorClass = CComCreator<CComObjectNoLock<cf>>;
#define DECLARE_CLASSFACTORY() DECLARE_CLASSFACTORY_EX(CComClassFactory)
#define DECLARE_CLASSFACTORY_SINGLETON(obj) DECLARE_CLASSFACTORY_EX(CComClassFactorySingleton<obj>)
#define DECLARE_AGGREGATABLE(x) \
  using _CreatorClass = CComCreator2<CComCreator<CComObject<x>>, CComCreator<CComAggObject<x>>>;
#define DECLARE_NOT_AGGREGATABLE(x) \
  using _CreatorClass =             \
      CComCreator2<CComCreator<CComObject<x>>, CComFailCreator<CLASS_E_NOAGGREGATION>>;
#define DECLARE_ONLY_AGGREGATABLE(x) \
  using _CreatorClass = CComCreator2<CComFailCreator<E_FAIL>, CComCreator<CComAggObject<x>>>;

// Registration from script text (see atl_registrar.h); the module replaces %MODULE%, %APPID%.
#define DECLARE_REGISTRY_RESOURCEID(id)                                                         \
  static HRESULT UpdateRegistry(BOOL bRegister) {                                               \
    return ::platform::framework::UpdateRegistryFromResource(static_cast<UINT>(id), bRegister); \
  }
#define DECLARE_REGISTRY_SCRIPT(text)                                        \
  static HRESULT UpdateRegistry(BOOL bRegister) {                            \
    return ::platform::framework::UpdateRegistryFromScript(text, bRegister); \
  }
#define DECLARE_NO_REGISTRY()           \
  static HRESULT UpdateRegistry(BOOL) { \
    return S_OK;                        \
  }

// The class-object side of a creatable class.
template <class T, const CLSID* pclsid = &CLSID_NULL>
class CComCoClass {
 public:
  DECLARE_CLASSFACTORY()
  DECLARE_AGGREGATABLE(T)
  static const CLSID& GetObjectCLSID() { return *pclsid; }
  template <class Q>
  static HRESULT CreateInstance(Q** pp) {
    return T::_CreatorClass::CreateInstance(nullptr, Q::kIid, reinterpret_cast<void**>(pp));
  }
};

namespace platform::framework {

// One creatable class of a module.
struct ObjectMapEntry {
  const CLSID* clsid;
  HRESULT (*update_registry)(BOOL bRegister);
  CreatorFn get_class_object;  // makes the class factory (SetVoid(create_instance))
  CreatorFn create_instance;
  IUnknown* class_object = nullptr;  // made on first use, released at the module's end
  DWORD register_cookie = 0;
};

// The module's classes, in the order their entries were declared (OBJECT_ENTRY_AUTO).
std::vector<ObjectMapEntry*>& ObjectMap();
struct ObjectMapRegistration {
  explicit ObjectMapRegistration(ObjectMapEntry* entry) { ObjectMap().push_back(entry); }
};
// The class object of an entry (made and cached on first use).
HRESULT GetClassObjectOf(ObjectMapEntry* entry, REFIID iid, void** ppv);

HRESULT UpdateRegistryFromResource(UINT id, BOOL bRegister);
HRESULT UpdateRegistryFromScript(const char* script, BOOL bRegister);
// Registration scripts carried by the module, by resource number.
void AddRegistryResource(UINT id, const char* script);
struct RegistryResource {
  RegistryResource(UINT id, const char* script) { AddRegistryResource(id, script); }
};

}  // namespace platform::framework

#define KR_CONCAT_INNER(a, b) a##b
#define KR_CONCAT(a, b) KR_CONCAT_INNER(a, b)

// Adds class to the module's object map.
#define OBJECT_ENTRY_AUTO(clsid, class)                                                    \
  static ::platform::framework::ObjectMapEntry KR_CONCAT(kr_objmap_entry_, __LINE__){      \
      &clsid, &class ::UpdateRegistry, &class ::_ClassFactoryCreatorClass::CreateInstance, \
      &class ::_CreatorClass::CreateInstance};                                             \
  static ::platform::framework::ObjectMapRegistration KR_CONCAT(                           \
      kr_objmap_reg_, __LINE__){&KR_CONCAT(kr_objmap_entry_, __LINE__)};

// A registration script of the module under a resource number.
#define REGISTRY_RESOURCE(id, script)                                                        \
  static ::platform::framework::RegistryResource KR_CONCAT(kr_registry_resource_, __LINE__){ \
      id, script};
