// The form server's process-wide object: the log, the accelerator table, the utility window, the
// class factory, the handle of the add-in's utility window, the list of open forms and the
// address-book component. The program KrFormServer wraps it in its application object; the
// mail-client stand-in hosts it on its own main thread. Exactly one exists at a time (Current).
//
// Everything runs on the thread that built the object: COM, MAPI, the windows and every call of
// the forms; nothing is locked. Start-up is the constructor (log), InitAccelerator, Initialize;
// the end is the utility window's destruction (the last form and lock gone, the add-in's or an
// installer's close request), which calls the owner's end handler; Shutdown (also run by the
// destructor) takes down what Initialize built, once.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "addressbook/KrAddressBookLib.h"
#include "legacy/qbase/File/QLog.h"
#include "legacy/qbase/Utility/QAccelerator.h"
#include "platform/base/types.h"
#include "platform/window/window_types.h"

class KrClassFactory;
class KrFormServer;
class KrUtilityWin;

// The form class's CLSID, {E769C6A4-DE2D-4F7B-8339-A0A42918AD83}.
inline constexpr CLSID CLSID_KrFormServer = {
    0xE769C6A4, 0xDE2D, 0x4F7B, {0x83, 0x39, 0xA0, 0xA4, 0x29, 0x18, 0xAD, 0x83}};

class KrFormServerProcess {
 public:
  // Called once when the utility window is destroyed after a successful start: the program
  // posts its quit message, a host notes the end. Not called for a failed start (Initialize
  // answers false instead).
  using EndHandler = std::function<void()>;

  // Opens the log in the private temporary folder (none without one).
  explicit KrFormServerProcess(EndHandler onEnd);
  KrFormServerProcess(const KrFormServerProcess&) = delete;
  KrFormServerProcess& operator=(const KrFormServerProcess&) = delete;
  // Shutdown, then the log is closed.
  virtual ~KrFormServerProcess();

  // The object alive on this process (null when none).
  static KrFormServerProcess* Current();

  // Builds and registers the 22 accelerators into `slot` (and keeps them here); true.
  bool InitAccelerator(HACCEL* slot);
  // The start-up steps: text table, country codes, utility window, the add-in's window, MAPI,
  // class factory, GDI+. False after the critical-error box and the tear-down when one fails.
  bool Initialize();
  // Takes down the factory (revoking the class), the utility window and MAPI; each once, MAPI
  // only when it was started. Idempotent.
  void Shutdown();

  void AddFormServer(KrFormServer* form);
  // Nothing when the form is not listed.
  void RemoveFormServer(KrFormServer* form);
  // Each open form in turn gets the status texts of one message.
  void UpdateStatusWindow(const char* messageId, const char* recipients, const char* statuses);
  // Each open compose form with a frame is told the account changed.
  void NotifyAccountChanges();
  // Each open form is closed without saving and its frame destroyed.
  void CloseAllWindows();
  // Fills an empty holder with the process's address-book component (one per process, created
  // and initialised on first use; the holder gets its own reference). E_FAIL with the holder
  // emptied when it cannot be created or initialised.
  HRESULT GetAddressBook(IKrAddressBook** holder);

  // The accelerator table's turn for a keyboard message, towards the message's own window; true
  // when it became a command. The framework's walk (the focused control and its parents) comes
  // first: the program's PreTranslateMessage, or DispatchInProgramOrder below.
  bool TranslateAccelerator(MSG* msg) const;
  // One message of a loop that is not the program's: the framework's walk, the accelerator table,
  // the active window's dialog keys, then translation and dispatch.
  void DispatchInProgramOrder(MSG* msg) const;

  HWND GetAddinWindow() const { return m_addinWindow; }
  bool IsClassFactoryGone() const { return m_factory == nullptr; }
  KrClassFactory* GetClassFactory() const { return m_factory; }
  KrUtilityWin* GetUtilityWindow() const { return m_utilityWindow; }
  HACCEL GetAccelTable() const { return m_accelerator.GetHandle(); }
  size_t GetFormCount() const { return m_forms.size(); }
  bool IsListed(const KrFormServer* form) const;
  // The log file's path ("" when the run has none).
  const std::string& GetLogPath() const { return m_logPath; }

  // The utility window while the class factory may still ask it to close; taking it withdraws
  // it, so the close request is made once.
  KrUtilityWin* TakeUtilityWindowForClose();
  // From the utility window's WM_DESTROY.
  void OnUtilityWindowDestroyed();

  // One log entry (level, "Class::Method", text); nothing without a log file.
  void Log(int level, const char* method, const std::string& text);

  // The log level setting as the log's mask: 0 nothing, 1 and 4 failures, 2 and 3 more, 5 all.
  static int LevelMaskFor(DWORD logLevel);
  // The add-in's utility window, by its current and three older class and title pairs; 0.
  static HWND FindAddinWindow();

 protected:
  // The class object Initialize registers.
  virtual KrClassFactory* MakeClassFactory();

 private:
  void OpenLog();
  // The critical-error box with the application name as title.
  void ShowCriticalError(HWND owner);
  // The box, then the tear-down: the start failed.
  bool FailStart(HWND owner);

  EndHandler m_onEnd;
  QLog m_log;
  bool m_hasLog = false;
  std::string m_logPath;
  QAccelerator m_accelerator;
  KrUtilityWin* m_utilityWindow = nullptr;
  KrUtilityWin* m_publishedUtilityWindow = nullptr;
  KrClassFactory* m_factory = nullptr;
  HWND m_addinWindow = nullptr;
  std::vector<KrFormServer*> m_forms;
  IKrAddressBook* m_addressBook = nullptr;
  bool m_mapiStarted = false;
  bool m_started = false;  // Initialize got through; the window's end is the process's end
  bool m_ended = false;
  ULONG_PTR m_gdiplusToken = 0;
  std::string m_appName;
  std::string m_criticalText;
};
