/*
 * Builds and runs a message box whose layout depends on its texts. Initialisation creates the
 * font, measures the text and the check box with it, and sizes the window from both before the
 * buttons are placed. Painting draws only the icon, since the child controls draw themselves. A
 * button click combines the button's table entry with the state of the check box into the dialog's
 * result, while closing by other means ignores the check box.
 */
#include "formserver/dialogs/KrInformationWindow.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "common/shared/trace/WriteTrace.h"
#include "formserver/resources/resource.h"
#include "foundation/settings/KrSettings.h"
#include "foundation/strings/KrLanguageTable.h"
#include "legacy/qbase/Application/QGlobalData.h"
#include "platform/controls/control_types.h"
#include "platform/controls/message_box.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/text.h"
#include "platform/resources/resources.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace {

struct ButtonInfo {
  unsigned flag;
  int control;
  const char* key;
  const char* text;
  int result;
};
// Entries must stay in the order of their control ids, because the click handler indexes this
// table by the id's distance from the first button. Results are ten apart, which leaves room for
// the added 1 of a checked box: Yes gives 90 or 91.
constexpr ButtonInfo kButtons[] = {
    {KrInformationWindow::kAbout, 2005, "InformationWnd.txtAbout", "About", 10},
    {KrInformationWindow::kCancel, 2006, "InformationWnd.txtCancel", "Cancel", 20},
    {KrInformationWindow::kContinue, 2007, "InformationWnd.txtContinue", "Continue", 30},
    {KrInformationWindow::kIgnore, 2008, "InformationWnd.txtIgnore", "Ignore", 40},
    {KrInformationWindow::kNo, 2009, "InformationWnd.txtNo", "No", 50},
    {KrInformationWindow::kOk, 2010, "InformationWnd.txtOk", "OK", 60},
    {KrInformationWindow::kRetry, 2011, "InformationWnd.txtRetry", "Retry", 70},
    {KrInformationWindow::kTryAgain, 2012, "InformationWnd.txtTryAgain", "Try Again", 80},
    {KrInformationWindow::kYes, 2013, "InformationWnd.txtYes", "Yes", 90},
};

const ButtonInfo* ButtonOf(unsigned flag) {
  for (const auto& b : kButtons)
    if (b.flag == flag) return &b;
  return nullptr;
}

// Splits at CR LF and gives at least one entry: an empty text yields one empty line, and a
// trailing CR LF adds an empty last line. A lone LF does not split.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
    lines.push_back(text.substr(start, at - start));
  lines.push_back(text.substr(start));
  return lines;
}

const char* IconFile(int kind) {
  switch (kind) {
    case IDI_KIND_QUESTION:
      return "Question.ico";
    case IDI_KIND_STOP:
      return "Stop.ico";
    case IDI_KIND_WARNING:
      return "Warning.ico";
    default:
      return "Information.ico";
  }
}

}  // namespace

KrInformationWindow::KrInformationWindow(InformationWindowParams params)
    : m_strTitle(std::move(params.title)),
      m_nIconKind(params.iconKind),
      m_strText(std::move(params.text)),
      m_strCheckText(std::move(params.checkText)),
      m_nButtons(params.buttons) {
  KrLanguageTable& table = KrLanguageTable::GetInstance();
  if (m_strCheckText.empty())
    m_strCheckText = table.Lookup("InformationWnd.txtChkText", "Don't show this message again.");
  if (m_strTitle.empty())
    m_strTitle = table.LookupFormat(
        "InformationWnd.txtDialogName",
        KrPlaceholderList("appname", table.Lookup("Main.txtApplicationName", "Sendora Outlook")),
        "<appname>");
}

KrInformationWindow::~KrInformationWindow() {
  // The icon is loaded without LR_SHARED in either case, so this object owns it and must destroy
  // it.
  if (m_hIcon != nullptr) ::DestroyIcon(m_hIcon);
}

