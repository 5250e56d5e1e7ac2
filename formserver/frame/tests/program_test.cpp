// The program KrFormServer as a child process, with this test as the add-in (its utility window
// lives here) and a second process that tries to command it in the add-in's name.
#include <filesystem>

#include "formserver/frame/tests/child_process.h"
#include "formserver/frame/tests/formserver_fixture.h"

namespace {

namespace fs = std::filesystem;

using fstest::Child;
using fstest::WaitUntil;

// Looks the window up afresh by class and title on each call and gives null while there is none,
// so it serves both as a wait condition and as a check that no window came up.
HWND FormServerWindow() {
  return FindWindowA(kKrUtilityWinClass, kKrUtilityWinTitle);
}

class ProgramTest : public fstest::FormServerTest {
 protected:
  std::string Output() const { return platform::testing::ReadFile(sandbox_.Path("child.out")); }
  // Starts the program with the switch that COM passes to a local server it launches. Its output
  // goes to the file that Output() reads back for failure messages.
  std::unique_ptr<Child> Run() {
    return std::make_unique<Child>(std::vector<std::string>{KR_FORMSERVER, "-Embedding"},
                                   sandbox_.Path("child.out"));
  }
  std::string Endpoint() const { return platform::com::ClassEndpointPath(CLSID_KrFormServer); }
  std::string ServerLog() const {
    return platform::testing::ReadFile(sandbox_.Path("temp/Korvanta/KrFormServer0.log"));
  }
  // The running program's window, once it is up.
  std::unique_ptr<Child> RunUntilUp() {
    auto child = Run();
    // The wait also ends when the child has died, so a failed start is reported at once with its
    // output instead of running into the timeout.
    EXPECT_TRUE(WaitUntil([&] { return FormServerWindow() != nullptr || !child->Running(); }));
    EXPECT_TRUE(child->Running()) << Output();
    // The window alone does not show that COM clients can connect. Waiting for the endpoint too
    // lets a test call CoCreateInstance right after this returns.
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(Endpoint()); }));
    return child;
  }
  // Sends a command without payload and returns the window's own answer. SendMessage comes back
  // only after the message is handled, so the structure may live on the stack.
  LRESULT SendTo(HWND window, ULONG_PTR command) {
    COPYDATASTRUCT copy{};
    copy.dwData = command;
    return SendMessageA(window, WM_COPYDATA, reinterpret_cast<WPARAM>(addinWindow_),
                        reinterpret_cast<LPARAM>(&copy));
  }
};

// The add-in is started first so that exit code 2 can only be blamed on the country codes; a
// missing add-in window ends with the same code and text.
TEST_F(ProgramTest, FailingCountryCodesEndTheStartWithExitCode2) {
  StartAddin();
  fstest::MakeInstallRoot(sandbox_, KR_COUNTRYCODES_FAILING);
  auto child = Run();
  EXPECT_EQ(child->Wait(), 2);
  EXPECT_NE(Output().find("A critical error has occurred."), std::string::npos) << Output();
  EXPECT_FALSE(fs::exists(Endpoint()));
  EXPECT_NE(ServerLog().find("Could not initialize KrCountryCodes.dll"), std::string::npos);
}

TEST_F(ProgramTest, NoAddinWindowEndsTheStartWithExitCode2) {
  auto child = Run();
  EXPECT_EQ(child->Wait(), 2);
  EXPECT_NE(Output().find("A critical error has occurred."), std::string::npos) << Output();
  EXPECT_FALSE(fs::exists(Endpoint()));
  EXPECT_EQ(FormServerWindow(), nullptr);
}

TEST_F(ProgramTest, CommandsFromTheAddinAndFromAnImpostor) {
  StartAddin();
  auto child = RunUntilUp();
  const HWND window = FormServerWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(SendTo(window, KrCmdNotifyAccountChanges), 1);
  EXPECT_EQ(SendTo(window, KrCmdCloseAllWindows), 1);
  // A number that is answered with 0, in contrast to the two commands above that are answered with
  // 1.
  EXPECT_EQ(SendTo(window, 7), 0);
  EXPECT_TRUE(child->Running()) << "closing no form leaves the program running";

  // Another process writes the add-in's handle into wParam.
  const std::string impostorOut = sandbox_.Path("impostor.out");
  Child impostor({KR_ADDIN_SENDER, std::to_string(reinterpret_cast<uintptr_t>(addinWindow_)), "5"},
                 impostorOut);
  // The sender is expected to exit with 0 even though its command is refused, so the refusal has
  // to be read from the result it prints.
  EXPECT_EQ(impostor.Wait(), 0);
  const std::string said = platform::testing::ReadFile(impostorOut);
  EXPECT_NE(said.find("result 0"), std::string::npos) << said;
  // The log must name the process that really sent the message, although wParam carried the
  // add-in's valid handle.
  EXPECT_NE(ServerLog().find("from process " + std::to_string(impostor.pid())), std::string::npos)
      << ServerLog();

  // The installer's close request: the program ends by itself.
  PostMessageA(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(child->Wait(), 0) << Output();
  EXPECT_FALSE(fs::exists(Endpoint()));
}

TEST_F(ProgramTest, TheLastFormReleasedEndsTheProgram) {
  StartAddin();
  fstest::SetText("Software\\Classes\\CLSID\\{E769C6A4-DE2D-4F7B-8339-A0A42918AD83}\\LocalServer32",
                  "", KR_FORMSERVER);
  auto child = RunUntilUp();
  IDispatch* form = nullptr;
  // A fatal check, because the pointer is used below. The child is already up, and its exit after
  // the release shows that the form lived in it.
  ASSERT_EQ(CoCreateInstance(CLSID_KrFormServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&form)),
            S_OK);
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(child->Running());
  form->Release();
  EXPECT_EQ(child->Wait(), 0) << Output();
  EXPECT_NE(ServerLog().find("_ulObjCounter = 0"), std::string::npos);
}

}  // namespace
