/*
 * Shows the appointment reminder box and the notification number, and writes both back on Apply.
 * OnInitDialog first runs Layout, which sets the texts and moves the controls to fit them, then
 * Load, which fills in the stored values with m_loading set so that this doesn't count as the
 * user's edit. When KrSettings::GetEnableReminder turns reminders off, the reminder controls are
 * hidden but still loaded and stored, so the setting keeps its on or off state.
 */
#include "common/krserver/ui/options/CProp_General.h"

#include "common/krserver/resources/resource.h"
#include "common/shared/Utils/KrMessageBox.h"
#include "common/shared/branding/CBranding.h"
#include "foundation/settings/KrSettings.h"
#include "platform/controls/button.h"
#include "platform/controls/edit.h"
#include "platform/window/window.h"

namespace {

// Measures the text in the window's own font: a fresh DC holds the system font, which would give
// another width. The old font goes back before the DC is released.
int TextWidth(HWND window, const std::string& text) {
  HDC dc = ::GetDC(window);
  HGDIOBJ old =
      ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageA(window, WM_GETFONT, 0, 0)));
  SIZE size{};
  ::GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
  ::SelectObject(dc, old);
  ::ReleaseDC(window, dc);
  return size.cx;
}

// The control's rectangle in the page's client coordinates.
RECT PlaceOf(HWND page, int id) {
  RECT r{};
  ::GetWindowRect(::GetDlgItem(page, id), &r);
  // GetWindowRect answers in screen coordinates while MoveWindow takes the parent's client
  // coordinates, so both corners are converted.
  POINT a{r.left, r.top}, b{r.right, r.bottom};
  ::ScreenToClient(page, &a);
  ::ScreenToClient(page, &b);
  return RECT{a.x, a.y, b.x, b.y};
}

void MoveTo(HWND page, int id, int x, int y, int cx, int cy) {
  ::MoveWindow(::GetDlgItem(page, id), x, y, cx, cy, TRUE);
}

}  // namespace

BEGIN_MESSAGE_MAP(CProp_General, COptionsPage)
ON_BN_CLICKED(IDC_GENERAL_REMINDER_CHECK, OnReminderClicked)
ON_EN_CHANGE(IDC_GENERAL_NUMBER, OnNumberChanged)
END_MESSAGE_MAP()

CProp_General::CProp_General() : COptionsPage(IDD_PROP_GENERAL) {
  m_strCaption = GetBranding().GetText("PropSheet.txtGeneralTabName", "General").c_str();
}

BOOL CProp_General::OnInitDialog() {
  COptionsPage::OnInitDialog();
  Layout();
  // SetDlgItemText on the number sends EN_CHANGE just as typing does; without the flag, opening
  // the page would mark it changed.
  m_loading = true;
  Load();
  m_loading = false;
  return TRUE;
}

