/*
 * Builds and shows a small window that lists label and value pairs above a Close button.
 * ShowOutlookItemForm registers the window class on first use, creates the frame, resizes it so
 * the client area fits the rows, then adds the controls through Child. No message loop runs here,
 * so the window reacts only while the creating thread dispatches messages; FormProc then destroys
 * it when its button is pressed.
 */
#include "platform/mapi/outlook_item_form.h"

#include <algorithm>
#include <mutex>

#include "platform/base/system_colors.h"
#include "platform/controls/control_types.h"
#include "platform/controls/message_box.h"
#include "platform/gdi/gdi.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace platform::mapi {

namespace {

constexpr const char* kClassName = "KrOutlookItemForm";
constexpr int kMargin = 12;
constexpr int kLabelWidth = 96;
constexpr int kValueWidth = 240;
constexpr int kRowHeight = 22;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 24;

// The Close button carries IDCANCEL, so its click arrives here as WM_COMMAND. The labels and edits
// have id -1, so their notifications fall through to the default handling.
LRESULT FormProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COMMAND && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) {
    DestroyWindow(hwnd);
    return 0;
  }
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

// The outcome is kept with the once flag: a failed registration is not retried, and later calls
// return false too.
bool RegisterFormClass() {
  static std::once_flag once;
  static bool registered = false;
  std::call_once(once, [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = FormProc;
    wc.lpszClassName = kClassName;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    registered = RegisterClassA(&wc) != 0;
  });
  return registered;
}

HWND Child(HWND parent, const char* window_class, const std::string& text, DWORD style, int x,
           int y, int cx, int cy, int id, HGDIOBJ font) {
  HWND child =
      CreateWindowExA(0, window_class, text.c_str(), WS_CHILD | WS_VISIBLE | style, x, y, cx, cy,
                      parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  if (child && font) SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return child;
}

}  // namespace

HWND ShowOutlookItemForm(const std::string& title, const ItemFormFields& fields) {
  if (!RegisterFormClass()) return nullptr;
  const int rows = std::max<int>(1, static_cast<int>(fields.size()));
  const int client_cx = 2 * kMargin + kLabelWidth + kValueWidth;
  // Three fields give 24 + 66 + 12 + 24 = 126; no fields still reserve one row.
  const int client_cy = 2 * kMargin + rows * kRowHeight + kMargin + kButtonHeight;
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
  HWND form = CreateWindowExA(0, kClassName, title.c_str(), style, 80, 80, client_cx, client_cy,
                              nullptr, nullptr, nullptr, nullptr);
  if (!form) return nullptr;
  // The frame around the client area: caption and borders.
  RECT outer{}, inner{};
  GetWindowRect(form, &outer);
  GetClientRect(form, &inner);
  // The inner rectangle starts at 0,0, so its right and bottom are the client size. If a 360 wide
  // window has a 354 wide client area, the frame takes 6 and the new width is 366.
  SetWindowPos(form, nullptr, 0, 0, client_cx + (outer.right - outer.left) - inner.right,
               client_cy + (outer.bottom - outer.top) - inner.bottom, SWP_NOMOVE | SWP_NOZORDER);
  HGDIOBJ font = GetStockObject(DEFAULT_GUI_FONT);
  int y = kMargin;
  for (const auto& [label, value] : fields) {
    Child(form, "Static", label + ":", SS_LEFT, kMargin, y + 3, kLabelWidth, kRowHeight - 6, -1,
          font);
    Child(form, "Edit", value, ES_READONLY | ES_AUTOHSCROLL | WS_BORDER, kMargin + kLabelWidth, y,
          kValueWidth, kRowHeight - 2, -1, font);
    y += kRowHeight;
  }
  Child(form, "Button", "Close", BS_DEFPUSHBUTTON | WS_TABSTOP, client_cx - kMargin - kButtonWidth,
        client_cy - kMargin - kButtonHeight, kButtonWidth, kButtonHeight, IDCANCEL, font);
  ShowWindow(form, SW_SHOW);
  UpdateWindow(form);
  return form;
}

}  // namespace platform::mapi
