// The OLE data-transfer and drag-and-drop interfaces: FORMATETC and STGMEDIUM, IDataObject with
// its format enumerator, IDropTarget, the drop effects and the HRESULTs of these calls. Values
// and layouts are the public ones. The data objects here hold global memory (TYMED_HGLOBAL) or
// bitmaps (TYMED_GDI); ReleaseStgMedium also lets go of streams, storages and file names.
#pragma once

#include "platform/com/com_types.h"
#include "platform/com/stream.h"

struct IStorage;

struct POINTL {
  LONG x;
  LONG y;
};

using CLIPFORMAT = WORD;
using DROPEFFECT = DWORD;

#define TYMED_NULL 0u
#define TYMED_HGLOBAL 1u
#define TYMED_FILE 2u
#define TYMED_ISTREAM 4u
#define TYMED_ISTORAGE 8u
#define TYMED_GDI 16u
#define TYMED_MFPICT 32u
#define TYMED_ENHMF 64u

#define DVASPECT_CONTENT 1u
#define DVASPECT_THUMBNAIL 2u
#define DVASPECT_ICON 4u
#define DVASPECT_DOCPRINT 8u

#define DATADIR_GET 1u
#define DATADIR_SET 2u

#define DROPEFFECT_NONE 0u
#define DROPEFFECT_COPY 1u
#define DROPEFFECT_MOVE 2u
#define DROPEFFECT_LINK 4u
#define DROPEFFECT_SCROLL 0x80000000u

#define DRAGDROP_E_NOTREGISTERED KR_HR(0x80040100u)
#define DRAGDROP_E_ALREADYREGISTERED KR_HR(0x80040101u)
#define DRAGDROP_E_INVALIDHWND KR_HR(0x80040102u)
#define DV_E_FORMATETC KR_HR(0x80040064u)
#define DV_E_LINDEX KR_HR(0x80040068u)
#define DV_E_TYMED KR_HR(0x80040069u)
#define DV_E_DVASPECT KR_HR(0x8004006Bu)
#define OLE_E_ADVISENOTSUPPORTED KR_HR(0x80040003u)
#define DATA_S_SAMEFORMATETC KR_HR(0x00040130u)
#define CLIPBRD_E_CANT_OPEN KR_HR(0x800401D0u)

inline constexpr IID IID_IEnumFORMATETC = {0x00000103, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IDataObject = {0x0000010E, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IDropTarget = {0x00000122, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct DVTARGETDEVICE;  // target devices are never used: ptd is always null here

struct FORMATETC {
  CLIPFORMAT cfFormat;
  DVTARGETDEVICE* ptd;
  DWORD dwAspect;
  LONG lindex;  // -1: all of the data
  DWORD tymed;  // the media the caller takes (a mask of TYMED_*)
};
using LPFORMATETC = FORMATETC*;

struct STGMEDIUM {
  DWORD tymed;  // the one medium the data is in
  union {
    HBITMAP hBitmap;
    HGLOBAL hGlobal;
    LPOLESTR lpszFileName;
    IStream* pstm;
    IStorage* pstg;
  };
  // Set: releasing the medium releases this object and leaves the data alone.
  IUnknown* pUnkForRelease;
};
using LPSTGMEDIUM = STGMEDIUM*;

struct IEnumFORMATETC : IUnknown {
  static constexpr const IID& kIid = IID_IEnumFORMATETC;
  STDMETHOD(Next)(ULONG celt, FORMATETC* rgelt, ULONG* pceltFetched) PURE;
  STDMETHOD(Skip)(ULONG celt) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumFORMATETC** ppenum) PURE;

 protected:
  ~IEnumFORMATETC() = default;
};

struct IAdviseSink;
struct IEnumSTATDATA;

struct IDataObject : IUnknown {
  static constexpr const IID& kIid = IID_IDataObject;
  // The caller owns the medium it gets and gives it back with ReleaseStgMedium.
  STDMETHOD(GetData)(FORMATETC* pformatetcIn, STGMEDIUM* pmedium) PURE;
  STDMETHOD(GetDataHere)(FORMATETC* pformatetc, STGMEDIUM* pmedium) PURE;
  STDMETHOD(QueryGetData)(FORMATETC* pformatetc) PURE;
  STDMETHOD(GetCanonicalFormatEtc)(FORMATETC* pformatectIn, FORMATETC* pformatetcOut) PURE;
  // fRelease: the object takes the medium; otherwise it keeps a copy.
  STDMETHOD(SetData)(FORMATETC* pformatetc, STGMEDIUM* pmedium, BOOL fRelease) PURE;
  STDMETHOD(EnumFormatEtc)(DWORD dwDirection, IEnumFORMATETC** ppenumFormatEtc) PURE;
  STDMETHOD(DAdvise)
  (FORMATETC* pformatetc, DWORD advf, IAdviseSink* pAdvSink, DWORD* pdwConnection) PURE;
  STDMETHOD(DUnadvise)(DWORD dwConnection) PURE;
  STDMETHOD(EnumDAdvise)(IEnumSTATDATA** ppenumAdvise) PURE;

 protected:
  ~IDataObject() = default;
};
using LPDATAOBJECT = IDataObject*;

// The receiving side of a drag. Points are in screen coordinates; *pdwEffect comes in as the
// effects the source allows and goes out as the one the target would take.
struct IDropTarget : IUnknown {
  static constexpr const IID& kIid = IID_IDropTarget;
  STDMETHOD(DragEnter)
  (IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) PURE;
  STDMETHOD(DragOver)(DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) PURE;
  STDMETHOD(DragLeave)() PURE;
  STDMETHOD(Drop)(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) PURE;

 protected:
  ~IDropTarget() = default;
};
using LPDROPTARGET = IDropTarget*;
