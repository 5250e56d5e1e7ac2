// The size a text takes in a device context, for dialogs that fit their controls to texts
// from the text table.
#pragma once

#include <string>

#include "platform/base/types.h"
#include "platform/gdi/gdi_types.h"

// Width and height of the text in the device context's current font; {0, 0} when the device
// context cannot measure it.
SIZE GetTextExtent(HDC dc, const std::string& text);
