/*
 * Asks whether a message goes out at once or at a chosen local date and time. OnInitDialog sets
 * the texts and then has InitSchedule show the stored choice; the radio buttons switch the two
 * pickers on and off. Both the OK button and the Return key end in OnBnClickedOk, which alone
 * writes the result to m_bScheduled and m_dtScheduled. A refused time keeps the dialog open with
 * those two fields unchanged.
 */
#include "formserver/dialogs/CDlgMsgOptionsSMS.h"

#include "common/shared/branding/CBranding.h"
#include "formserver/resources/resource.h"
#include "platform/controls/message_box.h"
#include "platform/gdi/gdi.h"
#include "platform/window/message.h"

// The IDOK entry takes the click before the base class's own OK handling, so the dialog closes
// with IDOK only when OnBnClickedOk calls EndDialog.
BEGIN_MESSAGE_MAP(CDlgMsgOptionsSMS, CDialog)
ON_BN_CLICKED(IDOK, OnBnClickedOk)
ON_BN_CLICKED(IDC_SCHEDULE_NOW, OnSendImmediately)
ON_BN_CLICKED(IDC_SCHEDULE_AT, OnSendAt)
END_MESSAGE_MAP()

namespace {

// The local time with seconds (and anything finer) cut off.
COleDateTime WholeMinute(const COleDateTime& t) {
  return COleDateTime(t.GetYear(), t.GetMonth(), t.GetDay(), t.GetHour(), t.GetMinute(), 0);
}

// A control's rectangle in the dialog's client coordinates.
RECT ClientRectOf(HWND dialog, HWND control) {
  RECT r{};
  ::GetWindowRect(control, &r);
  // ScreenToClient converts one point at a time, hence the two corners.
  POINT tl{r.left, r.top}, br{r.right, r.bottom};
  ::ScreenToClient(dialog, &tl);
  ::ScreenToClient(dialog, &br);
  return RECT{tl.x, tl.y, br.x, br.y};
}

}  // namespace

CDlgMsgOptionsSMS::CDlgMsgOptionsSMS(CWnd* parent)
    : CKrFormDialog(IDD_MSG_OPTIONS_SMS, parent),
      m_dtDate(COleDateTime::GetCurrentTime()),
      m_dtTime(COleDateTime::GetCurrentTime()) {
  // Loaded once per object. The static control and the title bar merely borrow the handle, so it
  // has to outlive the window and is destroyed in the destructor.
  m_hIcon = KrLoadDialogIcon("secDeliveryOptions.ico", IDI_DELIVERY_OPTIONS, 32, 32);
}

CDlgMsgOptionsSMS::~CDlgMsgOptionsSMS() {
  if (m_hIcon != nullptr) ::DestroyIcon(m_hIcon);
}

void CDlgMsgOptionsSMS::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_SCHEDULE_ICON, m_icon);
  DDX_Control(dx, IDC_SCHEDULE_DATE, m_ctrlDate);
  DDX_Control(dx, IDC_SCHEDULE_TIME, m_ctrlTime);
  DDX_Control(dx, IDC_SCHEDULE_NOW, m_radioNow);
  DDX_Control(dx, IDC_SCHEDULE_AT, m_radioAt);
  // The controls are attached above before their values are exchanged. Date and time live in
  // separate members, each a full COleDateTime; OnBnClickedOk takes the day from one and the hour
  // and minute from the other.
  DDX_DateTimeCtrl(dx, IDC_SCHEDULE_DATE, m_dtDate);
  DDX_DateTimeCtrl(dx, IDC_SCHEDULE_TIME, m_dtTime);
}

BOOL CDlgMsgOptionsSMS::OnInitDialog() {
  CDialog::OnInitDialog();
  LoadTexts();
  InitSchedule();
  if (m_hIcon != nullptr) {
    m_icon.SetIcon(m_hIcon);
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
  }
  return TRUE;
}

