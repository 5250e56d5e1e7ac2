// The text of a UI script: what a process started with KR_UI_SCRIPT does to its own windows (see
// ui_script_driver.h). One command per line; blank lines and lines starting with "#" are skipped;
// words are separated by blanks; texts are in double quotes with \" \\ \n \r \t and \xHH
// escapes, written in UTF-8 and used as windows-1252. Numbers are decimal or 0x hex.
//
//   timeout <ms>                  limit of each following wait (1..600000; 10000 at first)
//   wait dialog <template id>     waits for a window of this thread made from the template,
//   wait title "<text>"           or with this title (without regard to case); it becomes the
//                                 window the commands below act on
//   wait <id> rows <n>            waits until the control of that window has at least n rows (a
//                                 list, combo box or list view that fills in the background)
//   click <id>  |  doubleclick <id>  |  rightclick <id>
//   clickat <x> <y>               clicks a point of the window's own client area (painted links)
//   type <id> "<text>"            focuses the control by a click and types the text
//   key <name>                    enter escape tab space up down left right home end delete
//                                 backspace f1..f12, a letter or digit, with ctrl+ shift+ alt+
//   check <id> on|off             clicks the check box unless it already is so
//   select <id> <row>|"<text>"    clicks the row of a list, combo box or list view, or a tab
//   menu <popup index> <command>  chooses the command from the window's menu bar
//   box <answer>                  the next message box gets ok cancel abort retry ignore yes no
//                                 tryagain continue, or a number
//   popup <command>|dismiss       the next popup menu gets the command (dismiss: none)
//   file "<path>"|cancel          the next file dialog gets the path, or is cancelled
//   address ok|cancel             the next address-book dialog takes OK with the entries it was
//   address fail <code>           given, is cancelled, or fails with this code (0x8... HRESULT)
//   address [to|cc|bcc] "<name>" ...  or takes OK with these entries of the address book (found
//                                 by display name without regard to case; each name goes to the
//                                 well named last before it, To at first)
//   details ok|cancel             the next address-book details dialog gets OK or cancel
//   expect <id> "<text>"          the control's text is this
//   expect <id> checked|unchecked
//   expect <id> row <n> "<text>"  the row's text (a list or combo box's row, a list view's first
//                                 column, a tab)
//   expect <id> row <n> checked|unchecked   the check box of a list view's row
//   expect title "<text>"         the window's title is this
//   render "<name>"               a picture of the window (PNG) under this bare file name in the
//                                 artefact folder
//   close                         asks the window to close (WM_CLOSE)
//   resize <edge> <dx> <dy>       drags an edge or corner of the window's sizing border by dx dy
//                                 pixels (edge: left right top bottom topleft topright
//                                 bottomleft bottomright)
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::ui_script {

enum class Op {
  kTimeout,
  kWaitDialog,
  kWaitTitle,
  kClick,
  kDoubleClick,
  kRightClick,
  kType,
  kKey,
  kCheck,
  kSelectRow,
  kSelectText,
  kMenu,
  kBox,
  kPopup,
  kFile,
  kFileCancel,
  kExpectText,
  kExpectChecked,
  kExpectTitle,
  kRender,
  kClose,
  kClickAt,
  kAddress,
  kDetails,
  kExpectRowText,
  kExpectRowChecked,
  kResize,
  kWaitRows,
};

// How "address" answers.
enum class AddressAnswer { kAsGiven, kCancel, kFail, kPick };

struct Command {
  int line = 0;        // 1-based line of the script
  std::string source;  // the line as written, without its line end
  Op op = Op::kClose;
  int id = 0;         // control, template, popup index or command, answer, milliseconds, x
  int value = 0;      // a row, a menu command, a key's modifiers, y
  int edge = 0;       // "resize": WMSZ_LEFT .. WMSZ_BOTTOMRIGHT (1..8)
  bool flag = false;  // check on, expect checked
  std::string text;   // windows-1252
  // "address": how, the failure code, and the (well type, windows-1252 name) pairs picked.
  AddressAnswer address = AddressAnswer::kAsGiven;
  unsigned long failure = 0;
  std::vector<std::pair<unsigned long, std::string>> picks;
};

struct Script {
  std::vector<Command> commands;
};

struct ParseError {
  int line = 0;
  std::string message;
};

// The largest script read (bytes) and the longest line.
inline constexpr std::size_t kMaxScriptBytes = 1 << 20;
inline constexpr std::size_t kMaxLineBytes = 4096;

// Parses the whole text; false with the first bad line in `error` (nothing in `script` then).
bool Parse(std::string_view text, Script* script, ParseError* error);

// Whether a render name is one bare file name: not empty, no "/", "\", "..", control characters,
// at most 200 bytes.
bool IsBareFileName(std::string_view name);

// The answer words of "box" (IDOK ...); 0 for an unknown word.
int BoxAnswerByName(std::string_view word);
std::string BoxAnswerName(int answer);

// A text quoted for a transcript line: UTF-8 of the windows-1252 text (or the UTF-8 text as it
// is), with \" \\ and control characters escaped.
std::string Quote(std::string_view text, bool utf8 = false);

}  // namespace platform::ui_script
