// Registry text: the ".reg"-like form fixtures are written in, read and written through the
// public registry functions (so the merged classes view works too).
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/registry/hive_store.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_key.h"

namespace platform {

namespace {

constexpr const char* kHeader = "REGEDIT4";
// Widest line AppendHex builds before it wraps, not counting the backslash that marks the
// continuation; the last byte of a value may run past it.
constexpr std::size_t kLineWidth = 76;

struct RootName {
  const char* long_name;
  const char* short_name;
  HKEY key;
};

// Names must stay upper case, because SplitKeyPath compares them with a folded name. Either
// spelling is accepted on reading; RootKeyName writes the long one.
const RootName kRoots[] = {
    {"HKEY_CURRENT_USER", "HKCU", HKEY_CURRENT_USER},
    {"HKEY_LOCAL_MACHINE", "HKLM", HKEY_LOCAL_MACHINE},
    {"HKEY_CLASSES_ROOT", "HKCR", HKEY_CLASSES_ROOT},
};

// One value line of a section. `data` holds the exact bytes to store, including the final NUL of a
// quoted text; `type` and `data` mean nothing when `remove` is set.
struct ValueOp {
  std::string name;
  bool remove = false;
  DWORD type = REG_NONE;
  std::string data;
};

// One bracketed section. With `remove` set, `values` stays empty, since Parse refuses value lines
// below a deleted key.
struct KeyOp {
  bool remove = false;
  HKEY root = nullptr;
  std::string sub_key;
  std::vector<ValueOp> values;
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Strips spaces and tabs only; the carriage return of a CRLF line is dropped by Parse.
std::string Trim(std::string_view s) {
  std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  std::size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

// A quoted text at s[*pos] (which is '"'); \\ and \" are the escapes. Moves *pos past the quote.
bool ParseQuoted(const std::string& s, std::size_t* pos, std::string* out) {
  out->clear();
  std::size_t i = *pos + 1;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      *pos = i + 1;
      return true;
    }
    if (c == '\\') {
      // A backslash before any other character, or at the very end, makes the text invalid rather
      // than being kept as it stands.
      if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) return false;
      c = s[++i];
    }
    *out += c;
  }
  return false;
}

// Reads comma-separated pairs of hex digits, with blanks allowed around a pair but not inside it.
// "0a, ff" gives two bytes; "a,ff" fails because each byte needs both digits. Blank text is valid
// and means empty data.
bool ParseHexBytes(std::string_view text, std::string* out) {
  out->clear();
  std::string t = Trim(text);
  if (t.empty()) return true;
  std::size_t i = 0;
  while (true) {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    // Also catches a trailing comma: in "01," the index stands at the end after the comma and no
    // pair follows.
    if (i + 1 >= t.size()) return false;
    int hi = HexDigit(t[i]), lo = HexDigit(t[i + 1]);
    if (hi < 0 || lo < 0) return false;
    *out += static_cast<char>(hi * 16 + lo);
    i += 2;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    if (i == t.size()) return true;
    if (t[i] != ',') return false;
    ++i;
  }
}

// The data part after '=': "text", dword:..., hex:..., hex(N):..., or '-'.
bool ParseData(const std::string& text, ValueOp* op, std::string* why) {
  std::string t = Trim(text);
  if (t == "-") {
    op->remove = true;
    return true;
  }
  if (!t.empty() && t[0] == '"') {
    std::size_t pos = 0;
    // The closing quote has to be the last character, so anything after the text is an error.
    if (!ParseQuoted(t, &pos, &op->data) || pos != t.size()) {
      *why = "bad quoted text";
      return false;
    }
    op->type = REG_SZ;
    // The NUL is part of the stored data, so "ab" becomes three bytes. AppendValue takes it off
    // again.
    op->data += '\0';
    return true;
  }
  if (t.rfind("dword:", 0) == 0) {
    std::string digits = t.substr(6);
    // Eight digits are the most that fit into 32 bits, so the loop below cannot overflow.
    if (digits.empty() || digits.size() > 8) {
      *why = "dword needs 1 to 8 hex digits";
      return false;
    }
    std::uint32_t v = 0;
    for (char c : digits) {
      int d = HexDigit(c);
      if (d < 0) {
        *why = "bad dword digit";
        return false;
      }
      v = v * 16 + static_cast<std::uint32_t>(d);
    }
    op->type = REG_DWORD;
    // Stored with the low byte first: dword:1a becomes the bytes 1a 00 00 00.
    for (int i = 0; i < 4; ++i) op->data += static_cast<char>((v >> (8 * i)) & 0xff);
    return true;
  }
  if (t.rfind("hex", 0) == 0) {
    std::size_t colon = t.find(':');
    if (colon == std::string::npos) {
      *why = "hex data needs ':'";
      return false;
    }
    // What stands between "hex" and the colon: empty for plain binary, "(2)" for hex(2):. The size
    // limits below allow one to eight digits between the brackets, and the number is read as
    // hexadecimal.
    std::string kind = t.substr(3, colon - 3);
    op->type = REG_BINARY;
    if (!kind.empty()) {
      if (kind.size() < 3 || kind.front() != '(' || kind.back() != ')' || kind.size() > 10) {
        *why = "bad hex(type)";
        return false;
      }
      std::uint32_t type = 0;
      for (std::size_t i = 1; i + 1 < kind.size(); ++i) {
        int d = HexDigit(kind[i]);
        if (d < 0) {
          *why = "bad hex(type)";
          return false;
        }
        type = type * 16 + static_cast<std::uint32_t>(d);
      }
      op->type = type;
    }
    if (!ParseHexBytes(std::string_view(t).substr(colon + 1), &op->data)) {
      *why = "bad hex bytes";
      return false;
    }
    return true;
  }
  *why = "unknown value data";
  return false;
}

// Works in two passes: physical lines are first joined into logical ones, then each logical line
// becomes a section or a value of the latest section. Nothing here touches the registry. On an
// error `ops` keeps what was read before it, so callers must use it only after ERROR_SUCCESS.
LONG Parse(const std::string& text, std::vector<KeyOp>* ops, std::string* error) {
  // Physical lines, with continuations ('\' at the end of a value line) joined.
  std::vector<std::pair<int, std::string>> lines;
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  bool continuing = false;
  while (std::getline(in, raw)) {
    ++number;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    std::string line = continuing ? Trim(raw) : raw;
    if (continuing)
      lines.back().second += line;
    else
      lines.emplace_back(number, line);
    std::string& last = lines.back().second;
    // The test looks at the whole joined line, so a value may span many lines: "hex:01,\" followed
    // by "  02" becomes "hex:01,02". Sections and comments are exempt, so a comment ending in a
    // backslash does not swallow the next line.
    std::string trimmed = Trim(last);
    continuing =
        !trimmed.empty() && trimmed[0] != '[' && trimmed[0] != ';' && trimmed.back() == '\\';
    if (continuing) last = trimmed.substr(0, trimmed.size() - 1);
  }
  bool first = true;
  for (auto& [line_no, content] : lines) {
    std::string line = Trim(content);
    auto fail = [&, n = line_no](const std::string& why) {
      if (error) *error = "line " + std::to_string(n) + ": " + why;
      return ERROR_INVALID_DATA;
    };
    if (line.empty() || line[0] == ';') continue;
    // The header is optional and recognised only as the first line that is neither blank nor a
    // comment. Any other first line is parsed like the rest.
    if (first) {
      first = false;
      if (line == kHeader || line == "Windows Registry Editor Version 5.00") continue;
    }
    if (line[0] == '[') {
      if (line.back() != ']') return fail("section without ']'");
      KeyOp op;
      std::string path = line.substr(1, line.size() - 2);
      if (!path.empty() && path[0] == '-') {
        op.remove = true;
        path.erase(0, 1);
      }
      if (!SplitKeyPath(path, &op.root, &op.sub_key)) return fail("unknown root key");
      std::vector<std::string> parts;
      // Called only to validate the path; the parts are thrown away. Checking now lets a bad path
      // fail before an import has changed anything.
      if (SplitSubKey(op.sub_key.c_str(), &parts) != ERROR_SUCCESS) return fail("bad key path");
      if (op.remove && op.sub_key.empty()) return fail("a root key cannot be deleted");
      ops->push_back(std::move(op));
      continue;
    }
    if (ops->empty() || ops->back().remove) return fail("value outside a key section");
    ValueOp value;
    std::size_t pos = 0;
    // '@' leaves the name empty, which stands for the key's default value.
    if (line[0] == '@') {
      pos = 1;
    } else if (line[0] == '"') {
      if (!ParseQuoted(line, &pos, &value.name)) return fail("bad value name");
    } else {
      return fail("a value line starts with '\"' or '@'");
    }
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    if (pos >= line.size() || line[pos] != '=') return fail("'=' expected");
    std::string why;
    if (!ParseData(line.substr(pos + 1), &value, &why)) return fail(why);
    ops->back().values.push_back(std::move(value));
  }
  return ERROR_SUCCESS;
}

// The inverse of ParseQuoted. Line breaks are not escaped, which is why AppendValue sends data
// containing them to the hex form.
std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + '"';
}

