/*
 * Gives a test its own root folder by pointing the process-wide KR_ROOT variable at it for the
 * life of a ScopedSandbox, and offers helpers for build paths and whole files. The constructor
 * saves the earlier value before overwriting it and the destructor puts it back, so nested
 * sandboxes must end in the reverse order of their creation. Overrides are read from the
 * environment at each call, not cached.
 */
#include "platform/testing/sandbox.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace platform::testing {

ScopedSandbox::ScopedSandbox() {
  // Copied into a string because a later setenv may invalidate the pointer from getenv; the flag
  // tells an empty value from an unset one.
  if (const char* prev = std::getenv("KR_ROOT")) {
    had_previous_ = true;
    previous_ = prev;
  }
  std::string base = std::filesystem::temp_directory_path().string() + "/kr-test-XXXXXX";
  if (!mkdtemp(base.data())) {
    ADD_FAILURE() << "mkdtemp failed";
  }
  root_ = base;
  setenv("KR_ROOT", root_.c_str(), 1);
}

ScopedSandbox::~ScopedSandbox() {
  if (had_previous_)
    setenv("KR_ROOT", previous_.c_str(), 1);
  else
    unsetenv("KR_ROOT");
  if (!std::getenv("KR_KEEP_SANDBOX")) {
    // With ec, a failed delete is ignored instead of throwing filesystem_error out of a
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
}

std::string ScopedSandbox::Path(const std::string& relative) const {
  return root_ + "/" + relative;
}

std::string ScopedSandbox::ArtefactPath(const std::string& name) {
  const char* base = std::getenv("KR_ARTEFACTS");
  std::filesystem::path folder =
      base && *base ? std::filesystem::path(base) : std::filesystem::path(BuildDir()) / "artefacts";
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
    folder = folder / info->test_suite_name() / info->name();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return (folder / name).string();
}

std::string BuildDir() {
  const char* v = std::getenv("KR_BUILD_DIR");
  return v ? v : KR_DEFAULT_BUILD_DIR;
}

std::string SourceDir() {
  const char* v = std::getenv("KR_SOURCE_DIR");
  return v ? v : KR_DEFAULT_SOURCE_DIR;
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  ASSERT_TRUE(out.good()) << "cannot write " << path;
  out << content;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace platform::testing
