/*
 * Reads a version record from an ELF section and serves it through the Windows version calls.
 * ReadBlock resolves the file name, fetches the section and has BuildBlock turn it into one flat
 * block, a header followed by the strings. The size call and the fill call both build that block
 * afresh from the file, so nothing is cached between them. VerQueryValueA needs no file: it checks
 * the block's header and answers with pointers into the caller's memory.
 */
#include "platform/module/version_info.h"

#include "platform/module/elf_section.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace {

constexpr char kSectionName[] = "kr_version";
constexpr char kRecordMagic[] = "KRVERSION1";  // followed by a zero byte
// Stored little-endian, the bytes in memory read K, R, V, B.
constexpr DWORD kBlockMagic = 0x4256524Bu;     // "KRVB"

// The block GetFileVersionInfoA fills: this header, then the string table as name and value
// pairs, each ended by a zero byte.
struct BlockHeader {
  DWORD magic;
  // Bytes of the whole block, header and string table together; VerQueryValueA ends its walk
  // there.
  DWORD size;
  VS_FIXEDFILEINFO fixed;
  DWORD translation;  // language in the low word, code page in the high word
  DWORD string_count;
};

// A directory counts as existing, and any failure of stat counts as missing.
bool FileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

bool EndsWithNoCase(const std::string& text, const char* tail) {
  const size_t n = std::strlen(tail);
  // The length test comes first, as the pointer would otherwise start before the text.
  return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, tail) == 0;
}

// The system's texts name its files the Windows way; ours are "X.so" and "X".
std::string ResolveFile(const std::string& path) {
  // An existing file wins under its exact name, so a real "X.dll" is read as it is. A mapped name
  // is not checked here; if it is absent too, reading the section fails.
  if (FileExists(path)) return path;
  if (EndsWithNoCase(path, ".dll")) return path.substr(0, path.size() - 4) + ".so";
  if (EndsWithNoCase(path, ".exe")) return path.substr(0, path.size() - 4);
  return path;
}

// Takes exactly four hex digits, so a missing fact, which arrives as an empty text, fails. "041D"
// builds up as 0, 4, 0x41, 0x41D. On failure the value is left alone.
bool ParseHexWord(const std::string& text, WORD& value) {
  if (text.size() != 4) return false;
  unsigned v = 0;
  for (char c : text) {
    v <<= 4;
    if (c >= '0' && c <= '9')
      v |= static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      v |= static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      v |= static_cast<unsigned>(c - 'A' + 10);
    else
      return false;
  }
  value = static_cast<WORD>(v);
  return true;
}

// "a.b.c.d" (one to four numbers of 0..65535) into the two version words.
bool ParseVersion(const std::string& text, DWORD& ms, DWORD& ls) {
  DWORD parts[4] = {0, 0, 0, 0};
  size_t part = 0;
  bool digit_seen = false;
  for (char c : text) {
    if (c == '.') {
      // A dot needs a digit before it, so ".4" and "4..6" fail. The fourth dot is refused here,
      // which also keeps the index inside the array.
      if (!digit_seen || ++part == 4) return false;
      digit_seen = false;
    } else if (c >= '0' && c <= '9') {
      parts[part] = parts[part] * 10 + static_cast<DWORD>(c - '0');
      // Checked after each digit, so the product above stays at or below 655359 and cannot
      // overflow however long the text is.
      if (parts[part] > 0xFFFF) return false;
      digit_seen = true;
    } else {
      return false;
    }
  }
  // Refuses an empty text and one that ends in a dot.
  if (!digit_seen) return false;
  ms = (parts[0] << 16) | parts[1];
  ls = (parts[2] << 16) | parts[3];
  return true;
}

// Turns the section's record into a block; false (ERROR_INVALID_DATA) when it is damaged.
bool BuildBlock(const std::string& record, std::string& block, DWORD& error) {
  // Set first so that each early return below reports a damaged record; success replaces it at the
  // very end.
  error = ERROR_INVALID_DATA;
  const size_t magic_size = sizeof kRecordMagic;  // with its zero byte
  if (record.size() < magic_size || std::memcmp(record.data(), kRecordMagic, magic_size) != 0)
    return false;
  std::vector<std::pair<std::string, std::string>> strings;
  std::map<std::string, std::string> facts;
  size_t pos = magic_size;
  // Takes the next zero-terminated text and moves past its zero. It fails when no zero is left,
  // which is how a truncated record is noticed.
  auto next = [&](std::string& out) {
    const size_t end = record.find('\0', pos);
    if (end == std::string::npos) return false;
    out = record.substr(pos, end - pos);
    pos = end + 1;
    return true;
  };
  // Names and values alternate until an empty name ends the record; bytes after that are ignored.
  // An empty value is allowed.
  for (;;) {
    std::string name, value;
    if (!next(name)) return false;
    if (name.empty()) break;
    if (!next(value)) return false;
    if (name[0] == '#')
      facts[name] = value;
    else
      strings.emplace_back(std::move(name), std::move(value));
  }

  BlockHeader header{};
  header.magic = kBlockMagic;
  header.fixed.dwSignature = VS_FFI_SIGNATURE;
  header.fixed.dwStrucVersion = VS_FFI_STRUCVERSION;
  header.fixed.dwFileFlagsMask = VS_FFI_FILEFLAGSMASK;
  header.fixed.dwFileOS = VOS_NT_WINDOWS32;
  // A missing fact reads as an empty text: for the file type that means unknown, for language or
  // code page the record is refused below.
  const std::string type = facts["#FileType"];
  header.fixed.dwFileType = type == "1" ? VFT_APP : type == "2" ? VFT_DLL : VFT_UNKNOWN;
  WORD lang = 0, codepage = 0;
  if (!ParseHexWord(facts["#Lang"], lang) || !ParseHexWord(facts["#Codepage"], codepage))
    return false;
  header.translation = static_cast<DWORD>(lang) | (static_cast<DWORD>(codepage) << 16);
  // A record without these strings passes and keeps zeros in the version words, but a version that
  // does not parse makes the whole record invalid.
  for (const auto& [name, value] : strings) {
    if (strcasecmp(name.c_str(), "FileVersion") == 0 &&
        !ParseVersion(value, header.fixed.dwFileVersionMS, header.fixed.dwFileVersionLS))
      return false;
    if (strcasecmp(name.c_str(), "ProductVersion") == 0 &&
        !ParseVersion(value, header.fixed.dwProductVersionMS, header.fixed.dwProductVersionLS))
      return false;
  }
  header.string_count = static_cast<DWORD>(strings.size());

  std::string body;
  for (const auto& [name, value] : strings) {
    body.append(name).push_back('\0');
    body.append(value).push_back('\0');
  }
  header.size = static_cast<DWORD>(sizeof header + body.size());
  block.assign(reinterpret_cast<const char*>(&header), sizeof header);
  block += body;
  error = ERROR_SUCCESS;
  return true;
}

