// Property values as stored (Prop) and as handed out (SPropValue), entry ids, hooks.
#include <cctype>
#include <cstring>

#include "platform/mapi/mapi.h"
#include "platform/mapi/mapi_internal.h"
#include "platform/mapi/mapi_testing.h"

namespace platform::mapi {

namespace {

// Writes the machine's own byte order, and GetU32 reads it back the same way.
void PutU32(std::string* s, std::uint32_t v) {
  s->append(reinterpret_cast<const char*>(&v), 4);
}
// Moves pos only on success. The copy avoids reading an unaligned integer.
bool GetU32(const std::string& s, std::size_t* pos, std::uint32_t* v) {
  if (*pos + 4 > s.size()) return false;
  std::memcpy(v, s.data() + *pos, 4);
  *pos += 4;
  return true;
}
// Reads a length and then that many bytes. When the bytes run short, out is untouched but pos
// already stands after the length.
bool GetBytes(const std::string& s, std::size_t* pos, std::string* out) {
  std::uint32_t n = 0;
  if (!GetU32(s, pos, &n) || *pos + n > s.size()) return false;
  out->assign(s, *pos, n);
  *pos += n;
  return true;
}

// The stored size of a single value, or 0 for types that have no fixed size, which callers report
// as MAPI_E_INVALID_TYPE. PT_NULL and PT_OBJECT get 4 bytes so that they are not refused that way.
std::size_t FixedSize(ULONG type) {
  switch (type) {
    case PT_I2:
      return sizeof(SHORT);
    case PT_BOOLEAN:
      return sizeof(USHORT);
    case PT_LONG:
    case PT_ERROR:
    case PT_R4:
      return 4;
    case PT_DOUBLE:
    case PT_APPTIME:
    case PT_CURRENCY:
    case PT_I8:
    case PT_SYSTIME:
      return 8;
    case PT_CLSID:
      return sizeof(GUID);
    case PT_NULL:
    case PT_OBJECT:
      return 4;
    default:
      return 0;
  }
}

// Provider ids of our entry ids and MAPI's public one-off provider id.
constexpr BYTE kStoreUid[16] = {0x4B, 0x52, 0x53, 0x54, 0x4F, 0x52, 0x45, 0x00,
                                0x8A, 0x31, 0x5C, 0x2E, 0x90, 0x11, 0x4D, 0x01};
constexpr BYTE kAbUid[16] = {0x4B, 0x52, 0x41, 0x42, 0x4F, 0x4F, 0x4B, 0x00,
                             0x8A, 0x31, 0x5C, 0x2E, 0x90, 0x11, 0x4D, 0x02};
constexpr BYTE kOneOffUid[16] = {0x81, 0x2B, 0x1F, 0xA4, 0xBE, 0xA3, 0x10, 0x19,
                                 0x9D, 0x6E, 0x00, 0xDD, 0x01, 0x0F, 0x54, 0x02};
constexpr WORD kOneOffNoRichInfo = 0x0001;
constexpr WORD kOneOffUnicode = 0x8000;

}  // namespace

// Multi-valued types count as variable even when their elements have a fixed size, as in
// PT_MV_LONG.
bool IsVariableType(ULONG type) {
  return type == PT_STRING8 || type == PT_BINARY || (type & MV_FLAG) != 0;
}

// Copies a value into its stored form, which holds no pointers. Multi-valued types start with a
// count; strings and binaries then each have a length before their bytes. The texts "ab" and "c"
// take 4 + (4 + 2) + (4 + 1) = 15 bytes. The tag is set even when the call fails.
HRESULT EncodeValue(const SPropValue& v, Prop* out) {
  ULONG type = PROP_TYPE(v.ulPropTag);
  out->tag = v.ulPropTag;
  out->data.clear();
  switch (type) {
    case PT_STRING8:
      if (!v.Value.lpszA) return MAPI_E_INVALID_PARAMETER;
      // Copies up to the first NUL and doesn't store the terminator; DecodeValue adds it again.
      out->data = v.Value.lpszA;
      return S_OK;
    case PT_BINARY:
      if (v.Value.bin.cb && !v.Value.bin.lpb) return MAPI_E_INVALID_PARAMETER;
      out->data.assign(reinterpret_cast<const char*>(v.Value.bin.lpb), v.Value.bin.cb);
      return S_OK;
    case PT_CLSID:
      if (!v.Value.lpguid) return MAPI_E_INVALID_PARAMETER;
      out->data.assign(reinterpret_cast<const char*>(v.Value.lpguid), sizeof(GUID));
      return S_OK;
    case PT_MV_STRING8:
      PutU32(&out->data, v.Value.MVszA.cValues);
      for (ULONG i = 0; i < v.Value.MVszA.cValues; ++i) {
        // A null entry is stored as empty text, so the number of items still matches the count
        // written before them.
        const char* s = v.Value.MVszA.lppszA[i] ? v.Value.MVszA.lppszA[i] : "";
        PutU32(&out->data, static_cast<std::uint32_t>(std::strlen(s)));
        out->data += s;
      }
      return S_OK;
    case PT_MV_BINARY:
      PutU32(&out->data, v.Value.MVbin.cValues);
      for (ULONG i = 0; i < v.Value.MVbin.cValues; ++i) {
        PutU32(&out->data, v.Value.MVbin.lpbin[i].cb);
        out->data.append(reinterpret_cast<const char*>(v.Value.MVbin.lpbin[i].lpb),
                         v.Value.MVbin.lpbin[i].cb);
      }
      return S_OK;
    case PT_MV_LONG:
      PutU32(&out->data, v.Value.MVl.cValues);
      for (ULONG i = 0; i < v.Value.MVl.cValues; ++i)
        PutU32(&out->data, static_cast<std::uint32_t>(v.Value.MVl.lpl[i]));
      return S_OK;
    case PT_UNICODE:
      return MAPI_E_BAD_CHARWIDTH;
    default: {
      std::size_t n = FixedSize(type);
      if (n == 0) return MAPI_E_INVALID_TYPE;
      // All members of the value union start at the same address, so its first n bytes are the
      // value whatever the type.
      out->data.assign(reinterpret_cast<const char*>(&v.Value), n);
      return S_OK;
    }
  }
}

// The reverse of EncodeValue. Extra memory comes from MAPIAllocateMore and is tied to parent, so
// it is released with parent. For that reason the error returns here free nothing.
HRESULT DecodeValue(const Prop& p, void* parent, SPropValue* out) {
  std::memset(out, 0, sizeof(*out));
  out->ulPropTag = p.tag;
  ULONG type = PROP_TYPE(p.tag);
  auto alloc = [&](std::size_t n, void** where) -> HRESULT {
    return MAPIAllocateMore(static_cast<ULONG>(n), parent, where);
  };
  switch (type) {
    case PT_STRING8: {
      void* buf = nullptr;
      if (HRESULT hr = alloc(p.data.size() + 1, &buf); FAILED(hr)) return hr;
      std::memcpy(buf, p.data.data(), p.data.size());
      static_cast<char*>(buf)[p.data.size()] = 0;
      out->Value.lpszA = static_cast<char*>(buf);
      return S_OK;
    }
    case PT_BINARY: {
      void* buf = nullptr;
      // Empty data still gets a one-byte buffer, so lpb points to something while cb is 0.
      if (HRESULT hr = alloc(p.data.size() ? p.data.size() : 1, &buf); FAILED(hr)) return hr;
      std::memcpy(buf, p.data.data(), p.data.size());
      out->Value.bin.cb = static_cast<ULONG>(p.data.size());
      out->Value.bin.lpb = static_cast<LPBYTE>(buf);
      return S_OK;
    }
    case PT_CLSID: {
      void* buf = nullptr;
      if (HRESULT hr = alloc(sizeof(GUID), &buf); FAILED(hr)) return hr;
      std::memcpy(buf, p.data.data(), std::min(p.data.size(), sizeof(GUID)));
      out->Value.lpguid = static_cast<GUID*>(buf);
      return S_OK;
    }
    case PT_MV_STRING8:
    case PT_MV_BINARY:
    case PT_MV_LONG: {
      std::size_t pos = 0;
      std::uint32_t n = 0;
      if (!GetU32(p.data, &pos, &n)) return MAPI_E_CORRUPT_DATA;
      if (type == PT_MV_LONG) {
        void* buf = nullptr;
        if (HRESULT hr = alloc(4 * n + 4, &buf); FAILED(hr)) return hr;
        auto* longs = static_cast<LONG*>(buf);
        for (std::uint32_t i = 0; i < n; ++i) {
          std::uint32_t x = 0;
          if (!GetU32(p.data, &pos, &x)) return MAPI_E_CORRUPT_DATA;
          longs[i] = static_cast<LONG>(x);
        }
        out->Value.MVl = {n, longs};
        return S_OK;
      }
      // Strings and binaries share the same stored layout, so one pass reads both. Data that ends
      // early fails here, before any output memory is taken.
      std::vector<std::string> items(n);
      for (auto& item : items)
        if (!GetBytes(p.data, &pos, &item)) return MAPI_E_CORRUPT_DATA;
      if (type == PT_MV_STRING8) {
        void* arr = nullptr;
        // The extra element keeps the request above zero bytes for an empty list.
        if (HRESULT hr = alloc(sizeof(LPSTR) * (n + 1), &arr); FAILED(hr)) return hr;
        auto* texts = static_cast<LPSTR*>(arr);
        for (std::uint32_t i = 0; i < n; ++i) {
          void* s = nullptr;
          if (HRESULT hr = alloc(items[i].size() + 1, &s); FAILED(hr)) return hr;
          std::memcpy(s, items[i].c_str(), items[i].size() + 1);
          texts[i] = static_cast<LPSTR>(s);
        }
        out->Value.MVszA = {n, texts};
      } else {
        void* arr = nullptr;
        if (HRESULT hr = alloc(sizeof(SBinary) * (n + 1), &arr); FAILED(hr)) return hr;
        auto* bins = static_cast<SBinary*>(arr);
        for (std::uint32_t i = 0; i < n; ++i) {
          void* b = nullptr;
          if (HRESULT hr = alloc(items[i].size() + 1, &b); FAILED(hr)) return hr;
          std::memcpy(b, items[i].data(), items[i].size());
          bins[i] = {static_cast<ULONG>(items[i].size()), static_cast<LPBYTE>(b)};
        }
        out->Value.MVbin = {n, bins};
      }
      return S_OK;
    }
    default: {
      std::size_t n = FixedSize(type);
      if (n == 0) return MAPI_E_INVALID_TYPE;
      // Stored data shorter than the type leaves the remaining bytes at zero, because out was
      // cleared at the start.
      std::memcpy(&out->Value, p.data.data(), std::min(n, p.data.size()));
      return S_OK;
    }
  }
}

Prop MakeLong(ULONG tag, LONG v) {
  return Prop{tag, std::string(reinterpret_cast<const char*>(&v), 4)};
}
Prop MakeBool(ULONG tag, bool v) {
  // Stored as two bytes, the size FixedSize gives for PT_BOOLEAN.
  USHORT b = v ? 1 : 0;
  return Prop{tag, std::string(reinterpret_cast<const char*>(&b), 2)};
}
Prop MakeString(ULONG tag, const std::string& v) {
  return Prop{tag, v};
}
Prop MakeBinary(ULONG tag, const std::string& v) {
  return Prop{tag, v};
}
// Reads a boolean from two bytes and any other type from its first four. Missing bytes count as
// zero, so empty data gives 0. The type is not checked beyond that.
LONG PropLong(const Prop& p) {
  LONG v = 0;
  if (PROP_TYPE(p.tag) == PT_BOOLEAN) {
    USHORT b = 0;
    std::memcpy(&b, p.data.data(), std::min<std::size_t>(2, p.data.size()));
    return b;
  }
  std::memcpy(&v, p.data.data(), std::min<std::size_t>(4, p.data.size()));
  return v;
}
std::string PropText(const Prop& p) {
  return p.data;
}

// The array is the root allocation and every string or binary hangs off it, so the caller releases
// the lot with one MAPIFreeBuffer. An empty list still returns a buffer, with a count of 0.
HRESULT BuildPropArray(const std::vector<Prop>& values, ULONG* count, LPSPropValue* out) {
  *out = nullptr;
  *count = 0;
  void* buf = nullptr;
  std::size_t n = values.empty() ? 1 : values.size();
  if (HRESULT hr = MAPIAllocateBuffer(static_cast<ULONG>(sizeof(SPropValue) * n), &buf); FAILED(hr))
    return hr;
  auto* arr = static_cast<LPSPropValue>(buf);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (HRESULT hr = DecodeValue(values[i], buf, &arr[i]); FAILED(hr)) {
      // This also frees what the earlier elements had allocated; the outputs stay null and 0.
      MAPIFreeBuffer(buf);
      return hr;
    }
  }
  *out = arr;
  *count = static_cast<ULONG>(values.size());
  return S_OK;
}