void KrInformationWindow::LoadKindIcon() {
  if (m_hIcon != nullptr) ::DestroyIcon(m_hIcon);
  m_hIcon = nullptr;
  // A kind outside the four known ones is shown as information; the same number then selects the
  // file name and the resource.
  const int kind = m_nIconKind >= IDI_KIND_INFORMATION && m_nIconKind <= IDI_KIND_WARNING
                       ? m_nIconKind
                       : IDI_KIND_INFORMATION;
  std::string root;
  try {
    root = KrSettings::GetInstallRoot();
  } catch (...) {
  }
  if (!root.empty())
    m_hIcon = static_cast<HICON>(::LoadImageA(nullptr, (root + "/Icons/" + IconFile(kind)).c_str(),
                                              IMAGE_ICON, 0, 0, LR_LOADFROMFILE));
  m_nShownKind = kind;
  m_bIconFromResource = m_hIcon == nullptr;
  if (m_hIcon == nullptr)
    m_hIcon = static_cast<HICON>(
        ::LoadImageA(QGlobalData::GetInstance(), MAKEINTRESOURCEA(kind), IMAGE_ICON, 0, 0, 0));
}

// The width is that of the widest line, the height the tallest line times the number of lines.
// Three lines of 13 pixels give 39, even when the middle one is empty. Without a device context
// the size is 0 x 0. The font must exist before the call.
SIZE KrInformationWindow::Measure(HWND control, const std::string& text, int* lineHeight) const {
  SIZE total{0, 0};
  int tallest = 0;
  const std::vector<std::string> lines = Lines(text);
  if (HDC dc = ::GetDC(control)) {
    HGDIOBJ old = ::SelectObject(dc, m_font.GetFont());
    for (const std::string& line : lines) {
      SIZE s{};
      ::GetTextExtentPoint32A(dc, line.c_str(), static_cast<int>(line.size()), &s);
      // An empty string has no extent to measure, so the font's height stands in; otherwise a text
      // of blank lines only would get no height.
      if (line.empty()) {
        TEXTMETRICA tm{};
        ::GetTextMetricsA(dc, &tm);
        s.cy = tm.tmHeight;
      }
      total.cx = std::max(total.cx, s.cx);
      tallest = std::max(tallest, static_cast<int>(s.cy));
    }
    ::SelectObject(dc, old);
    ::ReleaseDC(control, dc);
  }
  total.cy = tallest * static_cast<int>(lines.size());
  if (lineHeight != nullptr) *lineHeight = tallest;
  return total;
}

