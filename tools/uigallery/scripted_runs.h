// Dialogs opened by their own programs: a gallery script is a UI script whose first comment lines
// say which dialog it shows and how to start the program that shows it:
//   # gallery: <deliverable> <template id>
//   # run: <program> [arguments...]          a program the gallery was given by name
//   # registry: <file>                        registry text imported first (beside the script)
//   # msgserver: <data folder>                the loopback messaging server over HTTPS for the
//                                             run, on a copy of the folder (beside the script),
//                                             with an install root made of the gallery's install
//                                             folders; the engine's install root, server host,
//                                             port and account (the folder's first) are seeded
// In the run line, "{Name}" stands for the path of the program given by that name and "{here}"
// for the script's folder.
//   # with: <program> [arguments...]         a second program (given by name) started in the same
//                                             sandbox before the script's program and stopped
//                                             after it; "{here}" in an argument is the script's
//                                             folder, "{<name>}" the path of a given program
//   # with-ready: <text>                      the script's program starts once the second one has
//                                             written this text
//   # windows: <name>...                      windows that are no dialogs: with "# gallery:
//                                             <deliverable>" alone, the script renders
//                                             "<name>.png" for each
// The program runs in a fresh sandbox root (KR_ROOT) with the script as KR_UI_SCRIPT; the script
// renders "<template id>.png", which lands in <out>/<deliverable>/scripted/. No shell is used, and
// a program that does not end within the limit is killed.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace uigallery {

struct GalleryScript {
  std::string path;
  std::string deliverable;
  int template_id = 0;
  std::vector<std::string> run;  // the program's name, then its arguments
  std::vector<std::string> registry_files;
  std::string msgserver_data;  // empty: no server
  std::vector<std::string> with;     // the second program's name, then its arguments; empty: none
  std::string with_ready;            // what it writes once the script's program may start
  std::vector<std::string> windows;  // pictures "<name>.png" of windows that are no dialogs
};

// Every "*.uiscript" file of the folder, by name; a file without its gallery and run lines is
// reported in `problems` and skipped.
std::vector<GalleryScript> ReadGalleryScripts(const std::string& folder,
                                              std::vector<std::string>* problems);

struct ScriptRunSettings {
  std::map<std::string, std::string> programs;  // name -> path
  std::string regtool;
  // Folders whose files make up the install root of a run with a server (data files, pictures).
  std::vector<std::string> install_from;
  std::string out_folder;
  int wait_limit_ms = 5000;      // the script's wait limit
  int process_limit_ms = 60000;  // then the program is killed
};

// Runs one script; "" when its picture was written, else what went wrong. The picture's path,
// relative to the gallery folder, goes to `picture` (for windows: the first window's; the others
// lie beside it, see WindowPicturePath).
std::string RunGalleryScript(const GalleryScript& script, const ScriptRunSettings& settings,
                             std::string* picture);

// Where a script's window picture lands, relative to the gallery folder.
std::string WindowPicturePath(const GalleryScript& script, const std::string& window);

}  // namespace uigallery
