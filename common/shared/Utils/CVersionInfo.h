// The version record of one of our program or library files: the fixed numbers and the twelve
// strings of its string table, in the translation that best fits the user's language.
#pragma once

#include <string>

#include "platform/base/types.h"

// Looks a key up in a version record's translation table: 4-byte entries whose low 16 bits are the
// key (language in the low word, code page in the high word); `length` is in bytes and only whole
// entries count. Stores the first entry whose low word equals the key's and answers 1; with
// `byLowByte`, failing that, the first whose lowest byte (the primary language) equals the key's.
// Otherwise answers 0 and leaves `result` alone.
BOOL FindKeyedEntry(const void* table, UINT length, DWORD key, DWORD* result, BOOL byLowByte);

class CVersionInfo {
 public:
  CVersionInfo();
  virtual ~CVersionInfo();
  // Zeroes the numbers and empties the texts.
  virtual void Reset();

  // True when the file's version record was read; false leaves the record reset.
  bool Read(const std::string& path);
  // Read for the module's file; null means the program itself.
  bool ReadModule(HMODULE module);

  // The four parts of the file version (high and low halves of the high word, then of the low).
  WORD GetFileVersionPart(int index) const;
  // One number of the file version for the about box: index 3 is the most significant, 0 the
  // least; any other index gives 0.
  DWORD GetVersionPart(int index) const;
  // "a.b.c.d" of the file version.
  std::string GetFileVersionText() const;

  // The fixed information, in the record's order.
  DWORD m_signature = 0;
  DWORD m_strucVersion = 0;
  DWORD m_fileVersionMS = 0;
  DWORD m_fileVersionLS = 0;
  DWORD m_productVersionMS = 0;
  DWORD m_productVersionLS = 0;
  DWORD m_fileFlagsMask = 0;
  DWORD m_fileFlags = 0;
  DWORD m_fileOS = 0;
  DWORD m_fileType = 0;
  DWORD m_fileSubtype = 0;
  DWORD m_fileDateMS = 0;
  DWORD m_fileDateLS = 0;

  // The strings of the same names, empty when absent.
  std::string m_companyName;
  std::string m_fileDescription;
  std::string m_fileVersion;
  std::string m_internalName;
  std::string m_legalCopyright;
  std::string m_originalFileName;
  std::string m_productName;
  std::string m_productVersion;
  std::string m_comments;
  std::string m_legalTrademarks;
  std::string m_privateBuild;
  std::string m_specialBuild;
};
