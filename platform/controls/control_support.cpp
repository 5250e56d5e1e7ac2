/*
 * Helpers for the controls: class registration, notifications, bounded text copies, measuring and
 * classic drawing. Notifications are sent synchronously, so the parent's handler has finished, and
 * may have destroyed the control, by the time they return. The text drawing functions change the
 * DC's text colour and background mode and leave them changed; a caller that needs the old state
 * must save the DC, as DcScope does.
 */
#include "platform/controls/control_support.h"

#include <algorithm>
#include <cstring>

#include "platform/base/errors.h"

namespace platform::controls {

bool RegisterControlClass(const char* name, WNDPROC proc, UINT class_style, int background) {
  WNDCLASSA wc{};
  wc.style = class_style | CS_GLOBALCLASS;
  wc.lpfnWndProc = proc;
  // Room for one pointer, which ControlWindowProc reads and writes at offset 0.
  wc.cbWndExtra = static_cast<int>(sizeof(void*));
  // Windows takes a system colour as a class brush in the form index + 1: COLOR_WINDOW, 5, is
  // passed as 6. A negative index means no brush, which leaves the erasing to the control.
  wc.hbrBackground = background < 0
                         ? nullptr
                         : reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(background + 1));
  wc.lpszClassName = name;
  // A class registered earlier counts as success, so a repeated call still answers true.
  return RegisterClassA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

LRESULT Notify(HWND control, UINT code, NMHDR* header, bool* alive) {
  NMHDR plain{};
  // A caller with more to say passes the NMHDR at the start of its own record; otherwise a bare
  // one serves for the duration of the call.
  if (!header) header = &plain;
  header->hwndFrom = control;
  header->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(control));
  header->code = code;
  HWND parent = GetParent(control);
  LRESULT result = 0;
  if (parent)
    result = SendMessageA(parent, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header));
  if (alive) *alive = IsWindow(control) != FALSE;
  return result;
}

void NotifyCommand(HWND control, WORD code) {
  HWND parent = GetParent(control);
  if (!parent) return;
  SendMessageA(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(control)), code),
               reinterpret_cast<LPARAM>(control));
}

int CopyText(const std::string& text, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  // One place is kept for the terminator: "hello" with size 4 is copied as "hel" and the answer is
  // 3.
  const int n = std::min(static_cast<int>(text.size()), size - 1);
  std::memcpy(buffer, text.data(), static_cast<std::size_t>(n));
  buffer[n] = '\0';
  return n;
}

std::string BoundedText(const char* text, int limit) {
  if (!text || limit <= 0) return {};
  // The search stops at the limit, so a text without a terminator is not read past it; exactly
  // `limit` characters are then taken.
  const void* end = std::memchr(text, '\0', static_cast<std::size_t>(limit));
  const std::size_t n = end ? static_cast<std::size_t>(static_cast<const char*>(end) - text)
                            : static_cast<std::size_t>(limit);
  return std::string(text, n);
}

HFONT ControlFont(HFONT font) {
  return font ? font : reinterpret_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

int FontHeight(HDC dc) {
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  return tm.tmHeight;
}

int TextWidth(HDC dc, const std::string& text) {
  SIZE size{};
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
  return size.cx;
}

int MeasureTextWidth(HWND hwnd, HFONT font, const std::string& text) {
  return MeasureWith(hwnd, font, [&](HDC dc) { return TextWidth(dc, text); });
}

int MeasureFontHeight(HWND hwnd, HFONT font) {
  return MeasureWith(hwnd, font, [](HDC dc) { return FontHeight(dc); });
}

void FillSolid(HDC dc, const RECT& rect, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

void FillSys(HDC dc, const RECT& rect, int color_index) {
  // System colour brushes belong to the system and must not be deleted, unlike the brush made in
  // FillSolid.
  FillRect(dc, &rect, GetSysColorBrush(color_index));
}

void Frame3d(HDC dc, RECT rect, bool sunken, bool thick) {
  UINT edge =
      sunken ? (thick ? EDGE_SUNKEN : BDR_SUNKENOUTER) : (thick ? EDGE_RAISED : BDR_RAISEDINNER);
  DrawEdge(dc, &rect, edge, BF_RECT);
}

void DrawLine(HDC dc, int x, int y, const std::string& text, COLORREF color) {
  SetTextColor(dc, color);
  SetBkMode(dc, TRANSPARENT);
  TextOutA(dc, x, y, text.c_str(), static_cast<int>(text.size()));
}

void DrawBoxText(HDC dc, RECT rect, const std::string& text, COLORREF color, UINT flags) {
  SetTextColor(dc, color);
  SetBkMode(dc, TRANSPARENT);
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &rect,
            flags | DT_SINGLELINE | DT_NOPREFIX);
}

void DrawDisabledText(HDC dc, RECT rect, const std::string& text, UINT flags) {
  RECT shifted{rect.left + 1, rect.top + 1, rect.right + 1, rect.bottom + 1};
  DrawBoxText(dc, shifted, text, GetSysColor(COLOR_BTNHIGHLIGHT), flags);
  DrawBoxText(dc, rect, text, GetSysColor(COLOR_GRAYTEXT), flags);
}

void DrawArrow(HDC dc, const RECT& box, int direction, COLORREF color) {
  const int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
  // In a 16 by 16 box at the origin the centre is (8, 8) and w is 4, so the up arrow has its base
  // from (4, 10) to (12, 10) and its tip at (8, 5). The lower bound of 2 keeps a shape in tiny
  // boxes.
  const int w = std::max(2, std::min(box.right - box.left, box.bottom - box.top) / 4);
  POINT p[3];
  switch (direction) {
    case 0:
      p[0] = {cx - w, cy + w / 2};
      p[1] = {cx + w, cy + w / 2};
      p[2] = {cx, cy - w / 2 - 1};
      break;
    case 1:
      p[0] = {cx - w, cy - w / 2};
      p[1] = {cx + w, cy - w / 2};
      p[2] = {cx, cy + w / 2 + 1};
      break;
    case 2:
      p[0] = {cx + w / 2, cy - w};
      p[1] = {cx + w / 2, cy + w};
      p[2] = {cx - w / 2 - 1, cy};
      break;
    default:
      p[0] = {cx - w / 2, cy - w};
      p[1] = {cx - w / 2, cy + w};
      p[2] = {cx + w / 2 + 1, cy};
      break;
  }
  HBRUSH brush = CreateSolidBrush(color);
  HPEN pen = CreatePen(PS_SOLID, 1, color);
  HGDIOBJ old_brush = SelectObject(dc, brush);
  HGDIOBJ old_pen = SelectObject(dc, pen);
  Polygon(dc, p, 3);
  // Brush and pen must leave the DC before they are deleted, since a selected object cannot be
  // freed.
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
  DeleteObject(brush);
  DeleteObject(pen);
}

void DrawCheckBox(HDC dc, const RECT& box, bool checked) {
  RECT r = box;
  FillSys(dc, r, COLOR_WINDOW);
  DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT);
  if (!checked) return;
  HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_WINDOWTEXT));
  HGDIOBJ old = SelectObject(dc, pen);
  const int x = box.left + 3, y = box.top + (box.bottom - box.top) / 2 - 1;
  // Three copies of the tick, each one pixel lower, give it its thickness.
  for (int i = 0; i < 3; ++i) {
    MoveToEx(dc, x, y + i, nullptr);
    LineTo(dc, x + 2, y + 2 + i);
    LineTo(dc, x + 7, y - 3 + i);
  }
  SelectObject(dc, old);
  DeleteObject(pen);
}

}  // namespace platform::controls
