/*
 * Reads the program path and the arguments from /proc/self and hands them out as text in the form
 * Windows programs expect. Paths of other modules come from a resolver that is set at run time and
 * guarded by a mutex. The command line is built once, on first use, and then kept.
 */
#include "platform/base/process_facts.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/native_path.h"

namespace platform {
namespace {

std::mutex g_resolver_lock;
std::function<std::string(HMODULE)>& Resolver() {
  static auto* resolver = new std::function<std::string(HMODULE)>;
  return *resolver;
}

std::string ExecutablePath() {
  std::string buf(4096, '\0');
  for (;;) {
    // readlink neither ends the text with a zero nor reports a cut, so a completely filled buffer
    // counts as possibly cut and is doubled for another try.
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return {};
    if (static_cast<size_t>(n) < buf.size()) return buf.substr(0, static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

std::string BuildCommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string line;
  size_t pos = 0;
  bool first = true;
  while (pos < raw.size()) {
    // Each argument ends with a zero byte, so two zeros in a row mean an empty argument, which
    // must still appear as "" to keep the argument count.
    size_t end = raw.find('\0', pos);
    if (end == std::string::npos) end = raw.size();
    if (!first) line += ' ';
    line += QuoteCommandLineArgument(FromNativePath(raw.substr(pos, end - pos)));
    first = false;
    pos = end + 1;
  }
  return line;
}

std::string UserName() {
  std::vector<char> buf(16384);
  struct passwd pw {};
  struct passwd* result = nullptr;
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &result) == 0 && result)
    return result->pw_name;
  // A user without an account entry (containers) still has a name: $USER, else the number.
  const char* env = std::getenv("USER");
  return env && *env ? std::string(env) : std::to_string(geteuid());
}

}  // namespace

void SetModulePathResolver(std::function<std::string(HMODULE)> resolver) {
  std::lock_guard guard(g_resolver_lock);
  Resolver() = std::move(resolver);
}

// Backslashes are held back until the next character shows whether they need doubling. The text
// a\"b c has one before the quote, so three are written and then the quote: "a\\\"b c". An
// argument without blank, tab or quote, such as C:\dir\x, is returned unchanged.
std::string QuoteCommandLineArgument(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote itself escaped.
    if (c == '"')
      out.append(backslashes * 2 + 1, '\\');
    else
      out.append(backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');  // before the closing quote
  out += '"';
  return out;
}

}  // namespace platform

DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  if (!lpFilename || nSize == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::string path;
  if (!hModule) {
    path = platform::ExecutablePath();
  } else {
    // The resolver runs under the lock, so it must not set a resolver or ask for another module's
    // path itself.
    std::lock_guard guard(platform::g_resolver_lock);
    if (platform::Resolver()) path = platform::Resolver()(hModule);
  }
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  std::string text = platform::FromNativePath(path);
  // The ending zero needs room too: a path of 10 characters needs nSize 11 and answers 10.
  if (text.size() + 1 > nSize) {
    // A cut path could name another file; the caller gets nothing rather than a wrong name.
    lpFilename[0] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(lpFilename, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

LPSTR GetCommandLineA() {
  // Never freed, so the pointer stays valid until the process ends; all callers share this one
  // writable buffer.
  static std::string* line = new std::string(platform::BuildCommandLine());
  return line->data();
}
