// What the country table needs from its owner: the log, the last-error slot, the installation
// folder, the country names of the language files, the product's registry key and the reading of
// its configuration files.
#pragma once

#include <string>

class KrCountryContext {
 public:
  virtual ~KrCountryContext() = default;
  virtual void Log(int level, const char* method, const std::string& text) = 0;
  virtual void SetLastError(const std::string& key) = 0;
  virtual std::string GetInstallPath() = 0;
  virtual std::string LookupName(const std::string& key) = 0;
  virtual std::string GetRegistryKey() = 0;
  // The whole file, or false when it cannot be opened or read.
  virtual bool ReadConfigFile(const std::string& path, std::string& content) = 0;
};
