/*
 * Implements a data object that owns one medium per clipboard format, and the helpers that copy,
 * free, fill and read such media. Data goes in through SetData, which either takes the caller's
 * medium over or copies it, and comes out through GetData as a fresh copy. Both rely on
 * CopyMedium, which handles global memory and bitmaps. ReleaseStgMedium leaves a record empty, so
 * a second release finds nothing to do. The Offer functions and ReadText reach a data object
 * through IDataObject alone, so they are not tied to the class here.
 */
#include "platform/shell/data_object.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/base/global_memory.h"
#include "platform/com/com_runtime.h"
#include "platform/com/stream.h"
#include "platform/gdi/gdi.h"
#include "platform/shell/clipboard.h"
#include "platform/shell/drag_drop.h"
#include "platform/shell/format_enumerator.h"
#include "platform/shell/unknown_impl.h"

namespace platform::shell {
namespace {

// Copies as many bytes as GlobalSize reports. A block that cannot be locked gives null, which
// CopyMedium reports as E_OUTOFMEMORY.
HGLOBAL CopyGlobal(HGLOBAL from) {
  const SIZE_T size = GlobalSize(from);
  const void* src = GlobalLock(from);
  if (!src) return nullptr;
  HGLOBAL to = GlobalAlloc(GMEM_MOVEABLE, size);
  if (to) {
    void* dst = GlobalLock(to);
    if (size) std::memcpy(dst, src, size);
    GlobalUnlock(to);
  }
  GlobalUnlock(from);
  return to;
}

bool AspectOk(const FORMATETC& f) {
  return f.dwAspect == DVASPECT_CONTENT;
}

// A data object that keeps its media; the caller's copies are independent of it.
class DataObject final : public UnknownImpl<IDataObject> {
 public:
  STDMETHOD(GetData)(FORMATETC* format, STGMEDIUM* medium) override {
    if (!format || !medium) return E_INVALIDARG;
    // Held through the copy, so a SetData on another thread cannot release the medium while it is
    // read.
    std::lock_guard lock(mu_);
    const Entry* entry = nullptr;
    const HRESULT hr = FindLocked(*format, &entry);
    if (hr != S_OK) return hr;
    return CopyMedium(entry->medium, medium);
  }
  // Filling a caller's medium in place is not supported by any object here.
  STDMETHOD(GetDataHere)(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  // Runs the same lookup as GetData without the copy, so GetData can still fail afterwards when
  // the copy cannot be made.
  STDMETHOD(QueryGetData)(FORMATETC* format) override {
    if (!format) return E_INVALIDARG;
    std::lock_guard lock(mu_);
    const Entry* entry = nullptr;
    return FindLocked(*format, &entry);
  }
  // The target device plays no part in FindLocked, so the canonical form is the same request
  // without it.
  STDMETHOD(GetCanonicalFormatEtc)(FORMATETC* in, FORMATETC* out) override {
    if (!in || !out) return E_INVALIDARG;
    *out = *in;
    out->ptd = nullptr;
    return DATA_S_SAMEFORMATETC;
  }
  // On failure the medium stays the caller's, even with release set, because it is taken over or
  // released only after the checks and any copy have succeeded.
  STDMETHOD(SetData)(FORMATETC* format, STGMEDIUM* medium, BOOL release) override {
    if (!format || !medium || format->cfFormat == 0) return E_INVALIDARG;
    if (!AspectOk(*format)) return DV_E_DVASPECT;
    if (medium->tymed != TYMED_HGLOBAL && medium->tymed != TYMED_GDI) return DV_E_TYMED;
    // The format's tymed is a mask of media: TYMED_HGLOBAL | TYMED_GDI with a bitmap medium passes
    // and is stored as TYMED_GDI.
    if ((format->tymed & medium->tymed) == 0) return DV_E_TYMED;
    Entry entry{*format, {}};
    entry.format.tymed = medium->tymed;
    // The device description is the caller's memory, so the pointer is not kept.
    entry.format.ptd = nullptr;
    if (release) {
      // Ours from now on: a medium with a release object is copied and given back, so what we
      // keep never depends on the caller's object.
      if (medium->pUnkForRelease) {
        const HRESULT hr = CopyMedium(*medium, &entry.medium);
        if (FAILED(hr)) return hr;
        ReleaseStgMedium(medium);
      } else {
        // The handle moves over and the caller's record is cleared, so a later ReleaseStgMedium
        // there cannot free what is kept here.
        entry.medium = *medium;
        *medium = STGMEDIUM{};
      }
    } else {
      const HRESULT hr = CopyMedium(*medium, &entry.medium);
      if (FAILED(hr)) return hr;
    }
    Entry old{};
    {
      std::lock_guard lock(mu_);
      // Matches on the format number alone, so CF_TEXT has one entry whatever medium or index it
      // was set with.
      auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return e.format.cfFormat == entry.format.cfFormat;
      });
      if (it != entries_.end()) {
        old = *it;
        *it = entry;
      } else {
        entries_.push_back(entry);
      }
    }
    // Releases a replaced medium outside the lock; for a new format old is TYMED_NULL and nothing
    // is freed.
    ReleaseStgMedium(&old.medium);
    return S_OK;
  }
  STDMETHOD(EnumFormatEtc)(DWORD direction, IEnumFORMATETC** out) override {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (direction != DATADIR_GET) return E_NOTIMPL;
    // The enumerator gets its own list, so formats set later do not show up in it.
    std::vector<FORMATETC> formats;
    {
      std::lock_guard lock(mu_);
      for (const auto& e : entries_) formats.push_back(e.format);
    }
    *out = FormatEnumerator::Create(std::move(formats));
    return S_OK;
  }
  STDMETHOD(DAdvise)(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  STDMETHOD(DUnadvise)(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  STDMETHOD(EnumDAdvise)(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

 private:
  // An owned medium and its format. format.tymed names the medium's one kind, and pUnkForRelease
  // is null because SetData copies media that have one.
  struct Entry {
    FORMATETC format;
    STGMEDIUM medium;
  };

  ~DataObject() override {
    for (auto& e : entries_) ReleaseStgMedium(&e.medium);
  }

  // The caller holds mu_ and must keep it while using the entry, as a push_back can move the
  // vector's contents. The order of the checks picks the error: CF_TEXT asked for as TYMED_GDI
  // gives DV_E_TYMED when text is held as global memory and DV_E_FORMATETC when there is no text.
  HRESULT FindLocked(const FORMATETC& format, const Entry** found) const {
    if (!AspectOk(format)) return DV_E_DVASPECT;
    if (format.lindex != -1) return DV_E_LINDEX;
    for (const auto& e : entries_) {
      if (e.format.cfFormat != format.cfFormat) continue;
      if ((e.format.tymed & format.tymed) == 0) return DV_E_TYMED;
      *found = &e;
      return S_OK;
    }
    return DV_E_FORMATETC;
  }

  mutable std::mutex mu_;
  std::vector<Entry> entries_;
};

}  // namespace

IDataObject* NewDataObject() {
  return new DataObject();
}

HBITMAP CopyBitmap(HBITMAP bitmap) {
  BITMAP info{};
  // GetObjectA answers the bytes it filled in; any other count means the handle is not a plain
  // bitmap.
  if (!bitmap || GetObjectA(bitmap, sizeof info, &info) != sizeof info) return nullptr;
  // Created without pixels, which the BitBlt below fills in.
  HBITMAP copy = CreateBitmap(info.bmWidth, info.bmHeight, 1, info.bmBitsPixel, nullptr);
  if (!copy) return nullptr;
  HDC from = CreateCompatibleDC(nullptr);
  HDC to = CreateCompatibleDC(nullptr);
  HGDIOBJ old_from = SelectObject(from, bitmap);
  HGDIOBJ old_to = SelectObject(to, copy);
  const BOOL ok = BitBlt(to, 0, 0, info.bmWidth, info.bmHeight, from, 0, 0, SRCCOPY);
  // Both bitmaps must be out of their DCs before the DCs go, and before the copy is deleted on
  // failure or handed to the caller.
  SelectObject(from, old_from);
  SelectObject(to, old_to);
  DeleteDC(from);
  DeleteDC(to);
  if (!ok) {
    DeleteObject(copy);
    return nullptr;
  }
  return copy;
}

// Builds the result in a local record, so the caller's record is written only on success. That
// record starts zeroed, which is what leaves pUnkForRelease null in the copy.
HRESULT CopyMedium(const STGMEDIUM& from, STGMEDIUM* to) {
  if (!to) return E_INVALIDARG;
  STGMEDIUM out{};
  out.tymed = from.tymed;
  if (from.tymed == TYMED_HGLOBAL) {
    out.hGlobal = CopyGlobal(from.hGlobal);
    if (!out.hGlobal) return E_OUTOFMEMORY;
  } else if (from.tymed == TYMED_GDI) {
    out.hBitmap = CopyBitmap(from.hBitmap);
    if (!out.hBitmap) return E_OUTOFMEMORY;
  } else {
    return DV_E_TYMED;
  }
  *to = out;
  return S_OK;
}

// FindLocked accepts no index but -1.
FORMATETC FormatOf(CLIPFORMAT format, DWORD tymed) {
  return FORMATETC{format, nullptr, DVASPECT_CONTENT, -1, tymed};
}

DWORD MediumFor(CLIPFORMAT format) {
  return format == CF_BITMAP ? TYMED_GDI : TYMED_HGLOBAL;
}

HRESULT OfferText(IDataObject* data, const std::string& text) {
  if (!data) return E_POINTER;
  STGMEDIUM medium{};
  medium.tymed = TYMED_HGLOBAL;
  medium.hGlobal = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  if (!medium.hGlobal) return E_OUTOFMEMORY;
  auto* p = static_cast<char*>(GlobalLock(medium.hGlobal));
  std::memcpy(p, text.c_str(), text.size() + 1);
  GlobalUnlock(medium.hGlobal);
  FORMATETC format = FormatOf(CF_TEXT, TYMED_HGLOBAL);
  // With release set, success hands the block to the data object; on failure it is still ours and
  // is freed below.
  const HRESULT hr = data->SetData(&format, &medium, TRUE);
  if (FAILED(hr)) ReleaseStgMedium(&medium);
  return hr;
}

HRESULT OfferFiles(IDataObject* data, const std::vector<std::string>& files) {
  if (!data) return E_POINTER;
  STGMEDIUM medium{};
  medium.tymed = TYMED_HGLOBAL;
  medium.hGlobal = MakeDropFiles(files, POINT{0, 0});
  if (!medium.hGlobal) return E_OUTOFMEMORY;
  FORMATETC format = FormatOf(CF_HDROP, TYMED_HGLOBAL);
  const HRESULT hr = data->SetData(&format, &medium, TRUE);
  if (FAILED(hr)) ReleaseStgMedium(&medium);
  return hr;
}

HRESULT OfferBitmap(IDataObject* data, HBITMAP bitmap) {
  if (!data) return E_POINTER;
  STGMEDIUM medium{};
  medium.tymed = TYMED_GDI;
  medium.hBitmap = bitmap;
  FORMATETC format = FormatOf(CF_BITMAP, TYMED_GDI);
  // With release unset the object has to make its own copy, so the caller keeps the bitmap.
  return data->SetData(&format, &medium, FALSE);
}

bool ReadText(IDataObject* data, std::string* text) {
  if (!data || !text) return false;
  FORMATETC format = FormatOf(CF_TEXT, TYMED_HGLOBAL);
  STGMEDIUM medium{};
  // Success codes other than S_OK count as no text too.
  if (data->GetData(&format, &medium) != S_OK) return false;
  bool ok = false;
  // Another implementation may answer with a different medium; it is released below but not read.
  if (medium.tymed == TYMED_HGLOBAL) {
    // The block need not hold a zero, so its size bounds the search.
    const SIZE_T size = GlobalSize(medium.hGlobal);
    if (const auto* p = static_cast<const char*>(GlobalLock(medium.hGlobal))) {
      *text = std::string(p, strnlen(p, size));
      GlobalUnlock(medium.hGlobal);
      ok = true;
    }
  }
  ReleaseStgMedium(&medium);
  return ok;
}

}  // namespace platform::shell

void ReleaseStgMedium(LPSTGMEDIUM medium) {
  if (!medium) return;
  if (medium->pUnkForRelease) {
    medium->pUnkForRelease->Release();
  } else {
    switch (medium->tymed) {
      case TYMED_HGLOBAL:
        if (medium->hGlobal) GlobalFree(medium->hGlobal);
        break;
      case TYMED_GDI:
        if (medium->hBitmap) DeleteObject(medium->hBitmap);
        break;
      case TYMED_ISTREAM:
        if (medium->pstm) medium->pstm->Release();
        break;
      case TYMED_ISTORAGE:
        // Storages derive from IUnknown alone, so the pointer is the object's IUnknown.
        if (medium->pstg) reinterpret_cast<IUnknown*>(medium->pstg)->Release();
        break;
      case TYMED_FILE:
        // The file name's memory is the task allocator's.
        if (medium->lpszFileName) CoTaskMemFree(medium->lpszFileName);
        break;
      default:
        break;
    }
  }
  *medium = STGMEDIUM{};
}
