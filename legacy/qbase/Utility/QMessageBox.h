// The library's one way to show a message box (error boxes of exceptions and of the last-error
// record). Until the controls area's MessageBoxA is linked in, a box is answered by a handler that
// a program or test installs; with none installed the box is written to standard error as one
// line and answered IDOK, as nobody is there to read it.
#pragma once

#include <functional>
#include <string>

#include "platform/base/types.h"

#ifndef MB_OK
#define MB_OK 0x00000000u
#define MB_ICONERROR 0x00000010u
#define IDOK 1
#endif

using QMessageBoxHandler =
    std::function<int(const std::string& text, const std::string& caption, UINT type)>;

// Shows the box and answers the button chosen.
int QMessageBox(const std::string& text, const std::string& caption, UINT type);
// Replaces the handler (empty: the standard-error fallback); answers the previous one.
QMessageBoxHandler QSetMessageBoxHandler(QMessageBoxHandler handler);
