/*
 * Draws the numbered dialog templates of a binary, which is loaded as a data file so that none of
 * its code runs. Each template is decoded for its caption, size and control classes, and then made
 * into a real dialog that is shown, pumped, rendered to a PNG and destroyed. Control classes
 * unknown to this process are first registered as placeholder boxes. A failure on one dialog is
 * kept in its DialogPicture, and the others are still drawn.
 */
#include "tools/uigallery/template_renderer.h"

#include <filesystem>
#include <set>

#include "platform/base/codepage.h"
#include "platform/controls/common_controls.h"
#include "platform/controls/decorated_render.h"
#include "platform/controls/dialog.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/text.h"
#include "platform/module/library.h"
#include "platform/resources/resource_blob.h"
#include "platform/resources/resources.h"
#include "platform/resources/templates.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace uigallery {
namespace {

namespace res = platform::resources;

constexpr char kHostClass[] = "KrGalleryHost";

// TRUE for WM_INITDIALOG lets the system set the default focus. FALSE for the rest leaves those
// messages to the default dialog handling, so no program logic takes part.
INT_PTR QuietDialogProc(HWND, UINT msg, WPARAM, LPARAM) {
  return msg == WM_INITDIALOG ? TRUE : FALSE;
}

// A control of a class the gallery lacks: a framed box with the class name in it.
LRESULT PlaceholderProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    // BeginPaint also validates the window's update region. Without it WM_PAINT would keep coming
    // and PumpAll would not end.
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW));
    FrameRect(dc, &r, GetSysColorBrush(COLOR_GRAYTEXT));
    char name[128] = {};
    GetClassNameA(hwnd, name, sizeof name);
    const std::string label = std::string("[") + name + "]";
    SetBkMode(dc, TRANSPARENT);
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    DrawTextA(dc, label.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

void RegisterOwnClasses() {
  // Window classes stay registered for the whole process, so once is enough however many binaries
  // are drawn.
  static bool done = false;
  if (done) return;
  done = true;
  InitCommonControls();
  WNDCLASSA host{};
  host.lpfnWndProc = DefWindowProcA;
  host.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  host.lpszClassName = kHostClass;
  RegisterClassA(&host);
}

// Registers a placeholder for each control class of the template that does not exist here.
std::vector<std::string> AddPlaceholders(const res::DialogTemplate& t) {
  static std::set<std::string> registered;  // class names must outlive their registration
  std::vector<std::string> added;
  for (const auto& item : t.items) {
    const std::string& name = item.window_class.name;
    if (name.empty()) continue;  // a predefined class by number
    WNDCLASSA info{};
    // A class found with PlaceholderProc was added by an earlier control and is still reported for
    // this dialog. A template with two controls of one unknown class therefore lists its name
    // twice.
    if (GetClassInfoA(nullptr, name.c_str(), &info)) {
      if (info.lpfnWndProc == &PlaceholderProc) added.push_back(name);
      continue;
    }
    // Set elements do not move when others are inserted, so the c_str pointer stays valid.
    const auto& kept = *registered.insert(name).first;
    WNDCLASSA wc{};
    wc.lpfnWndProc = &PlaceholderProc;
    wc.lpszClassName = kept.c_str();
    RegisterClassA(&wc);
    added.push_back(name);
  }
  return added;
}

void PumpAll() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

void RenderOne(HMODULE module, DialogPicture* d, const std::string& folder,
               const std::string& relative) {
  DWORD size = 0;
  const void* bytes = res::FindResourceBytes(module, RT_DIALOG, MAKEINTRESOURCEA(d->id), &size);
  const auto t = bytes ? res::DecodeDialog(bytes, size) : std::nullopt;
  if (!t) {
    d->error = "the template does not decode";
    return;
  }
  // These fields are filled before the dialog is made, so they are there even when making it
  // fails.
  d->caption = t->title;
  d->child = (t->style & WS_CHILD) != 0;
  d->cx = t->cx;
  d->cy = t->cy;
  // Has to come before the dialog is made, because a control of an unregistered class normally
  // makes the whole creation fail.
  d->placeholders = AddPlaceholders(*t);

  HWND host = nullptr;
  if (d->child) {
    // A child dialog needs a parent window. The size of 100 by 100 is provisional and replaced
    // once the dialog's own size is known.
    host = CreateWindowExA(0, kHostClass, t->title.c_str(), WS_POPUP | WS_CAPTION | WS_VISIBLE, 0,
                           0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  }
  HWND dialog = CreateDialogParamA(reinterpret_cast<HINSTANCE>(module), MAKEINTRESOURCEA(d->id),
                                   host, &QuietDialogProc, 0);
  if (!dialog) {
    d->error = "the dialog could not be made (error " + std::to_string(GetLastError()) + ")";
    if (host) DestroyWindow(host);
    return;
  }
  ShowWindow(dialog, SW_SHOWNORMAL);
  HWND top = dialog;
  if (host) {
    RECT r;
    GetWindowRect(dialog, &r);
    // GetWindowRect gives edges in screen coordinates, so the size is their difference: 10, 20,
    // 310, 220 makes 300 by 200.
    SetWindowPos(host, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // For a child window, 0, 0 is the corner of the host's client area.
    SetWindowPos(dialog, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    top = host;
  }
  PumpAll();
  if (platform::RenderDecoratedToPng(top, folder + "/" + relative)) {
    d->picture = relative;
  } else {
    d->error = "the picture could not be written";
  }
  // Destroying the host destroys the child dialog with it, so one call is enough in both cases.
  DestroyWindow(host ? host : dialog);
  PumpAll();
}

}  // namespace

DeliverableGallery RenderTemplates(const std::string& name, const std::string& binary,
                                   const std::string& out_folder) {
  RegisterOwnClasses();
  DeliverableGallery gallery;
  gallery.name = name;
  gallery.binary = binary;
  HMODULE module = LoadLibraryExA(binary.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) {
    gallery.error = "cannot be read as a data file (error " + std::to_string(GetLastError()) + ")";
    return gallery;
  }
  const std::string* bytes = nullptr;
  std::optional<res::ResourceBlob> blob;
  if (platform::DataFileModuleBytes(module, &bytes) && bytes && !bytes->empty())
    blob = res::ResourceBlob::Parse(bytes->data(), bytes->size());
  // A module that yields no bytes gives an empty gallery without an error. Only bytes that are
  // there but do not parse are reported.
  if (!blob) {
    if (bytes && !bytes->empty()) gallery.error = "its resource table does not parse";
    FreeLibrary(module);
    return gallery;
  }
  for (const auto& entry : blob->entries()) {
    // Type 5 is RT_DIALOG, the type RenderOne looks up. Dialogs named by a string have id 0 and
    // are left out, since the lookup and the picture's file name both use the number.
    if (entry.type.id != 5 || entry.name.id == 0) continue;  // numbered dialogs
    std::error_code ec;
    std::filesystem::create_directories(out_folder + "/" + name, ec);
    DialogPicture d;
    d.id = entry.name.id;
    RenderOne(module, &d, out_folder, name + "/" + std::to_string(d.id) + ".png");
    gallery.dialogs.push_back(std::move(d));
  }
  // The module must stay loaded until here, because RenderOne reads the templates from it.
  FreeLibrary(module);
  return gallery;
}

}  // namespace uigallery
