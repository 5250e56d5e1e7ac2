// A session whose address book's root lists its containers without display names (as some
// address-book providers do): the hierarchy table of the root answers PR_DISPLAY_NAME as
// missing. Everything else is the real profile's.
#pragma once

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "platform/mapi/forwarding_testing.h"
#include "platform/mapi/mapi.h"

namespace abtesting {

// Reference counting and QueryInterface for a forwarding object over `real`.
template <class I>
class Forwarder : public I {
 public:
  // Takes a reference of its own, so whoever wraps an object still has to release the one it held.
  explicit Forwarder(I* real) : real_(real) { real_->AddRef(); }
  virtual ~Forwarder() { real_->Release(); }
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // The wrapper answers for IUnknown and its own interface. Any other interface comes straight
    // from the real object, and calls made through that bypass the overrides.
    if (riid == IID_IUnknown || riid == I::kIid) {
      *ppv = static_cast<I*>(this);
      this->AddRef();
      return S_OK;
    }
    return real_->QueryInterface(riid, ppv);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is copied first because refs_ no longer exists after delete this.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  I* real_;

 private:
  // Starts at one, the reference that belongs to the creator; a wrapper handed to a caller
  // therefore needs no further AddRef.
  std::atomic<ULONG> refs_{1};
};

// A table whose PR_DISPLAY_NAME column is always missing.
class NamelessTable final : public Forwarder<IMAPITable> {
 public:
  using Forwarder::Forwarder;
  STDMETHODIMP GetLastError(HRESULT hr, ULONG flags, LPMAPIERROR* error) override {
    return real_->GetLastError(hr, flags, error);
  }
  STDMETHODIMP SetColumns(LPSPropTagArray tags, ULONG flags) override {
    // Without an array there is no count to read, so the real table gives its own answer to null.
    if (tags == nullptr) return real_->SetColumns(tags, flags);
    // A copy of the caller's columns with the name swapped for a property nothing has.
    std::vector<ULONG> copy(1 + tags->cValues);
    // SPropTagArray is a count followed by the tags, all ULONGs, so a flat vector has the same
    // layout. Two columns, PR_ENTRYID and PR_DISPLAY_NAME, become {2, PR_ENTRYID,
    // PROP_TAG(PT_STRING8, 0x6FFE)}.
    copy[0] = tags->cValues;
    // The swapped column keeps its position, so code that reads row values by index still finds
    // the other columns where it expects them. The caller's array stays unchanged.
    for (ULONG i = 0; i < tags->cValues; ++i)
      copy[1 + i] = tags->aulPropTag[i] == PR_DISPLAY_NAME ? PROP_TAG(PT_STRING8, 0x6FFE)
                                                           : tags->aulPropTag[i];
    return real_->SetColumns(reinterpret_cast<LPSPropTagArray>(copy.data()), flags);
  }
  STDMETHODIMP QueryColumns(ULONG flags, LPSPropTagArray* tags) override {
    return real_->QueryColumns(flags, tags);
  }
  STDMETHODIMP GetRowCount(ULONG flags, ULONG* count) override {
    return real_->GetRowCount(flags, count);
  }
  STDMETHODIMP SeekRow(BOOKMARK origin, LONG rows, LONG* sought) override {
    return real_->SeekRow(origin, rows, sought);
  }
  STDMETHODIMP QueryPosition(ULONG* row, ULONG* num, ULONG* den) override {
    return real_->QueryPosition(row, num, den);
  }
  STDMETHODIMP FindRow(LPSRestriction res, BOOKMARK origin, ULONG flags) override {
    return real_->FindRow(res, origin, flags);
  }
  STDMETHODIMP Restrict(LPSRestriction res, ULONG flags) override {
    return real_->Restrict(res, flags);
  }
  STDMETHODIMP SortTable(LPSSortOrderSet sort, ULONG flags) override {
    return real_->SortTable(sort, flags);
  }
  STDMETHODIMP QueryRows(LONG count, ULONG flags, LPSRowSet* rows) override {
    // Rows pass through as they are: the name is missing because of the columns set earlier, so
    // the effect depends on the reader calling SetColumns on this table.
    return real_->QueryRows(count, flags, rows);
  }
};

// The root container, handing out its hierarchy table without names.
class NamelessRoot final : public platform::mapi::ForwardingProp<Forwarder<IABContainer>> {
 public:
  using ForwardingProp::ForwardingProp;
  STDMETHODIMP GetContentsTable(ULONG flags, LPMAPITABLE* table) override {
    return real_->GetContentsTable(flags, table);
  }
  STDMETHODIMP GetHierarchyTable(ULONG flags, LPMAPITABLE* table) override {
    IMAPITable* real = nullptr;
    const HRESULT hr = real_->GetHierarchyTable(flags, &real);
    // On failure *table is left as the caller set it.
    if (FAILED(hr)) return hr;
    *table = new NamelessTable(real);
    // The wrapper has its own reference by now; this drops the one GetHierarchyTable handed out,
    // so the table goes with the wrapper.
    real->Release();
    return S_OK;
  }
  STDMETHODIMP OpenEntry(ULONG cb, LPENTRYID eid, LPCIID iid, ULONG flags, ULONG* type,
                         LPUNKNOWN* out) override {
    // Children opened through the root are the real containers, so their own tables keep their
    // names.
    return real_->OpenEntry(cb, eid, iid, flags, type, out);
  }
};

// Hands out a NamelessRoot in place of the root container and leaves other entries alone.
class NamelessRootAddrBook final : public platform::mapi::ForwardingAddrBook<Forwarder<IAddrBook>> {
 public:
  using ForwardingAddrBook::ForwardingAddrBook;
  STDMETHODIMP OpenEntry(ULONG cb, LPENTRYID eid, LPCIID iid, ULONG flags, ULONG* type,
                         LPUNKNOWN* out) override {
    const HRESULT hr = real_->OpenEntry(cb, eid, iid, flags, type, out);
    // In MAPI an empty entry id means the root. A failure, or an id with both length and bytes,
    // goes back unwrapped.
    if (FAILED(hr) || (cb != 0 && eid != nullptr)) return hr;
    // The result is taken to be a container whatever interface was asked for, so a caller must
    // open the root as IABContainer or with the default interface.
    IUnknown* root = *out;
    *out = static_cast<IABContainer*>(new NamelessRoot(static_cast<IABContainer*>(root)));
    root->Release();
    return hr;
  }
};

// The start of the chain: this session wraps the address book, which wraps the root, which wraps
// its hierarchy table. Other session calls reach the real session.
class NamelessRootSession final
    : public platform::mapi::ForwardingSession<Forwarder<IMAPISession>> {
 public:
  using ForwardingSession::ForwardingSession;
  STDMETHODIMP OpenAddressBook(ULONG_PTR ui, LPCIID iid, ULONG flags, LPADRBOOK* ab) override {
    IAddrBook* real = nullptr;
    const HRESULT hr = real_->OpenAddressBook(ui, iid, flags, &real);
    if (FAILED(hr)) return hr;
    *ab = new NamelessRootAddrBook(real);
    real->Release();
    return hr;
  }
};

// A session on which one entry id does not open (as a folder of a store that is offline).
class RefusingSession final : public platform::mapi::ForwardingSession<Forwarder<IMAPISession>> {
 public:
  // The refused id is given as raw bytes, not as the hex text that CABFolder holds.
  RefusingSession(IMAPISession* real, std::string refused)
      : ForwardingSession(real), refused_(std::move(refused)) {}
  STDMETHODIMP OpenEntry(ULONG cb, LPENTRYID eid, LPCIID iid, ULONG flags, ULONG* type,
                         LPUNKNOWN* out) override {
    // The string is built with its length, so zero bytes inside the id are compared too. Null is
    // tested first, since a string cannot be built from it.
    if (eid != nullptr && std::string(reinterpret_cast<const char*>(eid), cb) == refused_) {
      *out = nullptr;
      return MAPI_E_NOT_FOUND;
    }
    return real_->OpenEntry(cb, eid, iid, flags, type, out);
  }

 private:
  std::string refused_;
};

}  // namespace abtesting
