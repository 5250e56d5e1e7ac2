/*
 * Turns the "#" directives of UI scripts into GalleryScript records and runs each record in a
 * temporary root folder of its own. A run imports registry text, starts the optional second
 * program and the optional server, and then starts the script's program with the script passed in
 * its environment. Success is judged by the transcript and by the picture files, not by the exit
 * code alone. Helper processes belong to objects that stop them on destruction, so an early return
 * leaves none running.
 */
#include "tools/uigallery/scripted_runs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

extern char** environ;

namespace uigallery {
namespace {

namespace fs = std::filesystem;

// Splits on whitespace, so repeated blanks give no empty words and a blank text gives an empty
// list.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// A file that cannot be opened reads as an empty text. Callers rely on this when they look for
// text in an output or a transcript that may not exist yet.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Starts argv with exactly the environment env, stdin from /dev/null and stdout and stderr
// into output (opened with output_flags besides O_WRONLY | O_CREAT); its pid, or -1 when it
// could not start.
pid_t StartWithOutput(std::vector<std::string> args, std::vector<std::string> env,
                      const std::string& output, int output_flags) {
  // The pointer arrays refer to the strings in args and env. Both are taken by value, which gives
  // writable storage that lives until posix_spawn has returned.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | output_flags,
                                   0600);
  // This must follow the open of descriptor 1, since the actions run in order and stderr is made a
  // copy of the file just opened as stdout.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so args[0] has to be the program's path. It reports failure
  // through its return value, which is why errno is not read.
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Runs argv with the extra environment; the exit status, or -1 when it could not start, or -2
// when it was killed at the limit.
int Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra,
          const std::string& output, int limit_ms) {
  // The child gets the parent's environment without the entries that extra replaces and without
  // inherited KR_UI_ entries. Extra is added after the filter, so KR_UI_ values given there do
  // reach the child.
  std::vector<std::string> env_texts;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const bool replaced = std::any_of(extra.begin(), extra.end(), [&](const std::string& x) {
      // Compares names up to and including the "=". For x "KR_ROOT=/tmp/a" the first 8 characters
      // count, so "KR_ROOT=/old" is replaced while "KR_ROOT2=/old" is kept.
      return entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
    });
    if (!replaced && !entry.starts_with("KR_UI_")) env_texts.push_back(entry);
  }
  env_texts.insert(env_texts.end(), extra.begin(), extra.end());
  // Appending lets the registry imports and the program of one run share a log without wiping each
  // other's output.
  const pid_t pid = StartWithOutput(args, std::move(env_texts), output, O_APPEND);
  if (pid < 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  int status = 0;
  for (;;) {
    // WNOHANG makes the wait return at once, so the loop can check the deadline between naps of 20
    // ms. A process that has already ended is noticed before the deadline is looked at.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      // The killed child still has to be waited for, or it would stay behind as a zombie.
      waitpid(pid, &status, 0);
      return -2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A death by signal becomes 128 plus its number, for example 143 for SIGTERM (15). That cannot
  // collide with the negative results -1 and -2.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The loopback messaging server of one run: started on a copy of the data folder, stopped with
// the object.
class ServerRun {
 public:
  ~ServerRun() { Stop(); }
  // Can be called more than once: pid_ and out_ go back to -1, so a later call, or the destructor
  // after an explicit stop, finds nothing to do.
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    if (out_ >= 0) close(out_);
    out_ = -1;
  }
  // "" when it listens, else what went wrong.
  std::string Start(const std::string& program, const std::string& data, const std::string& tls) {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe for the server";
    // The server is asked for port 0, and the port it really uses is read back from its output
    // below.
    std::vector<std::string> args = {program, "--port", "0", "--data", data, "--tls-selfsign", tls};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its copy of the write end. Otherwise the pipe would stay open after
    // the server died, and read would not report the end.
    close(fds[1]);
    out_ = fds[0];
    if (rc != 0) {
      pid_ = -1;
      return "the server could not be started";
    }
    std::string said;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits for the whole line, not just its start, because a read can end in the middle of it.
    // The newline is searched from the marker on, so an earlier line's newline does not count.
    while (said.find("msgserver listening on ") == std::string::npos ||
           said.find('\n', said.find("msgserver listening on ")) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return "the server did not start listening";
      // Waiting at most a second at a time brings the loop back to the deadline check even when
      // the server prints nothing.
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 1000) < 0) return "the server's output could not be read";
      // POLLHUP counts as readable, so that read is reached, returns 0 and reports a server that
      // ended.
      if (!(p.revents & (POLLIN | POLLHUP))) continue;
      char buffer[512];
      const ssize_t n = read(out_, buffer, sizeof buffer);
      if (n <= 0) return "the server ended at start";
      said.append(buffer, static_cast<size_t>(n));
    }
    const size_t ca = said.find("msgserver CA: ");
    // The marker is 14 characters long, and the rest of its line is the path. The line is
    // optional: if it has not been read by now, ca_file_ stays empty.
    if (ca != std::string::npos) ca_file_ = said.substr(ca + 14, said.find('\n', ca) - ca - 14);
    const size_t at = said.find("msgserver listening on ");
    const std::string url = said.substr(at + 23, said.find('\n', at) - at - 23);
    port_ = std::atoi(url.substr(url.rfind(':') + 1).c_str());
    return port_ > 0 ? "" : "the server named no port";
  }
  int port() const { return port_; }
  const std::string& ca_file() const { return ca_file_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int port_ = 0;
  std::string ca_file_;
};

// The first account of the server's accounts file: its id and authid.
void FirstAccount(const std::string& accounts, std::string* id, std::string* authid) {
  // The first "[account ...]" header sets the id, and the search ends at that section's authid or
  // at the next section. An account without an authid line therefore leaves *authid as it was.
  // Both strings must come in empty.
  std::istringstream in(accounts);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The prefix has 9 characters and the closing bracket one more, so "[account 42]" with its 12
    // characters gives 2 characters from position 9: "42".
    if (id->empty() && line.starts_with("[account ") && line.ends_with("]")) {
      *id = line.substr(9, line.size() - 10);
    } else if (!id->empty() && line.find("authid") == 0 && line.find('=') != std::string::npos) {
      std::string value = line.substr(line.find('=') + 1);
      value.erase(0, value.find_first_not_of(" \t"));
      *authid = value;
      return;
    } else if (!id->empty() && line.starts_with("[")) {
      return;
    }
  }
}

