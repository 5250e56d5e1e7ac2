// uigallery: draws every dialog of the deliverables into a folder with an index page.
//   uigallery --out <folder> [--binary <name>=<file>]... [--program <name>=<file>]...
//             [--scripts <folder>] [--regtool <file>] [--install-from <folder>]...
// --binary: a built program or library whose dialog templates are drawn as they are (read as a
// data file, never run). --scripts: gallery scripts (scripted_runs.h) that open dialogs through
// their own programs, given by --program, with fixture data. Writes <folder>/index.html.
// Exits 0 when the index was written (problems are on the page and on stderr), 2 on bad usage.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/uigallery/gallery_index.h"
#include "tools/uigallery/platform_windows.h"
#include "tools/uigallery/scripted_runs.h"
#include "tools/uigallery/template_renderer.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: uigallery --out <folder> [--binary <name>=<file>]... "
               "[--program <name>=<file>]... [--scripts <folder>] [--regtool <file>] "
               "[--install-from <folder>]...\n");
  return 2;
}

bool SplitPair(const std::string& text, std::string* name, std::string* value) {
  const auto eq = text.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == text.size()) return false;
  *name = text.substr(0, eq);
  *value = text.substr(eq + 1);
  // A deliverable's name becomes a folder of the gallery: one plain name only.
  return name->find_first_of("/\\") == std::string::npos && name->find("..") == std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out;
  std::string scripts_folder;
  std::vector<std::pair<std::string, std::string>> binaries;
  uigallery::ScriptRunSettings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return Usage();
    const std::string value = argv[++i];
    std::string name, file;
    if (arg == "--out") {
      out = value;
    } else if (arg == "--scripts") {
      scripts_folder = value;
    } else if (arg == "--install-from") {
      settings.install_from.push_back(value);
    } else if (arg == "--regtool") {
      settings.regtool = value;
    } else if (arg == "--binary" && SplitPair(value, &name, &file)) {
      binaries.emplace_back(name, file);
    } else if (arg == "--program" && SplitPair(value, &name, &file)) {
      settings.programs[name] = file;
    } else {
      return Usage();
    }
  }
  if (out.empty()) return Usage();
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  settings.out_folder = out;

  std::vector<uigallery::DeliverableGallery> galleries;
  std::vector<std::string> problems;
  for (const auto& [name, file] : binaries) {
    galleries.push_back(uigallery::RenderTemplates(name, file, out));
    const auto& g = galleries.back();
    if (!g.error.empty()) problems.push_back(name + ": " + g.error);
    for (const auto& d : g.dialogs)
      if (!d.error.empty()) problems.push_back(name + " " + std::to_string(d.id) + ": " + d.error);
  }
  galleries.push_back(uigallery::RenderPlatformWindows(out));
  for (const auto& w : galleries.back().windows)
    if (!w.error.empty()) problems.push_back("Platform " + w.name + ": " + w.error);
  if (!scripts_folder.empty()) {
    for (const auto& script : uigallery::ReadGalleryScripts(scripts_folder, &problems)) {
      std::string picture;
      const std::string error = uigallery::RunGalleryScript(script, settings, &picture);
      if (!error.empty()) problems.push_back(script.path + ": " + error);
      auto g = std::find_if(galleries.begin(), galleries.end(),
                            [&](const auto& x) { return x.name == script.deliverable; });
      if (g == galleries.end()) {
        galleries.push_back({script.deliverable, "", "", {}, {}});
        g = galleries.end() - 1;
      }
      if (!script.windows.empty()) {
        for (const auto& window : script.windows) {
          uigallery::WindowPicture shown;
          shown.name = window;
          const std::string path = uigallery::WindowPicturePath(script, window);
          if (error.empty()) shown.picture = path;
          shown.error = error;
          g->windows.push_back(shown);
        }
        continue;
      }
      auto d = std::find_if(g->dialogs.begin(), g->dialogs.end(),
                            [&](const auto& x) { return x.id == script.template_id; });
      if (d == g->dialogs.end()) {
        uigallery::DialogPicture added;
        added.id = script.template_id;
        added.error = "no template of this id in the binary";
        g->dialogs.push_back(added);
        d = g->dialogs.end() - 1;
      }
      d->scripted_picture = picture;
      d->scripted_error = error;
    }
  }

  const std::string index = out + "/index.html";
  std::ofstream page(index, std::ios::binary | std::ios::trunc);
  page << uigallery::IndexHtml(galleries, problems);
  page.close();
  if (!page) {
    std::fprintf(stderr, "uigallery: cannot write %s\n", index.c_str());
    return 1;
  }
  size_t count = 0;
  for (const auto& g : galleries) count += g.dialogs.size();
  std::printf("%zu dialogs of %zu deliverables in %s\n", count, galleries.size(), index.c_str());
  for (const auto& p : problems) std::fprintf(stderr, "uigallery: %s\n", p.c_str());
  return 0;
}
