/*
 * Reads a file's version resource once, in the constructor, and keeps its numbers and texts, so
 * the getters touch neither the file nor the raw block.
 */
#include "legacy/qbase/Gdi/QFileVersion.h"

#include <vector>

#include "legacy/qbase/Exception/QException.h"
#include "platform/base/errors.h"
#include "platform/module/version_info.h"

namespace {

[[noreturn]] void Throw(int line, int code) {
  throw QFileException(".\\File\\QFileVersion", "GetVersion", line, code,
                       static_cast<int>(GetLastError()));
}

std::string Joined(DWORD a, DWORD b, DWORD c, DWORD d) {
  return std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + "." +
         std::to_string(d);
}

}  // namespace

QFileVersion::QFileVersion(const std::string& file_name) : m_fileName(file_name) {
  // The size comes first because the block must be allocated to fit; zero means there is nothing
  // to read.
  const DWORD size = GetFileVersionInfoSizeA(file_name.c_str(), nullptr);
  if (size == 0) Throw(162, 21501);
  std::vector<char> block(size);
  if (!GetFileVersionInfoA(file_name.c_str(), 0, size, block.data())) Throw(170, 21502);
  void* value = nullptr;
  UINT length = 0;
  // The path "\" asks for the fixed root record; value then points into block, so the numbers are
  // copied before block goes.
  if (!VerQueryValueA(block.data(), "\\", &value, &length) || value == nullptr ||
      length < sizeof(VS_FIXEDFILEINFO))
    Throw(176, 21502);
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  m_fileMajor = HIWORD(fixed->dwFileVersionMS);
  m_fileMinor = LOWORD(fixed->dwFileVersionMS);
  m_fileBuild = HIWORD(fixed->dwFileVersionLS);
  m_fileRevision = LOWORD(fixed->dwFileVersionLS);
  m_productMajor = HIWORD(fixed->dwProductVersionMS);
  m_productMinor = LOWORD(fixed->dwProductVersionMS);
  m_productBuild = HIWORD(fixed->dwProductVersionLS);
  m_productRevision = LOWORD(fixed->dwProductVersionLS);
  m_fileVersion = Joined(m_fileMajor, m_fileMinor, m_fileBuild, m_fileRevision);
  m_productVersion = Joined(m_productMajor, m_productMinor, m_productBuild, m_productRevision);
}

DWORD QFileVersion::GetVersionPart(int part) const {
  switch (part) {
    case 2:
      return m_fileMinor;
    case 3:
      return m_fileBuild;
    case 4:
      return m_fileRevision;
    default:
      return m_fileMajor;
  }
}
