// The local-server transport: connections, proxies, stubs, endpoints and server start.
#include "platform/com/transport.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/debug_output.h"
#include "platform/base/guid.h"
#include "platform/base/local_socket.h"
#include "platform/base/paths.h"
#include "platform/com/class_table.h"
#include "platform/com/type_desc.h"
#include "platform/com/wire.h"
#include "platform/registry/registry.h"
#include "platform/sync/processes.h"
#include "platform/sync/wait_core.h"
#include "platform/sync/waits.h"
#include "platform/window/message.h"

namespace {
// Carries COM calls between processes over local stream sockets. A client finds or starts the
// class's server, sends a create request and gets a proxy whose methods become numbered request
// frames. A reading thread at each end of a connection hands replies to waiting callers and posts
// requests to the apartment of the object they name, where they run and are answered. Objects
// passed as arguments travel as ids in a per-connection export table, so a server can call back
// the same way. The endpoint code claims the class's socket file and accepts connections until
// stopped.
void Log(const std::string& text) {
  OutputDebugStringA(("com: " + text + "\n").c_str());
}
// A class endpoint that cannot be used is worth a line on stderr as well: without it a client
// only learns, much later, that the server did not start.
void Complain(const std::string& text) {
  std::fprintf(stderr, "com: %s\n", text.c_str());
  Log(text);
}
}  // namespace

namespace platform::com {

namespace {
// In milliseconds. The wait for a started server and the retries after a stopping one both read it
// anew each round, so a change also affects waits already running.
std::atomic<DWORD> g_start_timeout{30000};
}  // namespace

void SetServerStartTimeout(DWORD milliseconds) {
  g_start_timeout = milliseconds;
}

// Client and server both derive the socket path here, which is how they find each other. It is
// empty without a run folder, and OpenEndpoint then refuses to serve.
std::string ClassEndpointPath(REFCLSID clsid) {
  const std::string dir = platform::RunDir();
  if (dir.empty()) return {};
  return platform::JoinPath(dir, "com-" + platform::GuidToText(clsid, false) + ".sock");
}

bool PeerUidAllowed(uid_t peer_uid) {
  return peer_uid == geteuid();
}

// Asks the kernel who is at the other end, so the answer does not rest on anything the peer sends.
// A failed query refuses the peer. Clients check after connecting, servers after accepting.
bool CheckSocketPeer(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return PeerUidAllowed(cred.uid);
}

}  // namespace platform::com

namespace platform::com::detail {

namespace {

// The byte after the length in each frame; both ends must agree on these numbers. kRelease is the
// one request without a reply, and kReply carries the call number of the request it answers.
enum : std::uint8_t {
  kCreate = 1,
  kInvoke = 2,
  kGetIds = 3,
  kQuery = 4,
  kRelease = 5,
  kFindCp = 6,
  kAdvise = 7,
  kUnadvise = 8,
  kReply = 100,
};
// How an object reference is written. kRefSenders is an id in the sender's export table, for which
// the receiver makes a proxy. kRefYours is an id in the receiver's own table, so an object sent
// back home arrives as itself and not as a proxy of a proxy.
enum : std::uint8_t { kRefNull = 0, kRefSenders = 1, kRefYours = 2 };
// 64 MiB, or 67,108,864 bytes. ReadLoop checks it before allocating a buffer for the frame.
constexpr std::uint32_t kMaxFrame = 64u << 20;

// Identifies our own proxies behind an IUnknown (a private interface id).
constexpr IID kIidRemoteObject = {
    0x6A0C1F2E, 0x5B7D, 0x4E21, {0x9C, 0x3A, 0x11, 0x52, 0x7E, 0x80, 0xD4, 0x19}};

class Connection;

// Waits until done() holds (checked under the wait core's mutex). Meanwhile a single-threaded
// apartment serves the calls queued for it, and any caller delivers the messages that other
// threads and processes send to its windows: a server that sends to the caller's window before it
// answers would otherwise never answer, and a modal loop in one process would block another
// process's SendMessage for good. Posted messages stay queued for the thread's own loop. Replies
// are matched to their calls by number, so a call made from a message delivered here (a nested
// call, even over the same connection) waits for its own reply.
void WaitForReply(Apartment& apartment, const std::function<bool()>& done) {
  const bool serve_calls = apartment.single_threaded();
  for (;;) {
    // Three things end this wait: the caller's condition, a queued call that this thread has to
    // run itself, or a sent message. In a multithreaded apartment queued calls do not wake it, as
    // it would not serve them.
    WaitOnObjects({}, false, INFINITE, [&] {
      return done() || (serve_calls && apartment.HasCallsLocked()) ||
             platform::SentMessagesWaitingLocked();
    });
    {
      // Waking does not mean the reply is there, so the condition is tested again under its mutex.
      // The lock is dropped before calls and messages are served, because those may take it
      // themselves, for instance by making a nested call.
      std::lock_guard lock(WaitMutex());
      if (done()) return;
    }
    if (serve_calls) apartment.ServeAll();
    platform::ServeSentMessages();
  }
}

// The proxy of one object of the peer.
class RemoteObject final : public IDispatch,
                           public IConnectionPointContainer,
                           public IConnectionPoint {
 public:
  RemoteObject(std::shared_ptr<Connection> conn, std::uint64_t id);
  ~RemoteObject();

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  // These count references within this process. The peer hears nothing until the last one goes and
  // the destructor sends a single release.
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetTypeInfoCount(UINT* n) override {
    if (n == nullptr) return E_POINTER;
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, UINT* arg_err) override;
  HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** cp) override;
  HRESULT GetConnectionInterface(IID*) override { return E_NOTIMPL; }
  HRESULT GetConnectionPointContainer(IConnectionPointContainer**) override { return E_NOTIMPL; }
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
  HRESULT Unadvise(DWORD cookie) override;
  HRESULT EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

  Connection* connection() const { return conn_.get(); }
  std::uint64_t id() const { return id_; }

 private:
  HRESULT RemoteQuery(REFIID riid);
  std::shared_ptr<Connection> conn_;
  std::uint64_t id_;
  std::atomic<ULONG> refs_{1};
};

// An object the peer may call. The table owns one COM reference to it, whatever refs says; refs
// counts how often it was sent, and each proxy made from it gives back one. Sent twice, it has
// refs 2 and leaves the table after two releases. Calls and the final Release go to apartment.
struct Export {
  IUnknown* object = nullptr;
  std::shared_ptr<Apartment> apartment;
  std::int64_t refs = 0;
};

// A call waiting for its answer. It lives on the stack of Call and is filled by the reading thread
// through pending_, so once entered there it is used under WaitMutex().
struct Pending {
  bool done = false;
  std::string reply;
};

// One socket and the requests and replies that go both ways on it. It is shared by its reading
// thread, the proxies that use it and the calls posted from it, and is destroyed when the last of
// them lets go. WaitMutex() guards the call state, exports_mutex_ the object tables and
// send_mutex_ the outgoing bytes.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(int fd, bool server_side, CLSID clsid)
      : fd_(fd), server_side_(server_side), clsid_(clsid) {}
  // A connection closes its descriptor here and elsewhere just shuts it down, so the number cannot
  // come to mean another file while the reading thread or a sender still uses it.
  ~Connection() { ::close(fd_); }

