/*
 * Turns the compiled bytes of dialogs, menus, accelerators, toolbars, icon groups and string
 * blocks into plain structs. A decoder puts a ByteReader over its input, takes the fields in
 * stored order and tests ok() after a run of reads rather than after every single one, so it
 * relies on a failed read staying recorded until that test. Damaged input ends in nullopt, and the
 * partly filled result is dropped. Dialogs and menus share the helpers for keys and nested items.
 */
#include "platform/resources/templates.h"

#include "platform/base/codepage.h"
#include "platform/resources/byte_reader.h"

namespace platform::resources {
namespace {

// Nesting deeper than this is damage, not a menu.
constexpr int kMaxMenuDepth = 16;

// A number (0xFFFF and a word), nothing (0), or a zero-ended text.
ResourceKey ReadKeyOrText(ByteReader& in) {
  ResourceKey key;
  const std::uint16_t first = in.U16();
  if (first == 0xFFFF) {
    key.id = in.U16();
    return key;
  }
  if (first == 0) return key;
  // The unit read to tell the three forms apart is already the text's first character, so it has
  // to start the string.
  std::u16string text(1, static_cast<char16_t>(first));
  for (;;) {
    const std::uint16_t unit = in.U16();
    // Data that ends before the zero also stops the loop; the caller's ok() test then rejects the
    // whole template.
    if (!in.ok() || unit == 0) break;
    text.push_back(static_cast<char16_t>(unit));
  }
  key.name = Utf16ToCp1252(text);
  return key;
}

// Reads one level of siblings up to the item marked kMenuEnd. A popup's children follow it
// directly and are read before its own end mark counts, so a last popup (0x90) still gets its
// children. The top level is depth 0, so depths 0 to 16 are accepted.
bool ReadMenuItems(ByteReader& in, std::vector<MenuItem>& items, int depth) {
  if (depth > kMaxMenuDepth) return false;
  for (;;) {
    MenuItem item;
    const WORD flags = in.U16();
    if (!in.ok()) return false;
    item.flags = flags & static_cast<WORD>(~kMenuEnd);
    // A popup is stored without an id word; reading one here would swallow the first character of
    // its text.
    if ((flags & kMenuPopup) == 0) item.id = in.U16();
    item.text = in.Text16();
    if (!in.ok()) return false;
    if (flags & kMenuPopup) {
      if (!ReadMenuItems(in, item.children, depth + 1)) return false;
    }
    items.push_back(std::move(item));
    // Tests the raw flags, because the end bit was already masked out of the stored item.
    if (flags & kMenuEnd) return true;
  }
}

}  // namespace

const char* PredefinedClassName(WORD atom) {
  switch (atom) {
    case kAtomButton:
      return "Button";
    case kAtomEdit:
      return "Edit";
    case kAtomStatic:
      return "Static";
    case kAtomListBox:
      return "ListBox";
    case kAtomScrollBar:
      return "ScrollBar";
    case kAtomComboBox:
      return "ComboBox";
    default:
      return "";
  }
}

std::optional<DialogTemplate> DecodeDialog(const void* data, size_t size) {
  ByteReader in(data, size);
  DialogTemplate dialog;
  const WORD version = in.U16();
  const WORD signature = in.U16();
  // A plain template has its 32-bit style in these four bytes. Style 0x80C80040 reads as the words
  // 0x0040 and 0x80C8, so it is not extended, and the reader goes back to 0 to take the style
  // whole.
  dialog.extended = version == 1 && signature == 0xFFFF;
  if (dialog.extended) {
    dialog.help_id = in.U32();
    dialog.ex_style = in.U32();
    dialog.style = in.U32();
  } else {
    in.Seek(0);
    dialog.style = in.U32();
    dialog.ex_style = in.U32();
  }
  const WORD count = in.U16();
  dialog.x = in.S16();
  dialog.y = in.S16();
  dialog.cx = in.S16();
  dialog.cy = in.S16();
  dialog.menu = ReadKeyOrText(in);
  dialog.window_class = ReadKeyOrText(in);
  dialog.title = in.Text16();
  if (dialog.style & kDsSetFont) {
    dialog.has_font = true;
    dialog.point_size = in.U16();
    if (dialog.extended) {
      dialog.weight = in.U16();
      dialog.italic = in.U8();
      dialog.charset = in.U8();
    }
    dialog.typeface = in.Text16();
  }
  if (!in.ok()) return std::nullopt;
  for (WORD i = 0; i < count; ++i) {
    // Items start on four-byte boundaries, so the padding after the header texts or the previous
    // item's extra bytes is passed over.
    in.Align(4);
    DialogItem item;
    if (dialog.extended) {
      item.help_id = in.U32();
      item.ex_style = in.U32();
      item.style = in.U32();
    } else {
      item.style = in.U32();
      item.ex_style = in.U32();
    }
    item.x = in.S16();
    item.y = in.S16();
    item.cx = in.S16();
    item.cy = in.S16();
    // Extended ids are 32 bits wide and plain ones 16, so an id of -1 becomes 0xFFFFFFFF in one
    // form and 0xFFFF in the other.
    item.id = dialog.extended ? in.U32() : in.U16();
    item.window_class = ReadKeyOrText(in);
    item.title = ReadKeyOrText(in);
    const WORD extra = in.U16();
    // Must come before the assign, which would otherwise copy from beyond the end of the data.
    if (extra > in.remaining()) return std::nullopt;
    item.extra.assign(in.here(), in.here() + extra);
    in.Skip(extra);
    if (!in.ok()) return std::nullopt;
    dialog.items.push_back(std::move(item));
  }
  return dialog;
}

std::optional<std::vector<MenuItem>> DecodeMenu(const void* data, size_t size) {
  ByteReader in(data, size);
  const WORD version = in.U16();
  const WORD header = in.U16();
  if (!in.ok() || version != 0) return std::nullopt;
  in.Skip(header);
  std::vector<MenuItem> items;
  if (!ReadMenuItems(in, items, 0)) return std::nullopt;
  return items;
}

std::optional<std::vector<Accelerator>> DecodeAccelerators(const void* data, size_t size) {
  ByteReader in(data, size);
  std::vector<Accelerator> table;
  for (;;) {
    const WORD flags = in.U16();
    Accelerator entry;
    entry.flags = static_cast<BYTE>(flags & 0x7F);
    entry.key = in.U16();
    entry.command = in.U16();
    // The fourth word is read and dropped to keep the reader in step with the eight-byte records.
    in.U16();
    if (!in.ok()) return std::nullopt;
    table.push_back(entry);
    // Only a marked entry ends the table, so data that runs out before one gives no result.
    if (flags & kAccelLast) return table;
  }
}

std::optional<ToolbarTemplate> DecodeToolbar(const void* data, size_t size) {
  ByteReader in(data, size);
  ToolbarTemplate bar;
  const WORD version = in.U16();
  bar.width = in.U16();
  bar.height = in.U16();
  const WORD count = in.U16();
  if (!in.ok() || version != 1 || count > in.remaining() / 2) return std::nullopt;
  for (WORD i = 0; i < count; ++i) bar.commands.push_back(in.U16());
  return bar;
}

std::optional<IconGroup> DecodeIconGroup(const void* data, size_t size) {
  ByteReader in(data, size);
  IconGroup group;
  const WORD reserved = in.U16();
  const WORD type = in.U16();
  const WORD count = in.U16();
  // Both entry forms take 14 bytes, so two entries need 28 bytes after the header.
  if (!in.ok() || reserved != 0 || (type != 1 && type != 2) || count == 0 ||
      count > in.remaining() / 14)
    return std::nullopt;
  group.cursor = type == 2;
  for (WORD i = 0; i < count; ++i) {
    IconGroupEntry entry;
    if (group.cursor) {
      entry.width = in.U16();
      entry.height = in.U16() / 2;  // the stored height counts the mask too
    } else {
      entry.width = in.U8();
      entry.height = in.U8();
      entry.colors = in.U8();
      in.U8();
      // A single byte cannot hold 256, so that size is stored as 0.
      if (entry.width == 0) entry.width = 256;
      if (entry.height == 0) entry.height = 256;
    }
    entry.planes = in.U16();
    entry.bit_count = in.U16();
    entry.bytes = in.U32();
    entry.id = in.U16();
    group.entries.push_back(entry);
  }
  if (!in.ok()) return std::nullopt;
  return group;
}

std::optional<std::vector<std::string>> DecodeStringBlock(const void* data, size_t size) {
  ByteReader in(data, size);
  std::vector<std::string> texts(16);
  for (auto& text : texts) {
    // The texts carry a length instead of an ending zero. A missing string is just a zero length,
    // so a block without any strings is still 32 bytes long.
    const WORD length = in.U16();
    text = in.Text16(length);
    if (!in.ok()) return std::nullopt;
  }
  return texts;
}

}  // namespace platform::resources
