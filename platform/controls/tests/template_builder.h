// Test support: extended dialog templates in memory, as the resource compiler lays them out.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/controls/dialog.h"

namespace controls_test {

// Collects items and writes them out as a DLGTEMPLATEEX. The pointer from Build points into
// words_, so it holds only until the next Build or the end of the builder.
class TemplateBuilder {
 public:
  // A non-empty face adds DS_SETFONT, and that bit alone decides whether Build writes the font
  // block, since a reader of the template looks for the block by the same bit.
  TemplateBuilder(DWORD style, short cx, short cy, const std::string& title,
                  const std::string& face = "MS Shell Dlg", WORD points = 8)
      : style_(style | (face.empty() ? 0 : DS_SETFONT)),
        cx_(cx),
        cy_(cy),
        title_(title),
        face_(face),
        points_(points) {}

  // class: a predefined atom (0x80 button ... 0x85 combo box) or 0 with a class name.
  TemplateBuilder& Item(WORD atom, const std::string& text, DWORD id, DWORD style, short x, short y,
                        short cx, short cy, const std::string& class_name = "",
                        DWORD ex_style = 0) {
    items_.push_back(
        {atom, text, id, style | WS_CHILD | WS_VISIBLE, ex_style, x, y, cx, cy, class_name});
    return *this;
  }

  // The template, 4-byte aligned in memory.
  const DLGTEMPLATE* Build() {
    // Starting empty lets Build be called again after more items were added.
    bytes_.clear();
    // Version 1 followed by 0xFFFF is what marks a template as extended; the two zero DWORDs after
    // it are the help id and the extended style.
    U16(1);
    U16(0xFFFF);
    U32(0);
    U32(0);
    U32(style_);
    U16(static_cast<WORD>(items_.size()));
    U16(10);
    U16(10);
    U16(static_cast<WORD>(cx_));
    U16(static_cast<WORD>(cy_));
    U16(0);  // no menu
    U16(0);  // the dialog class
    Text(title_);
    if (style_ & DS_SETFONT) {
      U16(points_);
      // Weight 400 is normal; the two single bytes after it are italic and character set, which
      // together keep the face name on an even offset.
      U16(400);
      bytes_.push_back(0);
      bytes_.push_back(0);
      Text(face_);
    }
    // Every item must begin on a DWORD boundary. With the title "A" and no font, the header takes
    // 26 + 4 + 4 = 34 bytes, so two zero bytes are added.
    for (const auto& item : items_) {
      while (bytes_.size() % 4) bytes_.push_back(0);
      U32(0);
      U32(item.ex_style);
      U32(item.style);
      U16(static_cast<WORD>(item.x));
      U16(static_cast<WORD>(item.y));
      U16(static_cast<WORD>(item.cx));
      U16(static_cast<WORD>(item.cy));
      U32(item.id);
      if (item.atom) {
        // 0xFFFF says that an atom follows instead of a class name.
        U16(0xFFFF);
        U16(item.atom);
      } else {
        Text(item.class_name);
      }
      Text(item.text);
      // No creation data follows the item.
      U16(0);
    }
    // Rounds up to whole words, so 38 bytes take 10. The copy exists because a byte vector
    // promises no 4-byte alignment.
    words_.assign((bytes_.size() + 3) / 4, 0);
    std::memcpy(words_.data(), bytes_.data(), bytes_.size());
    return reinterpret_cast<const DLGTEMPLATE*>(words_.data());
  }

 private:
  struct ItemData {
    WORD atom;
    std::string text;
    DWORD id, style, ex_style;
    short x, y, cx, cy;
    std::string class_name;
  };
  void U16(WORD v) {
    bytes_.push_back(static_cast<std::uint8_t>(v));
    bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void U32(DWORD v) {
    U16(static_cast<WORD>(v));
    U16(static_cast<WORD>(v >> 16));
  }
  void Text(const std::string& s) {
    // Widens each byte to one 16-bit unit. The unsigned type matters: 0xE9 must become 0x00E9 and
    // not be sign-extended to 0xFFE9.
    for (unsigned char c : s) U16(c);
    U16(0);
  }
  DWORD style_;
  short cx_, cy_;
  std::string title_, face_;
  WORD points_;
  std::vector<ItemData> items_;
  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint32_t> words_;
};

inline constexpr WORD kButton = 0x80;
inline constexpr WORD kEdit = 0x81;
inline constexpr WORD kStatic = 0x82;
inline constexpr WORD kListBox = 0x83;
inline constexpr WORD kComboBox = 0x85;

}  // namespace controls_test
