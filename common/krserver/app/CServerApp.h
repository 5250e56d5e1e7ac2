// The engine program's application object: its start reads the command line (serve objects for
// COM, register, unregister, or write the language template) and its end tears down what the
// engine still holds, so a client that died without UnInitialize loses nothing and leaves no
// thread running.
//
// The module (the local-server machinery) belongs to the program; the app reaches it through
// the small interface below so it can be built and tested apart from main.
#pragma once

#include <string>

#include "platform/framework/afx_app.h"

class CServerApp : public CWinApp {
 public:
  // What the app needs of the program's local-server module.
  struct Module {
    virtual ~Module() = default;
    virtual HRESULT RegisterServer() = 0;
    virtual HRESULT UnregisterServer() = 0;
    virtual HRESULT RegisterClassObjects() = 0;
    virtual HRESULT RevokeClassObjects() = 0;
    // The message loop serving window messages and COM calls until the idle shut-down.
    virtual void RunMessageLoop() = 0;
  };

  explicit CServerApp(Module& module);

  BOOL InitInstance() override;
  int Run() override;
  int ExitInstance() override;

  // 1 while the process serves COM clients, 0 after registration, unregistration or language
  // generation.
  int GetServerFlag() const { return m_serverFlag; }

 private:
  Module& m_module;
  int m_serverFlag = 0;
  // The exit code of a registration, unregistration or generation run (0 on success).
  int m_result = 0;
};
