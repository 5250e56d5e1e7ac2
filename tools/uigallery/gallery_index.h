// The gallery's index page: one section per deliverable, one row per dialog with its raw
// template's picture and, where a gallery script opened it, the picture its own program drew.
// Every text from a binary or a script is escaped.
#pragma once

#include <string>
#include <vector>

#include "tools/uigallery/gallery_types.h"

namespace uigallery {

std::string IndexHtml(const std::vector<DeliverableGallery>& galleries,
                      const std::vector<std::string>& problems);

}  // namespace uigallery
