// Test support: the environment a test hands to a child it starts, made before the child starts
// (a forked child of a test with other threads must not allocate: a lock another thread held at
// the fork stays held in the child).
#pragma once

#include <string>
#include <vector>

extern char** environ;

namespace platform::testing {

// Our environment with the given "NAME=value" entries in place of any of the same name, as the
// null-ended array exec and posix_spawn take; valid while the object lives.
class ChildEnvironment {
 public:
  explicit ChildEnvironment(const std::vector<std::string>& entries = {}) {
    for (char** e = environ; *e; ++e) texts_.emplace_back(*e);
    for (const std::string& entry : entries) {
      const std::string name = entry.substr(0, entry.find('=') + 1);
      std::erase_if(texts_, [&](const std::string& t) { return t.starts_with(name); });
      texts_.push_back(entry);
    }
    for (std::string& text : texts_) pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
  }
  ChildEnvironment(const ChildEnvironment&) = delete;
  ChildEnvironment& operator=(const ChildEnvironment&) = delete;

  char** envp() { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

}  // namespace platform::testing
