/*
 * Turns the text of a UI script into a list of commands and refuses the whole script at the first
 * bad line. Parse cuts the text into lines, Tokenize cuts a line into words and quoted texts, and
 * ParseCommand matches the verb with its operands and fills one Command. The fields id, value,
 * flag and text are shared between verbs, so their meaning depends on the op. Nothing is carried
 * out here. Quote and BoxAnswerName go the other way, from data to the script's notation.
 */
#include "platform/controls/ui_script.h"

#include <array>
#include <charconv>
#include <optional>
#include <utility>

#include "platform/base/codepage.h"
#include "platform/window/window_types.h"

namespace platform::ui_script {
namespace {

// One word or quoted text of a line.
struct Token {
  std::string text;  // quoted texts: unescaped, still UTF-8
  // Keeps 5 and "5" apart: numbers and keywords are accepted only unquoted, texts only quoted.
  bool quoted = false;
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A blank line succeeds with no tokens. A closing quote ends its token without a blank after it,
// so "a"b gives two tokens, while a quote inside a word is an error.
bool Tokenize(std::string_view line, std::vector<Token>* tokens, std::string* error) {
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      ++i;
      continue;
    }
    Token token;
    if (c == '"') {
      token.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d != '\\') {
          token.text += d;
          continue;
        }
        // A backslash as the last byte leaves closed false, so the line fails below for its
        // missing quote.
        if (i >= line.size()) break;
        const char e = line[i++];
        switch (e) {
          case '"':
          case '\\':
            token.text += e;
            break;
          case 'n':
            token.text += '\n';
            break;
          case 'r':
            token.text += '\r';
            break;
          case 't':
            token.text += '\t';
            break;
          case 'x': {
            // Takes exactly two digits: \x414 is the byte 4 * 16 + 1 = 65 followed by the
            // character 4. The index is tested before each digit is read, so a line that ends
            // early gives the error.
            const int hi = i < line.size() ? HexDigit(line[i]) : -1;
            const int lo = i + 1 < line.size() ? HexDigit(line[i + 1]) : -1;
            if (hi < 0 || lo < 0) {
              *error = "\\x needs two hex digits";
              return false;
            }
            token.text += static_cast<char>(hi * 16 + lo);
            i += 2;
            break;
          }
          default:
            *error = std::string("unknown escape \\") + e;
            return false;
        }
      }
      if (!closed) {
        *error = "text without its closing quote";
        return false;
      }
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
        if (line[i] == '"') {
          *error = "a quote inside a word";
          return false;
        }
        token.text += line[i++];
      }
    }
    tokens->push_back(std::move(token));
  }
  return true;
}

// Gives none unless the word is unquoted, is a number to its last character and lies in low..high,
// both included. With 0..65535, "0x1F" gives 31, while "12a" and "70000" give none.
std::optional<int> Number(const Token& t, int low, int high) {
  if (t.quoted || t.text.empty()) return std::nullopt;
  std::string_view s = t.text;
  bool negative = false;
  if (s.front() == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  int base = 10;
  // std::from_chars knows no 0x prefix, so it is cut off here. A bare "0x" is too short for this
  // branch and fails in base 10, where the x is left over.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  long long value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  if (negative) value = -value;
  // The range is tested on the long long, before the cast, so a value too large for int is refused
  // and not truncated.
  if (value < low || value > high) return std::nullopt;
  return static_cast<int>(value);
}

// Folds only ASCII letters, and only in word; expected must already be in lower case, as the names
// in the tables are.
bool Lower(std::string_view word, std::string_view expected) {
  if (word.size() != expected.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != expected[i]) return false;
  }
  return true;
}

constexpr std::array<std::pair<std::string_view, int>, 13> kKeys{{
    {"enter", VK_RETURN},
    {"escape", VK_ESCAPE},
    {"tab", VK_TAB},
    {"space", VK_SPACE},
    {"up", VK_UP},
    {"down", VK_DOWN},
    {"left", VK_LEFT},
    {"right", VK_RIGHT},
    {"home", VK_HOME},
    {"end", VK_END},
    {"delete", VK_DELETE},
    {"backspace", VK_BACK},
    {"insert", VK_INSERT},
}};

