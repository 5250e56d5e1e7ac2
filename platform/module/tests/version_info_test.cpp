/*
 * Runs the version functions against real files on disk: the test library, the test program
 * itself, a library without a record, and copies damaged or stripped in the sandbox. Most tests go
 * through ReadBlock, which asks for the size, fills a block and checks the bytes behind it, and
 * then query that block through Fixed or VerQueryValueA. The returned pointers lead into the
 * block, so each test keeps its block alive while it reads them. Lengths, handles and the last
 * error are preset to odd values, so that a value the call did not write shows up as a failure.
 */
#include "platform/module/version_info.h"

#include "platform/module/library.h"
#include "platform/testing/sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string kLibrary = KR_MODULE_TEST_LIBRARY;
const std::string kPlainLibrary = KR_MODULE_PLAIN_LIBRARY;
// Blocks hold char, which may be signed, so this value is cast to char when stored and the bytes
// are cast back to unsigned char when compared. Without the second cast a stored 0xbd could read
// as -67 and not match.
constexpr unsigned char kMarker = 0xbd;

// Reads a file's version block, with marker bytes after it.
std::vector<char> ReadBlock(const std::string& file) {
  // Preset to a non-zero value so that the check for 0 below proves the call wrote it.
  DWORD handle = 0xdeadbeef;
  const DWORD size = GetFileVersionInfoSizeA(file.c_str(), &handle);
  EXPECT_GT(size, 0u) << file << ": error " << GetLastError();
  EXPECT_EQ(handle, 0u);
  // The 16 extra bytes lie beyond the length passed to GetFileVersionInfoA. A fill that writes
  // more than the announced size changes one of them, and the loop below names its index.
  std::vector<char> block(size + 16, static_cast<char>(kMarker));
  EXPECT_TRUE(GetFileVersionInfoA(file.c_str(), 0, size, block.data()))
      << file << ": error " << GetLastError();
  for (size_t i = size; i < block.size(); ++i)
    EXPECT_EQ(static_cast<unsigned char>(block[i]), kMarker) << "overflow at " << i;
  return block;
}

// Queries the root path and returns a pointer into the caller's block, which must outlive it. A
// temporary block passed here would leave the result dangling.
const VS_FIXEDFILEINFO* Fixed(const std::vector<char>& block) {
  LPVOID data = reinterpret_cast<LPVOID>(0xdeadbeef);
  UINT length = 0xdeadbeef;
  EXPECT_TRUE(VerQueryValueA(block.data(), "\\", &data, &length));
  EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  return static_cast<const VS_FIXEDFILEINFO*>(data);
}

using VersionInfoTest = platform::testing::SandboxTest;

TEST_F(VersionInfoTest, FixedInformationOfTheTestLibrary) {
  const auto block = ReadBlock(kLibrary);
  const VS_FIXEDFILEINFO* fixed = Fixed(block);
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwStrucVersion, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00040006u) << std::hex << fixed->dwFileVersionMS;
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000005u) << std::hex << fixed->dwFileVersionLS;
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00040006u);
  // The product version text is "4.6", and numbers left out of a version count as 0.
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  EXPECT_EQ(fixed->dwFileType, VFT_DLL);
  EXPECT_EQ(fixed->dwFileOS, VOS_NT_WINDOWS32);
  EXPECT_EQ(fixed->dwFileFlags, 0u);
}

TEST_F(VersionInfoTest, TranslationOfTheTestLibrary) {
  const auto block = ReadBlock(kLibrary);
  LPVOID data = nullptr;
  UINT length = 0xdeadbeef;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &data, &length));
  ASSERT_EQ(length, 4u);
  DWORD translation = 0;
  // Copied out rather than read through a cast pointer, so the test relies on no alignment of the
  // answer.
  std::memcpy(&translation, data, 4);
  // The language 0x041D sits in the low word and the code page 0x04E4 in the high word. The string
  // paths write the language first, so the same pair is spelled 041D04E4 there.
  EXPECT_EQ(translation, 0x04E4041Du) << std::hex << translation;
}

