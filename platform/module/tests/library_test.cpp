/*
 * Drives the Win32-style module calls against two shared libraries whose paths come from build
 * macros, and checks handles, export lookup, error codes and load counting. The load hook of the
 * first library calls back into kr_module_test_event below, which appends to g_events, so a test
 * can read which attach and detach notices its loads caused. The loader's state outlives a single
 * test, so loads and frees must balance, or a library left loaded would swallow the next test's
 * attach. Checks of the last error first plant the marker 0xdeadbeef, which tells a freshly set
 * code from a stale one.
 */
#include "platform/module/library.h"

#include "platform/testing/sandbox.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// One notice from the load hook. The handle is kept so that a test can compare it with what
// LoadLibraryA returned.
struct HookEvent {
  HMODULE module;
  DWORD reason;
};
// Holds the notices in order of arrival. There is no lock here, so hook calls from different
// threads must not overlap.
std::vector<HookEvent> g_events;
// While true, the hook answers an attach with FALSE, which makes the load fail.
bool g_refuse_attach = false;

}  // namespace

// Called by the test library's kr_dll_main.
extern "C" __attribute__((visibility("default"))) BOOL kr_module_test_event(HMODULE module,
                                                                            DWORD reason) {
  // The notice is recorded before the answer is chosen, so a refused attach still shows up in the
  // list.
  g_events.push_back({module, reason});
  // Only an attach can be refused; a detach gets TRUE even while the flag is set.
  return reason == DLL_PROCESS_ATTACH && g_refuse_attach ? FALSE : TRUE;
}

namespace {

using AddFunction = int (*)(int, int);
using NameFunction = const char* (*)();

// Must be an absolute path with a three-character ending, because WithoutSuffix cuts that many,
// and it must be spelled as the loader reports it, because GetModuleFileNameA is compared with it
// exactly.
const std::string kLibrary = KR_MODULE_TEST_LIBRARY;
const std::string kPlainLibrary = KR_MODULE_PLAIN_LIBRARY;

// Gives each test an empty notice list and a hook that accepts, since both are globals shared by
// the whole program.
class LibraryTest : public platform::testing::SandboxTest {
 protected:
  void SetUp() override {
    g_events.clear();
    g_refuse_attach = false;
  }
  void TearDown() override { g_refuse_attach = false; }

  // Counts notices with the given reason, whichever module they came from.
  size_t Count(DWORD reason) const {
    size_t n = 0;
    for (const auto& e : g_events) n += e.reason == reason ? 1 : 0;
    return n;
  }
};

// Drops the last three characters: "/x/a.so" has 7, so the first 4 remain, "/x/a". A path shorter
// than three characters would wrap the unsigned length and come back whole.
std::string WithoutSuffix(const std::string& path) {
  return path.substr(0, path.size() - 3);
}

TEST_F(LibraryTest, LoadsByAbsolutePathAndBindsExportsByNameAndOrdinal) {
  SetLastError(0xdeadbeef);
  HMODULE module = LoadLibraryA(kLibrary.c_str());
  ASSERT_NE(module, nullptr) << platform::LastLoaderMessage();
  auto add = reinterpret_cast<AddFunction>(GetProcAddress(module, "KrAdd"));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(2, 3), 5);
  // MAKEINTRESOURCEA passes a small number in place of the name pointer. Ordinal 1 and "KrAdd"
  // must lead to the same address.
  EXPECT_EQ(reinterpret_cast<AddFunction>(GetProcAddress(module, MAKEINTRESOURCEA(1))), add);
  auto name = reinterpret_cast<NameFunction>(GetProcAddress(module, MAKEINTRESOURCEA(2)));
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name(), "KrModuleTest");
  // The marker planted before the load must have survived the load and all three lookups.
  EXPECT_EQ(GetLastError(), 0xdeadbeefu) << "success leaves the last error alone";
  EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(LibraryTest, RefusesBareAndRelativeNames) {
  // The file name and the name of its folder are taken apart so that "../folder/file" is a
  // relative path that really leads to the library.
  const std::string file = std::filesystem::path(kLibrary).filename().string();
  const std::string folder = std::filesystem::path(kLibrary).parent_path().filename().string();
  // The current folder holds the library, so only the refusal can make these fail.
  const auto previous = std::filesystem::current_path();
  // The current folder belongs to the whole process and is put back at the end. The loop uses
  // EXPECT rather than ASSERT, so a failed check does not return before that.
  std::filesystem::current_path(std::filesystem::path(kLibrary).parent_path());
  for (const std::string& name :
       {file, "./" + file, "../" + folder + "/" + file, std::string("KrModuleTest.dll"),
        std::string("libc.so.6"), std::string(""), std::string("C:\\Kr\\KrModuleTest.dll")}) {
    SetLastError(0xdeadbeef);
    EXPECT_EQ(LoadLibraryA(name.c_str()), nullptr) << name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND)) << name;
  }
  // No refused name got as far as running the library's hook.
  EXPECT_TRUE(g_events.empty());
  std::filesystem::current_path(previous);
}

