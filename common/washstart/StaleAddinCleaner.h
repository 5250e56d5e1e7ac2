// Removes the registration of the earlier product edition ("Brevix Outlook") when its add-in
// library is gone from its folder, so that Outlook does not keep trying to load it: that
// edition's settings keys in both hives and every extension value that names its library. An
// earlier edition whose library is there is left alone, and the current product's own keys
// ("Software\Korvanta\OutlookAddin") and extension values are never read nor touched: setup
// runs this beside a live installation of the current product.
#pragma once

#include <string>
#include <vector>

#include "common/washstart/CleanerBase.h"

class StaleAddinCleaner : public CleanerBase {
 public:
  // What Run found.
  static constexpr int kPresent = 0;          // the library is there; nothing was touched
  static constexpr int kNothingRecorded = 0;  // no installation folder recorded; nothing touched
  static constexpr int kRemoved = 1;          // missing; the registration was removed
  static constexpr int kRemovalFailed = 2;    // missing; some of the registration stays

  int Run() override;

  // The earlier edition's product name (its key below "Software\Korvanta") and the file name of
  // its add-in library, a Windows library name its extension values still carry.
  static constexpr const char* kProductName = "Brevix Outlook";
  static constexpr const char* kLibraryName = "BrevixOutlook.dll";

  // The installation folders recorded for the earlier edition that can be used: the user hive's,
  // then the machine hive's, each only when absolute. A value the user hive holds but that cannot
  // be used does not hide the machine hive's.
  std::vector<std::string> GetInstallRoots() const;
  // The first of them, "" when there is none.
  std::string GetInstallRoot() const;
  // Whether one of them holds the library.
  bool IsAddinPresent() const;

 private:
  std::string m_productName;  // below "Software\Korvanta"
  std::string m_libraryName;  // the add-in library's file name
};