TEST_F(VersionInfoTest, QueryPaths) {
  const auto block = ReadBlock(kLibrary);
  // The cases cover exact and differently cased names, then paths that must fail: an absent name,
  // another translation, a key one digit short, paths that stop at an inner node, and an unknown
  // root. "#Lang" fails although the record carries it, since names starting with '#' are kept out
  // of the string table.
  struct Case {
    const char* path;
    const char* value;  // null: the query fails
  } cases[] = {
      {"\\StringFileInfo\\041D04E4\\CompanyName", "Korvanta AB"},
      {"\\StringFileInfo\\041d04e4\\companyname", "Korvanta AB"},
      {"\\StringFileInfo\\041D04E4\\FileDescription", "Module test library"},
      {"\\StringFileInfo\\041D04E4\\FileVersion", "4.6.0.5"},
      {"\\StringFileInfo\\041D04E4\\ProductVersion", "4.6"},
      {"\\StringFileInfo\\041D04E4\\ProductName", "Korvanta Messaging"},
      {"\\StringFileInfo\\041D04E4\\InternalName", "KrModuleTest"},
      {"\\StringFileInfo\\041D04E4\\OriginalFileName", "KrModuleTest.dll"},
      {"\\StringFileInfo\\041D04E4\\LegalCopyright",
       "Copyright (C) Korvanta; all \"rights\" reserved\\"},
      {"\\stringfileinfo\\041D04E4\\CompanyName", "Korvanta AB"},
      {"\\StringFileInfo\\041D04E4\\Comments", nullptr},
      {"\\StringFileInfo\\040904E4\\CompanyName", nullptr},
      {"\\StringFileInfo\\041D04E\\CompanyName", nullptr},
      {"\\StringFileInfo\\041D04E4", nullptr},
      {"\\StringFileInfo", nullptr},
      {"\\VarFileInfo", nullptr},
      {"\\VarFileInfo\\Translations", nullptr},
      {"\\Nothing", nullptr},
      {"\\StringFileInfo\\041D04E4\\#Lang", nullptr},
  };
  for (const auto& c : cases) {
    // Reset for each case, so that a length or error left by the previous query cannot satisfy the
    // checks of this one.
    LPVOID data = reinterpret_cast<LPVOID>(0xdeadbeef);
    UINT length = 0xdeadbeef;
    SetLastError(0xdeadbeef);
    const BOOL ok = VerQueryValueA(block.data(), c.path, &data, &length);
    if (c.value == nullptr) {
      EXPECT_FALSE(ok) << c.path;
      EXPECT_EQ(length, 0u) << c.path;
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND)) << c.path;
    } else {
      ASSERT_TRUE(ok) << c.path;
      EXPECT_STREQ(static_cast<const char*>(data), c.value) << c.path;
      EXPECT_EQ(length, std::strlen(c.value) + 1) << c.path << ": the length counts the zero";
      // The answer must lie within the caller's block, as nobody frees a separate copy.
      const auto* p = static_cast<const char*>(data);
      EXPECT_TRUE(p > block.data() && p < block.data() + block.size()) << "points into the block";
    }
  }
}

// A null module asks for the path of the running program, so this reads the test binary's own
// record. The version words 0x00020000 and 0x00010007 stand for 2.0.1.7.
TEST_F(VersionInfoTest, ProgramRecordThroughItsModuleFileName) {
  char path[4096];
  ASSERT_GT(GetModuleFileNameA(nullptr, path, sizeof path), 0u);
  const auto block = ReadBlock(path);
  const VS_FIXEDFILEINFO* fixed = Fixed(block);
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->dwFileType, VFT_APP);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00020000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00010007u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00020000u) << "the product version defaults to the file's";
  LPVOID data = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &data, &length));
  DWORD translation = 0;
  std::memcpy(&translation, data, 4);
  EXPECT_EQ(translation, 0x04E40409u) << "English (US), windows-1252 by default";
  ASSERT_TRUE(
      VerQueryValueA(block.data(), "\\StringFileInfo\\040904E4\\ProductName", &data, &length));
  EXPECT_STREQ(static_cast<const char*>(data), "Korvanta tests");
}

TEST_F(VersionInfoTest, WindowsFileNamesFindOurFiles) {
  // Drops the three characters of ".so", so "X.so" is asked for as "X.dll". The lookup has to map
  // that back to the existing file, and likewise "path.exe" to "path".
  const std::string stem = kLibrary.substr(0, kLibrary.size() - 3);
  EXPECT_GT(GetFileVersionInfoSizeA((stem + ".dll").c_str(), nullptr), 0u);
  char path[4096];
  ASSERT_GT(GetModuleFileNameA(nullptr, path, sizeof path), 0u);
  EXPECT_GT(GetFileVersionInfoSizeA((std::string(path) + ".exe").c_str(), nullptr), 0u);
}

