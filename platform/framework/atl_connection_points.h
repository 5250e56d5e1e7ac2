// Connection points: an object that raises events derives from
// IConnectionPointContainerImpl<T> and lists its outgoing interfaces in a connection-point map:
//   BEGIN_CONNECTION_POINT_MAP(CMyObject)
//     CONNECTION_POINT_ENTRY(DIID__IMyEvents)
//   END_CONNECTION_POINT_MAP()
// Clients Advise a sink (it must answer QueryInterface for the point's interface) and get a
// cookie (1, 2, ... per point); Unadvise with an unknown cookie answers CONNECT_E_NOCONNECTION.
// FireEvent calls IDispatch::Invoke on every sink (a sink in another process is reached
// through its proxy). All of it runs on the object's apartment thread.
#pragma once

#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "platform/framework/atl_com.h"

namespace platform::framework {

// One connection point; its lifetime is its container's (AddRef/Release go to the container).
class ConnectionPoint final : public IConnectionPoint {
 public:
  ConnectionPoint(IConnectionPointContainer* container, const IID& iid)
      : container_(container), iid_(iid) {}
  ~ConnectionPoint();
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return container_->AddRef(); }
  ULONG Release() override { return container_->Release(); }
  HRESULT GetConnectionInterface(IID* iid) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** cpc) override;
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
  HRESULT Unadvise(DWORD cookie) override;
  HRESULT EnumConnections(IEnumConnections** e) override {
    if (e) *e = nullptr;
    return E_NOTIMPL;
  }
  const IID& iid() const { return iid_; }
  // The connected sinks (AddRef'ed copies, so a sink may Unadvise while being called).
  std::vector<CComPtr<IUnknown>> Sinks() const;
  // Invokes dispid as a method on every sink; args in declared order. Answers the last failure
  // (S_OK when every sink succeeded or none is connected).
  HRESULT Fire(DISPID dispid, std::initializer_list<VARIANT> args);

 private:
  IConnectionPointContainer* container_;
  IID iid_;
  DWORD next_cookie_ = 1;
  std::vector<std::pair<DWORD, IUnknown*>> sinks_;
};

}  // namespace platform::framework

template <class T>
class IConnectionPointContainerImpl : public IConnectionPointContainer {
 public:
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** e) override {
    if (e) *e = nullptr;
    return E_NOTIMPL;
  }
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override {
    if (ppCP == nullptr) return E_POINTER;
    *ppCP = nullptr;
    platform::framework::ConnectionPoint* cp = FindPoint(riid);
    if (cp == nullptr) return CONNECT_E_NOCONNECTION;
    cp->AddRef();
    *ppCP = cp;
    return S_OK;
  }
  // Raises an event of the outgoing interface iid on every connected sink.
  HRESULT FireEvent(REFIID iid, DISPID dispid, std::initializer_list<VARIANT> args) {
    platform::framework::ConnectionPoint* cp = FindPoint(iid);
    return cp ? cp->Fire(dispid, args) : CONNECT_E_NOCONNECTION;
  }
  platform::framework::ConnectionPoint* FindPoint(REFIID riid) {
    if (points_.empty())
      for (const IID* const* p = T::_GetConnMap(); *p != nullptr; ++p)
        points_.push_back(std::make_unique<platform::framework::ConnectionPoint>(this, **p));
    for (auto& cp : points_)
      if (cp->iid() == riid) return cp.get();
    return nullptr;
  }

 private:
  std::vector<std::unique_ptr<platform::framework::ConnectionPoint>> points_;
};

#define BEGIN_CONNECTION_POINT_MAP(x)      \
  static const IID* const* _GetConnMap() { \
    static const IID* const map[] = {
#define CONNECTION_POINT_ENTRY(iid) &iid,
#define END_CONNECTION_POINT_MAP() \
  nullptr                          \
  }                                \
  ;                                \
  return map;                      \
  }
