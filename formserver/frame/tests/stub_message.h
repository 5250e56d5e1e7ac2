// A message and a property stream that answer what a test scripts: the message hands out one
// stream and fails every other call; the stream claims a size and gives its bytes a few at a time.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/com/stream.h"
#include "platform/mapi/mapi.h"

namespace fstest {

// Lives on the heap only: the private destructor leaves Release as the way to destroy it. The
// creator holds the first reference.
class StubStream final : public IStream {
 public:
  // The claimed size and the real bytes are independent. With a claim of 100, ten bytes and a
  // chunk of 4, Stat reports 100 while reads give 4, 4, 2 and then 0.
  StubStream(unsigned long long claimed, std::string bytes, ULONG chunk)
      : claimed_(claimed), bytes_(std::move(bytes)), chunk_(chunk) {}
  STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  STDMETHODIMP Read(void* pv, ULONG cb, ULONG* read) override {
    // The smallest of the request, the chunk and what is left. The position never passes the end,
    // so the subtraction cannot wrap around.
    const ULONG n = static_cast<ULONG>(std::min<size_t>({cb, chunk_, bytes_.size() - at_}));
    std::memcpy(pv, bytes_.data() + at_, n);
    at_ += n;
    if (read) *read = n;
    // The end of the data is also S_OK, with a count of 0. A reader has to stop on the count, not
    // on the result or on the size from Stat.
    return S_OK;
  }
  STDMETHODIMP Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  STDMETHODIMP SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP Commit(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Revert() override { return E_NOTIMPL; }
  STDMETHODIMP Stat(STATSTG* stat, DWORD) override {
    std::memset(stat, 0, sizeof *stat);
    // The only field filled in; the rest of the structure stays zero, including the name pointer,
    // so a caller has no name to free.
    stat->cbSize.QuadPart = claimed_;
    return S_OK;
  }
  STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }

 private:
  ~StubStream() = default;
  ULONG refs_ = 1;
  unsigned long long claimed_;
  std::string bytes_;
  ULONG chunk_;
  size_t at_ = 0;
};

// Counted like the stream and likewise destroyed only through Release. It keeps one reference to
// its stream for its whole life.
class StubMessage final : public IMessage {
 public:
  // The stream handed out by OpenProperty (taken over); null: MAPI_E_NOT_FOUND.
  explicit StubMessage(StubStream* stream) : stream_(stream) {}
  STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  STDMETHODIMP GetLastError(HRESULT, ULONG, LPMAPIERROR* error) override {
    *error = nullptr;
    // Succeeds without an error record, so a caller that asks for details after a failed call must
    // cope with a null pointer.
    return S_OK;
  }
  // The one call that fails with a code of its own, which lets a test tell a refused save from the
  // other failures.
  STDMETHODIMP SaveChanges(ULONG) override { return MAPI_E_NO_ACCESS; }
  STDMETHODIMP GetProps(LPSPropTagArray, ULONG, ULONG* count, LPSPropValue* values) override {
    *count = 0;
    *values = nullptr;
    // The outputs are cleared before failing, so a caller that looks at them or frees them finds
    // no stale values.
    return MAPI_E_CALL_FAILED;
  }
  STDMETHODIMP GetPropList(ULONG, LPSPropTagArray*) override { return MAPI_E_CALL_FAILED; }
  STDMETHODIMP OpenProperty(ULONG, LPCIID, ULONG, ULONG, LPUNKNOWN* out) override {
    *out = nullptr;
    if (stream_ == nullptr) return MAPI_E_NOT_FOUND;
    // The caller gets a reference of its own: the count goes from 1 to 2 here, back to 1 when the
    // caller releases, and to 0 with the message. Each call hands out the same stream, so a second
    // open goes on reading where the first one stopped.
    stream_->AddRef();
    *out = stream_;
    return S_OK;
  }
  STDMETHODIMP SetProps(ULONG, LPSPropValue, LPSPropProblemArray*) override {
    return MAPI_E_CALL_FAILED;
  }
  STDMETHODIMP DeleteProps(LPSPropTagArray, LPSPropProblemArray*) override {
    return MAPI_E_CALL_FAILED;
  }
  STDMETHODIMP CopyTo(ULONG, LPCIID, LPSPropTagArray, ULONG_PTR, LPVOID, LPCIID, LPVOID, ULONG,
                      LPSPropProblemArray*) override {
    return MAPI_E_CALL_FAILED;
  }
  STDMETHODIMP GetNamesFromIDs(LPSPropTagArray*, LPGUID, ULONG, ULONG*, LPMAPINAMEID**) override {
    return MAPI_E_CALL_FAILED;
  }
  STDMETHODIMP GetIDsFromNames(ULONG, LPMAPINAMEID*, ULONG, LPSPropTagArray*) override {
    return MAPI_E_CALL_FAILED;
  }
  STDMETHODIMP GetRecipientTable(ULONG, LPMAPITABLE*) override { return MAPI_E_CALL_FAILED; }
  STDMETHODIMP ModifyRecipients(ULONG, LPADRLIST) override { return MAPI_E_CALL_FAILED; }
  STDMETHODIMP SetReadFlag(ULONG) override { return MAPI_E_CALL_FAILED; }

 private:
  ~StubMessage() {
    // Gives back the reference taken over in the constructor; a stream that a caller still holds
    // outlives the message.
    if (stream_) stream_->Release();
  }
  ULONG refs_ = 1;
  StubStream* stream_;
};

}  // namespace fstest
