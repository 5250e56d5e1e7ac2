// IUnknown for the small objects of this area that have one interface: reference counted from
// one at creation, freed by the last Release, answering IUnknown and the interface's own IID.
#pragma once

#include <atomic>

#include "platform/com/com_types.h"

namespace platform::shell {

template <class Interface>
class UnknownImpl : public Interface {
 public:
  UnknownImpl() = default;
  UnknownImpl(const UnknownImpl&) = delete;
  UnknownImpl& operator=(const UnknownImpl&) = delete;

  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == Interface::kIid) {
      *ppv = static_cast<Interface*>(this);
      this->AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs_; }
  STDMETHOD_(ULONG, Release)() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~UnknownImpl() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace platform::shell