  void Start() {
    // The thread holds a reference to the connection, so it can be detached. shared_from_this()
    // needs an existing shared_ptr, which is why the constructor does not start it.
    std::thread([self = shared_from_this()] { self->ReadLoop(); }).detach();
  }

  // Sends a request and waits for its reply while serving the calling apartment.
  HRESULT Call(std::uint8_t kind, WireWriter& body, std::string* reply) {
    auto apartment = CurrentApartment();
    if (!apartment) return CO_E_NOTINITIALIZED;
    Pending pending;
    std::uint32_t id = 0;
    {
      std::lock_guard lock(WaitMutex());
      if (dead_) return RPC_E_DISCONNECTED;
      id = next_call_++;
      // Entered before the request is sent, because the reply can reach the reading thread before
      // Send returns.
      pending_[id] = &pending;
    }
    // Without a request no reply would come, so marking the connection dead is what ends the wait
    // below.
    if (!Send(kind, id, body.data())) MarkDead();
    WaitForReply(*apartment, [&] { return pending.done || dead_; });
    std::lock_guard lock(WaitMutex());
    // The entry points into this stack frame, so it must go before the return, under the lock that
    // the reading thread holds while filling it. A reply that came in before the connection died
    // still counts.
    pending_.erase(id);
    if (!pending.done) return RPC_E_DISCONNECTED;
    *reply = std::move(pending.reply);
    return S_OK;
  }

  // Goes out with call number 0 and no entry in pending_, as no reply follows. A proxy can
  // therefore be destroyed on a thread without an apartment. A failed send is ignored: the peer
  // drops its exports itself when the connection ends.
  void SendRelease(std::uint64_t id) {
    WireWriter w;
    w.Put(id);
    w.Put<std::int64_t>(1);
    Send(kRelease, 0, w.data());
  }

  void ProxyAdded() { ++proxies_; }
  void ProxyGone() {
    if (--proxies_ == 0) MaybeClose();
  }

  // Objects.
  void PutObject(WireWriter& w, IUnknown* object, const std::shared_ptr<Apartment>& apartment);
  IUnknown* GetObject(WireReader& r, bool want_dispatch);
  // Values (owned on decode).
  void PutValue(WireWriter& w, const VARIANT& v, const std::shared_ptr<Apartment>& apartment);
  bool GetValue(WireReader& r, VARIANT* v);

  bool IsDead() {
    std::lock_guard lock(WaitMutex());
    return dead_;
  }

 private:
  // Writes a frame: 4 bytes of length, the kind, the call number, the body. The length does not
  // count itself, so a body of 16 bytes gives 21 and puts 25 bytes on the wire.
  bool Send(std::uint8_t kind, std::uint32_t call, const std::string& body) {
    std::string frame;
    const std::uint32_t len = static_cast<std::uint32_t>(1 + 4 + body.size());
    frame.append(reinterpret_cast<const char*>(&len), 4);
    frame.push_back(static_cast<char>(kind));
    frame.append(reinterpret_cast<const char*>(&call), 4);
    frame += body;
    // Held for the whole frame, since send may take a part at a time and frames of two threads
    // would otherwise mix. It is apart from WaitMutex(), so a blocked send does not hold up other
    // threads' waits.
    std::lock_guard lock(send_mutex_);
    std::size_t done = 0;
    while (done < frame.size()) {
      const ssize_t n = ::send(fd_, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  bool ReadExact(char* buf, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
      const ssize_t got = ::recv(fd_, buf + done, n - done, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      done += static_cast<std::size_t>(got);
    }
    return true;
  }

  void ReadLoop() {
    for (;;) {
      std::uint32_t len = 0;
      // Five bytes are the kind and the call number. With exactly 5 the substr(5) below gives an
      // empty body; with fewer it would throw. A bad length ends the connection, because the start
      // of the next frame could no longer be found.
      if (!ReadExact(reinterpret_cast<char*>(&len), 4) || len < 5 || len > kMaxFrame) break;
      std::string frame(len, '\0');
      if (!ReadExact(frame.data(), len)) break;
      const auto kind = static_cast<std::uint8_t>(frame[0]);
      std::uint32_t call = 0;
      std::memcpy(&call, frame.data() + 1, 4);
      std::string body = frame.substr(5);
      if (kind == kReply) {
        std::lock_guard lock(WaitMutex());
        auto it = pending_.find(call);
        if (it != pending_.end()) {
          it->second->reply = std::move(body);
          it->second->done = true;
          NotifyWaiters();
        }
        continue;
      }
      // Calls are passed on to apartments, which leaves this thread free to read the replies that
      // a running call may itself be waiting for.
      Dispatch(kind, call, std::move(body));
    }
    MarkDead();
    ReleaseAllExports();
  }

  void MarkDead() {
    std::lock_guard lock(WaitMutex());
    dead_ = true;
    NotifyWaiters();
  }

  // The client ends a connection once it holds no proxies and the peer holds none of its objects.
  // A sink still held by the server keeps it open after the client's own proxies are gone. The
  // shutdown wakes the reading thread's recv, which ends the loop and lets the connection go. The
  // server side leaves this to the client.
  void MaybeClose() {
    std::lock_guard lock(exports_mutex_);
    if (!server_side_ && proxies_ == 0 && exports_.empty()) ::shutdown(fd_, SHUT_RDWR);
  }

  // The peer is gone: what it held is released, and nothing is exported to it any more.
  void ReleaseAllExports() {
    // The table is swapped out under the lock and walked after it, so no Post runs with the lock
    // held. Each object is released once, for the table's one reference, whatever refs had
    // reached.
    std::map<std::uint64_t, Export> gone;
    {
      std::lock_guard lock(exports_mutex_);
      exports_closed_ = true;
      gone.swap(exports_);
      by_object_.clear();
    }
    for (auto& [id, e] : gone) {
      IUnknown* object = e.object;
      e.apartment->Post([object] { object->Release(); });
    }
  }

  void Reply(std::uint32_t call, WireWriter& body) { Send(kReply, call, body.data()); }
  void ReplyHr(std::uint32_t call, HRESULT hr) {
    WireWriter w;
    w.Put(hr);
    Reply(call, w);
  }

  bool FindExport(std::uint64_t id, Export* out) {
    std::lock_guard lock(exports_mutex_);
    auto it = exports_.find(id);
    if (it == exports_.end()) return false;
    *out = it->second;
    return true;
  }

  void Dispatch(std::uint8_t kind, std::uint32_t call, std::string body);
  void ServeCreate(std::uint32_t call, const std::string& body, const ClassEntry& entry);
  void ServeInvoke(std::uint32_t call, const std::string& body, IUnknown* object,
                   const std::shared_ptr<Apartment>& apartment);
  void ServeOther(std::uint8_t kind, std::uint32_t call, const std::string& body, IUnknown* object,
                  const std::shared_ptr<Apartment>& apartment);

  int fd_;
  bool server_side_;
  CLSID clsid_;
  std::mutex send_mutex_;
  // Under WaitMutex().
  bool dead_ = false;
  std::uint32_t next_call_ = 1;
  std::map<std::uint32_t, Pending*> pending_;
  // Under exports_mutex_.
  std::mutex exports_mutex_;
  // Ids are not used again within a connection, so a late request for a removed object finds
  // nothing instead of another object.
  std::uint64_t next_export_ = 1;
  std::map<std::uint64_t, Export> exports_;
  std::map<IUnknown*, std::uint64_t> by_object_;
  // Set when the peer went: a call still running then (a creation the peer did not wait for)
  // must not export its result, as no release would ever come for it.
  bool exports_closed_ = false;
  std::atomic<int> proxies_{0};
};

void Connection::PutObject(WireWriter& w, IUnknown* object,
                           const std::shared_ptr<Apartment>& apartment) {
  if (object == nullptr) {
    w.Put(kRefNull);
    return;
  }
  void* raw = nullptr;
  // This query adds no reference, so there is nothing to release. A proxy that belongs to another
  // connection is not sent by its id: it is exported below like a local object, and calls to it
  // are relayed.
  if (SUCCEEDED(object->QueryInterface(kIidRemoteObject, &raw))) {
    auto* proxy = static_cast<RemoteObject*>(raw);
    if (proxy->connection() == this) {
      w.Put(kRefYours);
      w.Put(proxy->id());
      return;
    }
  }
  // COM identity is the pointer that IID_IUnknown yields, so different interface pointers of one
  // object lead to the same id.
  IUnknown* identity = nullptr;
  if (FAILED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)))) {
    w.Put(kRefNull);
    return;
  }
  std::uint64_t id = 0;
  {
    std::lock_guard lock(exports_mutex_);
    if (exports_closed_) {
      identity->Release();
      w.Put(kRefNull);
      return;
    }
    auto it = by_object_.find(identity);
    if (it != by_object_.end()) {
      id = it->second;
      // Counting each sending also covers a release already on its way: if refs goes from 1 to 2
      // here, that release leaves 1 and the entry stays.
      ++exports_[id].refs;
      identity->Release();  // the table already holds one reference
    } else {
      id = next_export_++;
      exports_[id] = Export{identity, apartment, 1};
      by_object_[identity] = id;
    }
  }
  w.Put(kRefSenders);
  w.Put(id);
}

