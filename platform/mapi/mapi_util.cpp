// MAPI's helper functions over property arrays, tables and hexadecimal texts.
#include <cstring>

#include "platform/mapi/mapi.h"
#include "platform/mapi/mapi_internal.h"

// These helpers copy, search, read and write MAPI property values, read whole tables, convert
// between bytes and hexadecimal text, and build the answers behind GetProps and GetLastError style
// calls. Property arrays that go out are first gathered in a vector and then laid out by
// BuildPropArray. Output pointers are set to null before the work begins, so a failure part way
// leaves the caller nothing to free. A missing or unusable property becomes an error entry in its
// own slot, which is why readers must look at the type of each value and not just at the result
// code.
SCODE ScDupPropset(int cValues, LPSPropValue lpPropArray, LPALLOCATEBUFFER lpAllocateBuffer,
                   LPSPropValue* lppPropArray) {
  if (!lppPropArray || cValues < 0 || (cValues > 0 && !lpPropArray))
    return MAPI_E_INVALID_PARAMETER;
  *lppPropArray = nullptr;
  std::vector<platform::mapi::Prop> props(static_cast<std::size_t>(cValues));
  for (int i = 0; i < cValues; ++i) {
    // One value that cannot be encoded ends the whole copy with its error, and the output stays
    // null.
    if (HRESULT hr = platform::mapi::EncodeValue(lpPropArray[i], &props[i]); FAILED(hr)) return hr;
  }
  // Our allocator is the only one handed around; another allocator gets the same layout.
  (void)lpAllocateBuffer;
  // BuildPropArray needs somewhere to put the count; the caller already knows it as cValues.
  ULONG count = 0;
  return platform::mapi::BuildPropArray(props, &count, lppPropArray);
}

LPSPropValue PpropFindProp(LPSPropValue lpPropArray, ULONG cValues, ULONG ulPropTag) {
  if (!lpPropArray) return nullptr;
  for (ULONG i = 0; i < cValues; ++i) {
    ULONG tag = lpPropArray[i].ulPropTag;
    // A tag holds the property id in its high 16 bits and the type in the low 16. Asking for
    // 0x30010000 (PT_UNSPECIFIED) finds 0x3001001E and also an error entry 0x3001000A, while
    // asking for 0x3001001F finds neither.
    if (PROP_TYPE(ulPropTag) == PT_UNSPECIFIED ? PROP_ID(tag) == PROP_ID(ulPropTag)
                                               : tag == ulPropTag)
      return &lpPropArray[i];
  }
  return nullptr;
}

// On success the caller owns the returned value and frees it with MAPIFreeBuffer; on each failure
// the array is freed here and *lppProp stays null.
HRESULT HrGetOneProp(LPMAPIPROP lpMapiProp, ULONG ulPropTag, LPSPropValue* lppProp) {
  if (!lpMapiProp || !lppProp) return MAPI_E_INVALID_PARAMETER;
  *lppProp = nullptr;
  SizedSPropTagArray(1, tags) = {1, {ulPropTag}};
  ULONG count = 0;
  LPSPropValue values = nullptr;
  HRESULT hr = lpMapiProp->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, &values);
  if (FAILED(hr)) return hr;
  if (count != 1 || !values) {
    MAPIFreeBuffer(values);
    return MAPI_E_NOT_FOUND;
  }
  // GetProps reports a missing property with a warning, which FAILED lets through, so the error
  // has to be read from the value itself. An error entry whose code is 0 would look like success,
  // hence MAPI_E_NOT_FOUND in its place.
  if (PROP_TYPE(values[0].ulPropTag) == PT_ERROR) {
    HRESULT err = values[0].Value.err ? values[0].Value.err : MAPI_E_NOT_FOUND;
    MAPIFreeBuffer(values);
    return err;
  }
  *lppProp = values;
  return S_OK;
}

