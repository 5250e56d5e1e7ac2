// Streams over a block of global memory, the way pictures and clipboard data travel as bytes.
// The stream reads and writes the block itself, growing it when a write or SetSize passes its end;
// a fixed or locked block cannot move, so it grows only in place, and no stream grows past the
// largest block (2 GiB): both fail with STG_E_MEDIUMFULL and change nothing. The stream's size
// starts as the block's size; the block may grow ahead of the stream, so the stream's size is the
// one Stat gives. Reads stop at that size. Clones share the block and the size, each with its own
// position. Every call may come from any thread.
#pragma once

#include "platform/base/types.h"
#include "platform/com/stream.h"

// hGlobal null: a new moveable block of no bytes. fDeleteOnRelease: the block is freed when the
// last stream over it (clones included) is released. An unknown block gives E_INVALIDARG.
HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPSTREAM* ppstm);
// The block under a stream made by CreateStreamOnHGlobal; any other stream gives E_INVALIDARG.
HRESULT GetHGlobalFromStream(LPSTREAM pstm, HGLOBAL* phglobal);
