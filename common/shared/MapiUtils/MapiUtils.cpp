// Entry identifiers, typed property reads, hexadecimal texts, named properties and streams.
#include "common/shared/MapiUtils/MapiUtils.h"

#include <cstring>
#include <vector>

#include "common/shared/MapiUtils/KrNamedProps.h"
#include "common/shared/MapiUtils/TidyMAPIBuffer.h"
#include "platform/framework/atl_base.h"
#include "platform/mapi/storage.h"

LPMAPINAMEID KrNamedPropName(LONG id) {
  for (auto& name : g_krNamedPropNames) {
    // The set is recognised by the address of its GUID, not by its value, which works because the
    // table entries point at that same inline variable. Id 3 is let through from the meeting set.
    // The pointer returned leads into the shared table, so callers neither free nor change it.
    bool own = name.lpguid == &PS_KR_NAMEDPROPS;
    if (name.Kind.lID == id && (own || id == NP_MEETING_GLOBAL_OBJECT_ID)) return &name;
  }
  return nullptr;
}

// The id is not looked up in the table, so an id the table lacks still gives a name; the record's
// GUID pointer refers to the shared variable.
MAPINAMEID KrNamedProp(LONG id) {
  MAPINAMEID name{};
  name.lpguid = &PS_KR_NAMEDPROPS;
  name.ulKind = MNID_ID;
  name.Kind.lID = id;
  return name;
}

