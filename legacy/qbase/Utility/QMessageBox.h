// The library's one way to show a message box (error boxes of exceptions and of the last-error
// record): MessageBoxA without an owner. Whoever answers boxes in this process (a person, or the
// interaction provider of a test) chooses the button.
#pragma once

#include <string>

#include "platform/controls/message_box.h"

// Shows the box and answers the button chosen (0 when it could not be shown).
int QMessageBox(const std::string& text, const std::string& caption, UINT type);
