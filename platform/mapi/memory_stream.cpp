// IStream over bytes in memory, handing its bytes to the owner on Commit.
#include <cstring>

#include "platform/base/clock.h"
#include "platform/mapi/mapi_internal.h"

namespace platform::mapi {

namespace {

// Keeps a stream's bytes in a string with one shared position, and passes the whole content to a
// callback when the stream is committed or destroyed with changes pending. Read, Write and Seek
// work on that position under a mutex, so the object can be shared between threads. Write and
// SetSize mark the content as changed, and Commit clears the mark. A stream opened without write
// access refuses Write, SetSize and Commit.
class MemoryStream final : public ComObject<IStream> {
 public:
  // The reference taken on the owner keeps it alive as long as the stream exists.
  MemoryStream(std::string bytes, bool writable, std::function<HRESULT(const std::string&)> commit,
               IUnknown* owner)
      : bytes_(std::move(bytes)), writable_(writable), commit_(std::move(commit)), owner_(owner) {
    if (owner_) owner_->AddRef();
  }
  // The callback runs before the owner is released, so the owner is still there while it takes the
  // bytes. Its result has nowhere to go and is ignored.
  ~MemoryStream() override {
    // Changes are never dropped: a stream released without Commit still hands them over.
    if (changed_ && commit_) commit_(bytes_);
    if (owner_) owner_->Release();
  }

  STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    std::lock_guard<std::mutex> lock(mu_);
    // With 10 bytes and the position at 8, a request for 5 reads 2. At or beyond the end it reads
    // 0 and still returns S_OK, so callers must look at pcbRead to notice the end.
    std::size_t n = pos_ < bytes_.size() ? std::min<std::size_t>(cb, bytes_.size() - pos_) : 0;
    if (n) std::memcpy(pv, bytes_.data() + pos_, n);
    pos_ += n;
    if (pcbRead) *pcbRead = static_cast<ULONG>(n);
    return S_OK;
  }
  STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    if (!writable_) return STG_E_ACCESSDENIED;
    std::lock_guard<std::mutex> lock(mu_);
    // Writing beyond the end fills the gap with zeros: with 4 bytes and the position at 6, writing
    // 2 gives 8 bytes, of which those at 4 and 5 are zero. A write inside the content never
    // shortens it.
    if (pos_ + cb > bytes_.size()) bytes_.resize(pos_ + cb);
    std::memcpy(bytes_.data() + pos_, pv, cb);
    pos_ += cb;
    changed_ = true;
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
  }
  STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newpos) override {
    std::lock_guard<std::mutex> lock(mu_);
    // The base of -1 stands for an unknown origin, as the real bases cannot be negative.
    LONGLONG base = origin == STREAM_SEEK_SET   ? 0
                    : origin == STREAM_SEEK_CUR ? static_cast<LONGLONG>(pos_)
                    : origin == STREAM_SEEK_END ? static_cast<LONGLONG>(bytes_.size())
                                                : -1;
    if (base < 0) return STG_E_INVALIDFUNCTION;
    LONGLONG target = base + move.QuadPart;
    // Only a target before the start is refused, and the position then stays as it was. In a
    // stream of 10 bytes, -3 from the end gives 7; a target past the end is allowed.
    if (target < 0) return STG_E_SEEKERROR;
    pos_ = static_cast<std::size_t>(target);
    if (newpos) newpos->QuadPart = pos_;
    return S_OK;
  }
  STDMETHODIMP SetSize(ULARGE_INTEGER size) override {
    if (!writable_) return STG_E_ACCESSDENIED;
    std::lock_guard<std::mutex> lock(mu_);
    // Growing adds zero bytes. The position is not moved, even if the content now ends before it.
    bytes_.resize(static_cast<std::size_t>(size.QuadPart));
    changed_ = true;
    return S_OK;
  }
  STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP Commit(DWORD) override {
    if (!writable_) return STG_E_ACCESSDENIED;
    std::string copy;
    bool fail = false;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // The callback gets a copy made under the lock and runs after the lock is released, so it
      // may use this stream without a deadlock.
      copy = bytes_;
      changed_ = false;
      int left = GetHooks().failing_commits.load();
      // Takes one from the shared count of commits that are to fail, without going below zero when
      // streams commit at once. A failed exchange reloads left; with a count of 2, this commit
      // fails and 1 remains.
      while (left > 0 && !GetHooks().failing_commits.compare_exchange_weak(left, left - 1)) {
      }
      fail = left > 0;
    }
    if (fail) return STG_E_WRITEFAULT;
    return commit_ ? commit_(copy) : S_OK;
  }
  STDMETHODIMP Revert() override { return E_NOTIMPL; }
  STDMETHODIMP Stat(STATSTG* st, DWORD flags) override {
    if (!st) return STG_E_INVALIDPOINTER;
    // STATFLAG_DEFAULT (0) and STATFLAG_NONAME (1) are accepted. The name stays null for both,
    // since the structure was cleared.
    if (flags > STATFLAG_NONAME) return STG_E_INVALIDFLAG;
    std::memset(st, 0, sizeof(*st));
    std::lock_guard<std::mutex> lock(mu_);
    st->type = STGTY_STREAM;
    st->cbSize.QuadPart = bytes_.size();
    st->grfMode = writable_ ? STGM_READWRITE : STGM_READ;
    return S_OK;
  }
  STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }

 protected:
  bool Answers(REFIID riid) const override {
    return riid == IID_IStream || riid == IID_ISequentialStream;
  }

 private:
  std::mutex mu_;
  std::string bytes_;
  std::size_t pos_ = 0;
  bool writable_;
  bool changed_ = false;
  std::function<HRESULT(const std::string&)> commit_;
  IUnknown* owner_;
};

}  // namespace

IStream* NewMemoryStream(std::string bytes, bool writable,
                         std::function<HRESULT(const std::string&)> commit, IUnknown* owner) {
  return new MemoryStream(std::move(bytes), writable, std::move(commit), owner);
}

}  // namespace platform::mapi
