// regtool: reads and writes the registry hives of the sandbox root (KR_ROOT) or of the user.
//   regtool import FILE                    registry text into the hives
//   regtool export [KEYPATH] [FILE]        registry text of a key (both hives when no key)
//   regtool set KEY NAME TYPE VALUE...     one value (NAME "@" or "" is the default value)
//   regtool get KEY NAME                   one value, printed as text
//   regtool delete KEY [NAME]              a key with everything below it, or one value
//   regtool regserver|unregserver SO       runs the in-process server's DllRegisterServer or
//                                          DllUnregisterServer (the path must be absolute)
// Registry text files hold windows-1252 bytes as they are; command-line arguments and printed
// values are UTF-8 and converted at this boundary.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/module/library.h"
#include "platform/registry/registry.h"

namespace {

// windows-1252 0x80..0x9F; 0 marks the five unassigned bytes.
const char32_t kHigh1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Encodes each windows-1252 byte as one to three UTF-8 bytes: 0xE9 becomes C3 A9, and 0x80 maps to
// U+20AC and becomes E2 82 AC. Three bytes are enough because no table entry exceeds 0xFFFF.
std::string ToUtf8(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    char32_t cp = c < 0x80 ? c : (c < 0xA0 ? kHigh1252[c - 0x80] : c);
    if (cp == 0) cp = c;  // unassigned: keep the byte's own code point
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// UTF-8 to windows-1252; false when a character has no windows-1252 form.
bool FromUtf8(const std::string& text, std::string* out) {
  // `out` must be a different string from `text`, since it is emptied before reading. After a
  // failure it may hold the part converted so far, so callers must not use it.
  out->clear();
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    char32_t cp;
    int extra;
    if (c < 0x80) {
      cp = c;
      extra = 0;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      extra = 2;
    } else {
      return false;
    }
    // Refuses a sequence cut off by the end of the text, before the loop below reads its
    // continuation bytes.
    if (extra && i + extra >= text.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      auto cc = static_cast<unsigned char>(text[i + k]);
      // Continuation bytes have the form 10xxxxxx and each adds six bits: C3 A9 gives 3, then 3 *
      // 64 + 0x29 = 0xE9.
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    i += 1 + extra;
    if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800)) return false;  // overlong
    // In these ranges the code point equals the windows-1252 byte. U+0080 to U+009F are not among
    // them and must pass the table search, where they find no match.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      *out += static_cast<char>(cp);
      continue;
    }
    bool found = false;
    // The index gives the byte: U+20AC sits at 0, so it becomes 0x80. The zero entries cannot
    // match, because a code point of 0 was already handled above.
    for (int k = 0; k < 32; ++k) {
      if (kHigh1252[k] == cp) {
        *out += static_cast<char>(0x80 + k);
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

// Exit status 2 stands for a command line that cannot be understood, and 1 for an operation that
// failed; scripts and the tests can tell them apart.
int Usage() {
  std::cerr << "usage: regtool import FILE\n"
               "       regtool export [KEYPATH] [FILE]\n"
               "       regtool set KEY NAME TYPE VALUE...\n"
               "       regtool get KEY NAME\n"
               "       regtool delete KEY [NAME]\n"
               "       regtool regserver|unregserver ABSOLUTE_SO\n"
               "TYPE: REG_SZ REG_EXPAND_SZ REG_MULTI_SZ REG_DWORD REG_QWORD REG_BINARY\n";
  return 2;
}

int Fail(const std::string& what, LONG code) {
  std::cerr << "regtool: " << what << " (error " << code << ")\n";
  return 1;
}

// The registry functions take an empty name for the default value, so "@" is translated before any
// call.
std::string ValueName(const std::string& name) {
  return name == "@" ? std::string() : name;
}

// Base 0 lets the prefix choose the base, so "0x10" is 16 and "010" is 8. A leading sign is
// refused because strtoull would accept "-1" and wrap it to the largest 64-bit value.
bool ParseNumber(const std::string& text, std::uint64_t max, std::uint64_t* out) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  // strtoull sets errno on overflow but does not reset it on success, so an older error would look
  // like a failure here.
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  // `*end` is non-zero when text follows the number, which also rejects "12abc".
  if (errno || *end || v > max) return false;
  *out = v;
  return true;
}

// Separators are dropped before the digits are paired, so "01,02,ff" and "0102ff" give the same
// three bytes. An empty text succeeds with no data.
bool ParseHex(const std::string& text, std::string* out) {
  std::string digits;
  for (char c : text)
    if (c != ',' && c != ' ' && c != ':') digits += c;
  if (digits.size() % 2) return false;
  out->clear();
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    char* end = nullptr;
    std::string pair = digits.substr(i, 2);
    long v = std::strtol(pair.c_str(), &end, 16);
    // Parsing stops at the first character that is no hex digit, so "0g" fails here.
    if (*end) return false;
    *out += static_cast<char>(v);
  }
  return true;
}

std::string HexText(const std::string& data) {
  std::string out;
  char buf[4];
  for (std::size_t i = 0; i < data.size(); ++i) {
    // The cast to unsigned keeps bytes from 0x80 up from being sign-extended, which would print ff
    // as ffffffff.
    std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(data[i]));
    if (i) out += ',';
    out += buf;
  }
  return out;
}

