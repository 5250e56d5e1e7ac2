// From the script model to the blob: the original platform's layouts for every resource kind.
#include <fstream>
#include <map>
#include <sstream>

#include "platform/base/codepage.h"
#include "platform/resources/byte_reader.h"
#include "tools/krrc/script.h"

namespace krrc {
namespace {

namespace res = platform::resources;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kMaxPictureFile = 4u << 20;

void Put16(Bytes& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void Put32(Bytes& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}
// UTF-16 units and a terminating zero; an empty text is the zero alone.
void PutText(Bytes& out, const std::string& text) {
  for (char16_t unit : platform::Cp1252ToUtf16(text)) Put16(out, unit);
  Put16(out, 0);
}
// A name wins over a number. A number is marked by a leading 0xFFFF, so 101 becomes FF FF 65 00,
// and a key with neither is a single zero meaning none.
void PutKey(Bytes& out, const ResourceKey& key) {
  if (!key.name.empty()) return PutText(out, key.name);
  if (key.id == 0) return Put16(out, 0);
  Put16(out, 0xFFFF);
  Put16(out, key.id);
}
// Alignment is counted from the start of the buffer, so the buffer must begin where the resource
// begins.
void Align4(Bytes& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}

res::ResourceKey Number(WORD id) {
  res::ResourceKey key;
  key.id = id;
  return key;
}

Bytes Dialog(const DialogDef& dialog) {
  // The template stores the number of controls in 16 bits.
  if (dialog.controls.size() > 0xFFFF) throw ScriptError(dialog.at, "too many controls");
  Bytes out;
  // Version 1 followed by 0xFFFF marks the extended dialog template; a classic one starts with its
  // style.
  Put16(out, 1);
  Put16(out, 0xFFFF);
  Put32(out, dialog.help_id);
  Put32(out, dialog.ex_style);
  Put32(out, dialog.style);
  Put16(out, static_cast<std::uint32_t>(dialog.controls.size()));
  // Negative coordinates keep their two's complement form: -1 is written as 0xFFFF.
  for (int v : {dialog.x, dialog.y, dialog.cx, dialog.cy})
    Put16(out, static_cast<std::uint16_t>(v));
  PutKey(out, dialog.menu);
  if (dialog.window_class.empty())
    Put16(out, 0);
  else
    PutText(out, dialog.window_class);
  PutText(out, dialog.caption);
  // Readers expect the font fields exactly when this style bit is set, so the bit decides here and
  // not has_font.
  if (dialog.style & res::kDsSetFont) {
    Put16(out, static_cast<std::uint32_t>(dialog.point_size));
    Put16(out, static_cast<std::uint32_t>(dialog.weight));
    out.push_back(static_cast<std::uint8_t>(dialog.italic));
    out.push_back(static_cast<std::uint8_t>(dialog.charset));
    PutText(out, dialog.typeface);
  }
  for (const auto& control : dialog.controls) {
    // Controls start on a four-byte boundary. Padding goes in front of them, so none follows the
    // last.
    Align4(out);
    Put32(out, control.help_id);
    Put32(out, control.ex_style);
    Put32(out, control.style);
    for (int v : {control.x, control.y, control.cx, control.cy})
      Put16(out, static_cast<std::uint16_t>(v));
    Put32(out, control.id);
    bool atom = false;
    // A predefined class is written as 0xFFFF and its atom, whatever the case of its letters in
    // the script; another class is written by name. The sizes are compared first because
    // std::equal measures only the first range.
    for (WORD a = res::kAtomButton; a <= res::kAtomComboBox; ++a) {
      std::string name = res::PredefinedClassName(a);
      if (name.size() == control.window_class.size() &&
          std::equal(name.begin(), name.end(), control.window_class.begin(),
                     [](char x, char y) { return std::tolower(x) == std::tolower(y); })) {
        Put16(out, 0xFFFF);
        Put16(out, a);
        atom = true;
        break;
      }
    }
    if (!atom) PutText(out, control.window_class);
    PutText(out, control.text);
    Put16(out, 0);  // no creation data
  }
  return out;
}

void MenuItems(Bytes& out, const std::vector<res::MenuItem>& items) {
  for (size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    // The format has no item count, so the last item of a level carries the end flag. When a popup
    // with two children is last at the top level, both the popup and its second child are flagged.
    const WORD flags = item.flags | (i + 1 == items.size() ? res::kMenuEnd : 0);
    Put16(out, flags);
    // A popup has no command id; its children follow directly after its text.
    if (!(item.flags & res::kMenuPopup)) Put16(out, item.id);
    PutText(out, item.text);
    if (item.flags & res::kMenuPopup) MenuItems(out, item.children);
  }
}

Bytes Menu(const MenuDef& menu) {
  Bytes out;
  Put16(out, 0);
  Put16(out, 0);
  MenuItems(out, menu.items);
  return out;
}

Bytes Accelerators(const AcceleratorsDef& table) {
  Bytes out;
  for (size_t i = 0; i < table.entries.size(); ++i) {
    const auto& entry = table.entries[i];
    // There is no count here either: the flag on the last entry ends the table.
    Put16(out, entry.flags | (i + 1 == table.entries.size() ? res::kAccelLast : 0));
    Put16(out, entry.key);
    Put16(out, entry.command);
    // Pads the entry to eight bytes.
    Put16(out, 0);
  }
  return out;
}

Bytes Toolbar(const ToolbarDef& toolbar) {
  Bytes out;
  Put16(out, 1);
  Put16(out, toolbar.bar.width);
  Put16(out, toolbar.bar.height);
  Put16(out, static_cast<std::uint32_t>(toolbar.bar.commands.size()));
  for (WORD command : toolbar.bar.commands) Put16(out, command);
  return out;
}

Bytes ReadPicture(const PictureDef& picture) {
  std::ifstream in(picture.path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const std::string bytes = text.str();
  // A file that cannot be opened leaves the stream failed. An empty file passes here and is left
  // to the callers' format checks.
  if (!in && !in.eof()) throw ScriptError(picture.at, "cannot read \"" + picture.path + "\"");
  if (bytes.size() > kMaxPictureFile)
    throw ScriptError(picture.at, "picture \"" + picture.path + "\" is too large");
  return Bytes(bytes.begin(), bytes.end());
}

// Icons and cursors: each image becomes its own resource, the directory a group resource.
void IconFile(const PictureDef& picture, std::vector<res::BlobItem>& items, WORD& next_image) {
  const Bytes file = ReadPicture(picture);
  const bool cursor = picture.kind == PictureKind::kCursor;
  res::ByteReader in(file.data(), file.size());
  // The declarators are evaluated from left to right, so the reads follow the order in the file;
  // the same holds for the groups of reads below.
  const WORD reserved = in.U16(), type = in.U16(), count = in.U16();
  if (!in.ok() || reserved != 0 || type != (cursor ? 2 : 1) || count == 0)
    throw ScriptError(
        picture.at, "\"" + picture.path + "\" is not an " + (cursor ? "cursor" : "icon") + " file");
  Bytes group;
  Put16(group, 0);
  Put16(group, cursor ? 2 : 1);
  Put16(group, count);
  for (WORD i = 0; i < count; ++i) {
    const std::uint8_t width = in.U8(), height = in.U8(), colors = in.U8();
    in.U8();
    const WORD planes_or_x = in.U16(), bits_or_y = in.U16();
    const std::uint32_t size = in.U32(), offset = in.U32();
    // The offset is tested first so that the subtraction cannot go below zero, and no sum is
    // formed because two 32-bit values could wrap. At least 40 bytes are needed for the bitmap
    // header read next.
    if (!in.ok() || offset > file.size() || size > file.size() - offset || size < 40)
      throw ScriptError(picture.at, "\"" + picture.path + "\" is damaged");
    res::ByteReader header(file.data() + offset, size);
    // Skips the header's size, width and height to reach planes and bit depth.
    header.U32();
    header.U32();
    header.U32();
    const WORD planes = header.U16(), bits = header.U16();
    // The counter is shared by all pictures of one kind, so image ids stay unique: after a first
    // icon file with two images, the next starts at 3. Stopping at 0xFFFF keeps it from wrapping.
    if (next_image == 0xFFFF) throw ScriptError(picture.at, "too many pictures");
    const WORD image_id = next_image++;
    Bytes image;
    // A cursor's group entry has no field for the hot spot, so it goes in front of the image data,
    // and the size written below includes those four bytes.
    if (cursor) {
      Put16(image, planes_or_x);
      Put16(image, bits_or_y);
    }
    image.insert(image.end(), file.begin() + offset, file.begin() + offset + size);
    if (cursor) {
      // Cursor entries hold 16-bit sizes, so a stored 0 is written out as 256. The height is
      // doubled to count the mask, as in the DIB header.
      Put16(group, width == 0 ? 256 : width);
      Put16(group, 2 * (height == 0 ? 256 : height));
      Put16(group, planes);
      Put16(group, bits);
    } else {
      group.push_back(width);
      group.push_back(height);
      group.push_back(colors);
      group.push_back(0);
      // Where the directory leaves planes or depth at zero, the values of the image's own header
      // are used.
      Put16(group, planes_or_x ? planes_or_x : planes);
      Put16(group, bits_or_y ? bits_or_y : bits);
    }
    // The size must be taken before the image is moved into items. The id after it stands where
    // the file had an offset.
    Put32(group, static_cast<std::uint32_t>(image.size()));
    Put16(group, image_id);
    items.push_back({Number(cursor ? 1 : 3), Number(image_id), 0, std::move(image)});
  }
  // The script's name or number goes to the group; the single images are reached only through the
  // ids in it.
  items.push_back({Number(cursor ? 12 : 14), picture.name, 0, std::move(group)});
}

// A bitmap resource is the file without its 14-byte file header.
void BitmapFile(const PictureDef& picture, std::vector<res::BlobItem>& items) {
  const Bytes file = ReadPicture(picture);
  if (file.size() < 14 + 40 || file[0] != 'B' || file[1] != 'M')
    throw ScriptError(picture.at, "\"" + picture.path + "\" is not a bitmap file");
  items.push_back({Number(2), picture.name, 0, Bytes(file.begin() + 14, file.end())});
}

}  // namespace

std::vector<std::uint8_t> CompileScript(const Script& script) {
  std::vector<res::BlobItem> items;
  std::map<std::uint32_t, std::vector<const StringDef*>> blocks;
  // Strings are stored in blocks of 16, numbered from 1: id 100 goes to block 100 / 16 + 1 = 7,
  // slot 4. The map keeps the blocks in ascending order.
  for (const auto& entry : script.strings) blocks[entry.id / 16 + 1].push_back(&entry);
  for (const auto& [block, entries] : blocks) {
    std::vector<const std::string*> texts(16, nullptr);
    // When an id occurs twice, the later text replaces the earlier.
    for (const StringDef* entry : entries) texts[entry->id % 16] = &entry->text;
    Bytes bytes;
    for (size_t i = 0; i < texts.size(); ++i) {
      const std::string* text = texts[i];
      const std::u16string units = text ? platform::Cp1252ToUtf16(*text) : std::u16string();
      if (units.size() > 0xFFFF) {
        for (const StringDef* entry : entries)
          if (entry->id % 16 == i) throw ScriptError(entry->at, "string too long");
      }
      // Strings have a length in front and no terminating zero, unlike PutText. An unused slot is
      // a length of 0, so that the following ones keep their position.
      Put16(bytes, static_cast<std::uint32_t>(units.size()));
      for (char16_t unit : units) Put16(bytes, unit);
    }
    items.push_back({Number(6), Number(static_cast<WORD>(block)), 0, std::move(bytes)});
  }
  for (const auto& dialog : script.dialogs)
    items.push_back({Number(5), dialog.name, 0, Dialog(dialog)});
  for (const auto& menu : script.menus) items.push_back({Number(4), menu.name, 0, Menu(menu)});
  for (const auto& table : script.accelerators)
    items.push_back({Number(9), table.name, 0, Accelerators(table)});
  for (const auto& toolbar : script.toolbars)
    items.push_back({Number(241), toolbar.name, 0, Toolbar(toolbar)});
  // Icon and cursor images are different resource types, so their ids may overlap and are counted
  // separately.
  WORD next_icon = 1, next_cursor = 1;
  for (const auto& picture : script.pictures) {
    if (picture.kind == PictureKind::kBitmap)
      BitmapFile(picture, items);
    else
      IconFile(picture, items, picture.kind == PictureKind::kIcon ? next_icon : next_cursor);
  }
  return res::BuildBlob(items);
}

}  // namespace krrc
