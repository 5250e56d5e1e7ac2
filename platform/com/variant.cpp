// VARIANT lifetime and conversions.
#include <cctype>
#include <cerrno>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "platform/base/codepage.h"
#include "platform/com/oleauto.h"

namespace {

using platform::com::AnsiFromBstr;
using platform::com::BstrFromAnsi;

// Lists the types a VARIANT may hold by value here; VariantChangeTypeEx also uses it to vet the
// target type. A type added here needs a case in Deref and Convert, and in ToNumber if it is
// numeric, or it passes this check and is refused further in.
bool IsBaseHandled(VARTYPE t) {
  switch (t) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_INT:
    case VT_UI1:
    case VT_UI4:
    case VT_UINT:
    case VT_BOOL:
    case VT_BSTR:
    case VT_DATE:
    case VT_R8:
    case VT_ERROR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return true;
    default:
      return false;
  }
}

// A shallow, non-owning view of a byref source as a plain VARIANT.
bool Deref(const VARIANT& src, VARIANT* out) {
  // out is zeroed before src is read, so the two must be different variants. Callers must not
  // clear out either: VariantClear would free a string or release an interface that still belongs
  // to src.
  std::memset(out, 0, sizeof(*out));
  if ((src.vt & VT_BYREF) == 0) {
    *out = src;
    return true;
  }
  const VARTYPE base = src.vt & ~VT_BYREF;
  // A null pointer fails before the type is set, so out stays VT_EMPTY. VariantCopyInd and
  // VariantChangeTypeEx turn this failure into E_INVALIDARG.
  if (src.byref == nullptr) return false;
  out->vt = base;
  switch (base) {
    case VT_I2:
      out->iVal = *src.piVal;
      break;
    case VT_I4:
      out->lVal = *src.plVal;
      break;
    case VT_INT:
      out->intVal = *src.pintVal;
      break;
    case VT_UI1:
      out->bVal = *src.pbVal;
      break;
    case VT_UI4:
      out->ulVal = *src.pulVal;
      break;
    case VT_UINT:
      out->uintVal = *src.puintVal;
      break;
    case VT_BOOL:
      out->boolVal = *src.pboolVal;
      break;
    case VT_BSTR:
      out->bstrVal = *src.pbstrVal;
      break;
    case VT_DATE:
      out->date = *src.pdate;
      break;
    case VT_R8:
      out->dblVal = *src.pdblVal;
      break;
    case VT_ERROR:
      out->scode = *src.pscode;
      break;
    case VT_DISPATCH:
      out->pdispVal = *src.ppdispVal;
      break;
    case VT_UNKNOWN:
      out->punkVal = *src.ppunkVal;
      break;
    case VT_VARIANT:
      // The inner variant may be a reference itself, so it is followed in turn: a
      // VT_BYREF|VT_VARIANT pointing at a VT_BYREF|VT_I4 ends as a VT_I4 holding the long.
      return Deref(*src.pvarVal, out);
    default:
      return false;
  }
  return true;
}

// Carries a value from ToNumber to its target type. is_real tells which of i and d counts;
// integers stay in i, wide enough for signed and unsigned 32-bit values alike.
struct Number {
  bool is_real = false;
  long long i = 0;
  double d = 0;
};