IUnknown* Connection::GetObject(WireReader& r, bool want_dispatch) {
  const auto tag = r.Get<std::uint8_t>();
  if (tag == kRefNull || !r.ok()) return nullptr;
  const auto id = r.Get<std::uint64_t>();
  if (!r.ok()) return nullptr;
  if (tag == kRefSenders) {
    // Makes a new proxy even for an id seen before. Each proxy sends one release when it is
    // destroyed, which matches the one that PutObject counted for this sending.
    auto* proxy = new RemoteObject(shared_from_this(), id);
    return static_cast<IDispatch*>(proxy);
  }
  Export e;
  if (tag != kRefYours || !FindExport(id, &e)) return nullptr;
  void* out = nullptr;
  // A VT_DISPATCH value needs the IDispatch pointer itself, although it is returned as IUnknown,
  // because the members of the variant's union share one storage.
  if (FAILED(e.object->QueryInterface(want_dispatch ? IID_IDispatch : IID_IUnknown, &out)))
    return nullptr;
  return static_cast<IUnknown*>(out);
}

void Connection::PutValue(WireWriter& w, const VARIANT& v,
                          const std::shared_ptr<Apartment>& apartment) {
  w.Put<std::uint16_t>(v.vt);
  switch (v.vt) {
    case VT_I2:
    case VT_BOOL:
      w.Put(v.iVal);
      break;
    case VT_I4:
    case VT_INT:
    case VT_ERROR:
      w.Put(v.lVal);
      break;
    case VT_UI1:
      w.Put(v.bVal);
      break;
    case VT_UI4:
    case VT_UINT:
      w.Put(v.ulVal);
      break;
    case VT_R8:
    case VT_DATE:
      w.Put(v.dblVal);
      break;
    case VT_BSTR:
      // The flag keeps a null string apart from an empty one, as both have length 0.
      w.Put<std::uint8_t>(v.bstrVal != nullptr);
      if (v.bstrVal != nullptr) w.PutUnits(v.bstrVal, SysStringLen(v.bstrVal));
      break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      PutObject(w, v.punkVal, apartment);
      break;
    default:
      break;  // VT_EMPTY, VT_NULL
  }
}

// On success the caller owns the value and must clear it. The type is set last, so after a failure
// v is empty and a half-read value is not mistaken for a string or object to free.
bool Connection::GetValue(WireReader& r, VARIANT* v) {
  VariantInit(v);
  const auto vt = r.Get<std::uint16_t>();
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
      break;
    case VT_I2:
    case VT_BOOL:
      v->iVal = r.Get<SHORT>();
      break;
    case VT_I4:
    case VT_INT:
    case VT_ERROR:
      v->lVal = r.Get<LONG>();
      break;
    case VT_UI1:
      v->bVal = r.Get<BYTE>();
      break;
    case VT_UI4:
    case VT_UINT:
      v->ulVal = r.Get<ULONG>();
      break;
    case VT_R8:
    case VT_DATE:
      v->dblVal = r.Get<double>();
      break;
    case VT_BSTR:
      if (r.Get<std::uint8_t>()) {
        const std::u16string text = r.GetUnits();
        if (!r.ok()) return false;
        v->bstrVal = BstrFromU16(text);
      }
      break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      v->punkVal = GetObject(r, vt == VT_DISPATCH);
      break;
    // The length of an unknown type's data is unknown too, so the rest of the body could not be
    // read.
    default:
      return false;
  }
  if (!r.ok()) {
    VariantClear(v);
    return false;
  }
  v->vt = vt;
  return true;
}

