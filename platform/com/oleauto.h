// Automation types: BSTR (16-bit code units after a 4-byte byte-length prefix, always ending in a
// zero unit), VARIANT, DISPPARAMS and EXCEPINFO, and the functions that make, copy, clear and
// convert them. 8-bit texts crossing into BSTRs are windows-1252.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/filetime.h"
#include "platform/com/com_types.h"

using BSTR = OLECHAR*;
using LPBSTR = BSTR*;
using FLOAT = float;
using DOUBLE = double;

// VARTYPE values (public numbers).
enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF,
};

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    DATE date;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    BYTE* pbVal;
    SHORT* piVal;
    LONG* plVal;
    DOUBLE* pdblVal;
    VARIANT_BOOL* pboolVal;
    SCODE* pscode;
    DATE* pdate;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
    VARIANT* pvarVal;
    PVOID byref;
    CHAR cVal;
    USHORT uiVal;
    ULONG ulVal;
    INT intVal;
    UINT uintVal;
    ULONG* pulVal;
    INT* pintVal;
    UINT* puintVal;
    USHORT* puiVal;
  };
};
using LPVARIANT = VARIANT*;
using LPVARIANTARG = VARIANT*;

#define V_VT(v) ((v)->vt)
#define V_I2(v) ((v)->iVal)
#define V_I4(v) ((v)->lVal)
#define V_UI4(v) ((v)->ulVal)
#define V_INT(v) ((v)->intVal)
#define V_UINT(v) ((v)->uintVal)
#define V_R8(v) ((v)->dblVal)
#define V_DATE(v) ((v)->date)
#define V_BOOL(v) ((v)->boolVal)
#define V_BSTR(v) ((v)->bstrVal)
#define V_DISPATCH(v) ((v)->pdispVal)
#define V_UNKNOWN(v) ((v)->punkVal)
#define V_ERROR(v) ((v)->scode)
#define V_BYREF(v) ((v)->byref)
#define V_BSTRREF(v) ((v)->pbstrVal)
#define V_VARIANTREF(v) ((v)->pvarVal)

struct DISPPARAMS {
  VARIANTARG* rgvarg;         // arguments in reverse order
  DISPID* rgdispidNamedArgs;  // dispids of the named arguments (the first cNamedArgs of rgvarg)
  UINT cArgs;
  UINT cNamedArgs;
};

struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  PVOID pvReserved;
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
  SCODE scode;
};

// VariantChangeType flags.
#define VARIANT_NOVALUEPROP 0x01u
#define VARIANT_ALPHABOOL 0x02u
#define VARIANT_NOUSEROVERRIDE 0x04u
#define VARIANT_LOCALBOOL 0x10u

// BSTRs. A null BSTR is a valid empty text everywhere (length 0).
BSTR SysAllocString(const OLECHAR* psz);
// cch units copied from psz (uninitialised when psz is null) plus a zero unit.
BSTR SysAllocStringLen(const OLECHAR* psz, UINT cch);
// len bytes copied from psz (uninitialised when null) plus two zero bytes; SysStringLen = len / 2.
BSTR SysAllocStringByteLen(LPCSTR psz, UINT len);
// Replaces *pbstr with a new copy of psz (psz may point into *pbstr); FALSE on failure.
INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz);
INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT cch);
void SysFreeString(BSTR bstr);
UINT SysStringLen(BSTR bstr);
UINT SysStringByteLen(BSTR bstr);

// VARIANTs. Types handled: EMPTY, NULL, I2, I4, INT, UI1, UI4, UINT, BOOL, BSTR, DATE, R8, ERROR,
// DISPATCH, UNKNOWN and their VT_BYREF forms; any other type answers DISP_E_BADVARTYPE.
void VariantInit(VARIANTARG* pvarg);
// Frees the BSTR, releases the interface (not for VT_BYREF forms) and leaves VT_EMPTY.
HRESULT VariantClear(VARIANTARG* pvarg);
// Clears dest, then deep-copies (new BSTR, AddRef); VT_BYREF forms copy the pointer.
HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);
// As VariantCopy, but a VT_BYREF source is copied as its value.
HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc);
// Converts to vt (not VT_BYREF) from any handled type (VT_BYREF sources are read through);
// dest may equal src. Numbers overflow with DISP_E_OVERFLOW; texts that are no number, VT_NULL to
// anything but VT_NULL/VT_EMPTY and other impossible pairs give DISP_E_TYPEMISMATCH. Reals round to
// integers half to even. VT_BOOL becomes "-1"/"0", or "True"/"False" with VARIANT_ALPHABOOL or
// VARIANT_LOCALBOOL; texts "True"/"False" (any case) or numbers become VT_BOOL. Dates are written
// and read as M/D/YYYY h:mm:ss AM (the date alone at midnight, the time alone on day 0) and
// also read as YYYY-MM-DD[ hh:mm[:ss]]. An object is read through its DISPID_VALUE property unless
// VARIANT_NOVALUEPROP. lcid is ignored (1033 rules).
HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags,
                          VARTYPE vt);
HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid,
                            USHORT wFlags, VARTYPE vt);

namespace platform::com {

// windows-1252 text <-> BSTR.
BSTR BstrFromAnsi(std::string_view text);
std::string AnsiFromBstr(const OLECHAR* bstr);  // up to SysStringLen (null: "")
std::u16string U16FromBstr(const OLECHAR* bstr);
BSTR BstrFromU16(std::u16string_view text);
// UTF-16 of a NUL-terminated OLECHAR string (not a BSTR).
std::u16string U16FromOleStr(const OLECHAR* text);
// Frees the BSTRs of an EXCEPINFO and zeroes it.
void ClearExcepInfo(EXCEPINFO* info);
// True for the types listed at VariantClear (with or without VT_BYREF; VT_BYREF|VT_VARIANT too).
bool IsHandledVarType(VARTYPE vt);

}  // namespace platform::com
