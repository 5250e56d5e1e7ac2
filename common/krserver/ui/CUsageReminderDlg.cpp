/*
 * Paints a reminder with a link by hand and stores the user's wish not to see it again. OnPaint
 * lays out the texts and records the link's rectangle and target, which WindowProc then uses for
 * the cursor and the click; before the first paint the rectangle is empty and nothing can be hit.
 * OK and the buttons 6 and 7 all end through StoreAndEnd, which writes the alert switch. Escape
 * and the close box take the base class path and leave the switch alone.
 */
#include "common/krserver/ui/CUsageReminderDlg.h"

#include <algorithm>

#include "common/krserver/resources/resource.h"
#include "common/krserver/ui/OpenLink.h"
#include "common/krserver/ui/PaintedText.h"
#include "common/shared/Utils/EngineUtils.h"
#include "common/shared/branding/CBranding.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/resource_pictures.h"
#include "platform/gdi/text.h"
#include "platform/window/window.h"

namespace {

constexpr int kAlertUsageReminder = 5;

std::string LinkTarget() {
  // Without a language file the link leads to the product's general help page.
  return GetBranding().GetText("UsageReminder.lblLink1.lnk",
                               GetBranding().GetText("Help.General", ""));
}

// Measures with the font selected in the DC at that moment, so the caller has to select the font
// the text will be drawn in first. If the measurement fails the width is 0.
int TextWidth(HDC dc, const std::string& text) {
  SIZE size{};
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
  return size.cx;
}

// The coordinates are signed: a packed 0xFFFF has to become -1, not 65535. Right and bottom edges
// are excluded, so an all-zero rectangle contains no point.
bool Inside(const RECT& r, LPARAM lParam) {
  const int x = static_cast<short>(LOWORD(lParam));
  const int y = static_cast<short>(HIWORD(lParam));
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

}  // namespace

CUsageReminderDlg::CUsageReminderDlg(CWnd* parent) : CDialog(IDD_USAGE_REMINDER, parent) {}

// The window is destroyed before the icon that its static control shows.
CUsageReminderDlg::~CUsageReminderDlg() {
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) DestroyWindow();
  if (m_icon) DestroyIcon(m_icon);
}

BOOL CUsageReminderDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowText(GetBranding().GetText("UsageReminder.txtDialogName", "<appname>").c_str());
  m_icon = static_cast<HICON>(GetBranding().LoadPicture("secUsageReminder.ico", IDI_USAGE_REMINDER,
                                                        CBranding::kImageIcon, 32, 32));
  if (m_icon)
    ::SendDlgItemMessageA(m_hWnd, IDC_REMINDER_ICON, STM_SETICON, reinterpret_cast<WPARAM>(m_icon),
                          0);
  ::ShowWindow(::GetDlgItem(m_hWnd, 6), SW_HIDE);
  ::ShowWindow(::GetDlgItem(m_hWnd, 7), SW_HIDE);
  return TRUE;
}

