// Test support: kr_host as a child process driven line by line through its standard input, with
// every line it prints kept, so a test can act between two script lines.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace hosttest {

class HostProcess {
 public:
  HostProcess() = default;
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // Starts `program` with `args` (the script "-" is the caller's to pass).
  bool Start(const std::string& program, const std::vector<std::string>& args);
  // One script line.
  void Send(const std::string& line);
  // Reads printed lines until one contains `part` (looking at lines already read after the
  // mark); false when the program ended first or nothing came for two minutes (a broken run).
  bool WaitFor(const std::string& part);
  // Where the next WaitFor starts looking: after the lines read so far.
  void Mark() { from_ = lines_.size(); }
  // Ends the script and waits for the program's end; answers its exit code (-1 when killed).
  int Finish();
  // Waits for the program to end on its own (its standard input left open), reading what it
  // prints; false when it still runs after `limit_ms`.
  bool EndsWithin(int limit_ms);
  const std::vector<std::string>& Lines() const { return lines_; }
  std::string Output() const;

 private:
  bool ReadMore();

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string partial_;
  std::vector<std::string> lines_;
  size_t from_ = 0;
};

}  // namespace hosttest
