// Pictures from compiled resources: an icon or cursor group picks the image nearest the asked
// size, which is decoded as a one-image file; a bitmap resource is a BMP file without its file
// header.
#include "platform/gdi/resource_pictures.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "platform/base/errors.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/paint.h"
#include "platform/resources/resources.h"
#include "platform/resources/templates.h"

namespace platform::gdi {
namespace {

// Turns a module's resource bytes, or a stock picture number, into GDI handles. The three entry
// points at the end go through LoadResourceImage, which sends a null instance to the stock
// pictures and any other to LoadFromTable. There the raw resource is wrapped as a BMP, ICO or CUR
// file in memory, so that ImageFromFileBytes, the decoder for whole files, can do the rest. Shared
// icons and cursors are kept in a map behind its own mutex, which is not held while a picture
// loads.
constexpr int kLargeIcon = 32;  // SM_CXICON

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
std::uint32_t Get32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// A BMP file around a bitmap resource: the offset of the bits follows the header and the colour
// table, which are bounded by the resource.
std::optional<std::vector<std::uint8_t>> BitmapFile(const std::uint8_t* bytes, DWORD size) {
  // The fixed fields read below end at byte 35, so this check must come before them.
  if (size < 40) return std::nullopt;
  const std::uint32_t header = Get32(bytes);
  if (header < 40 || header > size) return std::nullopt;
  const int bpp = bytes[14] | (bytes[15] << 8);
  const std::uint32_t compression = Get32(bytes + 16);
  std::uint32_t colors = Get32(bytes + 32);
  // A zero count means the full palette for the depth: 8 bits give 256 entries, 1024 bytes of
  // table, and so, with a 40-byte header, bits at 14 + 40 + 1024 = 1078.
  if (colors == 0 && bpp <= 8) colors = 1u << bpp;
  std::uint64_t table = static_cast<std::uint64_t>(colors) * 4;
  // With a 40-byte header the three colour masks stand after it and take 12 bytes; longer headers
  // hold them inside.
  if (compression == 3 /* BI_BITFIELDS */ && header == 40) table += 12;
  // The sum is in 64 bits, so a huge colour count cannot wrap round and pass.
  if (header + table > size) return std::nullopt;
  std::vector<std::uint8_t> file{'B', 'M'};
  Put32(file, 14 + size);
  Put32(file, 0);
  Put32(file, static_cast<std::uint32_t>(14 + header + table));
  file.insert(file.end(), bytes, bytes + size);
  return file;
}

// The group entry nearest the wanted size: exact first, then larger ones (scaled down) before
// smaller ones, then the deepest colours.
const resources::IconGroupEntry* Nearest(const resources::IconGroup& group, int want_w,
                                         int want_h) {
  const resources::IconGroupEntry* best = nullptr;
  long best_score = 0;
  for (const auto& e : group.entries) {
    const long distance = std::abs(e.width - want_w) + std::abs(e.height - want_h);
    // Distance outweighs the rest, and the lowest score wins. Wanting 32 x 32 from 16 and 48 pixel
    // images at 32 bits, both are 32 away: the small one scores 32000 + 500 - 32 = 32468, the
    // large one 31968. A 24 pixel image, at 16468, would beat both.
    const long score = distance * 1000 + (e.width < want_w ? 500 : 0) - e.bit_count;
    if (!best || score < best_score) {
      best = &e;
      best_score = score;
    }
  }
  return best;
}

// One image of a group as an icon (type 1) or cursor (type 2) file.
std::optional<std::vector<std::uint8_t>> OneImageFile(bool cursor,
                                                      const resources::IconGroupEntry& entry,
                                                      const std::uint8_t* image, DWORD size) {
  DWORD hot_x = 0, hot_y = 0;
  // A cursor resource starts with its hot spot, two 16-bit numbers. A CUR file keeps them in the
  // directory entry, in place of planes and bit depth, so they are cut off the image here.
  if (cursor) {
    if (size < 4) return std::nullopt;
    hot_x = image[0] | (image[1] << 8);
    hot_y = image[2] | (image[3] << 8);
    image += 4;
    size -= 4;
  }
  if (size < 40) return std::nullopt;
  std::vector<std::uint8_t> file;
  Put16(file, 0);
  Put16(file, cursor ? 2 : 1);
  Put16(file, 1);
  // The size fields are single bytes, in which 0 stands for 256.
  file.push_back(static_cast<std::uint8_t>(entry.width >= 256 ? 0 : entry.width));
  file.push_back(static_cast<std::uint8_t>(entry.height >= 256 ? 0 : entry.height));
  file.push_back(static_cast<std::uint8_t>(entry.colors));
  file.push_back(0);
  Put16(file, cursor ? hot_x : static_cast<std::uint32_t>(entry.planes));
  Put16(file, cursor ? hot_y : static_cast<std::uint32_t>(entry.bit_count));
  Put32(file, size);
  // The image follows the 6-byte file header and the one 16-byte entry: 6 + 16 = 22.
  Put32(file, 22);
  file.insert(file.end(), image, image + size);
  return file;
}

// Shared pictures, by module, type, name and size.
using SharedKey = std::tuple<std::uintptr_t, UINT, std::string, int, int>;
// Never freed, as is the map below, so both still work while static objects are being destroyed.
std::mutex& SharedLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::map<SharedKey, HANDLE>& Shared() {
  static auto* shared = new std::map<SharedKey, HANDLE>;
  return *shared;
}

// Numbers become text such as "#101"; in strings the ASCII letters are raised to upper case, so
// that "Logo" and "LOGO" share one entry. The number test comes first because such a pointer
// cannot be read as a string.
std::string NameKey(LPCSTR name) {
  if (IS_INTRESOURCE(name)) return "#" + std::to_string(reinterpret_cast<ULONG_PTR>(name));
  std::string text = name;
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

void MarkShared(HANDLE handle) {
  std::lock_guard lock(Lock());
  if (auto icon = FindAs<Icon>(reinterpret_cast<HICON>(handle), Kind::kIcon)) icon->shared = true;
}

HANDLE LoadFromTable(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags) {
  flags &= ~static_cast<UINT>(LR_SHARED);
  if (type == IMAGE_BITMAP) {
    DWORD size = 0;
    const auto* bytes = static_cast<const std::uint8_t*>(
        resources::FindResourceBytes(instance, RT_BITMAP, name, &size));
    if (!bytes) return nullptr;
    auto file = BitmapFile(bytes, size);
    if (!file) {
      SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
      return nullptr;
    }
    return ImageFromFileBytes(*file, type, cx, cy, flags);
  }
  if (type != IMAGE_ICON && type != IMAGE_CURSOR) {
    std::lock_guard lock(Lock());
    Unsupported("LoadImageA", "type", type);
    return nullptr;
  }
  const bool cursor = type == IMAGE_CURSOR;
  DWORD size = 0;
  const void* group_bytes =
      resources::FindResourceBytes(instance, cursor ? RT_GROUP_CURSOR : RT_GROUP_ICON, name, &size);
  if (!group_bytes) return nullptr;
  auto group = resources::DecodeIconGroup(group_bytes, size);
  if (!group || group->cursor != cursor) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  const int want_w = cx ? cx : kLargeIcon, want_h = cy ? cy : kLargeIcon;
  const auto* entry = Nearest(*group, want_w, want_h);
  DWORD image_size = 0;
  // The group holds no pixels; its entry gives the number of a separate resource that does.
  const auto* image = static_cast<const std::uint8_t*>(resources::FindResourceBytes(
      instance, cursor ? RT_CURSOR : RT_ICON, MAKEINTRESOURCEA(entry->id), &image_size));
  if (!image) return nullptr;
  auto file = OneImageFile(cursor, *entry, image, image_size);
  if (!file) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  // Without a size (and without LR_DEFAULTSIZE) the chosen image keeps its own.
  return ImageFromFileBytes(*file, type, cx, cy, flags);
}

}  // namespace

HANDLE LoadResourceImage(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags) {
  if (instance == nullptr) {
    // The platform's own pictures.
    if (!IS_INTRESOURCE(name)) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return nullptr;
    }
    const WORD id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
    // Size and flags play no part here, and a bitmap request ends as null, since stock pictures
    // are icons and cursors only.
    HANDLE stock = type == IMAGE_ICON     ? reinterpret_cast<HANDLE>(StockIcon(id))
                   : type == IMAGE_CURSOR ? reinterpret_cast<HANDLE>(StockCursor(id))
                                          : nullptr;
    if (!stock) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return stock;
  }
  // Done before the key is built, so that 0 x 0 with LR_DEFAULTSIZE and an explicit 32 x 32 find
  // the same shared picture.
  if ((flags & LR_DEFAULTSIZE) && type != IMAGE_BITMAP) {
    if (cx == 0) cx = kLargeIcon;
    if (cy == 0) cy = kLargeIcon;
  }
  if (!(flags & LR_SHARED) || type == IMAGE_BITMAP)
    return LoadFromTable(instance, name, type, cx, cy, flags);
  const SharedKey key{reinterpret_cast<std::uintptr_t>(instance), type, NameKey(name), cx, cy};
  {
    std::lock_guard lock(SharedLock());
    auto it = Shared().find(key);
    if (it != Shared().end()) return it->second;
  }
  HANDLE loaded = LoadFromTable(instance, name, type, cx, cy, flags);
  // A failure is not stored, so the next call tries again.
  if (!loaded) return nullptr;
  // Marked before it enters the map, so no other thread can be handed a picture that is not yet
  // shared.
  MarkShared(loaded);
  std::lock_guard lock(SharedLock());
  // Another thread may have loaded it meanwhile; one copy stays (the other stays valid too).
  return Shared().emplace(key, loaded).first->second;
}

}  // namespace platform::gdi

HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
  // A null name would otherwise pass IS_INTRESOURCE as number 0.
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return reinterpret_cast<HICON>(platform::gdi::LoadResourceImage(instance, name, IMAGE_ICON, 0, 0,
                                                                  LR_DEFAULTSIZE | LR_SHARED));
}

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return reinterpret_cast<HCURSOR>(platform::gdi::LoadResourceImage(instance, name, IMAGE_CURSOR, 0,
                                                                    0, LR_DEFAULTSIZE | LR_SHARED));
}

HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name) {
  if (!name || !instance) {
    // A null instance decides the error even when the name is null too: there are no stock bitmaps
    // to find.
    SetLastError(instance ? ERROR_INVALID_PARAMETER : ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<HBITMAP>(
      platform::gdi::LoadResourceImage(instance, name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
}