// A name that can stand for a picture file: letters, digits, "-" and "_" only.
bool IsPlainName(const std::string& name) {
  // The empty name needs its own test because all_of is true for an empty range.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
  });
}

// The second program of a script, running beside the script's program in its sandbox.
class Companion {
 public:
  ~Companion() { Stop(); }
  // "" once it runs (and has written the ready text, when one is given), else what went wrong.
  std::string Start(const std::vector<std::string>& args, const std::vector<std::string>& extra,
                    const std::string& output, const std::string& ready, int limit_ms) {
    // Inherited sandbox, artefact and script settings are dropped first, so the second program
    // sees only those handed over in extra.
    std::vector<std::string> env_texts;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.starts_with("KR_UI_") || entry.starts_with("KR_ROOT=") ||
          entry.starts_with("KR_ARTEFACTS="))
        continue;
      env_texts.push_back(entry);
    }
    env_texts.insert(env_texts.end(), extra.begin(), extra.end());
    pid_ = StartWithOutput(args, std::move(env_texts), output, O_TRUNC);
    if (pid_ < 0) return "the second program could not be started";
    if (ready.empty()) return {};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    // The output file is read again in full on each round, so the ready text is found even when it
    // was written in several pieces.
    while (ReadWhole(output).find(ready) == std::string::npos) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // The process has been reaped here. Clearing pid_ keeps Stop from signalling a number the
        // system may have given to another process.
        pid_ = -1;
        return "the second program ended before it was ready";
      }
      if (std::chrono::steady_clock::now() >= deadline)
        return "the second program did not get ready";
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    // Waits again when a signal interrupts the call, so the child is reaped before Stop returns.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// "{here}" and "{<name>}" in an argument of the second program; false for an unknown name.
bool ExpandArgument(std::string* argument, const std::string& here,
                    const std::map<std::string, std::string>& programs, std::string* unknown) {
  // Replaces one placeholder per round. With here "/s", "{here}/a.txt" has its braces at 0 and 5,
  // so the name is the 4 characters between them and the result is "/s/a.txt". A "{" with no "}"
  // after it is left as it stands and is no error.
  for (size_t open; (open = argument->find('{')) != std::string::npos;) {
    const size_t close = argument->find('}', open);
    if (close == std::string::npos) return true;
    const std::string name = argument->substr(open + 1, close - open - 1);
    std::string value;
    if (name == "here") {
      value = here;
    } else if (const auto named = programs.find(name); named != programs.end()) {
      value = named->second;
    } else {
      *unknown = name;
      return false;
    }
    argument->replace(open, close - open + 1, value);
  }
  return true;
}

}  // namespace