// Splits "HKCU\Software\X" into its root and the rest; reports a bad root.
bool KeyArg(const std::string& arg, HKEY* root, std::string* sub_key) {
  // Prints its own message, so callers just return 2 without calling Fail.
  std::string path;
  if (!FromUtf8(arg, &path) || !platform::SplitKeyPath(path, root, sub_key)) {
    std::cerr << "regtool: not a key path: " << arg
              << " (starts with HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE or HKEY_CLASSES_ROOT)\n";
    return false;
  }
  return true;
}

int Import(const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage();
  std::string error;
  LONG rc = platform::ImportRegFile(args[0], &error);
  if (rc != ERROR_SUCCESS) return Fail("import " + args[0] + ": " + error, rc);
  return 0;
}

// With two arguments the first is the key, and an empty one selects both hives. With one argument
// its form decides: whatever splits as a key path is a key printed to standard output, and
// everything else is a file name that receives both hives.
int Export(const std::vector<std::string>& args) {
  if (args.size() > 2) return Usage();
  std::string key_path, file;
  HKEY root = nullptr;
  std::string sub_key;
  if (args.size() == 2) {
    key_path = args[0];
    file = args[1];
  } else if (args.size() == 1) {
    std::string converted;
    // The split serves only as a test here; the root and subkey it fills in are not used
    // afterwards.
    if (FromUtf8(args[0], &converted) && platform::SplitKeyPath(converted, &root, &sub_key))
      key_path = args[0];
    else
      file = args[0];
  }
  std::string path;
  if (!key_path.empty() && !FromUtf8(key_path, &path)) return Fail("bad key path", 87);
  std::string text;
  LONG rc = platform::ExportRegText(path, &text);
  if (rc != ERROR_SUCCESS) return Fail("export " + (key_path.empty() ? "" : key_path), rc);
  if (file.empty() || file == "-") {
    std::cout << text;
    // Printed text counts as written only if the stream is still good, so a failed write to it
    // gives status 1.
    return std::cout.good() ? 0 : 1;
  }
  // Binary mode writes the exported bytes and line ends exactly as they were produced.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing flushes the buffer, so the check must follow it; a full disk may show up only at this
  // point.
  out.close();
  if (!out) return Fail("cannot write " + file, 29);
  return 0;
}