// "ctrl+shift+x" -> the key and its modifiers (1 Shift, 2 Ctrl, 4 Alt, as platform::input).
bool ParseKey(std::string_view word, int* vk, int* modifiers) {
  *modifiers = 0;
  // Each turn takes one modifier off the front: "ctrl+shift+x" sets 2, then 1, and leaves "x" with
  // modifiers 3. A plus at the very end is no separator, so "ctrl+" stays whole and matches no
  // key.
  for (;;) {
    const size_t plus = word.find('+');
    if (plus == std::string_view::npos || plus + 1 == word.size()) break;
    const std::string_view mod = word.substr(0, plus);
    if (Lower(mod, "shift"))
      *modifiers |= 1;
    else if (Lower(mod, "ctrl"))
      *modifiers |= 2;
    else if (Lower(mod, "alt"))
      *modifiers |= 4;
    else
      return false;
    word.remove_prefix(plus + 1);
  }
  for (const auto& [name, code] : kKeys) {
    if (Lower(word, name)) {
      *vk = code;
      return true;
    }
  }
  // A lone "f" is the letter, so a function key needs a digit after it. "F5" gives 5 and thus
  // VK_F1 + 4; "f13" is out of range and ends in the false below.
  if ((word.size() == 2 || word.size() == 3) && (word[0] == 'f' || word[0] == 'F')) {
    const auto n = Number(Token{std::string(word.substr(1)), false}, 1, 12);
    if (n) {
      *vk = VK_F1 + *n - 1;
      return true;
    }
  }
  // Virtual key codes of digits and letters are their upper-case ASCII codes. "x" and "X"
  // therefore give the same key, and Shift is pressed only when it is named.
  if (word.size() == 1) {
    const char c = word[0];
    if (c >= '0' && c <= '9') {
      *vk = c;
      return true;
    }
    if (c >= 'a' && c <= 'z') {
      *vk = c - 'a' + 'A';
      return true;
    }
    if (c >= 'A' && c <= 'Z') {
      *vk = c;
      return true;
    }
  }
  return false;
}

// The numbers are the Windows button ids, IDOK to IDCONTINUE. None of them is 0, which leaves 0
// free to mean no answer in BoxAnswerByName.
constexpr std::array<std::pair<std::string_view, int>, 11> kAnswers{{
    {"ok", 1},
    {"cancel", 2},
    {"abort", 3},
    {"retry", 4},
    {"ignore", 5},
    {"yes", 6},
    {"no", 7},
    {"close", 8},
    {"help", 9},
    {"tryagain", 10},
    {"continue", 11},
}};

