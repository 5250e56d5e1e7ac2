/*
 * Presents the clipboard as a read-only data object that holds no data of its own. QueryGetData
 * and EnumFormatEtc ask the clipboard for its formats at the time of the call, and GetData passes
 * QueryGetData's checks before it copies. An answer can therefore be out of date by the next call.
 */
#include "platform/shell/ole_clipboard.h"

#include <algorithm>

#include "platform/com/ole_state.h"
#include "platform/shell/clipboard.h"
#include "platform/shell/data_object.h"
#include "platform/shell/format_enumerator.h"
#include "platform/shell/unknown_impl.h"

namespace platform::shell {
namespace {

class ClipboardDataObject final : public UnknownImpl<IDataObject> {
 public:
  STDMETHOD(GetData)(FORMATETC* format, STGMEDIUM* medium) override {
    if (!format || !medium) return E_INVALIDARG;
    const HRESULT hr = QueryGetData(format);
    if (hr != S_OK) return hr;
    HANDLE copy = CopyClipboardData(format->cfFormat);
    // Emptied since the question: the format is gone.
    if (!copy) return DV_E_FORMATETC;
    *medium = STGMEDIUM{};
    // Clearing the medium left pUnkForRelease null, so ReleaseStgMedium frees the handle itself.
    // The tymed set here must match the union member filled below, as it selects how the handle is
    // released.
    medium->tymed = MediumFor(format->cfFormat);
    if (medium->tymed == TYMED_GDI)
      medium->hBitmap = reinterpret_cast<HBITMAP>(copy);
    else
      medium->hGlobal = reinterpret_cast<HGLOBAL>(copy);
    return S_OK;
  }
  STDMETHOD(GetDataHere)(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  STDMETHOD(QueryGetData)(FORMATETC* format) override {
    if (!format) return E_INVALIDARG;
    // The order of the checks decides which error a request with several mismatches gets: aspect,
    // then index, format and medium.
    if (format->dwAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (format->lindex != -1) return DV_E_LINDEX;
    const auto formats = ClipboardFormats();
    if (std::find(formats.begin(), formats.end(), format->cfFormat) == formats.end())
      return DV_E_FORMATETC;
    // The request's tymed is a mask: TYMED_HGLOBAL | TYMED_GDI is 17 and accepts a format held in
    // either medium.
    if ((format->tymed & MediumFor(format->cfFormat)) == 0) return DV_E_TYMED;
    return S_OK;
  }
  STDMETHOD(GetCanonicalFormatEtc)(FORMATETC* in, FORMATETC* out) override {
    if (!in || !out) return E_INVALIDARG;
    *out = *in;
    out->ptd = nullptr;
    return DATA_S_SAMEFORMATETC;
  }
  STDMETHOD(SetData)(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  STDMETHOD(EnumFormatEtc)(DWORD direction, IEnumFORMATETC** out) override {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (direction != DATADIR_GET) return E_NOTIMPL;
    // The enumerator gets its own list, so later clipboard changes do not disturb an enumeration
    // under way, though a listed format may be gone when GetData asks for it.
    std::vector<FORMATETC> formats;
    for (UINT f : ClipboardFormats()) {
      const auto cf = static_cast<CLIPFORMAT>(f);
      formats.push_back(FormatOf(cf, MediumFor(cf)));
    }
    *out = FormatEnumerator::Create(std::move(formats));
    return S_OK;
  }
  STDMETHOD(DAdvise)(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  STDMETHOD(DUnadvise)(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  STDMETHOD(EnumDAdvise)(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }
};

}  // namespace
}  // namespace platform::shell

HRESULT OleGetClipboard(LPDATAOBJECT* ppDataObj) {
  if (!ppDataObj) return E_INVALIDARG;
  *ppDataObj = nullptr;
  // The result is already null here, so a caller without OleInitialize does not keep a stale
  // pointer.
  if (!platform::com::OleInitializedOnThisThread()) return CO_E_NOTINITIALIZED;
  *ppDataObj = new platform::shell::ClipboardDataObject();
  return S_OK;
}