void CDlgMsgOptionsSMS::LoadTexts() {
  const CBranding& text = GetBranding();
  SetWindowText(text.GetText("MessageOption.txtDialogName", "Schedule Message").c_str());
  const std::string label = text.GetText("MessageOption.labelDeliveryOptions", "Delivery Options");
  SetDlgItemText(IDC_SCHEDULE_LABEL, label.c_str());
  SetDlgItemText(IDC_SCHEDULE_NOW,
                 text.GetText("MessageOption.radioSendImmediately", "Send immediately").c_str());
  SetDlgItemText(IDC_SCHEDULE_AT, text.GetText("MessageOption.radioSendat", "Send at").c_str());

  // The label as wide as its text; the line beside it from 6 pixels after the label to where the
  // line above the buttons ends, whatever the language's length.
  const HWND labelWnd = ::GetDlgItem(m_hWnd, IDC_SCHEDULE_LABEL);
  const HWND line = ::GetDlgItem(m_hWnd, IDC_SCHEDULE_LINE);
  const HWND bottom = ::GetDlgItem(m_hWnd, IDC_SCHEDULE_BOTTOM_LINE);
  // Without one of the three controls only the alignment is skipped; the texts are already set.
  if (labelWnd == nullptr || line == nullptr || bottom == nullptr) return;
  SIZE extent{};
  if (HDC dc = ::GetDC(m_hWnd)) {
    // A fresh device context carries the system font, so the dialog's font is selected to measure
    // the width the label will really have. The old font goes back before the release.
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT)));
    ::GetTextExtentPoint32A(dc, label.c_str(), static_cast<int>(label.size()), &extent);
    ::SelectObject(dc, old);
    ::ReleaseDC(m_hWnd, dc);
  }
  const RECT l = ClientRectOf(m_hWnd, labelWnd);
  const RECT b = ClientRectOf(m_hWnd, bottom);
  ::MoveWindow(labelWnd, l.left, l.top, extent.cx, l.bottom - l.top, TRUE);
  const int height = l.bottom - l.top;
  ::MoveWindow(line, l.left + extent.cx + 6, l.top + height / 2, (b.right - b.left) - extent.cx - 6,
               2, TRUE);
}

void CDlgMsgOptionsSMS::InitSchedule() {
  // The picker shows no seconds, which is why OnBnClickedOk sets them to 0.
  m_ctrlTime.SetFormat("HH:mm");
  if (m_bScheduled) {
    m_radioAt.SetCheck(BST_CHECKED);
    m_radioNow.SetCheck(BST_UNCHECKED);
    m_dtDate = m_dtScheduled;
    m_dtTime = m_dtScheduled;
  } else {
    m_radioNow.SetCheck(BST_CHECKED);
    m_radioAt.SetCheck(BST_UNCHECKED);
    m_dtDate = COleDateTime::GetCurrentTime();
    m_dtTime = m_dtDate;
  }
  // The base OnInitDialog has already filled the pickers with the constructor's time, so the
  // values chosen here must be sent again.
  UpdateData(FALSE);
  // Setting a radio button by code sends no click, so neither click handler would adjust the
  // pickers.
  EnablePickers(m_bScheduled);
}

void CDlgMsgOptionsSMS::EnablePickers(bool enable) {
  m_ctrlDate.EnableWindow(enable ? TRUE : FALSE);
  m_ctrlTime.EnableWindow(enable ? TRUE : FALSE);
}

void CDlgMsgOptionsSMS::OnSendImmediately() {
  EnablePickers(false);
}

void CDlgMsgOptionsSMS::OnSendAt() {
  EnablePickers(true);
}

void CDlgMsgOptionsSMS::OnBnClickedOk() {
  // The pickers are neither read nor checked for immediate sending. m_dtScheduled keeps its former
  // value, so it counts only while m_bScheduled is true.
  if (m_radioAt.GetCheck() != BST_CHECKED) {
    m_bScheduled = false;
    EndDialog(IDOK);
    return;
  }
  if (!UpdateData(TRUE)) return;
  const COleDateTime now = WholeMinute(COleDateTime::GetCurrentTime());
  const COleDateTime chosen(m_dtDate.GetYear(), m_dtDate.GetMonth(), m_dtDate.GetDay(),
                            m_dtTime.GetHour(), m_dtTime.GetMinute(), 0);
  // Both sides are whole minutes and the choice must be strictly later: at 14:30:45, 14:30 is
  // refused and 14:31 accepted. Switching to "Send at" and pressing OK with the preset current
  // time is therefore refused too. The status is tested first, so an invalid date never reaches
  // the comparison.
  if (chosen.GetStatus() != COleDateTime::valid || !(chosen > now)) {
    const CBranding& text = GetBranding();
    ::MessageBoxA(m_hWnd,
                  text.GetText("MessageOption.txtScheduledMsgInvalidDateTime",
                               "The selected date and time is not valid, Please change the "
                               "selection!")
                      .c_str(),
                  text.GetText("Message.txtError", "<appname> Error").c_str(),
                  MB_ICONERROR | MB_OK);
    return;
  }
  m_bScheduled = true;
  m_dtScheduled = chosen;
  EndDialog(IDOK);
}

BOOL CDlgMsgOptionsSMS::PreTranslateMessage(MSG* msg) {
  // Return means OK, once: the key goes no further, so the default button does not run the OK
  // handling a second time.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) {
    OnBnClickedOk();
    return TRUE;
  }
  return CDialog::PreTranslateMessage(msg);
}
