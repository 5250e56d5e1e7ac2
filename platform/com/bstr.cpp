// BSTR allocation: [4-byte byte length][units][zero unit]; the BSTR points at the first unit.
#include <cstdlib>
#include <cstring>

#include "platform/base/codepage.h"
#include "platform/com/oleauto.h"

namespace {

// Distance from the start of the malloc block to the pointer callers hold. AllocBytes adds it;
// SysFreeString and SysStringByteLen subtract it, so all three must agree.
constexpr std::size_t kPrefix = sizeof(std::uint32_t);

// Sizes are in bytes, not units: two characters need 4 + 4 + 2 = 10 bytes. Null data gives zeroed
// contents.
BSTR AllocBytes(const void* data, std::size_t bytes) {
  // Refuses lengths that the 32-bit prefix could not safely carry.
  if (bytes > 0x7FFFFFF0u) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
  if (block == nullptr) return nullptr;
  const std::uint32_t len = static_cast<std::uint32_t>(bytes);
  std::memcpy(block, &len, kPrefix);
  if (data != nullptr)
    std::memcpy(block + kPrefix, data, bytes);
  else
    std::memset(block + kPrefix, 0, bytes);
  // Written bytewise because an odd length from SysAllocStringByteLen puts the terminator at an
  // odd address.
  block[kPrefix + bytes] = 0;
  block[kPrefix + bytes + 1] = 0;
  return reinterpret_cast<BSTR>(block + kPrefix);
}

std::size_t OleLen(const OLECHAR* text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

}  // namespace

BSTR SysAllocString(const OLECHAR* psz) {
  if (psz == nullptr) return nullptr;
  return AllocBytes(psz, OleLen(psz) * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* psz, UINT cch) {
  return AllocBytes(psz, static_cast<std::size_t>(cch) * sizeof(OLECHAR));
}

// Copies raw bytes without conversion. With len 3, SysStringByteLen answers 3 but SysStringLen
// answers 1.
BSTR SysAllocStringByteLen(LPCSTR psz, UINT len) {
  return AllocBytes(psz, len);
}

INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT cch) {
  if (pbstr == nullptr) return FALSE;
  BSTR fresh = SysAllocStringLen(psz, cch);  // copied before the old one goes (psz may point in)
  // On failure *pbstr still holds the old string.
  if (fresh == nullptr) return FALSE;
  SysFreeString(*pbstr);
  *pbstr = fresh;
  return TRUE;
}

INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
  if (pbstr == nullptr) return FALSE;
  // A null source is not a failure: the variable ends up null.
  if (psz == nullptr) {
    SysFreeString(*pbstr);
    *pbstr = nullptr;
    return TRUE;
  }
  return SysReAllocStringLen(pbstr, psz, static_cast<UINT>(OleLen(psz)));
}

void SysFreeString(BSTR bstr) {
  if (bstr == nullptr) return;
  std::free(reinterpret_cast<unsigned char*>(bstr) - kPrefix);
}

UINT SysStringByteLen(BSTR bstr) {
  if (bstr == nullptr) return 0;
  std::uint32_t len;
  // The length comes from the prefix, so zero units inside the string count too.
  std::memcpy(&len, reinterpret_cast<unsigned char*>(bstr) - kPrefix, kPrefix);
  return len;
}

UINT SysStringLen(BSTR bstr) {
  return SysStringByteLen(bstr) / sizeof(OLECHAR);
}

namespace platform::com {

BSTR BstrFromU16(std::u16string_view text) {
  return AllocBytes(text.data(), text.size() * sizeof(OLECHAR));
}

BSTR BstrFromAnsi(std::string_view text) {
  return BstrFromU16(Cp1252ToUtf16(text));
}

// Needs a real BSTR, since the length is read from in front of it; plain zero-terminated text goes
// through U16FromOleStr.
std::u16string U16FromBstr(const OLECHAR* bstr) {
  if (bstr == nullptr) return {};
  return std::u16string(bstr, SysStringLen(const_cast<BSTR>(bstr)));
}

std::string AnsiFromBstr(const OLECHAR* bstr) {
  return Utf16ToCp1252(U16FromBstr(bstr));
}

std::u16string U16FromOleStr(const OLECHAR* text) {
  if (text == nullptr) return {};
  return std::u16string(text, OleLen(text));
}

void ClearExcepInfo(EXCEPINFO* info) {
  if (info == nullptr) return;
  SysFreeString(info->bstrSource);
  SysFreeString(info->bstrDescription);
  SysFreeString(info->bstrHelpFile);
  // Nulls the freed pointers, so clearing the same structure twice does no harm.
  std::memset(info, 0, sizeof(*info));
}

}  // namespace platform::com
