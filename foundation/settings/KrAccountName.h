// Account names become registry key names ("...\Accounts\<name>"), so a name from outside must be
// one plain key name: 1 to 31 printable characters, no "\" or "/", no control characters and not
// made of dots only. Anything else is refused as a whole, never shortened.
#pragma once

#include <string>

bool KrIsValidAccountName(const std::string& name);
