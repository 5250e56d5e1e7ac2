/*
 * Checks the alias modules that stand for Windows system libraries when these are loaded by bare
 * name. The tests go through the public calls, from LoadLibraryA to GetProcAddress, and then call
 * some of the functions found, after casting them to their real signatures. The common controls
 * version and the registered exports are changed through platform functions, so a test that alters
 * them affects shared state.
 */
#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

#include "platform/base/handles.h"
#include "platform/module/aliases.h"
#include "platform/module/version_info.h"
#include "platform/sync/toolhelp.h"

namespace {

TEST(Aliases, EveryPlatformLibraryLoadsByItsBareName) {
  const char* names[] = {"comctl32.dll", "COMCTL32.DLL", "Comctl32",     "shell32.dll",
                         "Shell32",      "kernel32.dll", "Kernel32",     "KERNEL32",
                         "psapi.dll",    "PSAPI",        "riched20.dll", "RichEd20.Dll"};
  for (const char* name : names) {
    HMODULE module = LoadLibraryA(name);
    EXPECT_NE(module, nullptr) << name;
    EXPECT_EQ(GetModuleHandleA(name), module) << name;
    EXPECT_TRUE(FreeLibrary(module)) << name;
  }
  // Spellings of one library must share a handle, and different libraries must not.
  EXPECT_EQ(LoadLibraryA("comctl32"), LoadLibraryA("COMCTL32.dll"));
  EXPECT_NE(LoadLibraryA("comctl32"), LoadLibraryA("shell32"));
}

TEST(Aliases, OtherNamesStayRefused) {
  // Near misses: a folder part, the ".so" suffix, a doubled ".dll", a shortened name, and system
  // libraries that have no alias.
  const char* names[] = {"./comctl32.dll",
                         "comctl32.so",
                         "advapi32.dll",
                         "comctl32.dll.dll",
                         "RICHED32.DLL",
                         "UxTheme.dll",
                         "NetApi32.dll",
                         "lib/kernel32.dll",
                         "",
                         "comctl"};
  for (const char* name : names) {
    // Cleared for each name, so an error left by the previous one cannot satisfy the check.
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA(name), nullptr) << name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND)) << name;
  }
}

TEST(Aliases, AnAliasHasNoVersionFile) {
  // The version functions read files: a bare platform name is no file of ours.
  DWORD handle = 0;
  SetLastError(0);
  EXPECT_EQ(GetFileVersionInfoSizeA("riched20.dll", &handle), 0u);
  EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
}

TEST(Aliases, UnknownFunctionsAreNotFound) {
  for (const char* name : {"psapi", "riched20", "kernel32", "comctl32"}) {
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(LoadLibraryA(name), "NoSuchFunction"), nullptr) << name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND)) << name;
    // Ordinal lookups must fail as well, not just unknown names.
    EXPECT_EQ(GetProcAddress(LoadLibraryA(name), MAKEINTRESOURCEA(1)), nullptr) << name;
  }
  // The psapi alias loads, yet this real Windows function is not among its exports.
  EXPECT_EQ(GetProcAddress(LoadLibraryA("psapi"), "EnumProcesses"), nullptr);
}

TEST(Aliases, CommonControlsReportTheirVersion) {
  using DllGetVersionProc = HRESULT (*)(DLLVERSIONINFO*);
  auto get_version = reinterpret_cast<DllGetVersionProc>(
      GetProcAddress(LoadLibraryA("comctl32.dll"), "DllGetVersion"));
  // Stops here when the lookup fails, as the pointer is called below.
  ASSERT_NE(get_version, nullptr);
  struct Case {
    DWORD major, minor;
  } cases[] = {{6, 0}, {5, 82}};
  // Two versions in turn show that the function reports the current setting and not a fixed
  // number.
  for (const auto& c : cases) {
    platform::SetCommonControlsVersionForTesting(c.major, c.minor);
    DLLVERSIONINFO info{};
    info.cbSize = sizeof info;
    EXPECT_EQ(get_version(&info), S_OK);
    EXPECT_EQ(info.dwMajorVersion, c.major);
    EXPECT_EQ(info.dwMinorVersion, c.minor);
  }
  // Puts 6.0 back, so the 5.82 from the loop does not linger for later tests.
  platform::SetCommonControlsVersionForTesting(6, 0);
  DLLVERSIONINFO small{};
  // A size of 8 is smaller than the structure, so the call must refuse it.
  small.cbSize = 8;
  EXPECT_EQ(get_version(&small), E_INVALIDARG);
}

TEST(Aliases, ToolHelpThroughKernel32) {
  HMODULE kernel = LoadLibraryA("Kernel32");
  using Snapshot = HANDLE (*)(DWORD, DWORD);
  using ProcessWalk = BOOL (*)(HANDLE, LPPROCESSENTRY32);
  using ModuleWalk = BOOL (*)(HANDLE, LPMODULEENTRY32);
  // The casts must match the real signatures exactly, because the compiler cannot check a call
  // made through a looked-up pointer.
  auto snapshot = reinterpret_cast<Snapshot>(GetProcAddress(kernel, "CreateToolhelp32Snapshot"));
  auto first = reinterpret_cast<ProcessWalk>(GetProcAddress(kernel, "Process32First"));
  auto next = reinterpret_cast<ProcessWalk>(GetProcAddress(kernel, "Process32Next"));
  auto module_first = reinterpret_cast<ModuleWalk>(GetProcAddress(kernel, "Module32First"));
  auto module_next = reinterpret_cast<ModuleWalk>(GetProcAddress(kernel, "Module32Next"));
  ASSERT_TRUE(snapshot && first && next && module_first && module_next);
  HANDLE processes = snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(processes, INVALID_HANDLE_VALUE);
  PROCESSENTRY32 entry{};
  // The tool help functions expect the caller to set the size before the first call.
  entry.dwSize = sizeof entry;
  // The test process is the one entry certain to be running, so the walk looks for its own id.
  bool found_self = false;
  for (BOOL more = first(processes, &entry); more; more = next(processes, &entry))
    found_self = found_self || entry.th32ProcessID == static_cast<DWORD>(getpid());
  EXPECT_TRUE(found_self);
  MODULEENTRY32 module{};
  module.dwSize = sizeof module;
  SetLastError(0);
  // The snapshot was taken with TH32CS_SNAPPROCESS alone, so a module walk over it ends at once.
  EXPECT_FALSE(module_first(processes, &module));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  CloseHandle(processes);
}

TEST(Aliases, SpecialFoldersThroughShell32) {
  // Only the lookups are tested; neither function is called.
  auto proc = GetProcAddress(LoadLibraryA("shell32.dll"), "SHGetSpecialFolderPathA");
  EXPECT_NE(proc, nullptr);
  EXPECT_NE(GetProcAddress(LoadLibraryA("shell32.dll"), "SHGetFolderPathA"), nullptr);
}

TEST(Aliases, AreasRegisterMoreFunctions) {
  // Static storage lets the lambda use the counter without capturing it, and only a lambda without
  // captures converts to a plain function pointer.
  static int calls = 0;
  platform::RegisterAliasExports(
      "riched20.dll",
      {{"KrTestProbe", reinterpret_cast<FARPROC>(+[]() -> INT_PTR { return ++calls; })}});
  // Registered with ".dll" but loaded without it: both names must reach the same alias.
  auto probe = GetProcAddress(LoadLibraryA("riched20"), "KrTestProbe");
  ASSERT_NE(probe, nullptr);
  // The count of 1 shows that the pointer found really runs the registered function.
  EXPECT_EQ(probe(), 1);
}

}  // namespace
