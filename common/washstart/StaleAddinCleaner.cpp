/*
 * Decides from the recorded install folders whether the earlier edition's library still exists,
 * and deletes its registration if not. Run fills in the two names first, because the lookups build
 * their registry key and file path from them. Each lookup reads the registry afresh, so nothing is
 * cached between the steps.
 */
#include "common/washstart/StaleAddinCleaner.h"

#include <sys/stat.h>

#include <vector>

#include "platform/registry/registry.h"
#include "setup/washkit/WashkitRegistry.h"

namespace {

// The version key of a product below "Software\Korvanta".
std::string VersionKey(const std::string& product_name) {
  return "Software\\Korvanta\\" + product_name + "\\2.0\\";
}

// "InstallRoot" of a product's version key in one hive, "" when it cannot be read or is not
// absolute.
std::string ReadInstallRoot(HKEY hive, const std::string& product_name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(hive, VersionKey(product_name).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return {};
  std::vector<char> buffer(1024, '\0');
  DWORD type = 0;
  // One byte is held back so the text stays zero-terminated even if the stored value is not. A
  // value above 1023 bytes makes the query fail and counts as no root.
  DWORD size = static_cast<DWORD>(buffer.size() - 1);
  const LSTATUS rc = RegQueryValueExA(key, "InstallRoot", nullptr, &type,
                                      reinterpret_cast<LPBYTE>(buffer.data()), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return {};
  const std::string root(buffer.data());
  return !root.empty() && root[0] == '/' ? root : std::string();
}

}  // namespace

std::vector<std::string> StaleAddinCleaner::GetInstallRoots() const {
  std::vector<std::string> roots;
  for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    std::string root = ReadInstallRoot(hive, m_productName);
    if (!root.empty()) roots.push_back(std::move(root));
  }
  return roots;
}

std::string StaleAddinCleaner::GetInstallRoot() const {
  const std::vector<std::string> roots = GetInstallRoots();
  return roots.empty() ? std::string() : roots.front();
}

bool StaleAddinCleaner::IsAddinPresent() const {
  for (std::string folder : GetInstallRoots()) {
    // Reading the last character is valid because GetInstallRoots drops empty roots. "/opt/x" and
    // "/opt/x/" both lead to "/opt/x/BrevixOutlook.dll".
    if (folder.back() != '/') folder += '/';
    struct stat st {};
    if (stat((folder + m_libraryName).c_str(), &st) == 0 && S_ISREG(st.st_mode)) return true;
  }
  return false;
}

int StaleAddinCleaner::Run() {
  m_productName = kProductName;
  m_libraryName = kLibraryName;
  // An installation whose library is in any recorded folder is left alone.
  if (IsAddinPresent()) return kPresent;
  // Without a recorded folder there is no place where the library could be found missing, so
  // nothing is deleted.
  if (GetInstallRoots().empty()) return kNothingRecorded;
  washkit::CleanResult result =
      washkit::DeleteKeyTree(HKEY_LOCAL_MACHINE, "Software\\Korvanta\\", m_productName);
  // The later deletions run even when an earlier one failed; a read-only machine hive still loses
  // the user key, and the result is kRemovalFailed.
  result.Add(washkit::DeleteKeyTree(HKEY_CURRENT_USER, "Software\\Korvanta\\", m_productName));
  result.Add(washkit::DeleteValuesNamingLibrary(HKEY_LOCAL_MACHINE, washkit::kExtensionKey,
                                                {m_libraryName}));
  return result.Ok() ? kRemoved : kRemovalFailed;
}
