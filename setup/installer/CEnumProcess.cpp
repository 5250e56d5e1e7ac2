/*
 * Walks the running processes one at a time through functions looked up at run time, so the
 * program still starts where a library or an export is absent. The constructor resolves the
 * functions and settles on one method for the object's lifetime. ProcessFirst then takes a fresh
 * list, either a snapshot handle or a vector of ids, and ProcessNext moves through that same list,
 * so ProcessFirst has to come first. Both calls share the object's cursor state, which means one
 * object can serve only one walk at a time.
 */
#include "setup/installer/CEnumProcess.h"

#include <cstring>

#include "platform/base/errors.h"
#include "platform/base/handles.h"
#include "platform/module/library.h"
#include "platform/sync/processes.h"

namespace {

// A null module yields a null function, so the constructor can look up names without checking
// first whether each library loaded.
template <typename Fn>
Fn Find(HMODULE module, const char* name) {
  // An exported function comes back as a generic pointer; its own type is the caller's to know.
  return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)))
                : nullptr;
}

#define KR_PROCESS_VM_READ 0x0010u

}  // namespace

CEnumProcess::CEnumProcess() {
  m_psapi = LoadLibraryA("PSAPI");
  m_kernel = LoadLibraryA("Kernel32");
  m_enumProcesses = Find<EnumProcessesFn>(m_psapi, "EnumProcesses");
  m_enumProcessModules = Find<EnumProcessModulesFn>(m_psapi, "EnumProcessModules");
  m_getModuleFileNameEx = Find<GetModuleFileNameExFn>(m_psapi, "GetModuleFileNameExA");
  m_createSnapshot = Find<CreateSnapshotFn>(m_kernel, "CreateToolhelp32Snapshot");
  m_process32First = Find<ProcessWalkFn>(m_kernel, "Process32First");
  m_process32Next = Find<ProcessWalkFn>(m_kernel, "Process32Next");
  m_module32First = Find<ModuleWalkFn>(m_kernel, "Module32First");
  m_module32Next = Find<ModuleWalkFn>(m_kernel, "Module32Next");
  // The record's size is that of this build's record, never a count from another layout.
  m_processEntry.dwSize = sizeof(PROCESSENTRY32);
  // All five functions must be present, although only the snapshot and the two process functions
  // are called here. One absent export moves the choice to the process-status functions, and with
  // neither set complete both walks answer false.
  const bool tool_help =
      m_createSnapshot && m_process32First && m_process32Next && m_module32First && m_module32Next;
  const bool process_status = m_enumProcesses && m_enumProcessModules && m_getModuleFileNameEx;
  m_method = tool_help ? kToolHelp : process_status ? kProcessStatus : kNone;
}

CEnumProcess::~CEnumProcess() {
  if (m_processSnapshot != INVALID_HANDLE_VALUE) CloseHandle(m_processSnapshot);
  if (m_psapi) FreeLibrary(m_psapi);
  if (m_kernel) FreeLibrary(m_kernel);
}

void CEnumProcess::FillFromToolHelp(CProcessEntry* entry) const {
  entry->dwPID = m_processEntry.th32ProcessID;
  // The name is copied no further than the record's own field.
  const char* name = m_processEntry.szExeFile;
  entry->lpName.assign(name, strnlen(name, sizeof m_processEntry.szExeFile));
}

void CEnumProcess::FillFromId(DWORD id, CProcessEntry* entry) const {
  entry->dwPID = id;
  // Listing a process's modules needs query and read access together. A process that refuses them
  // still gets an entry with its id and a placeholder name, so the walk goes on.
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | KR_PROCESS_VM_READ, FALSE, id);
  if (!process) {
    entry->lpName = "N/A (security restriction)";
    return;
  }
  HMODULE module = nullptr;
  DWORD needed = 0;
  std::string name(256, '\0');
  DWORD length = 0;
  // There is room for a single module handle, and the first one listed is the program file itself,
  // so its path names the process. If either call fails, length stays 0 and the error text is
  // used.
  if (m_enumProcessModules(process, &module, sizeof module, &needed))
    length = m_getModuleFileNameEx(process, module, name.data(), static_cast<DWORD>(name.size()));
  entry->lpName = length ? name.substr(0, std::min<size_t>(length, name.size())) : "N/A (error)";
  CloseHandle(process);
}

bool CEnumProcess::ProcessFirst(CProcessEntry* entry) {
  if (m_method == kToolHelp) {
    // A repeated ProcessFirst starts over, so the snapshot of the earlier walk is closed here or
    // its handle would leak.
    if (m_processSnapshot != INVALID_HANDLE_VALUE) CloseHandle(m_processSnapshot);
    m_processSnapshot = m_createSnapshot(TH32CS_SNAPPROCESS, 0);
    if (m_processSnapshot == INVALID_HANDLE_VALUE) return false;
    m_processEntry.dwSize = sizeof(PROCESSENTRY32);
    if (!m_process32First(m_processSnapshot, &m_processEntry)) return false;
    FillFromToolHelp(entry);
    return true;
  }
  if (m_method == kProcessStatus) {
    for (;;) {
      m_ids.assign(m_idCapacity, 0);
      DWORD bytes = 0;
      const DWORD size = static_cast<DWORD>(m_ids.size() * sizeof(DWORD));
      if (!m_enumProcesses(m_ids.data(), size, &bytes)) return false;
      // A completely filled buffer may mean a cut-off list, so only a shorter answer is accepted.
      // With 256 ids the buffer is 1024 bytes: 400 bytes returned means 100 processes, while 1024
      // leads to another try with 512 ids.
      if (bytes < size) {
        m_remaining = bytes / sizeof(DWORD);
        break;
      }
      m_idCapacity += 256;  // the list may not have fitted: try a larger one
    }
    m_cursor = 0;
    if (m_remaining == 0) return false;
    FillFromId(m_ids[0], entry);
    return true;
  }
  return false;
}

bool CEnumProcess::ProcessNext(CProcessEntry* entry) {
  if (m_method == kToolHelp) {
    if (m_processSnapshot == INVALID_HANDLE_VALUE) return false;
    if (!m_process32Next(m_processSnapshot, &m_processEntry)) return false;
    FillFromToolHelp(entry);
    return true;
  }
  if (m_method == kProcessStatus) {
    // The count includes the entry handed out last, so 1 means the list is used up. With 3 ids,
    // ProcessFirst gives index 0, two calls here give 1 and 2, and the third answers false.
    if (m_remaining <= 1) {
      m_remaining = 0;
      return false;
    }
    --m_remaining;
    FillFromId(m_ids[++m_cursor], entry);
    return true;
  }
  return false;
}
