// The one way the engine's user interface opens an address in the user's browser: the links of
// the reminder, welcome and about dialogs, the download page of a client update. Addresses come
// from the server, the language file or the layout files, so only absolute http and https
// addresses are opened; anything else (a local file, another scheme) is traced and dropped, since
// the shell would hand an existing file to the desktop's opener.
#pragma once

#include <string>

#include "platform/window/window_types.h"

// True when the address was handed to the shell ("open", shown normally). An empty target opens
// nothing and traces nothing.
bool OpenLink(HWND owner, const std::string& target);