// Writes a count, then the tag, length and bytes of each property. A single PT_LONG property takes
// 4 + 4 + 4 + 4 = 16 bytes.
std::string EncodePropList(const std::vector<Prop>& props) {
  std::string s;
  PutU32(&s, static_cast<std::uint32_t>(props.size()));
  for (const auto& p : props) {
    PutU32(&s, p.tag);
    PutU32(&s, static_cast<std::uint32_t>(p.data.size()));
    s += p.data;
  }
  return s;
}

// An empty string is refused because the count itself needs four bytes; an empty list is stored as
// a zero count. On failure props may hold the entries read so far.
bool DecodePropList(const std::string& bytes, std::vector<Prop>* props) {
  std::size_t pos = 0;
  std::uint32_t n = 0;
  if (!GetU32(bytes, &pos, &n)) return false;
  props->clear();
  for (std::uint32_t i = 0; i < n; ++i) {
    Prop p;
    if (!GetU32(bytes, &pos, &p.tag) || !GetBytes(bytes, &pos, &p.data)) return false;
    props->push_back(std::move(p));
  }
  // Bytes left over after the last property also make the list invalid.
  return pos == bytes.size();
}

// Folds ASCII through toupper and the Latin-1 letters by hand, so 0xE9 becomes 0xC9. The division
// sign 0xF7 is no letter, and 0xFF has no capital in Latin-1, so both stay as they are.
std::string UpperText(std::string s) {
  for (char& c : s) {
    auto u = static_cast<unsigned char>(c);
    if (u < 128)
      c = static_cast<char>(std::toupper(u));
    else if (u >= 0xE0 && u <= 0xFE && u != 0xF7)
      c = static_cast<char>(u - 0x20);
  }
  return s;
}

