/*
 * Paints a dialog from a layout file, a picture and texts that the derived class supplies, and
 * makes some of those texts clickable. The constructor reads the rectangles. OnPaint asks TextAt
 * for each position's text and style and draws it in its rectangle, noting where the links went.
 * WindowProc checks the mouse against those noted rectangles, so hit-testing follows what was last
 * painted. The derived class has to fill m_linkTargets in the same index order.
 */
#include "common/krserver/ui/CLayoutDialog.h"

#include "common/krserver/ui/OpenLink.h"
#include "common/krserver/ui/PaintedText.h"
#include "common/shared/branding/CBranding.h"
#include "foundation/settings/KrSettings.h"
#include "platform/controls/message_box.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/resource_pictures.h"
#include "platform/gdi/text.h"
#include "platform/window/window.h"

CLayoutDialog::CLayoutDialog(UINT templateId, HWND parent, const std::string& layoutFile,
                             const std::string& pictureFile, WORD pictureResource)
    : CDialog(templateId,
              parent != nullptr && ::IsWindow(parent) ? CWnd::FromHandle(parent) : nullptr),
      m_pictureFile(pictureFile),
      m_pictureResource(pictureResource) {
  const std::string root = KrSettings::GetInstallRoot();
  // Only an absolute folder is accepted, and the separator is added when missing: "/opt/app" and
  // "/opt/app/" both give "/opt/app/firststart.cfg". The empty test comes first because front()
  // needs a character.
  if (!root.empty() && root.front() == '/') {
    if (m_layout.Open(root + (root.back() == '/' ? "" : "/") + layoutFile) == 0) m_layout.Read();
  } else {
    // A relative folder would name a file wherever the engine happens to run.
    const std::string text = "The layout file \"" + layoutFile + "\" could not be opened.";
    MessageBoxA(nullptr, text.c_str(), nullptr, MB_OK | MB_ICONEXCLAMATION);
  }
}

CLayoutDialog::~CLayoutDialog() = default;

void CLayoutDialog::OnPaint() {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(m_hWnd, &ps);
  if (dc == nullptr) return;

  if (HBITMAP picture = static_cast<HBITMAP>(GetBranding().LoadPicture(
          m_pictureFile, m_pictureResource, CBranding::kImageBitmap, 0, 0))) {
    BITMAP info{};
    GetObjectA(picture, sizeof info, &info);
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, picture);
    BitBlt(dc, 0, 0, info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY);
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first. The picture is loaded anew at each paint and released here.
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(picture);
  }

  // Keeps the picture visible behind the letters.
  SetBkMode(dc, TRANSPARENT);
  PaintedFonts fonts;
  HGDIOBJ oldFont = SelectObject(dc, fonts.plain);
  // The title first, then the other texts, bullets and links in position order.
  for (int pass = 0; pass < 2; ++pass) {
    for (int position = 1; position <= 15; ++position) {
      Style style = Style::kNormal;
      const std::string text = TextAt(position, &style);
      // Pass 0 draws only titles and pass 1 everything else, so TextAt is asked twice per position
      // at each paint and should have no side effects.
      if ((style == Style::kTitle) != (pass == 0)) continue;
      const RECT rect = m_layout.GetRect(position);
      switch (style) {
        case Style::kTitle:
          SelectObject(dc, fonts.bold);
          DrawTextIn(dc, text, rect);
          break;
        case Style::kNormal:
        case Style::kNormalTabs:
          SelectObject(dc, fonts.plain);
          DrawTextIn(dc, text, rect, style == Style::kNormalTabs ? DT_EXPANDTABS : 0);
          break;
        case Style::kBullet:
          if (text.empty()) break;
          // The dot sits 10 pixels left of the text and a third of the way down: a rectangle from
          // 30 to 60 puts it at 40.
          DrawBulletDot(dc, rect.left - 10, rect.top + (rect.bottom - rect.top) / 3);
          SelectObject(dc, fonts.plain);
          DrawTextIn(dc, text, rect);
          break;
        case Style::kLink: {
          SelectObject(dc, fonts.underlined);
          const COLORREF old = SetTextColor(dc, RGB(0, 0, 255));
          DrawTextIn(dc, text, rect);
          SetTextColor(dc, old);
          // A derived class may return kLink only for positions from kFirstLink on that fit the
          // kLinkCount entries, since the position is the index here.
          m_linkRects[position - kFirstLink] = rect;
          break;
        }
      }
    }
  }
  // Takes the fonts of this paint out of the device context before they go out of scope.
  SelectObject(dc, oldFont);
  EndPaint(m_hWnd, &ps);
}

int CLayoutDialog::LinkAt(LPARAM lParam) const {
  // The cast keeps the sign: 0xFFFF, one pixel left of the client area, becomes -1 instead of
  // 65535.
  const int x = static_cast<short>(LOWORD(lParam));
  const int y = static_cast<short>(HIWORD(lParam));
  for (int i = 0; i < kLinkCount; ++i) {
    const RECT& r = m_linkRects[i];
    // Right and bottom edges are excluded, so adjoining links do not overlap.
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return i;
  }
  return -1;
}

LRESULT CLayoutDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_MOUSEMOVE:
      ::SetCursor(LinkAt(lParam) >= 0 ? HandCursor() : LoadCursorA(nullptr, IDC_ARROW));
      break;
    case WM_LBUTTONUP:
      // The same index picks rectangle and target; the message then still goes on to the base
      // class.
      if (const int link = LinkAt(lParam); link >= 0) OpenLink(m_hWnd, m_linkTargets[link]);
      break;
    default:
      break;
  }
  return CDialog::WindowProc(message, wParam, lParam);
}