// Turns VALUE into the raw bytes of its type and stores them in one call at the end. All parsing
// comes before that call, so a bad argument leaves the registry untouched.
int Set(const std::vector<std::string>& args) {
  if (args.size() < 3) return Usage();
  HKEY root = nullptr;
  std::string sub_key, name;
  if (!KeyArg(args[0], &root, &sub_key)) return 2;
  if (!FromUtf8(ValueName(args[1]), &name)) return Fail("name has no windows-1252 form", 87);
  std::string type = args[2];
  for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The type may be given in any case and without its prefix: "dword" becomes "REG_DWORD".
  if (type.rfind("REG_", 0) != 0) type = "REG_" + type;
  std::vector<std::string> values(args.begin() + 3, args.end());
  DWORD kind = REG_NONE;
  std::string data;
  if (type == "REG_SZ" || type == "REG_EXPAND_SZ") {
    if (values.size() != 1) return Usage();
    if (!FromUtf8(values[0], &data)) return Fail("text has no windows-1252 form", 87);
    // The terminating NUL belongs to the stored data and is counted in its size, so an empty text
    // is stored as one byte.
    data += '\0';
    kind = type == "REG_SZ" ? REG_SZ : REG_EXPAND_SZ;
  } else if (type == "REG_MULTI_SZ") {
    for (const std::string& v : values) {
      std::string part;
      if (!FromUtf8(v, &part)) return Fail("text has no windows-1252 form", 87);
      data += part + '\0';
    }
    // A further NUL closes the list: "a" and "bc" are stored as a, NUL, b, c, NUL, NUL, six bytes.
    data += '\0';
    kind = REG_MULTI_SZ;
  } else if (type == "REG_DWORD" || type == "REG_QWORD") {
    bool dword = type == "REG_DWORD";
    std::uint64_t n = 0;
    if (values.size() != 1 || !ParseNumber(values[0], dword ? 0xffffffffull : ~0ull, &n))
      return Fail("not a number for " + type + ": " + (values.empty() ? "" : values[0]), 87);
    // Numbers are stored lowest byte first whatever the host's byte order, so 16 as a REG_DWORD
    // becomes 10 00 00 00.
    for (int i = 0; i < (dword ? 4 : 8); ++i) data += static_cast<char>((n >> (8 * i)) & 0xff);
    kind = dword ? REG_DWORD : REG_QWORD;
  } else if (type == "REG_BINARY") {
    // No VALUE at all is allowed and stores empty binary data.
    if (values.size() > 1 || (values.size() == 1 && !ParseHex(values[0], &data)))
      return Fail("binary data is hex bytes such as 01,02,ff", 87);
    kind = REG_BINARY;
  } else {
    return Usage();
  }
  LONG rc = SHSetValueA(root, sub_key.c_str(), name.c_str(), kind, data.data(),
                        static_cast<DWORD>(data.size()));
  if (rc != ERROR_SUCCESS) return Fail("set " + args[0] + " " + args[1], rc);
  return 0;
}

// Opens the key, reads the value in two steps and prints it according to the stored type. Apart
// from usage and key path errors, which give 2, failures give status 1 and print nothing to
// standard output.
int Get(const std::vector<std::string>& args) {
  if (args.size() != 2) return Usage();
  HKEY root = nullptr;
  std::string sub_key, name;
  if (!KeyArg(args[0], &root, &sub_key)) return 2;
  if (!FromUtf8(ValueName(args[1]), &name)) return Fail("name has no windows-1252 form", 87);
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExA(root, sub_key.c_str(), 0, KEY_QUERY_VALUE, &key);
  if (rc != ERROR_SUCCESS) return Fail("open " + args[0], rc);
  DWORD type = 0, size = 0;
  // Without a buffer the call only reports type and size, which the second call needs to have
  // enough room.
  rc = RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size);
  std::string data(size, '\0');
  if (rc == ERROR_SUCCESS)
    rc = RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(data.data()),
                          &size);
  // The handle is closed before `rc` is examined, so a failed query does not leak it.
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return Fail("get " + args[0] + " " + args[1], rc);
  // The second call sets `size` to the bytes it really delivered, which may be fewer than were
  // reserved.
  data.resize(size);
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    // Printing ends at the first NUL. Data stored without one is printed whole, because substr
    // accepts npos as a length.
    std::cout << ToUtf8(data.substr(0, data.find('\0'))) << "\n";
  } else if (type == REG_MULTI_SZ) {
    std::size_t pos = 0;
    // An empty string ends the list. For a, NUL, b, c, NUL, NUL the loop prints from positions 0
    // and 2 and stops at 5.
    while (pos < data.size() && data[pos] != '\0') {
      std::size_t end = data.find('\0', pos);
      // The last string may lack its terminator; it then runs to the end of the data.
      if (end == std::string::npos) end = data.size();
      std::cout << ToUtf8(data.substr(pos, end - pos)) << "\n";
      pos = end + 1;
    }
  } else if ((type == REG_DWORD && size == 4) || (type == REG_QWORD && size == 8)) {
    std::uint64_t n = 0;
    // Starts at the last byte, the highest one, and works down: 10 00 00 00 gives 16.
    for (std::size_t i = size; i-- > 0;) n = n * 256 + static_cast<unsigned char>(data[i]);
    std::cout << n << "\n";
  } else {
    // Also takes numbers whose stored size does not fit their type, so they appear as bytes and
    // not as a wrong value.
    std::cout << HexText(data) << "\n";
  }
  return 0;
}