// Clearing old pictures, checking for new ones and reporting the path all go through this
// function, so the three agree on the place.
std::string WindowPicturePath(const GalleryScript& script, const std::string& window) {
  return script.deliverable + "/scripted/" + window + ".png";
}

std::vector<GalleryScript> ReadGalleryScripts(const std::string& folder,
                                              std::vector<std::string>* problems) {
  std::vector<GalleryScript> scripts;
  std::error_code ec;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.is_regular_file() && entry.path().extension() == ".uiscript")
      files.push_back(entry.path());
  // Directory order is unspecified. Sorting gives the same order of runs and problems each time.
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    GalleryScript script;
    script.path = file.string();
    std::istringstream in(ReadWhole(script.path));
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Other lines are passed over rather than ending the search, so a directive counts wherever
      // it stands in the script. A repeated directive replaces the earlier one, except
      // "registry:", which adds a file each time.
      if (!line.starts_with("#")) continue;
      const auto words = Words(line.substr(1));
      if (words.empty()) continue;
      if (words[0] == "gallery:" && (words.size() == 3 || words.size() == 2)) {
        script.deliverable = words[1];
        // An id that is left out or is not a number becomes 0, and the check below accepts that
        // only when windows are named.
        script.template_id = words.size() == 3 ? std::atoi(words[2].c_str()) : 0;
      } else if (words[0] == "with:" && words.size() >= 2) {
        script.with.assign(words.begin() + 1, words.end());
      } else if (words[0] == "with-ready:" && words.size() >= 2) {
        // The text is cut from the raw line, not joined from the words, so blanks inside it are
        // kept. The prefix has 11 characters, and the word count ensures that something follows
        // it.
        const std::string rest = line.substr(line.find("with-ready:") + 11);
        script.with_ready = rest.substr(rest.find_first_not_of(" \t"));
      } else if (words[0] == "windows:" && words.size() >= 2) {
        script.windows.assign(words.begin() + 1, words.end());
      } else if (words[0] == "run:" && words.size() >= 2) {
        script.run.assign(words.begin() + 1, words.end());
      } else if (words[0] == "registry:" && words.size() == 2) {
        script.registry_files.push_back((file.parent_path() / words[1]).string());
      } else if (words[0] == "msgserver:" && words.size() == 2) {
        script.msgserver_data = (file.parent_path() / words[1]).string();
      }
    }
    // The deliverable becomes a folder name below the output folder, so separators and ".." are
    // refused.
    const bool plain_name = !script.deliverable.empty() &&
                            script.deliverable.find_first_of("/\\") == std::string::npos &&
                            script.deliverable.find("..") == std::string::npos;
    const bool windows_named =
        !script.windows.empty() &&
        std::all_of(script.windows.begin(), script.windows.end(), IsPlainName);
    // A script needs a usable deliverable, a program to run, and either a positive template id or
    // window names that are all plain. Later code relies on this when it reads run[0] without a
    // check.
    if (!plain_name || (script.template_id <= 0 && !windows_named) || script.run.empty()) {
      problems->push_back(script.path +
                          ": needs \"# gallery: <deliverable> <id>\" (or \"# gallery: "
                          "<deliverable>\" with \"# windows: <name>...\") and "
                          "\"# run: <program> ...\" lines");
      continue;
    }
    scripts.push_back(std::move(script));
  }
  return scripts;
}

