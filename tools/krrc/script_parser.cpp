// Reading a resource script: preprocessing and tokens, then statements into the model.
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/base/codepage.h"
#include "tools/krrc/script.h"
#include "tools/krrc/style_names.h"

namespace krrc {
namespace {

using platform::resources::Accelerator;
using platform::resources::MenuItem;
namespace res = platform::resources;

// The main script is depth 0, and each #include adds one. The limit is also what stops a file that
// keeps including itself.
constexpr int kMaxIncludeDepth = 16;
// Bounds definitions that refer to one another, such as A defined as B and B defined as A, which
// would otherwise recurse without end.
constexpr int kMaxMacroDepth = 32;
constexpr std::uint32_t kDefaultControlStyle = 0x50000000;  // WS_CHILD | WS_VISIBLE

// kEnd closes a token stream. The parser relies on finding one at the end of whatever vector it is
// reading.
enum class Kind { kName, kNumber, kString, kPunct, kEnd };

// A number token also keeps its digits in text, with any L or U suffix removed, and that spelling
// can turn up in error messages.
struct Token {
  Kind kind = Kind::kEnd;
  std::string text;  // a name, a string's windows-1252 text, or the punctuation character
  std::uint32_t value = 0;
  Location at;
};

std::string Lower(std::string text) {
  // The cast to unsigned char matters: tolower is undefined for a negative char, which a
  // windows-1252 letter above 0x7F is where char is signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Strict UTF-8 to windows-1252: a malformed sequence or a character 1252 lacks is an error.
std::string ToCp1252(const std::string& utf8, const Location& at) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    // The lead byte supplies the top bits and the number of continuation bytes, each of which adds
    // six bits. For C3 A9, the lead gives 3 with one extra byte, and (3 << 6) | 0x29 is 0xE9.
    const auto lead = static_cast<unsigned char>(utf8[i]);
    char32_t code = 0;
    int extra = 0;
    if (lead < 0x80)
      code = lead;
    else if ((lead & 0xE0) == 0xC0)
      code = lead & 0x1F, extra = 1;
    else if ((lead & 0xF0) == 0xE0)
      code = lead & 0x0F, extra = 2;
    else if ((lead & 0xF8) == 0xF0)
      code = lead & 0x07, extra = 3;
    else
      throw ScriptError(at, "text is not valid UTF-8");
    // Checked before the loop below reads ahead: the last continuation byte sits at i + extra and
    // must lie inside the text.
    if (extra > 0 && i + extra >= utf8.size()) throw ScriptError(at, "text is not valid UTF-8");
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) throw ScriptError(at, "text is not valid UTF-8");
      code = (code << 6) | (next & 0x3F);
    }
    unsigned char byte = 0;
    if (!platform::UnicodeToCp1252(code, &byte))
      throw ScriptError(at, "text is not in windows-1252");
    out.push_back(static_cast<char>(byte));
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

std::string ReadWholeFile(const std::string& path) {
  // Binary mode hands the bytes over unchanged, and Lexer::File removes a carriage return before
  // each line break itself.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Preprocessing and tokens of one script and the files it includes.
class Lexer {
 public:
  explicit Lexer(std::vector<std::string> search_dirs) : search_dirs_(std::move(search_dirs)) {}

  // Appends the tokens of one file to the shared list. An #include calls this again from within
  // Directive, so the included tokens land exactly where the #include stood and the parser sees a
  // single stream. Each token carries its own file name and line.
  void File(const std::string& text, const std::string& name, const std::string& dir, int depth) {
    Location at{name, 0};
    // Holds, for each open conditional, whether the lines around it were active. It is local to
    // this call, so a conditional must be closed in the file that opened it.
    std::vector<bool> active_stack;
    bool active = true;
    // Block comments go before the text is split, because one comment may span several lines.
    std::istringstream lines(StripBlockComments(text, name));
    std::string line;
    while (std::getline(lines, line)) {
      ++at.line;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      size_t first = line.find_first_not_of(" \t");
      // A directive is recognised by # as the first non-blank character. It is passed on even in a
      // skipped region, since #else and #endif must still be seen there.
      if (first != std::string::npos && line[first] == '#') {
        Directive(line.substr(first + 1), at, dir, depth, active, active_stack);
        continue;
      }
      // Skipped lines are not tokenized, so they may hold text the lexer would otherwise refuse.
      if (active) Tokens(line, at, tokens_);
    }
    if (!active_stack.empty()) throw ScriptError(at, "#if without #endif");
  }

  std::vector<Token>& tokens() { return tokens_; }
  const std::map<std::string, std::vector<Token>>& macros() const { return macros_; }
  std::vector<std::string>& files_read() { return files_read_; }

  // A file beside `dir`, else on the search path; "" when none exists.
  std::string Find(const std::string& name, const std::string& dir) const {
    namespace fs = std::filesystem;
    // The including directory comes before the search path, so a local file wins over one of the
    // same name elsewhere. A name with a leading slash is tried only as it stands.
    std::vector<std::string> places{dir};
    places.insert(places.end(), search_dirs_.begin(), search_dirs_.end());
    if (!name.empty() && name[0] == '/') places.assign(1, "");
    for (const auto& place : places) {
      // An empty place leaves the name relative to the current working directory. This is what
      // scripts parsed from memory get, as their directory is empty.
      fs::path candidate = place.empty() ? fs::path(name) : fs::path(place) / name;
      std::error_code error;
      // The overload with an error code reports a path that cannot be examined as false instead of
      // throwing, so the search moves on to the next place.
      if (fs::is_regular_file(candidate, error)) return candidate.string();
    }
    return {};
  }

 private:
  // Replaces block comments by spaces, keeping the line breaks so line numbers stay right.
  static std::string StripBlockComments(const std::string& text, const std::string& name) {
    std::string out;
    out.reserve(text.size());
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (in_string) {
        out.push_back(c);
        // The escaped character is copied together with its backslash, so \" does not end the
        // string. A doubled quote needs no case of its own: it closes the string and opens it
        // again at once.
        if (c == '\\' && i + 1 < text.size())
          out.push_back(text[++i]);
        else if (c == '"' || c == '\n')
          in_string = false;
        continue;
      }
      if (c == '"') in_string = true;
      if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
        const size_t end = text.find("*/", i + 2);
        const size_t stop = end == std::string::npos ? text.size() : end + 2;
        for (size_t k = i; k < stop; ++k) out.push_back(text[k] == '\n' ? '\n' : ' ');
        // The loop's own increment then steps to the first character after the comment.
        i = stop - 1;
        continue;
      }
      out.push_back(c);
    }
    return out;
  }

