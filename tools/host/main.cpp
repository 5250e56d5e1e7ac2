// kr_host: the stand-in for the mail client and its add-in. It publishes the add-in's utility
// window, registers the engine, creates the engine's application object over COM as the add-in
// does, and plays a script of commands (see HostScript.h), printing the result of every call and a
// line for every message whose state changed after each notice from the engine.
//
//   kr_host [--engine PATH] [--sender MSISDN] [--app-name NAME] [--app-version VERSION]
//           [--no-register] [--engine-script] [--profile FIXTURE] SCRIPT
//
// SCRIPT is a file, read whole and checked before anything runs, or "-" for standard input, whose
// lines run as they arrive (a test can act between them). The engine defaults to the KrServer
// program beside kr_host. Exit code: 0 when every command could run, 1 when one could not (the
// engine unreachable, a wait that ran out), 2 for a bad command line or script.
//
// Like the mail client, it offers its automation object "Outlook.Application" in process, whose
// items show their own window when displayed (Properties of a contact in the address book's
// viewer or in Check Names).
//
// It can also host the form server in process ("formserver start"), as the mail client would
// start the KrFormServer program, and send the add-in's commands to whichever form server is up
// ("addin-send"). With --profile it logs on to a MAPI profile built from the fixture in the
// sandbox and plays the mail client's side of the forms (tools/host/forms/HostForms.h). The main
// thread pumps its queue whenever it waits, in the program's order, so
// the hosted form server's windows work and a UI script can drive them.
//
// With --engine-script, the UI script in KR_UI_SCRIPT is the engine's (the engine inherits the
// variable when it is started); kr_host follows none itself, its boxes get their default buttons.
// Without it, the script is kr_host's own (the forms it hosts), and the engine gets none.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/krserver/cache/CAddinUtilityWindow.h"
#include "platform/base/process_facts.h"
#include "platform/com/com_runtime.h"
#include "platform/controls/interaction.h"
#include "platform/display/display.h"
#include "platform/gdi/text.h"
#include "platform/mapi/outlook_application.h"
#include "platform/sync/thread_ids.h"
#include "platform/window/message.h"
#include "tools/host/EngineClient.h"
#include "tools/host/HostFormServer.h"
#include "tools/host/HostRunner.h"
#include "tools/host/HostScript.h"
#include "tools/host/forms/HostForms.h"

namespace {

int Usage(const char* why) {
  std::fprintf(stderr,
               "kr_host: %s\nusage: kr_host [--engine PATH] [--sender MSISDN] [--app-name NAME] "
               "[--app-version VERSION] [--no-register] [--engine-script] [--profile FIXTURE] "
               "SCRIPT|-\n",
               why);
  return 2;
}

// Follows no script: the engine's dialogs are what the script is for.
class NoScript : public platform::InteractionProvider {
 public:
  int AnswerMessageBox(const platform::MessageBoxRequest& box) override {
    return platform::MessageBoxDefaultButton(box.style);
  }
};

std::string DefaultEngine() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : (self.parent_path() / "KrServer").string();
}

// Thread messages of the script reader: a line (lParam: a new std::string), the end of input.
constexpr UINT kScriptLine = WM_APP + 0x301;
constexpr UINT kScriptEnd = WM_APP + 0x302;
constexpr UINT kDisplayGone = WM_APP + 0x303;