// A shallow plain view of an argument (VT_BYREF read through).
VARIANT PlainOf(const VARIANT& arg) {
  // The view shares strings and objects with the argument and must not be cleared. VT_BYREF |
  // VT_BSTR gives VT_BSTR with the same string pointer, and a null byref gives an empty value.
  VARIANT out;
  VariantInit(&out);
  if (!(arg.vt & VT_BYREF)) return arg;
  if (arg.byref == nullptr) return out;
  if (arg.vt == (VT_BYREF | VT_VARIANT)) return PlainOf(*arg.pvarVal);
  const VARTYPE base = arg.vt & ~VT_BYREF;
  out.vt = base;
  switch (base) {
    case VT_I2:
    case VT_BOOL:
      out.iVal = *arg.piVal;
      break;
    case VT_UI1:
      out.bVal = *arg.pbVal;
      break;
    case VT_R8:
    case VT_DATE:
      out.dblVal = *arg.pdblVal;
      break;
    case VT_BSTR:
      out.bstrVal = *arg.pbstrVal;
      break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      out.punkVal = *arg.ppunkVal;
      break;
    default:
      out.lVal = *arg.plVal;
      break;  // 32-bit kinds
  }
  return out;
}

// Stores a returned value into the caller's byref storage, freeing what was there.
void StoreByRef(VARIANT& arg, VARIANT& value) {
  // This function takes over value: each way out moves its contents into the caller's storage or
  // clears it. Here there is nowhere to put it.
  if (arg.byref == nullptr) {
    VariantClear(&value);
    return;
  }
  if (arg.vt == (VT_BYREF | VT_VARIANT)) {
    VariantClear(arg.pvarVal);
    *arg.pvarVal = value;
    return;
  }
  VARIANT converted;
  VariantInit(&converted);
  const VARTYPE base = arg.vt & ~VT_BYREF;
  // The storage keeps its declared type, so another type is converted first: a VT_I4 of 5 goes
  // into VT_R8 storage as 5.0. If that fails, the old contents stay as they were.
  if (value.vt != base && FAILED(VariantChangeType(&converted, &value, 0, base))) {
    VariantClear(&value);
    return;
  }
  if (value.vt == base)
    converted = value;
  else
    VariantClear(&value);
  switch (base) {
    case VT_I2:
    case VT_BOOL:
      *arg.piVal = converted.iVal;
      break;
    case VT_UI1:
      *arg.pbVal = converted.bVal;
      break;
    case VT_R8:
    case VT_DATE:
      *arg.pdblVal = converted.dblVal;
      break;
    case VT_BSTR:
      SysFreeString(*arg.pbstrVal);
      *arg.pbstrVal = converted.bstrVal;
      break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      if (*arg.ppunkVal) (*arg.ppunkVal)->Release();
      *arg.ppunkVal = converted.punkVal;
      break;
    default:
      *arg.plVal = converted.lVal;
      break;
  }
}

void Connection::Dispatch(std::uint8_t kind, std::uint32_t call, std::string body) {
  // Captured by the posted calls, which may run after the reading thread has ended and still need
  // the connection to reply.
  auto self = shared_from_this();
  if (kind == kCreate) {
    WireReader r(body);
    const GUID clsid = r.GetGuid();
    ClassEntry entry;
    // An endpoint creates objects of its own class alone. A class that is no longer found gets the
    // same answer, CO_E_SERVER_STOPPING, which makes CreateLocalServerInstance try again.
    if (!server_side_ || !r.ok() || !(clsid == clsid_) ||
        !FindClassObject(clsid, CLSCTX_LOCAL_SERVER, true, &entry)) {
      ReplyHr(call, CO_E_SERVER_STOPPING);
      return;
    }
    auto apartment = entry.apartment;
    if (!apartment->Post(
            [self, call, body, entry] {
              self->ServeCreate(call, body, entry);
              entry.object->Release();
            },
            [self, call] { self->ReplyHr(call, RPC_E_DISCONNECTED); })) {
      entry.object->Release();
      ReplyHr(call, RPC_E_DISCONNECTED);
    }
    return;
  }
  WireReader r(body);
  const auto id = r.Get<std::uint64_t>();
  Export e;
  if (!r.ok() || !FindExport(id, &e)) {
    if (kind != kRelease) ReplyHr(call, RPC_E_INVALID_DATA);
    return;
  }
  if (kind == kRelease) {
    const auto count = r.Get<std::int64_t>();
    IUnknown* doomed = nullptr;
    {
      // Looked up again because the first look copied the entry and gave up the lock; PutObject
      // may have raised refs on another thread since.
      std::lock_guard lock(exports_mutex_);
      auto it = exports_.find(id);
      if (it == exports_.end() || !r.ok()) return;
      it->second.refs -= count;
      if (it->second.refs <= 0) {
        doomed = it->second.object;
        by_object_.erase(doomed);
        exports_.erase(it);
      }
    }
    if (doomed != nullptr) {
      e.apartment->Post([doomed] { doomed->Release(); });
      MaybeClose();
    }
    return;
  }
  // Entries leave the table on this reading thread alone, here or after its loop, so the object
  // found above still has the table's reference at this point.
  IUnknown* object = e.object;
  auto apartment = e.apartment;
  // The call keeps the object alive until it has run. An object of a single-threaded apartment
  // counts its references on its own thread only, so there the call takes its reference when it
  // starts, which is before any release posted after it; elsewhere it takes it here.
  const bool own_thread = apartment->single_threaded();
  if (!own_thread) object->AddRef();
  // A call the apartment never runs (it ended first) is answered as disconnected; the object
  // reference it held is left alone, as its thread is gone.
  const bool posted = apartment->Post(
      [self, kind, call, body, object, apartment, own_thread] {
        if (own_thread) object->AddRef();
        if (kind == kInvoke)
          self->ServeInvoke(call, body, object, apartment);
        else
          self->ServeOther(kind, call, body, object, apartment);
        object->Release();
      },
      [self, call] { self->ReplyHr(call, RPC_E_DISCONNECTED); });
  if (!posted) {
    if (!own_thread) object->Release();
    ReplyHr(call, RPC_E_DISCONNECTED);
  }
}

void Connection::ServeCreate(std::uint32_t call, const std::string& body, const ClassEntry& entry) {
  WireReader r(body);
  r.GetGuid();
  const IID iid = r.GetGuid();
  IClassFactory* factory = nullptr;
  HRESULT hr = entry.object->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&factory));
  IUnknown* object = nullptr;
  if (SUCCEEDED(hr)) {
    hr = factory->CreateInstance(nullptr, iid, reinterpret_cast<void**>(&object));
    factory->Release();
  }
  WireWriter w;
  w.Put(hr);
  if (SUCCEEDED(hr)) {
    PutObject(w, object, entry.apartment);
    // The export table holds its own reference by now. If the peer has gone, nothing was exported
    // and this release can destroy the new object.
    object->Release();
  }
  Reply(call, w);
}

