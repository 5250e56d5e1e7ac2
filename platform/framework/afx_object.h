// CObject and CRuntimeClass: run-time class facts and dynamic creation by class.
#pragma once

#include "platform/framework/afx_base.h"

class CObject;
class CArchive;

struct CRuntimeClass {
  LPCSTR m_lpszClassName;
  int m_nObjectSize;
  UINT m_wSchema;
  CObject* (*m_pfnCreateObject)();  // null: not creatable by class
  CRuntimeClass* m_pBaseClass;

  // A new object of the class (null when the class has no creator).
  CObject* CreateObject() const;
  BOOL IsDerivedFrom(const CRuntimeClass* base) const;
  // A class of this module registered by IMPLEMENT_DYNAMIC/DYNCREATE, by name; null if none.
  static CRuntimeClass* FromName(LPCSTR class_name);
};

// Registers a class for CRuntimeClass::FromName (one static object per implemented class).
struct AFX_CLASSINIT {
  explicit AFX_CLASSINIT(CRuntimeClass* cls);
};

class CObject {
 public:
  virtual ~CObject() = default;
  virtual CRuntimeClass* GetRuntimeClass() const;
  BOOL IsKindOf(const CRuntimeClass* cls) const;
  // Nothing to store by default.
  virtual void Serialize(CArchive& ar);

  static CRuntimeClass classCObject;

 protected:
  CObject() = default;
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

#define DECLARE_DYNAMIC(class_name)       \
 public:                                  \
  static CRuntimeClass class##class_name; \
  CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name) \
  DECLARE_DYNAMIC(class_name)         \
  static CObject* CreateObject();

#define KR_AFX_IMPLEMENT_CLASS(class_name, base_name, creator)                                 \
  CRuntimeClass class_name::class##class_name = {#class_name, (int)sizeof(class_name), 0xFFFF, \
                                                 creator, RUNTIME_CLASS(base_name)};           \
  static AFX_CLASSINIT kr_afx_init_##class_name(&class_name::class##class_name);               \
  CRuntimeClass* class_name::GetRuntimeClass() const {                                         \
    return &class_name::class##class_name;                                                     \
  }

#define IMPLEMENT_DYNAMIC(class_name, base_name) \
  KR_AFX_IMPLEMENT_CLASS(class_name, base_name, nullptr)

#define IMPLEMENT_DYNCREATE(class_name, base_name) \
  CObject* class_name::CreateObject() {            \
    return new class_name;                         \
  }                                                \
  KR_AFX_IMPLEMENT_CLASS(class_name, base_name, class_name::CreateObject)

// Checked cast to a framework class: null when the object is not of that class.
#define DYNAMIC_DOWNCAST(class_name, object)                              \
  (((object) != nullptr && (object)->IsKindOf(RUNTIME_CLASS(class_name))) \
       ? static_cast<class_name*>(object)                                 \
       : nullptr)