  // Handles one # line, given without the #. active and stack belong to the File call that is
  // reading the line, and changing them here decides whether its following lines are tokenized.
  void Directive(const std::string& body, const Location& at, const std::string& dir, int depth,
                 bool& active, std::vector<bool>& stack) {
    std::vector<Token> words;
    // The line is tokenized before active is looked at, so a directive in a skipped region must
    // also consist of valid tokens and start with a name.
    Tokens(body, at, words);
    if (words.empty() || words[0].kind != Kind::kName)
      throw ScriptError(at, "unknown preprocessor line");
    const std::string& what = words[0].text;
    if (what == "ifdef" || what == "ifndef") {
      if (words.size() < 2 || words[1].kind != Kind::kName)
        throw ScriptError(at, "#" + what + " needs a name");
      // The outer state is saved first, so that #endif can put it back. Inside a skipped region
      // active is already false and stays false whatever the name's definition.
      stack.push_back(active);
      const bool defined = macros_.count(words[1].text) != 0;
      active = active && (what == "ifdef" ? defined : !defined);
    } else if (what == "else") {
      if (stack.empty()) throw ScriptError(at, "#else without #if");
      // The second branch is live if the surrounding lines are and the first branch was not.
      // Without stack.back(), an #else inside a skipped region would switch its lines on.
      active = stack.back() && !active;
    } else if (what == "endif") {
      if (stack.empty()) throw ScriptError(at, "#endif without #if");
      active = stack.back();
      stack.pop_back();
    } else if (!active) {
      // From here on directives have effects, so a skipped region must not reach them. The
      // conditionals above had to come first to keep the nesting right.
      return;
    } else if (what == "define") {
      if (words.size() < 2 || words[1].kind != Kind::kName)
        throw ScriptError(at, "#define needs a name");
      // The body is stored as tokens and not evaluated. The parser looks names up after all files
      // have been read, so a name has its last definition throughout the script. An empty body is
      // enough for #ifdef but is refused where a number is needed.
      macros_[words[1].text] = std::vector<Token>(words.begin() + 2, words.end());
    } else if (what == "undef") {
      if (words.size() >= 2) macros_.erase(words[1].text);
    } else if (what == "include") {
      if (words.size() != 2 || words[1].kind != Kind::kString)
        throw ScriptError(at, "#include needs a quoted file name");
      if (depth >= kMaxIncludeDepth) throw ScriptError(at, "#include nested too deeply");
      const std::string path = Find(words[1].text, dir);
      if (path.empty())
        throw ScriptError(at, "cannot find included file \"" + words[1].text + "\"");
      files_read_.push_back(path);
      // The included file's own directory becomes the starting place for the files it includes in
      // turn.
      File(ReadWholeFile(path), path, std::filesystem::path(path).parent_path().string(),
           depth + 1);
    } else if (what == "pragma") {
      return;
    } else {
      throw ScriptError(at, "unsupported preprocessor line #" + what);
    }
  }

