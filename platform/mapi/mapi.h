// MAPI's global functions over the SQLite message store. A profile is one database file
// "<profile>.db" in platform::MapiDir() (WAL, busy timeout), shared by every process of the
// user; the default profile is "Default" unless platform::mapi::SetDefaultProfile names another.
#pragma once

#include "platform/mapi/mapi_interfaces.h"

struct MAPIINIT_0 {
  ULONG ulVersion;
  ULONG ulFlags;
};

// Counted per process; lpMapiInit null or MAPI_MULTITHREAD_NOTIFICATIONS.
HRESULT MAPIInitialize(LPVOID lpMapiInit);
void MAPIUninitialize();
// Flags MAPI_EXTENDED (required), MAPI_USE_DEFAULT (or a profile name), MAPI_ALLOW_OTHERS,
// MAPI_NEW_SESSION, MAPI_NO_MAIL, MAPI_LOGON_UI (never shows anything). A missing profile:
// MAPI_E_LOGON_FAILED. Needs MAPIInitialize: MAPI_E_NOT_INITIALIZED.
HRESULT MAPILogonEx(ULONG_PTR ulUIParam, LPSTR lpszProfileName, LPSTR lpszPassword, ULONG ulFlags,
                    LPMAPISESSION* lppSession);

// Buffers: MAPIAllocateMore chains a block to the root of lpObject; MAPIFreeBuffer of the root
// frees every block chained to it. Null is accepted by MAPIFreeBuffer.
SCODE MAPIAllocateBuffer(ULONG cbSize, LPVOID* lppBuffer);
SCODE MAPIAllocateMore(ULONG cbSize, LPVOID lpObject, LPVOID* lppBuffer);
ULONG MAPIFreeBuffer(LPVOID lpBuffer);
// Frees every row's property array, then the row set.
void FreeProws(LPSRowSet lpRows);
void FreePadrlist(LPADRLIST lpAdrlist);
// Copies the values into one new buffer (texts and binaries chained to it).
SCODE ScDupPropset(int cValues, LPSPropValue lpPropArray, LPALLOCATEBUFFER lpAllocateBuffer,
                   LPSPropValue* lppPropArray);
// The first value with this tag (PT_UNSPECIFIED matches on the id only); null when none.
LPSPropValue PpropFindProp(LPSPropValue lpPropArray, ULONG cValues, ULONG ulPropTag);
// One property; MAPI_E_NOT_FOUND (or the value's error) when it comes back as PT_ERROR.
HRESULT HrGetOneProp(LPMAPIPROP lpMapiProp, ULONG ulPropTag, LPSPropValue* lppProp);
HRESULT HrSetOneProp(LPMAPIPROP lpMapiProp, LPSPropValue lpProp);
// Columns, restriction and sort (each may be null); crowsMax 0 for all rows.
HRESULT HrQueryAllRows(LPMAPITABLE lpTable, LPSPropTagArray lpPropTags,
                       LPSRestriction lpRestriction, LPSSortOrderSet lpSortOrderSet, LONG crowsMax,
                       LPSRowSet* lppRows);
// Upper-case hexadecimal, two digits per byte; lpsz must hold 2 * cb + 1 characters.
void HexFromBin(LPBYTE pb, int cb, LPSTR sz);
// Either case; false for odd length or a non-digit (nothing is promised about pb then).
BOOL FBinFromHex(LPSTR sz, LPBYTE pb);

// The message-in-a-file pair: a storage file of our own format holding one message's
// properties. STGM_READ / STGM_READWRITE, STGM_SHARE_* accepted; STGM_CREATE makes it empty.
HRESULT StgOpenStorage(LPCSTR pwcsName, IStorage* pstgPriority, DWORD grfMode, LPVOID snbExclude,
                       DWORD reserved, IStorage** ppstgOpen);
HRESULT StgCreateDocfile(LPCSTR pwcsName, DWORD grfMode, DWORD reserved, IStorage** ppstgOpen);
using MSGCALLRELEASE = void(ULONG ulCallerData, LPMESSAGE lpMessage);
// A message over the storage: GetProps/SetProps/CopyTo/OpenProperty; SaveChanges writes the
// file and commits the storage.
SCODE OpenIMsgOnIStg(LPVOID lpMsgSess, LPALLOCATEBUFFER lpAllocateBuffer,
                     LPALLOCATEMORE lpAllocateMore, LPFREEBUFFER lpFreeBuffer, LPMALLOC lpMalloc,
                     LPVOID lpMapiSup, LPSTORAGE lpStg, MSGCALLRELEASE* lpfMsgCallRelease,
                     ULONG ulCallerData, ULONG ulFlags, LPMESSAGE* lppMsg);
LPMALLOC MAPIGetDefaultMalloc();
SCODE OpenIMsgSession(LPMALLOC lpMalloc, ULONG ulFlags, LPVOID* lppMsgSess);
void CloseIMsgSession(LPVOID lpMsgSess);
