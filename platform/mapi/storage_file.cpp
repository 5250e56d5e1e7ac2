// A storage file holding one message: "KRMSGSTG1\n" followed by the message's properties and
// recipients as one encoded property list each. StgOpenStorage opens it, OpenIMsgOnIStg reads
// it as a message, and the message's SaveChanges writes it back atomically.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/mapi/prop_object.h"

namespace platform::mapi {

namespace {

// Marks the start of a storage file; its 10 characters are written without the terminator. After
// it come three parts, each a 4-byte length and that many bytes: properties, names of the named
// properties, recipients. StgOpenStorage strips the mark and keeps the rest in a FileStorage,
// FileMessage::Load decodes it, and Persist encodes it again and has Commit write it. Parts of
// 100, 30 and 12 bytes make 154 bytes of contents and a file of 164.
constexpr const char kMagic[] = "KRMSGSTG1\n";

// Keeps the file's contents, without the mark, in memory. Reading happens before construction and
// writing only in Commit, so SetContents alone changes nothing on disk.
class FileStorage final : public ComObject<IStorage> {
 public:
  FileStorage(std::string path, bool writable, std::string contents)
      : path_(std::move(path)), writable_(writable), contents_(std::move(contents)) {}

  STDMETHODIMP Commit(DWORD) override {
    if (!writable_) return STG_E_ACCESSDENIED;
    // Held through the whole write, since two commits on this object would use the same temporary
    // name.
    std::lock_guard<std::mutex> lock(mu_);
    std::string tmp = path_ + ".tmp";
    // The temporary file sits beside the target because rename replaces atomically only within one
    // file system. O_NOFOLLOW makes the open fail if that name is a symbolic link.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return STG_E_ACCESSDENIED;
    std::string data = kMagic + contents_;
    // A short write counts as failure. The fsync comes before the rename, so the new name does not
    // point at data that has not reached the disk.
    bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size()) &&
              ::fsync(fd) == 0;
    ::close(fd);
    // Until the rename succeeds the old file is untouched, so a failure costs only the temporary
    // file.
    if (!ok || std::rename(tmp.c_str(), path_.c_str()) != 0) {
      std::remove(tmp.c_str());
      return STG_E_WRITEFAULT;
    }
    return S_OK;
  }
  STDMETHODIMP Stat(STATSTG* st, DWORD) override {
    if (!st) return STG_E_INVALIDPOINTER;
    std::memset(st, 0, sizeof(*st));
    st->type = STGTY_STORAGE;
    std::lock_guard<std::mutex> lock(mu_);
    // Counts the contents without the 10 bytes of the mark.
    st->cbSize.QuadPart = contents_.size();
    st->grfMode = writable_ ? STGM_READWRITE : STGM_READ;
    return S_OK;
  }

  std::string Contents() {
    std::lock_guard<std::mutex> lock(mu_);
    return contents_;
  }
  void SetContents(std::string c) {
    std::lock_guard<std::mutex> lock(mu_);
    contents_ = std::move(c);
  }
  bool writable() const { return writable_; }

 protected:
  bool Answers(REFIID riid) const override { return riid == IID_IStorage; }

 private:
  std::mutex mu_;
  std::string path_;
  bool writable_;
  std::string contents_;
};

// The message over a storage; its named properties use the process-wide name table, and its
// recipients travel with it.
class FileMessage final : public PropObject<IMessage> {
 public:
  // The message takes its own reference, so the caller may release the storage while the message
  // is still open.
  explicit FileMessage(FileStorage* storage) : storage_(storage) { storage_->AddRef(); }
  ~FileMessage() override { storage_->Release(); }