// The order matters: registry text first, then the second program, then the server, whose port has
// to be known before its settings can be written, and the script's program last. Each failure
// returns a text and leaves *picture empty.
std::string RunGalleryScript(const GalleryScript& script, const ScriptRunSettings& settings,
                             std::string* picture) {
  picture->clear();
  const auto program = settings.programs.find(script.run[0]);
  if (program == settings.programs.end()) return "no program \"" + script.run[0] + "\" was given";

  std::string root = (fs::temp_directory_path() / "kr-gallery-XXXXXX").string();
  // mkdtemp replaces the X characters inside root itself, so root names the real folder from here
  // on.
  if (!mkdtemp(root.data())) return "no sandbox root could be made";
  const std::string log = root + "/run.log";
  const std::vector<std::string> sandbox = {"KR_ROOT=" + root};
  for (const auto& reg : script.registry_files) {
    if (Spawn({settings.regtool, "import", reg}, sandbox, log, settings.process_limit_ms) != 0) {
      fs::remove_all(root);
      return "the registry fixture " + reg + " could not be imported";
    }
  }
  const std::string relative =
      script.windows.empty()
          ? script.deliverable + "/scripted/" + std::to_string(script.template_id) + ".png"
          : WindowPicturePath(script, script.windows[0]);
  const std::string target = settings.out_folder + "/" + relative;
  std::error_code ec;
  fs::create_directories(fs::path(target).parent_path(), ec);
  // Pictures of an earlier run are removed first. Only then does a file found after the run show
  // that this run drew it.
  fs::remove(target, ec);
  for (const auto& window : script.windows)
    fs::remove(settings.out_folder + "/" + WindowPicturePath(script, window), ec);

  // The second program first, in the same sandbox.
  Companion companion;
  if (!script.with.empty()) {
    const auto with_program = settings.programs.find(script.with[0]);
    std::string why;
    if (with_program == settings.programs.end())
      why = "no program \"" + script.with[0] + "\" was given";
    std::vector<std::string> with_args = script.with;
    // With no such program the path is left empty. It is never started, because why is already set
    // and skips both the expansion and the start.
    with_args[0] = with_program == settings.programs.end() ? "" : with_program->second;
    const std::string here = fs::path(script.path).parent_path().string();
    for (size_t i = 1; why.empty() && i < with_args.size(); ++i) {
      std::string unknown;
      if (!ExpandArgument(&with_args[i], here, settings.programs, &unknown))
        why = "the with line names no given program \"" + unknown + "\"";
    }
    if (why.empty())
      why = companion.Start(with_args, sandbox, root + "/with.log", script.with_ready,
                            settings.process_limit_ms);
    if (!why.empty()) {
      // Stops the second program before its sandbox folder is removed.
      companion.Stop();
      fs::remove_all(root, ec);
      return why;
    }
  }

  std::vector<std::string> extra_env;
  ServerRun server;
  if (!script.msgserver_data.empty()) {
    const auto server_program = settings.programs.find("msgserver");
    if (server_program == settings.programs.end()) {
      fs::remove_all(root);
      return "no program \"msgserver\" was given";
    }
    const std::string data = root + "/server";
    const std::string install = root + "/install";
    // The server works on a copy, so a run does not change the script's own data folder.
    fs::copy(script.msgserver_data, data, fs::copy_options::recursive, ec);
    fs::create_directories(install, ec);
    // With skip_existing the first folder in the list wins when two of them hold the same file.
    for (const auto& from : settings.install_from)
      fs::copy(from, install, fs::copy_options::recursive | fs::copy_options::skip_existing, ec);
    // From here a failure is carried in why, and each later check keeps the first one. The
    // settings file is written either way but imported only while why is empty.
    std::string why = server.Start(server_program->second, data, root + "/tls");
    std::string account, authid;
    FirstAccount(ReadWhole(data + "/accounts.txt"), &account, &authid);
    if (why.empty() && account.empty()) why = "the server's data has no account";
    const std::string key = "HKEY_CURRENT_USER\\Software\\Korvanta\\OutlookAddin\\2.0";
    const std::string seed = root + "/server.reg";
    std::ofstream(seed) << "REGEDIT4\n\n[" << key << "]\n\"InstallRoot\"=\"" << install
                        << "\"\n\"DefaultAccount\"=\"" << account << "\"\n\n[" << key
                        << "\\Core]\n\"RemoteHost\"=\"127.0.0.1:" << server.port()
                        << "\"\n\"DocRoot\"=\"/\"\n\"DocName\"=\"kr\"\n"
                        << "\"UrlSecurity\"=dword:00000001\n\n[" << key
                        << "\\Accounts]\n\"SPID\"=\"SP1\"\n\n[" << key << "\\Accounts\\" << account
                        << "]\n\"AuthId\"=\"" << authid << "\"\n";
    if (why.empty() &&
        Spawn({settings.regtool, "import", seed}, sandbox, log, settings.process_limit_ms) != 0)
      why = "the server's settings could not be imported";
    if (!why.empty()) {
      fs::remove_all(root, ec);
      return why;
    }
    extra_env.push_back("KR_CA_FILE=" + server.ca_file());
  }

  std::vector<std::string> args = script.run;
  args[0] = program->second;
  // "{Name}": a given program's path; "{here}": the script's folder.
  const std::string here = fs::path(script.path).parent_path().string();
  for (size_t i = 1; i < args.size(); ++i) {
    std::string unknown;
    if (!ExpandArgument(&args[i], here, settings.programs, &unknown)) {
      fs::remove_all(root, ec);
      return "the run line names no given program \"" + unknown + "\"";
    }
  }
  const std::string transcript = root + "/transcript.txt";
  // KR_ARTEFACTS is the folder of the target picture, where the finished files are looked for
  // after the run. The script's wait limit is passed on to the program, while process_limit_ms is
  // enforced from outside by Spawn.
  std::vector<std::string> env = {
      "KR_ROOT=" + root, "KR_UI_SCRIPT=" + script.path, "KR_UI_TRANSCRIPT=" + transcript,
      "KR_ARTEFACTS=" + fs::path(target).parent_path().string(),
      "KR_UI_SCRIPT_TIMEOUT_MS=" + std::to_string(settings.wait_limit_ms)};
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  const int status = Spawn(args, env, log, settings.process_limit_ms);
  // The transcript lies in the sandbox, so it has to be read before the folder is removed. The
  // server and the second program are stopped before that too.
  const std::string said = ReadWhole(transcript);
  server.Stop();
  companion.Stop();
  fs::remove_all(root, ec);
  std::string error;
  // Other exit codes are not errors in themselves. The transcript has to contain "script done",
  // whatever the program returned.
  if (status == -1) error = "the program could not be started";
  if (status == -2) error = "the program did not end and was stopped";
  if (error.empty() && said.find("script done") == std::string::npos) {
    // The transcript's last error line says why.
    std::string why = "no transcript";
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);)
      if (line.find("error") != std::string::npos) why = line;
    error = "the script did not finish: " + why;
  }
  if (error.empty() && script.windows.empty() && !fs::is_regular_file(target))
    error = "the script did not render \"" + std::to_string(script.template_id) + ".png\"";
  // Each named window needs its own file. The test of error keeps the first missing one as the
  // reported reason.
  for (const auto& window : script.windows)
    if (error.empty() &&
        !fs::is_regular_file(settings.out_folder + "/" + WindowPicturePath(script, window)))
      error = "the script did not render \"" + window + ".png\"";
  if (error.empty()) *picture = relative;
  return error;
}

}  // namespace uigallery