// The order matters: measuring needs the font, the check box position needs the text's height, the
// window needs both widths, and the buttons need the final window width.
void KrInformationWindow::CreatePage(HWND hwnd) {
  auto record = KR_TRACE_RECORD(4, "KrInformationWindow::CreatePage");
  WriteTrace(&record, "%s", "Enter");
  if (HDC dc = ::GetDC(hwnd)) {
    m_font.Create("Tahoma", 8, dc, FW_NORMAL, false, false);
    ::ReleaseDC(hwnd, dc);
  }
  const WPARAM font = reinterpret_cast<WPARAM>(m_font.GetFont());
  for (const auto& b : kButtons) ::SendDlgItemMessageA(hwnd, b.control, WM_SETFONT, font, FALSE);
  ::SendDlgItemMessageA(hwnd, IDC_INFO_TEXT, WM_SETFONT, font, FALSE);
  ::SendDlgItemMessageA(hwnd, IDC_INFO_CHECK, WM_SETFONT, font, FALSE);
  ::SetWindowTextA(hwnd, m_strTitle.c_str());
  LoadKindIcon();

  // The text beside the icon: a short text centred on the icon's middle, a tall one from the top.
  const HWND text = ::GetDlgItem(hwnd, IDC_INFO_TEXT);
  const SIZE t = Measure(text, m_strText, nullptr);
  // A 13-pixel line gives 26 - 6 = 20. At 39 pixels half the height is 19, so the text starts at
  // 11, level with the icon's top edge.
  int y = t.cy / 2 < 16 ? 26 - t.cy / 2 : 11;
  if (m_strText.empty()) y = 20;
  ::SetWindowPos(text, nullptr, 62, y, t.cx, t.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  ::SetWindowTextA(text, m_strText.c_str());

  // The check box under the text.
  const int y2 = y + t.cy > 43 ? y + t.cy + 15 : 58;
  // The 13-pixel line ends at 33, so the box stays at its minimum of 58; three such lines end at
  // 50 and push it to 65.
  const HWND check = ::GetDlgItem(hwnd, IDC_INFO_CHECK);
  const SIZE c = Measure(check, m_strCheckText, nullptr);
  ::SetWindowPos(check, nullptr, 21, y2, c.cx + 17, c.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  ::SetWindowTextA(check, m_strCheckText.c_str());
  if (m_bHideCheckBox == 1) ::ShowWindow(check, SW_HIDE);

  // Right edge of the wider part: the text starts at 62, the check box at 21 with 17 more for its
  // square. A 300-pixel text gives 362 and a window of 377; anything below 260 gets 275.
  const int m = std::max(static_cast<int>(t.cx) + 62, static_cast<int>(c.cx) + 17 + 21);
  const int width = m < 260 ? 275 : m + 15;
  ::SetWindowPos(hwnd, nullptr, 0, 0, width, y2 + 84, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  CreateButton(hwnd, width, y2 + 25);
}

void KrInformationWindow::CreateButton(HWND hwnd, int windowWidth, int top) {
  const int count = std::popcount(m_nButtons & 0x1FFu);
  // Half the row's approximate width is taken from the window's middle. In a 275-pixel window two
  // buttons start at 137 - 83 = 54 and 135.
  int x = windowWidth / 2 - (count == 3 ? 123 : count == 2 ? 83 : 42);
  std::vector<unsigned> order;
  // At most one of About, OK and Yes leads the row, in that priority. The others follow in the
  // fixed order below, not by flag value: Yes, No and Cancel appear in just that order.
  if (m_nButtons & kAbout)
    order.push_back(kAbout);
  else if (m_nButtons & kOk)
    order.push_back(kOk);
  else if (m_nButtons & kYes)
    order.push_back(kYes);
  for (unsigned flag : {kRetry, kTryAgain, kContinue, kIgnore, kNo, kCancel})
    if (m_nButtons & flag) order.push_back(flag);
  KrLanguageTable& table = KrLanguageTable::GetInstance();
  for (unsigned flag : order) {
    // Never null here, because each flag that can enter the order has an entry in the table.
    const ButtonInfo* b = ButtonOf(flag);
    const HWND button = ::GetDlgItem(hwnd, b->control);
    if (button == nullptr) continue;
    ::SetWindowTextA(button, table.Lookup(b->key, b->text).c_str());
    ::SetWindowPos(button, nullptr, x, top, 75, 22, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    // A button is 75 wide, which leaves a gap of 6. A missing control is skipped before this step
    // and leaves no hole.
    x += 81;
  }
}

bool KrInformationWindow::HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                        LRESULT& result, int) {
  switch (message) {
    case WM_INITDIALOG:
      CreatePage(hwnd);
      result = TRUE;
      return true;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = ::BeginPaint(hwnd, &ps);
      // Zero width and height without DI_DEFAULTSIZE draw the icon at its own size.
      if (m_hIcon != nullptr) ::DrawIconEx(dc, 11, 11, m_hIcon, 0, 0, 0, nullptr, DI_NORMAL);
      ::EndPaint(hwnd, &ps);
      result = TRUE;
      return true;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      // The id range keeps the table index below within bounds, and the BN_CLICKED test ignores
      // other notifications from the buttons.
      if (HIWORD(wParam) == BN_CLICKED && id >= IDC_INFO_BUTTON_FIRST &&
          id <= IDC_INFO_BUTTON_LAST) {
        const bool checked =
            ::SendDlgItemMessageA(hwnd, IDC_INFO_CHECK, BM_GETCHECK, 0, 0) == BST_CHECKED;
        EndDialog(kButtons[id - IDC_INFO_BUTTON_FIRST].result + (checked ? 1 : 0));
        result = TRUE;
        return true;
      }
      // Escape closes the window as its title bar does.
      if (id == IDCANCEL && lParam == 0) {
        // IDOK is 1, below the smallest button result of 10, so the opener can tell closing from a
        // pressed button.
        EndDialog(IDOK);
        result = TRUE;
        return true;
      }
      return false;
    }
    case WM_CLOSE:
      EndDialog(IDOK);
      result = TRUE;
      return true;
  }
  return false;
}