  // Splits one line into tokens and appends them to out, which is the shared list for script lines
  // and a local list for directives. No token crosses a line break, so at holds for all of them.
  static void Tokens(const std::string& line, const Location& at, std::vector<Token>& out) {
    for (size_t i = 0; i < line.size();) {
      const char c = line[i];
      if (c == ' ' || c == '\t' || c == '\f' || c == '\v') {
        ++i;
      } else if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') {
        return;
      } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
        size_t end = i;
        while (end < line.size() &&
               (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '_'))
          ++end;
        out.push_back({Kind::kName, line.substr(i, end - i), 0, at});
        i = end;
      } else if (std::isdigit(static_cast<unsigned char>(c))) {
        size_t end = i;
        while (end < line.size() && std::isalnum(static_cast<unsigned char>(line[end]))) ++end;
        std::string digits = line.substr(i, end - i);
        // L and U are not hexadecimal digits, so removing them cannot damage a value: 0x10L
        // becomes 0x10, which is 16.
        while (!digits.empty() &&
               (std::toupper(digits.back()) == 'L' || std::toupper(digits.back()) == 'U'))
          digits.pop_back();
        size_t used = 0;
        unsigned long long value = 0;
        try {
          // Base 0 follows C: 0x means hexadecimal and a leading 0 means octal. For 08 the
          // conversion stops after the 0, so used is 1 while the size is 2, and the check below
          // refuses the number.
          value = std::stoull(digits, &used, 0);
        } catch (const std::exception&) {
          used = 0;
        }
        if (digits.empty() || used != digits.size() || value > 0xFFFFFFFFull)
          throw ScriptError(at, "bad number '" + line.substr(i, end - i) + "'");
        out.push_back({Kind::kNumber, digits, static_cast<std::uint32_t>(value), at});
        i = end;
      } else if (c == '"') {
        std::string text;
        ++i;
        for (;;) {
          if (i >= line.size()) throw ScriptError(at, "text without its closing quote");
          const char d = line[i++];
          if (d == '"') {
            // Two quotes in a row stand for one quote inside the text: "a""b" gives a"b.
            if (i < line.size() && line[i] == '"') {
              text.push_back('"');
              ++i;
              continue;
            }
            break;
          }
          if (d == '\\' && i < line.size()) {
            const char e = line[i++];
            switch (e) {
              case 'n':
                text.push_back('\n');
                break;
              case 'r':
                text.push_back('\r');
                break;
              case 't':
                text.push_back('\t');
                break;
              case 'a':
                text.push_back('\b');
                break;
              case '0':
                text.push_back('\0');
                break;
              case '\\':
                text.push_back('\\');
                break;
              case '"':
                text.push_back('"');
                break;
              default:
                throw ScriptError(at, std::string("unknown escape \\") + e);
            }
            continue;
          }
          text.push_back(d);
        }
        // Menus, dialogs and their controls store texts ending in a NUL, so a NUL inside a text
        // would cut it short or shift what follows; none of the readers takes one.
        if (text.find('\0') != std::string::npos)
          throw ScriptError(at, "a text may not hold a NUL character");
        // Conversion comes after the escapes are resolved, so Token::text of a string holds one
        // byte for each character. The one-character test for accelerator keys depends on that.
        out.push_back({Kind::kString, ToCp1252(text, at), 0, at});
      } else if (std::string_view(",|+-(){}~").find(c) != std::string_view::npos) {
        out.push_back({Kind::kPunct, std::string(1, c), 0, at});
        ++i;
      } else {
        throw ScriptError(at, std::string("unexpected character '") + c + "'");
      }
    }
  }

  // Places Find tries after the directory it is given, in this order.
  std::vector<std::string> search_dirs_;
  // The output of File, later shared by reference with Parser, which adds the end token and reads
  // from it.
  std::vector<Token> tokens_;
  std::map<std::string, std::vector<Token>> macros_;
  // Paths of included files in the order they were opened. The main script is not among them, and
  // a file included twice is listed twice.
  std::vector<std::string> files_read_;
};

// Statements over the token stream.
class Parser {
 public:
  // Binds to the lexer's own token list, so the lexer must have finished reading before a parser
  // is made and must outlive it.
  Parser(Lexer& lexer, Script& script, std::string dir)
      : lexer_(lexer), tokens_(lexer.tokens()), script_(script), dir_(std::move(dir)) {
    // The end token borrows the position of the last real one, so that an error such as a missing
    // END points to where the script stops.
    Location end_at = tokens_.empty() ? Location{} : tokens_.back().at;
    tokens_.push_back({Kind::kEnd, "", 0, end_at});
  }

  void Run() {
    while (Peek().kind != Kind::kEnd) Statement();
  }

