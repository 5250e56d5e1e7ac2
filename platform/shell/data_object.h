// Data objects in this process: the object a program (or a test) fills to offer data for a drop
// or a paste, and the medium helpers every data object here shares. Formats are kept in the
// order they were set; setting a format again replaces it. A medium is global memory or, for
// CF_BITMAP, a bitmap; GetData always hands out a copy the caller owns.
#pragma once

#include <string>
#include <vector>

#include "platform/shell/ole_types.h"

// Frees the medium's data (GlobalFree, DeleteObject, Release of a stream or storage), or, when
// pUnkForRelease is set, releases that object instead; the record becomes TYMED_NULL.
void ReleaseStgMedium(LPSTGMEDIUM medium);

namespace platform::shell {

// A new, empty data object with one reference.
IDataObject* NewDataObject();

// A caller's copy of global memory or a bitmap medium (S_OK), DV_E_TYMED for any other medium,
// E_OUTOFMEMORY when the copy cannot be made. The copy has no pUnkForRelease.
HRESULT CopyMedium(const STGMEDIUM& from, STGMEDIUM* to);
// A copy of a bitmap (null for a handle that is not one).
HBITMAP CopyBitmap(HBITMAP bitmap);

// Offers data on a data object through its SetData: the text as CF_TEXT, the files as a
// CF_HDROP file list, a copy of the bitmap as CF_BITMAP.
HRESULT OfferText(IDataObject* data, const std::string& text);
HRESULT OfferFiles(IDataObject* data, const std::vector<std::string>& files);
HRESULT OfferBitmap(IDataObject* data, HBITMAP bitmap);

// CF_TEXT of a data object read whole (up to its first zero or its block's end); false when it
// offers none.
bool ReadText(IDataObject* data, std::string* text);

// The FORMATETC a caller uses for a format: the content, all of it, in the medium given.
FORMATETC FormatOf(CLIPFORMAT format, DWORD tymed);
// The medium a clipboard format travels in: a bitmap for CF_BITMAP, global memory otherwise.
DWORD MediumFor(CLIPFORMAT format);

}  // namespace platform::shell
