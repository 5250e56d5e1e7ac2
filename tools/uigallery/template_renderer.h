// Draws every dialog template of a built program or library without running it: the binary is
// read as a data file (LoadLibraryExA with LOAD_LIBRARY_AS_DATAFILE), each dialog resource is made
// with a dialog procedure that does nothing, and its decorated picture goes to a PNG. Control
// classes this process lacks (those a deliverable registers itself) are drawn as labelled
// placeholders, so every template can be looked at.
#pragma once

#include <string>

#include "tools/uigallery/gallery_types.h"

namespace uigallery {

// Pictures go to <out_folder>/<name>/<id>.png.
DeliverableGallery RenderTemplates(const std::string& name, const std::string& binary,
                                   const std::string& out_folder);

}  // namespace uigallery