HRESULT HrSetOneProp(LPMAPIPROP lpMapiProp, LPSPropValue lpProp) {
  if (!lpMapiProp || !lpProp) return MAPI_E_INVALID_PARAMETER;
  LPSPropProblemArray problems = nullptr;
  HRESULT hr = lpMapiProp->SetProps(1, lpProp, &problems);
  // SetProps can succeed as a call and still refuse the property. Just one property was sent, so
  // the first problem entry is the one that matters.
  if (SUCCEEDED(hr) && problems && problems->cProblem > 0) hr = problems->aProblem[0].scode;
  MAPIFreeBuffer(problems);
  return hr;
}

// The table keeps the columns, restriction, sort order and cursor position set here after the call
// returns. A null column set or sort order leaves the table's present one in force.
HRESULT HrQueryAllRows(LPMAPITABLE lpTable, LPSPropTagArray lpPropTags,
                       LPSRestriction lpRestriction, LPSSortOrderSet lpSortOrderSet, LONG crowsMax,
                       LPSRowSet* lppRows) {
  if (!lpTable || !lppRows || crowsMax < 0) return MAPI_E_INVALID_PARAMETER;
  *lppRows = nullptr;
  HRESULT hr = S_OK;
  if (lpPropTags && FAILED(hr = lpTable->SetColumns(lpPropTags, 0))) return hr;
  // Unlike columns and sort order, the restriction is passed on even when null, because a null one
  // removes an earlier filter that would otherwise hide rows.
  if (FAILED(hr = lpTable->Restrict(lpRestriction, 0))) return hr;
  if (lpSortOrderSet && FAILED(hr = lpTable->SortTable(lpSortOrderSet, 0))) return hr;
  // QueryRows reads from the cursor, so it must go back to the start before the rows are read.
  if (FAILED(hr = lpTable->SeekRow(BOOKMARK_BEGINNING, 0, nullptr))) return hr;
  ULONG count = 0;
  if (FAILED(hr = lpTable->GetRowCount(0, &count))) return hr;
  // A crowsMax of 0 means no limit. With 50, a table of 50 rows is read and one of 51 is refused
  // whole, not cut short.
  if (crowsMax > 0 && count > static_cast<ULONG>(crowsMax)) return MAPI_E_TABLE_TOO_BIG;
  // An empty table is asked for one row instead of zero, so that QueryRows still gets a valid
  // request.
  return lpTable->QueryRows(static_cast<LONG>(count > 0 ? count : 1), 0, lppRows);
}

// The caller's buffer needs 2 * cb + 1 characters. The byte 0x4F becomes "4F"; a null pb or a cb
// of 0 or less gives an empty text.
void HexFromBin(LPBYTE pb, int cb, LPSTR sz) {
  static const char kDigits[] = "0123456789ABCDEF";
  if (!sz) return;
  for (int i = 0; i < cb && pb; ++i) {
    sz[2 * i] = kDigits[pb[i] >> 4];
    sz[2 * i + 1] = kDigits[pb[i] & 0xF];
  }
  sz[cb > 0 && pb ? 2 * cb : 0] = 0;
}

// The caller's buffer needs half as many bytes as the text has digits. An odd length is refused
// before anything is written, and an empty text succeeds without writing.
BOOL FBinFromHex(LPSTR sz, LPBYTE pb) {
  if (!sz || !pb) return FALSE;
  std::size_t n = std::strlen(sz);
  if (n % 2) return FALSE;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < n; i += 2) {
    int hi = digit(sz[i]), lo = digit(sz[i + 1]);
    // The bytes in front of a bad digit are already in pb at this point, so its contents count
    // only when TRUE comes back.
    if (hi < 0 || lo < 0) return FALSE;
    // For "4f", hi is 4 and lo is 15, which gives 79, or 0x4F.
    pb[i / 2] = static_cast<BYTE>(hi * 16 + lo);
  }
  return TRUE;
}

