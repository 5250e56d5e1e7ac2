/*
 * Tests the COM run time: apartments per thread, class ID and ProgID lookups, class objects served
 * in-process or through an endpoint socket file, peer checks and the global atom table. Tests that
 * need registry entries import them first. Those that register a class hand a PlainFactory to
 * CoRegisterClassObject, keep the cookie, and revoke with it before CoUninitialize. The endpoint
 * tests watch the socket file itself, by connecting to it and by checking whether it exists.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "platform/base/local_socket.h"
#include "platform/base/paths.h"
#include "platform/com/atoms.h"
#include "platform/com/com_runtime.h"
#include "platform/com/tests/test_object.h"
#include "platform/registry/registry.h"
#include "platform/testing/sandbox.h"

namespace {

using platform::com::AnsiFromBstr;

class Runtime : public platform::testing::SandboxTest {};

TEST_F(Runtime, ApartmentStatesPerThread) {
  // Starts as junk so that the null below shows the failing call cleared it.
  void* out = reinterpret_cast<void*>(0xdeadbeef);
  EXPECT_EQ(CoCreateInstance(CLSID_KrTestObject, nullptr, CLSCTX_ALL, IID_IUnknown, &out),
            CO_E_NOTINITIALIZED);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  // A second initialization on the same thread answers S_FALSE but still counts, so it needs its
  // own uninitialize.
  EXPECT_EQ(OleInitialize(nullptr), S_FALSE);
  // A refused change of mode does not count: two successful calls are balanced by exactly two
  // uninitializes below.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  // A new thread starts without an apartment and may choose the multithreaded mode that this
  // thread was just refused. Joining at once keeps the order of the checks fixed.
  std::thread([] {
    EXPECT_EQ(platform::com::IncomingCallEvent(), nullptr) << "another thread has no apartment";
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
  }).join();
  // The other thread's CoUninitialize must not have touched this thread's apartment.
  EXPECT_NE(platform::com::IncomingCallEvent(), nullptr);
  OleUninitialize();
  CoUninitialize();
  EXPECT_EQ(platform::com::IncomingCallEvent(), nullptr);
  CoUninitialize();  // unbalanced: nothing happens
}

TEST_F(Runtime, ClassIdTexts) {
  LPOLESTR text = nullptr;
  ASSERT_EQ(StringFromCLSID(IID_IDispatch, &text), S_OK);
  EXPECT_EQ(platform::com::U16FromOleStr(text), u"{00020400-0000-0000-C000-000000000046}");
  CLSID back{};
  ASSERT_EQ(CLSIDFromString(text, &back), S_OK);
  EXPECT_TRUE(back == IID_IDispatch);
  CoTaskMemFree(text);
  // One digit short in the last group, so the braced form does not parse.
  EXPECT_EQ(CLSIDFromString(u"{00020400-0000-0000-C000-00000000004}", &back), CO_E_CLASSSTRING);
  // Neither a braced ID nor a registered ProgID; the answer is the same error.
  EXPECT_EQ(CLSIDFromString(u"No.Such.ProgID", &back), CO_E_CLASSSTRING);
}

TEST_F(Runtime, ProgIdLookupFollowsCurVer) {
  ASSERT_EQ(
      platform::ImportRegText(
          "REGEDIT4\n"
          "[HKEY_LOCAL_MACHINE\\Software\\Classes\\KrTest.Object]\n@=\"x\"\n"
          "[HKEY_LOCAL_MACHINE\\Software\\Classes\\KrTest.Object\\CurVer]\n@=\"KrTest.Object.1\"\n"
          "[HKEY_LOCAL_MACHINE\\Software\\Classes\\KrTest.Object.1\\CLSID]\n"
          "@=\"{3F1B6C32-7D4A-4C2E-9A10-5E4421B76C12}\"\n"
          "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{3F1B6C32-7D4A-4C2E-9A10-5E4421B76C12}"
          "\\ProgID]\n"
          "@=\"KrTest.Object.1\"\n"),
      0);
  CLSID clsid{};
  // KrTest.Object has no CLSID key of its own, so the lookup must go through CurVer to
  // KrTest.Object.1 and read the CLSID there. The lower-case spelling shows that names match
  // without case.
  ASSERT_EQ(CLSIDFromProgID(u"krtest.object", &clsid), S_OK);
  EXPECT_TRUE(clsid == CLSID_KrTestObject);
  LPOLESTR progid = nullptr;
  // The way back reads the ProgID key under the CLSID, so it gives the versioned name and not the
  // one looked up above.
  ASSERT_EQ(ProgIDFromCLSID(CLSID_KrTestObject, &progid), S_OK);
  EXPECT_EQ(platform::com::U16FromOleStr(progid), u"KrTest.Object.1");
  CoTaskMemFree(progid);
  // Nothing was imported for this class, so there is no ProgID to find.
  EXPECT_EQ(ProgIDFromCLSID(CLSID_KrTestSingleton, &progid), REGDB_E_CLASSNOTREG);
}

// A class factory for PlainTestObject, registered in-process.
class PlainFactory : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  // Only counts and does not delete: the tests keep their factories on the stack, and refs starts
  // at 1 for that owner.
  ULONG Release() override { return --refs; }
  // The new object starts with one reference and QueryInterface adds the caller's, so the Release
  // drops the first one. If the interface is refused, that same Release destroys the object, and
  // nothing leaks.
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* p = new PlainTestObject();
    const HRESULT hr = p->QueryInterface(riid, ppv);
    p->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
  ULONG refs = 1;
};

TEST_F(Runtime, RegisteredClassObjectsServeInProcess) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  PlainFactory factory;
  DWORD cookie = 0xdeadbeef;
  // Flags of 7 are refused. The count of exactly 2 after the next call shows that this refusal
  // kept no reference to the factory.
  EXPECT_EQ(CoRegisterClassObject(CLSID_KrTestObject, &factory, CLSCTX_INPROC_SERVER, 7, &cookie),
            E_INVALIDARG);
  ASSERT_EQ(CoRegisterClassObject(CLSID_KrTestObject, &factory, CLSCTX_INPROC_SERVER,
                                  REGCLS_MULTIPLEUSE, &cookie),
            S_OK);
  EXPECT_EQ(factory.refs, 2u) << "the registration holds a reference";
  IKrTest* obj = nullptr;
  // No registry entry was imported here, so the object comes from the registered factory.
  ASSERT_EQ(CoCreateInstance(CLSID_KrTestObject, nullptr, CLSCTX_ALL, IID_IKrTest,
                             reinterpret_cast<void**>(&obj)),
            S_OK);
  LONG sum = 0;
  EXPECT_EQ(obj->Add(1, 2, &sum), S_OK);
  EXPECT_EQ(sum, 3);
  obj->Release();
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
  EXPECT_EQ(factory.refs, 1u);
  // A cookie is good for one revoke; the second finds nothing registered.
  EXPECT_EQ(CoRevokeClassObject(cookie), CO_E_OBJNOTREG);
  void* out = nullptr;
  // With the factory revoked, nothing serves the class any more, and the lookup ends as for an
  // unknown class.
  EXPECT_EQ(CoCreateInstance(CLSID_KrTestObject, nullptr, CLSCTX_ALL, IID_IUnknown, &out),
            REGDB_E_CLASSNOTREG);
  CoUninitialize();
}

// Whether a client could reach a server at the class's endpoint file now.
bool Reachable(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Copies at most one byte less than the field holds, and the struct starts zeroed, so the path
  // stays terminated. A longer path would be cut, which is why the long-root test connects another
  // way.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  // Fails both when the file is missing and when its socket is bound but does not listen.
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

// A server that ends while another starts: the newcomer finds the old file refusing, takes its
// place, and the old one's revoke must leave the newcomer reachable.
TEST_F(Runtime, AnEndingServerLeavesTheEndpointThatReplacedItsOwn) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  const std::string path = platform::com::ClassEndpointPath(CLSID_KrTestObject);
  PlainFactory ending, newer;
  DWORD old_cookie = 0, new_cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(CLSID_KrTestObject, &ending, CLSCTX_LOCAL_SERVER,
                                  REGCLS_MULTIPLEUSE, &old_cookie),
            S_OK);
  EXPECT_TRUE(Reachable(path));
  DWORD refused = 0;
  EXPECT_EQ(CoRegisterClassObject(CLSID_KrTestObject, &newer, CLSCTX_LOCAL_SERVER,
                                  REGCLS_MULTIPLEUSE, &refused),
            CO_E_OBJISREG)
      << "a live server keeps its class";
  // Removing the name does not end the first server: its socket still listens, but no client can
  // find it by this path.
  ASSERT_EQ(unlink(path.c_str()), 0);  // what the newcomer does with a file that refuses it
  ASSERT_EQ(CoRegisterClassObject(CLSID_KrTestObject, &newer, CLSCTX_LOCAL_SERVER,
                                  REGCLS_MULTIPLEUSE, &new_cookie),
            S_OK);
  // The path now names the newer server's socket, so this revoke must not simply delete whatever
  // file stands there.
  EXPECT_EQ(CoRevokeClassObject(old_cookie), S_OK);
  EXPECT_TRUE(Reachable(path)) << "the newer server's endpoint is left in place";
  EXPECT_EQ(CoRevokeClassObject(new_cookie), S_OK);
  EXPECT_FALSE(Reachable(path));
  EXPECT_NE(access(path.c_str(), F_OK), 0) << "the last server takes its file with it";
  CoUninitialize();
}

// A file left by a server that died (a socket that no longer listens) is replaced; the class's
// file only ever names a listening socket, and no other file is left beside it.
TEST_F(Runtime, AServerTakesThePlaceOfADeadOnesEndpoint) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  const std::string path = platform::com::ClassEndpointPath(CLSID_KrTestObject);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  const int dead = socket(AF_UNIX, SOCK_STREAM, 0);
  // bind creates the socket file, but without a listen call every connection is refused, just as
  // with a file whose server has died.
  ASSERT_EQ(bind(dead, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Confirms the starting point, so that the success below is due to the registration.
  EXPECT_FALSE(Reachable(path));
  PlainFactory factory;
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(CLSID_KrTestObject, &factory, CLSCTX_LOCAL_SERVER,
                                  REGCLS_MULTIPLEUSE, &cookie),
            S_OK);
  EXPECT_TRUE(Reachable(path));
  // No file named after the endpoint plus a dot and this process's ID may remain once the class is
  // registered.
  EXPECT_NE(access((path + "." + std::to_string(getpid())).c_str(), F_OK), 0);
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  close(dead);
  CoUninitialize();
}

// Sandbox roots under a long temporary folder make endpoint paths longer than a socket address
// holds: the class is still registered, reachable, and its file removed at the end.
TEST_F(Runtime, AClassEndpointUnderALongSandboxRootServes) {
  // The two folder names and their slash add 121 characters, more than the 108 bytes Linux gives
  // sun_path, whatever the sandbox's own path adds.
  const std::string long_root = sandbox_.Path(std::string(60, 'r') + "/" + std::string(60, 'o'));
  ASSERT_TRUE(platform::CreateDirectories(long_root));
  // Must come before ClassEndpointPath is asked, so that the path is built under the long root;
  // the size check below would catch it otherwise.
  setenv("KR_ROOT", long_root.c_str(), 1);
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  const std::string path = platform::com::ClassEndpointPath(CLSID_KrTestObject);
  ASSERT_GT(path.size(), sizeof(sockaddr_un{}.sun_path)) << path;
  PlainFactory factory;
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(CLSID_KrTestObject, &factory, CLSCTX_LOCAL_SERVER,
                                  REGCLS_MULTIPLEUSE, &cookie),
            S_OK);
  const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Reachable would cut this path to the size of the address field, so the connection goes through
  // ConnectLocalSocket, which takes the full path.
  EXPECT_TRUE(platform::ConnectLocalSocket(client, path)) << std::strerror(errno);
  close(client);
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  CoUninitialize();
  // Points the variable back at the sandbox's own root for whatever runs later in this process.
  setenv("KR_ROOT", sandbox_.root().c_str(), 1);
}

TEST_F(Runtime, LocalServerMustBeAbsolute) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  // The server is given as a bare name without a folder.
  ASSERT_EQ(platform::ImportRegText(
                "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\"
                "{3F1B6C32-7D4A-4C2E-9A10-5E4421B76C12}\\LocalServer32]\n@=\"KrServer\"\n"),
            0);
  void* out = reinterpret_cast<void*>(0xdeadbeef);
  // The class is registered, but a relative server path is not run: the error differs from that of
  // an unknown class, and the out pointer is cleared.
  EXPECT_EQ(CoCreateInstance(CLSID_KrTestObject, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &out),
            CO_E_APPNOTFOUND);
  EXPECT_EQ(out, nullptr);
  CoUninitialize();
}

TEST_F(Runtime, PeerCredentialCheck) {
  EXPECT_TRUE(platform::com::PeerUidAllowed(geteuid()));
  EXPECT_FALSE(platform::com::PeerUidAllowed(geteuid() + 1));
  // Picks an ID that is surely not ours: root normally, or 1000 when the tests run as root. So
  // root gets no exception either.
  EXPECT_FALSE(platform::com::PeerUidAllowed(0 == geteuid() ? 1000 : 0));
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  // Both ends of the pair belong to this process, so the peer's user is our own.
  EXPECT_TRUE(platform::com::CheckSocketPeer(fds[0]));
  close(fds[0]);
  close(fds[1]);
  // When the peer cannot be determined, the answer is no.
  EXPECT_FALSE(platform::com::CheckSocketPeer(-1));
}

TEST_F(Runtime, WaitServesNothingAndTimesOut) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  DWORD index = 0xdeadbeef;
  HANDLE h = platform::com::IncomingCallEvent();
  // A timeout of 0 polls once; no call has arrived, so the wait ends as pending and leaves index
  // as it was.
  EXPECT_EQ(CoWaitForMultipleHandles(0, 0, 1, &h, &index), RPC_S_CALLPENDING);
  EXPECT_EQ(index, 0xdeadbeefu);
  CoUninitialize();
}

class Atoms : public platform::testing::SandboxTest {};

TEST_F(Atoms, CountedAndCaseBlind) {
  // Seeds the error code so that the later check proves the failed lookup set it.
  SetLastError(0xdeadbeef);
  // The last byte is a capital A with diaeresis in code page 1252, and 0xe4 below is its small
  // form. Named atoms start at 0xC000; smaller values are integer atoms.
  const ATOM a = GlobalAddAtomA("KrTrayNotify\xc4");
  ASSERT_GE(a, 0xC000);
  EXPECT_EQ(GlobalAddAtomA("krtraynotify\xe4"), a)
      << "names compare without case (1252 letters too)";
  EXPECT_EQ(GlobalFindAtomA("KRTRAYNOTIFY\xc4"), a);
  char name[64];
  std::memset(name, 0xbd, sizeof name);
  // A buffer of 5 holds four characters and the terminator, and the count leaves out the
  // terminator. The byte behind it must keep its fill of 0xbd.
  EXPECT_EQ(GlobalGetAtomNameA(a, name, 5), 4u);
  EXPECT_STREQ(name, "KrTr") << "the name is cut to the buffer";
  EXPECT_EQ(static_cast<unsigned char>(name[5]), 0xbd);
  EXPECT_EQ(GlobalGetAtomNameA(a, name, sizeof name), 13u);
  // Returns 0 on success. The name was added twice, so the first delete only lowers the count.
  EXPECT_EQ(GlobalDeleteAtom(a), 0);
  EXPECT_EQ(GlobalFindAtomA("KrTrayNotify\xc4"), a) << "added twice, deleted once";
  EXPECT_EQ(GlobalDeleteAtom(a), 0);
  EXPECT_EQ(GlobalFindAtomA("KrTrayNotify\xc4"), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // Deleting an atom that is already gone fails, and failure is reported by giving the atom back.
  EXPECT_EQ(GlobalDeleteAtom(a), a);
  // A name of "#" and digits stands for the number itself, and its text can be asked for without a
  // matching entry having been added by name.
  EXPECT_EQ(GlobalAddAtomA("#123"), 123);
  EXPECT_EQ(GlobalGetAtomNameA(123, name, sizeof name), 4u);
  EXPECT_STREQ(name, "#123");
  EXPECT_EQ(GlobalAddAtomA(""), 0);
  // 256 characters is one more than an atom name may have.
  EXPECT_EQ(GlobalAddAtomA(std::string(256, 'x').c_str()), 0);
}

TEST_F(Atoms, SharedWithOtherProcesses) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child reports through its exit status and leaves by _exit, so it does not run the test
  // program's remaining tests or exit handlers.
  if (child == 0) _exit(GlobalAddAtomA("FromChild") >= 0xC000 ? 0 : 1);
  int status = 0;
  // Waiting ensures that the atom was added before the lookup, and that it is found after the
  // process that added it has ended.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_GE(GlobalFindAtomA("fromchild"), 0xC000);
}

}  // namespace