namespace MapiUtils {

namespace {

// Where the embedded identifier starts, how many bytes it needs at least, and how many trailing
// bytes are not part of it.
struct WrappedForm {
  ULONG minimum;
  ULONG skip;
  ULONG dropped;
};
// Each minimum leaves one byte to take: 40 - 36 - 3, 22 - 21 - 0 and 84 - 80 - 3 are all 1. A
// 60-byte identifier of kind 0 gives 60 - 36 - 3 = 21 bytes, copied from offset 36. The minimum
// also keeps the unsigned subtraction in ConvertEntryId from wrapping.
constexpr WrappedForm kWrappedForms[] = {{40, 36, 3}, {22, 21, 0}, {84, 80, 3}};

// Opens `id` with `open`, then its converted forms.
template <class Open>
HRESULT OpenWithRetries(const SBinary& id, IUnknown** out, ULONG firstFlags, Open open) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  try {
    HRESULT hr = open(id, firstFlags, out);
    for (int kind = 0; kind < 3 && FAILED(hr); ++kind) {
      // Zeroed on each round because ConvertEntryId first frees whatever the buffer pointer holds.
      // When a conversion fails or comes out empty, hr keeps the error of the previous attempt and
      // the loop moves on to the next kind.
      SBinary converted{};
      HRESULT conversion = ConvertEntryId(kind, id, &converted);
      if (SUCCEEDED(conversion) && converted.cb > 0) hr = open(converted, MAPI_BEST_ACCESS, out);
      MAPIFreeBuffer(converted.lpb);
    }
    return hr;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace

HRESULT ConvertEntryId(int kind, const SBinary& id, SBinary* out) {
  if (!out) return E_INVALIDARG;
  MAPIFreeBuffer(out->lpb);
  out->lpb = nullptr;
  out->cb = 0;
  try {
    if (kind < 0 || kind > 2) return E_FAIL;
    const WrappedForm& form = kWrappedForms[kind];
    ULONG taken = id.cb >= form.minimum && id.lpb ? id.cb - form.skip - form.dropped : 0;
    void* buffer = nullptr;
    if (FAILED(MAPIAllocateBuffer(taken + 4, &buffer))) return E_FAIL;
    if (taken) std::memcpy(buffer, id.lpb + form.skip, taken);
    out->lpb = static_cast<LPBYTE>(buffer);
    out->cb = taken;
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT OpenEntry(IMAPISession* session, const SBinary& id, LPCIID iid, IUnknown** out) {
  if (!session) return out ? (*out = nullptr, E_INVALIDARG) : E_INVALIDARG;
  return OpenWithRetries(id, out, MAPI_MODIFY, [&](const SBinary& eid, ULONG flags, IUnknown** o) {
    ULONG type = 0;
    return session->OpenEntry(eid.cb, reinterpret_cast<LPENTRYID>(eid.lpb), iid, flags, &type, o);
  });
}

HRESULT OpenPABEntry(IAddrBook* addrBook, const SBinary& id, LPCIID iid, IUnknown** out) {
  if (!addrBook) return out ? (*out = nullptr, E_INVALIDARG) : E_INVALIDARG;
  return OpenWithRetries(id, out, 0, [&](const SBinary& eid, ULONG flags, IUnknown** o) {
    ULONG type = 0;
    return addrBook->OpenEntry(eid.cb, reinterpret_cast<LPENTRYID>(eid.lpb), iid, flags, &type, o);
  });
}

HRESULT OpenABEntry(IAddrBook* addrBook, const SBinary& id, LPCIID iid, IUnknown** out) {
  return OpenPABEntry(addrBook, id, iid, out);
}

std::string GetStringProp(const SPropValue* props, int index, const std::string& defaultText) {
  // Only the 8-bit string type counts, so a Unicode value gives the default as well. The array
  // carries no length, so the caller must keep the index within it.
  if (!props || index < 0 || PROP_TYPE(props[index].ulPropTag) != PT_STRING8 ||
      !props[index].Value.lpszA)
    return defaultText;
  return props[index].Value.lpszA;
}

LONG GetLongProp(const SPropValue* props, int index, LONG defaultValue) {
  if (!props || index < 0 || PROP_TYPE(props[index].ulPropTag) != PT_LONG) return defaultValue;
  return props[index].Value.l;
}

std::string GetBinaryPropHex(const SPropValue* props, int index, const std::string& defaultText) {
  if (!props || index < 0 || PROP_TYPE(props[index].ulPropTag) != PT_BINARY) return defaultText;
  std::string text;
  // An empty binary converts successfully and gives an empty text, not the default.
  if (FAILED(BinToHex(props[index].Value.bin.cb, props[index].Value.bin.lpb, text)))
    return defaultText;
  return text;
}

void SetPropertyEquals(SRestriction* restriction, SPropValue* value) {
  restriction->rt = RES_PROPERTY;
  restriction->res.resProperty.relop = RELOP_EQ;
  restriction->res.resProperty.ulPropTag = value->ulPropTag;
  // Only the pointer is stored, so the value must outlive the use of the restriction.
  restriction->res.resProperty.lpProp = value;
}

HRESULT BinToHex(ULONG size, const BYTE* bytes, std::string& out) {
  try {
    if (!bytes && size) {
      out.clear();
      return E_FAIL;
    }
    // HexFromBin also writes a terminating zero, hence the extra character, which is cut off
    // afterwards: 3 bytes need 7 characters and leave a text of 6.
    std::string text(2 * static_cast<std::size_t>(size) + 1, '\0');
    HexFromBin(const_cast<LPBYTE>(bytes), static_cast<int>(size), text.data());
    text.resize(2 * static_cast<std::size_t>(size));
    out = std::move(text);
    return S_OK;
  } catch (...) {
    out.clear();
    return E_FAIL;
  }
}

HRESULT HexToBin(const std::string& text, SBinary* out) {
  if (!out) return E_INVALIDARG;
  out->cb = 0;
  out->lpb = nullptr;
  try {
    // FBinFromHex stops at a zero character, so a text with one inside would leave the end of the
    // buffer unfilled while the size still counted it. An odd length cannot form whole bytes.
    if (text.size() % 2 || text.find('\0') != std::string::npos) return E_FAIL;
    ULONG size = static_cast<ULONG>(text.size() / 2);
    void* buffer = nullptr;
    // An empty text is a success with size 0 and a one-byte buffer, which the caller still has to
    // free.
    if (HRESULT hr = MAPIAllocateBuffer(size ? size : 1, &buffer); FAILED(hr)) return hr;
    std::string copy = text;
    if (!FBinFromHex(copy.data(), static_cast<LPBYTE>(buffer))) {
      MAPIFreeBuffer(buffer);
      return E_FAIL;
    }
    out->cb = size;
    out->lpb = static_cast<LPBYTE>(buffer);
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT GetNamedProp(IMAPIProp* object, MAPINAMEID name, SPropValue** value, BOOL* exists,
                     int create) {
  if (exists) *exists = 0;
  if (!object || !value) return E_INVALIDARG;
  try {
    LPMAPINAMEID names[] = {&name};
    TidyPropTagArray tags;
    HRESULT hr = object->GetIDsFromNames(1, names, create == 1 ? MAPI_CREATE : 0, &tags);
    // GetIDsFromNames can succeed with a warning and mark the name it could not map by the type
    // PT_ERROR, so the result code alone does not show that the name is mapped.
    if (FAILED(hr) || !tags.Get() || tags->cValues != 1 ||
        PROP_TYPE(tags->aulPropTag[0]) == PT_ERROR) {
      // An unmapped name is a missing property: a warning would pass for a value read.
      if (SUCCEEDED(hr)) hr = MAPI_E_NOT_FOUND;
      return hr;
    }
    // Set as soon as the name maps, before the value is read: the store can know the name while
    // this item has no such property, and then the flag is 1 and the result is a failure.
    if (exists) *exists = 1;
    return HrGetOneProp(object, CHANGE_PROP_TYPE(tags->aulPropTag[0], PT_UNSPECIFIED), value);
  } catch (...) {
    return E_FAIL;
  }
}

bool ReadNamedLong(IMAPIProp* object, LONG id, LONG& value) {
  SPropValue* prop = nullptr;
  BOOL exists = 0;
  const HRESULT hr = GetNamedProp(object, KrNamedProp(id), &prop, &exists, 0);
  // The tag was fetched untyped, so the stored type is checked before the number is read; in the
  // other cases the caller's value stays as it was.
  const bool ok = exists && hr == S_OK && prop != nullptr && PROP_TYPE(prop->ulPropTag) == PT_LONG;
  if (ok) value = prop->Value.l;
  if (prop != nullptr) MAPIFreeBuffer(prop);
  return ok;
}

HRESULT ReadStreamProperty(IMAPIProp* object, ULONG tag, void* parent, char** text,
                           IStream** stream) {
  if (text) *text = nullptr;
  if (stream) *stream = nullptr;
  if (!object) return E_INVALIDARG;
  try {
    IStream* opened = nullptr;
    HRESULT hr = object->OpenProperty(tag, &IID_IStream, 0, MAPI_MODIFY,
                                      reinterpret_cast<IUnknown**>(&opened));
    if (FAILED(hr)) return hr;
    CComPtr<IStream> held;
    // Attach takes over the reference that OpenProperty gave, so the early return below releases
    // the stream.
    held.Attach(opened);
    if (text) {
      std::string whole;
      std::vector<char> chunk(4096);
      for (;;) {
        ULONG got = 0;
        HRESULT read = held->Read(chunk.data(), static_cast<ULONG>(chunk.size()), &got);
        if (FAILED(read)) {
          hr = read;
          break;
        }
        if (got == 0) break;
        // A chunk is taken as text: it ends at its first zero byte.
        whole.append(chunk.data(), strnlen(chunk.data(), got));
      }
      void* buffer = nullptr;
      // A buffer chained to the parent is freed together with it and must not be freed by itself;
      // without a parent the caller frees the buffer with MAPIFreeBuffer.
      HRESULT alloc = parent
                          ? MAPIAllocateMore(static_cast<ULONG>(whole.size() + 1), parent, &buffer)
                          : MAPIAllocateBuffer(static_cast<ULONG>(whole.size() + 1), &buffer);
      if (FAILED(alloc)) return alloc;
      std::memcpy(buffer, whole.c_str(), whole.size() + 1);
      *text = static_cast<char*>(buffer);
    }
    // If the text was read as well, the stream's position is where that reading stopped, so a
    // caller who wants to read it again must seek to the start.
    if (stream) *stream = held.Detach();
    return hr;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace MapiUtils
