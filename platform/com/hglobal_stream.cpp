#include "platform/com/hglobal_stream.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/global_memory.h"

namespace {

// The largest block global memory hands out.
constexpr ULONGLONG kMaxStreamBytes = ULONGLONG{1} << 31;

// What clones share: the block, the stream's size and whether the block goes with the streams.
struct SharedBlock {
  SharedBlock(HGLOBAL b, ULONGLONG s, bool d) : block(b), size(s), delete_on_release(d) {}
  ~SharedBlock() {
    if (delete_on_release) GlobalFree(block);
  }
  SharedBlock(const SharedBlock&) = delete;
  SharedBlock& operator=(const SharedBlock&) = delete;

  std::mutex mu;  // guards size, the block's contents and every position of the streams over it
  HGLOBAL block;
  ULONGLONG size;
  bool delete_on_release;
};

// The block's bytes while it is locked; never moves meanwhile.
class Locked {
 public:
  explicit Locked(HGLOBAL block) : block_(block), data_(static_cast<BYTE*>(GlobalLock(block))) {}
  ~Locked() {
    if (data_) GlobalUnlock(block_);
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  BYTE* data() const { return data_; }

 private:
  HGLOBAL block_;
  BYTE* data_;
};

class HGlobalStream final : public IStream {
 public:
  HGlobalStream(std::shared_ptr<SharedBlock> shared, ULONGLONG position)
      : shared_(std::move(shared)), position_(position) {}

