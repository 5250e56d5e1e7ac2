// The application object of a program built on this library: exactly one object derived from
// QApp, a global built before WinMain runs. It takes the place a QDll object takes in a library:
// the program's module instance (kept in QGlobalData), the name resource and the object whose
// window or dialog is being created. Its message loop is QThread's, run on the main thread by
// WinMain (QAppMain.h); the object is never started as a thread of its own.
//
// Start-up (WinMain): InitApp stores instance, command line and show command, reads the name
// string with the id GetResourceId gives (also the id of the window classes' icon), registers the
// name with the exception report, then runs InitAccelerator and, only when that answered true,
// Initialize. The loop runs only when both answered true; Shutdown follows it once.
#pragma once

#include <string>

#include "legacy/qbase/Synchronization/QThread.h"
#include "platform/base/types.h"

class QWinBase;
class QDialogBase;

class QApp : public QThread {
 public:
  // Records this object as the program's application.
  QApp();
  // Drops the exception report's application texts.
  ~QApp() override;

  // Called by WinMain once, after the message loop has ended; nothing by default.
  virtual void Shutdown() {}
  // The id of the name string resource (and of the class icon; the small icon has the next id).
  // Every program gives one; 0 ends the start.
  virtual UINT GetResourceId() = 0;
  // False ends the start before Initialize runs.
  virtual bool InitAccelerator() { return true; }
  // False ends the start before the message loop runs.
  virtual bool Initialize() { return true; }

  static QApp* GetApp();

  // The start-up steps above; false when InitAccelerator or Initialize refused. Throws
  // QGenException 104 for a resource id 0 and QString::LoadString's exception for a missing name.
  bool InitApp(HINSTANCE instance, const char* command_line, int show_command);

  HINSTANCE GetInstance() const;
  // What GetResourceId answered at start-up (0 before).
  UINT GetNameResourceId() const { return m_resourceId; }
  int GetShowCommand() const { return m_showCommand; }
  const std::string& GetCommandLine() const { return m_commandLine; }
  const std::string& GetAppName() const { return m_appName; }
  // The loop's accelerator table, for QAccelerator::Register.
  HACCEL* GetAccelTableSlot() { return &m_accelTable; }

  // The objects being created, each taken over by the first message its new window gets: a
  // window (QWinBase, under the window lock) or a modal dialog (QDialogBase::DoModal).
  QWinBase* m_windowUnderCreation = nullptr;
  QDialogBase* m_dialogUnderCreation = nullptr;

 private:
  int m_showCommand = 0;
  UINT m_resourceId = 0;
  std::string m_commandLine;
  std::string m_appName;
};
