// Base64 as the system uses it: the standard alphabet with '=' padding, lines of 76 characters
// separated by CR LF unless ATL_BASE64_FLAG_NOCRLF (input of a multiple of 57 bytes ends with
// CR LF as well); decoding skips characters outside the alphabet.
#pragma once

#include "platform/base/types.h"

#define ATL_BASE64_FLAG_NONE 0u
#define ATL_BASE64_FLAG_NOPAD 1u
#define ATL_BASE64_FLAG_NOCRLF 2u

// The room Base64Encode needs for nSrcLen bytes (an upper bound, as callers size buffers by it).
int Base64EncodeGetRequiredLength(int nSrcLen, DWORD dwFlags = ATL_BASE64_FLAG_NONE);
// Writes the text (no terminating zero) and its length into *pnDestLen; FALSE when the buffer
// (*pnDestLen on entry) is too small or an argument is bad.
BOOL Base64Encode(const BYTE* pbSrcData, int nSrcLen, LPSTR szDest, int* pnDestLen,
                  DWORD dwFlags = ATL_BASE64_FLAG_NONE);
int Base64DecodeGetRequiredLength(int nSrcLen);
// Decodes up to the first '=' or the end; FALSE when the buffer is too small or the text ends
// in the middle of a byte group that cannot make a byte.
BOOL Base64Decode(LPCSTR szSrc, int nSrcLen, BYTE* pbDest, int* pnDestLen);
