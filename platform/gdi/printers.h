// The printers of this machine and the user's default printer. Printers are keys of HKLM
// "System\CurrentControlSet\Control\Print\Printers" (values "Port", "Printer Driver", "Paper
// Size" and "Resolution"); when that key does not exist yet, the stand-in printer is installed
// there, so a fresh machine has one printer and a test may remove it. The default printer is
// HKCU "Software\Microsoft\Windows NT\CurrentVersion\Windows" "Device" ("<name>,winspool,<port>");
// without one (or when it names a printer that has gone) the first printer by name is the
// default.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/gdi/print_dc.h"

#ifndef ERROR_INVALID_PRINTER_NAME
#define ERROR_INVALID_PRINTER_NAME 1801L
#endif

// The default printer's name into a buffer of *size characters; *size is the length with its
// zero on success, or the size needed (ERROR_INSUFFICIENT_BUFFER). FALSE with ERROR_FILE_NOT_FOUND
// when there is no printer.
BOOL GetDefaultPrinterA(LPSTR buffer, LPDWORD size);
// Makes an installed printer the default (null: the first printer by name).
BOOL SetDefaultPrinterA(LPCSTR name);

namespace platform {

inline constexpr const char* kStandInPrinter = "Korvanta PNG Printer";

struct PrinterInfo {
  std::string name;
  std::string port = "PNG:";
  std::string driver = "Korvanta PNG";
  int paper_size = DMPAPER_A4;
  int resolution = 300;  // dots per inch, both ways
};

// Every printer, ordered by name (compared without case).
std::vector<PrinterInfo> ListPrinters();
// The printer of a name (compared without case).
std::optional<PrinterInfo> FindPrinter(const std::string& name);
// Adds or replaces a printer; false for an empty name, a name with '\' or ',', or settings the
// printer DC could not honour.
bool InstallPrinter(const PrinterInfo& printer);
// Removes a printer; false when there is none of that name.
bool RemovePrinter(const std::string& name);
// The file-name form of a printer or document name (windows-1252 in, UTF-8 out): at most
// `limit` characters, path and control characters replaced by '_', no leading or trailing dots
// and blanks, "Untitled" when nothing is left.
std::string SpoolFileName(const std::string& text, std::size_t limit);
// The folder that holds a printer's spooled pages (native path; not created here).
std::string PrinterSpoolFolder(const std::string& name);

// What a print dialog answers for "use the default printer": a movable DEVMODEA (the printer's
// own settings) and a DEVNAMES block with "winspool", the printer and its port, marked as the
// default. The caller frees both with GlobalFree. False (both null) when there is no printer.
bool DefaultPrintSetup(HGLOBAL* dev_mode, HGLOBAL* dev_names);

}  // namespace platform
