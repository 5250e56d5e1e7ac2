/*
 * Classifies the reported Windows version, looks up the system folders and provides the disk's
 * identification. GetWindowsVersion turns the version numbers into a class, while
 * VerifyWindowsVersion goes the other way, from a class through kVersionRows to the numbers it
 * compares. GetDiskSerial takes its texts from the machine's facts; ReadStorageDescriptor instead
 * parses a descriptor that the caller passes in, using TextAt for bounds and DecodeDriveText for
 * the serial. Only VerifyWindowsVersion throws QGenException itself.
 */
#include "legacy/qbase/System/QSystemInfo.h"

#include <cctype>
#include <cstring>

#include "legacy/qbase/Exception/QException.h"
#include "legacy/qbase/File/QFile.h"
#include "platform/base/special_folders.h"
#include "platform/module/machine_facts.h"
#include "platform/module/system_info.h"

namespace {
// The source file that this unit's exceptions name (a fixed text, not the build's path).
constexpr const char* kSourceFile = ".\\System\\QSystemInfo";
}  // namespace

namespace QSystemInfo {
namespace {

// The rows must stay in the order of the class constants, because VerifyWindowsVersion uses the
// class as the index: kWinXP is 7 and finds NT 5.1.
struct VersionRow {
  DWORD platform;
  DWORD major;
  DWORD minor;
};

// Platform, major and minor version of the classes 0-8 for the version check.
constexpr VersionRow kVersionRows[] = {
    {VER_PLATFORM_WIN32_WINDOWS, 4, 0},  {VER_PLATFORM_WIN32_WINDOWS, 4, 10},
    {VER_PLATFORM_WIN32_WINDOWS, 4, 10}, {VER_PLATFORM_WIN32_WINDOWS, 4, 90},
    {VER_PLATFORM_WIN32_NT, 3, 51},      {VER_PLATFORM_WIN32_NT, 4, 0},
    {VER_PLATFORM_WIN32_NT, 5, 0},       {VER_PLATFORM_WIN32_NT, 5, 1},
    {VER_PLATFORM_WIN32_NT, 5, 2},
};

// The character '0' reaches the last return like anything that is not a hexadecimal digit,
// including the '\0' that DecodeDriveText supplies past the end.
int HexDigit(char c) {
  if (c >= '1' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

// Looks at the first and the twentieth character only. A text padded with blanks in front passes
// when its twentieth character is a letter or digit; a shorter one depends on its first character
// alone.
bool AcceptableSerial(const std::string& serial) {
  auto alnum = [&](std::size_t i) {
    return i < serial.size() && std::isalnum(static_cast<unsigned char>(serial[i]));
  };
  return alnum(0) || alnum(19);
}

// The zero-terminated text at offset inside the first size bytes; "" when it does not fit.
std::string TextAt(const BYTE* buffer, std::size_t size, DWORD offset) {
  // Offset 0 stands for a text that is not there. Refusing offsets from size on also keeps size -
  // offset below from wrapping round.
  if (offset == 0 || offset >= size) return {};
  const void* zero = std::memchr(buffer + offset, '\0', size - offset);
  if (zero == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(buffer + offset),
                     static_cast<const BYTE*>(zero) - (buffer + offset));
}

DWORD ReadDword(const BYTE* at) {
  DWORD value;
  // Copied byte by byte because the address inside the buffer need not be aligned for a DWORD.
  std::memcpy(&value, at, sizeof value);
  return value;
}

std::string WithSeparator(const char* path) {
  std::string text = path;
  QFile::AddBackslash(text);
  return text;
}

}  // namespace

int GetWindowsVersion() {
  OSVERSIONINFOA info{};
  // The call recognises the structure by this size, so it must be set first.
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExA(&info)) return kWinVersionFailed;
  switch (info.dwPlatformId) {
    case VER_PLATFORM_WIN32s:
      return kWin32s;
    case VER_PLATFORM_WIN32_WINDOWS:
      if (info.dwMajorVersion != 4) return kWinOther;
      if (info.dwMinorVersion == 0) return kWin95;
      // The second character of the service text separates the two editions that both report 4.10.
      if (info.dwMinorVersion == 10) return info.szCSDVersion[1] == 'A' ? kWin98SE : kWin98;
      if (info.dwMinorVersion == 90) return kWinMe;
      return kWinOther;
    case VER_PLATFORM_WIN32_NT:
      if (info.dwMajorVersion == 3) return kWinNT3;
      if (info.dwMajorVersion == 4) return kWinNT4;
      if (info.dwMajorVersion == 5) {
        if (info.dwMinorVersion == 0) return kWin2000;
        if (info.dwMinorVersion == 1) return kWinXP;
        if (info.dwMinorVersion == 2) return kWin2003;
      }
      // Later NT versions, such as 6.0, end here as well, so kWinOther does not mean an old
      // system.
      return kWinOther;
    default:
      return kWinOther;
  }
}

bool VerifyWindowsVersion(int version_class) {
  // Class 2 has the same numbers as class 1, so the check could not tell them apart; it is refused
  // before the table is read. The special results 99 to 101 of GetWindowsVersion fall to the range
  // check after it.
  if (version_class == kWin98SE)
    throw QGenException(kSourceFile, "VerifyWindowsVersion", 724, 14501, 0);
  if (version_class < kWin95 || version_class > kWin2003)
    throw QGenException(kSourceFile, "VerifyWindowsVersion", 745, 14502, 0);
  const VersionRow& row = kVersionRows[version_class];
  OSVERSIONINFOEXA info{};
  info.dwOSVersionInfoSize = sizeof info;
  info.dwPlatformId = row.platform;
  info.dwMajorVersion = row.major;
  info.dwMinorVersion = row.minor;
  ULONGLONG conditions = 0;
  // The platform must match exactly, while the version may be higher. Major and minor are compared
  // in sequence, the minor only when the majors are equal, so 6.0 satisfies a request for 5.1.
  conditions = VerSetConditionMask(conditions, VER_PLATFORMID, VER_EQUAL);
  conditions = VerSetConditionMask(conditions, VER_MAJORVERSION, VER_GREATER_EQUAL);
  conditions = VerSetConditionMask(conditions, VER_MINORVERSION, VER_GREATER_EQUAL);
  if (VerifyVersionInfoA(&info, VER_MINORVERSION | VER_MAJORVERSION | VER_PLATFORMID, conditions))
    return true;
  const DWORD error = GetLastError();
  // This error means that the system does not meet the request, which is an answer; every other
  // error means that the check itself failed.
  if (error == ERROR_OLD_WIN_VERSION) return false;
  throw QGenException(kSourceFile, "VerifyWindowsVersion", 759, 14503, static_cast<int>(error));
}

std::string GetSystemDirectory() {
  char path[MAX_PATH + 1] = {};
  const UINT length = GetSystemDirectoryA(path, sizeof path);
  // A length of 0 is a failure, and one not below the buffer's size is the room needed, with no
  // usable path. Both continue with an empty text.
  return WithSeparator(length != 0 && length < sizeof path ? path : "");
}

std::string GetWindowsDirectory() {
  char path[MAX_PATH + 1] = {};
  const UINT length = GetWindowsDirectoryA(path, sizeof path);
  return WithSeparator(length != 0 && length < sizeof path ? path : "");
}

std::string GetDiskSerial() {
  try {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExA(&info) || info.dwPlatformId != VER_PLATFORM_WIN32_NT) return {};
    // The disk's identification comes from the machine's facts rather than from a storage query
    // on a physical drive.
    auto facts = platform::GetMachineFacts();
    const std::string serial = facts->DiskSerial();
    if (!AcceptableSerial(serial)) return {};
    return serial + facts->DiskModel();
  } catch (...) {
    return {};
  }
}

std::string DecodeDriveText(const std::string& hex_text) {
  constexpr std::size_t kMaxResult = 1023;
  std::string result;
  if (hex_text.empty()) return result;
  auto at = [&](std::size_t i) { return i < hex_text.size() ? hex_text[i] : '\0'; };
  // Rounds up to whole groups of four digits: 4 characters make 1 group, 5 make 2.
  const std::size_t groups = (hex_text.size() - 1) / 4 + 1;
  for (std::size_t g = 0; g < groups && result.size() < kMaxResult; ++g) {
    const std::size_t i = g * 4;
    const char first = static_cast<char>(HexDigit(at(i)) * 16 + HexDigit(at(i + 1)));
    const char second = static_cast<char>(HexDigit(at(i + 2)) * 16 + HexDigit(at(i + 3)));
    // The second byte of each word comes first: "4142" holds 'A' and 'B' and gives "BA". Zero
    // bytes are left out without ending the text, so "41" gives "A".
    if (second != 0) result += second;
    // One round can add two characters, so the limit is tested again between them.
    if (first != 0 && result.size() < kMaxResult) result += first;
  }
  return result;
}

bool ReadStorageDescriptor(const BYTE* buffer, std::size_t size, std::string& serial,
                           std::string& model) {
  // Version, Size, four type bytes, then the vendor, product, revision and serial offsets.
  constexpr std::size_t kProductIdOffset = 16;
  constexpr std::size_t kSerialNumberOffset = 24;
  // The serial offset is the last field read, 4 bytes at 24, so 28 bytes cover every fixed read
  // below.
  constexpr std::size_t kFixedPart = 28;
  serial.clear();
  model.clear();
  if (buffer == nullptr || size < kFixedPart) return false;
  // The descriptor's own size limits the texts too, when it is smaller than the buffer.
  const DWORD declared = ReadDword(buffer + 4);
  // In a 512-byte buffer a declared size of 100 limits the texts to 100 bytes; a declared 0 or 600
  // is not usable and leaves the limit at 512.
  const std::size_t limit = declared >= kFixedPart && declared < size ? declared : size;
  // Only the serial number is decoded from hexadecimal; the product id is taken as it stands.
  serial = DecodeDriveText(TextAt(buffer, limit, ReadDword(buffer + kSerialNumberOffset)));
  model = TextAt(buffer, limit, ReadDword(buffer + kProductIdOffset));
  return true;
}

}  // namespace QSystemInfo
