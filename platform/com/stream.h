// Byte streams as COM hands them out: ISequentialStream and IStream, with the flags, seek origins,
// status record and errors their callers use. The implementations live with their owners (the
// stream on global memory here, property streams in the MAPI area).
#pragma once

#include "platform/com/com_types.h"

#define STGM_READ 0x00000000u
#define STGM_WRITE 0x00000001u
#define STGM_READWRITE 0x00000002u
#define STGM_SHARE_DENY_NONE 0x00000040u
#define STGM_SHARE_DENY_READ 0x00000030u
#define STGM_SHARE_DENY_WRITE 0x00000020u
#define STGM_SHARE_EXCLUSIVE 0x00000010u
#define STGM_DIRECT 0x00000000u
#define STGM_TRANSACTED 0x00010000u
#define STGM_CREATE 0x00001000u

#define STREAM_SEEK_SET 0u
#define STREAM_SEEK_CUR 1u
#define STREAM_SEEK_END 2u
#define STATFLAG_DEFAULT 0u
#define STATFLAG_NONAME 1u
#define STGC_DEFAULT 0u
#define STGTY_STORAGE 1u
#define STGTY_STREAM 2u

#define STG_E_INVALIDPOINTER KR_HR(0x80030009u)
#define STG_E_SEEKERROR KR_HR(0x80030019u)
#define STG_E_WRITEFAULT KR_HR(0x8003001Du)
#define STG_E_READFAULT KR_HR(0x8003001Eu)
#define STG_E_INVALIDPARAMETER KR_HR(0x80030057u)
#define STG_E_INVALIDFLAG KR_HR(0x800300FFu)
#define STG_E_INSUFFICIENTMEMORY KR_HR(0x80030008u)
#define STG_E_MEDIUMFULL KR_HR(0x80030070u)

struct STATSTG {
  LPSTR pwcsName;  // null unless asked for (never filled here)
  DWORD type;
  ULARGE_INTEGER cbSize;
  FILETIME mtime;
  FILETIME ctime;
  FILETIME atime;
  DWORD grfMode;
  DWORD grfLocksSupported;
  CLSID clsid;
  DWORD grfStateBits;
  DWORD reserved;
};

inline constexpr IID IID_ISequentialStream = {
    0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
inline constexpr IID IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct ISequentialStream : IUnknown {
  static constexpr const IID& kIid = IID_ISequentialStream;
  STDMETHOD(Read)(void* pv, ULONG cb, ULONG* pcbRead) PURE;
  STDMETHOD(Write)(const void* pv, ULONG cb, ULONG* pcbWritten) PURE;

 protected:
  ~ISequentialStream() = default;
};

// Read, Write, Seek, SetSize, CopyTo, Commit, Revert, Stat (no name is ever given), Clone; each
// implementation says which it answers with E_NOTIMPL.
struct IStream : ISequentialStream {
  static constexpr const IID& kIid = IID_IStream;
  STDMETHOD(Seek)(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) PURE;
  STDMETHOD(SetSize)(ULARGE_INTEGER libNewSize) PURE;
  STDMETHOD(CopyTo)
  (IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) PURE;
  STDMETHOD(Commit)(DWORD grfCommitFlags) PURE;
  STDMETHOD(Revert)() PURE;
  STDMETHOD(Stat)(STATSTG* pstatstg, DWORD grfStatFlag) PURE;
  STDMETHOD(Clone)(IStream** ppstm) PURE;

 protected:
  ~IStream() = default;
};
using LPSTREAM = IStream*;
