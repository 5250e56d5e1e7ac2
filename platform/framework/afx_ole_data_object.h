// COleDataObject: the framework's hold on an IDataObject (a dragged object, or the clipboard
// through AttachClipboard), with the questions a paste or drop handler asks. Without a
// FORMATETC the content of the format is asked for, in any medium the object offers.
#pragma once

#include "platform/framework/afx_base.h"
#include "platform/shell/ole_types.h"

class COleDataObject {
 public:
  COleDataObject() = default;
  ~COleDataObject() { Release(); }
  COleDataObject(const COleDataObject&) = delete;
  COleDataObject& operator=(const COleDataObject&) = delete;

  // Holds `data`; with auto_release the hold's reference is released by Release (and by the
  // destructor), otherwise the caller keeps the reference it lent.
  void Attach(LPDATAOBJECT data, BOOL auto_release = TRUE);
  // Gives the object back without releasing it.
  LPDATAOBJECT Detach();
  void Release();
  // Holds the clipboard's data object (OleGetClipboard); FALSE when it cannot be had.
  BOOL AttachClipboard();
  LPDATAOBJECT GetIDataObject(BOOL add_ref);

  // The formats offered, one by one.
  void BeginEnumFormats();
  BOOL GetNextFormat(LPFORMATETC format);

  BOOL IsDataAvailable(CLIPFORMAT format, LPFORMATETC format_etc = nullptr);
  // The caller owns the medium and gives it back with ReleaseStgMedium.
  BOOL GetData(CLIPFORMAT format, LPSTGMEDIUM medium, LPFORMATETC format_etc = nullptr);
  // Global memory the caller owns (GlobalFree); null when the format is not offered in it.
  HGLOBAL GetGlobalData(CLIPFORMAT format, LPFORMATETC format_etc = nullptr);

 private:
  FORMATETC Resolve(CLIPFORMAT format, LPFORMATETC format_etc, DWORD tymed) const;
  void EndEnum();

  LPDATAOBJECT m_lpDataObject = nullptr;
  BOOL m_bAutoRelease = TRUE;
  IEnumFORMATETC* m_lpEnumerator = nullptr;
};
