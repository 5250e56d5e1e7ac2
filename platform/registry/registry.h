// The registry: HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE each live in one SQLite file
// (platform::HiveFile), shared safely by threads and processes; every write is one transaction.
// A process that forks gets connections of its own in the child.
// HKEY_CLASSES_ROOT is the merged view of HKCU\Software\Classes over HKLM\Software\Classes:
// reads see both, the user's first; writes go to the user's key when it exists, else to the
// machine's as for an administrator on Windows, or to the user's hive when the machine hive is
// read-only.
// Key and value names keep the case they were first written with and match without regard to
// case (windows-1252 letters). Keys carry no security descriptors: the rights a handle was opened
// with decide what it may do, and a hive marked read-only refuses every write with
// ERROR_ACCESS_DENIED. Any thread may use any key handle.
#pragma once

#include "platform/base/access_rights.h"

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/paths.h"
#include "platform/base/types.h"

// Error codes the registry answers beyond those of platform/base/errors.h.
#ifndef ERROR_BAD_PATHNAME
#define ERROR_BAD_PATHNAME 161L
#endif
#ifndef ERROR_KEY_HAS_CHILDREN
#define ERROR_KEY_HAS_CHILDREN 1020L
#endif

using REGSAM = DWORD;
using LSTATUS = LONG;

// Predefined keys (values as on Windows; they fit in 32 bits).
#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000003u)))

// Value types.
#define REG_NONE 0UL
#define REG_SZ 1UL
#define REG_EXPAND_SZ 2UL
#define REG_BINARY 3UL
#define REG_DWORD 4UL
#define REG_DWORD_LITTLE_ENDIAN 4UL
#define REG_DWORD_BIG_ENDIAN 5UL
#define REG_LINK 6UL
#define REG_MULTI_SZ 7UL
#define REG_QWORD 11UL
#define REG_QWORD_LITTLE_ENDIAN 11UL

// Key creation options and dispositions.
#define REG_OPTION_RESERVED 0x00000000UL
#define REG_OPTION_NON_VOLATILE 0x00000000UL
#define REG_OPTION_VOLATILE 0x00000001UL
#define REG_OPTION_CREATE_LINK 0x00000002UL
#define REG_OPTION_BACKUP_RESTORE 0x00000004UL
#define REG_OPTION_OPEN_LINK 0x00000008UL
#define REG_CREATED_NEW_KEY 0x00000001UL
#define REG_OPENED_EXISTING_KEY 0x00000002UL

// Access rights (the standard and generic ones are shared).
#define KEY_QUERY_VALUE 0x0001UL
#define KEY_SET_VALUE 0x0002UL
#define KEY_CREATE_SUB_KEY 0x0004UL
#define KEY_ENUMERATE_SUB_KEYS 0x0008UL
#define KEY_NOTIFY 0x0010UL
#define KEY_CREATE_LINK 0x0020UL
#define KEY_WOW64_64KEY 0x0100UL
#define KEY_WOW64_32KEY 0x0200UL
#define KEY_READ 0x00020019UL
#define KEY_WRITE 0x00020006UL
#define KEY_EXECUTE 0x00020019UL
#define KEY_ALL_ACCESS 0x000F003FUL

// Opens an existing key; ulOptions must be 0 (or REG_OPTION_OPEN_LINK: ERROR_NOT_SUPPORTED).
// A null or empty sub-key opens a new handle to hKey. Write rights on a read-only hive: 5.
// Generic rights and MAXIMUM_ALLOWED map to key rights; KEY_WOW64_* are accepted (one view).
LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                      PHKEY phkResult);
// RegOpenKeyExA with MAXIMUM_ALLOWED; a null or empty sub-key answers hKey itself.
LSTATUS RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult);
// Opens or creates a key and its missing parents; only REG_OPTION_NON_VOLATILE (other options:
// ERROR_NOT_SUPPORTED); the class and security attributes are ignored.
LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                        REGSAM samDesired, void* lpSecurityAttributes, PHKEY phkResult,
                        LPDWORD lpdwDisposition);
// RegCreateKeyExA with MAXIMUM_ALLOWED; a null or empty sub-key answers hKey itself.
LSTATUS RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult);
// Closes a key handle; predefined keys close as a no-op.
LSTATUS RegCloseKey(HKEY hKey);
// Reads a value as stored (any type); null lpData answers the size; a short buffer answers
// ERROR_MORE_DATA with the needed size and leaves the buffer alone; a string stored without its
// terminating zero gets one when the buffer has room (not counted in the size).
LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                         LPBYTE lpData, LPDWORD lpcbData);
// Writes a value of any type with exactly cbData bytes (REG_SZ sizes should count the zero).
LSTATUS RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType,
                       const BYTE* lpData, DWORD cbData);
LSTATUS RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);
// Deletes a key without sub-keys (a key with sub-keys: ERROR_ACCESS_DENIED, as on Windows); an
// empty sub-key deletes hKey itself. Needs a handle with a write right or DELETE.
LSTATUS RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey);
// Sub-keys in a stable order (names compared without case); ERROR_NO_MORE_ITEMS at the end.
LSTATUS RegEnumKeyA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD cchName);
// As RegEnumKeyA; the class is always empty. A short name buffer: ERROR_MORE_DATA, with the
// needed size (counting the zero) in *lpcchName.
LSTATUS RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                      LPSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime);
// Values in the order they were first written. A short name buffer: ERROR_MORE_DATA with the
// needed size (counting the zero); a short data buffer: ERROR_MORE_DATA, name and type filled,
// needed size in *lpcbData.
LSTATUS RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName,
                      LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