// The casts matter because isspace is undefined for negative values, which bytes above 0x7F become
// where char is signed. Text of blanks alone gives an empty string.
std::string Trim(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// The length test comes first, so "tru" cannot match "true" and the loop never reads past the end
// of b.
bool EqualsNoCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Decimal numbers with optional sign, fraction and exponent, blanks around.
HRESULT ParseNumber(const std::string& raw, Number* n) {
  const std::string s = Trim(raw);
  if (s.empty()) return DISP_E_TYPEMISMATCH;
  // This scan settles the grammar before the C library is called, because strtod alone would also
  // accept "inf", "nan" and hexadecimal text.
  std::size_t i = 0;
  if (s[i] == '+' || s[i] == '-') ++i;
  bool digits = false, real = false;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, digits = true;
  if (i < s.size() && s[i] == '.') {
    real = true;
    ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, digits = true;
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "." and "-" do not.
  if (!digits) return DISP_E_TYPEMISMATCH;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    real = true;
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    bool exp_digits = false;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, exp_digits = true;
    // An exponent mark needs digits after it, so "1e+" is refused while "1.5e3" becomes the real
    // 1500.
    if (!exp_digits) return DISP_E_TYPEMISMATCH;
  }
  if (i != s.size()) return DISP_E_TYPEMISMATCH;
  errno = 0;
  // An integer too large for long long sets errno and falls through to strtod:
  // "9223372036854775808" becomes a real of about 9.22e18. Whether the target can hold it is left
  // to the caller's range check.
  if (!real) {
    char* end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    if (errno == 0) {
      n->is_real = false;
      n->i = v;
      return S_OK;
    }
    errno = 0;
  }
  const double d = std::strtod(s.c_str(), nullptr);
  // strtod may report ERANGE for results that are too small as well. Only an infinite one counts
  // as overflow; a tiny one is kept as returned.
  if (errno == ERANGE && std::isinf(d)) return DISP_E_OVERFLOW;
  n->is_real = true;
  n->d = d;
  return S_OK;
}

// Reads the object's default property. On success the caller owns out and has to clear it.
// Whatever error Invoke returns is replaced by DISP_E_TYPEMISMATCH, so the object's own code does
// not reach the caller.
HRESULT ValueProperty(IDispatch* disp, VARIANT* out) {
  if (disp == nullptr) return DISP_E_TYPEMISMATCH;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VariantInit(out);
  const HRESULT hr =
      disp->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, out, nullptr, nullptr);
  return FAILED(hr) ? DISP_E_TYPEMISMATCH : S_OK;
}

