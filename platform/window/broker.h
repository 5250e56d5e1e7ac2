// The per-user window broker. Top-level windows, and message-only windows that have a class name,
// are published in a folder of small records under platform::RunDir(); each publishing process
// listens on one unix socket there (0700, peer uid checked) for messages posted or sent to its
// windows by other processes. Records of processes that died are pruned when met.
#pragma once

#include "platform/window/window_types.h"

// Top-level windows of every process of the user; class and title compared without case, either
// may be null (matches any).
HWND FindWindowA(LPCSTR class_name, LPCSTR window_name);
// parent null: top-level windows; HWND_MESSAGE: message-only windows (both across processes);
// another window: its children (this process). Starts after child_after when given.
HWND FindWindowExA(HWND parent, HWND child_after, LPCSTR class_name, LPCSTR window_name);