namespace platform::mapi {

// With a tag list the answer has one entry per tag, in the same order, so callers can match values
// by position. Without one it holds each property of the map.
HRESULT AnswerGetProps(const PropMap& props, LPSPropTagArray tags, ULONG flags, ULONG* count,
                       LPSPropValue* out) {
  if (!count || !out) return MAPI_E_INVALID_PARAMETER;
  *count = 0;
  *out = nullptr;
  if (flags & MAPI_UNICODE) return MAPI_E_BAD_CHARWIDTH;
  std::vector<Prop> answer;
  bool errors = false;
  std::size_t limit = GetHooks().inline_limit;
  // Adds an entry that keeps the property id but has type PT_ERROR and the error code as its
  // value, so the later entries keep their positions.
  auto error_value = [&](ULONG id, HRESULT err) {
    errors = true;
    answer.push_back(MakeLong(PROP_TAG(PT_ERROR, id), err));
  };
  auto add = [&](const Prop& p, ULONG wanted_type) {
    ULONG id = PROP_ID(p.tag);
    // Values are not converted: a request for another type than the stored one is answered as not
    // found.
    if (wanted_type != PT_UNSPECIFIED && wanted_type != PROP_TYPE(p.tag))
      return error_value(id, MAPI_E_NOT_FOUND);
    // A value of exactly limit bytes is still returned inline; a longer one is answered with
    // MAPI_E_NOT_ENOUGH_MEMORY, the usual MAPI sign to open the property as a stream.
    if (IsVariableType(PROP_TYPE(p.tag)) && p.data.size() > limit)
      return error_value(id, MAPI_E_NOT_ENOUGH_MEMORY);
    answer.push_back(p);
  };
  if (!tags) {
    for (const auto& [id, p] : props) add(p, PT_UNSPECIFIED);
  } else {
    for (ULONG i = 0; i < tags->cValues; ++i) {
      ULONG tag = tags->aulPropTag[i];
      auto it = props.find(PROP_ID(tag));
      if (it == props.end() || PROP_ID(tag) == 0)
        error_value(PROP_ID(tag), MAPI_E_NOT_FOUND);
      else
        add(it->second, PROP_TYPE(tag));
    }
  }
  if (HRESULT hr = BuildPropArray(answer, count, out); FAILED(hr)) return hr;
  // MAPI_W_ERRORS_RETURNED is a success code, so the caller still receives the array and must free
  // it.
  return errors ? MAPI_W_ERRORS_RETURNED : S_OK;
}

HRESULT MakeMapiError(HRESULT hr, const std::string& text, ULONG flags, LPMAPIERROR* out) {
  if (!out) return MAPI_E_INVALID_PARAMETER;
  *out = nullptr;
  if (flags & MAPI_UNICODE) return MAPI_E_BAD_CHARWIDTH;
  void* buf = nullptr;
  if (HRESULT r = MAPIAllocateBuffer(sizeof(MAPIERROR), &buf); FAILED(r)) return r;
  auto* err = static_cast<LPMAPIERROR>(buf);
  // MAPIAllocateMore ties each text to buf, so one MAPIFreeBuffer on the error structure frees
  // everything. If a text cannot be allocated its pointer is null and the call still succeeds.
  auto copy = [&](const std::string& s) -> LPSTR {
    void* p = nullptr;
    if (FAILED(MAPIAllocateMore(static_cast<ULONG>(s.size() + 1), buf, &p))) return nullptr;
    std::memcpy(p, s.c_str(), s.size() + 1);
    return static_cast<LPSTR>(p);
  };
  err->ulVersion = 0;
  err->lpszError = copy(text.empty() ? "Error description is not available" : text);
  err->lpszComponent = copy("Korvanta message store");
  err->ulLowLevelError = static_cast<ULONG>(hr);
  err->ulContext = 0;
  *out = err;
  return S_OK;
}

}  // namespace platform::mapi
