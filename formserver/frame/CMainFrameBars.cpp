// The composer frame's command toolbar, logo bar, tool tips and status bar.
#include <cstdlib>
#include <string>

#include "common/shared/branding/CBranding.h"
#include "formserver/frame/CMainFrame.h"
#include "formserver/frame/KrFormServer.h"
#include "formserver/frame/KrFormServerLog.h"
#include "formserver/resources/resource.h"
#include "foundation/settings/KrFormSettings.h"
#include "foundation/settings/KrSettings.h"
#include "legacy/qbase/Gdi/QBitmap.h"
#include "platform/controls/common_controls.h"
#include "platform/framework/afx_app.h"
#include "platform/gdi/paint.h"

namespace {

// One toolbar picture: an icon file looked up under the installation's Icons folder, the icon
// resource used when that file does not load, and the command whose button gets it.
struct IconRow {
  const char* file;
  UINT fallback;
  UINT command;
};

// Rows are matched to buttons by command, so their order is free, and a row whose command has no
// button on the loaded toolbar is skipped.
constexpr IconRow kSmsComposeIcons[] = {{"btnSend.ico", 3043, ID_FRAME_SEND},
                                        {"btnSmsOptions.ico", 3049, ID_FRAME_SCHEDULE},
                                        {"wab.ico", 3029, ID_FRAME_ADDRESS_BOOK},
                                        {"btnCheckNames.ico", 3037, ID_FRAME_CHECK_NAMES},
                                        {"btnOptions.ico", 3019, ID_FRAME_OPTIONS}};
// Differs from the SMS table in the second row alone: image options take the place of scheduling.
constexpr IconRow kMmsComposeIcons[] = {{"btnSend.ico", 3043, ID_FRAME_SEND},
                                        {"btnMMSOptions.ico", 3032, ID_FRAME_IMAGE_OPTIONS},
                                        {"wab.ico", 3029, ID_FRAME_ADDRESS_BOOK},
                                        {"btnCheckNames.ico", 3037, ID_FRAME_CHECK_NAMES},
                                        {"btnOptions.ico", 3019, ID_FRAME_OPTIONS}};
constexpr IconRow kReadIcons[] = {{"btnForward.ico", 3033, ID_FRAME_FORWARD},
                                  {"btnStatus.ico", 3034, ID_FRAME_DELIVERY_STATUS},
                                  {"btnDelete.ico", 3036, ID_FRAME_DELETE}};
constexpr IconRow kReceivedIcons[] = {{"btnReply.ico", 3035, ID_FRAME_REPLY},
                                      {"btnForward.ico", 3033, ID_FRAME_FORWARD},
                                      {"btnDelete.ico", 3036, ID_FRAME_DELETE}};

// Ties a button's command to the language key of its tip and to the English text handed over as
// the default.
struct TipRow {
  UINT command;
  const char* key;
  const char* fallback;
};

// Each command appears once here, because CreateToolTips does not stop at the first match. A
// button without a row gets no tip text from this table.
constexpr TipRow kTips[] = {
    {137, "NewMsgWnd.lblFlashSMS.ToolTip", "Flash SMS"},
    {ID_FRAME_FORWARD, "ReplyMsgWnd.lblForward.ToolTip", "Forward"},
    {ID_FRAME_REPLY, "ReplyMsgWnd.lblReply.ToolTip", "Reply"},
    {ID_FRAME_SCHEDULE, "NewMsgWnd.lblMessageOptions.ToolTip", "Schedule Message"},
    {ID_FRAME_IMAGE_OPTIONS, "NewMMSDlg.btnToolTipMessageOptions", "Image Options"},
    {ID_FRAME_ADDRESS_BOOK, "NewMsgWnd.lblAddrBook.ToolTip", "Address Book"},
    {ID_FRAME_OPTIONS, "MainMenu.txtSMSOptions", "Options..."},
    {ID_FRAME_SEND, "NewMsgWnd.lblSend.ToolTip", "Send"},
    {ID_FRAME_DELETE, "SentMsgWnd.lblDelete.ToolTip", "Delete"},
    {ID_FRAME_CHECK_NAMES, "NewMsgWnd.lblCheckNames.ToolTip", "Check Names"},
    {ID_FRAME_DELIVERY_STATUS, "SentMsgWnd.lblStatus.ToolTip", "Status Details"},
};

// CreateStatusBar and UpdateStatusBar both ask this, so the pane that is created and the pane that
// is written follow one rule. The comparison is exact and case-sensitive.
bool ShowsBalance() {
  const std::string type = KrSettings::GetAccountType();
  return type == "prepaid" || type == "demo";
}

// Measures in the window's own font, so the window must already exist and have its font when a
// pane is sized from the result.
int TextWidth(CWnd& wnd, const std::string& text) {
  HDC dc = ::GetDC(wnd.GetSafeHwnd());
  HGDIOBJ old = nullptr;
  // A window that reports no font leaves the device context's default font in use, and old stays
  // null so that nothing is restored later.
  if (HFONT font = reinterpret_cast<HFONT>(wnd.SendMessage(WM_GETFONT)))
    old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
  // The previous font goes back before the context is released, so the window's font is not left
  // selected in it.
  if (old != nullptr) SelectObject(dc, old);
  ::ReleaseDC(wnd.GetSafeHwnd(), dc);
  return size.cx;
}

}  // namespace

