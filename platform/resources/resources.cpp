/*
 * Answers the Win32 resource calls from a table that the module carries itself. A lookup parses
 * that table and returns the address of the matching entry's record as the HRSRC; loading and
 * sizing parse the table again and find the entry back by that address, so no state is kept here
 * between calls. LoadStringA takes the same path, then decodes one string block and copies a
 * single text out of it. Failures reach the caller through the last error.
 */
#include "platform/resources/resources.h"

#include <cstring>

#include "platform/resources/resource_blob.h"
#include "platform/resources/templates.h"

namespace platform::resources {
namespace {

constexpr char kTableSymbol[] = "kr_resource_table";

// The module's table, checked; empty with the last error set when there is none.
std::optional<ResourceBlob> TableOf(HMODULE module) {
  const std::string* file_bytes = nullptr;
  std::optional<ResourceBlob> blob;
  if (DataFileModuleBytes(module, &file_bytes)) {
    blob = ResourceBlob::Parse(file_bytes->data(), file_bytes->size());
  } else if (const auto* table =
                 static_cast<const std::uint8_t*>(ModuleOwnSymbol(module, kTableSymbol))) {
    // Our own build wrote the table, header first: its size field bounds the rest.
    std::uint32_t total = 0;
    std::memcpy(&total, table + 8, 4);
    blob = ResourceBlob::Parse(table, total);
  }
  if (!blob) SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
  return blob;
}

// An HRSRC is the address of an entry's record, so a handle taken from another module's table
// matches nothing here. The result must not outlive the blob.
const BlobEntry* EntryOf(const ResourceBlob& blob, HRSRC info) {
  for (const auto& entry : blob.entries())
    if (blob.data() + entry.entry_offset == reinterpret_cast<const std::uint8_t*>(info))
      return &entry;
  return nullptr;
}

HRSRC Find(HMODULE module, LPCSTR type, LPCSTR name, WORD language) {
  if (type == nullptr || name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto blob = TableOf(module);
  if (!blob) return nullptr;
  const ResourceKey type_key = ResourceKey::FromArgument(type);
  const ResourceKey name_key = ResourceKey::FromArgument(name);
  if (const BlobEntry* entry = blob->Find(type_key, name_key, language))
    return reinterpret_cast<HRSRC>(const_cast<std::uint8_t*>(blob->data() + entry->entry_offset));
  bool type_known = false;
  // This scan only picks the error: a known type with an unknown name reports the name, an unknown
  // type reports the type.
  for (const auto& entry : blob->entries()) type_known = type_known || entry.type == type_key;
  SetLastError(type_known ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

}  // namespace

const void* FindResourceBytes(HMODULE module, LPCSTR type, LPCSTR name, DWORD* size) {
  HRSRC info = FindResourceA(module, name, type);
  if (info == nullptr) return nullptr;
  if (size != nullptr) *size = SizeofResource(module, info);
  // A failed load gives null, which LockResource hands back unchanged.
  return LockResource(LoadResource(module, info));
}

}  // namespace platform::resources

using namespace platform::resources;

HRSRC FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType) {
  // The name comes before the type here, while Find and FindResourceExA take the type first.
  return Find(hModule, lpType, lpName, 0xFFFF);
}

HRSRC FindResourceExA(HMODULE hModule, LPCSTR lpType, LPCSTR lpName, WORD) {
  return Find(hModule, lpType, lpName, 0xFFFF);
}

HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo) {
  auto blob = TableOf(hModule);
  if (!blob) return nullptr;
  const BlobEntry* entry = EntryOf(*blob, hResInfo);
  if (entry == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return reinterpret_cast<HGLOBAL>(const_cast<std::uint8_t*>(blob->data() + entry->offset));
}

LPVOID LockResource(HGLOBAL hResData) {
  return reinterpret_cast<LPVOID>(hResData);
}

DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo) {
  auto blob = TableOf(hModule);
  if (!blob) return 0;
  const BlobEntry* entry = EntryOf(*blob, hResInfo);
  if (entry == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return entry->size;
}

BOOL FreeResource(HGLOBAL) {
  return FALSE;
}

int LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax) {
  if (lpBuffer == nullptr || cchBufferMax <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  lpBuffer[0] = '\0';
  // The block number must fit the 16 bits MAKEINTRESOURCEA keeps: id 0x100064 would give block
  // 0x10007, cut to 7, and answer with the text of id 100.
  if (uID > 0xFFFF) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  DWORD size = 0;
  const void* block =
      FindResourceBytes(hInstance, RT_STRING, MAKEINTRESOURCEA(uID / 16 + 1), &size);
  if (block == nullptr) {
    if (GetLastError() == ERROR_RESOURCE_TYPE_NOT_FOUND)
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  auto texts = DecodeStringBlock(block, size);
  if (!texts || (*texts)[uID % 16].empty()) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  const std::string& text = (*texts)[uID % 16];
  // One place is held back for the zero: ten characters into a buffer of 5 copy 4, and a buffer of
  // 1 gets only the zero and answers 0.
  const size_t count = std::min(text.size(), static_cast<size_t>(cchBufferMax - 1));
  std::memcpy(lpBuffer, text.data(), count);
  lpBuffer[count] = '\0';
  return static_cast<int>(count);
}