// The order is that of the folded bytes, not a language's sorting order: accented capitals come
// after Z.
int CompareTextNoCase(const std::string& a, const std::string& b) {
  std::string ua = UpperText(a), ub = UpperText(b);
  return ua < ub ? -1 : (ua > ub ? 1 : 0);
}

// ---- entry ids: flags (4), provider (16), kind (4), object id (8) ----
std::string MakeEntryId(EntryKind kind, std::int64_t id) {
  std::string s(4, '\0');
  // Kinds from 20 up belong to the address book and lower ones to the store. ParseEntryId holds
  // each provider to its own range, so a new kind must fit both places.
  const BYTE* uid = static_cast<ULONG>(kind) >= 20 ? kAbUid : kStoreUid;
  s.append(reinterpret_cast<const char*>(uid), 16);
  PutU32(&s, static_cast<ULONG>(kind));
  s.append(reinterpret_cast<const char*>(&id), 8);
  return s;
}

// Accepts exactly the 4 + 16 + 4 + 8 = 32 bytes MakeEntryId writes. Provider and kind must agree:
// a store id with kind 21 is refused. The flags are ignored, and whether the object exists is left
// to the caller.
std::optional<EntryRef> ParseEntryId(ULONG cb, const BYTE* bytes) {
  if (!bytes || cb != 32) return std::nullopt;
  std::string s(reinterpret_cast<const char*>(bytes), cb);
  bool store = std::memcmp(bytes + 4, kStoreUid, 16) == 0;
  bool ab = std::memcmp(bytes + 4, kAbUid, 16) == 0;
  if (!store && !ab) return std::nullopt;
  // Skips the flags and the provider, 4 + 16 bytes; the object id follows the kind at 24.
  std::size_t pos = 20;
  std::uint32_t kind = 0;
  GetU32(s, &pos, &kind);
  EntryRef ref;
  ref.kind = static_cast<EntryKind>(kind);
  std::memcpy(&ref.id, bytes + 24, 8);
  if (store && (kind < 10 || kind > 13)) return std::nullopt;
  if (ab && (kind < 20 || kind > 24)) return std::nullopt;
  return ref;
}

