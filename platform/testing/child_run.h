// Test support for tests of programs: runs a program as a child process in the test's sandbox
// root (inherited through KR_ROOT) and reads and seeds the sandbox's registry with regtool.
#pragma once

#include <string>
#include <vector>

namespace platform::testing {

struct ChildResult {
  int exit_code = -1;  // the exit status; 128 + the signal when a signal ended it
  std::string out;
  std::string err;
};

// Runs the program with the arguments (argv[0] is the program) and our environment plus the
// extra "NAME=value" entries; waits for it to end.
ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& extra_environment = {});

// A program running beside the test (a stand-in for another program of the system). Its standard
// output comes back through a pipe, line by line. Destroying it kills and reaps it if it runs.
class BackgroundChild {
 public:
  BackgroundChild(const std::string& program, const std::vector<std::string>& args);
  ~BackgroundChild();
  BackgroundChild(const BackgroundChild&) = delete;
  BackgroundChild& operator=(const BackgroundChild&) = delete;

  int pid() const { return pid_; }
  // The next line it writes (waits for it); "" once its output has ended.
  std::string ReadLine();
  // Whether it has not ended yet (it is not reaped by asking).
  bool Running() const;
  // Waits for its end: the exit status, or 128 + the signal that ended it.
  int Wait();

 private:
  int pid_ = -1;
  int output_ = -1;
  std::string buffered_;
  bool reaped_ = false;
  int status_ = -1;
};

// Copies a program under another name into a folder (created when missing); answers the path.
std::string CopyProgram(const std::string& program, const std::string& folder,
                        const std::string& name);

// regtool import of registry text (REGEDIT4 header added); fails the test on error.
void ImportRegistry(const std::string& text);
// regtool export of a key ("" for both hives); "" when the key does not exist.
std::string ExportRegistry(const std::string& key = "");

// Lines of a text that contain the part.
int CountLinesContaining(const std::string& text, const std::string& part);

}  // namespace platform::testing