  // Fills props_ and recipients_ directly, without the lock or dirty_, because it runs before
  // anyone else has the object. After an error the message may be half filled and must be
  // discarded, as OpenFileMessage does.
  HRESULT Load() {
    std::string c = storage_->Contents();
    // A storage just created has no parts yet and opens as an empty message.
    if (c.empty()) return S_OK;
    std::size_t pos = 0;
    auto take = [&](std::string* part) {
      // Both checks come before the bytes are used, so a cut-off file or an oversized length ends
      // in MAPI_E_CORRUPT_DATA instead of a read past the end.
      if (pos + 4 > c.size()) return false;
      std::uint32_t n = 0;
      std::memcpy(&n, c.data() + pos, 4);
      pos += 4;
      if (pos + n > c.size()) return false;
      part->assign(c, pos, n);
      pos += n;
      return true;
    };
    std::string props_part, names_part, recips_part;
    if (!take(&props_part) || !take(&names_part) || !take(&recips_part)) return MAPI_E_CORRUPT_DATA;
    std::vector<Prop> props, names;
    if (!DecodePropList(props_part, &props) || !DecodePropList(names_part, &names))
      return MAPI_E_CORRUPT_DATA;
    // Named properties are kept with their names and mapped into this process's ids.
    std::map<ULONG, ULONG> mapped;
    for (const auto& n : names) {
      // A name record is the 16-byte GUID, 4 bytes of kind, 4 bytes of lid and then the text. 24
      // bytes is therefore the minimum, with empty text; "Color" makes 29.
      if (n.data.size() < sizeof(GUID) + 8) return MAPI_E_CORRUPT_DATA;
      GUID g;
      ULONG kind;
      LONG lid;
      std::memcpy(&g, n.data.data(), sizeof(GUID));
      std::memcpy(&kind, n.data.data() + sizeof(GUID), 4);
      std::memcpy(&lid, n.data.data() + sizeof(GUID) + 4, 4);
      mapped[PROP_ID(n.tag)] = MapName(g, kind, lid, n.data.substr(sizeof(GUID) + 8), true);
    }
    for (auto& p : props) {
      ULONG id = PROP_ID(p.tag);
      if (id >= 0x8000) {
        // An id without a name record gets 0 from the map, just like one that could not be mapped.
        // The property is dropped, because its old number could mean another name in this process.
        if (!mapped[id]) continue;
        p.tag = PROP_TAG(PROP_TYPE(p.tag), mapped[id]);
      }
      props_[PROP_ID(p.tag)] = p;
    }
    std::vector<Prop> rows;
    if (!DecodePropList(recips_part, &rows)) return MAPI_E_CORRUPT_DATA;
    for (const auto& r : rows) {
      std::vector<Prop> values;
      if (!DecodePropList(r.data, &values)) return MAPI_E_CORRUPT_DATA;
      PropMap row;
      for (auto& v : values) row[PROP_ID(v.tag)] = v;
      recipients_.push_back(std::move(row));
    }
    return S_OK;
  }

  bool IsMessageObject() const override { return true; }
  std::vector<PropMap> RecipientRows() override {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    return recipients_;
  }
  HRESULT PutRecipients(const std::vector<PropMap>& rows) override {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    recipients_ = rows;
    return S_OK;
  }
  STDMETHODIMP GetRecipientTable(ULONG, LPMAPITABLE* out) override {
    if (!out) return MAPI_E_INVALID_PARAMETER;
    *out = NewTable(RecipientRows(), {PR_ROWID, PR_DISPLAY_NAME, PR_RECIPIENT_TYPE, PR_ENTRYID});
    return S_OK;
  }
  STDMETHODIMP ModifyRecipients(ULONG, LPADRLIST) override { return MAPI_E_NO_SUPPORT; }
  STDMETHODIMP SetReadFlag(ULONG) override { return MAPI_E_NO_SUPPORT; }

 protected:
  bool Answers(REFIID riid) const override { return riid == IID_IMessage || riid == IID_IMAPIProp; }
  // Nothing is computed for a file message, so even PR_ENTRYID can be set and is stored like other
  // properties.
  bool IsComputed(ULONG) const override { return false; }
  // Encodes the whole message anew on each save, in the order Load expects: properties, names,
  // recipients.
  HRESULT Persist(ULONG flags) override {
    if (flags & ~(KEEP_OPEN_READONLY | KEEP_OPEN_READWRITE | FORCE_SAVE | MAPI_DEFERRED_ERRORS))
      return MAPI_E_UNKNOWN_FLAGS;
    if (!storage_->writable()) return MAPI_E_NO_ACCESS;
    std::lock_guard<std::recursive_mutex> lock(mu_);
    std::vector<Prop> props, names, rows;
    for (const auto& [id, p] : props_) {
      props.push_back(p);
      GUID g{};
      ULONG kind = 0;
      LONG lid = 0;
      std::string name;
      // The record keeps the same id in its tag as the property it names; Load uses that to match
      // the two.
      if (id >= 0x8000 && NameOf(id, &g, &kind, &lid, &name)) {
        std::string data(reinterpret_cast<const char*>(&g), sizeof(GUID));
        data.append(reinterpret_cast<const char*>(&kind), 4);
        data.append(reinterpret_cast<const char*>(&lid), 4);
        names.push_back(Prop{PROP_TAG(PT_BINARY, id), data + name});
      }
    }
    for (const auto& r : recipients_) {
      std::vector<Prop> values;
      for (const auto& [id, p] : r) values.push_back(p);
      // Each recipient is a property list packed into the data of one Prop. Load reads only that
      // data, so the tag can be 0.
      rows.push_back(Prop{0, EncodePropList(values)});
    }
    std::string contents;
    for (const std::string& part :
         {EncodePropList(props), EncodePropList(names), EncodePropList(rows)}) {
      auto n = static_cast<std::uint32_t>(part.size());
      contents.append(reinterpret_cast<const char*>(&n), 4);
      contents += part;
    }
    // Must precede Commit, which writes whatever the storage holds at that moment.
    storage_->SetContents(contents);
    return storage_->Commit(0);
  }