bool ReadBlock(LPCSTR file, std::string& block) {
  if (file == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::string record;
  DWORD error = ERROR_SUCCESS;
  // The block is built only after the section was read, so the error belongs to the step that
  // failed.
  if (!platform::ReadElfSection(ResolveFile(file), kSectionName, record, error) ||
      !BuildBlock(record, block, error)) {
    SetLastError(error);
    return false;
  }
  return true;
}

// Splits "\A\B\C" into its parts; empty parts (doubled or leading separators) are skipped.
std::vector<std::string> SplitPath(const char* path) {
  std::vector<std::string> parts;
  std::string current;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '\\') {
      if (!current.empty()) parts.push_back(std::move(current));
      // A moved-from string has no specified content, so it is emptied before the next part is
      // collected.
      current.clear();
    } else {
      current.push_back(*p);
    }
  }
  if (!current.empty()) parts.push_back(std::move(current));
  return parts;
}

bool Is(const std::string& a, const char* b) {
  return strcasecmp(a.c_str(), b) == 0;
}

}  // namespace

DWORD GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle) {
  if (lpdwHandle != nullptr) *lpdwHandle = 0;
  std::string block;
  if (!ReadBlock(lptstrFilename, block)) return 0;
  return static_cast<DWORD>(block.size());
}

BOOL GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData) {
  if (lpData == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string block;
  if (!ReadBlock(lptstrFilename, block)) return FALSE;
  // Judged after the file was read, so a bad file reports its own error even with a small buffer.
  if (block.size() > dwLen) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(lpData, block.data(), block.size());
  return TRUE;
}

BOOL VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen) {
  // Zeroed before any check, so that each failing return leaves a length of 0.
  if (puLen != nullptr) *puLen = 0;
  if (pBlock == nullptr || lpSubBlock == nullptr || lplpBuffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  BlockHeader header;
  // Copies a full header before the magic is known, so the caller's memory must hold at least that
  // many bytes.
  std::memcpy(&header, pBlock, sizeof header);
  if (header.magic != kBlockMagic || header.size < sizeof header) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto* base = static_cast<const char*>(pBlock);
  auto answer = [&](const void* data, size_t length) {
    *lplpBuffer = const_cast<void*>(data);
    if (puLen != nullptr) *puLen = static_cast<UINT>(length);
    return TRUE;
  };

  const auto parts = SplitPath(lpSubBlock);
  // "\" and an empty path both split into no parts and mean the fixed information.
  if (parts.empty()) return answer(base + offsetof(BlockHeader, fixed), sizeof(VS_FIXEDFILEINFO));
  if (parts.size() == 2 && Is(parts[0], "VarFileInfo") && Is(parts[1], "Translation"))
    return answer(base + offsetof(BlockHeader, translation), sizeof(DWORD));
  if (parts.size() == 3 && Is(parts[0], "StringFileInfo")) {
    char key[9];
    // Language first, then code page: a translation of 0x04E4041D becomes "041D04E4", eight digits
    // and the closing zero.
    std::snprintf(key, sizeof key, "%04X%04X", header.translation & 0xFFFFu,
                  header.translation >> 16);
    if (Is(parts[1], key)) {
      // Walk the string table inside the block's own size.
      const char* p = base + sizeof header;
      const char* end = base + header.size;
      for (DWORD i = 0; i < header.string_count && p < end; ++i) {
        const char* name = p;
        const auto* name_end = static_cast<const char*>(std::memchr(name, '\0', end - name));
        if (name_end == nullptr) break;
        const char* value = name_end + 1;
        // A name that ends exactly at the block's end has no value, and the search must not start
        // there.
        const auto* value_end =
            value < end ? static_cast<const char*>(std::memchr(value, '\0', end - value)) : nullptr;
        if (value_end == nullptr) break;
        // The first matching name wins. The length includes the zero, so "4.6" answers 4.
        if (Is(parts[2], name)) return answer(value, static_cast<size_t>(value_end - value) + 1);
        p = value_end + 1;
      }
    }
  }
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return FALSE;
}
