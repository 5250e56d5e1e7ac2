// Facts about this process and its user: program path, command line, user and computer names.
#pragma once

#include <functional>
#include <string>

#include "platform/base/types.h"

#define MAX_COMPUTERNAME_LENGTH 15
#define UNLEN 256

// hModule null: the program (/proc/self/exe); other modules through the resolver the module area
// sets (ERROR_MOD_NOT_FOUND without one). A path that does not fit leaves "" and answers 0 with
// ERROR_INSUFFICIENT_BUFFER (never a cut path).
DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);
// The arguments of /proc/self/cmdline joined by blanks, each quoted as Windows programs expect
// when it holds a blank, a tab or a quote or is empty; the same text for the whole process.
LPSTR GetCommandLineA();
// GetUserNameA and GetComputerNameA come from the machine facts of the module area.

namespace platform {
// Resolves a module handle other than null to its file-system path ("" = unknown handle).
void SetModulePathResolver(std::function<std::string(HMODULE)> resolver);
// Windows quoting of one argument on a command line.
std::string QuoteCommandLineArgument(const std::string& argument);
}  // namespace platform
