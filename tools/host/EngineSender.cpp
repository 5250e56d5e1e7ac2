/*
 * Tells whether a sender runs the engine program by comparing the file behind its /proc link with
 * the engine's own; whatever cannot be read or resolved counts as no.
 */
#include "tools/host/EngineSender.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace krhost {

std::string ProgramOfProcess(DWORD processId) {
  std::error_code error;
  const std::filesystem::path program =
      std::filesystem::read_symlink("/proc/" + std::to_string(processId) + "/exe", error);
  return error ? std::string() : program.string();
}

bool IsEngineSender(const platform::MessageSender& sender, const std::string& enginePath) {
  if (sender.user_id != getuid() || sender.process_id == 0 || enginePath.empty()) return false;
  const std::string program = ProgramOfProcess(sender.process_id);
  if (program.empty()) return false;
  std::error_code error;
  const std::filesystem::path engine = std::filesystem::canonical(enginePath, error);
  if (error) return false;
  // Compares the files themselves, so two different paths to one file still match.
  return std::filesystem::equivalent(program, engine, error) && !error;
}

}  // namespace krhost
