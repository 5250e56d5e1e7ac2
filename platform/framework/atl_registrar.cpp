// The registrar: a tokenizer, a parser into a key tree, and the register / unregister walks.
#include "platform/framework/atl_registrar.h"

#include <cctype>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/base/debug_output.h"
#include "platform/com/com_types.h"
#include "platform/registry/registry.h"

namespace {

// The cast comes first because tolower is undefined for negative values, which bytes above 0x7F
// have where char is signed.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// quoted keeps text apart from syntax: a quoted '}' or 'val' is a name or data, while the bare one
// closes a block or starts a named value.
struct Token {
  std::string text;
  bool quoted = false;
};

struct Value {
  std::string name;  // empty: the default value
  // Set in lower case by ParseValue; SetValue picks the registry type from it.
  char type = 's';
  std::string data;
};

// One node of the parsed script. It owns its children, so both walks can recurse over the finished
// tree without the parser.
struct Key {
  std::string name;
  bool force_remove = false;
  bool no_remove = false;
  bool delete_key = false;
  // Tells a key without a default value from one that is given an empty text with = s ''.
  bool has_default = false;
  Value default_value;
  std::vector<Value> values;
  std::vector<std::unique_ptr<Key>> children;
};

// Recursive descent over a token list. The constructor already tokenizes and replaces; a failure
// there shows as false from Parse, because ok_ keeps its loop from starting.
class Parser {
 public:
  Parser(const std::string& text, const std::map<std::string, std::string>& repl) : repl_(repl) {
    Tokenize(text);
  }
  // Reads groups of a root and its block in script order; the same root may come more than once.
  // An empty script gives no roots and succeeds.
  bool Parse(std::vector<std::pair<HKEY, std::unique_ptr<Key>>>* roots) {
    while (ok_ && pos_ < tokens_.size()) {
      const Token root = Next();
      HKEY hkey = nullptr;
      std::string rest;
      // Anything SplitKeyPath leaves in rest is refused, so keys below a root have to be written
      // as blocks.
      if (root.quoted || !platform::SplitKeyPath(root.text, &hkey, &rest) || !rest.empty()) {
        return Fail("unknown root '" + root.text + "'");
      }
      auto top = std::make_unique<Key>();
      top->no_remove = true;
      if (!Expect("{") || !ParseBlock(top.get())) return false;
      roots->emplace_back(hkey, std::move(top));
    }
    return ok_;
  }
  const std::string& error() const { return error_; }

