// Test hooks of the drawing area.
#pragma once

namespace platform::gdi {

// How many device contexts exist now (memory, window and paint contexts), so a test can see that
// a context it made was deleted again.
int LiveDeviceContextsForTesting();

}  // namespace platform::gdi
