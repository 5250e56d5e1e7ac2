// The thread's pre-translation procedures (message.h).
#include <algorithm>
#include <vector>

#include "platform/window/message.h"

namespace platform {
namespace {

std::vector<PreTranslateProc>& Procs() {
  thread_local std::vector<PreTranslateProc> procs;
  return procs;
}

}  // namespace

void AddThreadPreTranslate(PreTranslateProc proc) {
  auto& procs = Procs();
  if (proc != nullptr && std::find(procs.begin(), procs.end(), proc) == procs.end())
    procs.push_back(proc);
}

bool RunThreadPreTranslate(MSG* msg) {
  // A copy: a procedure may register another module's walk while it runs.
  const std::vector<PreTranslateProc> procs = Procs();
  for (PreTranslateProc proc : procs)
    if (proc(msg)) return true;
  return false;
}

}  // namespace platform
