// Connection points: sinks by cookie, and firing events through IDispatch::Invoke.
#include "platform/framework/atl_connection_points.h"

namespace platform::framework {

// Holds the sinks of one outgoing interface and calls them when the object raises an event. Advise
// stores an interface pointer with its reference under a new cookie, and Unadvise or the
// destructor gives that reference back. Fire walks the copy made by Sinks, so sinks_ may change
// while a sink runs.
ConnectionPoint::~ConnectionPoint() {
  for (auto& [cookie, sink] : sinks_) sink->Release();
}

HRESULT ConnectionPoint::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IConnectionPoint) {
    *ppv = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid) {
  if (iid == nullptr) return E_POINTER;
  *iid = iid_;
  return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** cpc) {
  if (cpc == nullptr) return E_POINTER;
  container_->AddRef();
  *cpc = container_;
  return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (cookie == nullptr) return E_POINTER;
  *cookie = 0;
  if (sink == nullptr) return E_POINTER;
  IUnknown* itf = nullptr;
  // The reference added by this QueryInterface is the one sinks_ keeps, so the pointer is stored
  // without a further AddRef.
  if (FAILED(sink->QueryInterface(iid_, reinterpret_cast<void**>(&itf))))
    return CONNECT_E_CANNOTCONNECT;
  *cookie = next_cookie_++;
  sinks_.emplace_back(*cookie, itf);
  return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
  for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
    if (it->first != cookie) continue;
    IUnknown* sink = it->second;
    // The entry goes before Release, since releasing the sink can run its code, which may call
    // back and change sinks_.
    sinks_.erase(it);
    sink->Release();
    return S_OK;
  }
  return CONNECT_E_NOCONNECTION;
}

std::vector<CComPtr<IUnknown>> ConnectionPoint::Sinks() const {
  std::vector<CComPtr<IUnknown>> out;
  for (const auto& [cookie, sink] : sinks_) out.emplace_back(sink);
  return out;
}

HRESULT ConnectionPoint::Fire(DISPID dispid, std::initializer_list<VARIANT> args) {
  // IDispatch takes its arguments last first: (a, b, c) goes out as c, b, a, with one swap and the
  // middle left in place.
  std::vector<VARIANT> reversed(args.begin(), args.end());
  for (std::size_t i = 0; i < reversed.size() / 2; ++i)
    std::swap(reversed[i], reversed[reversed.size() - 1 - i]);
  HRESULT result = S_OK;
  for (const CComPtr<IUnknown>& sink : Sinks()) {
    CComQIPtr<IDispatch> disp(sink.p);
    // A sink without IDispatch is passed over and does not count as a failure.
    if (!disp) continue;
    DISPPARAMS dp{reversed.empty() ? nullptr : reversed.data(), nullptr,
                  static_cast<UINT>(reversed.size()), 0};
    const HRESULT hr =
        disp->Invoke(dispid, IID_NULL, 0, DISPATCH_METHOD, &dp, nullptr, nullptr, nullptr);
    if (FAILED(hr)) result = hr;
  }
  return result;
}

}  // namespace platform::framework