// Writes the bytes after `prefix`, wrapped in the form Parse joins again. After an eight-character
// prefix such as "a"=hex: the first line takes 22 bytes (8 + 22 * 3 = 74, and another three would
// pass 76); the indented lines take 24. Empty data leaves just the prefix.
void AppendHex(const std::string& prefix, const std::string& data, std::string* out) {
  std::string line = prefix;
  char buf[4];
  for (std::size_t i = 0; i < data.size(); ++i) {
    // Without the cast, a byte of 0x80 or above could be sign-extended and print as more than two
    // digits.
    std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(data[i]));
    std::string cell = std::string(buf) + (i + 1 < data.size() ? "," : "");
    if (line.size() + cell.size() > kLineWidth && i + 1 < data.size()) {
      *out += line + "\\\n";
      line = "  ";
    }
    line += cell;
  }
  *out += line + "\n";
}

// Picks the most readable form that ParseData turns back into the same type and bytes, and falls
// back to hex with an explicit type.
void AppendValue(const StoredValue& v, std::string* out) {
  std::string line = (v.name.empty() ? std::string("@") : Quote(v.name)) + "=";
  const std::string& d = v.data;
  // Quoted form only when the single NUL is the last byte, as ParseData will add exactly one. Text
  // with no NUL, or with one inside, goes out as hex(1) so its bytes survive.
  if (v.type == REG_SZ && !d.empty() && d.find('\0') == d.size() - 1 &&
      d.find_first_of("\r\n") == std::string::npos) {
    *out += line + Quote(d.substr(0, d.size() - 1)) + "\n";
    return;
  }
  // A REG_DWORD of any other size is written as hex(4), which keeps its length.
  if (v.type == REG_DWORD && d.size() == 4) {
    std::uint32_t n = 0;
    for (int i = 3; i >= 0; --i) n = n * 256 + static_cast<unsigned char>(d[i]);
    char buf[16];
    std::snprintf(buf, sizeof buf, "dword:%08x", n);
    *out += line + buf + "\n";
    return;
  }
  if (v.type == REG_BINARY) {
    AppendHex(line + "hex:", d, out);
    return;
  }
  char kind[24];
  std::snprintf(kind, sizeof kind, "hex(%x):", static_cast<unsigned>(v.type));
  AppendHex(line + kind, d, out);
}

