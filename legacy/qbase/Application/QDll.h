// The application object of a shared library built on this library: exactly one object derived
// from QDll per library, whose virtual operations receive the library's load and unload notices.
// A library names its entry point once with QDLL_DEFINE_ENTRY_POINT() in one of its sources; the
// loader then calls it when LoadLibraryA loads the library and when the last FreeLibrary unloads
// it. The notices run under the loader's lock: the operations must not wait for other threads.
#pragma once

#include "platform/base/types.h"
#include "platform/module/library.h"

class QWinBase;

class QDll {
 public:
  // Registers this object as the library's application object.
  QDll();
  QDll(const QDll&) = delete;
  QDll& operator=(const QDll&) = delete;
  virtual ~QDll();

  // The id of the library's icon (the small icon has the next id); 0 without resources.
  virtual UINT GetResourceId() { return 0; }
  // Stores the module instance in QGlobalData; true.
  virtual bool ProcessAttach(HINSTANCE instance);
  virtual bool ProcessDetach(HINSTANCE instance) { return true; }
  virtual bool ThreadAttach(HINSTANCE instance) { return true; }
  virtual bool ThreadDetach(HINSTANCE instance) { return true; }

  static QDll* GetDll();

  // The window object being created (read by the window procedure until the window is bound).
  QWinBase* m_windowUnderCreation = nullptr;
};

// Hands one notice to the application object: DLL_PROCESS_ATTACH, DLL_PROCESS_DETACH,
// DLL_THREAD_ATTACH and DLL_THREAD_DETACH go to the matching operation, whose answer is the
// result; any other reason, or no application object, answers TRUE.
BOOL QDllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

// Defines the library's entry point that the loader calls (see platform/module/library.h).
#define QDLL_DEFINE_ENTRY_POINT()                                                    \
  extern "C" __attribute__((visibility("default"))) BOOL kr_dll_main(HMODULE module, \
                                                                     DWORD reason) { \
    return QDllMain(module, reason, nullptr);                                        \
  }
