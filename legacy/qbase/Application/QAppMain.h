// The entry point of a program built on QApp. A program links the object library qbase_main,
// whose main calls WinMain with the program's module handle and command line, logs the whole
// exit code (platform::ReportExitCode) and leaves with its low byte (1 when a non-zero code's
// low byte is 0).
//
// WinMain prepares the process (error mode, allocation mode, new-handler, fault handler), starts
// the application object (QApp::InitApp) and runs its message loop, then QApp::Shutdown. It
// answers the loop's result, 2 when the start was refused and 3 when the allocation mode cannot
// be set. An exception that escapes ends the process at once, without Shutdown: a QException
// with its newest entry's Win32 error (2 when that is 0, so a failed start never looks like
// success), any other with 0xFFFFFFFF.
#pragma once

#include "platform/base/types.h"

int WinMain(HINSTANCE instance, HINSTANCE previous_instance, LPSTR command_line, int show_command);
