// The version record of a file (our programs and libraries carry one), read at construction:
// file and product version as four numbers each and as "a.b.c.d" texts. A file without a record
// throws QFileException 21501; a record that cannot be read, 21502.
#pragma once

#include <string>

#include "platform/base/types.h"

class QFileVersion {
 public:
  explicit QFileVersion(const std::string& file_name);
  virtual ~QFileVersion() = default;

  // 2 minor, 3 build, 4 revision, any other part the major number (of the file version).
  DWORD GetVersionPart(int part) const;

  DWORD GetFileMajor() const { return m_fileMajor; }
  DWORD GetFileMinor() const { return m_fileMinor; }
  DWORD GetFileBuild() const { return m_fileBuild; }
  DWORD GetFileRevision() const { return m_fileRevision; }
  DWORD GetProductMajor() const { return m_productMajor; }
  DWORD GetProductMinor() const { return m_productMinor; }
  DWORD GetProductBuild() const { return m_productBuild; }
  DWORD GetProductRevision() const { return m_productRevision; }
  const std::string& GetFileVersion() const { return m_fileVersion; }
  const std::string& GetProductVersion() const { return m_productVersion; }
  const std::string& GetFileName() const { return m_fileName; }

 private:
  DWORD m_fileMajor = 0;
  DWORD m_fileMinor = 0;
  DWORD m_fileBuild = 0;
  DWORD m_fileRevision = 0;
  DWORD m_productMajor = 0;
  DWORD m_productMinor = 0;
  DWORD m_productBuild = 0;
  DWORD m_productRevision = 0;
  std::string m_fileVersion;
  std::string m_productVersion;
  std::string m_fileName;
};