// Appends the key's own section, then those of its sub-keys, depth first. `path` is only the text
// printed in the brackets; all reading goes through `key`.
LONG ExportKey(HKEY key, const std::string& path, bool hive_root, std::string* out) {
  std::vector<StoredValue> values;
  for (DWORD i = 0;; ++i) {
    DWORD name_size = 0, data_size = 0;
    DWORD sub_keys = 0, max_name = 0, max_data = 0;
    // Sizes are asked for again before each value, since another process may store a longer one
    // while the loop runs.
    LONG rc = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &sub_keys, nullptr, nullptr, nullptr,
                               &max_name, &max_data, nullptr, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    std::string name(max_name + 1, '\0');
    std::string data(max_data + 1, '\0');
    name_size = static_cast<DWORD>(name.size());
    data_size = static_cast<DWORD>(data.size());
    DWORD type = 0;
    rc = RegEnumValueA(key, i, name.data(), &name_size, nullptr, &type,
                       reinterpret_cast<LPBYTE>(data.data()), &data_size);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc == ERROR_MORE_DATA) {  // changed meanwhile: look again
      // Cancels the loop's increment so the same index is read again. At index 0 the unsigned
      // counter wraps round and the increment brings it back to 0.
      --i;
      continue;
    }
    if (rc != ERROR_SUCCESS) return rc;
    values.push_back({name.substr(0, name_size), type, data.substr(0, data_size)});
  }
  std::vector<std::string> sub_keys;
  for (DWORD i = 0;; ++i) {
    // Room for the longest key name the registry allows, 255 characters, and its NUL.
    std::string name(256, '\0');
    DWORD size = static_cast<DWORD>(name.size());
    LONG rc = RegEnumKeyExA(key, i, name.data(), &size, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) return rc;
    sub_keys.push_back(name.substr(0, size));
  }
  // A key that has sub-keys but no values gets no section, because creating a sub-key on import
  // creates its parents too. An empty leaf needs one or it would be lost; a hive's root exists
  // anyway.
  if (!values.empty() || (sub_keys.empty() && !hive_root)) {
    *out += "[" + path + "]\n";
    for (const StoredValue& v : values) AppendValue(v, out);
    *out += "\n";
  }
  for (const std::string& name : sub_keys) {
    HKEY sub = nullptr;
    LONG rc = RegOpenKeyExA(key, name.c_str(), 0, KEY_READ, &sub);
    if (rc == ERROR_FILE_NOT_FOUND) continue;  // deleted meanwhile
    if (rc != ERROR_SUCCESS) return rc;
    rc = ExportKey(sub, path + "\\" + name, false, out);
    // Closed before the result is checked, so a failure deeper down leaks no handle at any level.
    RegCloseKey(sub);
    if (rc != ERROR_SUCCESS) return rc;
  }
  return ERROR_SUCCESS;
}

