/*
 * Exercises the BSTR and VARIANT functions directly: layout and length of texts, copying and
 * clearing of VARIANTs, then conversions between types. Small builders make tagged VARIANTs by
 * value, so the conversion table can hold them as plain rows; one loop sends the rows through
 * VariantChangeType and compares either the text or, through NumberOf, the number. Ownership is by
 * hand: a BSTR is released with SysFreeString, or with VariantClear once a VARIANT holds it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "platform/com/oleauto.h"

namespace {

using platform::com::AnsiFromBstr;
using platform::com::BstrFromAnsi;

std::u16string U(BSTR b) {
  return platform::com::U16FromBstr(b);
}

TEST(Bstr, LengthPrefixAndTerminator) {
  const OLECHAR text[] = u"abc";
  BSTR b = SysAllocString(text);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 3u);
  EXPECT_EQ(SysStringByteLen(b), 6u);
  std::uint32_t prefix = 0xdeadbeef;
  // A BSTR points at its first unit, so the length sits in the four bytes before it; three units
  // of two bytes give 6.
  std::memcpy(&prefix, reinterpret_cast<char*>(b) - 4, 4);
  EXPECT_EQ(prefix, 6u) << "the prefix holds the byte length";
  EXPECT_EQ(b[3], 0) << "a zero unit follows the text";
  SysFreeString(b);
}

TEST(Bstr, NullIsEmptyAndEmbeddedZerosCount) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
  // The array has no terminator and a zero in the middle, so the length must come from the count
  // passed in; a scan for zero would stop at 1.
  const OLECHAR text[] = {u'a', 0, u'b'};
  BSTR b = SysAllocStringLen(text, 3);
  EXPECT_EQ(SysStringLen(b), 3u);
  EXPECT_EQ(U(b), std::u16string(text, 3));
  SysFreeString(b);
}

TEST(Bstr, ByteLengthKeepsOddBytes) {
  BSTR b = SysAllocStringByteLen("abc", 3);
  EXPECT_EQ(SysStringByteLen(b), 3u);
  EXPECT_EQ(SysStringLen(b), 1u) << "SysStringLen is the byte length over two";
  // Five bytes are compared: the three copied and the two zeros. An odd length puts those zeros at
  // an odd offset, at bytes 3 and 4.
  EXPECT_EQ(std::memcmp(b, "abc\0\0", 5), 0) << "two zero bytes follow";
  SysFreeString(b);
}

TEST(Bstr, ReAllocFromItsOwnText) {
  BSTR b = SysAllocString(u"hello world");
  // The source lies inside the block being replaced (unit 6 is the "w"), so the new copy must be
  // made before the old text is freed.
  ASSERT_TRUE(SysReAllocString(&b, b + 6));
  EXPECT_EQ(U(b), u"world");
  ASSERT_TRUE(SysReAllocStringLen(&b, u"xyz", 2));
  EXPECT_EQ(U(b), u"xy");
  SysFreeString(b);
}

TEST(Bstr, Windows1252RoundTrip) {
  // The literal is split after \xdf because a hex escape takes in every hex digit that follows,
  // and "e" is one.
  const std::string text =
      "Gr\xfc\xdf"
      "e \x80 \x93quoted\x94";  // Grüße € “quoted”
  BSTR b = BstrFromAnsi(text);
  EXPECT_EQ(U(b), u"Grüße € “quoted”");
  EXPECT_EQ(AnsiFromBstr(b), text);
  SysFreeString(b);
  BSTR other = SysAllocString(u"\u4e2d!");  // no 1252 byte for it
  EXPECT_EQ(AnsiFromBstr(other), "?!");
  SysFreeString(other);
}

VARIANT Make(VARTYPE vt) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  return v;
}

TEST(Variant, InitClearCopy) {
  VARIANT a;
  // The fill makes vt 0xbdbd, so the VT_EMPTY seen below can only have come from VariantInit.
  std::memset(&a, 0xbd, sizeof a);
  VariantInit(&a);
  EXPECT_EQ(a.vt, VT_EMPTY);
  a.vt = VT_BSTR;
  a.bstrVal = BstrFromAnsi("x\xe9");
  VARIANT b = Make(VT_I4);
  ASSERT_EQ(VariantCopy(&b, &a), S_OK);
  EXPECT_NE(b.bstrVal, a.bstrVal) << "the copy owns a new BSTR";
  EXPECT_EQ(AnsiFromBstr(b.bstrVal), "x\xe9");
  EXPECT_EQ(VariantClear(&a), S_OK);
  EXPECT_EQ(a.vt, VT_EMPTY);
  VariantClear(&b);
  // VT_DECIMAL has a VARTYPE number but is not a handled type, so even clearing it is refused.
  VARIANT bad = Make(VT_DECIMAL);
  EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
}

TEST(Variant, CopyIndReadsThroughByRef) {
  BSTR text = BstrFromAnsi("ref");
  VARIANT r = Make(VT_BYREF | VT_BSTR);
  // The VARIANT only borrows the address of text. The copy in out is a BSTR of its own, which is
  // why both are freed at the end.
  r.pbstrVal = &text;
  VARIANT out = Make(VT_EMPTY);
  ASSERT_EQ(VariantCopyInd(&out, &r), S_OK);
  EXPECT_EQ(out.vt, VT_BSTR);
  EXPECT_EQ(AnsiFromBstr(out.bstrVal), "ref");
  VariantClear(&out);
  SysFreeString(text);
}

struct ChangeCase {
  const char* what;
  VARIANT src;
  USHORT flags;
  VARTYPE to;
  HRESULT hr;
  const char* text;  // expected as text (for VT_BSTR results) or nullptr
  double number;     // expected numeric value otherwise
};

VARIANT I4(LONG v) {
  VARIANT x = Make(VT_I4);
  x.lVal = v;
  return x;
}
VARIANT R8(double v) {
  VARIANT x = Make(VT_R8);
  x.dblVal = v;
  return x;
}
VARIANT Bool(bool v) {
  VARIANT x = Make(VT_BOOL);
  x.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
  return x;
}
VARIANT Date(double v) {
  VARIANT x = Make(VT_DATE);
  x.date = v;
  return x;
}
VARIANT UI4(ULONG v) {
  VARIANT x = Make(VT_UI4);
  x.ulVal = v;
  return x;
}
VARIANT I2(SHORT v) {
  VARIANT x = Make(VT_I2);
  x.iVal = v;
  return x;
}

// Widens a numeric result to double so that one comparison serves the whole table. VT_DATE is read
// through dblVal because date is a double in the same union, and a true VT_BOOL gives -1. An
// unexpected type gives NAN, which equals nothing and so fails the comparison.
double NumberOf(const VARIANT& v) {
  switch (v.vt) {
    case VT_I2:
      return v.iVal;
    case VT_I4:
      return v.lVal;
    case VT_INT:
      return v.intVal;
    case VT_UI4:
      return v.ulVal;
    case VT_UINT:
      return v.uintVal;
    case VT_UI1:
      return v.bVal;
    case VT_BOOL:
      return v.boolVal;
    case VT_R8:
    case VT_DATE:
      return v.dblVal;
    default:
      return NAN;
  }
}

TEST(Variant, ChangeTypeTable) {
  // Texts are made per case below (BSTR sources are owned by the case).
  struct TextCase {
    const char* what;
    const char* src_text;  // non-null: the source is this VT_BSTR
    VARIANT src;
    USHORT flags;
    VARTYPE to;
    HRESULT hr;
    const char* text;
    double number;
  };
  // In the dates the whole part is the day and the fraction the time: 46008 is 12/17/2025, .25 is
  // 6:00, .5 noon and .75 18:00. The rounding rows work as a pair: 2.5 to 2 rules out rounding
  // half up, and 3.5 to 4 rules out truncation. The overflow rows lie just outside the target's
  // range or well beyond it: 40000 is over the VT_I2 limit of 32767, and -1 is below zero for
  // VT_UI4.
  const TextCase cases[] = {
      {"I4 to BSTR", nullptr, I4(-42), 0, VT_BSTR, S_OK, "-42", 0},
      {"UI4 max to BSTR", nullptr, UI4(4294967295u), 0, VT_BSTR, S_OK, "4294967295", 0},
      {"R8 to BSTR", nullptr, R8(3.25), 0, VT_BSTR, S_OK, "3.25", 0},
      {"BOOL true to BSTR", nullptr, Bool(true), 0, VT_BSTR, S_OK, "-1", 0},
      {"BOOL true to BSTR alpha", nullptr, Bool(true), VARIANT_ALPHABOOL, VT_BSTR, S_OK, "True", 0},
      {"BOOL false to BSTR alpha", nullptr, Bool(false), VARIANT_ALPHABOOL, VT_BSTR, S_OK, "False",
       0},
      {"DATE to BSTR", nullptr, Date(46008.5), 0, VT_BSTR, S_OK, "12/17/2025 12:00:00 PM", 0},
      {"DATE midnight to BSTR", nullptr, Date(46008.0), 0, VT_BSTR, S_OK, "12/17/2025", 0},
      {"EMPTY to BSTR", nullptr, Make(VT_EMPTY), 0, VT_BSTR, S_OK, "", 0},
      {"BSTR to I4", " 123 ", {}, 0, VT_I4, S_OK, nullptr, 123},
      {"BSTR to I4 rounds half even", "2.5", {}, 0, VT_I4, S_OK, nullptr, 2},
      {"BSTR to I4 not a number", "12a", {}, 0, VT_I4, DISP_E_TYPEMISMATCH, nullptr, 0},
      {"BSTR to I2 overflow", "40000", {}, 0, VT_I2, DISP_E_OVERFLOW, nullptr, 0},
      {"BSTR to BOOL word", "tRuE", {}, 0, VT_BOOL, S_OK, nullptr, -1},
      {"BSTR to BOOL number", "0", {}, 0, VT_BOOL, S_OK, nullptr, 0},
      {"BSTR to DATE", "12/17/2025 6:00:00 AM", {}, 0, VT_DATE, S_OK, nullptr, 46008.25},
      {"BSTR to DATE iso", "2025-12-17 18:00", {}, 0, VT_DATE, S_OK, nullptr, 46008.75},
      {"BSTR to R8 exponent", "-1.5e2", {}, 0, VT_R8, S_OK, nullptr, -150},
      {"R8 to I4 rounds half even", nullptr, R8(3.5), 0, VT_I4, S_OK, nullptr, 4},
      {"R8 to I4 overflow", nullptr, R8(3e10), 0, VT_I4, DISP_E_OVERFLOW, nullptr, 0},
      {"I4 negative to UI4", nullptr, I4(-1), 0, VT_UI4, DISP_E_OVERFLOW, nullptr, 0},
      {"I4 to BOOL", nullptr, I4(7), 0, VT_BOOL, S_OK, nullptr, -1},
      {"BOOL to I4", nullptr, Bool(true), 0, VT_I4, S_OK, nullptr, -1},
      {"I2 to INT", nullptr, I2(-5), 0, VT_INT, S_OK, nullptr, -5},
      {"I4 to UINT", nullptr, I4(5), 0, VT_UINT, S_OK, nullptr, 5},
      {"EMPTY to I4", nullptr, Make(VT_EMPTY), 0, VT_I4, S_OK, nullptr, 0},
      {"NULL to I4", nullptr, Make(VT_NULL), 0, VT_I4, DISP_E_TYPEMISMATCH, nullptr, 0},
      {"ERROR to I4", nullptr, Make(VT_ERROR), 0, VT_I4, DISP_E_TYPEMISMATCH, nullptr, 0},
      {"I4 to unsupported", nullptr, I4(1), 0, VT_DECIMAL, DISP_E_BADVARTYPE, nullptr, 0},
  };
  for (const TextCase& c : cases) {
    VARIANT src = c.src;
    if (c.src_text) {
      src = Make(VT_BSTR);
      src.bstrVal = BstrFromAnsi(c.src_text);
    }
    VARIANT out = Make(VT_EMPTY);
    // The marker goes into the union while vt stays VT_EMPTY, so a failed conversion that wrote a
    // value would show.
    out.lVal = static_cast<LONG>(0xdeadbeef);
    const HRESULT hr = VariantChangeType(&out, &src, c.flags, c.to);
    EXPECT_EQ(hr, c.hr) << c.what << ": hr=0x" << std::hex << hr;
    // Both codes must be successes before the result is read; after a failure bstrVal would still
    // hold the marker, not a pointer to text.
    if (SUCCEEDED(hr) && SUCCEEDED(c.hr)) {
      EXPECT_EQ(out.vt, c.to) << c.what << ": vt=" << out.vt;
      if (c.text)
        EXPECT_EQ(AnsiFromBstr(out.bstrVal), c.text) << c.what;
      else
        EXPECT_DOUBLE_EQ(NumberOf(out), c.number) << c.what;
    } else {
      EXPECT_EQ(out.lVal, static_cast<LONG>(0xdeadbeef))
          << c.what << ": a failed change leaves the target";
    }
    // After a failure out is still VT_EMPTY, so clearing it does not take the marker for a BSTR to
    // free.
    VariantClear(&out);
    VariantClear(&src);
  }
}

TEST(Variant, ChangeTypeInPlaceAndThroughByRef) {
  VARIANT v = Make(VT_BSTR);
  v.bstrVal = BstrFromAnsi("17");
  // Source and target are the same VARIANT, so the text must be read before the number overwrites
  // its pointer. The test keeps no other pointer to that BSTR, which leaves freeing it to the
  // conversion.
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 17);
  LONG target = 99;
  VARIANT r = Make(VT_BYREF | VT_I4);
  // The value is reached through plVal, so the conversion has to follow the pointer to get "99".
  // This VARIANT owns nothing and needs no clearing.
  r.plVal = &target;
  VARIANT out = Make(VT_EMPTY);
  ASSERT_EQ(VariantChangeType(&out, &r, 0, VT_BSTR), S_OK);
  EXPECT_EQ(AnsiFromBstr(out.bstrVal), "99");
  VariantClear(&out);
}

}  // namespace
