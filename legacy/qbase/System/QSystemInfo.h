// Facts about the machine: the Windows version the process reports, the system folders, the
// system disk's identification. Every result is returned by value; nothing is kept between calls.
#pragma once

#include <cstddef>
#include <string>

#include "platform/base/types.h"

namespace QSystemInfo {

// Windows version classes.
enum : int {
  kWin95 = 0,
  kWin98 = 1,
  kWin98SE = 2,
  kWinMe = 3,
  kWinNT3 = 4,
  kWinNT4 = 5,
  kWin2000 = 6,
  kWinXP = 7,
  kWin2003 = 8,
  kWin32s = 99,
  kWinOther = 100,
  kWinVersionFailed = 101,
};

int GetWindowsVersion();
// Whether the system is at least the given class (same platform). Class 2 throws 14501, a class
// outside 0-8 14502, a failing check 14503.
bool VerifyWindowsVersion(int version_class);
DWORD GetSysColor(int index);
// The folders with a trailing separator.
std::string GetSystemDirectory();
std::string GetWindowsDirectory();
// The system disk's serial number followed by its model; empty when none is known.
std::string GetDiskSerial();
// A drive text coded as hexadecimal 16-bit words with swapped bytes, decoded (at most 1023
// characters).
std::string DecodeDriveText(const std::string& hex_text);
// Reads the serial number (decoded) and the product id out of a storage device descriptor. Each
// text must start inside the descriptor and end in a zero byte inside it; otherwise it is empty.
// False when the buffer is too small to be a descriptor.
bool ReadStorageDescriptor(const BYTE* buffer, std::size_t size, std::string& serial,
                           std::string& model);

}  // namespace QSystemInfo