 private:
  void Tokenize(const std::string& s) {
    std::size_t i = 0;
    while (ok_ && i < s.size()) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      if (std::isspace(c)) {
        ++i;
        continue;
      }
      Token t;
      if (c == '\'') {
        t.quoted = true;
        ++i;
        for (;;) {
          if (i >= s.size()) {
            Fail("unterminated quoted text");
            return;
          }
          if (s[i] == '\'') {
            // 'it''s' gives it's: a doubled quote adds one quote and the scan goes on, while a
            // single one ends the token.
            if (i + 1 < s.size() && s[i + 1] == '\'') {
              t.text += '\'';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          t.text += s[i++];
        }
      } else {
        // A word ends at a blank, a quote or an equals sign, so ProgID=s'My' gives four tokens:
        // ProgID, =, s and the quoted My. A brace followed by other text stays in the word, which
        // lets {12AB} serve as a bare key name.
        while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i])) && s[i] != '\'') {
          // A brace alone (or ending a word after a blank) is a block mark.
          if ((s[i] == '{' || s[i] == '}') && t.text.empty() &&
              (i + 1 >= s.size() || std::isspace(static_cast<unsigned char>(s[i + 1])))) {
            t.text = s[i++];
            break;
          }
          if (s[i] == '=' && t.text.empty()) {
            t.text = "=";
            ++i;
            break;
          }
          if (s[i] == '=') break;
          t.text += s[i++];
        }
      }
      // Replacing after the split keeps blanks and quotes in a replacement, such as a module path,
      // inside this one token.
      if (!Replace(&t.text)) return;
      tokens_.push_back(std::move(t));
    }
  }
  // Works in one pass over quoted and bare tokens alike; inserted text is not scanned again, so a
  // percent sign in it stays. With MODULE set to /srv/a.so, '%MODULE% 5%%' becomes '/srv/a.so 5%'.
  bool Replace(std::string* text) {
    std::string out;
    for (std::size_t i = 0; i < text->size(); ++i) {
      if ((*text)[i] != '%') {
        out += (*text)[i];
        continue;
      }
      const std::size_t end = text->find('%', i + 1);
      if (end == std::string::npos) return Fail("unterminated replacement in '" + *text + "'");
      const std::string name = text->substr(i + 1, end - i - 1);
      if (name.empty()) {
        out += '%';
      } else {
        // AddReplacement stores its names in lower case, so the lookup has to lower the name too.
        auto it = repl_.find(Lower(name));
        if (it == repl_.end()) return Fail("no replacement for %" + name + "%");
        out += it->second;
      }
      i = end;
    }
    *text = out;
    return true;
  }
  // Keeps the first reason only, since one error can lead to more on the way out. The false result
  // lets callers fail and return in one statement.
  bool Fail(const std::string& why) {
    if (ok_) error_ = why;
    ok_ = false;
    return false;
  }
  // At the end of the script this records an error and returns an empty token, so callers test ok_
  // before they use the text.
  Token Next() {
    if (pos_ >= tokens_.size()) {
      Fail("unexpected end of script");
      return {};
    }
    return tokens_[pos_++];
  }
  bool Peek(const char* text) const {
    return pos_ < tokens_.size() && !tokens_[pos_].quoted && tokens_[pos_].text == text;
  }
  bool PeekWord(const char* word) const {
    return pos_ < tokens_.size() && !tokens_[pos_].quoted && Lower(tokens_[pos_].text) == word;
  }
  bool Expect(const char* text) {
    const Token t = Next();
    if (!ok_) return false;
    if (t.quoted || t.text != text)
      return Fail(std::string("expected '") + text + "' at '" + t.text + "'");
    return true;
  }
  // The type letter may be in either case. The data may be quoted or bare and is not checked
  // against its type until SetValue writes it.
  bool ParseValue(Value* v) {
    const Token type = Next();
    if (!ok_) return false;
    const std::string t = Lower(type.text);
    if (type.quoted || (t != "s" && t != "d" && t != "b"))
      return Fail("unknown value type '" + type.text + "'");
    v->type = t[0];
    const Token data = Next();
    if (!ok_) return false;
    v->data = data.text;
    return true;
  }
  // Entered after the opening brace; consumes everything up to and including the matching closing
  // one, recursing for nested blocks.
  bool ParseBlock(Key* parent) {
    while (ok_) {
      if (Peek("}")) {
        ++pos_;
        return true;
      }
      if (PeekWord("val")) {
        ++pos_;
        Value v;
        // ok_ needs no test here: if the script has ended, Expect fails on the same end. A quoted
        // empty name means the default value.
        v.name = Next().text;
        if (!Expect("=") || !ParseValue(&v)) return false;
        parent->values.push_back(std::move(v));
        continue;
      }
      auto key = std::make_unique<Key>();
      // Flags may be combined in any order. Quoting a name such as 'Delete' makes it a key instead
      // of a flag.
      for (;;) {
        if (PeekWord("forceremove"))
          key->force_remove = true;
        else if (PeekWord("noremove"))
          key->no_remove = true;
        else if (PeekWord("delete"))
          key->delete_key = true;
        else
          break;
        ++pos_;
      }
      const Token name = Next();
      if (!ok_) return false;
      // Only bare tokens are checked, so a quoted '{' or '=' is a valid key name.
      if (!name.quoted &&
          (name.text == "{" || name.text == "}" || name.text == "=" || name.text.empty()))
        return Fail("expected a key name at '" + name.text + "'");
      // The registry calls would take a backslash as a path and create several levels, of which
      // unregistering would delete only the last.
      if (name.text.find('\\') != std::string::npos)
        return Fail("key name with a backslash: " + name.text);
      key->name = name.text;
      if (Peek("=")) {
        ++pos_;
        key->has_default = true;
        if (!ParseValue(&key->default_value)) return false;
      }
      if (Peek("{")) {
        ++pos_;
        if (!ParseBlock(key.get())) return false;
      }
      parent->children.push_back(std::move(key));
    }
    return false;
  }

  const std::map<std::string, std::string>& repl_;
  std::vector<Token> tokens_;
  std::size_t pos_ = 0;
  bool ok_ = true;
  std::string error_;
};

// Writes one value and returns the registry's code. *error is filled only for data that does not
// fit its type, before anything is written. Text is stored with its closing zero, hence the size +
// 1.
LONG SetValue(HKEY key, const Value& v, std::string* error) {
  const char* name = v.name.empty() ? nullptr : v.name.c_str();
  if (v.type == 's')
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.data.c_str()),
                          static_cast<DWORD>(v.data.size() + 1));
  if (v.type == 'd') {
    char* end = nullptr;
    // Base 0 reads 0x1F as 31. Empty data needs its own test below because strtoul then stops
    // right at the closing zero, as it does after a complete number.
    const unsigned long n = std::strtoul(v.data.c_str(), &end, 0);
    if (v.data.empty() || *end != 0) {
      *error = "not a number: " + v.data;
      return ERROR_INVALID_DATA;
    }
    const DWORD d = static_cast<DWORD>(n);
    return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&d), sizeof d);
  }
  std::string bytes;
  if (v.data.size() % 2 != 0) {
    *error = "odd hex bytes: " + v.data;
    return ERROR_INVALID_DATA;
  }
  // Two digits make a byte: 0AFF gives 0A and FF, while 4G fails because strtol stops at the G.
  // Empty data writes a value of zero bytes.
  for (std::size_t i = 0; i < v.data.size(); i += 2) {
    char* end = nullptr;
    const std::string pair = v.data.substr(i, 2);
    const long b = std::strtol(pair.c_str(), &end, 16);
    if (*end != 0) {
      *error = "not hex: " + v.data;
      return ERROR_INVALID_DATA;
    }
    bytes += static_cast<char>(b);
  }
  return RegSetValueExA(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(bytes.data()),
                        static_cast<DWORD>(bytes.size()));
}

