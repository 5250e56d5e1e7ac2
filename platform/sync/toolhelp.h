// Process lists for the setup tools: a snapshot of the processes of this user, read from /proc.
// szExeFile is the executable's file name (no folder); processes of other users are left out.
// With a sandbox root (KR_ROOT) only processes started in that root, and the caller, are listed.
#pragma once

#include "platform/base/types.h"
#include "platform/sync/sync_errors.h"

#define TH32CS_SNAPPROCESS 0x00000002u

struct PROCESSENTRY32 {
  DWORD dwSize;  // set to sizeof(PROCESSENTRY32) before Process32First
  DWORD cntUsage;
  DWORD th32ProcessID;
  ULONG_PTR th32DefaultHeapID;
  DWORD th32ModuleID;
  DWORD cntThreads;
  DWORD th32ParentProcessID;
  LONG pcPriClassBase;
  DWORD dwFlags;
  CHAR szExeFile[MAX_PATH];
};
using LPPROCESSENTRY32 = PROCESSENTRY32*;

// TH32CS_SNAPPROCESS only (other kinds: ERROR_NOT_SUPPORTED, logged, INVALID_HANDLE_VALUE);
// process_id is ignored. Close the snapshot with CloseHandle.
HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD process_id);
// The first / next entry; FALSE with ERROR_NO_MORE_FILES at the end, ERROR_BAD_LENGTH when
// dwSize is too small. A name longer than MAX_PATH - 1 is cut (names are file names, short).
BOOL Process32First(HANDLE snapshot, LPPROCESSENTRY32 entry);
BOOL Process32Next(HANDLE snapshot, LPPROCESSENTRY32 entry);