int Delete(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) return Usage();
  HKEY root = nullptr;
  std::string sub_key;
  if (!KeyArg(args[0], &root, &sub_key)) return 2;
  if (args.size() == 1) {
    // A bare root such as "HKCU" leaves the subkey empty, and the recursive delete would then be
    // aimed at the whole hive.
    if (sub_key.empty()) return Fail("a root key cannot be deleted", ERROR_ACCESS_DENIED);
    LONG rc = SHDeleteKeyA(root, sub_key.c_str());
    if (rc != ERROR_SUCCESS) return Fail("delete " + args[0], rc);
    return 0;
  }
  std::string name;
  if (!FromUtf8(ValueName(args[1]), &name)) return Fail("name has no windows-1252 form", 87);
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExA(root, sub_key.c_str(), 0, KEY_SET_VALUE, &key);
  if (rc == ERROR_SUCCESS) {
    rc = RegDeleteValueA(key, name.c_str());
    // The result of the close is ignored so that `rc` still tells how the deletion went.
    RegCloseKey(key);
  }
  if (rc != ERROR_SUCCESS) return Fail("delete " + args[0] + " " + args[1], rc);
  return 0;
}

}  // namespace

// An in-process server registers or removes itself; only a library named by an absolute path
// is loaded, never one a search path would find.
int Server(const std::vector<std::string>& args, bool reg) {
  if (args.size() != 1) return Usage();
  const std::string& path = args[0];
  if (path.empty() || path[0] != '/') {
    std::cerr << "regtool: the library must be named by an absolute path\n";
    return 1;
  }
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) return Fail("cannot load " + path, static_cast<LONG>(GetLastError()));
  using Entry = HRESULT (*)();
  auto entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(
      GetProcAddress(module, reg ? "DllRegisterServer" : "DllUnregisterServer")));
  // Preset to a failure, so a library without the entry point can never count as registered.
  HRESULT hr = E_FAIL;
  if (entry != nullptr) hr = entry();
  // The library is released before the results are judged, so every path below returns without
  // holding it. `entry` is only compared with null after this and must not be called again.
  FreeLibrary(module);
  if (entry == nullptr) return Fail(path + " is no in-process server", 0);
  if (FAILED(hr)) return Fail(reg ? "registration failed" : "removal failed", hr);
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string command = argv[1];
  // The commands receive only what follows their name, so args[0] is the first operand, not the
  // program.
  std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "import") return Import(args);
  if (command == "export") return Export(args);
  if (command == "set") return Set(args);
  if (command == "get") return Get(args);
  if (command == "delete") return Delete(args);
  if (command == "regserver") return Server(args, true);
  if (command == "unregserver") return Server(args, false);
  return Usage();
}