// Writes the key, its values and then its sub-keys. RegCreateKeyExA opens a key that already
// exists, so without ForceRemove its other values and sub-keys survive.
LONG RegisterKey(HKEY parent, const Key& key, std::string* error) {
  // Delete wins over the rest of the entry: its values and children are not written. A key that is
  // already gone counts as success.
  if (key.delete_key) {
    const LONG rc = SHDeleteKeyA(parent, key.name.c_str());
    return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
  }
  if (key.force_remove) {
    const LONG rc = SHDeleteKeyA(parent, key.name.c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return rc;
  }
  HKEY h = nullptr;
  LONG rc = RegCreateKeyExA(parent, key.name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                            nullptr);
  if (rc != ERROR_SUCCESS) {
    *error = "cannot create key " + key.name;
    return rc;
  }
  if (key.has_default) rc = SetValue(h, key.default_value, error);
  // After a failure the loops run on without writing, so h still gets closed and the first code is
  // returned.
  for (const Value& v : key.values)
    if (rc == ERROR_SUCCESS) rc = SetValue(h, v, error);
  for (const auto& child : key.children)
    if (rc == ERROR_SUCCESS) rc = RegisterKey(h, *child, error);
  RegCloseKey(h);
  return rc;
}

bool HasSubKeys(HKEY parent, const std::string& name) {
  HKEY h = nullptr;
  if (RegOpenKeyExA(parent, name.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  DWORD subkeys = 0;
  RegQueryInfoKeyA(h, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr);
  RegCloseKey(h);
  return subkeys > 0;
}

// Works from the leaves up. NoRemove beats ForceRemove when a key has both, and a missing key
// counts as success, so a repeated run does not fail on it.
LONG UnregisterKey(HKEY parent, const Key& key) {
  if (key.force_remove && !key.no_remove) {
    const LONG rc = SHDeleteKeyA(parent, key.name.c_str());
    return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
  }
  HKEY h = nullptr;
  LONG rc = RegOpenKeyExA(parent, key.name.c_str(), 0, KEY_ALL_ACCESS, &h);
  if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (rc != ERROR_SUCCESS) return rc;
  // A failing child does not stop its siblings; the last failure stays in rc and keeps this key
  // from being deleted below.
  for (const auto& child : key.children) {
    const LONG crc = UnregisterKey(h, *child);
    if (crc != ERROR_SUCCESS) rc = crc;
  }
  for (const Value& v : key.values) RegDeleteValueA(h, v.name.c_str());
  // The sub-keys counted after this are those the children's own walks left, so a NoRemove child
  // keeps its parent as well.
  RegCloseKey(h);
  if (rc != ERROR_SUCCESS || key.no_remove) return rc;
  // Keys the script did not name keep their parent.
  if (HasSubKeys(parent, key.name)) return ERROR_SUCCESS;
  rc = SHDeleteKeyA(parent, key.name.c_str());
  return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
}

}  // namespace

HRESULT CRegObject::AddReplacement(LPCSTR key, LPCSTR item) {
  if (key == nullptr || item == nullptr) return E_INVALIDARG;
  replacements_[Lower(key)] = item;
  return S_OK;
}

HRESULT CRegObject::ClearReplacements() {
  replacements_.clear();
  return S_OK;
}

// Parses the whole script before touching the registry, so a syntax error or an unknown
// replacement changes nothing and gives DISP_E_EXCEPTION. A registry failure comes back as its
// Win32 code in an HRESULT; keys written before it stay.
HRESULT CRegObject::Run(LPCSTR script, bool do_register) {
  error_.clear();
  if (script == nullptr) return E_INVALIDARG;
  Parser parser(script, replacements_);
  std::vector<std::pair<HKEY, std::unique_ptr<Key>>> roots;
  if (!parser.Parse(&roots)) {
    error_ = parser.error();
    OutputDebugStringA(("registrar: " + error_ + "\n").c_str());
    return DISP_E_EXCEPTION;
  }
  LONG rc = ERROR_SUCCESS;
  for (auto& [hkey, top] : roots) {
    for (const auto& child : top->children) {
      // Registering stops at the first failure, for the remaining roots too. Unregistering goes on
      // to remove what it can and reports the last failure.
      const LONG r = do_register ? RegisterKey(hkey, *child, &error_) : UnregisterKey(hkey, *child);
      if (r != ERROR_SUCCESS) {
        rc = r;
        if (do_register) break;
      }
    }
    if (rc != ERROR_SUCCESS && do_register) break;
  }
  if (rc != ERROR_SUCCESS) {
    OutputDebugStringA(
        ("registrar: registry error " + std::to_string(rc) + " " + error_ + "\n").c_str());
    return HRESULT_FROM_WIN32(static_cast<std::uint32_t>(rc));
  }
  return S_OK;
}

HRESULT CRegObject::StringRegister(LPCSTR script) {
  return Run(script, true);
}
HRESULT CRegObject::StringUnregister(LPCSTR script) {
  return Run(script, false);
}
