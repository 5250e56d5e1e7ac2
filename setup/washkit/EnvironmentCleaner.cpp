#include "setup/washkit/EnvironmentCleaner.h"

#include <string_view>

namespace {

// The COM registrations of the engine, the form server and the address book, under
// HKEY_CLASSES_ROOT; the parent keys (CLSID, AppID, ...) themselves stay.
struct ClassesKey {
  const char* parent;
  const char* key;
};
constexpr ClassesKey kClassesKeys[] = {
    {"CLSID\\", "{93514B45-7258-4068-9341-187D3DEBF8AF}"},  // KrCMessage
    {"", "KrServer.KrOptions"},
    {"", "KrServer.KrOptions.1"},
    {"", "KrServer.KrSimpleMessenger"},  // earlier engines
    {"", "KrServer.KrSimpleMessenger.1"},
    {"CLSID\\", "{E769C6A4-DE2D-4f7b-8339-A0A42918AD83}"},  // the form objects
    {"", "KrServer.CKrApplication"},
    {"Interface\\", "{5EA75CC5-C7AB-496A-841E-CEE1D09A03CD}"},  // IKrCMessage
    {"Interface\\", "{47538B9D-027C-4F78-A55F-D81C3B182A55}"},  // ICKrApplication
    {"Interface\\", "{B6FA1CEB-1CD6-4536-973A-B43661A253AA}"},  // IKrOptions
    {"Interface\\", "{EEF7A336-B42C-48D9-B177-169ECC9A6B10}"},  // earlier engines
    {"CLSID\\", "{30749162-A842-4802-A4C4-EBE16D8A115A}"},      // CKrApplication
    {"CLSID\\", "{4CD1BE35-CA24-4915-A96D-67B248D213C6}"},      // earlier engines
    {"TypeLib\\", "{765B83D7-B1EA-4D49-A40E-265036831411}"},    // KrServerLib
    {"AppID\\", "KrAddressBook.DLL"},
    {"CLSID\\", "{B0F70B9B-CC7D-46A7-9D8A-EA391F8A3C28}"},  // KrAddressBook
    {"AppID\\", "{91308CCF-4F12-407C-8170-B3CFF2C60F71}"},
    {"", "KrAddressBook.KrAddressBook"},
    {"Interface\\", "{BEFDDC98-522A-4E41-B6AC-80F2D8597DEE}"},  // IKrAddressBook
    {"TypeLib\\", "{57D3DB7F-8195-4265-BF7D-8BFF6F80DA5F}"},    // KrAddressBookLib
    // What the engine and the address book register beyond the keys above.
    {"", "KrServer.CKrApplication.1"},
    {"", "KrServer.KrCMessage"},
    {"", "KrServer.KrCMessage.1"},
    {"CLSID\\", "{E08F1AC5-C833-4A42-BD54-25AED83F99F0}"},  // KrOptions
    {"AppID\\", "{53F44567-BF0F-4C1D-BC4C-83B3AC30DB7D}"},  // the engine
    {"AppID\\", "KrServer.EXE"},
    {"Interface\\", "{D91F3590-B17A-47C9-9662-B06E06EFE7A1}"},  // _ICKrApplicationEvents
    {"", "KrAddressBook.KrAddressBook.1"},
};

// The add-in library as the installer registers it, and under the name earlier setups used.
const std::vector<std::string> kAddinLibraries = {"BrevixOutlook.so", "outlookaddin.so"};

constexpr const char* kProductParent = "Software\\Korvanta\\";
constexpr const char* kProductKey = "OutlookAddin";

}  // namespace

washkit::CleanResult EnvironmentCleaner::Clean() {
  using namespace washkit;
  CleanResult result = DeleteKeyTree(HKEY_LOCAL_MACHINE, kProductParent, kProductKey);
  result.Add(DeleteKeyTree(HKEY_CURRENT_USER, kProductParent, kProductKey));
  if (!m_product.empty()) {
    result.Add(DeleteRegistryValue(HKEY_LOCAL_MACHINE, kExtensionKey, m_product));
  } else {
    result.Add(DeleteValuesNamingLibrary(HKEY_LOCAL_MACHINE, kExtensionKey, kAddinLibraries));
  }
  result.Add(SetStringValue(HKEY_LOCAL_MACHINE, kExtensionKey, kResetValueName, kResetValueData));
  for (const ClassesKey& entry : kClassesKeys)
    result.Add(DeleteClassesKeyTree(entry.parent, entry.key));
  return result;
}

washkit::CleanResult EnvironmentCleaner::DeleteOutlookCacheFiles() {
  using namespace washkit;
  CleanResult result;
  for (const char* file : {"extend.dat", "outcmd.dat"}) {
    for (int folder : {kAppDataFolder, kLocalAppDataFolder, kWindowsFolder}) {
      const int deleted = DeleteOutlookCacheFile(folder, file);
      if (deleted < 0) ++result.failures;
      if (deleted > 0) break;
    }
  }
  return result;
}

std::string EnvironmentCleaner::ProductFromArguments(int argc, const char* const* argv) {
  constexpr std::string_view kSwitch = "/prod:";
  std::string product;
  bool found = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i] ? argv[i] : "";
    if (!found) {
      if (!argument.starts_with(kSwitch)) continue;
      found = true;
      product = argument.substr(kSwitch.size());
    } else {
      product += ' ';
      product += argument;
    }
  }
  return product;
}