// Returns 1 on success and -1 when the bar cannot be built. Order matters inside: pictures and
// labels go by button position, so both are done before any button is deleted and the later ones
// shift left.
int CMainFrame::CreateToolBar(UINT id) {
  if (!m_wndToolBar.Create(this, AFX_IDW_TOOLBAR) || !m_wndToolBar.LoadToolBar(id, TRUE, FALSE)) {
    FsLog(1, "CMainFrame::CreateToolBar", "Failed to create toolbar");
    return -1;
  }
  // The attached form object decides the form type; the frame's own copy serves while there is
  // none.
  const LONG formType = m_pKrFormServer != nullptr ? m_pKrFormServer->GetFormType() : m_nFormType;
  // Other message types keep the pictures that came with the toolbar resource. A form type without
  // a table leaves count at 0, so the loop below does nothing.
  if (m_nMessageType == 1 || m_nMessageType == 4) {
    const IconRow* rows = nullptr;
    size_t count = 0;
    if (formType == 1 && m_nMessageType == 1) {
      rows = kSmsComposeIcons;
      count = std::size(kSmsComposeIcons);
    } else if (formType == 1) {
      rows = kMmsComposeIcons;
      count = std::size(kMmsComposeIcons);
    } else if (formType == 0) {
      rows = kReadIcons;
      count = std::size(kReadIcons);
    } else if (formType == 2) {
      rows = kReceivedIcons;
      count = std::size(kReceivedIcons);
    }
    for (size_t i = 0; i < count; ++i)
      ReplaceToolBarIcon(rows[i].file, rows[i].fallback, rows[i].command, 16, 16);
  }
  // Adds autosize to the style the button already has, so the button widens to fit a translated
  // text of unknown length.
  auto label = [this](int index, const char* key, const char* fallback) {
    m_wndToolBar.SetButtonStyle(index, m_wndToolBar.GetButtonStyle(index) | TBSTYLE_AUTOSIZE);
    m_wndToolBar.SetButtonText(index, GetBranding().GetText(key, fallback).c_str());
  };
  if (formType == 1) {
    label(0, "Message.labelBtnSend", "Send");
  } else if (formType == 0) {
    label(0, "Message.labelBtnForward", "Forward");
    label(1, "Message.labelBtnDeliveryStatus", "Delivery Status...");
  } else if (formType == 2) {
    label(0, "Message.labelBtnReply", "Reply");
    label(1, "Message.labelBtnForward", "Forward");
  }
  CToolBarCtrl& bar = m_wndToolBar.GetToolBarCtrl();
  const int buttons = static_cast<int>(bar.SendMessage(TB_BUTTONCOUNT));
  // Starts at 1 because the label calls above already gave button 0 this style for form types 0, 1
  // and 2.
  for (int i = 1; i < buttons; ++i)
    m_wndToolBar.SetButtonStyle(i, m_wndToolBar.GetButtonStyle(i) | TBSTYLE_AUTOSIZE);
  // The position is looked up afresh for each command, since an earlier deletion moves the buttons
  // behind it. A command that is not on this toolbar gives a negative index and is ignored.
  auto remove = [this, &bar](UINT command) {
    const int index = m_wndToolBar.CommandToIndex(command);
    if (index >= 0) bar.SendMessage(TB_DELETEBUTTON, static_cast<WPARAM>(index));
  };
  if (KrSettings::GetFlashSMS() == 0) remove(137);
  if (KrSettings::GetDeliveryNotification(0) == 0) remove(138);
  // Scheduling depends on bit 0x8 of the server's capabilities: 0x7 & 0x8 is 0 and removes the
  // button, while 0xC & 0x8 is 8 and keeps it. This is checked for SMS compose forms alone.
  if ((KrSettings::GetServerCapability() & 0x8u) == 0 && formType == 1 && m_nMessageType == 1)
    remove(ID_FRAME_SCHEDULE);
  return 1;
}