// Parses one line's tokens into a command; an error message otherwise.
std::optional<std::string> ParseCommand(const std::vector<Token>& t, Command* c) {
  // Needs at least one token, which Parse ensures by skipping blank lines. The result is the
  // error, so nullopt means success; after an error c may be partly filled, and Parse drops it.
  const std::string& verb = t[0].text;
  const size_t n = t.size();
  // These helpers test the index themselves, so a branch may ask for an operand that a short line
  // lacks. id_at accepts -1 besides 0..65535.
  auto id_at = [&](size_t i) { return i < n ? Number(t[i], -1, 0xFFFF) : std::nullopt; };
  auto text_at = [&](size_t i) -> const Token* { return i < n && t[i].quoted ? &t[i] : nullptr; };
  auto word_at = [&](size_t i, std::string_view w) {
    return i < n && !t[i].quoted && Lower(t[i].text, w);
  };
  if (t[0].quoted) return "a command starts with a word";

  if (Lower(verb, "timeout")) {
    // The token count is tested before t[1] is read. A missing, surplus or malformed operand all
    // come out as none and share one message; the other verbs use the same pattern.
    const auto ms = n == 2 ? Number(t[1], 1, 600000) : std::nullopt;
    if (!ms) return "timeout needs milliseconds (1..600000)";
    c->op = Op::kTimeout;
    c->id = *ms;
    return std::nullopt;
  }
  if (Lower(verb, "wait")) {
    if (n == 3 && word_at(1, "dialog")) {
      const auto id = Number(t[2], 1, 0xFFFF);
      if (!id) return "wait dialog needs a template id (1..65535)";
      c->op = Op::kWaitDialog;
      c->id = *id;
      return std::nullopt;
    }
    // An empty title is refused here, whereas expect title below accepts one.
    if (n == 3 && word_at(1, "title") && text_at(2) && !t[2].text.empty()) {
      c->op = Op::kWaitTitle;
      // The script is UTF-8 but texts for controls and titles are kept in code page 1252, so they
      // are converted once, here.
      c->text = Utf8ToCp1252(t[2].text);
      return std::nullopt;
    }
    if (n == 4 && word_at(2, "rows")) {
      const auto id = Number(t[1], 0, 0xFFFF);
      const auto rows = Number(t[3], 1, 1000000);
      if (!id || !rows) return "wait <id> rows <n> needs a control id and a row count (1..1000000)";
      c->op = Op::kWaitRows;
      c->id = *id;
      c->value = *rows;
      return std::nullopt;
    }
    return "wait needs: dialog <id>, title \"<text>\" or <id> rows <n>";
  }
  const std::pair<std::string_view, Op> clicks[] = {
      {"click", Op::kClick}, {"doubleclick", Op::kDoubleClick}, {"rightclick", Op::kRightClick}};
  for (const auto& [name, op] : clicks) {
    if (!Lower(verb, name)) continue;
    const auto id = n == 2 ? id_at(1) : std::nullopt;
    if (!id) return std::string(name) + " needs a control id";
    c->op = op;
    c->id = *id;
    return std::nullopt;
  }
  if (Lower(verb, "clickat")) {
    const auto x = n == 3 ? Number(t[1], 0, 0x7FFF) : std::nullopt;
    const auto y = n == 3 ? Number(t[2], 0, 0x7FFF) : std::nullopt;
    if (!x || !y) return "clickat needs a point x y of the window's client area";
    // A point has no fields of its own: x travels in id and y in value.
    c->op = Op::kClickAt;
    c->id = *x;
    c->value = *y;
    return std::nullopt;
  }
  if (Lower(verb, "resize")) {
    // The edges in WM_SIZING's order (WMSZ_LEFT = 1 ...).
    static constexpr std::string_view kEdges[] = {
        "left", "right", "top", "topleft", "topright", "bottom", "bottomleft", "bottomright"};
    // Stays 0 when no name matches, which the test below refuses. "resize bottomright 40 -10"
    // matches at index 7, so edge is 8, with 40 in id and -10 in value.
    int edge = 0;
    for (int i = 0; i < 8 && n == 4; ++i)
      if (word_at(1, kEdges[i])) edge = i + 1;
    const auto dx = n == 4 ? Number(t[2], -0x7FFF, 0x7FFF) : std::nullopt;
    const auto dy = n == 4 ? Number(t[3], -0x7FFF, 0x7FFF) : std::nullopt;
    if (!edge || !dx || !dy)
      return "resize needs an edge (left, right, top, bottom, topleft, topright, bottomleft, "
             "bottomright) and dx dy";
    c->op = Op::kResize;
    c->edge = edge;
    c->id = *dx;
    c->value = *dy;
    return std::nullopt;
  }
  if (Lower(verb, "type")) {
    const auto id = id_at(1);
    if (n != 3 || !id || !text_at(2)) return "type needs a control id and a text";
    c->op = Op::kType;
    c->id = *id;
    c->text = Utf8ToCp1252(t[2].text);
    return std::nullopt;
  }
  if (Lower(verb, "key")) {
    int vk = 0;
    int modifiers = 0;
    if (n != 2 || t[1].quoted || !ParseKey(t[1].text, &vk, &modifiers)) return "unknown key";
    c->op = Op::kKey;
    // The virtual key code goes into id and the modifier bits into value.
    c->id = vk;
    c->value = modifiers;
    return std::nullopt;
  }
  if (Lower(verb, "check")) {
    const auto id = id_at(1);
    if (n != 3 || !id || !(word_at(2, "on") || word_at(2, "off")))
      return "check needs a control id and on or off";
    c->op = Op::kCheck;
    c->id = *id;
    c->flag = word_at(2, "on");
    return std::nullopt;
  }
  if (Lower(verb, "select")) {
    const auto id = id_at(1);
    if (n != 3 || !id) return "select needs a control id and a row or a text";
    c->id = *id;
    // The quotes decide: select 100 3 becomes kSelectRow with value 3, and select 100 "3" becomes
    // kSelectText with the text 3.
    if (t[2].quoted) {
      c->op = Op::kSelectText;
      c->text = Utf8ToCp1252(t[2].text);
      return std::nullopt;
    }
    const auto row = Number(t[2], 0, 0xFFFF);
    if (!row) return "select needs a row (0..65535) or a text";
    c->op = Op::kSelectRow;
    c->value = *row;
    return std::nullopt;
  }
  if (Lower(verb, "menu")) {
    const auto index = n == 3 ? Number(t[1], 0, 63) : std::nullopt;
    const auto command = n == 3 ? Number(t[2], 1, 0xFFFF) : std::nullopt;
    if (!index || !command) return "menu needs a popup index and a command id";
    c->op = Op::kMenu;
    // Here id is the popup's index and value the command, unlike the popup verb, which puts its
    // command into id.
    c->id = *index;
    c->value = *command;
    return std::nullopt;
  }
  if (Lower(verb, "box")) {
    // A name is tried first, then a number, so "box yes" and "box 6" give the same command. A
    // quoted answer fails both ways.
    int answer = n == 2 && !t[1].quoted ? BoxAnswerByName(t[1].text) : 0;
    if (!answer && n == 2) answer = Number(t[1], 1, 11).value_or(0);
    if (!answer) return "box needs an answer (ok, cancel, yes, no ...)";
    c->op = Op::kBox;
    c->id = answer;
    return std::nullopt;
  }
  if (Lower(verb, "popup")) {
    if (n == 2 && word_at(1, "dismiss")) {
      c->op = Op::kPopup;
      // Commands start at 1, so 0 is free to mean dismiss.
      c->id = 0;
      return std::nullopt;
    }
    const auto command = n == 2 ? Number(t[1], 1, 0xFFFF) : std::nullopt;
    if (!command) return "popup needs a command id or dismiss";
    c->op = Op::kPopup;
    c->id = *command;
    return std::nullopt;
  }
  if (Lower(verb, "file")) {
    if (n == 2 && word_at(1, "cancel")) {
      c->op = Op::kFileCancel;
      return std::nullopt;
    }
    if (n != 2 || !text_at(1) || t[1].text.empty()) return "file needs a path or cancel";
    // The escape \x00 can put a NUL into a quoted text, and a path passed on as a C string would
    // end there.
    if (t[1].text.find('\0') != std::string::npos) return "a path holds no NUL";
    c->op = Op::kFile;
    c->text = t[1].text;  // a native path: UTF-8, as the file dialog takes it
    return std::nullopt;
  }
  if (Lower(verb, "address")) {
    c->op = Op::kAddress;
    // For ok the op alone is enough: the answer keeps the value a new Command starts with.
    if (n == 2 && word_at(1, "ok")) return std::nullopt;
    if (n == 2 && word_at(1, "cancel")) {
      c->address = AddressAnswer::kCancel;
      return std::nullopt;
    }
    if (word_at(1, "fail")) {
      // A failure code is an HRESULT with its top bit set; written as 0x8... usually.
      long long code = 0;
      // Number returns an int, which cannot hold 0x80000000 and above, so the code is read here as
      // long long. With the operand missing or quoted, digits is empty and the test below refuses
      // the line.
      const std::string_view s = n == 3 && !t[2].quoted ? std::string_view(t[2].text) : "";
      const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
      const auto digits = hex ? s.substr(2) : s;
      const auto [end, ec] =
          std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
      if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
          code < 0x80000000LL || code > 0xFFFFFFFFLL)
        return "address fail needs a failure code (0x80000000..0xFFFFFFFF)";
      c->address = AddressAnswer::kFail;
      c->failure = static_cast<unsigned long>(code);
      return std::nullopt;
    }
    // The class in force covers the names that follow until another word changes it: address "A"
    // cc "B" "C" gives A class 1, and B and C class 2.
    unsigned long well = 1;  // MAPI_TO
    for (size_t i = 1; i < n; ++i) {
      if (word_at(i, "to")) {
        well = 1;
      } else if (word_at(i, "cc")) {
        well = 2;
      } else if (word_at(i, "bcc")) {
        well = 3;
      } else if (text_at(i) && !t[i].text.empty()) {
        c->picks.emplace_back(well, Utf8ToCp1252(t[i].text));
      } else {
        // Any other operand discards the names taken so far, so the test for an empty list below
        // also reports this case.
        c->picks.clear();
        break;
      }
    }
    if (c->picks.empty())
      return "address needs ok, cancel, fail <code>, or names (\"<name>\", after to, cc or bcc)";
    c->address = AddressAnswer::kPick;
    return std::nullopt;
  }
  if (Lower(verb, "details")) {
    if (n != 2 || !(word_at(1, "ok") || word_at(1, "cancel"))) return "details needs ok or cancel";
    c->op = Op::kDetails;
    c->flag = word_at(1, "ok");
    return std::nullopt;
  }
  if (Lower(verb, "expect")) {
    if (n == 3 && word_at(1, "title") && text_at(2)) {
      c->op = Op::kExpectTitle;
      c->text = Utf8ToCp1252(t[2].text);
      return std::nullopt;
    }
    // A bad id is not reported at once: each form below tests it, and the line ends in the general
    // message.
    const auto id = id_at(1);
    if (n == 3 && id && text_at(2)) {
      c->op = Op::kExpectText;
      c->id = *id;
      c->text = Utf8ToCp1252(t[2].text);
      return std::nullopt;
    }
    if (n == 3 && id && (word_at(2, "checked") || word_at(2, "unchecked"))) {
      c->op = Op::kExpectChecked;
      c->id = *id;
      c->flag = word_at(2, "checked");
      return std::nullopt;
    }
    if (n == 5 && id && word_at(2, "row")) {
      const auto row = Number(t[3], 0, 0xFFFF);
      if (!row) return "expect <id> row needs a row (0..65535)";
      c->id = *id;
      c->value = *row;
      // The kind of the last operand picks the check: a quoted text compares the row's text, and
      // the bare words its check box.
      if (text_at(4)) {
        c->op = Op::kExpectRowText;
        c->text = Utf8ToCp1252(t[4].text);
        return std::nullopt;
      }
      if (word_at(4, "checked") || word_at(4, "unchecked")) {
        c->op = Op::kExpectRowChecked;
        c->flag = word_at(4, "checked");
        return std::nullopt;
      }
      return "expect <id> row <n> needs \"<text>\" or checked|unchecked";
    }
    return "expect needs: <id> \"<text>\", <id> checked|unchecked, <id> row <n> \"<text>\"|"
           "checked|unchecked, or title \"<text>\"";
  }
  if (Lower(verb, "render")) {
    if (n != 2 || !text_at(1)) return "render needs a file name";
    // Tested while parsing, so a script with a folder in the name is refused before any of its
    // commands exists for a caller.
    if (!IsBareFileName(t[1].text)) return "render takes a bare file name (no folders, no \"..\")";
    c->op = Op::kRender;
    c->text = t[1].text;
    return std::nullopt;
  }
  if (Lower(verb, "close")) {
    if (n != 1) return "close takes nothing more";
    c->op = Op::kClose;
    return std::nullopt;
  }
  return "unknown command \"" + verb + "\"";
}

