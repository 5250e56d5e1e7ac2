/*
 * Reads the version resource of a file or loaded module into plain members and hands out the
 * version in parts or as text. Read clears the object, loads the whole resource block, copies the
 * fixed numbers, then picks one language and copies the named strings for it. ReadModule only
 * finds the path and passes it to Read. The language choice rests on a general search over a table
 * of DWORDs that tries exact keys before near ones. The version getters use the fixed numbers, so
 * they give zeros until a read has filled them.
 */
#include "common/shared/Utils/CVersionInfo.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/base/process_facts.h"
#include "platform/module/system_info.h"
#include "platform/module/version_info.h"

namespace {

struct Translation {
  WORD language;
  WORD codePage;
};

// The entry for the user's language, else one of its primary language, else a neutral one, else
// an English one, else the first.
Translation ChooseTranslation(const std::vector<Translation>& entries) {
  // Packs each pair with the language in the low word and the code page in the high word, the
  // layout the search expects. Language 0x0409 with code page 0x04B0 becomes 0x04B00409.
  std::vector<DWORD> table;
  for (const Translation& t : entries) table.push_back(MAKELONG(t.language, t.codePage));
  const UINT bytes = static_cast<UINT>(table.size() * sizeof(DWORD));
  DWORD chosen = 0;
  // Each call tries the whole language id before its low byte. For a user with 0x0407 and entries
  // 0x0409 and 0x0807, no id is equal, but the low byte 07 picks 0x0807. The key 0x0009 finds
  // 0x0409 in the same way.
  if (FindKeyedEntry(table.data(), bytes, GetUserDefaultLangID(), &chosen, TRUE) ||
      FindKeyedEntry(table.data(), bytes, 0x0000, &chosen, TRUE) ||
      FindKeyedEntry(table.data(), bytes, 0x0009, &chosen, TRUE))
    return {LOWORD(chosen), HIWORD(chosen)};
  // Needs at least one entry, which Read makes sure of before calling.
  return entries.front();
}

}  // namespace

// Returns the first whole entry whose low word equals that of the key. The length is in bytes, and
// a remainder shorter than a DWORD is ignored. When nothing matches, the result is left unchanged.
BOOL FindKeyedEntry(const void* table, UINT length, DWORD key, DWORD* result, BOOL byLowByte) {
  if (!table || !result) return FALSE;
  const size_t count = length / sizeof(DWORD);
  const auto entry = [table](size_t i) {
    // Copied byte by byte because the table may come from a raw block with no alignment for a
    // DWORD.
    DWORD value;
    std::memcpy(&value, static_cast<const BYTE*>(table) + i * sizeof(DWORD), sizeof value);
    return value;
  };
  for (size_t i = 0; i < count; ++i) {
    if (LOWORD(entry(i)) == LOWORD(key)) {
      *result = entry(i);
      return TRUE;
    }
  }
  // A second pass, not a second test in the first loop, so that an exact match late in the table
  // still beats a near match at its start.
  if (byLowByte) {
    for (size_t i = 0; i < count; ++i) {
      if (LOBYTE(entry(i)) == LOBYTE(key)) {
        *result = entry(i);
        return TRUE;
      }
    }
  }
  return FALSE;
}

CVersionInfo::CVersionInfo() {
  Reset();
}

CVersionInfo::~CVersionInfo() = default;

void CVersionInfo::Reset() {
  m_signature = m_strucVersion = m_fileVersionMS = m_fileVersionLS = 0;
  m_productVersionMS = m_productVersionLS = m_fileFlagsMask = m_fileFlags = 0;
  m_fileOS = m_fileType = m_fileSubtype = m_fileDateMS = m_fileDateLS = 0;
  for (std::string* text :
       {&m_companyName, &m_fileDescription, &m_fileVersion, &m_internalName, &m_legalCopyright,
        &m_originalFileName, &m_productName, &m_productVersion, &m_comments, &m_legalTrademarks,
        &m_privateBuild, &m_specialBuild}) {
    text->clear();
  }
}

