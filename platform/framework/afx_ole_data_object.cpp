/*
 * Holds one IDataObject and puts format and data requests to it. Attach or AttachClipboard comes
 * first; without an object the queries return FALSE or null. Resolve builds the FORMATETC that
 * IsDataAvailable, GetData and GetGlobalData pass on, and BeginEnumFormats must precede
 * GetNextFormat. The enumerator belongs to the held object and is dropped whenever that object is
 * detached, released or replaced.
 */
#include "platform/framework/afx_ole_data_object.h"

#include <cstring>

#include "platform/base/global_memory.h"
#include "platform/shell/data_object.h"
#include "platform/shell/ole_clipboard.h"

namespace {

// Every medium a data object of this platform hands out.
constexpr DWORD kAnyMedium = TYMED_HGLOBAL | TYMED_FILE | TYMED_ISTREAM | TYMED_ISTORAGE |
                             TYMED_GDI | TYMED_MFPICT | TYMED_ENHMF;

}  // namespace

void COleDataObject::Attach(LPDATAOBJECT data, BOOL auto_release) {
  // Release runs first, while m_bAutoRelease still describes the old object; setting the flag
  // earlier could leak a reference or drop a borrowed one.
  Release();
  m_lpDataObject = data;
  m_bAutoRelease = auto_release;
}

LPDATAOBJECT COleDataObject::Detach() {
  EndEnum();
  LPDATAOBJECT data = m_lpDataObject;
  m_lpDataObject = nullptr;
  return data;
}

void COleDataObject::Release() {
  EndEnum();
  if (m_lpDataObject && m_bAutoRelease) m_lpDataObject->Release();
  m_lpDataObject = nullptr;
}

BOOL COleDataObject::AttachClipboard() {
  LPDATAOBJECT clip = nullptr;
  if (FAILED(OleGetClipboard(&clip)) || !clip) return FALSE;
  // OleGetClipboard hands over a reference, so auto-release is on.
  Attach(clip, TRUE);
  return TRUE;
}

LPDATAOBJECT COleDataObject::GetIDataObject(BOOL add_ref) {
  if (m_lpDataObject && add_ref) m_lpDataObject->AddRef();
  return m_lpDataObject;
}

void COleDataObject::EndEnum() {
  if (m_lpEnumerator) m_lpEnumerator->Release();
  m_lpEnumerator = nullptr;
}

void COleDataObject::BeginEnumFormats() {
  EndEnum();
  if (m_lpDataObject) m_lpDataObject->EnumFormatEtc(DATADIR_GET, &m_lpEnumerator);
}

BOOL COleDataObject::GetNextFormat(LPFORMATETC format) {
  if (!m_lpEnumerator || !format) return FALSE;
  ULONG fetched = 0;
  return m_lpEnumerator->Next(1, format, &fetched) == S_OK && fetched == 1;
}

FORMATETC COleDataObject::Resolve(CLIPFORMAT format, LPFORMATETC format_etc, DWORD tymed) const {
  if (format_etc) {
    FORMATETC f = *format_etc;
    // The separate format argument wins over the cfFormat in the caller's structure; the tymed
    // argument is ignored on this path.
    f.cfFormat = format;
    return f;
  }
  return platform::shell::FormatOf(format, tymed);
}

BOOL COleDataObject::IsDataAvailable(CLIPFORMAT format, LPFORMATETC format_etc) {
  if (!m_lpDataObject) return FALSE;
  FORMATETC f = Resolve(format, format_etc, kAnyMedium);
  return m_lpDataObject->QueryGetData(&f) == S_OK;
}

BOOL COleDataObject::GetData(CLIPFORMAT format, LPSTGMEDIUM medium, LPFORMATETC format_etc) {
  if (!m_lpDataObject || !medium) return FALSE;
  FORMATETC f = Resolve(format, format_etc, kAnyMedium);
  *medium = STGMEDIUM{};
  return m_lpDataObject->GetData(&f, medium) == S_OK;
}

HGLOBAL COleDataObject::GetGlobalData(CLIPFORMAT format, LPFORMATETC format_etc) {
  if (!m_lpDataObject) return nullptr;
  FORMATETC f = Resolve(format, format_etc, TYMED_HGLOBAL);
  // A caller's mask of TYMED_HGLOBAL | TYMED_ISTREAM shrinks to TYMED_HGLOBAL; TYMED_ISTREAM alone
  // becomes 0, and null is returned without asking the object.
  f.tymed &= TYMED_HGLOBAL;
  if (f.tymed == 0) return nullptr;
  STGMEDIUM medium{};
  if (m_lpDataObject->GetData(&f, &medium) != S_OK) return nullptr;
  if (medium.tymed != TYMED_HGLOBAL) {
    ReleaseStgMedium(&medium);
    return nullptr;
  }
  if (!medium.pUnkForRelease) return medium.hGlobal;
  // The block belongs to its release object: the caller gets a copy of its own.
  STGMEDIUM copy{};
  const HRESULT hr = platform::shell::CopyMedium(medium, &copy);
  ReleaseStgMedium(&medium);
  return hr == S_OK ? copy.hGlobal : nullptr;
}