// Lists the commands allowed before a wait for a dialog or title. An op that is not named here
// needs a window, which is also what a newly added one gets.
bool NeedsWindow(Op op) {
  switch (op) {
    case Op::kTimeout:
    case Op::kWaitDialog:
    case Op::kWaitTitle:
    case Op::kBox:
    case Op::kPopup:
    case Op::kFile:
    case Op::kFileCancel:
    case Op::kAddress:
    case Op::kDetails:
      return false;
    default:
      return true;
  }
}

}  // namespace

// On failure *script is left empty and *error holds the message, with the line number if a line
// was at fault. An empty text is a valid script with no commands.
bool Parse(std::string_view text, Script* script, ParseError* error) {
  *script = Script{};
  *error = ParseError{};
  if (text.size() > kMaxScriptBytes) {
    error->message = "the script is larger than " + std::to_string(kMaxScriptBytes) + " bytes";
    return false;
  }
  // Commands are gathered here and moved out only at the end, so a bad line leaves none of the
  // earlier ones behind.
  Script result;
  // Set by the first wait for a dialog or title and never cleared; it follows the order of the
  // lines, not what happens when they run.
  bool waited = false;
  int line_number = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    // Counts from 1 and includes blank and comment lines, so the number matches an editor's.
    ++line_number;
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // Takes off the rest of a CRLF line end, which would otherwise be refused below as a control
    // character.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto fail = [&](std::string message) {
      error->line = line_number;
      error->message = std::move(message);
      return false;
    };
    if (line.size() > kMaxLineBytes) return fail("the line is too long");
    // A tab may stand between words or inside a text; other control characters can enter a text
    // only through escapes.
    for (const char ch : line) {
      const auto u = static_cast<unsigned char>(ch);
      if ((u < 0x20 && ch != '\t') || u == 0x7F) return fail("a control character in the line");
    }
    std::vector<Token> tokens;
    std::string message;
    if (!Tokenize(line, &tokens, &message)) return fail(message);
    // The mark counts only at the start of a line's first word: in "click 5 # note" it is a
    // surplus operand and an error. Testing quoted first matters, as a quoted token can be empty
    // and have no first character to compare.
    if (tokens.empty() || (!tokens[0].quoted && tokens[0].text[0] == '#')) continue;
    Command command;
    command.line = line_number;
    size_t first = line.find_first_not_of(" \t");
    // Keeps the line as written, without its leading blanks; a token was found, so a non-blank
    // character exists.
    command.source = std::string(line.substr(first));
    if (auto bad = ParseCommand(tokens, &command)) return fail(*bad);
    if (command.op == Op::kWaitDialog || command.op == Op::kWaitTitle) waited = true;
    if (NeedsWindow(command.op) && !waited) return fail("no window yet: wait for one first");
    result.commands.push_back(std::move(command));
  }
  *script = std::move(result);
  return true;
}

