// Removes the registration of an installation whose add-in library is gone from its folder, so
// that Outlook does not keep trying to load it: the product's settings keys in both hives and
// every extension value that names the library. An installation whose library is there is left
// alone. Setup runs it before installing, never beside a live installation (whose install root
// holds no add-in library in this build).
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

  // The installation folders recorded for the product that can be used: the user hive's, then
  // the machine hive's, each only when absolute. A value the user hive holds but that cannot be
  // used does not hide the machine hive's.
  std::vector<std::string> GetInstallRoots() const;
  // The first of them, "" when there is none.
  std::string GetInstallRoot() const;
  // Whether one of them holds the library.
  bool IsAddinPresent() const;

 private:
  std::string m_productKey;   // below "Software\Korvanta"
  std::string m_libraryName;  // the add-in library's file name
};