TEST_F(VersionInfoTest, RecordSurvivesStripping) {
  // An install may strip its binaries; the record is an allocated section and stays.
  if (std::system("strip --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no strip program";
  // Stripping works on a copy, because the other tests read the built library.
  const std::string copy = sandbox_.Path("stripped.so");
  std::filesystem::copy_file(kLibrary, copy);
  // The quotes keep a sandbox path with spaces as one shell argument.
  ASSERT_EQ(std::system(("strip --strip-all '" + copy + "'").c_str()), 0);
  const auto block = ReadBlock(copy);
  const VS_FIXEDFILEINFO* fixed = Fixed(block);
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00040006u);
}

TEST_F(VersionInfoTest, FilesWithoutARecord) {
  platform::testing::WriteFile(sandbox_.Path("notes.txt"), "not a program\n");
  // The literal is split because a hex escape takes all hex digits that follow, and the E of "ELF"
  // is one. The file holds just the four identification bytes, too few for an ELF header.
  platform::testing::WriteFile(sandbox_.Path("short.so"),
                               "\x7f"
                               "ELF");
  // A directory exists but is no binary, so it reports a bad format. "missing.dll" is tried as
  // "missing.so", which is absent too, and reports a missing file.
  struct Case {
    std::string file;
    DWORD error;
  } cases[] = {
      {kPlainLibrary, ERROR_RESOURCE_TYPE_NOT_FOUND},
      {sandbox_.Path("notes.txt"), ERROR_BAD_FORMAT},
      {sandbox_.Path("short.so"), ERROR_BAD_FORMAT},
      {sandbox_.root(), ERROR_BAD_FORMAT},
      {sandbox_.Path("missing.dll"), ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    DWORD handle = 0xdeadbeef;
    SetLastError(0xdeadbeef);
    EXPECT_EQ(GetFileVersionInfoSizeA(c.file.c_str(), &handle), 0u) << c.file;
    EXPECT_EQ(GetLastError(), c.error) << c.file;
    EXPECT_EQ(handle, 0u);
    // 64 bytes are fewer than the 68 of a bare block header. The file's own error is still
    // expected, which shows that the file is read before the buffer size is judged.
    std::vector<char> block(64, static_cast<char>(kMarker));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(GetFileVersionInfoA(c.file.c_str(), 0, 64, block.data())) << c.file;
    EXPECT_EQ(GetLastError(), c.error) << c.file;
    EXPECT_EQ(static_cast<unsigned char>(block[0]), kMarker);
  }
}

TEST_F(VersionInfoTest, DamagedFilesAreRefusedWithoutHarm) {
  const std::string original = platform::testing::ReadFile(kLibrary);
  // The patch below writes bytes 0x28 to 0x2F, so the file must at least hold a full 64-byte ELF
  // header.
  ASSERT_GT(original.size(), 64u);
  // Section headers placed far outside the file.
  std::string far = original;
  // Adding more than 100 to this offset wraps around 64 bits. A bounds check that simply adds the
  // table's size to the offset would then see a small number and accept it.
  const std::uint64_t huge = ~0ull - 100;
  std::memcpy(&far[0x28], &huge, sizeof huge);  // e_shoff of a 64-bit header
  platform::testing::WriteFile(sandbox_.Path("far.so"), far);
  // The file cut in half: the section headers at its end are gone.
  platform::testing::WriteFile(sandbox_.Path("cut.so"), original.substr(0, original.size() / 2));
  // The record's magic spoiled.
  std::string spoiled = original;
  // The first match is the one spoiled. The ELF structure stays intact, so the section is still
  // found and the failure comes from the record check, as ERROR_INVALID_DATA.
  const size_t magic = spoiled.find("KRVERSION1");
  ASSERT_NE(magic, std::string::npos);
  spoiled[magic] = 'X';
  platform::testing::WriteFile(sandbox_.Path("spoiled.so"), spoiled);

  struct Case {
    const char* name;
    DWORD error;
  } cases[] = {{"far.so", ERROR_BAD_FORMAT},
               {"cut.so", ERROR_BAD_FORMAT},
               {"spoiled.so", ERROR_INVALID_DATA}};
  for (const auto& c : cases) {
    SetLastError(0xdeadbeef);
    EXPECT_EQ(GetFileVersionInfoSizeA(sandbox_.Path(c.name).c_str(), nullptr), 0u) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
}

TEST_F(VersionInfoTest, SmallBlockAndBadArguments) {
  // The exact size is needed here: one byte less is the smallest shortfall that must be refused.
  const DWORD size = GetFileVersionInfoSizeA(kLibrary.c_str(), nullptr);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size, static_cast<char>(kMarker));
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(GetFileVersionInfoA(kLibrary.c_str(), 0, size - 1, block.data()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(static_cast<unsigned char>(block[0]), kMarker) << "a small block stays untouched";

  SetLastError(0xdeadbeef);
  EXPECT_FALSE(GetFileVersionInfoA(kLibrary.c_str(), 0, size, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // Zeros carry no block magic. The buffer is larger than a block header because VerQueryValueA
  // copies a whole header before it looks at the magic.
  std::vector<char> foreign(256, 0);
  LPVOID data = nullptr;
  UINT length = 0xdeadbeef;
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(VerQueryValueA(foreign.data(), "\\", &data, &length));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(length, 0u);
}

}  // namespace
