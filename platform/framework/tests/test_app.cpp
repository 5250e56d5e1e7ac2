// A program around the framework's app, for the tests of its start and end. The first argument
// picks the behaviour:
//   exit-code N   starts without a main window and ends with ExitInstance's N
//   automation    marked as started for automation: keeps running without a main window until
//                 its helper window (title "KrFrameworkTestApp") is closed, then exits with 7
//   fail-start    InitInstance fails; ExitInstance answers 3
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/framework/afx_app.h"

namespace {

class CHelperWnd : public CWnd {
 protected:
  void OnClose() { PostQuitMessage(7); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CHelperWnd, CWnd)
ON_WM_CLOSE()
END_MESSAGE_MAP()

class CTestApp : public CWinApp {
 public:
  CTestApp() : CWinApp("Framework test app") {}

  BOOL InitInstance() override {
    const char* mode = std::strtok(m_strCmdLine.data(), " ");
    if (mode == nullptr) return FALSE;
    mode_ = mode;
    if (mode_ == "exit-code") {
      const char* n = std::strtok(nullptr, " ");
      code_ = n ? std::atoi(n) : 0;
    } else if (mode_ == "automation") {
      AfxOleSetUserCtrl(FALSE);
      // Not the main window: the run must stay alive by the mark alone.
      helper_.CreateEx(0, nullptr, "KrFrameworkTestApp", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                       nullptr);
    } else if (mode_ == "fail-start") {
      code_ = 3;
      return FALSE;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return TRUE;
  }

  int ExitInstance() override {
    CWinApp::ExitInstance();
    return mode_ == "automation" ? m_nExitCode : code_;
  }

 private:
  std::string mode_;
  int code_ = 0;
  CHelperWnd helper_;
};

CTestApp the_app;

}  // namespace

int main(int argc, char** argv) {
  return AfxRunMain(argc, argv);
}
