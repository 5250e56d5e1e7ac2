/*
 * Finds, compares and instantiates classes at run time through static CRuntimeClass records, each
 * linked to its base class. AFX_CLASSINIT objects add records to one list during static
 * initialisation, and FromName searches that list.
 */
#include "platform/framework/afx_object.h"

#include <cstring>
#include <vector>

namespace {

// A function-local static, so the list exists before the first AFX_CLASSINIT constructor runs,
// whatever the order in which static objects are initialised.
KR_AFX_MODULE_LOCAL std::vector<CRuntimeClass*>& Classes() {
  static std::vector<CRuntimeClass*> classes;
  return classes;
}

}  // namespace

CRuntimeClass CObject::classCObject = {"CObject", (int)sizeof(CObject), 0xFFFF, nullptr, nullptr};

CObject* CRuntimeClass::CreateObject() const {
  return m_pfnCreateObject ? m_pfnCreateObject() : nullptr;
}

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
  for (const CRuntimeClass* c = this; c != nullptr; c = c->m_pBaseClass)
    if (c == base) return TRUE;
  return FALSE;
}

CRuntimeClass* CRuntimeClass::FromName(LPCSTR class_name) {
  if (class_name == nullptr) return nullptr;
  for (CRuntimeClass* c : Classes())
    if (std::strcmp(c->m_lpszClassName, class_name) == 0) return c;
  return nullptr;
}

AFX_CLASSINIT::AFX_CLASSINIT(CRuntimeClass* cls) {
  Classes().push_back(cls);
}

CRuntimeClass* CObject::GetRuntimeClass() const {
  return &classCObject;
}

BOOL CObject::IsKindOf(const CRuntimeClass* cls) const {
  return GetRuntimeClass()->IsDerivedFrom(cls);
}

void CObject::Serialize(CArchive&) {}