 private:
  const Token& Peek(size_t ahead = 0) const {
    // Clamping to the last token means that reading at or past the end gives kEnd, so callers need
    // no bounds check.
    return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)];
  }
  Token Next() {
    Token token = Peek();
    // The end token is returned but not passed, so repeated calls at the end keep returning it.
    if (pos_ < tokens_.size() - 1) ++pos_;
    return token;
  }
  bool IsWord(const Token& token, const char* word) const {
    return token.kind == Kind::kName && token.text == word;
  }
  bool IsPunct(const Token& token, char c) const {
    return token.kind == Kind::kPunct && token.text[0] == c;
  }
  bool Accept(char c) {
    if (!IsPunct(Peek(), c)) return false;
    Next();
    return true;
  }
  void Expect(char c) {
    if (!Accept(c)) throw ScriptError(Peek().at, std::string("expected '") + c + "'");
  }
  // For places where the comma is optional. Where it is required, Expect is used instead.
  void SkipComma() { Accept(','); }
  std::string ExpectString() {
    if (Peek().kind != Kind::kString) throw ScriptError(Peek().at, "expected a quoted text");
    return Next().text;
  }
  void ExpectBegin() {
    if (IsWord(Peek(), "BEGIN") || IsPunct(Peek(), '{')) {
      Next();
      return;
    }
    throw ScriptError(Peek().at, "expected BEGIN");
  }
  bool AcceptEnd() {
    if (IsWord(Peek(), "END") || IsPunct(Peek(), '}')) {
      Next();
      return true;
    }
    // Throwing here is what ends the "while (!AcceptEnd())" loops when a script stops inside a
    // block.
    if (Peek().kind == Kind::kEnd) throw ScriptError(Peek().at, "missing END");
    return false;
  }

  // Expressions. `NOT x` clears x's bits from what came before it.
  std::uint32_t Expression(std::uint32_t start = 0) {
    // Operators have equal rank and are applied from left to right: 1 | 2 + 4 is (1 | 2) + 4,
    // which is 7. With a nonzero start the first term is OR-ed into it, as op begins as '|'.
    std::uint32_t value = start;
    bool first = true;
    char op = '|';
    for (;;) {
      if (IsWord(Peek(), "NOT")) {
        Next();
        // The operator before NOT plays no part: the bits are cleared whether NOT comes first or
        // follows one. With a start of 0 and nothing before it, NOT leaves 0.
        value &= ~Primary(0);
      } else {
        const std::uint32_t term = Primary(0);
        if (first && start == 0)
          value = term;
        else if (op == '|')
          value |= term;
        else if (op == '+')
          value += term;
        else
          value -= term;
      }
      first = false;
      if (IsPunct(Peek(), '|') || IsPunct(Peek(), '+') || IsPunct(Peek(), '-')) {
        op = Next().text[0];
        continue;
      }
      return value;
    }
  }

  // Reads one operand. The signs bind to the operand right after them, so -1 + 3 is 2, while
  // parentheses start a fresh Expression.
  std::uint32_t Primary(int depth) {
    if (depth > kMaxMacroDepth) throw ScriptError(Peek().at, "definitions nested too deeply");
    const Token token = Next();
    if (token.kind == Kind::kNumber) return token.value;
    if (IsPunct(token, '-')) return 0u - Primary(depth);
    if (IsPunct(token, '~')) return ~Primary(depth);
    if (IsPunct(token, '(')) {
      const std::uint32_t value = Expression();
      Expect(')');
      return value;
    }
    if (token.kind == Kind::kName) {
      auto macro = lexer_.macros().find(token.text);
      // Macros are looked up before the built-in style names, so a script can redefine a style
      // name for itself.
      if (macro != lexer_.macros().end()) return Expand(macro->second, token, depth);
      if (auto value = StyleNameValue(token.text)) return *value;
      throw ScriptError(token.at, "unknown name '" + token.text + "'");
    }
    throw ScriptError(token.at, "expected a number");
  }

  // Gives the value of a macro by parsing its body as an expression of its own. The result behaves
  // as if parenthesised: with A defined as 1+2, 10 - A is 7, where plain text replacement would
  // give 11.
  std::uint32_t Expand(const std::vector<Token>& body, const Token& use, int depth) {
    if (body.empty()) throw ScriptError(use.at, "'" + use.text + "' has no value");
    // Evaluate the definition's tokens in place of the name, then carry on after it.
    std::vector<Token> saved;
    // Peek and Next read tokens_ through pos_, so swapping both redirects the whole expression
    // parser to the body. Both must be put back before returning, or the script would continue at
    // the wrong token.
    saved.swap(tokens_);
    const size_t saved_pos = pos_;
    tokens_ = body;
    // The body needs its own end token: Peek clamps to the last token, and without kEnd there the
    // final operand would be read again and again. Using the position of the name makes errors at
    // the end of the body point to its use.
    tokens_.push_back({Kind::kEnd, "", 0, use.at});
    pos_ = 0;
    ++expand_depth_;
    if (expand_depth_ > kMaxMacroDepth) throw ScriptError(use.at, "definitions nested too deeply");
    const std::uint32_t value = Expression();
    // Must be tested before the swap back, while Peek still looks at the body. Tokens left over,
    // as in a body of 1 2, mean that it was not one expression.
    const bool whole = Peek().kind == Kind::kEnd;
    --expand_depth_;
    tokens_.swap(saved);
    pos_ = saved_pos;
    if (!whole) throw ScriptError(use.at, "'" + use.text + "' is not a number");
    return value;
  }

  int Coordinate() {
    // Expressions are unsigned, so -5 arrives as 0xFFFFFFFB, and the cast turns it back into -5
    // before the test for the signed 16-bit range.
    const auto value = static_cast<std::int32_t>(Expression());
    if (value < -32768 || value > 32767) throw ScriptError(Peek().at, "coordinate out of range");
    return value;
  }

  // A resource name: a number (or a defined name), else the name itself.
  ResourceKey Name() {
    const Token& token = Peek();
    ResourceKey key;
    if (token.kind == Kind::kName && lexer_.macros().count(token.text) == 0 &&
        !StyleNameValue(token.text)) {
      // Reached by a word that is neither a macro nor a style name. Names are stored in upper
      // case, so CheckDuplicates treats About and ABOUT as the same resource.
      key.name = Upper(Next().text);
      return key;
    }
    if (token.kind == Kind::kString) {
      key.name = Upper(Next().text);
      return key;
    }
    // Kept for the error below, as Peek has moved on to the following token by then.
    const Location at = token.at;
    const std::uint32_t value = Expression();
    if (value == 0 || value > 0xFFFF) throw ScriptError(at, "resource number out of range");
    key.id = static_cast<WORD>(value);
    return key;
  }

  void Statement() {
    const Token& token = Peek();
    if (IsWord(token, "STRINGTABLE")) return StringTable();
    if (IsWord(token, "CONTROLCLASS")) {
      Next();
      // Stored in lower case because CheckControl looks it up that way. Controls are checked as
      // they are read, so this statement must come before the first dialog that uses the class.
      script_.declared_classes.insert(Lower(ExpectString()));
      return;
    }
    if (IsWord(token, "LANGUAGE")) {
      Next();
      // The two language numbers are parsed to check and step over them, and their values are
      // dropped.
      Expression();
      SkipComma();
      Expression();
      return;
    }
    // Pictures may put the type word first, as in ICON 1 "a.ico". The usual order, 1 ICON "a.ico",
    // is handled further down, once the name has been read.
    for (const char* word : {"ICON", "BITMAP", "CURSOR"}) {
      if (IsWord(token, word)) {
        const Location at = Next().at;
        ResourceKey name = Name();
        SkipComma();
        return Picture(word, std::move(name), at);
      }
    }
    const Location at = token.at;
    ResourceKey name = Name();
    const Token kind = Next();
    if (IsWord(kind, "ICON") || IsWord(kind, "BITMAP") || IsWord(kind, "CURSOR"))
      return Picture(kind.text, std::move(name), at);
    if (IsWord(kind, "DIALOGEX")) return Dialog(std::move(name), at);
    if (IsWord(kind, "MENU")) return Menu(std::move(name), at);
    if (IsWord(kind, "ACCELERATORS")) return Accelerators(std::move(name), at);
    if (IsWord(kind, "TOOLBAR")) return Toolbar(std::move(name), at);
    throw ScriptError(kind.at, "unknown statement '" + kind.text + "'");
  }

  // The comma between id and text is optional. All tables append to one list, so CheckDuplicates
  // finds an id repeated across tables too.
  void StringTable() {
    Next();
    while (IsWord(Peek(), "LANGUAGE") || IsWord(Peek(), "DISCARDABLE")) Next();
    ExpectBegin();
    while (!AcceptEnd()) {
      StringDef entry;
      entry.at = Peek().at;
      entry.id = Expression();
      if (entry.id > 0xFFFF) throw ScriptError(entry.at, "string id out of range");
      SkipComma();
      entry.text = ExpectString();
      script_.strings.push_back(std::move(entry));
    }
  }

  void Picture(const std::string& word, ResourceKey name, const Location& at) {
    PictureDef picture;
    picture.name = std::move(name);
    picture.kind = word == "ICON"     ? PictureKind::kIcon
                   : word == "BITMAP" ? PictureKind::kBitmap
                                      : PictureKind::kCursor;
    picture.at = at;
    const std::string file = ExpectString();
    // dir_ is the main script's directory throughout, so a picture named in an included file is
    // not looked up beside that file.
    picture.path = lexer_.Find(file, dir_);
    if (picture.path.empty()) throw ScriptError(at, "picture \"" + file + "\" not found");
    script_.files_read.push_back(picture.path);
    script_.pictures.push_back(std::move(picture));
  }

  void Dialog(ResourceKey name, const Location& at) {
    DialogDef dialog;
    dialog.name = std::move(name);
    dialog.at = at;
    dialog.x = Coordinate();
    Expect(',');
    dialog.y = Coordinate();
    Expect(',');
    dialog.cx = Coordinate();
    Expect(',');
    dialog.cy = Coordinate();
    if (Accept(',')) dialog.help_id = Expression();
    bool has_style = false;
    std::uint32_t style = 0x80880000;  // WS_POPUP | WS_BORDER | WS_SYSMENU
    for (;;) {
      // The option lines may come in any order and may repeat, the later value replacing the
      // earlier. The first token that is none of them ends the loop and must be BEGIN or an
      // opening brace.
      const Token& option = Peek();
      if (IsWord(option, "STYLE")) {
        Next();
        style = Expression();
        has_style = true;
      } else if (IsWord(option, "EXSTYLE")) {
        Next();
        dialog.ex_style = Expression();
      } else if (IsWord(option, "CAPTION")) {
        Next();
        dialog.caption = ExpectString();
        // Applies to the default style alone: 0x80880000 becomes 0x80C80000. An explicit STYLE
        // stands as written in either order, since a later one overwrites style completely.
        if (!has_style) style |= 0x00C00000;  // WS_CAPTION
      } else if (IsWord(option, "FONT")) {
        Next();
        dialog.has_font = true;
        dialog.point_size = static_cast<int>(Expression());
        Expect(',');
        dialog.typeface = ExpectString();
        if (Accept(',')) {
          dialog.weight = static_cast<int>(Expression());
          if (Accept(',')) {
            dialog.italic = static_cast<int>(Expression());
            if (Accept(',')) dialog.charset = static_cast<int>(Expression());
          }
        }
      } else if (IsWord(option, "MENU")) {
        Next();
        dialog.menu = Name();
      } else if (IsWord(option, "CLASS")) {
        Next();
        dialog.window_class = ExpectString();
      } else {
        break;
      }
    }
    // Added after all the options are read, so that a FONT line sets the bit even when STYLE
    // leaves it out or comes later.
    dialog.style = style | (dialog.has_font ? res::kDsSetFont : 0);
    ExpectBegin();
    // Ids need to be unique within one dialog, so each dialog starts with an empty set.
    std::set<std::uint32_t> ids;
    while (!AcceptEnd()) {
      const Token item = Next();
      if (!IsWord(item, "CONTROL")) throw ScriptError(item.at, "expected CONTROL");
      ControlDef control;
      control.at = item.at;
      control.text = ExpectString();
      Expect(',');
      control.id = Expression();
      Expect(',');
      control.window_class = ExpectString();
      Expect(',');
      // The expression starts from the default instead of 0: a plain style adds to 0x50000000, and
      // NOT 0x10000000 reduces it to 0x40000000, which makes the control invisible at first.
      control.style = Expression(kDefaultControlStyle);
      Expect(',');
      control.x = Coordinate();
      Expect(',');
      control.y = Coordinate();
      Expect(',');
      control.cx = Coordinate();
      Expect(',');
      control.cy = Coordinate();
      if (Accept(',')) {
        control.ex_style = Expression();
        if (Accept(',')) control.help_id = Expression();
      }
      // Runs before the move below, which would leave control without its texts.
      CheckControl(dialog, control, ids);
      dialog.controls.push_back(std::move(control));
    }
    script_.dialogs.push_back(std::move(dialog));
  }

  // Checks one control against its dialog's size and against the ids already used, and records its
  // id in ids. dialog.cx and dialog.cy are set by then, as they are read before the options.
  void CheckControl(const DialogDef& dialog, const ControlDef& control,
                    std::set<std::uint32_t>& ids) {
    const std::string lower = Lower(control.window_class);
    if (!IsPlatformControlClass(control.window_class) && script_.declared_classes.count(lower) == 0)
      throw ScriptError(control.at, "unknown control class \"" + control.window_class + "\"");
    // Both spellings of -1, in 32 and in 16 bits, mark a control that needs no id of its own, so
    // they may repeat.
    const bool unnamed = control.id == 0xFFFFFFFFu || control.id == 0xFFFFu;
    if (!unnamed && !ids.insert(control.id).second)
      throw ScriptError(control.at, "duplicate control id " + std::to_string(control.id));
    // A combo box's height is its drop-down list's, which may reach beyond the dialog.
    const bool combo = lower == "combobox" || lower == "comboboxex32";
    // In a dialog 200 wide and 100 high, a control at x 150 with width 60 ends at 210 and is
    // refused. A combo box at y 90 with height 80 passes because its top alone is compared with
    // 100. Coordinate keeps the values within 16 bits, so the sums fit an int.
    if (control.x < 0 || control.y < 0 || control.cx < 0 || control.cy < 0 ||
        control.x + control.cx > dialog.cx || (!combo && control.y + control.cy > dialog.cy) ||
        (combo && control.y > dialog.cy))
      throw ScriptError(control.at, "control " + std::to_string(static_cast<int>(control.id)) +
                                        " lies outside its dialog");
  }

  WORD MenuOptions() {
    WORD flags = 0;
    // Options may be separated by commas or just by spaces. A word that is not an option is left
    // unread for the caller, which is how the loop stops at a following MENUITEM, BEGIN or END.
    while (Accept(',') || Peek().kind == Kind::kName) {
      const Token& option = Peek();
      if (IsWord(option, "CHECKED"))
        flags |= res::kMenuChecked;
      else if (IsWord(option, "GRAYED"))
        flags |= res::kMenuGrayed;
      else if (IsWord(option, "INACTIVE"))
        flags |= res::kMenuInactive;
      else if (IsWord(option, "MENUBARBREAK"))
        flags |= res::kMenuBarBreak;
      else if (IsWord(option, "MENUBREAK"))
        flags |= res::kMenuBreak;
      else if (IsWord(option, "HELP"))
        flags |= res::kMenuHelp;
      else
        break;
      Next();
    }
    return flags;
  }

  // Reads one BEGIN to END block into items and calls itself for each POPUP, with that item's
  // children as the target. The depth limit bounds this recursion.
  void MenuItems(std::vector<MenuItem>& items, int depth) {
    if (depth > 16) throw ScriptError(Peek().at, "menus nested too deeply");
    ExpectBegin();
    while (!AcceptEnd()) {
      const Token word = Next();
      MenuItem item;
      if (IsWord(word, "POPUP")) {
        item.text = ExpectString();
        item.flags = res::kMenuPopup | MenuOptions();
        MenuItems(item.children, depth + 1);
        if (item.children.empty()) throw ScriptError(word.at, "empty POPUP");
      } else if (IsWord(word, "MENUITEM")) {
        // A separator is stored as an item with its default members, having neither text nor
        // command in the script.
        if (IsWord(Peek(), "SEPARATOR")) {
          Next();
        } else {
          item.text = ExpectString();
          Expect(',');
          const Location at = Peek().at;
          const std::uint32_t id = Expression();
          if (id > 0xFFFF) throw ScriptError(at, "menu command out of range");
          item.id = static_cast<WORD>(id);
          item.flags = MenuOptions();
        }
      } else {
        throw ScriptError(word.at, "expected MENUITEM or POPUP");
      }
      // The move comes last, when a popup's children are complete, so a finished subtree is handed
      // over in one step.
      items.push_back(std::move(item));
    }
  }

  void Menu(ResourceKey name, const Location& at) {
    MenuDef menu;
    menu.name = std::move(name);
    menu.at = at;
    MenuItems(menu.items, 0);
    if (menu.items.empty()) throw ScriptError(at, "empty MENU");
    script_.menus.push_back(std::move(menu));
  }

  void Accelerators(ResourceKey name, const Location& at) {
    AcceleratorsDef table;
    table.name = std::move(name);
    table.at = at;
    ExpectBegin();
    while (!AcceptEnd()) {
      Accelerator entry;
      const Location entry_at = Peek().at;
      // A quoted key cannot be turned into a code yet, because VIRTKEY may still follow and
      // changes how the text is read.
      bool from_text = false;
      std::string text;
      if (Peek().kind == Kind::kString) {
        text = Next().text;
        from_text = true;
      } else {
        entry.key = static_cast<WORD>(Expression());
      }
      Expect(',');
      const std::uint32_t command = Expression();
      if (command > 0xFFFF) throw ScriptError(entry_at, "accelerator command out of range");
      entry.command = static_cast<WORD>(command);
      // ASCII sets no flag in the entry and is remembered just to refuse it together with VIRTKEY.
      bool ascii = false;
      while (Accept(',')) {
        const Token option = Next();
        if (IsWord(option, "VIRTKEY"))
          entry.flags |= res::kAccelVirtKey;
        else if (IsWord(option, "ASCII"))
          ascii = true;
        else if (IsWord(option, "NOINVERT"))
          entry.flags |= res::kAccelNoInvert;
        else if (IsWord(option, "SHIFT"))
          entry.flags |= res::kAccelShift;
        else if (IsWord(option, "CONTROL"))
          entry.flags |= res::kAccelControl;
        else if (IsWord(option, "ALT"))
          entry.flags |= res::kAccelAlt;
        else
          throw ScriptError(option.at, "unknown accelerator option '" + option.text + "'");
      }
      if (ascii && (entry.flags & res::kAccelVirtKey))
        throw ScriptError(entry_at, "an accelerator is ASCII or VIRTKEY, not both");
      // Without VIRTKEY, "^C" gives 67 - 64 = 3, the control character, and "c" stays 99. With
      // VIRTKEY, "c" becomes 67, since the virtual-key codes of letters are those of the capitals.
      // The unsigned cast keeps a character above 0x7F positive.
      if (from_text) {
        if (text.size() == 2 && text[0] == '^' &&
            std::isalpha(static_cast<unsigned char>(text[1])) &&
            !(entry.flags & res::kAccelVirtKey))
          entry.key = static_cast<WORD>(std::toupper(static_cast<unsigned char>(text[1])) - '@');
        else if (text.size() == 1)
          entry.key = static_cast<unsigned char>(
              (entry.flags & res::kAccelVirtKey) ? std::toupper(static_cast<unsigned char>(text[0]))
                                                 : text[0]);
        else
          throw ScriptError(entry_at, "an accelerator key is one character");
      }
      table.entries.push_back(entry);
    }
    if (table.entries.empty()) throw ScriptError(at, "empty ACCELERATORS");
    script_.accelerators.push_back(std::move(table));
  }

  void Toolbar(ResourceKey name, const Location& at) {
    ToolbarDef toolbar;
    toolbar.name = std::move(name);
    toolbar.at = at;
    const std::uint32_t width = Expression();
    Expect(',');
    const std::uint32_t height = Expression();
    if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF)
      throw ScriptError(at, "bad toolbar button size");
    toolbar.bar.width = static_cast<WORD>(width);
    toolbar.bar.height = static_cast<WORD>(height);
    ExpectBegin();
    while (!AcceptEnd()) {
      const Token word = Next();
      if (IsWord(word, "SEPARATOR")) {
        // Command 0 marks a separator in the list, which is why a BUTTON with command 0 is refused
        // below.
        toolbar.bar.commands.push_back(0);
      } else if (IsWord(word, "BUTTON")) {
        const std::uint32_t command = Expression();
        if (command == 0 || command > 0xFFFF) throw ScriptError(word.at, "bad button command");
        toolbar.bar.commands.push_back(static_cast<WORD>(command));
      } else {
        throw ScriptError(word.at, "expected BUTTON or SEPARATOR");
      }
    }
    script_.toolbars.push_back(std::move(toolbar));
  }

  // Needed after lexing for its macros and for Find.
  Lexer& lexer_;
  // The lexer's list itself, not a copy. While Expand runs it holds a macro's body in place of the
  // script.
  std::vector<Token>& tokens_;
  Script& script_;
  std::string dir_;
  // Index into whatever tokens_ holds at the moment, so the two must be changed together.
  size_t pos_ = 0;
  // Number of Expand calls in progress. It is a member because parentheses and nested names go
  // through Expression, which passes no depth along.
  int expand_depth_ = 0;
};