void Connection::ServeInvoke(std::uint32_t call, const std::string& body, IUnknown* object,
                             const std::shared_ptr<Apartment>& apartment) {
  WireReader r(body);
  r.Get<std::uint64_t>();
  const IID iid = r.GetGuid();
  const auto dispid = r.Get<DISPID>();
  const auto flags = r.Get<WORD>();
  const auto lcid = r.Get<LCID>();
  const auto count = r.Get<std::uint32_t>();
  if (!r.ok() || count > 1024) {
    ReplyHr(call, RPC_E_INVALID_DATA);
    return;
  }
  // cells holds the storage behind byref arguments, and args is what the method sees. Both have
  // their full size from the start, because args keeps pointers into cells that growth would
  // break.
  std::vector<VARIANT> args(count), cells(count);
  bool ok = true;
  for (std::uint32_t i = 0; i < count && ok; ++i) {
    VariantInit(&args[i]);
    VariantInit(&cells[i]);
    // An argument is its declared type followed by a value with a type of its own: VT_BYREF |
    // VT_I4 pointing at 5 comes as 0x4003, then 3, then 5.
    const auto vt = r.Get<std::uint16_t>();
    ok = r.ok() && IsHandledVarType(vt) && GetValue(r, &cells[i]);
    if (!ok) break;
    if (vt & VT_BYREF) {
      const VARTYPE base = vt & ~VT_BYREF;
      if (base != VT_VARIANT && cells[i].vt != base) {
        // An empty out value: give the storage its declared type.
        VariantClear(&cells[i]);
        cells[i].vt = base;
      }
      args[i].vt = vt;
      args[i].byref =
          base == VT_VARIANT ? static_cast<void*>(&cells[i]) : static_cast<void*>(&cells[i].llVal);
    } else {
      // A plain argument moves out of its cell, which is then emptied so that a string or object
      // is not freed twice.
      args[i] = cells[i];
      VariantInit(&cells[i]);
    }
  }
  const auto named = r.Get<std::uint32_t>();
  std::vector<DISPID> named_ids;
  if (ok && r.ok() && named <= count) {
    for (std::uint32_t i = 0; i < named; ++i) named_ids.push_back(r.Get<DISPID>());
  } else {
    ok = false;
  }
  const bool want_result = r.Get<std::uint8_t>() != 0;
  if (!ok || !r.ok()) {
    for (std::uint32_t i = 0; i < count; ++i) {
      if (!(args[i].vt & VT_BYREF)) VariantClear(&args[i]);
      VariantClear(&cells[i]);
    }
    ReplyHr(call, RPC_E_INVALID_DATA);
    return;
  }
  IDispatch* disp = nullptr;
  HRESULT hr = object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp));
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO excep;
  std::memset(&excep, 0, sizeof excep);
  UINT arg_err = 0;
  if (SUCCEEDED(hr)) {
    DISPPARAMS dp{count ? args.data() : nullptr, named ? named_ids.data() : nullptr, count, named};
    hr = disp->Invoke(dispid, iid, lcid, flags, &dp, want_result ? &result : nullptr, &excep,
                      &arg_err);
    disp->Release();
    // The callback is an address in this process and means nothing to the client, so the deferred
    // details are filled in before sending.
    if (excep.pfnDeferredFillIn) excep.pfnDeferredFillIn(&excep);
  }
  // The layout is the same whatever hr says: result code, result, each byref argument in order,
  // exception fields and strings, argument index. RemoteObject::Invoke reads it in this order, so
  // the two must change together.
  WireWriter w;
  w.Put(hr);
  PutValue(w, result, apartment);
  VariantClear(&result);
  for (std::uint32_t i = 0; i < count; ++i) {
    // Sends back what the method left behind its pointer. The cell is that very storage, so
    // clearing it frees a string or object the method put there.
    if (args[i].vt & VT_BYREF) {
      PutValue(w, PlainOf(args[i]), apartment);
      VariantClear(&cells[i]);
    } else {
      VariantClear(&args[i]);
    }
  }
  w.Put(excep.wCode);
  w.Put(excep.scode);
  w.Put(excep.dwHelpContext);
  for (BSTR b : {excep.bstrSource, excep.bstrDescription, excep.bstrHelpFile}) {
    w.Put<std::uint8_t>(b != nullptr);
    if (b) w.PutUnits(b, SysStringLen(b));
  }
  ClearExcepInfo(&excep);
  w.Put(arg_err);
  Reply(call, w);
}

void Connection::ServeOther(std::uint8_t kind, std::uint32_t call, const std::string& body,
                            IUnknown* object, const std::shared_ptr<Apartment>& apartment) {
  WireReader r(body);
  r.Get<std::uint64_t>();
  WireWriter w;
  switch (kind) {
    case kQuery: {
      const IID iid = r.GetGuid();
      void* itf = nullptr;
      const HRESULT hr = r.ok() ? object->QueryInterface(iid, &itf) : RPC_E_INVALID_DATA;
      if (SUCCEEDED(hr)) static_cast<IUnknown*>(itf)->Release();
      w.Put(hr);
      break;
    }
    case kGetIds: {
      const IID iid = r.GetGuid();
      const auto lcid = r.Get<LCID>();
      const auto count = r.Get<std::uint32_t>();
      if (!r.ok() || count > 1024) {
        w.Put(RPC_E_INVALID_DATA);
        break;
      }
      std::vector<std::u16string> names;
      for (std::uint32_t i = 0; i < count; ++i) names.push_back(r.GetUnits());
      // Filled after names is complete: a growing vector moves its strings, and a short string
      // keeps its characters inside itself, so earlier pointers would dangle.
      std::vector<LPOLESTR> ptrs;
      for (auto& n : names) ptrs.push_back(n.data());
      std::vector<DISPID> ids(count, DISPID_UNKNOWN);
      IDispatch* disp = nullptr;
      HRESULT hr = r.ok() ? object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp))
                          : RPC_E_INVALID_DATA;
      if (SUCCEEDED(hr)) {
        hr = disp->GetIDsOfNames(iid, ptrs.data(), count, lcid, ids.data());
        disp->Release();
      }
      w.Put(hr);
      w.Put(count);
      for (DISPID id : ids) w.Put(id);
      break;
    }
    case kFindCp: {
      const IID iid = r.GetGuid();
      IConnectionPointContainer* cpc = nullptr;
      HRESULT hr = r.ok() ? object->QueryInterface(IID_IConnectionPointContainer,
                                                   reinterpret_cast<void**>(&cpc))
                          : RPC_E_INVALID_DATA;
      IConnectionPoint* cp = nullptr;
      if (SUCCEEDED(hr)) {
        hr = cpc->FindConnectionPoint(iid, &cp);
        cpc->Release();
      }
      w.Put(hr);
      if (SUCCEEDED(hr)) {
        // The connection point is exported under an id of its own, and later Advise and Unadvise
        // requests name that id.
        PutObject(w, cp, apartment);
        cp->Release();
      }
      break;
    }
    case kAdvise: {
      IUnknown* sink = GetObject(r, false);
      IConnectionPoint* cp = nullptr;
      HRESULT hr = object->QueryInterface(IID_IConnectionPoint, reinterpret_cast<void**>(&cp));
      DWORD cookie = 0;
      if (SUCCEEDED(hr)) {
        hr = cp->Advise(sink, &cookie);
        cp->Release();
      }
      if (sink) sink->Release();
      w.Put(hr);
      w.Put(cookie);
      break;
    }
    case kUnadvise: {
      const auto cookie = r.Get<DWORD>();
      IConnectionPoint* cp = nullptr;
      HRESULT hr = object->QueryInterface(IID_IConnectionPoint, reinterpret_cast<void**>(&cp));
      if (SUCCEEDED(hr)) {
        hr = cp->Unadvise(cookie);
        cp->Release();
      }
      w.Put(hr);
      break;
    }
    // An unknown kind is answered too, or its caller would wait until the connection ended.
    default:
      w.Put(RPC_E_INVALID_DATA);
  }
  Reply(call, w);
}

