// The process's registered class objects (internal), shared by activation and the transport.
#pragma once

#include <memory>

#include "platform/com/apartment.h"
#include "platform/com/com_types.h"

namespace platform::com::detail {

struct ClassEntry {
  DWORD cookie = 0;
  CLSID clsid{};
  IUnknown* object = nullptr;  // AddRef'ed for the caller of FindClassObject
  DWORD context = 0;
  DWORD flags = 0;
  std::shared_ptr<Apartment> apartment;
};

// A registration for clsid usable in the given context (CLSCTX bits); the entry's object is
// AddRef'ed. A REGCLS_SINGLEUSE local registration is used up by the first find with
// consume = true.
bool FindClassObject(REFCLSID clsid, DWORD context, bool consume, ClassEntry* out);

}  // namespace platform::com::detail
