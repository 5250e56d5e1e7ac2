/*
 * Passes loader notices to the one recorded QDll object through an atomic pointer. An override of
 * ProcessAttach should call the base version, since that is what stores the module instance that
 * QGlobalData::GetInstance answers.
 */
#include "legacy/qbase/Application/QDll.h"

#include <atomic>

#include "legacy/qbase/Application/QGlobalData.h"

namespace {
std::atomic<QDll*> g_dll{nullptr};
}

QDll::QDll() {
  g_dll.store(this);
}

QDll::~QDll() {
  QDll* self = this;
  // A mismatch means that a later QDll was recorded; its pointer then stays.
  g_dll.compare_exchange_strong(self, nullptr);
}

bool QDll::ProcessAttach(HINSTANCE instance) {
  QGlobalData::SetInstance(instance);
  return true;
}

QDll* QDll::GetDll() {
  return g_dll.load();
}

BOOL QDllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  QDll* dll = QDll::GetDll();
  if (dll == nullptr) return TRUE;
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      return dll->ProcessAttach(instance) ? TRUE : FALSE;
    case DLL_PROCESS_DETACH:
      return dll->ProcessDetach(instance) ? TRUE : FALSE;
    case DLL_THREAD_ATTACH:
      return dll->ThreadAttach(instance) ? TRUE : FALSE;
    case DLL_THREAD_DETACH:
      return dll->ThreadDetach(instance) ? TRUE : FALSE;
    default:
      return TRUE;
  }
}