  HGLOBAL block() const { return shared_->block; }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_ISequentialStream && riid != IID_IStream)
      return E_NOINTERFACE;
    *ppv = static_cast<IStream*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead) *pcbRead = 0;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    std::lock_guard lock(shared_->mu);
    // Someone holding the handle may have shrunk the block: read no further than either end.
    const ULONGLONG end = std::min<ULONGLONG>(shared_->size, GlobalSize(shared_->block));
    const ULONG n =
        position_ < end ? static_cast<ULONG>(std::min<ULONGLONG>(cb, end - position_)) : 0;
    if (n) {
      Locked bytes(shared_->block);
      if (!bytes.data()) return STG_E_READFAULT;
      std::memcpy(pv, bytes.data() + position_, n);
    }
    position_ += n;
    if (pcbRead) *pcbRead = n;
    return S_OK;
  }

  STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    if (cb == 0) return S_OK;
    std::lock_guard lock(shared_->mu);
    const ULONGLONG end = position_ + cb;
    if (end > kMaxStreamBytes) return STG_E_MEDIUMFULL;
    if (HRESULT hr = Reserve(end); FAILED(hr)) return hr;
    Locked bytes(shared_->block);
    if (!bytes.data()) return STG_E_WRITEFAULT;
    // A write after a seek past the end leaves zeros in the gap, not old bytes of the block.
    if (position_ > shared_->size)
      std::memset(bytes.data() + shared_->size, 0, position_ - shared_->size);
    std::memcpy(bytes.data() + position_, pv, cb);
    position_ = end;
    shared_->size = std::max(shared_->size, end);
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
  }

  STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newpos) override {
    std::lock_guard lock(shared_->mu);
    LONGLONG base = 0;
    switch (origin) {
      case STREAM_SEEK_SET:
        break;
      case STREAM_SEEK_CUR:
        base = static_cast<LONGLONG>(position_);
        break;
      case STREAM_SEEK_END:
        base = static_cast<LONGLONG>(shared_->size);
        break;
      default:
        return STG_E_INVALIDFUNCTION;
    }
    LONGLONG target = 0;
    if (__builtin_add_overflow(base, move.QuadPart, &target) || target < 0 ||
        static_cast<ULONGLONG>(target) > kMaxStreamBytes)
      return STG_E_SEEKERROR;
    position_ = static_cast<ULONGLONG>(target);
    if (newpos) newpos->QuadPart = position_;
    return S_OK;
  }

  STDMETHODIMP SetSize(ULARGE_INTEGER size) override {
    if (size.QuadPart > kMaxStreamBytes) return STG_E_MEDIUMFULL;
    std::lock_guard lock(shared_->mu);
    if (size.QuadPart > shared_->size) {
      if (HRESULT hr = Reserve(size.QuadPart); FAILED(hr)) return hr;
      Locked bytes(shared_->block);
      if (!bytes.data()) return STG_E_WRITEFAULT;
      std::memset(bytes.data() + shared_->size, 0, size.QuadPart - shared_->size);
    }
    shared_->size = size.QuadPart;
    return S_OK;
  }

  STDMETHODIMP CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                      ULARGE_INTEGER* pcbWritten) override {
    if (pcbRead) pcbRead->QuadPart = 0;
    if (pcbWritten) pcbWritten->QuadPart = 0;
    if (!target) return STG_E_INVALIDPOINTER;
    std::vector<BYTE> chunk(64 * 1024);
    ULONGLONG left = cb.QuadPart;
    while (left > 0) {
      ULONG got = 0;
      HRESULT hr =
          Read(chunk.data(), static_cast<ULONG>(std::min<ULONGLONG>(left, chunk.size())), &got);
      if (FAILED(hr)) return hr;
      if (got == 0) break;
      if (pcbRead) pcbRead->QuadPart += got;
      ULONG put = 0;
      hr = target->Write(chunk.data(), got, &put);
      if (pcbWritten) pcbWritten->QuadPart += put;
      if (FAILED(hr)) return hr;
      if (put != got) return STG_E_MEDIUMFULL;
      left -= got;
    }
    return S_OK;
  }

  // Writes go straight to the block: there is nothing to commit or revert.
  STDMETHODIMP Commit(DWORD) override { return S_OK; }
  STDMETHODIMP Revert() override { return S_OK; }

  STDMETHODIMP Stat(STATSTG* st, DWORD flags) override {
    if (!st) return STG_E_INVALIDPOINTER;
    if (flags > STATFLAG_NONAME) return STG_E_INVALIDFLAG;
    std::memset(st, 0, sizeof(*st));
    std::lock_guard lock(shared_->mu);
    st->type = STGTY_STREAM;
    st->cbSize.QuadPart = shared_->size;
    st->grfMode = STGM_READWRITE;
    return S_OK;
  }

  STDMETHODIMP Clone(IStream** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    std::lock_guard lock(shared_->mu);
    *out = new HGlobalStream(shared_, position_);
    return S_OK;
  }

 private:
  ~HGlobalStream() = default;

  // The block holds at least `bytes`; it grows ahead (doubling) so many small writes do not copy
  // the whole block each time. Caller holds the lock.
  HRESULT Reserve(ULONGLONG bytes) {
    const ULONGLONG have = GlobalSize(shared_->block);
    if (bytes <= have) return S_OK;
    const ULONGLONG ahead = std::min(kMaxStreamBytes, std::max<ULONGLONG>(have * 2, 256));
    for (ULONGLONG want : {std::max(bytes, ahead), bytes}) {
      // No GMEM_MOVEABLE: a fixed block's handle is its address and must not change under its
      // owner, so it grows only where it is.
      if (GlobalReAlloc(shared_->block, static_cast<SIZE_T>(want), 0) == shared_->block)
        return S_OK;
    }
    return STG_E_MEDIUMFULL;
  }

  std::shared_ptr<SharedBlock> shared_;
  ULONGLONG position_;
  std::atomic<ULONG> refs_{1};
};

}  // namespace

HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPSTREAM* ppstm) {
  if (!ppstm) return E_INVALIDARG;
  *ppstm = nullptr;
  HGLOBAL block = hGlobal;
  if (!block) {
    block = GlobalAlloc(GMEM_MOVEABLE, 0);
    if (!block) return E_OUTOFMEMORY;
  } else if (GlobalFlags(block) & GMEM_INVALID_HANDLE) {
    return E_INVALIDARG;
  }
  auto shared = std::make_shared<SharedBlock>(block, GlobalSize(block), fDeleteOnRelease != FALSE);
  *ppstm = new HGlobalStream(std::move(shared), 0);
  return S_OK;
}

HRESULT GetHGlobalFromStream(LPSTREAM pstm, HGLOBAL* phglobal) {
  if (!phglobal) return E_INVALIDARG;
  *phglobal = nullptr;
  auto* ours = dynamic_cast<HGlobalStream*>(pstm);
  if (!ours) return E_INVALIDARG;
  *phglobal = ours->block();
  return S_OK;
}