// Two resources of one kind with one name cannot both be found.
void CheckDuplicates(const Script& script) {
  std::set<std::uint32_t> strings;
  for (const auto& entry : script.strings)
    if (!strings.insert(entry.id).second)
      throw ScriptError(entry.at, "duplicate string id " + std::to_string(entry.id));
  // The number paired with the name keeps the kinds apart in one map, so a dialog and a menu may
  // both be number 100.
  std::map<std::pair<int, std::string>, bool> seen;
  auto check = [&](int kind, const ResourceKey& name, const Location& at) {
    // The # keeps the number 5 apart from a resource whose quoted name is "5".
    const std::string key = name.name.empty() ? "#" + std::to_string(name.id) : name.name;
    if (!seen.emplace(std::make_pair(kind, key), true).second)
      throw ScriptError(at, "duplicate resource " + key);
  };
  for (const auto& d : script.dialogs) check(5, d.name, d.at);
  for (const auto& m : script.menus) check(4, m.name, m.at);
  for (const auto& a : script.accelerators) check(9, a.name, a.at);
  for (const auto& t : script.toolbars) check(241, t.name, t.at);
  for (const auto& p : script.pictures) check(static_cast<int>(p.kind) + 100, p.name, p.at);
}

Script Parse(const std::string& text, const std::string& name, const std::string& dir,
             const std::vector<std::string>& search_dirs) {
  Script script;
  Lexer lexer(search_dirs);
  // All files are read before the parser is made, because its constructor closes the token list
  // with the end token.
  lexer.File(text, name, dir, 0);
  Parser parser(lexer, script, dir);
  parser.Run();
  CheckDuplicates(script);
  // The pictures were already added during parsing, so the included files follow them in the list.
  for (auto& file : lexer.files_read()) script.files_read.push_back(file);
  return script;
}

}  // namespace