// Counts and longest names/data (without zeros); the class is empty, no security descriptor (0).
LSTATUS RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                         LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                         LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                         LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime);
// The default value of a sub-key (its bytes as stored); "" (size 1) when the key has none.
LSTATUS RegQueryValueA(HKEY hKey, LPCSTR lpSubKey, LPSTR lpData, PLONG lpcbData);
// Sets the default value of a sub-key (created when missing); dwType must be REG_SZ; the size
// passed is ignored (the text's length plus its zero is stored).
LSTATUS RegSetValueA(HKEY hKey, LPCSTR lpSubKey, DWORD dwType, LPCSTR lpData, DWORD cbData);
// Every write is atomic and visible to all processes when it returns, and survives a crash of
// the process; this also makes the hive's changes durable on disk (as on Windows).
LSTATUS RegFlushKey(HKEY hKey);

// Deletes a sub-key with everything below it, in one transaction.
LSTATUS SHDeleteKeyA(HKEY hKey, LPCSTR pszSubKey);
// Deletes a sub-key only when it has no sub-keys (values do not matter), else
// ERROR_KEY_HAS_CHILDREN.
LSTATUS SHDeleteEmptyKeyA(HKEY hKey, LPCSTR pszSubKey);
// Opens the sub-key, reads one value, closes. REG_EXPAND_SZ comes back expanded as REG_SZ.
LSTATUS SHGetValueA(HKEY hKey, LPCSTR pszSubKey, LPCSTR pszValue, LPDWORD pdwType, void* pvData,
                    LPDWORD pcbData);
// Creates the sub-key when missing and writes one value.
LSTATUS SHSetValueA(HKEY hKey, LPCSTR pszSubKey, LPCSTR pszValue, DWORD dwType, const void* pvData,
                    DWORD cbData);

namespace platform {

// Test hook: a read-only hive refuses every write, and every open or create asking for a write
// right, with ERROR_ACCESS_DENIED (as a machine hive does for a user without rights). Process-wide.
// The machine hive is also read-only in a process whose environment has
// KR_READ_ONLY_MACHINE_HIVE=1 together with a sandbox root (KR_ROOT); without KR_ROOT the
// switch is ignored.
void SetHiveReadOnly(Hive hive, bool read_only);
bool IsHiveReadOnly(Hive hive);

// A mark of the state of the hive a key reads from: it changes with every write to that hive, by
// this process or another. What was read through the key (or keys opened below it) after a
// stamp was taken is still what they would read while a later stamp equals it, so a reader may
// keep such values. An open key stays with the hive file it was opened in; HKEY_CURRENT_USER and
// HKEY_LOCAL_MACHINE follow the hive's current file, so their stamp also changes when the file
// is replaced.
struct HiveStamp {
  std::uint64_t store = 0;
  std::uint64_t count = 0;
  bool operator==(const HiveStamp&) const = default;
};
// False when no stamp can be given (a write under way, a bad handle, the classes view, a hive
// that cannot be opened): nothing read then may be kept.
bool GetKeyStamp(HKEY key, HiveStamp* stamp);

// One value of a group written by SetValuesTogether.
struct ValueWrite {
  std::string name;
  DWORD type = REG_NONE;
  std::string data;
};
// Writes the values under an open key (which needs KEY_SET_VALUE, as for RegSetValueExA) in one
// transaction: a reader, in this process or another, sees all of them or none, and a failure
// writes none. Later values of the same name win.
LONG SetValuesTogether(HKEY key, const std::vector<ValueWrite>& values);

// The root named by a key path's first part: "HKEY_CURRENT_USER" or "HKCU", "HKEY_LOCAL_MACHINE"
// or "HKLM", "HKEY_CLASSES_ROOT" or "HKCR" (any case). On success *sub_key is the rest ("" for the
// root itself).
bool SplitKeyPath(const std::string& path, HKEY* root, std::string* sub_key);
// The canonical name of a predefined key ("HKEY_CURRENT_USER" ...), "" for others.
std::string RootKeyName(HKEY root);

// Registry text (".reg"-like, windows-1252 bytes):
//   REGEDIT4
//   [HKEY_CURRENT_USER\Software\Korvanta]      key (created with its parents)
//   [-HKEY_CURRENT_USER\Software\Old]          key deleted with everything below it
//   "Name"="text"  @="default"  "Num"=dword:0000000a  "Bin"=hex:01,02  "X"=hex(7):61,00,00
//   "Gone"=-                                   value deleted
// Lines starting with ';' are comments; a line ending in '\' continues on the next line.
// Imports the whole text, or nothing when any line is malformed (*error names the line).
// Each key's changes are written as their own transactions.
LONG ImportRegText(const std::string& text, std::string* error = nullptr);
// Reads registry text as ImportRegText does and writes nothing: ERROR_SUCCESS when it would be
// imported, else ERROR_INVALID_DATA with *error naming the line.
LONG CheckRegText(const std::string& text, std::string* error = nullptr);
// Imports a file of registry text.
LONG ImportRegFile(const std::string& file, std::string* error = nullptr);
// Writes a key with everything below it as registry text, keys in enumeration order, values in
// stored order. A key gets a section when it has values or no sub-keys; parents implied by
// their sub-keys are not written, so importing and exporting gives back the same text.
LONG ExportRegText(const std::string& key_path, std::string* text);
// The text of a whole hive ("" when it cannot be read).
std::string ExportHive(Hive hive);

}  // namespace platform
