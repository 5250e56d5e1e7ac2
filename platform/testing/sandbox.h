// Test support: a fresh sandbox root per test, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace platform::testing {

// Makes a new empty folder, points KR_ROOT at it, and restores everything when destroyed.
class ScopedSandbox {
 public:
  ScopedSandbox();
  ~ScopedSandbox();
  ScopedSandbox(const ScopedSandbox&) = delete;
  ScopedSandbox& operator=(const ScopedSandbox&) = delete;

  const std::string& root() const { return root_; }
  // A path below the root.
  std::string Path(const std::string& relative) const;
  // A path for a file that must outlive the sandbox (PNGs a person looks at): under
  // $KR_ARTEFACTS when set, else "artefacts" in the build folder, then <suite>/<test>/ of the
  // running test. The folders are created.
  static std::string ArtefactPath(const std::string& name);

 private:
  std::string root_;
  std::string previous_;
  bool had_previous_ = false;
};

// A fixture whose every test runs in its own sandbox root.
class SandboxTest : public ::testing::Test {
 protected:
  ScopedSandbox sandbox_;
};

// The build folder and the source folder (KR_BUILD_DIR / KR_SOURCE_DIR override the built-in
// ones).
std::string BuildDir();
std::string SourceDir();

// Writes a whole file; fails the test on error.
void WriteFile(const std::string& path, const std::string& content);
// Reads a whole file ("" when missing).
std::string ReadFile(const std::string& path);

}  // namespace platform::testing