// Runs on the main thread with the window up; answers the exit code. The main thread pumps its
// queue between commands and while it waits for the next line, so a form server it hosts keeps
// working.
int Play(krhost::HostRunner& runner, krhost::HostFormServer& formServer,
         const std::string& script) {
  auto runLine = [&](const krhost::HostCommand& command, const std::string& text) {
    std::printf("> %s\n", text.c_str());
    std::fflush(stdout);
    return runner.Run(command);
  };
  if (script != "-") {
    std::ifstream in(script, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "kr_host: cannot read %s\n", script.c_str());
      return 2;
    }
    std::ostringstream whole;
    whole << in.rdbuf();
    std::vector<krhost::HostCommand> commands;
    std::string error;
    if (!krhost::ParseHostScript(whole.str(), &commands, &error)) {
      std::fprintf(stderr, "kr_host: %s: %s\n", script.c_str(), error.c_str());
      return 2;
    }
    std::vector<std::string> lines;
    std::istringstream split(whole.str());
    for (std::string line; std::getline(split, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    for (const krhost::HostCommand& command : commands) {
      formServer.Pump();
      if (runner.MailClientEnded()) return 0;
      if (!runLine(command, lines[static_cast<size_t>(command.line - 1)])) return 1;
    }
    formServer.Pump();
    return 0;
  }
  // Standard input is read on a thread of its own; its lines arrive as thread messages.
  const DWORD mainThread = GetCurrentThreadId();
  MSG make;
  PeekMessageA(&make, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists before the first post
  std::thread reader([mainThread] {
    for (std::string line; std::getline(std::cin, line);) {
      auto* copy = new std::string(line);
      if (!PostThreadMessageA(mainThread, kScriptLine, 0, reinterpret_cast<LPARAM>(copy))) {
        delete copy;
        return;
      }
    }
    PostThreadMessageA(mainThread, kScriptEnd, 0, 0);
  });
  // A run that ends early leaves the reader blocked on its input; the process end takes it.
  reader.detach();
  // The end of the desktop session its windows were on ends the mail client too; this thread
  // owns no window, so the display tells it here.
  platform::display::WhenLost([mainThread] { PostThreadMessageA(mainThread, kDisplayGone, 0, 0); });
  std::deque<std::string> pending;
  bool ended = false;
  struct ClearHook {
    krhost::HostFormServer& formServer;
    ~ClearHook() { formServer.SetThreadMessageHook(nullptr); }
  } clearHook{formServer};
  formServer.SetThreadMessageHook([&](const MSG& msg) {
    if (msg.message == kScriptLine) {
      std::string* line = reinterpret_cast<std::string*>(msg.lParam);
      pending.push_back(std::move(*line));
      delete line;
      return true;
    }
    if (msg.message == kDisplayGone) return true;  // seen by the loop through Lost()
    if (msg.message == kScriptEnd) {
      ended = true;
      return true;
    }
    return false;
  });
  for (;;) {
    // The mail window closed by WM_CLOSE ends the mail client.
    if (runner.MailClientEnded()) return 0;
    // So does the end of the desktop session its windows were on.
    if (platform::display::Lost()) {
      std::printf("kr_host: the display is gone\n");
      std::fflush(stdout);
      return 1;
    }
    if (pending.empty()) {
      if (ended) break;
      formServer.WaitPumping(INFINITE);
      continue;
    }
    const std::string line = pending.front();
    pending.pop_front();
    krhost::HostCommand command;
    bool skipped = false;
    std::string error;
    if (!krhost::ParseHostLine(line, &command, &skipped, &error)) {
      std::printf("kr_host: %s\n", error.c_str());
      std::fflush(stdout);
      return 2;
    }
    if (!skipped && !runLine(command, line)) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  krhost::EngineSettings settings;
  settings.enginePath = DefaultEngine();
  std::string sender;
  std::string script;
  bool doRegister = true;
  std::string profile;
  bool engineScript = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    if (arg == "--engine") {
      if (!value(&settings.enginePath)) return Usage("--engine needs a path");
    } else if (arg == "--sender") {
      if (!value(&sender)) return Usage("--sender needs a number");
    } else if (arg == "--app-name") {
      if (!value(&settings.appName)) return Usage("--app-name needs a name");
    } else if (arg == "--app-version") {
      if (!value(&settings.appVersion)) return Usage("--app-version needs a version");
    } else if (arg == "--profile") {
      if (!value(&profile)) return Usage("--profile needs a fixture file");
    } else if (arg == "--no-register") {
      doRegister = false;
    } else if (arg == "--engine-script") {
      engineScript = true;
    } else if (script.empty() && (arg == "-" || arg[0] != '-')) {
      script = arg;
    } else {
      return Usage(("unknown argument " + arg).c_str());
    }
  }
  if (script.empty()) return Usage("no script given");
  std::error_code error;
  const std::filesystem::path engine = std::filesystem::absolute(settings.enginePath, error);
  if (error || !std::filesystem::exists(engine)) {
    std::fprintf(stderr, "kr_host: no engine program at \"%s\"\n", settings.enginePath.c_str());
    return 2;
  }
  settings.enginePath = engine.lexically_normal().string();

  NoScript noScript;
  if (engineScript) {
    platform::SetInteractionProvider(&noScript);
  } else if (std::getenv("KR_UI_SCRIPT") != nullptr) {
    // The script is this process's: its driver reads it now, and the programs started from here
    // (the engine, by COM) do not inherit it.
    platform::GetInteractionProvider();
    unsetenv("KR_UI_SCRIPT");
  }

  if (FAILED(CoInitialize(nullptr))) {
    std::fprintf(stderr, "kr_host: COM could not be initialised\n");
    return 1;
  }
  DWORD outlook = 0;
  const bool offered = SUCCEEDED(platform::mapi::RegisterOutlookApplication(
      &outlook, platform::mapi::OutlookItemDisplay::kShowForm));
  int code = 1;
  {
    // The add-in's window is up before the engine starts: the engine looks for it once, when it
    // is initialised.
    CAddinUtilityWindow window;
    if (window.Start() != S_OK) {
      std::fprintf(stderr, "kr_host: the utility window could not be created\n");
    } else {
      std::printf("kr_host: utility window up\n");
      std::fflush(stdout);
      krhost::EngineClient client(settings);
      {
        krhost::HostRunner runner(client, window, sender);
        krhost::HostFormServer formServer(window.GetSafeHwnd());
        runner.SetFormServer(&formServer);
        // The engine is registered before the first command that needs it, so a script of the
        // mail window's and the form server's commands starts no engine program.
        if (doRegister) runner.SetRegistration([&client] { return client.Register(); });
        krhost::HostForms forms([&formServer](DWORD ms) { formServer.WaitPumping(ms); });
        // A mail client has drawn its own windows before it opens an item: the fonts load
        // while the profile logs on.
        if (!profile.empty()) platform::gdi::PrepareTextInBackground();
        if (profile.empty() || forms.LogOn(profile)) {
          if (!profile.empty()) runner.SetForms(&forms);
          code = Play(runner, formServer, script);
        }
        forms.LogOff();
      }
      client.Release();
      window.Stop();
    }
  }
  if (offered) platform::mapi::RevokeOutlookApplication(outlook);
  CoUninitialize();
  if (engineScript) platform::SetInteractionProvider(nullptr);
  return code;
}
