// Names of events, mutexes and semaphores. Names live within this process only (nothing in the
// system shares a named object between processes); the "Global\" and "Local\" prefixes name the
// same namespace. Names compare with case, as on Windows.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/sync/wait_core.h"

namespace platform {

// The live object of that name, or null. The table holds names weakly: an object whose last
// handle closed frees its name.
std::shared_ptr<Waitable> FindNamedObject(const std::string& name);
// Creates-or-opens under one lock: answers the existing object of the name, or the result of
// make() added under the name. `existed` tells which.
std::shared_ptr<Waitable> FindOrAddNamedObject(
    const std::string& name, const std::function<std::shared_ptr<Waitable>()>& make, bool& existed);

}  // namespace platform
