// The platform's own windows a person sees with a display (message boxes, the file dialog),
// drawn as decorated pictures so they can be looked at beside the deliverables' dialogs.
#pragma once

#include <string>

#include "tools/uigallery/gallery_types.h"

namespace uigallery {

// Pictures go to <out_folder>/Platform/<n>.png.
DeliverableGallery RenderPlatformWindows(const std::string& out_folder);

}  // namespace uigallery
