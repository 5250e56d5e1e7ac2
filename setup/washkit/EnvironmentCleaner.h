// Removes what an installation of the product left behind, so that a new one starts clean: the
// product's settings keys in both hives, the add-in's extension value, the COM registrations of
// the engine, the form server's form class and the address book, and Outlook's extension cache
// files; it writes the reset value that makes Outlook read its extensions again.
#pragma once

#include <string>

#include "setup/washkit/WashkitRegistry.h"

class EnvironmentCleaner {
 public:
  // The extension value's name; empty: every value whose library is the add-in's goes.
  void SetProduct(const std::string& name) { m_product = name; }
  const std::string& GetProduct() const { return m_product; }

  // The registry clean-up; every step runs, whatever an earlier one left behind.
  washkit::CleanResult Clean();
  // The first "extend.dat" and the first "outcmd.dat" found, in the application data, the local
  // application data and the Windows folder.
  washkit::CleanResult DeleteOutlookCacheFiles();

  // The product name of a command line: the first argument starting with "/prod:" without it,
  // joined by blanks with every later argument; "" without one.
  static std::string ProductFromArguments(int argc, const char* const* argv);

 private:
  std::string m_product;
};
