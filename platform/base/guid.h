// GUIDs: fresh random ones and their text forms.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/types.h"

// A random (version 4) GUID from the kernel's random source (read ahead a little per thread, and
// read afresh in a forked child); E_FAIL when none can be read.
HRESULT CoCreateGuid(GUID* pguid);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" upper case into cchMax code units (39 with the zero);
// answers the count with the zero, or 0 when the buffer is too small.
int StringFromGUID2(REFGUID rguid, LPWSTR lpsz, int cchMax);

namespace platform {

// 36 upper-case characters in groups of 8-4-4-4-12; with braces when asked.
std::string GuidToText(const GUID& guid, bool braces = true);
// Parses the 36-character form with or without braces (either letter case); nullopt otherwise.
std::optional<GUID> GuidFromText(std::string_view text);

}  // namespace platform
