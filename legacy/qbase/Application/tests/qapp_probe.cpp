// A program on QApp for the start-up tests, run as a child process:
//   qapp_probe <case> <log file>
// Each step it reaches is appended to the log file as one line, and so is the whole exit code.
// Cases: "zero-id" (GetResourceId answers 0), "no-name" (an id without a string), "no-accel"
// (InitAccelerator refuses), "quit=<n>" (a window's timer posts WM_QUIT n), "throw" (Initialize
// throws something that is no QException).
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "legacy/qbase/Application/QApp.h"
#include "legacy/qbase/Application/QGlobalData.h"
#include "legacy/qbase/Utility/QAccelerator.h"
#include "legacy/qbase/Utility/QString.h"
#include "legacy/qbase/Window/QWinBase.h"
#include "platform/base/process_exit.h"
#include "platform/base/process_facts.h"
#include "platform/sync/processes.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace {

constexpr UINT kNameId = 100;
constexpr UINT kIdWithoutString = 150;

std::vector<std::string> Arguments() {
  return platform::SplitCommandLine(GetCommandLineA());
}

class ProbeLog {
 public:
  void Open(const std::string& path) { m_path = path; }
  void Write(const std::string& line) const {
    if (m_path.empty()) return;
    if (FILE* file = std::fopen(m_path.c_str(), "a")) {
      std::fprintf(file, "%s\n", line.c_str());
      std::fclose(file);
    }
  }

 private:
  std::string m_path;
};

ProbeLog g_log;

// A window whose timer ends the message loop with the code it was given.
class QuitWindow : public QWinBase {
 public:
  explicit QuitWindow(int code) : m_code(code) {}
  bool PreCreate(CREATESTRUCTA& cs) override {
    cs.lpszClass = "QAppProbeWindow";
    cs.lpszName = "QApp probe";
    return true;
  }
  bool HandleMessage(HWND hwnd, UINT message, WPARAM, LPARAM, LRESULT& result, bool) override {
    if (message != WM_TIMER) return false;
    ::KillTimer(hwnd, 1);
    PostQuitMessage(m_code);
    result = 0;
    return true;
  }

 private:
  int m_code;
};

class ProbeApp : public QApp {
 public:
  ProbeApp() {
    const std::vector<std::string> args = Arguments();
    if (args.size() > 1) m_case = args[1];
    if (args.size() > 2) g_log.Open(args[2]);
    platform::SetExitLog([](const std::string& line) { g_log.Write(line); });
  }

  UINT GetResourceId() override {
    if (m_case == "zero-id") return 0;
    if (m_case == "no-name") return kIdWithoutString;
    return kNameId;
  }

  bool InitAccelerator() override {
    g_log.Write("InitAccelerator");
    if (m_case == "no-accel") return false;
    m_accelerator.SetSize(1);
    m_accelerator.Add(FVIRTKEY | FCONTROL, 'N', 10014);
    return m_accelerator.Register(GetAccelTableSlot());
  }

  bool Initialize() override {
    // Without an instance the loader reads the program's own strings.
    QString name;
    name.LoadString(kNameId);
    g_log.Write("Initialize " + name);
    if (m_case == "throw") throw std::runtime_error("not a QException");
    if (m_case.rfind("quit=", 0) == 0) {
      QGlobalData::RegisterWindowClass("QAppProbeWindow");
      m_window = std::make_unique<QuitWindow>(std::atoi(m_case.c_str() + 5));
      m_window->Create(static_cast<QWinBase*>(nullptr));
      HWND hwnd = m_window->GetHwnd();
      g_log.Write(GetClassLongPtrA(hwnd, GCLP_HICON) != 0 ? "class icon" : "no class icon");
      m_window->SetTimer(1, 1);
    }
    return true;
  }

  void Shutdown() override {
    g_log.Write("Shutdown");
    if (m_window) m_window->Destroy();
  }

 private:
  std::string m_case;
  QAccelerator m_accelerator;
  std::unique_ptr<QuitWindow> m_window;
};

}  // namespace

ProbeApp theApp;