LONG ExportPath(HKEY root, const std::string& sub_key, std::string* out) {
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExA(root, sub_key.c_str(), 0, KEY_READ, &key);
  if (rc != ERROR_SUCCESS) return rc;
  std::string path = RootKeyName(root) + (sub_key.empty() ? "" : "\\" + sub_key);
  rc = ExportKey(key, path, sub_key.empty(), out);
  RegCloseKey(key);
  return rc;
}

}  // namespace

// Splits at the first backslash and ignores case in the root's name: "hkcu\Software\" gives
// HKEY_CURRENT_USER and "Software". When the root is unknown, the outputs are left untouched.
bool SplitKeyPath(const std::string& path, HKEY* root, std::string* sub_key) {
  std::size_t slash = path.find('\\');
  std::string first = FoldName(path.substr(0, slash));
  for (const RootName& r : kRoots) {
    if (first == r.long_name || first == r.short_name) {
      *root = r.key;
      *sub_key = slash == std::string::npos ? std::string() : path.substr(slash + 1);
      while (!sub_key->empty() && sub_key->back() == '\\') sub_key->pop_back();
      return true;
    }
  }
  return false;
}

std::string RootKeyName(HKEY root) {
  for (const RootName& r : kRoots)
    if (r.key == root) return r.long_name;
  return {};
}

LONG CheckRegText(const std::string& text, std::string* error) {
  std::vector<KeyOp> ops;
  return Parse(text, &ops, error);
}

// The whole text is parsed before the first write, so a syntax error changes nothing. Sections
// then run in text order, which lets "[-X]" followed by "[X]" replace a key. A registry error
// stops the run, and what was already applied stays.
LONG ImportRegText(const std::string& text, std::string* error) {
  std::vector<KeyOp> ops;
  LONG rc = Parse(text, &ops, error);
  if (rc != ERROR_SUCCESS) return rc;
  for (const KeyOp& op : ops) {
    std::string where = RootKeyName(op.root) + (op.sub_key.empty() ? "" : "\\" + op.sub_key);
    auto fail = [&](LONG code, const std::string& what) {
      if (error) *error = what + " " + where + ": error " + std::to_string(code);
      return code;
    };
    if (op.remove) {
      rc = SHDeleteKeyA(op.root, op.sub_key.c_str());
      // A key that is already gone counts as deleted, as does a missing value below, so the same
      // text can be imported repeatedly.
      if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return fail(rc, "cannot delete");
      continue;
    }
    HKEY key = nullptr;
    // Opens the key if it exists and creates it otherwise, so a section without values still makes
    // its key.
    rc = RegCreateKeyExA(op.root, op.sub_key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                         KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) return fail(rc, "cannot create");
    for (const ValueOp& v : op.values) {
      if (v.remove) {
        rc = RegDeleteValueA(key, v.name.c_str());
        if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
      } else {
        rc = RegSetValueExA(key, v.name.c_str(), 0, v.type,
                            reinterpret_cast<const BYTE*>(v.data.data()),
                            static_cast<DWORD>(v.data.size()));
      }
      // Leaves only the value loop, so the key is closed before the error is reported.
      if (rc != ERROR_SUCCESS) break;
    }
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return fail(rc, "cannot write values of");
  }
  return ERROR_SUCCESS;
}

LONG ImportRegFile(const std::string& file, std::string* error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read " + file;
    return ERROR_FILE_NOT_FOUND;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return ImportRegText(text.str(), error);
}

LONG ExportRegText(const std::string& key_path, std::string* text) {
  // Collected in a local string, so `text` changes only when the whole export succeeds.
  std::string out = std::string(kHeader) + "\n\n";
  if (key_path.empty()) {
    // Both hives; the classes view would only repeat their Software\Classes keys.
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
      LONG rc = ExportPath(root, "", &out);
      if (rc != ERROR_SUCCESS) return rc;
    }
  } else {
    HKEY root = nullptr;
    std::string sub_key;
    if (!SplitKeyPath(key_path, &root, &sub_key)) return ERROR_INVALID_PARAMETER;
    LONG rc = ExportPath(root, sub_key, &out);
    if (rc != ERROR_SUCCESS) return rc;
  }
  *text = std::move(out);
  return ERROR_SUCCESS;
}

// Empty only on failure, since a successful export has at least the header.
std::string ExportHive(Hive hive) {
  std::string text;
  if (ExportRegText(hive == Hive::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE",
                    &text) != ERROR_SUCCESS)
    return {};
  return text;
}

}  // namespace platform