// True means that the block could be loaded. The fixed numbers or the strings may still be missing
// from it, and those members then stay zero or empty.
bool CVersionInfo::Read(const std::string& path) {
  // Clearing first means that a failed read leaves nothing of an earlier file behind.
  Reset();
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
  if (size == 0) return false;
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoA(path.c_str(), 0, size, block.data())) return false;

  // The queries below return pointers into the block, which goes away with this method, so
  // everything kept is copied out.
  void* value = nullptr;
  UINT length = 0;
  // The size has to match exactly before the structure is copied, or the copy could run past the
  // value.
  if (VerQueryValueA(block.data(), "\\", &value, &length) && length == sizeof(VS_FIXEDFILEINFO)) {
    VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, value, sizeof(fixed));
    m_signature = fixed.dwSignature;
    m_strucVersion = fixed.dwStrucVersion;
    m_fileVersionMS = fixed.dwFileVersionMS;
    m_fileVersionLS = fixed.dwFileVersionLS;
    m_productVersionMS = fixed.dwProductVersionMS;
    m_productVersionLS = fixed.dwProductVersionLS;
    m_fileFlagsMask = fixed.dwFileFlagsMask;
    m_fileFlags = fixed.dwFileFlags;
    m_fileOS = fixed.dwFileOS;
    m_fileType = fixed.dwFileType;
    m_fileSubtype = fixed.dwFileSubtype;
    m_fileDateMS = fixed.dwFileDateMS;
    m_fileDateLS = fixed.dwFileDateLS;
  }

  std::vector<Translation> translations;
  if (VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length)) {
    const auto* words = static_cast<const WORD*>(value);
    // The length is in bytes and each entry is two words: 8 bytes are 4 words, giving entries at 0
    // and 2. The i + 1 test drops a single word left at the end.
    for (UINT i = 0; i + 1 < length / sizeof(WORD); i += 2) {
      translations.push_back({words[i], words[i + 1]});
    }
  }
  // The string paths contain the language and code page, so without a translation no string is
  // looked up.
  if (!translations.empty()) {
    const Translation chosen = ChooseTranslation(translations);
    const std::pair<const char*, std::string*> names[] = {
        {"CompanyName", &m_companyName},
        {"FileDescription", &m_fileDescription},
        {"FileVersion", &m_fileVersion},
        {"InternalName", &m_internalName},
        {"LegalCopyright", &m_legalCopyright},
        {"OriginalFileName", &m_originalFileName},
        {"ProductName", &m_productName},
        {"ProductVersion", &m_productVersion},
        {"Comments", &m_comments},
        {"LegalTrademarks", &m_legalTrademarks},
        {"PrivateBuild", &m_privateBuild},
        {"SpecialBuild", &m_specialBuild},
    };
    char prefix[32];
    std::snprintf(prefix, sizeof(prefix), "\\StringFileInfo\\%04X%04X\\", chosen.language,
                  chosen.codePage);
    for (const auto& [name, target] : names) {
      const std::string query = std::string(prefix) + name;
      // A name that is absent for the chosen language leaves its member empty. Other languages are
      // not tried for it.
      if (VerQueryValueA(block.data(), query.c_str(), &value, &length) && value != nullptr) {
        *target = static_cast<const char*>(value);
      }
    }
  }
  return true;
}

bool CVersionInfo::ReadModule(HMODULE module) {
  std::vector<char> path(4096, '\0');
  const DWORD length = GetModuleFileNameA(module, path.data(), static_cast<DWORD>(path.size()));
  // A length equal to the buffer size means that the path was cut off, and a shortened path could
  // name another file. The object is cleared here because Read is not reached.
  if (length == 0 || length >= path.size()) {
    Reset();
    return false;
  }
  return Read(std::string(path.data(), length));
}

DWORD CVersionInfo::GetVersionPart(int index) const {
  switch (index) {
    case 3:
      return HIWORD(m_fileVersionMS);
    case 2:
      return LOWORD(m_fileVersionMS);
    case 1:
      return HIWORD(m_fileVersionLS);
    case 0:
      return LOWORD(m_fileVersionLS);
    default:
      return 0;
  }
}

WORD CVersionInfo::GetFileVersionPart(int index) const {
  switch (index) {
    case 0:
      return static_cast<WORD>(m_fileVersionMS >> 16);
    case 1:
      return static_cast<WORD>(m_fileVersionMS & 0xFFFF);
    case 2:
      return static_cast<WORD>(m_fileVersionLS >> 16);
    case 3:
      return static_cast<WORD>(m_fileVersionLS & 0xFFFF);
    default:
      return 0;
  }
}

std::string CVersionInfo::GetFileVersionText() const {
  char text[32];
  std::snprintf(text, sizeof(text), "%d.%d.%d.%d", GetFileVersionPart(0), GetFileVersionPart(1),
                GetFileVersionPart(2), GetFileVersionPart(3));
  return text;
}
