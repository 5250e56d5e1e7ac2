#include "common/washstart/StaleAddinCleaner.h"

#include <sys/stat.h>

#include "common/shared/Utils/ProductKey.h"
#include "setup/washkit/WashkitRegistry.h"

std::string StaleAddinCleaner::GetInstallRoot() const {
  return ProductKey::GetInstallRoot();
}

bool StaleAddinCleaner::IsAddinPresent() const {
  std::string folder = GetInstallRoot();
  if (folder.empty()) return false;
  if (folder.back() != '/') folder += '/';
  struct stat st {};
  return stat((folder + m_libraryName).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int StaleAddinCleaner::Run() {
  m_productKey = "OutlookAddin";
  m_libraryName = "BrevixOutlook.so";
  if (IsAddinPresent()) return kPresent;
  if (GetInstallRoot().empty()) return kRemoved;  // nothing recorded, nothing to remove
  washkit::CleanResult result =
      washkit::DeleteKeyTree(HKEY_LOCAL_MACHINE, "Software\\Korvanta\\", m_productKey);
  result.Add(washkit::DeleteKeyTree(HKEY_CURRENT_USER, "Software\\Korvanta\\", m_productKey));
  result.Add(washkit::DeleteValuesNamingLibrary(HKEY_LOCAL_MACHINE, washkit::kExtensionKey,
                                                {m_libraryName}));
  return result.Ok() ? kRemoved : kRemovalFailed;
}