// Lays out 4 zero bytes, the provider id, version, flags, and then three texts that each end in
// NUL. Texts of 3, 4 and 10 characters give 24 + 4 + 5 + 11 = 44 bytes. None of them may contain a
// NUL, since ParseOneOffId splits at those.
std::string MakeOneOffId(const OneOff& o) {
  std::string s(4, '\0');
  s.append(reinterpret_cast<const char*>(kOneOffUid), 16);
  WORD version = 0;
  WORD flags = o.no_rich_info ? kOneOffNoRichInfo : 0;
  s.append(reinterpret_cast<const char*>(&version), 2);
  s.append(reinterpret_cast<const char*>(&flags), 2);
  s += o.name;
  s += '\0';
  s += o.type;
  s += '\0';
  s += o.address;
  s += '\0';
  return s;
}

std::optional<OneOff> ParseOneOffId(ULONG cb, const BYTE* bytes) {
  // The shortest valid id is the 24-byte header plus the terminators of three empty texts.
  if (!bytes || cb < 24 + 3 || std::memcmp(bytes + 4, kOneOffUid, 16) != 0) return std::nullopt;
  WORD flags = 0;
  // The flags come after 4 + 16 bytes and the two-byte version, which is not checked.
  std::memcpy(&flags, bytes + 22, 2);
  if (flags & kOneOffUnicode) return std::nullopt;  // we only make and read 8-bit ones
  std::string rest(reinterpret_cast<const char*>(bytes + 24), cb - 24);
  OneOff o;
  std::size_t a = rest.find('\0');
  if (a == std::string::npos) return std::nullopt;
  std::size_t b = rest.find('\0', a + 1);
  if (b == std::string::npos) return std::nullopt;
  std::size_t c = rest.find('\0', b + 1);
  if (c == std::string::npos) return std::nullopt;
  o.name = rest.substr(0, a);
  // With a two-letter name and the type SMTP, a is 2 and b is 7, so the type starts at 3 and has 7
  // - 2 - 1 = 4 characters. Anything after the third NUL is ignored.
  o.type = rest.substr(a + 1, b - a - 1);
  o.address = rest.substr(b + 1, c - b - 1);
  o.no_rich_info = (flags & kOneOffNoRichInfo) != 0;
  return o;
}

