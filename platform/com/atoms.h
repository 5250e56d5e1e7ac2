// Global atoms: small numbers for texts, shared by every process of the user (kept in a SQLite
// file in platform::RunDir()). Names compare without regard to case; "#n" names the integer
// atom n (1..0xBFFF) and is never stored. String atoms are 0xC000..0xFFFF and counted: each add
// needs a delete.
#pragma once

#include "platform/base/types.h"

// 0 on failure (empty or longer than 255 characters: ERROR_INVALID_PARAMETER).
ATOM GlobalAddAtomA(LPCSTR lpString);
// 0 with ERROR_FILE_NOT_FOUND when not there.
ATOM GlobalFindAtomA(LPCSTR lpString);
// 0 on success; the atom itself when it is unknown (ERROR_INVALID_HANDLE).
ATOM GlobalDeleteAtom(ATOM nAtom);
// Copies the name (truncated to nSize - 1 and terminated); answers the count copied, 0 on failure.
UINT GlobalGetAtomNameA(ATOM nAtom, LPSTR lpBuffer, int nSize);