void CProp_General::Layout() {
  const CBranding& text = GetBranding();
  SetSectionIcon(IDC_GENERAL_REMINDER_ICON, "Reminder.ico", IDI_REMINDER);
  SetSectionIcon(IDC_GENERAL_NOTIFICATIONS_ICON, "Notifications.ico", IDI_NOTIFICATIONS);
  m_reminderLabel.SubclassDlgItem(IDC_GENERAL_REMINDER_LABEL, this);
  m_notificationsLabel.SubclassDlgItem(IDC_GENERAL_NOTIFICATIONS_LABEL, this);
  m_numberLabel.SubclassDlgItem(IDC_GENERAL_NUMBER_LABEL, this);
  m_reminderLabel.SetText(text.GetText("SMSNotif.lblReminder", "SMS Reminders"), 1);
  m_notificationsLabel.SetText(text.GetText("PropSheet.lblNotifications", "Notifications"), 1);
  const std::string numberLabel =
      text.GetText("PropSheet.lblNotificationNumber", "Notification mobile number:");
  m_numberLabel.SetText(numberLabel, 0);

  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  const HWND page = m_hWnd;
  const RECT edit = PlaceOf(page, IDC_GENERAL_NUMBER);
  const int editHeight = edit.bottom - edit.top;
  const int numberWidth = TextWidth(page, numberLabel);
  // Only the value 1 shows the reminder section; any other gives the layout without it.
  if (KrSettings::GetEnableReminder(1) == 1) {
    const std::string check =
        text.GetText("SMSNotif.lblReminderActivation", "Activate the SMS reminder functionality");
    SetDlgItemText(IDC_GENERAL_REMINDER_CHECK, check.c_str());
    // The box and its text: the text's width plus the box and its gap.
    const RECT box = PlaceOf(page, IDC_GENERAL_REMINDER_CHECK);
    MoveTo(page, IDC_GENERAL_REMINDER_CHECK, box.left, box.top,
           TextWidth(page, check) + ::GetSystemMetrics(SM_CXMENUCHECK) + 6, box.bottom - box.top);
    ::ShowWindow(::GetDlgItem(page, IDC_GENERAL_REMINDER_CHECK), SW_SHOW);
    const RECT label = PlaceOf(page, IDC_GENERAL_NUMBER_LABEL);
    // The field starts 4 pixels after the label's text and ends 7 short of the page's right edge:
    // a label at 20 with text 150 wide gives left 174, and in a page 400 wide a width of 219.
    const int left = label.left + numberWidth + 4;
    MoveTo(page, IDC_GENERAL_NUMBER, left, label.top - 3, client.right - 7 - left, editHeight);
  } else {
    // Without reminders the notification section takes the reminder section's place.
    ::ShowWindow(::GetDlgItem(page, IDC_GENERAL_REMINDER_LABEL), SW_HIDE);
    ::ShowWindow(::GetDlgItem(page, IDC_GENERAL_REMINDER_ICON), SW_HIDE);
    ::ShowWindow(::GetDlgItem(page, IDC_GENERAL_REMINDER_CHECK), SW_HIDE);
    // Hidden windows keep their rectangles, so the reminder controls still give the places to move
    // to.
    const RECT icon = PlaceOf(page, IDC_GENERAL_REMINDER_ICON);
    const RECT heading = PlaceOf(page, IDC_GENERAL_REMINDER_LABEL);
    const RECT check = PlaceOf(page, IDC_GENERAL_REMINDER_CHECK);
    const RECT notifIcon = PlaceOf(page, IDC_GENERAL_NOTIFICATIONS_ICON);
    const RECT notifHeading = PlaceOf(page, IDC_GENERAL_NOTIFICATIONS_LABEL);
    const RECT label = PlaceOf(page, IDC_GENERAL_NUMBER_LABEL);
    MoveTo(page, IDC_GENERAL_NOTIFICATIONS_ICON, icon.left, icon.top,
           notifIcon.right - notifIcon.left, notifIcon.bottom - notifIcon.top);
    MoveTo(page, IDC_GENERAL_NOTIFICATIONS_LABEL, heading.left, heading.top,
           notifHeading.right - notifHeading.left, notifHeading.bottom - notifHeading.top);
    MoveTo(page, IDC_GENERAL_NUMBER_LABEL, check.left, check.top, label.right - label.left,
           label.bottom - label.top);
    // Measured from the check box's left edge, where the number label has just been moved;
    // label.left still holds its old place.
    const int left = check.left + numberWidth + 4;
    MoveTo(page, IDC_GENERAL_NUMBER, left, check.top - 3, client.right - 7 - left, editHeight);
  }
}

void CProp_General::Load() {
  CheckDlgButton(m_hWnd, IDC_GENERAL_REMINDER_CHECK,
                 KrSettings::GetAppointmentSmsReminder(0) != 0 ? BST_CHECKED : BST_UNCHECKED);
  std::string own = KrSettings::GetMsisdnOriginator();
  if (!own.empty()) {
    // A number stored without its plus sign gets one for display: 123 shows as +123. OnApply
    // stores the field's text, read-only or not, so this form also becomes the stored notification
    // number.
    if (own[0] != '+') own.insert(0, "+");
    SetDlgItemText(IDC_GENERAL_NUMBER, own.c_str());
    ::SendDlgItemMessageA(m_hWnd, IDC_GENERAL_NUMBER, EM_SETREADONLY, TRUE, 0);
  } else {
    SetDlgItemText(IDC_GENERAL_NUMBER, KrSettings::GetNotificationNumber("").c_str());
  }
}

void CProp_General::OnNumberChanged() {
  // Typing the number marks the page changed as well.
  if (!m_loading) SetModified();
}

void CProp_General::OnReminderClicked() {
  SetModified();
  if (IsDlgButtonChecked(m_hWnd, IDC_GENERAL_REMINDER_CHECK) != BST_CHECKED) return;
  // Either setting at 1 is enough for the warning. The box has only an OK button, so it informs
  // and the tick stays.
  if (KrSettings::GetNotifActivationWarning(0) == 1 ||
      KrSettings::GetReminderActivationWarning(1) == 1)
    KrMessageBox(m_hWnd, FALSE,
                 GetBranding().GetText(
                     "Message.txtReminderActivationWarning",
                     "Please note that the SMS reminder functionality may conflict with "
                     "synchronisation software,\ncausing synchronisation to cease to work. If you "
                     "have synchronisation software installed and\nencounter problems with "
                     "synchronisation, please deactivate the SMS reminder functionality."),
                 MB_ICONWARNING | MB_OK);
}

BOOL CProp_General::OnApply() {
  const DWORD on = IsDlgButtonChecked(m_hWnd, IDC_GENERAL_REMINDER_CHECK) == BST_CHECKED ? 1 : 0;
  KrSettings::SetAppointmentSmsReminder(on);
  KrSettings::SetAppointmentSmsReminderDefault(on);
  // Holds 255 characters and the terminating zero; GetDlgItemTextA cuts longer text there.
  char number[256] = {};
  ::GetDlgItemTextA(m_hWnd, IDC_GENERAL_NUMBER, number, sizeof number);
  KrSettings::SetNotificationNumber(number);
  return COptionsPage::OnApply();
}
