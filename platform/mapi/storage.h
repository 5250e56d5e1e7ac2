// Structured storage as the MAPI layer hands it out: IStream (property streams, view streams;
// declared with the COM streams; they answer Read, Write, Seek, SetSize, Stat and Commit, the
// rest E_NOTIMPL), IStorage (a storage file holding one message, see StgOpenStorage) and IMalloc.
#pragma once

#include "platform/com/com_types.h"
#include "platform/com/stream.h"
#include "platform/mapi/mapi_types.h"

#define STG_E_INVALIDHEADER KR_HR(0x800300FBu)
#define STG_E_DOCFILECORRUPT KR_HR(0x80030109u)
#define STG_E_SHAREVIOLATION KR_HR(0x80030020u)

inline constexpr IID IID_IStorage = {0x0000000B, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IMalloc = {0x00000002, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// A storage file: only what a message kept in one needs (Commit, Stat).
struct IStorage : IUnknown {
  static constexpr const IID& kIid = IID_IStorage;
  STDMETHOD(Commit)(DWORD grfCommitFlags) PURE;
  STDMETHOD(Stat)(STATSTG* pstatstg, DWORD grfStatFlag) PURE;

 protected:
  ~IStorage() = default;
};
using LPSTORAGE = IStorage*;

struct IMalloc : IUnknown {
  static constexpr const IID& kIid = IID_IMalloc;
  STDMETHOD_(void*, Alloc)(SIZE_T cb) PURE;
  STDMETHOD_(void*, Realloc)(void* pv, SIZE_T cb) PURE;
  STDMETHOD_(void, Free)(void* pv) PURE;
  STDMETHOD_(SIZE_T, GetSize)(void* pv) PURE;
  STDMETHOD_(int, DidAlloc)(void* pv) PURE;
  STDMETHOD_(void, HeapMinimize)() PURE;

 protected:
  ~IMalloc() = default;
};
using LPMALLOC = IMalloc*;