void CUsageReminderDlg::OnPaint() {
  const CBranding& text = GetBranding();
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(m_hWnd, &ps);
  if (dc == nullptr) return;
  RECT client{};
  ::GetClientRect(m_hWnd, &client);

  // The white band at the top: the white pen, the default (white) brush.
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(WHITE_PEN));
  Rectangle(dc, 0, 0, client.right, 70);
  SelectObject(dc, oldPen);

  SetBkMode(dc, TRANSPARENT);
  PaintedFonts fonts;
  HGDIOBJ oldFont = SelectObject(dc, fonts.bold);
  DrawTextIn(dc,
             text.GetText("UsageReminder.lblTitle",
                          "Forgotten that you can send messages to mobile phones?"),
             {80, 20, 300, 70});
  // Our face is wider than the one the positions were made for: the plain lines may use the
  // whole width, and the pieces of the last line follow each other when they would overlap.
  const int right = std::max<int>(400, client.right - 10);
  // A client width of 500 makes `right` 490; at 380 it stays at 400.
  SelectObject(dc, fonts.plain);
  DrawTextIn(dc,
             text.GetText("UsageReminder.lblInfo1",
                          "Remember that you have <appname> installed. With this you can:"),
             {30, 80, right, 95});
  DrawTextIn(dc,
             text.GetText("UsageReminder.lblInfoBullet2",
                          "Send mobile messages to your Address Book contacts"),
             {70, 100, right, 115});
  DrawTextIn(
      dc,
      text.GetText("UsageReminder.lblInfoBullet3", "Schedule messages to be sent at a later time."),
      {70, 120, right, 135});
  const std::string before = text.GetText("UsageReminder.lblBeforeLink1", "and more.");
  const std::string link = text.GetText("UsageReminder.lblLink1", "Click here");
  const std::string after = text.GetText("UsageReminder.lblAfterLink1", "to read more!");
  DrawTextIn(dc, before, {30, 140, right, 155});
  // Still measured in the plain font. If the first piece and its space take 70 pixels, the link
  // starts at 100; at 40 pixels the sum is only 70 and the fixed 85 holds.
  const int linkLeft = std::max(85, 30 + TextWidth(dc, before + " "));
  SelectObject(dc, fonts.underlined);
  // Measured after switching to the underlined font. A link starting at 100 and 50 wide puts the
  // last piece at 150, past the minimum of 140.
  const int afterLeft = std::max(140, linkLeft + TextWidth(dc, link + " "));
  const COLORREF oldColor = SetTextColor(dc, RGB(0, 0, 255));
  DrawTextIn(dc, link, {linkLeft, 140, right, 155});
  SetTextColor(dc, oldColor);
  SelectObject(dc, fonts.plain);
  DrawTextIn(dc, after, {afterLeft, 140, right, 155});
  m_linkTarget = LinkTarget();
  m_linkRect = {85, 140, 400, 155};
  // The DC's own font goes back before EndPaint and before `fonts` leaves scope, as a font should
  // not be deleted while selected.
  SelectObject(dc, oldFont);

  SetDlgItemText(IDC_REMINDER_REGISTER,
                 text.GetText("UsageReminder.lblRegister",
                              "You need to register your mobile phone number and open an account "
                              "before you can send a message.")
                     .c_str());
  SetDlgItemText(IDC_REMINDER_DONT_SHOW,
                 text.GetText("UsageReminder.lblDontshow", "Do not show me again").c_str());
  ::ShowWindow(::GetDlgItem(m_hWnd, 6), SW_HIDE);
  ::ShowWindow(::GetDlgItem(m_hWnd, 7), SW_HIDE);

  DrawBulletDot(dc, 60, 105);
  DrawBulletDot(dc, 60, 125);
  EndPaint(m_hWnd, &ps);
}

LRESULT CUsageReminderDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      // The base class is not called: BeginPaint and EndPaint have already dealt with the update
      // region.
      OnPaint();
      return 0;
    case WM_CTLCOLORSTATIC:
      // The icon sits on the white band.
      if (reinterpret_cast<HWND>(lParam) == ::GetDlgItem(m_hWnd, IDC_REMINDER_ICON))
        return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
      break;
    case WM_MOUSEMOVE:
      ::SetCursor(Inside(m_linkRect, lParam) ? HandCursor() : LoadCursorA(nullptr, IDC_ARROW));
      break;
    case WM_LBUTTONUP:
      if (Inside(m_linkRect, lParam)) OpenLink(m_hWnd, m_linkTarget);
      break;
    default:
      break;
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

// The box must be read while the dialog's window exists. The switch has the opposite sense: a
// checked box stores 0, an unchecked one 1.
void CUsageReminderDlg::StoreAndEnd(int result) {
  const bool dontShow = IsDlgButtonChecked(m_hWnd, IDC_REMINDER_DONT_SHOW) == BST_CHECKED;
  SetAlertEnabled(kAlertUsageReminder, dontShow ? 0 : 1);
  EndDialog(result);
}

// Ends with IDCANCEL although OK was pressed; of the ways through StoreAndEnd only button 6 gives
// IDOK.
void CUsageReminderDlg::OnOK() {
  StoreAndEnd(IDCANCEL);
}

BOOL CUsageReminderDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  // Other notifications from these two buttons, and commands from other controls, go on to the
  // base class.
  if ((id == 6 || id == 7) && HIWORD(wParam) == BN_CLICKED) {
    StoreAndEnd(id == 6 ? IDOK : IDCANCEL);
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}
