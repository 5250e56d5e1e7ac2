// The processes of this user, read through whichever process list the system offers: the
// tool-help snapshot of "Kernel32" when all its functions are there, else the process-status
// functions of "PSAPI". Each entry carries the process id and its program's name.
#pragma once

#include <string>
#include <vector>

#include "platform/base/types.h"
#include "platform/module/aliases.h"
#include "platform/sync/toolhelp.h"

class CEnumProcess {
 public:
  class CProcessEntry {
   public:
    virtual ~CProcessEntry() = default;
    std::string lpName;  // the program's file name (tool help) or path (process status)
    DWORD dwPID = 0;
  };

  enum Method { kNone = 0, kProcessStatus = 1, kToolHelp = 2 };

  CEnumProcess();
  CEnumProcess(const CEnumProcess&) = delete;
  CEnumProcess& operator=(const CEnumProcess&) = delete;
  virtual ~CEnumProcess();

  Method GetMethod() const { return m_method; }
  // The first or next process: true with the entry filled, false when there is none.
  bool ProcessFirst(CProcessEntry* entry);
  bool ProcessNext(CProcessEntry* entry);

 private:
  using EnumProcessesFn = BOOL (*)(DWORD*, DWORD, DWORD*);
  using EnumProcessModulesFn = BOOL (*)(HANDLE, HMODULE*, DWORD, DWORD*);
  using GetModuleFileNameExFn = DWORD (*)(HANDLE, HMODULE, LPSTR, DWORD);
  using CreateSnapshotFn = HANDLE (*)(DWORD, DWORD);
  using ProcessWalkFn = BOOL (*)(HANDLE, LPPROCESSENTRY32);
  using ModuleWalkFn = BOOL (*)(HANDLE, LPMODULEENTRY32);

  void FillFromToolHelp(CProcessEntry* entry) const;
  void FillFromId(DWORD id, CProcessEntry* entry) const;

  Method m_method = kNone;
  HMODULE m_psapi = nullptr;
  size_t m_idCapacity = 256;
  std::vector<DWORD> m_ids;
  size_t m_cursor = 0;
  size_t m_remaining = 0;
  EnumProcessesFn m_enumProcesses = nullptr;
  EnumProcessModulesFn m_enumProcessModules = nullptr;
  GetModuleFileNameExFn m_getModuleFileNameEx = nullptr;
  HANDLE m_processSnapshot = INVALID_HANDLE_VALUE;
  HMODULE m_kernel = nullptr;
  PROCESSENTRY32 m_processEntry{};
  CreateSnapshotFn m_createSnapshot = nullptr;
  ProcessWalkFn m_process32First = nullptr;
  ProcessWalkFn m_process32Next = nullptr;
  ModuleWalkFn m_module32First = nullptr;
  ModuleWalkFn m_module32Next = nullptr;
};
