// Replays seed inputs through a fuzz target's entry point without libFuzzer:
//   <target>_replay PATH...
// Each PATH is a file or a folder; a folder's files (not its subfolders, not hidden files) are
// replayed in name order. The name of each input is printed before it runs, so a sanitizer report
// or a trap names the input that caused it. Exits 0 when every input ran, 2 when there was
// nothing to replay (a missing or empty corpus is a fault of the tree, not a pass).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

// As under libFuzzer (its -malloc_limit_mb is 2 GiB unless told otherwise), a single allocation
// beyond 2 GiB is a finding: an input that makes the code under test ask for that much is
// reported, however much memory the machine could give. Read only by AddressSanitizer.
extern "C" const char* __asan_default_options() {
  return "max_allocation_size_mb=2048";
}

namespace {

namespace fs = std::filesystem;

bool Inputs(const fs::path& path, std::vector<fs::path>* out) {
  std::error_code error;
  if (fs::is_regular_file(path, error)) {
    out->push_back(path);
    return true;
  }
  if (!fs::is_directory(path, error)) return false;
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(path, error)) {
    if (entry.is_regular_file(error) && entry.path().filename().string().front() != '.') {
      found.push_back(entry.path());
    }
  }
  if (error) return false;
  std::sort(found.begin(), found.end());
  out->insert(out->end(), found.begin(), found.end());
  return true;
}

bool Replay(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
  if (in.bad()) return false;
  // Exactly the input's bytes, in a block of their own, so a read past the end is reported.
  const std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[bytes.size()]);
  std::copy(bytes.begin(), bytes.end(), data.get());
  std::fprintf(stderr, "replay: %s (%zu bytes)\n", path.c_str(), bytes.size());
  LLVMFuzzerTestOneInput(data.get(), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE-OR-FOLDER...\n", argv[0]);
    return 2;
  }
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    if (!Inputs(argv[i], &inputs)) {
      std::fprintf(stderr, "replay: %s cannot be read\n", argv[i]);
      return 2;
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "replay: no inputs\n");
    return 2;
  }
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  for (const fs::path& input : inputs) {
    if (!Replay(input)) {
      std::fprintf(stderr, "replay: %s cannot be read\n", input.c_str());
      return 2;
    }
  }
  std::fprintf(stderr, "replay: %zu inputs\n", inputs.size());
  return 0;
}