 private:
  FileStorage* storage_;
  std::vector<PropMap> recipients_;
};

}  // namespace

HRESULT OpenFileMessage(IStorage* storage, LPMESSAGE* out) {
  // Only storages made by StgOpenStorage have contents to read; another IStorage, or null, gives a
  // null pointer here.
  auto* fs = dynamic_cast<FileStorage*>(storage);
  if (!fs) return MAPI_E_INVALID_PARAMETER;
  auto* m = new FileMessage(fs);
  if (HRESULT hr = m->Load(); FAILED(hr)) {
    m->Release();
    return hr;
  }
  *out = m;
  return S_OK;
}

}  // namespace platform::mapi

HRESULT StgOpenStorage(LPCSTR name, IStorage*, DWORD mode, LPVOID, DWORD, IStorage** out) {
  if (!name || !out) return STG_E_INVALIDPOINTER;
  *out = nullptr;
  constexpr DWORD kKnown = STGM_WRITE | STGM_READWRITE | STGM_SHARE_DENY_NONE |
                           STGM_SHARE_DENY_READ | STGM_SHARE_DENY_WRITE | STGM_SHARE_EXCLUSIVE |
                           STGM_TRANSACTED | STGM_CREATE;
  if (mode & ~kKnown) return STG_E_INVALIDFLAG;
  // STGM_READ is 0 and cannot be tested for, so the absence of both write bits means read-only.
  bool writable = mode & (STGM_WRITE | STGM_READWRITE);
  std::string contents;
  if (!(mode & STGM_CREATE)) {
    int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? STG_E_FILENOTFOUND : STG_E_ACCESSDENIED;
    std::string data;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof(buf))) > 0) data.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    if (n < 0) return STG_E_READFAULT;
    std::size_t magic = sizeof(platform::mapi::kMagic) - 1;
    // Data shorter than the mark compares unequal too, so an empty file is an invalid header and
    // the substr below stays in range. A file with only the mark is valid and gives empty
    // contents.
    if (data.compare(0, magic, platform::mapi::kMagic) != 0) return STG_E_INVALIDHEADER;
    contents = data.substr(magic);
  }
  *out = new platform::mapi::FileStorage(name, writable, contents);
  if (mode & STGM_CREATE) (*out)->Commit(0);
  return S_OK;
}

HRESULT StgCreateDocfile(LPCSTR name, DWORD mode, DWORD reserved, IStorage** out) {
  // STGM_CREATE makes StgOpenStorage skip reading, so the storage starts empty even when a file of
  // that name exists.
  return StgOpenStorage(name, nullptr, mode | STGM_CREATE, nullptr, reserved, out);
}

SCODE OpenIMsgOnIStg(LPVOID, LPALLOCATEBUFFER, LPALLOCATEMORE, LPFREEBUFFER, LPMALLOC, LPVOID,
                     LPSTORAGE lpStg, MSGCALLRELEASE*, ULONG, ULONG ulFlags, LPMESSAGE* lppMsg) {
  if (!lpStg || !lppMsg) return MAPI_E_INVALID_PARAMETER;
  *lppMsg = nullptr;
  if (ulFlags & MAPI_UNICODE) return MAPI_E_BAD_CHARWIDTH;
  return platform::mapi::OpenFileMessage(lpStg, lppMsg);
}

namespace {
class DefaultMalloc final : public IMalloc {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = (riid == IID_IUnknown || riid == IID_IMalloc) ? this : nullptr;
    return *ppv ? S_OK : E_NOINTERFACE;
  }
  // The one instance is static and is not freed by Release, so the counts are constants and
  // QueryInterface need not add a reference.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  // malloc(0) may return null, which a caller would take for lack of memory; asking for 1 byte
  // avoids that.
  STDMETHODIMP_(void*) Alloc(SIZE_T cb) override { return std::malloc(cb ? cb : 1); }
  STDMETHODIMP_(void*) Realloc(void* pv, SIZE_T cb) override { return std::realloc(pv, cb); }
  STDMETHODIMP_(void) Free(void* pv) override { std::free(pv); }
  STDMETHODIMP_(SIZE_T) GetSize(void*) override { return static_cast<SIZE_T>(-1); }
  STDMETHODIMP_(int) DidAlloc(void*) override { return -1; }
  STDMETHODIMP_(void) HeapMinimize() override {}
};
}  // namespace

LPMALLOC MAPIGetDefaultMalloc() {
  static DefaultMalloc malloc_object;
  return &malloc_object;
}

SCODE OpenIMsgSession(LPMALLOC, ULONG, LPVOID* lppMsgSess) {
  // Its address serves as a non-null handle shared by all callers. Nothing is allocated, so
  // CloseIMsgSession has nothing to release.
  static int session_marker;
  if (!lppMsgSess) return MAPI_E_INVALID_PARAMETER;
  *lppMsgSess = &session_marker;
  return S_OK;
}

void CloseIMsgSession(LPVOID) {}
