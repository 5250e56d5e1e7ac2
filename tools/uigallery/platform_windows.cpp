/*
 * Renders a fixed list of the platform's message boxes and one file dialog to numbered PNG files
 * and returns them as one gallery named "Platform". Each list entry pairs a caption with a
 * function that makes the window, so a window exists only while its own picture is taken. A failed
 * window or picture becomes an error text on its entry and the loop goes on to the next.
 */
#include "tools/uigallery/platform_windows.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>
#include <vector>

#include "platform/controls/decorated_render.h"
#include "platform/controls/file_dialog.h"
#include "platform/controls/interaction.h"
#include "platform/controls/message_box.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace uigallery {
namespace {

// Empties the queue without blocking, so posted and paint messages are handled before the caller
// takes the next step.
void Pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

platform::MessageBoxRequest Box(const char* text, const char* caption, UINT style) {
  platform::MessageBoxRequest box;
  box.text = text;
  box.caption = caption;
  box.style = style;
  return box;
}

}  // namespace

DeliverableGallery RenderPlatformWindows(const std::string& out_folder) {
  DeliverableGallery gallery;
  gallery.name = "Platform";
  const std::string folder = out_folder + "/Platform";
  std::error_code ec;
  // Errors in ec are not looked at here. If the folder is missing, it shows later as a picture
  // that could not be written.
  std::filesystem::create_directories(folder, ec);
  // A small folder for the file dialog to show.
  const std::string sample = folder + "/sample";
  std::filesystem::create_directories(sample + "/Archive", ec);
  std::filesystem::create_directories(sample + "/Drafts", ec);
  // The first literal is split before "e.txt" because e is a hex digit and would otherwise be read
  // as part of the \x9F escape. The names are UTF-8.
  for (const char* name : {"Gr\xC3\xBC\xC3\x9F"
                           "e.txt",
                           "notes.txt", "\xE6\x97\xA5\xE6\x9C\xAC.txt", "picture.png"})
    std::ofstream(sample + "/" + name) << "x";
  const std::string folder_copy = sample;
  const std::vector<std::pair<std::string, std::function<HWND()>>> windows = {
      {"Message box: Yes/No, a question",
       [] {
         return platform::ShowMessageBoxForRender(
             Box("Do you want to send the message now?", "Korvanta", MB_YESNO | MB_ICONQUESTION));
       }},
      {"Message box: OK/Cancel, a warning, a long text",
       [] {
         return platform::ShowMessageBoxForRender(
             Box("The provider did not answer in time. The message stays in the outbox and is "
                 "sent again when the connection is back.\n\nCancel stops sending it.",
                 "Sending failed", MB_OKCANCEL | MB_ICONEXCLAMATION | MB_DEFBUTTON2));
       }},
      {"Message box: Abort/Retry/Ignore, an error",
       [] {
         return platform::ShowMessageBoxForRender(Box("The address book cannot be read.",
                                                      "Address book",
                                                      MB_ABORTRETRYIGNORE | MB_ICONHAND));
       }},
      {"File dialog: Open, a folder with sub-folders, files and a name outside windows-1252",
       [folder_copy] { return platform::ShowFileDialogForRender(folder_copy, false); }},
  };
  int n = 0;
  for (const auto& [name, make] : windows) {
    WindowPicture shown;
    shown.name = name;
    // The number moves on even when a window fails, so it matches the place in the list: the first
    // box is 1.png and the file dialog is 4.png.
    const std::string relative = "Platform/" + std::to_string(++n) + ".png";
    HWND window = make();
    if (!window) {
      shown.error = "the window could not be made";
    } else {
      // Showing and pumping come before the render so that the window has handled its paint
      // messages by then.
      ShowWindow(window, SW_SHOWNORMAL);
      Pump();
      if (platform::RenderDecoratedToPng(window, out_folder + "/" + relative))
        shown.picture = relative;
      else
        shown.error = "the picture could not be written";
      DestroyWindow(window);
      Pump();
    }
    gallery.windows.push_back(shown);
  }
  return gallery;
}

}  // namespace uigallery