// The integer cases set n->i and leave is_real alone, so n must be a fresh Number. for_bool makes
// the words "true" and "false" count as -1 and 0; without it they go to ParseNumber and are
// refused. VT_NULL, VT_ERROR and interface pointers end in the default case.
HRESULT ToNumber(const VARIANT& v, Number* n, bool for_bool) {
  switch (v.vt) {
    case VT_EMPTY:
      n->i = 0;
      return S_OK;
    case VT_I2:
      n->i = v.iVal;
      return S_OK;
    case VT_I4:
      n->i = v.lVal;
      return S_OK;
    case VT_INT:
      n->i = v.intVal;
      return S_OK;
    case VT_UI1:
      n->i = v.bVal;
      return S_OK;
    case VT_UI4:
      n->i = v.ulVal;
      return S_OK;
    case VT_UINT:
      n->i = v.uintVal;
      return S_OK;
    case VT_BOOL:
      n->i = v.boolVal;
      return S_OK;
    case VT_R8:
      n->is_real = true;
      n->d = v.dblVal;
      return S_OK;
    case VT_DATE:
      n->is_real = true;
      n->d = v.date;
      return S_OK;
    case VT_BSTR: {
      const std::string text = Trim(AnsiFromBstr(v.bstrVal));
      if (for_bool && EqualsNoCase(text, "true")) {
        n->i = -1;
        return S_OK;
      }
      if (for_bool && EqualsNoCase(text, "false")) {
        n->i = 0;
        return S_OK;
      }
      return ParseNumber(text, n);
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// Rounds half to even, checks the range.
HRESULT ToInteger(const Number& n, long long lo, long long hi, long long* out) {
  long long v = n.i;
  if (n.is_real) {
    if (!std::isfinite(n.d)) return DISP_E_OVERFLOW;
    // nearbyint obeys the current rounding mode, so the mode is set for the call and then put
    // back, leaving the caller's arithmetic unchanged. 2.5 gives 2 and 3.5 gives 4.
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(n.d);
    std::fesetround(saved);
    // The test follows the rounding and precedes the cast, since casting a double outside the
    // range of long long is undefined. With hi = 255, 255.4 rounds to 255 and passes, while 255.5
    // rounds to 256 and overflows.
    if (r < static_cast<double>(lo) || r > static_cast<double>(hi)) return DISP_E_OVERFLOW;
    v = static_cast<long long>(r);
  }
  if (v < lo || v > hi) return DISP_E_OVERFLOW;
  *out = v;
  return S_OK;
}

// Fifteen significant digits hide binary rounding noise: the sum 0.1 + 0.2 prints as "0.3". Large
// values switch to an exponent, 1e20 giving "1E+20".
std::string FormatReal(double d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15G", d);
  return buf;
}

// An empty result means that the date has no SYSTEMTIME form; Convert reports it as
// DISP_E_OVERFLOW.
std::string FormatDate(DATE date) {
  SYSTEMTIME st{};
  if (!VariantTimeToSystemTime(date, &st)) return {};
  char buf[64];
  const double day = std::floor(date);
  const bool has_time = st.wHour != 0 || st.wMinute != 0 || st.wSecond != 0;
  // Day 0 stands for a time without a date, so 0.5 prints as "12:00:00 PM". A value such as -0.5
  // floors to -1 but still belongs to day 0, hence the second test.
  const bool has_date = day != 0 && !(date < 0 && date > -1);
  std::string out;
  // The value 0 has neither a date nor a time part. The date is written then, so that a valid
  // value does not give the empty text that signals failure.
  if (has_date || !has_time) {
    std::snprintf(buf, sizeof buf, "%u/%u/%u", st.wMonth, st.wDay, st.wYear);
    out = buf;
  }
  if (has_time) {
    // Hours 0 and 12 both print as 12, told apart by AM and PM; hour 13 prints as 1 PM.
    const unsigned h12 = st.wHour % 12 == 0 ? 12 : st.wHour % 12;
    std::snprintf(buf, sizeof buf, "%u:%02u:%02u %s", h12, st.wMinute, st.wSecond,
                  st.wHour < 12 ? "AM" : "PM");
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return out;
}

HRESULT ParseDate(const std::string& raw, DATE* out) {
  const std::string s = Trim(raw);
  SYSTEMTIME st{};
  unsigned a = 0, b = 0, c = 0, h = 0, m = 0, sec = 0;
  char ampm[3] = {0};
  int used = 0;
  const char* p = s.c_str();
  bool ok = false;
  // %n stores the number of characters matched, but only once the three numbers before it were
  // read. Parsing of the time goes on from that offset.
  if (std::sscanf(p, "%4u-%2u-%2u%n", &a, &b, &c, &used) == 3) {
    st.wYear = static_cast<WORD>(a), st.wMonth = static_cast<WORD>(b),
    st.wDay = static_cast<WORD>(c);
    ok = true;
  } else if (std::sscanf(p, "%u/%u/%u%n", &a, &b, &c, &used) == 3) {
    st.wMonth = static_cast<WORD>(a), st.wDay = static_cast<WORD>(b),
    st.wYear = static_cast<WORD>(c);
    ok = true;
  } else {
    // A time alone falls on day 0 (1899-12-30).
    st.wYear = 1899, st.wMonth = 12, st.wDay = 30;
    // A zero here records that no date was found. If no time follows either, the text is refused
    // below instead of being read as midnight of day 0.
    used = 0;
    ok = true;
  }
  p += used;
  while (*p == ' ' || *p == 'T') ++p;
  if (*p != 0) {
    int n2 = 0;
    const int got = std::sscanf(p, "%u:%u%n", &h, &m, &n2);
    if (got != 2) return DISP_E_TYPEMISMATCH;
    p += n2;
    if (*p == ':') {
      int n3 = 0;
      if (std::sscanf(p, ":%u%n", &sec, &n3) != 1) return DISP_E_TYPEMISMATCH;
      p += n3;
    }
    while (*p == ' ') ++p;
    if (*p != 0) {
      int n4 = 0;
      if (std::sscanf(p, "%2[AaPpMm]%n", ampm, &n4) != 1 || p[n4] != 0) return DISP_E_TYPEMISMATCH;
      const bool pm = ampm[0] == 'P' || ampm[0] == 'p';
      if (h < 1 || h > 12) return DISP_E_TYPEMISMATCH;
      // On the 12-hour clock 12 AM becomes 0, 12 PM stays 12 and 3 PM becomes 15.
      h = (h % 12) + (pm ? 12 : 0);
    }
    if (h > 23 || m > 59 || sec > 59) return DISP_E_TYPEMISMATCH;
  } else if (used == 0) {
    return DISP_E_TYPEMISMATCH;
  }
  st.wHour = static_cast<WORD>(h), st.wMinute = static_cast<WORD>(m),
  st.wSecond = static_cast<WORD>(sec);
  if (!ok || !SystemTimeToVariantTime(&st, out)) return DISP_E_TYPEMISMATCH;
  return S_OK;
}

HRESULT Convert(const VARIANT& src, USHORT flags, VARTYPE vt, VARIANT* out) {
  // src must already have been through Deref. out is filled just on the success paths, so after a
  // failure it is VT_EMPTY and holds nothing to free; after success the caller owns it.
  VariantInit(out);
  // An object asked for a plain value is replaced by its default property, unless the caller
  // forbids that with VARIANT_NOVALUEPROP.
  if (src.vt == VT_DISPATCH && vt != VT_DISPATCH && vt != VT_UNKNOWN && vt != VT_EMPTY) {
    if (flags & VARIANT_NOVALUEPROP) return DISP_E_TYPEMISMATCH;
    VARIANT value;
    HRESULT hr = ValueProperty(src.pdispVal, &value);
    if (FAILED(hr)) return hr;
    VARIANT plain;
    // A default property that is itself an object is refused, so the recursive call below cannot
    // enter this branch again.
    if (!Deref(value, &plain) || plain.vt == VT_DISPATCH) {
      VariantClear(&value);
      return DISP_E_TYPEMISMATCH;
    }
    hr = Convert(plain, flags, vt, out);
    // plain borrows its string or pointer from value, so value may be released only after Convert
    // has made its own copy.
    VariantClear(&value);
    return hr;
  }
  // This comes before the VT_NULL test because a request for VT_EMPTY succeeds from a null source
  // too.
  if (vt == VT_EMPTY) return S_OK;
  if (src.vt == VT_NULL) {
    if (vt != VT_NULL) return DISP_E_TYPEMISMATCH;
    out->vt = VT_NULL;
    return S_OK;
  }
  switch (vt) {
    case VT_NULL:
      return DISP_E_TYPEMISMATCH;
    case VT_ERROR:
      if (src.vt != VT_ERROR) return DISP_E_TYPEMISMATCH;
      out->vt = VT_ERROR;
      out->scode = src.scode;
      return S_OK;
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      if (src.vt == VT_EMPTY) {
        out->vt = vt;
        out->punkVal = nullptr;
        return S_OK;
      }
      if (src.vt != VT_DISPATCH && src.vt != VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
      // A null pointer converts to a null pointer of the other kind, without the QueryInterface
      // call that would dereference it.
      if (src.punkVal == nullptr) {
        out->vt = vt;
        out->punkVal = nullptr;
        return S_OK;
      }
      if (src.vt == vt) {
        // src is only borrowed, so the copy in out needs a reference of its own.
        src.punkVal->AddRef();
        *out = src;
        return S_OK;
      }
      void* itf = nullptr;
      if (FAILED(
              src.punkVal->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &itf)))
        return vt == VT_DISPATCH ? E_NOINTERFACE : DISP_E_TYPEMISMATCH;
      out->vt = vt;
      // QueryInterface has already added the reference that out now owns. byref shares its storage
      // with pdispVal and punkVal, so one assignment serves both types.
      out->byref = itf;
      return S_OK;
    }
    case VT_BSTR: {
      std::string text;
      switch (src.vt) {
        case VT_EMPTY:
          break;
        case VT_BSTR:
          out->vt = VT_BSTR;
          // Copying by stored length keeps zero characters inside the string, where a copy up to
          // the terminator would cut it short.
          out->bstrVal = SysAllocStringLen(src.bstrVal, SysStringLen(src.bstrVal));
          return S_OK;
        case VT_BOOL:
          // Without one of these flags a true value becomes "-1", the number behind VARIANT_TRUE.
          if (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL))
            text = src.boolVal ? "True" : "False";
          else
            text = src.boolVal ? "-1" : "0";
          break;
        case VT_R8:
          text = FormatReal(src.dblVal);
          break;
        case VT_DATE:
          text = FormatDate(src.date);
          if (text.empty()) return DISP_E_OVERFLOW;
          break;
        case VT_ERROR:
        case VT_UNKNOWN:
          return DISP_E_TYPEMISMATCH;
        default: {
          Number n;
          const HRESULT hr = ToNumber(src, &n, false);
          if (FAILED(hr)) return hr;
          text = std::to_string(n.i);
        }
      }
      out->vt = VT_BSTR;
      out->bstrVal = BstrFromAnsi(text);
      return S_OK;
    }
    case VT_DATE:
    case VT_R8: {
      if (src.vt == VT_ERROR || src.vt == VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
      double d = 0;
      if (vt == VT_DATE && src.vt == VT_BSTR) {
        const HRESULT hr = ParseDate(AnsiFromBstr(src.bstrVal), &d);
        if (FAILED(hr)) {
          // A plain number is a date too.
          Number n;
          // A string such as "36526" is no date to ParseDate but is a number, and becomes day
          // 36526, 1 January 2000. If this attempt fails too, the caller gets the error from
          // ParseDate.
          if (FAILED(ToNumber(src, &n, false))) return hr;
          d = n.is_real ? n.d : static_cast<double>(n.i);
        }
      } else {
        Number n;
        const HRESULT hr = ToNumber(src, &n, false);
        if (FAILED(hr)) return hr;
        d = n.is_real ? n.d : static_cast<double>(n.i);
      }
      // The limits are the first day of year 100 and the day after 31 December 9999. The upper one
      // is exclusive, so times during the last day still pass.
      if (vt == VT_DATE && (d < -657434.0 || d >= 2958466.0)) return DISP_E_OVERFLOW;
      out->vt = vt;
      // date and dblVal are both doubles in the same storage, so this line serves VT_DATE and
      // VT_R8.
      out->dblVal = d;
      return S_OK;
    }
    case VT_BOOL: {
      if (src.vt == VT_ERROR || src.vt == VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
      Number n;
      const HRESULT hr = ToNumber(src, &n, true);
      if (FAILED(hr)) return hr;
      out->vt = VT_BOOL;
      // Any value other than zero is true, 0.5 included, because nothing is rounded first.
      out->boolVal = (n.is_real ? n.d != 0 : n.i != 0) ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    }
    case VT_I2:
    case VT_I4:
    case VT_INT:
    case VT_UI1:
    case VT_UI4:
    case VT_UINT: {
      if (src.vt == VT_ERROR || src.vt == VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
      Number n;
      HRESULT hr = ToNumber(src, &n, false);
      if (FAILED(hr)) return hr;
      long long lo = 0, hi = 0;
      // The limits are those of the target type, so 70000 overflows as VT_I2 and -1 overflows as
      // VT_UI4 instead of wrapping.
      switch (vt) {
        case VT_I2:
          lo = -32768, hi = 32767;
          break;
        case VT_I4:
        case VT_INT:
          lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
          break;
        case VT_UI1:
          lo = 0, hi = 255;
          break;
        default:
          lo = 0, hi = 0xFFFFFFFFll;
          break;
      }
      long long v = 0;
      hr = ToInteger(n, lo, hi, &v);
      if (FAILED(hr)) return hr;
      out->vt = vt;
      switch (vt) {
        case VT_I2:
          out->iVal = static_cast<SHORT>(v);
          break;
        case VT_I4:
          out->lVal = static_cast<LONG>(v);
          break;
        case VT_INT:
          out->intVal = static_cast<INT>(v);
          break;
        case VT_UI1:
          out->bVal = static_cast<BYTE>(v);
          break;
        case VT_UI4:
          out->ulVal = static_cast<ULONG>(v);
          break;
        default:
          out->uintVal = static_cast<UINT>(v);
          break;
      }
      return S_OK;
    }
    default:
      return DISP_E_BADVARTYPE;
  }
}

}  // namespace

namespace platform::com {
// Accepts a type by value or by reference, except references to VT_EMPTY and VT_NULL, which have
// no value to point at. VT_VARIANT is accepted by reference alone. Other modifier bits, such as
// VT_ARRAY, stay in base and are refused.
bool IsHandledVarType(VARTYPE vt) {
  if (vt == (VT_BYREF | VT_VARIANT)) return true;
  const VARTYPE base = vt & ~VT_BYREF;
  if ((vt & VT_BYREF) && (base == VT_EMPTY || base == VT_NULL)) return false;
  return IsBaseHandled(base);
}
}  // namespace platform::com

void VariantInit(VARIANTARG* pvarg) {
  if (pvarg == nullptr) return;
  std::memset(pvarg, 0, sizeof(*pvarg));
  pvarg->vt = VT_EMPTY;
}

// The variant must have been initialized, since its type decides what is freed. By-reference types
// reach the default case: the data they point at belongs to someone else and is left alone.
HRESULT VariantClear(VARIANTARG* pvarg) {
  if (pvarg == nullptr) return E_INVALIDARG;
  if (!platform::com::IsHandledVarType(pvarg->vt)) return DISP_E_BADVARTYPE;
  switch (pvarg->vt) {
    case VT_BSTR:
      SysFreeString(pvarg->bstrVal);
      break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      if (pvarg->punkVal != nullptr) pvarg->punkVal->Release();
      break;
    default:
      break;
  }
  VariantInit(pvarg);
  return S_OK;
}

HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
  if (pvargDest == nullptr || pvargSrc == nullptr) return E_INVALIDARG;
  if (!platform::com::IsHandledVarType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  if (pvargDest == pvargSrc) return S_OK;
  // The new value is completed before the destination is touched, so running out of memory leaves
  // the destination as it was. A by-reference source is copied as the same pointer.
  VARIANT copy = *pvargSrc;
  if (copy.vt == VT_BSTR && copy.bstrVal != nullptr) {
    copy.bstrVal = SysAllocStringLen(pvargSrc->bstrVal, SysStringLen(pvargSrc->bstrVal));
    if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
  } else if ((copy.vt == VT_DISPATCH || copy.vt == VT_UNKNOWN) && copy.punkVal != nullptr) {
    // The reference is added before the destination is cleared, because the destination may hold
    // the last reference to this very object.
    copy.punkVal->AddRef();
  }
  const HRESULT hr = VariantClear(pvargDest);
  if (FAILED(hr)) {
    VARIANT tmp = copy;
    // The destination held an unhandled type and stays unchanged, so the string or reference just
    // acquired has to be given back.
    VariantClear(&tmp);
    return hr;
  }
  *pvargDest = copy;
  return S_OK;
}

HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc) {
  if (pvarDest == nullptr || pvargSrc == nullptr) return E_INVALIDARG;
  if (!platform::com::IsHandledVarType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  VARIANT plain;
  if (!Deref(*pvargSrc, &plain)) return E_INVALIDARG;
  VARIANT copy;
  VariantInit(&copy);
  const HRESULT hr = VariantCopy(&copy, &plain);
  if (FAILED(hr)) return hr;
  // The destination is cleared after the copy exists, as the source may be the destination or
  // point into it.
  VariantClear(pvarDest);
  *pvarDest = copy;
  return S_OK;
}

// The locale parameter is unnamed and has no effect on the result. The conversion works on a
// borrowed view and builds an owned result, so a failed conversion leaves the destination
// unchanged.
HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID, USHORT wFlags,
                            VARTYPE vt) {
  if (pvargDest == nullptr || pvarSrc == nullptr) return E_INVALIDARG;
  if (!platform::com::IsHandledVarType(pvarSrc->vt) || !IsBaseHandled(vt)) return DISP_E_BADVARTYPE;
  VARIANT plain;
  if (!Deref(*pvarSrc, &plain)) return E_INVALIDARG;
  VARIANT result;
  const HRESULT hr = Convert(plain, wFlags, vt, &result);
  if (FAILED(hr)) return hr;
  VariantClear(pvargDest);  // after converting: dest may be the source
  *pvargDest = result;
  return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags,
                          VARTYPE vt) {
  return VariantChangeTypeEx(pvargDest, pvarSrc, 1033, wFlags, vt);
}