// Returns FALSE when the button, both icon sources or the image list fail; the button then keeps
// the picture it had.
BOOL CMainFrame::ReplaceToolBarIcon(const char* file, UINT fallback, UINT command, int width,
                                    int height) {
  const int index = m_wndToolBar.CommandToIndex(command);
  if (index < 0) return FALSE;
  // The file in the installation folder comes first, so a picture placed there overrides the
  // built-in one.
  const std::string path = KrSettings::GetInstallRoot() + "\\Icons\\" + file;
  auto icon = reinterpret_cast<HICON>(
      LoadImageA(nullptr, path.c_str(), IMAGE_ICON, width, height, LR_LOADFROMFILE));
  if (icon == nullptr)
    icon = reinterpret_cast<HICON>(LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(fallback),
                                              IMAGE_ICON, width, height, 0));
  if (icon == nullptr) return FALSE;
  // The button's position doubles as its image number, which is why this must run before
  // CreateToolBar deletes buttons.
  HIMAGELIST list = m_wndToolBar.GetAlphaImageList().GetImageList(0);
  const int replaced = list != nullptr ? ImageList_ReplaceIcon(list, index, icon) : -1;
  // The image list holds its own copy of the icon, so the loaded handle is released here whether
  // or not the replacement worked.
  DestroyIcon(icon);
  return replaced >= 0;
}

// An empty name, a file that does not load and an exception while loading all end at the built-in
// resource.
void CMainFrame::LoadBitmapFile(const std::string& file, UINT fallback, QBitmap& bitmap) {
  if (!file.empty()) {
    try {
      const std::string path = KrSettings::GetInstallRoot() + "\\Bitmaps\\" + file;
      if (bitmap.LoadFile(path.c_str(), nullptr)) return;
    } catch (...) {
    }
  }
  bitmap.LoadResource(fallback, AfxGetResourceHandle());
}

// The bar takes its dimensions from the picture, so a Logo.bmp of another size changes the button
// as well.
int CMainFrame::CreateLogoBar() {
  if (!m_wndLogoBar.Create(this, 0)) {
    FsLog(1, "CMainFrame::CreateLogoBar", "Failed to create logo-bar");
    return -1;
  }
  QBitmap picture;
  LoadBitmapFile("Logo.bmp", IDB_LOGO, picture);
  const int width = picture.GetSize().x;
  const int height = picture.GetSize().y;
  CAlphaImageList& images = m_wndLogoBar.GetAlphaImageList();
  if (!images.Create(width, height, TRUE, 1)) {
    FsLog(1, "CMainFrame::CreateLogoBar", "Failed to create logo-bar-button");
    return -1;
  }
  // Pixels of the mask colour become transparent. A COLORREF stores blue, green, red from the high
  // byte down, so this value is red 0xD6, green 0xD3, blue 0xCE.
  if (HIMAGELIST list = images.GetImageList(0))
    ImageList_AddMasked(list, picture.GetHandle(), 0x00CED3D6);
  if (!m_wndLogoBar.LoadToolBar(IDB_LOGO, TRUE, TRUE)) {
    FsLog(1, "CMainFrame::CreateLogoBar", "Failed to create toolbar");
    return -1;
  }
  // The button is larger than its image to leave room for the border: a 100 by 40 picture gives a
  // 108 by 47 button.
  m_wndLogoBar.SetSizes(CSize(width + 8, height + 7), CSize(width, height));
  return 1;
}