RemoteObject::RemoteObject(std::shared_ptr<Connection> conn, std::uint64_t id)
    : conn_(std::move(conn)), id_(id) {
  conn_->ProxyAdded();
}

RemoteObject::~RemoteObject() {
  // The release must go out first, as ProxyGone may shut the socket down when this was the last
  // proxy.
  conn_->SendRelease(id_);
  conn_->ProxyGone();
}

HRESULT RemoteObject::RemoteQuery(REFIID riid) {
  WireWriter w;
  w.Put(id_);
  w.PutGuid(riid);
  std::string reply;
  const HRESULT hr = conn_->Call(kQuery, w, &reply);
  if (FAILED(hr)) return hr;
  WireReader r(reply);
  const auto remote = r.Get<HRESULT>();
  return r.ok() ? remote : RPC_E_INVALID_DATA;
}

HRESULT RemoteObject::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (riid == kIidRemoteObject) {
    *ppv = this;  // no reference: used only to recognise our proxies
    return S_OK;
  }
  if (riid == IID_IUnknown || riid == IID_IDispatch) {
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  const InterfaceDesc* desc = FindInterfaceDescription(riid);
  const ProxyFactory factory = FindProxyFactory(riid);
  const bool cp = riid == IID_IConnectionPointContainer || riid == IID_IConnectionPoint;
  // Refuses an interface this proxy has no way to present, without a round trip and even if the
  // object has it. The rest still depend on the object's own answer.
  if (!cp && factory == nullptr && (desc == nullptr || desc->kind != InterfaceKind::DispatchOnly))
    return E_NOINTERFACE;
  const HRESULT hr = RemoteQuery(riid);
  if (FAILED(hr)) return hr;
  if (riid == IID_IConnectionPointContainer) {
    *ppv = static_cast<IConnectionPointContainer*>(this);
  } else if (riid == IID_IConnectionPoint) {
    *ppv = static_cast<IConnectionPoint*>(this);
  } else if (factory != nullptr) {
    return factory(static_cast<IDispatch*>(this), ppv);
  } else {
    *ppv = static_cast<IDispatch*>(this);
  }
  AddRef();
  return S_OK;
}

HRESULT RemoteObject::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                    DISPID* ids) {
  if (names == nullptr || ids == nullptr) return E_POINTER;
  WireWriter w;
  w.Put(id_);
  w.PutGuid(riid);
  w.Put(lcid);
  w.Put<std::uint32_t>(count);
  for (UINT i = 0; i < count; ++i) {
    const std::u16string n = U16FromOleStr(names[i]);
    w.PutUnits(n.data(), static_cast<std::uint32_t>(n.size()));
  }
  std::string reply;
  HRESULT hr = conn_->Call(kGetIds, w, &reply);
  if (FAILED(hr)) return hr;
  WireReader r(reply);
  hr = r.Get<HRESULT>();
  const auto n = r.Get<std::uint32_t>();
  // The count must match before anything is written, or the ids could run past the caller's array.
  // A reply holding just an error code fails here as well.
  if (!r.ok() || n != count) return RPC_E_INVALID_DATA;
  for (UINT i = 0; i < count; ++i) ids[i] = r.Get<DISPID>();
  return r.ok() ? hr : RPC_E_INVALID_DATA;
}

HRESULT RemoteObject::Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                             VARIANT* result, EXCEPINFO* excep, UINT* arg_err) {
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  if (params == nullptr) params = &none;
  if (params->cNamedArgs > params->cArgs) return E_INVALIDARG;
  // Needed before the arguments are written: objects among them are exported for this apartment,
  // and the server's calls to them will run there.
  auto apartment = CurrentApartment();
  if (!apartment) return CO_E_NOTINITIALIZED;
  WireWriter w;
  w.Put(id_);
  w.PutGuid(riid);
  w.Put(id);
  w.Put(flags);
  w.Put(lcid);
  w.Put<std::uint32_t>(params->cArgs);
  for (UINT i = 0; i < params->cArgs; ++i) {
    const VARIANT& arg = params->rgvarg[i];
    if (!IsHandledVarType(arg.vt)) return DISP_E_BADVARTYPE;
    w.Put<std::uint16_t>(arg.vt);
    conn_->PutValue(w, PlainOf(arg), apartment);
  }
  w.Put<std::uint32_t>(params->cNamedArgs);
  for (UINT i = 0; i < params->cNamedArgs; ++i) w.Put(params->rgdispidNamedArgs[i]);
  w.Put<std::uint8_t>(result != nullptr);
  std::string reply;
  HRESULT hr = conn_->Call(kInvoke, w, &reply);
  if (FAILED(hr)) return hr;
  WireReader r(reply);
  hr = r.Get<HRESULT>();
  VARIANT value;
  if (!r.ok() || !conn_->GetValue(r, &value)) return RPC_E_INVALID_DATA;
  if (result != nullptr) {
    // Frees the old contents, so the caller must pass an initialised VARIANT. Ownership of the new
    // value moves to it.
    VariantClear(result);
    *result = value;
  } else {
    VariantClear(&value);
  }
  for (UINT i = 0; i < params->cArgs; ++i) {
    VARIANT& arg = params->rgvarg[i];
    // The server sends values back for byref arguments alone, in array order; skipping the others
    // keeps the reader in step.
    if (!(arg.vt & VT_BYREF)) continue;
    VARIANT out;
    if (!conn_->GetValue(r, &out)) return RPC_E_INVALID_DATA;
    StoreByRef(arg, out);
  }
  EXCEPINFO info;
  std::memset(&info, 0, sizeof info);
  info.wCode = r.Get<WORD>();
  info.scode = r.Get<SCODE>();
  info.dwHelpContext = r.Get<DWORD>();
  BSTR* texts[] = {&info.bstrSource, &info.bstrDescription, &info.bstrHelpFile};
  for (BSTR* b : texts)
    if (r.Get<std::uint8_t>()) *b = BstrFromU16(r.GetUnits());
  const auto err = r.Get<UINT>();
  if (!r.ok()) {
    ClearExcepInfo(&info);
    return RPC_E_INVALID_DATA;
  }
  if (excep != nullptr)
    *excep = info;
  else
    ClearExcepInfo(&info);
  if (arg_err != nullptr) *arg_err = err;
  return hr;
}