// Accepts 1 to 200 bytes. Two dots in a row are refused anywhere, so "a..b" fails although it
// names no folder, while "a.b" passes.
bool IsBareFileName(std::string_view name) {
  if (name.empty() || name.size() > 200) return false;
  if (name.find("..") != std::string_view::npos) return false;
  for (const char ch : name) {
    const auto u = static_cast<unsigned char>(ch);
    if (ch == '/' || ch == '\\' || u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

int BoxAnswerByName(std::string_view word) {
  for (const auto& [name, id] : kAnswers)
    if (Lower(word, name)) return id;
  return 0;
}

// An id outside the table comes back as its decimal digits, so the result is never empty.
std::string BoxAnswerName(int answer) {
  for (const auto& [name, id] : kAnswers)
    if (id == answer) return std::string(name);
  return std::to_string(answer);
}

// Writes text as a quoted token that Tokenize reads back to the same UTF-8 bytes. utf8_text says
// that the input is UTF-8 already; otherwise it is converted from code page 1252 first.
std::string Quote(std::string_view text, bool utf8_text) {
  const std::string utf8 = utf8_text ? std::string(text) : Cp1252ToUtf8(text);
  std::string out = "\"";
  for (const char ch : utf8) {
    const auto u = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (ch == '\n') {
      out += "\\n";
    } else if (ch == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7F) {
      // Writes two digits, as Tokenize requires: a carriage return, 0x0d, has the halves 0 and 13
      // and becomes \x0d.
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += ch;
    }
  }
  out += '"';
  return out;
}

}  // namespace platform::ui_script
