// A resource script (.krc): a small subset of the classic resource-script language, read into a
// model and compiled into the resource blob of platform/resources. Texts are UTF-8 in the file
// and must be representable in windows-1252, the system's code page; the model keeps them in
// windows-1252.
//
// Statements: STRINGTABLE; DIALOGEX with STYLE, EXSTYLE, CAPTION, FONT, MENU, CLASS and CONTROL
// items; MENU with POPUP and MENUITEM; ACCELERATORS; TOOLBAR with BUTTON and SEPARATOR;
// ICON, BITMAP and CURSOR naming a picture file (either "ICON id "file"" or "id ICON "file"");
// CONTROLCLASS "name" declaring a control class of the deliverable's own. Preprocessor lines:
// #include "file", #define, #undef, #ifdef, #ifndef, #else, #endif, #pragma (ignored).
// Numbers are decimal or 0x hexadecimal; expressions combine numbers and names with |, +, -,
// parentheses, ~ and NOT (which clears bits in a style).
#pragma once

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/resources/resource_blob.h"
#include "platform/resources/templates.h"

namespace krrc {

using platform::resources::ResourceKey;

struct Location {
  std::string file;
  int line = 0;
  std::string Text() const { return file + ":" + std::to_string(line); }
};

// "file:line: message".
class ScriptError : public std::runtime_error {
 public:
  ScriptError(const Location& at, const std::string& message)
      : std::runtime_error(at.Text() + ": " + message) {}
};

struct StringDef {
  std::uint32_t id = 0;
  std::string text;
  Location at;
};

struct ControlDef {
  std::string text;
  std::uint32_t id = 0;
  std::string window_class;
  std::uint32_t style = 0;
  std::uint32_t ex_style = 0;
  std::uint32_t help_id = 0;
  int x = 0, y = 0, cx = 0, cy = 0;
  Location at;
};

struct DialogDef {
  ResourceKey name;
  int x = 0, y = 0, cx = 0, cy = 0;
  std::uint32_t help_id = 0;
  std::uint32_t style = 0;
  std::uint32_t ex_style = 0;
  std::string caption;
  bool has_font = false;
  int point_size = 0;
  std::string typeface;
  int weight = 0, italic = 0, charset = 1;
  ResourceKey menu;
  std::string window_class;
  std::vector<ControlDef> controls;
  Location at;
};

struct MenuDef {
  ResourceKey name;
  std::vector<platform::resources::MenuItem> items;
  Location at;
};

struct AcceleratorsDef {
  ResourceKey name;
  std::vector<platform::resources::Accelerator> entries;
  Location at;
};

struct ToolbarDef {
  ResourceKey name;
  platform::resources::ToolbarTemplate bar;
  Location at;
};

enum class PictureKind { kIcon, kBitmap, kCursor };

struct PictureDef {
  ResourceKey name;
  PictureKind kind = PictureKind::kIcon;
  std::string path;  // the file found on the search path
  Location at;
};

struct Script {
  std::vector<StringDef> strings;
  std::vector<DialogDef> dialogs;
  std::vector<MenuDef> menus;
  std::vector<AcceleratorsDef> accelerators;
  std::vector<ToolbarDef> toolbars;
  std::vector<PictureDef> pictures;
  std::set<std::string> declared_classes;  // lower case
  std::vector<std::string> files_read;     // the script, its includes and its pictures
};

// Reads a script file; included files and pictures are searched beside the including file, then
// in `search_dirs`. Throws ScriptError.
Script ParseScriptFile(const std::string& path, const std::vector<std::string>& search_dirs);
// The same over text in memory (named `name` in messages).
Script ParseScriptText(const std::string& text, const std::string& name,
                       const std::vector<std::string>& search_dirs);

// The blob of a parsed script (reads the picture files). Throws ScriptError.
std::vector<std::uint8_t> CompileScript(const Script& script);

// The control classes of the platform a script may use without declaring them.
bool IsPlatformControlClass(const std::string& name);

}  // namespace krrc