// Runs after both bars are built and after CreateToolBar has removed its buttons, because it reads
// the buttons that remain. Tips are optional: a control that cannot be created still returns 1,
// and -1 is left for exceptions.
int CMainFrame::CreateToolTips(UINT) {
  // An existing control means the tools were already registered, so a repeated call adds nothing
  // twice.
  if (m_pToolTip != nullptr) return 1;
  try {
    m_pToolTip = new CToolTipCtrl;
    if (!m_pToolTip->Create(this)) {
      delete m_pToolTip;
      m_pToolTip = nullptr;
      return 1;
    }
    m_wndToolBar.GetToolBarCtrl().SendMessage(TB_SETTOOLTIPS,
                                              reinterpret_cast<WPARAM>(m_pToolTip->GetSafeHwnd()));
    const int buttons = static_cast<int>(m_wndToolBar.GetToolBarCtrl().SendMessage(TB_BUTTONCOUNT));
    for (int i = 0; i < buttons; ++i) {
      const UINT command = m_wndToolBar.GetItemID(i);
      for (const TipRow& row : kTips) {
        if (row.command != command) continue;
        std::string text = GetBranding().GetText(row.key, row.fallback);
        // SMS and MMS share the Send command, so the MMS wording replaces the table's text here.
        if (command == ID_FRAME_SEND && m_nMessageType == 4)
          text = GetBranding().GetText("NewMMSDlg.tooltipBtnSend", "Send");
        AddToolTip(command, text);
      }
    }
    // The logo bar has its own control; if this one fails, the toolbar's tips set up above stay in
    // place.
    m_pLogoToolTip = new CToolTipCtrl;
    if (!m_pLogoToolTip->Create(this)) {
      delete m_pLogoToolTip;
      m_pLogoToolTip = nullptr;
      return 1;
    }
    m_wndLogoBar.GetToolBarCtrl().SendMessage(
        TB_SETTOOLTIPS, reinterpret_cast<WPARAM>(m_pLogoToolTip->GetSafeHwnd()));
    const std::string text = GetBranding().GetText("MsgWnd.lblLogo.ToolTip", "Korvanta Home Page");
    TOOLINFOA info{};
    info.cbSize = sizeof(info);
    info.hwnd = m_wndLogoBar.GetSafeHwnd();
    info.uId = ID_FRAME_LOGO;
    info.lpszText = const_cast<char*>(text.c_str());
    m_wndLogoBar.GetItemRect(0, &info.rect);
    m_pLogoToolTip->AddTool(&info);
    return 1;
  } catch (...) {
    return -1;
  }
}

// Needs m_pToolTip to exist and the command to have a button, since the tool's rectangle comes
// from that button.
BOOL CMainFrame::AddToolTip(UINT command, const std::string& text) {
  TOOLINFOA info{};
  info.cbSize = sizeof(info);
  info.hwnd = m_wndToolBar.GetSafeHwnd();
  info.uId = command;
  info.lpszText = const_cast<char*>(text.c_str());
  m_wndToolBar.GetItemRect(m_wndToolBar.CommandToIndex(command), &info.rect);
  // The toolbar registers its buttons with its tool-tip control itself (asking for their texts,
  // which it never gives): such a tool gets the text here.
  TOOLINFOA existing{};
  // A tool is identified by window and id together, so these two fields are enough for the lookup.
  // The text pointer stays null, so no text is copied back.
  existing.cbSize = sizeof(existing);
  existing.hwnd = info.hwnd;
  existing.uId = command;
  if (m_pToolTip->SendMessage(TTM_GETTOOLINFOA, 0, reinterpret_cast<LPARAM>(&existing)) != 0) {
    m_pToolTip->UpdateTipText(&info);
    return TRUE;
  }
  return m_pToolTip->AddTool(&info);
}

