// A private sandbox root for one fuzz process.
#pragma once

#include <string>

namespace kr_fuzz {

// The folder KR_ROOT names for this process: made before main runs (so every registry, profile
// and log access of the code under test stays inside it) and removed when the process exits.
const std::string& ScratchRoot();

}  // namespace kr_fuzz