// The name is lowered before the lookup, so entries in this set must be written in lower case or
// they will not match.
bool IsPlatformControlClass(const std::string& name) {
  static const std::set<std::string> classes = {"button",
                                                "edit",
                                                "static",
                                                "listbox",
                                                "scrollbar",
                                                "combobox",
                                                "richedit20a",
                                                "syslistview32",
                                                "systreeview32",
                                                "msctls_updown32",
                                                "msctls_trackbar32",
                                                "msctls_progress32",
                                                "sysdatetimepick32",
                                                "sysmonthcal32",
                                                "systabcontrol32",
                                                "toolbarwindow32",
                                                "rebarwindow32",
                                                "msctls_statusbar32",
                                                "tooltips_class32",
                                                "sysheader32",
                                                "comboboxex32",
                                                "syslink"};
  const std::string lower = Lower(name);
  return classes.count(lower) != 0;
}

Script ParseScriptFile(const std::string& path, const std::vector<std::string>& search_dirs) {
  // ReadWholeFile gives an empty text for a file it cannot open, and an empty script parses
  // without error, so an unreadable path has to be caught here.
  std::ifstream probe(path, std::ios::binary);
  if (!probe) throw ScriptError(Location{path, 0}, "cannot read the script");
  Script script = Parse(ReadWholeFile(path), path,
                        std::filesystem::path(path).parent_path().string(), search_dirs);
  // Puts the script itself first, ahead of its pictures and included files.
  script.files_read.insert(script.files_read.begin(), path);
  return script;
}

Script ParseScriptText(const std::string& text, const std::string& name,
                       const std::vector<std::string>& search_dirs) {
  // With an empty directory, relative names are tried from the working directory first and then on
  // the search path. The name serves error positions and is not added to files_read.
  return Parse(text, name, "", search_dirs);
}

}  // namespace krrc
