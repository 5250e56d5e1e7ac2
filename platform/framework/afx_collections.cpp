/*
 * Gives the header's concrete collections their run-time class records and writes or loads two of
 * them through a CArchive. Both Serialize methods share one layout, a count followed by the
 * elements, and the same call handles both directions, so the order of reads must mirror the order
 * of writes. Loading resizes the array first and then fills the elements in place, replacing what
 * was there.
 */
#include "platform/framework/afx_collections.h"

#include "platform/framework/afx_archive.h"

IMPLEMENT_DYNAMIC(CStringArray, CObject)
IMPLEMENT_DYNAMIC(CDWordArray, CObject)
IMPLEMENT_DYNAMIC(CUIntArray, CObject)
IMPLEMENT_DYNAMIC(CWordArray, CObject)
IMPLEMENT_DYNAMIC(CByteArray, CObject)
IMPLEMENT_DYNAMIC(CPtrArray, CObject)
IMPLEMENT_DYNAMIC(CObArray, CObject)
IMPLEMENT_DYNAMIC(CStringList, CObject)
IMPLEMENT_DYNAMIC(CPtrList, CObject)
IMPLEMENT_DYNAMIC(CMapStringToString, CObject)
IMPLEMENT_DYNAMIC(CMapStringToPtr, CObject)
IMPLEMENT_DYNAMIC(CMapPtrToPtr, CObject)
IMPLEMENT_DYNAMIC(CMapWordToPtr, CObject)

void CStringArray::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar.WriteCount(v_.size());
    for (const CString& s : v_) ar << s;
    return;
  }
  // ReadCount has checked the count against the bytes left (each text takes at least one).
  const DWORD_PTR count = ar.ReadCount();
  SetSize(static_cast<INT_PTR>(count));
  for (CString& s : v_) ar >> s;
}

void CDWordArray::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar.WriteCount(v_.size());
    for (DWORD d : v_) ar << d;
    return;
  }
  const DWORD_PTR count = ar.ReadCount();
  // A damaged count is refused before SetSize allocates for it. Dividing avoids the overflow that
  // count * 4 could have: with 10 bytes left, 10 / 4 is 2, so a count of 3 throws.
  if (count > ar.BytesLeft() / sizeof(DWORD))
    AfxThrowArchiveException(CArchiveException::endOfFile, ar.GetFile()->GetFilePath());
  SetSize(static_cast<INT_PTR>(count));
  for (DWORD& d : v_) ar >> d;
}
