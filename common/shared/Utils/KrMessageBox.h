// The system's message boxes, captioned with the application name from the text table.
//
// Boxes are shown only on the main thread or on the GUI thread. Once a GUI thread has installed
// its forwarder, a box asked on any other thread (a worker) is handed to it and the call answers
// IDOK at once; the worker never waits for the user. Without a forwarder (the form server, which
// has one thread) every box is shown where it is asked.
#pragma once

#include <functional>
#include <string>

#include "platform/base/types.h"
#include "platform/window/window_types.h"

// The caption is the application name with the flag set; without it "<appname> Error" for a
// type with the stop bit (0x10, also part of the warning icon) and "<appname> Information"
// otherwise. The button pressed; 0 when the box could not be shown.
int KrMessageBox(HWND owner, BOOL appCaption, const std::string& text, UINT type);
// KrMessageBox with the application-name caption when the caption is not empty (the caption's own
// text is not shown).
int KrMessageBoxText(HWND owner, const std::string& caption, const std::string& text, UINT type);

namespace KrMessageBoxRouting {

// Hands one box to the GUI thread; false when it could not be handed over.
using Forwarder =
    std::function<bool(HWND owner, BOOL appCaption, const std::string& text, UINT type)>;
// Installs the GUI thread's forwarder (its thread id and the function); a zero id or an empty
// function removes it.
void SetGuiForwarder(DWORD guiThreadId, Forwarder forwarder);
// True when the calling thread may show a box itself: the process's main thread, the GUI
// thread, or any thread while no forwarder is installed.
bool MayShowBoxHere();

}  // namespace KrMessageBoxRouting