TEST_F(LibraryTest, MissingFileFailsWithModNotFound) {
  SetLastError(0xdeadbeef);
  // An absolute path passes the rule against relative names, so here the missing file itself
  // causes the failure.
  EXPECT_EQ(LoadLibraryA(sandbox_.Path("NoSuchLibrary.dll").c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_FALSE(platform::LastLoaderMessage().empty());
}

TEST_F(LibraryTest, DllEndingNamesTheSharedObject) {
  EXPECT_EQ(platform::MapLibraryPath("/opt/kr/KrCountryCodes.dll"), "/opt/kr/KrCountryCodes.so");
  EXPECT_EQ(platform::MapLibraryPath("/opt/kr/KrCountryCodes.DLL"), "/opt/kr/KrCountryCodes.so");
  // Without a dot, "dll" is the whole file name and not an ending, so the path stays as it is.
  EXPECT_EQ(platform::MapLibraryPath("/opt/kr/dll"), "/opt/kr/dll");
  // All three spellings lead to one file, so the handles are equal and the load count reaches 3
  // with a single attach.
  HMODULE by_so = LoadLibraryA(kLibrary.c_str());
  HMODULE by_dll = LoadLibraryA((WithoutSuffix(kLibrary) + ".dll").c_str());
  HMODULE by_upper = LoadLibraryA((WithoutSuffix(kLibrary) + ".DLL").c_str());
  ASSERT_NE(by_so, nullptr);
  EXPECT_EQ(by_dll, by_so);
  EXPECT_EQ(by_upper, by_so);
  EXPECT_EQ(Count(DLL_PROCESS_ATTACH), 1u);
  // Three loads need three frees, and only the last one may cause the detach.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(FreeLibrary(by_so));
  EXPECT_EQ(Count(DLL_PROCESS_DETACH), 1u);
}

TEST_F(LibraryTest, MissingExportsFailWithProcNotFound) {
  HMODULE module = LoadLibraryA(kLibrary.c_str());
  HMODULE plain = LoadLibraryA(kPlainLibrary.c_str());
  ASSERT_NE(module, nullptr);
  ASSERT_NE(plain, nullptr);
  // The name is either a string or an ordinal packed into the pointer, which is why a null pointer
  // means ordinal 0.
  struct Case {
    HMODULE module;
    LPCSTR name;
    const char* what;
  } cases[] = {
      {module, "NoSuchExport", "unknown name"},
      {module, "malloc", "a dependency's export is not the library's"},
      {module, "krAdd", "names match with case"},
      {module, MAKEINTRESOURCEA(3), "ordinal not in the table"},
      {module, MAKEINTRESOURCEA(7), "ordinal naming a missing export"},
      {module, nullptr, "ordinal 0"},
      {plain, MAKEINTRESOURCEA(1), "library without an ordinal table"},
  };
  for (const auto& c : cases) {
    SetLastError(0xdeadbeef);
    EXPECT_EQ(GetProcAddress(c.module, c.name), nullptr) << c.what;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND)) << c.what;
  }
  // The plain library does export by name, so its failed ordinal lookup above comes from the
  // absent table and not from a bad handle.
  EXPECT_NE(GetProcAddress(plain, "KrPlainAnswer"), nullptr);
  EXPECT_TRUE(FreeLibrary(plain));
  EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(LibraryTest, AttachAndDetachFollowTheLoadCount) {
  HMODULE first = LoadLibraryA(kLibrary.c_str());
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0].reason, static_cast<DWORD>(DLL_PROCESS_ATTACH));
  EXPECT_EQ(g_events[0].module, first) << "the hook receives the module handle";

  // The load count goes to 2 here, back to 1 at the first free and to 0 at the second, which is
  // when the detach is due.
  HMODULE second = LoadLibraryA(kLibrary.c_str());
  EXPECT_EQ(second, first);
  EXPECT_EQ(g_events.size(), 1u) << "a second load does not attach again";

  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(g_events.size(), 1u) << "one load is still outstanding";
  // Asking by name is a way to see whether the library is still loaded, and it takes no load that
  // would need a free.
  EXPECT_EQ(GetModuleHandleA("KrModuleTest.dll"), first);

  EXPECT_TRUE(FreeLibrary(second));
  ASSERT_EQ(g_events.size(), 2u);
  EXPECT_EQ(g_events[1].reason, static_cast<DWORD>(DLL_PROCESS_DETACH));
  SetLastError(0xdeadbeef);
  EXPECT_EQ(GetModuleHandleA("KrModuleTest.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  // The handle's count is already zero, so this free must be reported as an error and must not
  // detach again.
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(FreeLibrary(second)) << "one free too many";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  // The handle is not compared with the earlier one, since a fresh load may land at another
  // address.
  HMODULE again = LoadLibraryA(kLibrary.c_str());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(Count(DLL_PROCESS_ATTACH), 2u) << "loading after the unload attaches afresh";
  EXPECT_TRUE(FreeLibrary(again));
  EXPECT_EQ(Count(DLL_PROCESS_DETACH), 2u);
}

TEST_F(LibraryTest, RefusedAttachFailsTheLoad) {
  g_refuse_attach = true;
  SetLastError(0xdeadbeef);
  EXPECT_EQ(LoadLibraryA(kLibrary.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
  // A refused attach is followed at once by a detach, so one failed load leaves two notices.
  ASSERT_EQ(g_events.size(), 2u);
  EXPECT_EQ(g_events[1].reason, static_cast<DWORD>(DLL_PROCESS_DETACH));
  EXPECT_EQ(GetModuleHandleA("KrModuleTest.so"), nullptr) << "nothing stays loaded";

  // The same file must load normally once the hook accepts, which shows that the failure left no
  // half-loaded entry behind.
  g_refuse_attach = false;
  HMODULE module = LoadLibraryA(kLibrary.c_str());
  ASSERT_NE(module, nullptr);
  EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(LibraryTest, LoadLibraryExAcceptsOnlyTheAlteredSearchPathAndDataFileFlags) {
  HMODULE module = LoadLibraryExA(kLibrary.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(module, nullptr);
  EXPECT_TRUE(FreeLibrary(module));
  // As a data file the library is read, never run: no attach or detach notice.
  HMODULE data = LoadLibraryExA(kLibrary.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(data, nullptr);
  // A data file handle offers no exports, not even the hook's own name.
  EXPECT_EQ(GetProcAddress(data, "kr_dll_main"), nullptr);
  EXPECT_TRUE(FreeLibrary(data));
  // The last value joins an accepted flag with another bit: one unsupported bit is enough to
  // refuse the whole call.
  for (DWORD flags : {0x1u, 0x10u, 0x20u, 0x100u | LOAD_WITH_ALTERED_SEARCH_PATH}) {
    SetLastError(0xdeadbeef);
    EXPECT_EQ(LoadLibraryExA(kLibrary.c_str(), nullptr, flags), nullptr) << flags;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << flags;
  }
  // The two notices are the attach and detach of the first load. The data file load and the
  // refused calls added none.
  EXPECT_TRUE(g_events.size() == 2u);
}

TEST_F(LibraryTest, ModuleHandlesAndFileNames) {
  HMODULE program = GetModuleHandleA(nullptr);
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(GetModuleHandleA(nullptr), program);
  // The handle must keep working after this free, as the lookups that follow use it again.
  EXPECT_TRUE(FreeLibrary(program)) << "freeing the program is a harmless no-op";
  // The program's own exports are found through its handle and through a null handle.
  EXPECT_EQ(GetProcAddress(program, "kr_module_test_event"),
            reinterpret_cast<FARPROC>(&kr_module_test_event));
  EXPECT_EQ(GetProcAddress(nullptr, "kr_module_test_event"),
            reinterpret_cast<FARPROC>(&kr_module_test_event));
  EXPECT_EQ(platform::ModuleHandleForAddress(reinterpret_cast<const void*>(&kr_module_test_event)),
            program);

  HMODULE module = LoadLibraryA(kLibrary.c_str());
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(GetModuleHandleA("krmoduletest.DLL"), module) << "file names match without case";
  EXPECT_EQ(GetModuleHandleA(kLibrary.c_str()), module);
  // An address inside the library must lead back to the handle that the load returned.
  EXPECT_EQ(platform::ModuleHandleForAddress(
                reinterpret_cast<const void*>(GetProcAddress(module, "KrAdd"))),
            module);

  char buffer[4096];
  // The filler makes any byte written beyond the result visible.
  std::memset(buffer, 0xbd, sizeof buffer);
  SetLastError(0xdeadbeef);
  // The returned length leaves out the zero, so the zero sits at buffer[length] and buffer[length
  // + 1] is the first byte that must keep its filler.
  const DWORD length = GetModuleFileNameA(module, buffer, sizeof buffer);
  EXPECT_EQ(length, kLibrary.size());
  EXPECT_EQ(std::string(buffer), kLibrary);
  EXPECT_EQ(static_cast<unsigned char>(buffer[length + 1]), 0xbd)
      << "nothing written past the zero";

  char self[4096] = {};
  // readlink adds no terminating zero. The array starts zeroed and one byte is held back, so self
  // stays a proper string.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, sizeof buffer), static_cast<DWORD>(n));
  EXPECT_STREQ(buffer, self);
  EXPECT_EQ(GetModuleFileNameA(program, buffer, sizeof buffer), static_cast<DWORD>(n));

  // Exactly large enough, and one byte short.
  const auto fit = static_cast<DWORD>(kLibrary.size() + 1);
  // The fitting size counts the zero: a path of 40 characters needs 41 bytes, and buffer[41] must
  // keep its filler.
  std::memset(buffer, 0xbd, sizeof buffer);
  EXPECT_EQ(GetModuleFileNameA(module, buffer, fit), kLibrary.size());
  EXPECT_EQ(static_cast<unsigned char>(buffer[fit]), 0xbd);
  std::memset(buffer, 0xbd, sizeof buffer);
  SetLastError(0xdeadbeef);
  EXPECT_EQ(GetModuleFileNameA(module, buffer, fit - 1), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(buffer[0], '\0') << "a name that does not fit is not cut";
  EXPECT_EQ(static_cast<unsigned char>(buffer[1]), 0xbd);

  // The address of a local variable is no module handle. The two calls report it differently:
  // module not found for the file name, invalid handle for the export lookup.
  int not_a_module = 0;
  SetLastError(0xdeadbeef);
  EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(&not_a_module), buffer, sizeof buffer),
            0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  SetLastError(0xdeadbeef);
  EXPECT_EQ(GetProcAddress(reinterpret_cast<HMODULE>(&not_a_module), "KrAdd"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(LibraryTest, LinkedLibrariesAreFoundByName) {
  // The C library is linked into every program without any LoadLibrary.
  HMODULE libc = GetModuleHandleA("LIBC.so.6");
  // Found although the case differs. The handle did not come from LoadLibraryA, so the test does
  // not free it.
  ASSERT_NE(libc, nullptr);
  char path[4096];
  ASSERT_GT(GetModuleFileNameA(libc, path, sizeof path), 0u);
  // The full path reported for a module must lead back to the same handle.
  EXPECT_EQ(GetModuleHandleA(path), libc);
  EXPECT_NE(GetProcAddress(libc, "strlen"), nullptr);
}

TEST_F(LibraryTest, ConcurrentLoadsAttachOncePerUnload) {
  // Each thread's loads and frees are balanced; attach and detach must pair up whatever the
  // interleaving, and the hook must never run twice for one load of the library.
  std::vector<std::thread> threads;
  // Four threads with 25 rounds each make 100 balanced loads. Depending on overlap, that gives
  // anything from 1 to 100 attaches.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 25; ++i) {
        HMODULE module = LoadLibraryA(kLibrary.c_str());
        // A failed ASSERT leaves only this thread's lambda, not the test.
        ASSERT_NE(module, nullptr);
        auto add = reinterpret_cast<AddFunction>(GetProcAddress(module, "KrAdd"));
        ASSERT_NE(add, nullptr);
        EXPECT_EQ(add(i, 1), i + 1);
        EXPECT_TRUE(FreeLibrary(module));
      }
    });
  }
  // Joining comes first because g_events is read without a lock below.
  for (auto& thread : threads) thread.join();
  EXPECT_GE(Count(DLL_PROCESS_ATTACH), 1u);
  EXPECT_EQ(Count(DLL_PROCESS_ATTACH), Count(DLL_PROCESS_DETACH));
  // Equal totals alone would also accept two attaches followed by two detaches. Strict
  // alternation, attach at even and detach at odd positions, rules that out.
  for (size_t i = 0; i < g_events.size(); ++i)
    EXPECT_EQ(g_events[i].reason,
              static_cast<DWORD>(i % 2 == 0 ? DLL_PROCESS_ATTACH : DLL_PROCESS_DETACH))
        << "event " << i;
  EXPECT_EQ(GetModuleHandleA("KrModuleTest.so"), nullptr);
}

}  // namespace