// One object for the whole process, made on first use. The functions below read and change this
// same object, so a setting lasts until it is changed or ResetHooks runs.
Hooks& GetHooks() {
  static Hooks hooks;
  return hooks;
}

void SetInlineLimit(std::size_t bytes) {
  GetHooks().inline_limit = bytes;
}
std::size_t InlineLimit() {
  return GetHooks().inline_limit;
}
void InjectSaveConflicts(int n) {
  GetHooks().save_conflicts = n;
}
void SetRefuseNamedProps(bool refuse) {
  GetHooks().refuse_names = refuse;
}
void SetAllocationLimit(std::size_t bytes) {
  GetHooks().alloc_limit = bytes;
}
void FailStreamCommits(int n) {
  GetHooks().failing_commits = n;
}
int FlushCount() {
  return GetHooks().flush_count;
}
ULONG LastFlushFlags() {
  return GetHooks().last_flush_flags;
}
// Each field has to be put back by hand: one added to Hooks but not here would carry its value
// from one test into the next.
void ResetHooks() {
  auto& h = GetHooks();
  h.inline_limit = 16384;
  h.save_conflicts = 0;
  h.refuse_names = false;
  h.alloc_limit = 0;
  h.flush_count = 0;
  h.last_flush_flags = 0;
  h.failing_commits = 0;
  FailNextMapiInitialize(S_OK);
}

}  // namespace platform::mapi