HRESULT RemoteObject::FindConnectionPoint(REFIID riid, IConnectionPoint** cp) {
  if (cp == nullptr) return E_POINTER;
  *cp = nullptr;
  WireWriter w;
  w.Put(id_);
  w.PutGuid(riid);
  std::string reply;
  HRESULT hr = conn_->Call(kFindCp, w, &reply);
  if (FAILED(hr)) return hr;
  WireReader r(reply);
  hr = r.Get<HRESULT>();
  if (!r.ok()) return RPC_E_INVALID_DATA;
  if (FAILED(hr)) return hr;
  IUnknown* object = conn_->GetObject(r, false);
  if (object == nullptr) return RPC_E_INVALID_DATA;
  hr = object->QueryInterface(IID_IConnectionPoint, reinterpret_cast<void**>(cp));
  object->Release();
  return hr;
}

HRESULT RemoteObject::Advise(IUnknown* sink, DWORD* cookie) {
  if (sink == nullptr || cookie == nullptr) return E_POINTER;
  auto apartment = CurrentApartment();
  if (!apartment) return CO_E_NOTINITIALIZED;
  WireWriter w;
  w.Put(id_);
  // Exports the sink for the calling apartment. Its table entry keeps the client's connection open
  // until the server lets the sink go.
  conn_->PutObject(w, sink, apartment);
  std::string reply;
  HRESULT hr = conn_->Call(kAdvise, w, &reply);
  if (FAILED(hr)) return hr;
  WireReader r(reply);
  hr = r.Get<HRESULT>();
  *cookie = r.Get<DWORD>();
  return r.ok() ? hr : RPC_E_INVALID_DATA;
}

HRESULT RemoteObject::Unadvise(DWORD cookie) {
  WireWriter w;
  w.Put(id_);
  w.Put(cookie);
  std::string reply;
  HRESULT hr = conn_->Call(kUnadvise, w, &reply);
  if (FAILED(hr)) return hr;
  WireReader r(reply);
  hr = r.Get<HRESULT>();
  return r.ok() ? hr : RPC_E_INVALID_DATA;
}

// --- client side ---------------------------------------------------------------------------

int ConnectTo(const std::string& path, HRESULT* hr) {
  const platform::LocalSocketAddress address(path);
  if (!address.ok()) {
    Complain("cannot reach a class endpoint: " + address.error());
    *hr = CO_E_SERVER_EXEC_FAILURE;
    return -1;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *hr = E_FAIL;
    return -1;
  }
  if (::connect(fd, address.get(), address.size()) != 0) {
    ::close(fd);
    *hr = REGDB_E_CLASSNOTREG;
    return -1;
  }
  if (!CheckSocketPeer(fd)) {
    ::close(fd);
    Log("refused a class endpoint owned by another user: " + path);
    *hr = E_ACCESSDENIED;
    return -1;
  }
  return fd;
}

std::string ReadLocalServer(REFCLSID clsid) {
  const std::string key = "CLSID\\" + platform::GuidToText(clsid) + "\\LocalServer32";
  char buf[2048];
  DWORD size = sizeof buf, type = 0;
  if (SHGetValueA(HKEY_CLASSES_ROOT, key.c_str(), nullptr, &type, buf, &size) != ERROR_SUCCESS ||
      type != REG_SZ || size == 0)
    return {};
  // The size may include the ending zero: 7 bytes for /bin/s and its zero give a string of 6
  // characters.
  return std::string(buf, buf[size - 1] == 0 ? size - 1 : size);
}

// Connects to a running server or starts the registered one and waits for its endpoint.
HRESULT ConnectToServer(REFCLSID clsid, int* fd_out) {
  const std::string path = ClassEndpointPath(clsid);
  HRESULT hr = S_OK;
  int fd = ConnectTo(path, &hr);
  if (fd >= 0) {
    *fd_out = fd;
    return S_OK;
  }
  if (hr == E_ACCESSDENIED) return hr;
  const std::string command = ReadLocalServer(clsid);
  if (command.empty()) return REGDB_E_CLASSNOTREG;
  const std::vector<std::string> parts = platform::SplitCommandLine(command);
  if (parts.empty() || parts[0].empty() || parts[0][0] != '/') {
    Log("LocalServer32 is not an absolute program path: " + command);
    return CO_E_APPNOTFOUND;
  }
  std::string line = command + " -Embedding";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(parts[0].c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &si, &pi))
    return CO_E_SERVER_EXEC_FAILURE;
  CloseHandle(pi.hThread);
  const std::uint64_t start = platform::GetClock().MonotonicMs();
  hr = CO_E_SERVER_EXEC_FAILURE;
  // Polls every 5 ms until the endpoint answers, the program ends or the time is up. The
  // connection is tried before the checks, so a timeout of 0 still gives one attempt.
  for (;;) {
    fd = ConnectTo(path, &hr);
    if (fd >= 0) {
      hr = S_OK;
      break;
    }
    if (hr == E_ACCESSDENIED) break;
    // ConnectTo reports a missing endpoint as an unregistered class, which would mislead here: the
    // class has a command, but its server has not appeared.
    hr = CO_E_SERVER_EXEC_FAILURE;
    if (WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0) break;  // it ended without serving
    if (platform::GetClock().MonotonicMs() - start >= g_start_timeout) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  CloseHandle(pi.hProcess);
  if (SUCCEEDED(hr)) *fd_out = fd;
  return hr;
}

HRESULT CreateOnce(REFCLSID clsid, IUnknown** out) {
  int fd = -1;
  HRESULT hr = ConnectToServer(clsid, &fd);
  if (FAILED(hr)) return hr;
  auto conn = std::make_shared<Connection>(fd, false, clsid);
  conn->Start();
  WireWriter w;
  w.PutGuid(clsid);
  w.PutGuid(IID_IUnknown);
  std::string reply;
  hr = conn->Call(kCreate, w, &reply);
  if (SUCCEEDED(hr)) {
    WireReader r(reply);
    hr = r.Get<HRESULT>();
    if (!r.ok()) hr = RPC_E_INVALID_DATA;
    if (SUCCEEDED(hr)) {
      *out = conn->GetObject(r, false);
      if (*out == nullptr) hr = RPC_E_INVALID_DATA;
    }
  }
  // No proxy was handed out whose end would close the connection, so it is shut down here. The
  // reading thread then ends and gives up its reference; conn keeps the descriptor open until this
  // function returns.
  if (FAILED(hr)) ::shutdown(fd, SHUT_RDWR);
  return hr;
}

