// Removes the registration of an installation whose add-in library is gone from its folder, so
// that Outlook does not keep trying to load it: the product's settings keys in both hives and
// every extension value that names the library. An installation whose library is there is left
// alone. Setup runs it before installing, never beside a live installation (whose install root
// holds no add-in library in this build).
#pragma once

#include <string>

#include "common/washstart/CleanerBase.h"

class StaleAddinCleaner : public CleanerBase {
 public:
  // What Run found.
  static constexpr int kPresent = 0;        // the library is there; nothing was touched
  static constexpr int kRemoved = 1;        // missing; whatever was registered is gone
  static constexpr int kRemovalFailed = 2;  // missing; some of the registration stays

  int Run() override;

  // The installation folder recorded for the product ("" when none, or not absolute).
  std::string GetInstallRoot() const;
  // Whether the folder is known and holds the library.
  bool IsAddinPresent() const;

 private:
  std::string m_productKey;   // below "Software\Korvanta"
  std::string m_libraryName;  // the add-in library's file name
};
