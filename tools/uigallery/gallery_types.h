// What the gallery found and drew for each deliverable.
#pragma once

#include <string>
#include <vector>

namespace uigallery {

struct DialogPicture {
  int id = 0;
  std::string caption;  // windows-1252, as the template holds it
  bool child = false;   // a page or child dialog (drawn inside a plain host window)
  int cx = 0, cy = 0;   // dialog units
  std::string picture;  // the raw template's PNG, relative to the gallery folder ("" on error)
  std::string error;
  std::vector<std::string> placeholders;  // control classes this process does not have
  // The dialog opened by its own program through a UI script, when a gallery script does that.
  std::string scripted_picture;
  std::string scripted_error;
};

// A window that is no dialog (a wizard page built in code), opened by its program through a
// gallery script.
struct WindowPicture {
  std::string name;
  std::string picture;  // relative to the gallery folder ("" on error)
  std::string error;
};

struct DeliverableGallery {
  std::string name;
  std::string binary;
  std::string error;  // the binary could not be read
  std::vector<DialogPicture> dialogs;
  std::vector<WindowPicture> windows;
};

}  // namespace uigallery
