/*
 * Passes debugger text to one replaceable sink, with a single lock around setting, testing and
 * calling it.
 */
#include "platform/base/debug_output.h"

#include <cstring>
#include <mutex>

namespace platform {
namespace {

std::mutex g_sink_lock;
std::function<void(const std::string&)>& Sink() {
  // Never deleted, so text sent while static objects are destroyed still finds it.
  static auto* sink = new std::function<void(const std::string&)>;
  return *sink;
}

}  // namespace

void SetDebugOutputSink(std::function<void(const std::string&)> sink) {
  std::lock_guard guard(g_sink_lock);
  Sink() = std::move(sink);
}

bool HasDebugOutputSink() {
  std::lock_guard guard(g_sink_lock);
  return static_cast<bool>(Sink());
}

}  // namespace platform

void OutputDebugStringA(LPCSTR lpOutputString) {
  if (!lpOutputString) return;
  std::lock_guard guard(platform::g_sink_lock);
  // The lock is held during the call and is not recursive, so a sink must not send debug text or
  // replace itself.
  if (platform::Sink()) platform::Sink()(lpOutputString);
}

int lstrlenA(LPCSTR lpString) {
  return lpString ? static_cast<int>(std::strlen(lpString)) : 0;
}
