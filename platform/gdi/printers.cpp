// The printer catalogue in the machine hive and the user's default printer.
#include "platform/gdi/printers.h"

#include <algorithm>
#include <cstring>

#include "platform/base/codepage.h"
#include "platform/base/errors.h"
#include "platform/base/global_memory.h"
#include "platform/base/native_path.h"
#include "platform/base/paths.h"
#include "platform/gdi/print_geometry.h"
#include "platform/registry/hive_store.h"
#include "platform/registry/registry.h"

namespace platform {
namespace {

constexpr const char* kPrintersKey = "System\\CurrentControlSet\\Control\\Print\\Printers";
constexpr const char* kWindowsKey = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows";

// Names compare as registry key names do: without case in windows-1252.
std::string Folded(const std::string& text) {
  return FoldName(text);
}

class Key {
 public:
  Key() = default;
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  LONG Open(HKEY root, const std::string& path) {
    return RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key_);
  }
  LONG Create(HKEY root, const std::string& path) {
    return RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_,
                           nullptr);
  }
  HKEY get() const { return key_; }

  std::string Text(const char* name, const std::string& fallback) const {
    char buffer[512];
    DWORD type = 0, size = sizeof buffer - 1;
    if (RegQueryValueExA(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
      return fallback;
    buffer[size] = 0;
    return std::string(buffer, strnlen(buffer, size));
  }
  int Number(const char* name, int fallback) const {
    DWORD value = 0, type = 0, size = sizeof value;
    if (RegQueryValueExA(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
      return fallback;
    return static_cast<int>(value);
  }
  bool SetText(const char* name, const std::string& value) {
    return RegSetValueExA(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
  }
  bool SetNumber(const char* name, int value) {
    DWORD v = static_cast<DWORD>(value);
    return RegSetValueExA(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v) ==
           ERROR_SUCCESS;
  }

 private:
  HKEY key_ = nullptr;
};

bool ValidName(const std::string& name) {
  if (name.empty() || name.size() > 200) return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c == '\\' || c == ',') return false;
  return true;
}

bool Write(const PrinterInfo& printer) {
  Key key;
  if (key.Create(HKEY_LOCAL_MACHINE, std::string(kPrintersKey) + "\\" + printer.name) !=
      ERROR_SUCCESS)
    return false;
  return key.SetText("Port", printer.port) && key.SetText("Printer Driver", printer.driver) &&
         key.SetNumber("Paper Size", printer.paper_size) &&
         key.SetNumber("Resolution", printer.resolution);
}

PrinterInfo StandIn() {
  PrinterInfo printer;
  printer.name = kStandInPrinter;
  return printer;
}

// The printers in the hive; a machine that has never had the catalogue gets the stand-in. When
// the hive cannot be written (a user without rights on a fresh machine) the stand-in is still
// offered.
std::vector<PrinterInfo> Catalogue() {
  Key printers;
  LONG rc = printers.Open(HKEY_LOCAL_MACHINE, kPrintersKey);
  if (rc == ERROR_FILE_NOT_FOUND) {
    if (!Write(StandIn())) return {StandIn()};
    rc = printers.Open(HKEY_LOCAL_MACHINE, kPrintersKey);
  }
  if (rc != ERROR_SUCCESS) return {};
  std::vector<PrinterInfo> list;
  char name[256];
  for (DWORD i = 0; RegEnumKeyA(printers.get(), i, name, sizeof name) == ERROR_SUCCESS; ++i) {
    Key key;
    if (key.Open(printers.get(), name) != ERROR_SUCCESS) continue;
    PrinterInfo printer;
    printer.name = name;
    printer.port = key.Text("Port", printer.port);
    printer.driver = key.Text("Printer Driver", printer.driver);
    printer.paper_size = key.Number("Paper Size", printer.paper_size);
    printer.resolution = key.Number("Resolution", printer.resolution);
    if (ValidName(printer.name)) list.push_back(std::move(printer));
  }
  std::sort(list.begin(), list.end(), [](const PrinterInfo& a, const PrinterInfo& b) {
    return Folded(a.name) < Folded(b.name);
  });
  return list;
}

// The default printer: the one the user chose while it exists, else the first.
std::optional<PrinterInfo> DefaultPrinter() {
  auto list = Catalogue();
  if (list.empty()) return std::nullopt;
  Key windows;
  if (windows.Open(HKEY_CURRENT_USER, kWindowsKey) == ERROR_SUCCESS) {
    std::string device = windows.Text("Device", "");
    std::string chosen = Folded(device.substr(0, device.find(',')));
    for (const auto& printer : list)
      if (Folded(printer.name) == chosen) return printer;
  }
  return list.front();
}

HGLOBAL BlockOf(const void* data, std::size_t size) {
  HGLOBAL block = GlobalAlloc(GHND, size);
  if (!block) return nullptr;
  void* p = GlobalLock(block);
  std::memcpy(p, data, size);
  GlobalUnlock(block);
  return block;
}

}  // namespace

std::vector<PrinterInfo> ListPrinters() {
  return Catalogue();
}

std::optional<PrinterInfo> FindPrinter(const std::string& name) {
  std::string wanted = Folded(name);
  for (auto& printer : Catalogue())
    if (Folded(printer.name) == wanted) return printer;
  return std::nullopt;
}

bool InstallPrinter(const PrinterInfo& printer) {
  if (!ValidName(printer.name) || !print::PaperKnown(printer.paper_size) ||
      !print::ResolutionKnown(printer.resolution) || printer.port.find(',') != std::string::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  Catalogue();  // a fresh machine first gets its stand-in printer
  if (auto old = FindPrinter(printer.name); old && old->name != printer.name)
    RemovePrinter(old->name);
  return Write(printer);
}

bool RemovePrinter(const std::string& name) {
  auto printer = FindPrinter(name);
  if (!printer) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return false;
  }
  return SHDeleteKeyA(HKEY_LOCAL_MACHINE,
                      (std::string(kPrintersKey) + "\\" + printer->name).c_str()) == ERROR_SUCCESS;
}

std::string SpoolFileName(const std::string& text, std::size_t limit) {
  std::string name;
  for (unsigned char c : text.substr(0, limit)) {
    bool unsafe = c < 0x20 || c == 0x7F || std::strchr("\\/:*?\"<>|", c) != nullptr;
    name.push_back(unsafe ? '_' : static_cast<char>(c));
  }
  // No hidden files and no names the system trims away.
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  while (!name.empty() && (name.front() == ' ' || name.front() == '.')) name.erase(0, 1);
  if (name.empty()) name = "Untitled";
  return Cp1252ToUtf8(name);
}

std::string PrinterSpoolFolder(const std::string& name) {
  return JoinPath(SpoolDir(), SpoolFileName(name, 64));
}

bool DefaultPrintSetup(HGLOBAL* dev_mode, HGLOBAL* dev_names) {
  if (!dev_mode || !dev_names) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  *dev_mode = *dev_names = nullptr;
  auto printer = DefaultPrinter();
  if (!printer) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  DEVMODEA mode{};
  std::memcpy(mode.dmDeviceName, printer->name.c_str(),
              std::min<std::size_t>(printer->name.size(), CCHDEVICENAME - 1));
  mode.dmSpecVersion = DM_SPECVERSION;
  mode.dmSize = sizeof(DEVMODEA);
  mode.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_PRINTQUALITY | DM_YRESOLUTION;
  mode.dmOrientation = DMORIENT_PORTRAIT;
  mode.dmPaperSize = static_cast<short>(printer->paper_size);
  mode.dmCopies = 1;
  mode.dmPrintQuality = static_cast<short>(printer->resolution);
  mode.dmYResolution = static_cast<short>(printer->resolution);

  const std::string texts[] = {"winspool", printer->name, printer->port};
  std::string block(sizeof(DEVNAMES), '\0');
  WORD offsets[3];
  for (int i = 0; i < 3; ++i) {
    offsets[i] = static_cast<WORD>(block.size());
    block += texts[i];
    block.push_back('\0');
  }
  DEVNAMES names{offsets[0], offsets[1], offsets[2], DN_DEFAULTPRN};
  std::memcpy(block.data(), &names, sizeof names);

  *dev_mode = BlockOf(&mode, sizeof mode);
  *dev_names = BlockOf(block.data(), block.size());
  if (!*dev_mode || !*dev_names) {
    if (*dev_mode) GlobalFree(*dev_mode);
    if (*dev_names) GlobalFree(*dev_names);
    *dev_mode = *dev_names = nullptr;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  return true;
}

}  // namespace platform

BOOL GetDefaultPrinterA(LPSTR buffer, LPDWORD size) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto printer = platform::DefaultPrinter();
  if (!printer) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  auto needed = static_cast<DWORD>(printer->name.size() + 1);
  if (!buffer || *size < needed) {
    *size = needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, printer->name.c_str(), needed);
  *size = needed;
  return TRUE;
}

BOOL SetDefaultPrinterA(LPCSTR name) {
  std::optional<platform::PrinterInfo> printer;
  if (name && *name) {
    printer = platform::FindPrinter(name);
  } else {
    auto list = platform::ListPrinters();
    if (!list.empty()) printer = list.front();
  }
  if (!printer) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return FALSE;
  }
  platform::Key windows;
  if (windows.Create(HKEY_CURRENT_USER, platform::kWindowsKey) != ERROR_SUCCESS ||
      !windows.SetText("Device", printer->name + ",winspool," + printer->port))
    return FALSE;
  return TRUE;
}