// Pane order is fixed: 0 and 1 characters, 2 filler, then total, then balance. Total takes 3 and
// 4; balance takes 5 and 6 after it, or 3 and 4 without it.
int CMainFrame::CreateStatusBar() {
  const bool total = KrSettings::GetTotalSMSCounter() == 1;
  const bool balance = ShowsBalance();
  // Other message types have no status bar, which counts as success; UpdateStatusBar makes the
  // same test.
  if (m_nMessageType != 1) return 1;
  // Seven is the largest layout: two character panes, one filler, two for the total and two for
  // the balance.
  UINT indicators[7];
  int count = 0;
  indicators[count++] = ID_INDICATOR_CHARACTERS_LABEL;
  indicators[count++] = ID_INDICATOR_CHARACTERS;
  if (total || balance) indicators[count++] = 0;
  if (total) {
    indicators[count++] = ID_INDICATOR_TOTAL_LABEL;
    indicators[count++] = ID_INDICATOR_TOTAL;
  }
  if (balance) {
    indicators[count++] = ID_INDICATOR_BALANCE_LABEL;
    indicators[count++] = ID_INDICATOR_BALANCE;
  }
  if (!m_wndStatusBar.Create(this, 0x50008200, AFX_IDW_STATUS_BAR) ||
      !m_wndStatusBar.SetIndicators(indicators, count))
    return -1;
  const std::string characters = GetBranding().GetText("NewMsgWnd.lblCharacters", "Characters:");
  m_wndStatusBar.SetPaneInfo(0, ID_INDICATOR_CHARACTERS_LABEL, SBPS_NOBORDERS,
                             TextWidth(m_wndStatusBar, characters));
  m_wndStatusBar.SetPaneText(0, characters.c_str());
  m_wndStatusBar.SetPaneInfo(1, ID_INDICATOR_CHARACTERS, SBPS_NORMAL, 50);
  const std::string totalLabel = GetBranding().GetText("NewMsgWnd.lblTotal", "Total:");
  const std::string balanceLabel = GetBranding().GetText("NewMsgWnd.lblBalance", "SMS Balance:");
  const int totalWidth = TextWidth(m_wndStatusBar, totalLabel);
  const int balanceWidth = TextWidth(m_wndStatusBar, balanceLabel);
  // Reserves room for five digits in the bar's font for the balance value.
  const int digitsWidth = TextWidth(m_wndStatusBar, "00000");
  if (total || balance) {
    RECT client{};
    GetClientRect(&client);
    // The filler gets what the other panes leave. With a client width of 600, labels of 30 and 70
    // and digits of 35: 600 - 85 - 90 - 105 = 320. At 200 the result is -80, which is set as 0.
    int width = client.right - client.left - 85;
    if (total) width -= 60 + totalWidth;
    if (balance) width -= balanceWidth + digitsWidth;
    m_wndStatusBar.SetPaneInfo(2, 0, SBPS_STRETCH, width > 0 ? width : 0);
  }
  if (total) {
    m_wndStatusBar.SetPaneInfo(3, ID_INDICATOR_TOTAL_LABEL, SBPS_NOBORDERS, totalWidth);
    m_wndStatusBar.SetPaneText(3, totalLabel.c_str());
    m_wndStatusBar.SetPaneInfo(4, ID_INDICATOR_TOTAL, SBPS_NORMAL, 60);
  }
  if (balance) {
    // Must agree with the pane that UpdateStatusBar writes, which is this index plus one.
    const int at = total ? 5 : 3;
    m_wndStatusBar.SetPaneInfo(at, ID_INDICATOR_BALANCE_LABEL, SBPS_NOBORDERS, balanceWidth);
    m_wndStatusBar.SetPaneText(at, balanceLabel.c_str());
    m_wndStatusBar.SetPaneInfo(at + 1, ID_INDICATOR_BALANCE, SBPS_NORMAL, digitsWidth);
  }
  return 1;
}

// Writes the value panes and leaves the labels alone. 150 characters in 1 part show as "150 [1]".
void CMainFrame::UpdateStatusBar(int characters, int parts, int total) {
  if (m_wndStatusBar.GetSafeHwnd() == nullptr || m_nMessageType != 1) return;
  m_wndStatusBar.SetPaneText(
      1, (std::to_string(characters) + " [" + std::to_string(parts) + "]").c_str());
  // The settings are read again on each update, so the pane numbers below rely on them being as
  // they were when CreateStatusBar laid out the bar.
  const bool totalShown = KrSettings::GetTotalSMSCounter() == 1;
  if (totalShown)
    m_wndStatusBar.SetPaneText(
        4,
        (std::to_string(total) + " " + GetBranding().GetText("NewMsgWnd.lblSMS", "SMS")).c_str());
  // The balance value sits at 6 behind the total panes and at 4 without them. It comes from the
  // settings, not from the caller.
  if (ShowsBalance())
    m_wndStatusBar.SetPaneText(totalShown ? 6 : 4,
                               std::to_string(KrSettings::GetPrepaidBalance()).c_str());
}

// Text that does not start with a number counts as 0, because atoi reports no error.
void CMainFrame::UpdateStatusBar(const std::string& characters, const std::string& parts,
                                 const std::string& total) {
  UpdateStatusBar(std::atoi(characters.c_str()), std::atoi(parts.c_str()),
                  std::atoi(total.c_str()));
}
