/*
 * Checks string loading and resource lookup against tables linked into the test program and into a
 * small library, and against the program's own file opened as data. A null module stands for the
 * running program, and the ids come from test_resources.h. Buffers are filled with a known byte
 * first, so that both missing writes and writes past the end show up. The error tests read
 * GetLastError right after the call they judge.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/base/process_facts.h"
#include "platform/resources/resources.h"
#include "platform/resources/templates.h"
#include "platform/resources/tests/test_resources.h"

extern "C" HMODULE kr_resources_test_library_handle();

namespace {

using namespace platform::resources;

std::string ProgramPath() {
  char buffer[4096];
  // readlink adds no ending zero, so the string is built from the returned length. A failure gives
  // an empty path.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

TEST(LoadStringA, ReadsPresentStrings) {
  struct Case {
    UINT id;
    const char* text;
  } cases[] = {{IDS_NAME, "Brevix Outlook"},
               {IDS_TEN, "0123456789"},
               {IDS_ACCENTS, "Caf\xE9"},
               {IDS_LAST_OF_BLOCK, "last"}};
  for (const auto& c : cases) {
    char buffer[64];
    std::memset(buffer, 0xBD, sizeof buffer);
    const int n = LoadStringA(nullptr, c.id, buffer, sizeof buffer);
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.text))) << c.id;
    EXPECT_STREQ(buffer, c.text) << c.id;
    // n is the index of the ending zero, so n + 1 is the first byte that must still hold the fill.
    EXPECT_EQ(static_cast<unsigned char>(buffer[n + 1]), 0xBD) << "wrote past the text " << c.id;
  }
}

TEST(LoadStringA, MissingOrEmptyStringsGiveZero) {
  // Ids 99 and 103 fall in block 7, which exists, at places 3 and 7; 113 is a defined but empty
  // string; 5000 asks for block 313; 0x10000 is refused before the lookup.
  for (UINT id : {99u, 103u, static_cast<UINT>(IDS_EMPTY), 5000u, 0x10000u}) {
    char buffer[8] = "xxxxxxx";
    // An error value planted beforehand proves that the call set its own.
    SetLastError(0xDEADBEEF);
    EXPECT_EQ(LoadStringA(nullptr, id, buffer, sizeof buffer), 0) << id;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND)) << id;
    EXPECT_EQ(buffer[0], '\0') << id;
  }
}

TEST(LoadStringA, HonoursTheBufferSize) {
  char buffer[8];
  std::memset(buffer, 0xBD, sizeof buffer);
  // Five characters of room: four of the text and the terminating zero.
  EXPECT_EQ(LoadStringA(nullptr, IDS_TEN, buffer, 5), 4);
  EXPECT_STREQ(buffer, "0123");
  EXPECT_EQ(static_cast<unsigned char>(buffer[5]), 0xBD);
  // Room for one byte holds only the ending zero, so no characters are copied.
  EXPECT_EQ(LoadStringA(nullptr, IDS_TEN, buffer, 1), 0);
  EXPECT_EQ(buffer[0], '\0');
  for (int size : {0, -1}) {
    // Unlike a failed lookup, a size of 0 or less must leave even the first byte alone.
    std::memset(buffer, 0xBD, sizeof buffer);
    EXPECT_EQ(LoadStringA(nullptr, IDS_TEN, buffer, size), 0);
    EXPECT_EQ(static_cast<unsigned char>(buffer[0]), 0xBD) << "size " << size << " wrote";
  }
}

TEST(FindResourceA, StringBlocksHoldSixteenIds) {
  // Id 100 lives in block 100 / 16 + 1 = 7, as its fifth string.
  HRSRC block = FindResourceA(nullptr, MAKEINTRESOURCEA(7), RT_STRING);
  ASSERT_NE(block, nullptr);
  const DWORD size = SizeofResource(nullptr, block);
  const void* bytes = LockResource(LoadResource(nullptr, block));
  auto texts = DecodeStringBlock(bytes, size);
  ASSERT_TRUE(texts);
  EXPECT_EQ((*texts)[100 % 16], "Brevix Outlook");
  // Block 7 starts at id (7 - 1) * 16 = 96, which has no string.
  EXPECT_EQ((*texts)[0], "");
}

TEST(FindResourceA, MissingTypeOrNameSetsItsError) {
  SetLastError(0);
  // The dialog type is present through IDD_SAMPLE, so only the name can be missing here.
  EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(9999), RT_DIALOG), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(23)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
}

TEST(FindResourceA, NamesMatchWithoutCaseAndNumbersByHash) {
  EXPECT_NE(FindResourceA(nullptr, "namedSample", RT_BITMAP), nullptr);
  // 501 is IDB_SAMPLE, so the text form and the number below reach the same bitmap.
  EXPECT_NE(FindResourceA(nullptr, "#501", RT_BITMAP), nullptr);
  EXPECT_NE(FindResourceExA(nullptr, RT_BITMAP, MAKEINTRESOURCEA(IDB_SAMPLE), 0x409), nullptr);
}

TEST(FindResourceA, EachModuleAnswersWithItsOwnTable) {
  // The library finds its handle from the address of one of its own functions, so no file name is
  // needed here.
  HMODULE library = kr_resources_test_library_handle();
  ASSERT_NE(library, nullptr);
  char buffer[64];
  EXPECT_GT(LoadStringA(library, IDS_LIBRARY, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "from the library");
  // IDS_NAME is in both tables with different texts, so an answer from the wrong module would be
  // noticed.
  EXPECT_GT(LoadStringA(library, IDS_NAME, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "the library's name");
  EXPECT_EQ(LoadStringA(nullptr, IDS_LIBRARY, buffer, sizeof buffer), 0);
  EXPECT_GT(LoadStringA(GetModuleHandleA(nullptr), IDS_NAME, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "Brevix Outlook");
}

TEST(FindResourceA, ABuiltProgramReadAsADataFile) {
  HMODULE data = LoadLibraryExA(ProgramPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(data, nullptr) << platform::LastLoaderMessage();
  // The same file must get a handle of its own, or the lookups below would be served by the
  // running program's table.
  EXPECT_NE(data, GetModuleHandleA(nullptr));
  char buffer[64];
  EXPECT_EQ(LoadStringA(data, IDS_NAME, buffer, sizeof buffer), 14);
  EXPECT_STREQ(buffer, "Brevix Outlook");
  DWORD size = 0;
  const void* dialog = FindResourceBytes(data, RT_DIALOG, MAKEINTRESOURCEA(IDD_SAMPLE), &size);
  ASSERT_NE(dialog, nullptr);
  // Decoding has to happen before FreeLibrary, because the bytes are only valid while the module
  // is loaded.
  auto decoded = DecodeDialog(dialog, size);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->title, "Sample");
  EXPECT_EQ(GetProcAddress(data, "main"), nullptr);
  EXPECT_TRUE(FreeLibrary(data));
  // Once freed, the handle must no longer find a table.
  EXPECT_EQ(LoadStringA(data, IDS_NAME, buffer, sizeof buffer), 0);
}

TEST(FindResourceA, DataFilesThatAreNotProgramsAreRefused) {
  const char* path = "/proc/self/cmdline";
  SetLastError(0);
  EXPECT_EQ(LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_FORMAT));
  EXPECT_EQ(LoadLibraryExA("relative.so", nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
}

}  // namespace
