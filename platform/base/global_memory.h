// Global memory blocks (the clipboard's, drag and drop's and the stream-on-memory calls'), kept in
// this area's own table. A fixed block's handle is its address; a moveable block's handle is a
// number of the table, and GlobalLock gives its address. A locked block never moves. Any thread
// may call; one lock serialises the table. Unknown or freed handles fail with
// ERROR_INVALID_HANDLE.
#pragma once

#include "platform/base/types.h"

#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u
#define GMEM_MODIFY 0x0080u
#define GMEM_SHARE 0x2000u
#define GMEM_DDESHARE 0x2000u
#define GMEM_INVALID_HANDLE 0x8000u
#define GMEM_LOCKCOUNT 0x00FFu
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)

#ifndef ERROR_NOT_LOCKED
#define ERROR_NOT_LOCKED 158L
#endif

// GMEM_FIXED or GMEM_MOVEABLE, with GMEM_ZEROINIT and GMEM_SHARE (ignored); other flags:
// ERROR_INVALID_PARAMETER. A size of 0 gives a block of no bytes.
HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
// A moveable block gains one lock; a fixed block answers its address.
LPVOID GlobalLock(HGLOBAL hMem);
// Non-zero while the block stays locked; 0 with NO_ERROR when this unlock ended the locks, 0 with
// ERROR_NOT_LOCKED when it was not locked.
BOOL GlobalUnlock(HGLOBAL hMem);
SIZE_T GlobalSize(HGLOBAL hMem);
// A locked block or a fixed one (without GMEM_MOVEABLE) changes size only in place, else fails
// with ERROR_NOT_ENOUGH_MEMORY; GMEM_ZEROINIT clears added bytes. GMEM_MODIFY is not supported.
HGLOBAL GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags);
// Null on success; the handle itself on failure.
HGLOBAL GlobalFree(HGLOBAL hMem);
// The lock count in GMEM_LOCKCOUNT; GMEM_INVALID_HANDLE for an unknown handle.
UINT GlobalFlags(HGLOBAL hMem);
// The handle of a block from its address (as GlobalLock gave it).
HGLOBAL GlobalHandle(LPCVOID pMem);
