// Decoded forms of the compiled resource kinds. Every decoder bounds every offset, count and
// length by the bytes it is given; damaged data gives no result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/types.h"
#include "platform/resources/resource_blob.h"

namespace platform::resources {

// Predefined control classes of a dialog item given by atom.
inline constexpr WORD kAtomButton = 0x80;
inline constexpr WORD kAtomEdit = 0x81;
inline constexpr WORD kAtomStatic = 0x82;
inline constexpr WORD kAtomListBox = 0x83;
inline constexpr WORD kAtomScrollBar = 0x84;
inline constexpr WORD kAtomComboBox = 0x85;
// The class name of a predefined atom ("" for another number).
const char* PredefinedClassName(WORD atom);

inline constexpr DWORD kDsSetFont = 0x40;
inline constexpr DWORD kDsShellFont = 0x48;

struct DialogItem {
  DWORD help_id = 0;
  DWORD ex_style = 0;
  DWORD style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  DWORD id = 0;
  ResourceKey window_class;  // an atom (kAtom...) or a class name as written
  ResourceKey title;         // a text, or a resource number (an icon's)
  std::vector<std::uint8_t> extra;
};

struct DialogTemplate {
  bool extended = true;  // DLGTEMPLATEEX (else the plain DLGTEMPLATE)
  DWORD help_id = 0;
  DWORD ex_style = 0;
  DWORD style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  ResourceKey menu;
  ResourceKey window_class;
  std::string title;
  bool has_font = false;
  WORD point_size = 0;
  WORD weight = 0;
  BYTE italic = 0;
  BYTE charset = 0;
  std::string typeface;
  std::vector<DialogItem> items;
};

// Either template form, told apart by its signature. `size` bounds the reading: a template in a
// caller's memory may give a generous bound.
std::optional<DialogTemplate> DecodeDialog(const void* data, size_t size);

// Menu item flags of the compiled form.
inline constexpr WORD kMenuGrayed = 0x01;
inline constexpr WORD kMenuInactive = 0x02;
inline constexpr WORD kMenuChecked = 0x08;
inline constexpr WORD kMenuPopup = 0x10;
inline constexpr WORD kMenuBarBreak = 0x20;
inline constexpr WORD kMenuBreak = 0x40;
inline constexpr WORD kMenuEnd = 0x80;
inline constexpr WORD kMenuHelp = 0x4000;

struct MenuItem {
  WORD flags = 0;  // without kMenuEnd
  WORD id = 0;     // 0 for popups and separators
  std::string text;
  std::vector<MenuItem> children;  // of a popup
};
std::optional<std::vector<MenuItem>> DecodeMenu(const void* data, size_t size);

// Accelerator flags of the compiled form.
inline constexpr BYTE kAccelVirtKey = 0x01;
inline constexpr BYTE kAccelNoInvert = 0x02;
inline constexpr BYTE kAccelShift = 0x04;
inline constexpr BYTE kAccelControl = 0x08;
inline constexpr BYTE kAccelAlt = 0x10;
inline constexpr WORD kAccelLast = 0x80;

struct Accelerator {
  BYTE flags = 0;  // without kAccelLast
  WORD key = 0;
  WORD command = 0;
};
std::optional<std::vector<Accelerator>> DecodeAccelerators(const void* data, size_t size);

struct ToolbarTemplate {
  WORD width = 0;
  WORD height = 0;
  std::vector<WORD> commands;  // 0 = separator
};
std::optional<ToolbarTemplate> DecodeToolbar(const void* data, size_t size);

struct IconGroupEntry {
  int width = 0;  // pixels (a cursor's stored height counts both halves; this is the picture's)
  int height = 0;
  int colors = 0;
  int planes = 0;
  int bit_count = 0;
  DWORD bytes = 0;
  WORD id = 0;  // of the RT_ICON / RT_CURSOR image
};
struct IconGroup {
  bool cursor = false;
  std::vector<IconGroupEntry> entries;
};
std::optional<IconGroup> DecodeIconGroup(const void* data, size_t size);

// The 16 texts of one string block (empty for a missing string).
std::optional<std::vector<std::string>> DecodeStringBlock(const void* data, size_t size);

}  // namespace platform::resources