// Plays the class object inside the client. It holds no connection: each CreateInstance reaches
// the server by itself, and LockServer succeeds without telling the server.
class ClassObjectProxy final : public IClassFactory {
 public:
  explicit ClassObjectProxy(REFCLSID clsid) : clsid_(clsid) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return CreateLocalServerInstance(clsid_, riid, ppv);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  CLSID clsid_;
  std::atomic<ULONG> refs_{1};
};

}  // namespace

HRESULT CreateLocalServerInstance(REFCLSID clsid, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // Checked before anything is started, since Call would refuse this thread after a server had
  // been launched for it.
  if (!CurrentApartment()) return CO_E_NOTINITIALIZED;
  IUnknown* object = nullptr;
  HRESULT hr = CreateOnce(clsid, &object);
  // A server that was shutting down as we connected: once its endpoint has gone a fresh one is
  // started. Until then (a loaded machine may take a while to close it) the old one answers.
  // Counted in tries, not on the process clock, which a test may hold still.
  constexpr DWORD kRetryMs = 5;
  // With a timeout of 30000 this allows 6000 further tries. Any other error ends the loop at once.
  for (DWORD waited = 0;
       (hr == CO_E_SERVER_STOPPING || hr == RPC_E_DISCONNECTED) && waited < g_start_timeout;
       waited += kRetryMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
    hr = CreateOnce(clsid, &object);
  }
  if (FAILED(hr)) return hr;
  hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}

HRESULT GetLocalServerClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  auto* proxy = new ClassObjectProxy(clsid);
  const HRESULT hr = proxy->QueryInterface(riid, ppv);
  proxy->Release();
  return hr;
}

// --- server side ---------------------------------------------------------------------------

namespace {

// Held while a server claims a class's endpoint file or removes it. A server that ends while
// another starts would otherwise remove the newcomer's file (the newcomer having found the old one
// refusing and taken its place), leaving a running server that no client can reach.
class EndpointFileLock {
 public:
  // Locks a file beside the endpoint, not the endpoint itself: that one is renamed and unlinked,
  // and a lock on the old file would not hold off users of the new one. Closing the descriptor
  // gives up the lock, and O_CLOEXEC keeps a program started meanwhile from inheriting it.
  explicit EndpointFileLock(const std::string& path)
      : fd_(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ >= 0)
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~EndpointFileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  EndpointFileLock(const EndpointFileLock&) = delete;
  EndpointFileLock& operator=(const EndpointFileLock&) = delete;

 private:
  int fd_;
};

// Device and inode name the file and not its path: a rename keeps them, while another file put at
// the same path has different ones.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool valid = false;
};

FileId IdOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  return FileId{st.st_dev, st.st_ino, true};
}

}  // namespace

// A listening socket and the thread that accepts on it. Stop must run before destruction, because
// destroying a joinable std::thread ends the program and the destructor does not close the socket.
// Accepted connections do not belong to the endpoint and live on after Stop.
class Endpoint {
 public:
  Endpoint(int fd, std::string path, CLSID clsid, FileId file)
      : fd_(fd), path_(std::move(path)), clsid_(clsid), file_(file) {}
  void Start() {
    thread_ = std::thread([this] { AcceptLoop(); });
  }
  // The file goes first, and only while it is still ours: a client that finds no file starts a
  // new server, and a newer server's file is left alone.
  void Stop() {
    {
      EndpointFileLock lock(path_);
      const FileId now = IdOf(path_);
      // If this server's file is inode 10 and a newer server has renamed inode 11 over it, the
      // numbers differ and the file stays.
      if (file_.valid && now.valid && now.dev == file_.dev && now.ino == file_.ino)
        ::unlink(path_.c_str());
    }
    ::shutdown(fd_, SHUT_RDWR);
    // The shutdown makes accept4 fail, so the loop returns and the join ends. Closing comes after
    // that, or the thread might accept on a number that has come to mean another file.
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }

 private:
  void AcceptLoop() {
    for (;;) {
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      if (!CheckSocketPeer(client)) {
        Log("refused a connection from another user");
        ::close(client);
        continue;
      }
      auto conn = std::make_shared<Connection>(client, true, clsid_);
      conn->Start();
    }
  }
  int fd_;
  std::string path_;
  CLSID clsid_;
  FileId file_;
  std::thread thread_;
};

HRESULT OpenEndpoint(REFCLSID clsid, std::shared_ptr<Endpoint>* out) {
  const std::string path = ClassEndpointPath(clsid);
  // The socket listens under a name of its own first and is then moved into place, so the
  // class's file never names a socket that is not yet listening: a client that found one would
  // be refused and start a second server.
  if (path.empty()) {
    Log("cannot open a class endpoint: no private run folder");
    return E_FAIL;
  }
  const std::string fresh = path + "." + std::to_string(::getpid());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return E_FAIL;
  ::unlink(fresh.c_str());  // left by an earlier process with this number
  std::string error;
  if (!platform::BindPrivateSocket(fd, fresh, &error) || ::listen(fd, 64) != 0) {
    if (error.empty()) error = "cannot listen on " + fresh + ": " + std::strerror(errno);
    Complain("cannot open a class endpoint: " + error);
    ::close(fd);
    ::unlink(fresh.c_str());
    return E_FAIL;
  }
  FileId file;
  {
    // Held from the look at the old file to the note of the new one. Otherwise two starting
    // servers could both find a dead file, and the second rename would push out the first one's
    // live socket.
    EndpointFileLock lock(path);
    if (::access(path.c_str(), F_OK) == 0) {
      HRESULT hr = S_OK;
      // The file alone proves nothing, as a killed server leaves it behind. A connection that
      // succeeds shows that a server is listening.
      const int probe = ConnectTo(path, &hr);
      if (probe >= 0) {  // a live server of ours holds the class
        ::close(probe);
        ::close(fd);
        ::unlink(fresh.c_str());
        return CO_E_OBJISREG;
      }
    }
    // Takes the place of a file left behind by a server that died, if any.
    if (::rename(fresh.c_str(), path.c_str()) != 0) {
      ::close(fd);
      ::unlink(fresh.c_str());
      return E_FAIL;
    }
    file = IdOf(path);
  }
  auto endpoint = std::make_shared<Endpoint>(fd, path, clsid, file);
  // Clients that connected since the rename have been waiting in the socket's backlog and are
  // accepted from here on.
  endpoint->Start();
  *out = std::move(endpoint);
  return S_OK;
}

// Null is accepted. Otherwise this blocks until the accepting thread has ended, and since Stop
// closes the descriptor, it is meant to run once for an endpoint.
void CloseEndpoint(const std::shared_ptr<Endpoint>& endpoint) {
  if (endpoint) endpoint->Stop();
}

}  // namespace platform::com::detail
