/*
 * Builds the composer window around one form, answers the form object's queries from the active
 * view, and takes the window down again. CreateFormView drives creation: it stores the form type
 * and hands the form to the document before LoadFrame, because OnCreate runs inside that call and
 * picks the title and toolbar from the type. Queries about the message go through ActiveComposer,
 * and a missing view or an exception becomes a default result. Closing normally runs from OnClose
 * through the form object to OnDestroy and PostNcDestroy, which deletes the object. SetViewClasses
 * has to come before CreateFormView, or the frame gets no view.
 */
#include "formserver/frame/CMainFrame.h"

#include <cstdlib>
#include <exception>
#include <sstream>

#include "common/shared/Utils/EngineUtils.h"
#include "common/shared/Utils/KrMessageBox.h"
#include "common/shared/branding/CBranding.h"
#include "formserver/dialogs/KrFormServerDialogs.h"
#include "formserver/frame/KrFormServer.h"
#include "formserver/frame/KrFormServerLog.h"
#include "formserver/frame/KrFormServerProcess.h"
#include "formserver/resources/resource.h"
#include "formserver/views/KrComposerView.h"
#include "foundation/settings/KrSettings.h"
#include "legacy/qbase/Application/QApp.h"
#include "platform/controls/common_controls.h"
#include "platform/controls/message_box.h"
#include "platform/framework/afx_app.h"
#include "platform/gdi/paint.h"

#ifndef WM_MENUCHAR
#define WM_MENUCHAR 0x0120
#endif

namespace {

// Shared by all frames and read when CreateFormView runs. While one is null, a frame of that kind
// is still created, but without a view.
CRuntimeClass* g_smsView = nullptr;
CRuntimeClass* g_mmsView = nullptr;

constexpr int kFrameWidth = 473;
constexpr int kFrameHeight = 513;
constexpr DWORD kRemovedStyles = 0x358000;
constexpr DWORD kLoadStyle = 0xCF0000;
// The engine's answer to Check for Updates.
constexpr UINT kClientUpdateAnswer = 0x480;

// The icon at its own size: the file's first picture, whatever the system's icon metrics are.
HICON LoadIconFile(const char* file) {
  // With an install root of C:\App, "ApplicationLarge.ico" becomes
  // C:\App\Icons\ApplicationLarge.ico.
  const std::string path = KrSettings::GetInstallRoot() + "\\Icons\\" + file;
  // Null when the file cannot be loaded, so users of the result test it. The icon is loaded
  // without LR_SHARED and therefore belongs to the caller, which has to destroy it.
  return reinterpret_cast<HICON>(
      LoadImageA(nullptr, path.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE));
}

}  // namespace

// The two close commands and WM_CLOSE all lead to OnClose, so each way of closing passes the same
// question and the same reentry guard.
BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
ON_WM_CREATE()
ON_MESSAGE(WM_MENUCHAR, OnMenuChar)
ON_MESSAGE(WM_ACTIVATE, OnActivateMessage)
ON_WM_CLOSE()
ON_WM_DESTROY()
ON_WM_SETFOCUS()
ON_COMMAND(ID_FRAME_SEND, OnSubmit)
ON_COMMAND(ID_FRAME_NEW_MESSAGE, OnNewMessage)
ON_COMMAND(ID_FRAME_NEW_SMS, OnNewSms)
ON_COMMAND(ID_FRAME_NEW_MMS, OnNewMms)
ON_COMMAND(ID_FRAME_DELETE, OnDelete)
ON_UPDATE_COMMAND_UI(ID_FRAME_DELETE, OnUpdateDelete)
ON_COMMAND(ID_FRAME_FILE_CLOSE, OnClose)
ON_COMMAND(ID_FRAME_CLOSE, OnClose)
ON_COMMAND(ID_FRAME_SCHEDULE, OnScheduleMessage)
ON_COMMAND(ID_FRAME_IMAGE_OPTIONS, OnMessageOptions)
ON_COMMAND(ID_FRAME_DELIVERY_STATUS, OnDeliveryStatus)
ON_UPDATE_COMMAND_UI(ID_FRAME_ADDRESS_BOOK, OnUpdateAddressBook)
ON_COMMAND(ID_FRAME_EDIT_TEMPLATES, OnManageTemplates)
ON_COMMAND(ID_FRAME_EDIT_SIGNATURES, OnEditSignatures)
ON_COMMAND(ID_FRAME_EMAIL_NOTIFICATION, OnEmailNotification)
ON_COMMAND(ID_FRAME_REPLY, OnReply)
ON_COMMAND(ID_FRAME_FORWARD, OnForward)
ON_UPDATE_COMMAND_UI(ID_FRAME_FORWARD, OnUpdateForward)
ON_COMMAND(ID_FRAME_NEXT, OnNext)
ON_UPDATE_COMMAND_UI(ID_FRAME_NEXT, OnUpdateNext)
ON_COMMAND(ID_FRAME_PREVIOUS, OnPrevious)
ON_UPDATE_COMMAND_UI(ID_FRAME_PREVIOUS, OnUpdatePrevious)
ON_COMMAND(ID_FRAME_OPTIONS, OnOptions)
ON_COMMAND(ID_FRAME_HELP, OnHelp)
ON_COMMAND(ID_FRAME_CLIENT_UPDATE, OnClientUpdate)
ON_COMMAND(ID_FRAME_ABOUT, OnAbout)
ON_COMMAND(ID_FRAME_LOGO, OnCompanyLink)
ON_MESSAGE(kClientUpdateAnswer, OnClientUpdateCallback)
END_MESSAGE_MAP()

void CMainFrame::SetViewClasses(CRuntimeClass* smsView, CRuntimeClass* mmsView) {
  g_smsView = smsView;
  g_mmsView = mmsView;
}

void CMainFrame::Install() {
  // The views' Page Duration and Image Options are the form server's own dialogs.
  InstallFormServerDialogs();
  // The cast matters: KrFormFrame is not the first base, so its pointer differs from the
  // CMainFrame pointer. The frame must live on the heap, because PostNcDestroy deletes it.
  KrFormFrame::SetCreator([](KrFormServer* form, LONG messageType, LONG responseVerb) {
    return static_cast<KrFormFrame*>(new CMainFrame(form, messageType, responseVerb));
  });
}

// Makes no window; m_hWnd stays null until CreateFormView. The branding is initialised here
// because OnCreate already looks up texts.
CMainFrame::CMainFrame(KrFormServer* form, LONG messageType, LONG responseVerb)
    : KrFormFrame(form, messageType, responseVerb),
      m_nMessageType(messageType),
      m_nResponseVerb(responseVerb) {
  FsLog(4, "CMainFrame::CMainFrame", "CMainFrame::CMainFrame");
  GetBranding().Initialize("zu.lang", "MedioraOutlook", "4.6.0");
  LoadIcons();
  // The send time starts as the current time in UTC, which is what GetSystemTime delivers, not
  // local time.
  GetSystemTime(&m_stSendTime);
}

CMainFrame::~CMainFrame() {
  FsLog(4, "CMainFrame::~CMainFrame", "CMainFrame::~CMainFrame");
  delete m_pToolTip;
  m_pToolTip = nullptr;
  delete m_pLogoToolTip;
  m_pLogoToolTip = nullptr;
  if (m_hWnd != nullptr) DestroyWindow();
  // The icons go after the window that shows them: Windows does not free icons set with SetIcon,
  // and a live window must not be left with a destroyed one.
  if (m_hIconSmall != nullptr) DestroyIcon(m_hIconSmall);
  if (m_hIconLarge != nullptr) DestroyIcon(m_hIconLarge);
  FsLog(4, "CMainFrame::~CMainFrame", "Destructor");
  // KrFormFrame's destructor then tells the form the frame is gone and gives its reference back.
}

// Runs as the last step of the window's destruction. The base is told first that the handle is
// gone; after the delete no member may be touched.
void CMainFrame::PostNcDestroy() {
  SetFrameWindow(nullptr);
  delete this;
}

// Loads only what is still missing, so RefreshForm can call it again without leaking a handle, and
// an icon that failed earlier gets another try.
void CMainFrame::LoadIcons() {
  if (m_hIconLarge == nullptr) m_hIconLarge = LoadIconFile("ApplicationLarge.ico");
  if (m_hIconSmall == nullptr) m_hIconSmall = LoadIconFile("ApplicationSmall.ico");
}

BOOL CMainFrame::PreCreateWindow(CREATESTRUCTA& cs) {
  cs.cx = kFrameWidth;
  cs.cy = kFrameHeight;
  // Clears these bits whatever style was asked for: kLoadStyle 0xCF0000 without 0x358000 leaves
  // 0xCA0000.
  cs.style &= ~static_cast<LONG>(kRemovedStyles);
  return CFrameWnd::PreCreateWindow(cs);
}

bool CMainFrame::CreateFormView(UINT resourceId, const char*, LONG formType) {
  {
    std::ostringstream entry;
    entry << "m_pKrFormServer:" << static_cast<const void*>(m_pKrFormServer)
          << ", pFormServer:" << static_cast<const void*>(GetForm());
    FsLog(4, "CMainFrame::CreateFormView", entry.str());
  }
  // Has to be set before LoadFrame: OnCreate runs inside it and would otherwise choose title and
  // toolbar from the initial -1.
  m_nFormType = formType;
  SetFormType(formType);
  m_document.SetFormServer(GetForm());
  // Any resource other than the MMS frame gets the SMS view.
  CRuntimeClass* viewClass = resourceId == IDR_MMS_FRAME ? g_mmsView : g_smsView;
  // The bars are common controls; their classes are registered once per process.
  InitCommonControls();
  CCreateContext context;
  context.m_pNewViewClass = viewClass;
  context.m_pCurrentFrame = this;
  // The context travels through window creation to OnCreateClient, which makes the view from it.
  // When this returns true, OnCreate has already run.
  if (!LoadFrame(resourceId, kLoadStyle, nullptr, &context)) {
    // A frame whose window never came is deleted by its caller's Destroy.
    FsLog(1, "CMainFrame::CreateFormView", "Failed to load frame");
    return false;
  }
  SetFrameWindow(m_hWnd);
  UpdateWindow();
  // The icons go to this frame (not to whichever window happens to be active: another frame or
  // a dialog would lose its parent and icons, and this frame would have none).
  if (m_hIconSmall != nullptr) SetIcon(m_hIconSmall, FALSE);
  if (m_hIconLarge != nullptr) SetIcon(m_hIconLarge, TRUE);
  // Gives the views their first update only now, when the window, its bars and its icons are in
  // place.
  InitialUpdateFrame(nullptr, TRUE);
  SetWindowPos(nullptr, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
  return true;
}

// Called by the framework while CFrameWnd::OnCreate runs. This is where m_pKrFormServer gets its
// value, so handlers that test it for null also cover the time before. Returning FALSE would make
// the window's creation fail.
BOOL CMainFrame::OnCreateClient(LPCREATESTRUCTA cs, CCreateContext* context) {
  m_pKrFormServer = GetForm();
  if (context == nullptr || context->m_pNewViewClass == nullptr) return TRUE;  // no view kind
  return CreateView(context, AFX_IDW_PANE_FIRST) != nullptr;
}

// Message type 1 means SMS and anything else counts as MMS: form type 2 with message type 4 gives
// "Received MMS" and the received toolbar. The fallback is the text for a key the branding cannot
// supply.
CMainFrame::TitleInfo CMainFrame::GetTitleInfo(LONG formType, LONG messageType) {
  const bool sms = messageType == 1;
  switch (formType) {
    case 1:
      return sms ? TitleInfo{"NewMessage.txtDialogName", "New SMS", IDR_TOOLBAR_SMS_COMPOSE}
                 : TitleInfo{"NewMMSDlg.labelDialogTitle", "New MMS", IDR_TOOLBAR_MMS_COMPOSE};
    case 0:
      return sms ? TitleInfo{"SentSMS.txtDialogName", "Sent SMS", IDR_TOOLBAR_READ}
                 : TitleInfo{"SentMMSDlg.labelDialogTitle", "Sent MMS", IDR_TOOLBAR_READ};
    case 2:
      return sms ? TitleInfo{"RecievedSMSDlg.labelDialogTitle", "Received SMS",
                             IDR_TOOLBAR_RECEIVED}
                 : TitleInfo{"RecievedMMSDlg.labelDialogTitle", "Received MMS",
                             IDR_TOOLBAR_RECEIVED};
    default:
      // An unknown form type is titled as a new SMS, whatever the message type is.
      return {"NewMessage.txtDialogName", "New SMS", IDR_TOOLBAR_SMS_COMPOSE};
  }
}

// Returning -1 cancels the window. An exception is only logged and creation goes on, so the frame
// then has just the parts made before it.
int CMainFrame::OnCreate(LPCREATESTRUCTA cs) {
  if (CFrameWnd::OnCreate(cs) == -1) return -1;
  try {
    SetAccelWindowToThis();
    // Must precede GetTitleInfo, which would take kind 0 for an MMS while the menu choice below
    // would take it for an SMS.
    if (m_nMessageType == 0) m_nMessageType = 1;
    const TitleInfo info = GetTitleInfo(m_nFormType, m_nMessageType);
    const UINT menuId = m_nMessageType == 4 ? IDR_MMS_FRAME : IDR_SMS_FRAME;
    std::string title = GetBranding().GetText(info.key, info.fallback);
    // A mode of 2 turns "New SMS" into "New SMS - Beta 2"; mode 0 adds nothing.
    if (const DWORD prodMode = KrSettings::GetProdMode(); prodMode != 0)
      title += " - Beta " + std::to_string(prodMode);
    SetWindowText(title.c_str());
    CreateStatusBar();
    CreateToolBar(info.toolbar);
    CreateLogoBar();
    LoadLocalizedMenu(static_cast<int>(menuId));
    // Both toolbars must exist by now, since the rebar takes them as bands. The first band starts
    // a new row, and the logo bar has no break and so follows on the same one.
    if (!m_wndReBar.Create(this, RBS_BANDBORDERS | RBS_TOOLTIPS, 0x56002000, AFX_IDW_REBAR) ||
        !m_wndReBar.AddBar(&m_wndToolBar, nullptr, nullptr, RBBS_BREAK | RBBS_NOGRIPPER) ||
        !m_wndReBar.AddBar(&m_wndLogoBar, nullptr, nullptr, RBBS_NOGRIPPER)) {
      FsLog(1, "CMainFrame::OnCreate", "Failed to create rebar");
      return -1;
    }
    CreateToolTips(info.toolbar);
  } catch (...) {
    FsLog(1, "CMainFrame::OnCreate", "Failed with exception");
  }
  return 0;
}

void CMainFrame::SetAccelWindowToThis() {
  if (QApp* app = QApp::GetApp()) app->SetAccelWindow(m_hWnd);
}

LRESULT CMainFrame::OnActivateMessage(WPARAM, LPARAM) {
  SetAccelWindowToThis();
  // Default passes the original message on, so the framework's own activation handling still takes
  // place.
  return Default();
}

void CMainFrame::OnSetFocus(CWnd* previous) {
  Default();
  if (previous != nullptr && previous->GetSafeHwnd() == m_hWnd) {
    SetAccelWindowToThis();
    ::SetActiveWindow(m_hWnd);
  }
}

void CMainFrame::OnDestroy() {
  // Also covers a window destroyed without OnClose, so IsClosing is true in that case too.
  m_bClosing = true;
  // Another frame may hold the loop's keys by now: it keeps them.
  if (QApp* app = QApp::GetApp()) {
    // SetAccelWindow returns the window it replaces, so clearing it is also the way to ask. If
    // frame A goes while frame B is registered, B comes back here, differs from A and is put in
    // again.
    const HWND previous = app->SetAccelWindow(nullptr);
    if (previous != m_hWnd) app->SetAccelWindow(previous);
  }
  // The menu belongs to m_menu (or to the framework when never localised); the window lets go.
  if (m_menu.GetSafeHmenu() != nullptr && ::GetMenu(m_hWnd) == m_menu.GetSafeHmenu())
    ::SetMenu(m_hWnd, nullptr);
  CFrameWnd::OnDestroy();
}

BOOL CMainFrame::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN || msg->message == WM_KEYUP)
    FsLog(5, "CMainFrame::PreTranslateMessage", "WM_KEYDOWN/WM_KEYUP");
  // The tooltip control sees mouse messages meant for other windows only when they are relayed to
  // it.
  if (m_pToolTip != nullptr && m_pToolTip->GetSafeHwnd() != nullptr) m_pToolTip->RelayEvent(msg);
  // The application's table is the loop's, applied once towards the frame for keys nobody
  // took; the frame's own table is the framework's.
  return CFrameWnd::PreTranslateMessage(msg);
}

LRESULT CMainFrame::OnMenuChar(WPARAM wparam, LPARAM lparam) {
  // Goes straight to Windows with the original parameters, past the framework's own handling of
  // menu characters.
  return DefWindowProcA(m_hWnd, WM_MENUCHAR, wparam, lparam);
}

void CMainFrame::ShowFormHere(LPCRECT position, HWND parent) {
  if (m_hWnd == nullptr) return;
  // Only the left and top of the rectangle count; the frame keeps its size.
  if (position != nullptr) {
    FsLog(4, "CMainFrame::ShowFormHere",
          "left:" + std::to_string(position->left) + " top:" + std::to_string(position->top));
    SetWindowPos(nullptr, position->left, position->top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    ShowWindow(SW_SHOWNORMAL);
    return;
  }
  FsLog(4, "CMainFrame::ShowFormHere", "CenterWindow");
  RECT frame{};
  ::GetWindowRect(m_hWnd, &frame);
  RECT over{};
  // Without a parent, or when its rectangle cannot be read, the primary screen is the area to
  // centre on.
  if (parent == nullptr || !::GetWindowRect(parent, &over)) {
    over = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  }
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  // A 473 by 513 frame on a 1920 by 1080 screen lands at 723, 283, as the halves are cut to whole
  // pixels. Over a smaller parent the offset turns negative and the frame sticks out evenly on
  // both sides.
  const int x = over.left + ((over.right - over.left) - width) / 2;
  const int y = over.top + ((over.bottom - over.top) - height) / 2;
  SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ShowWindow(SW_SHOWNORMAL);
  // Moves and sizes nothing; SWP_FRAMECHANGED makes Windows work out the window's border area
  // again.
  SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
}

void CMainFrame::RefreshForm() {
  LoadIcons();
  if (m_hWnd != nullptr) {
    if (m_hIconLarge != nullptr) SetIcon(m_hIconLarge, TRUE);
    if (m_hIconSmall != nullptr) SetIcon(m_hIconSmall, FALSE);
  }
  try {
    if (KrComposerView* view = ActiveComposer()) view->InitializeForm();
  } catch (...) {
    FsLog(1, "CMainFrame::RefreshForm", "Failed with exception");
  }
}

void CMainFrame::AdjustMenu(ULONG siteStatus, ULONG viewStatus) {
  KrFormFrame::AdjustMenu(siteStatus, viewStatus);
  // Bit 0x1 allows Next and bit 0x2 Previous, so a status of 2 enables Previous alone. The flags
  // only take effect when the update handlers next run.
  m_bEnableNext = (viewStatus & 0x1u) != 0;
  m_bEnablePrev = (viewStatus & 0x2u) != 0;
}

KrComposerView* CMainFrame::ActiveComposer() const {
  // Null without an active view and also for a view that is no composer, so each caller has to
  // test the result.
  return dynamic_cast<KrComposerView*>(GetActiveView());
}

bool CMainFrame::IsViewModified() {
  try {
    KrComposerView* view = ActiveComposer();
    // No view, or a view that throws, counts as unmodified, and OnClose then closes without
    // asking.
    return view != nullptr && view->IsModified() == 1;
  } catch (...) {
    return false;
  }
}

int CMainFrame::ViewPreSubmit() {
  try {
    KrComposerView* view = ActiveComposer();
    return view != nullptr ? view->OnPreSubmit() : 0;
  } catch (...) {
    return 0;
  }
}

int CMainFrame::GetViewOriginator(std::string& originator) {
  try {
    if (KrComposerView* view = ActiveComposer()) return view->GetOriginator(originator);
  } catch (...) {
  }
  return 0;
}

int CMainFrame::GetViewRecipientList(std::string& numbers, std::string& texts, std::string& names,
                                     int& anyInvalid, int& anyValid) {
  try {
    if (KrComposerView* view = ActiveComposer())
      return view->GetRecipientList(numbers, texts, names, anyInvalid, anyValid);
  } catch (...) {
  }
  // Here -1 stands for no view or a failure, unlike the 0 the neighbouring calls use.
  return -1;
}

int CMainFrame::GetViewMessageText(std::string& text) {
  try {
    if (KrComposerView* view = ActiveComposer()) return view->GetMessageText(text);
  } catch (...) {
  }
  // Without an answer from the view, the result is the length of whatever the caller's string
  // holds.
  return static_cast<int>(text.size());
}

std::string CMainFrame::GetViewMessageText() {
  std::string text;
  GetViewMessageText(text);
  return text;
}

std::string CMainFrame::GetEncodedMessage() {
  std::string request;
  try {
    if (KrComposerView* view = ActiveComposer()) view->GetEncodedMessage(request);
  } catch (...) {
    // Drops a half-written request, so after a failure the caller gets an empty string rather than
    // part of one.
    request.clear();
  }
  return request;
}

HRESULT CMainFrame::GetAddressBook(IUnknown** book) {
  if (book == nullptr) return E_POINTER;
  *book = nullptr;
  try {
    KrFormServerProcess* process = KrFormServerProcess::Current();
    if (process == nullptr) return E_FAIL;
    IKrAddressBook* holder = nullptr;
    const HRESULT hr = process->GetAddressBook(&holder);
    *book = reinterpret_cast<IUnknown*>(holder);
    return hr;
  } catch (...) {
    FsLog(1, "CMainFrame::GetAddressBook", "GetAddressBook Failed in exception");
    return E_FAIL;
  }
}

void CMainFrame::UpdateStatusWindow(const char* messageId, const char*, const char*) {
  FsLog(4, "CMainFrame::UpdateStatusWindow",
        std::string("CMainFrame::UpdateStatusWindow ") + (messageId ? messageId : ""));
  FsLog(4, "CMainFrame::UpdateStatusWindow", "Status window not up or no GUID match.");
}

void CMainFrame::OnClose() {
  FsLog(4, "CMainFrame::OnClose", "CMainFrame::OnClose");
  // A second close while the question is open (Esc, the system menu) is ignored.
  if (m_bAsking || m_bClosing) return;
  // Kept in a local because the frame may be gone once CmdClose has run.
  KrFormServer* form = m_pKrFormServer;
  if (form == nullptr) {
    m_bClosing = true;
    DestroyWindow();
    return;
  }
  // The question comes only for a changed message in a compose form (type 1), and only while alert
  // 3 is enabled.
  if (IsViewModified() && form->GetFormType() == 1 && IsAlertEnabled(3)) {
    m_bAsking = true;
    const int answer = KrMessageBoxText(
        m_hWnd, GetBranding().GetText("Main.txtApplicationName", "<appname>"),
        GetBranding().GetText("Alert.MessageLost",
                              "The contents of this message will be lost. Close anyway?"),
        MB_YESNO);
    m_bAsking = false;
    if (answer == IDNO) return;
  }
  m_bClosing = true;
  // Destroys this window; the object goes once this handler's message has returned.
  form->AddRef();
  // The frame's destruction gives its reference to the form back, so the extra reference around
  // this call keeps the form alive until it returns.
  form->CmdClose(SAVEOPTS_NOSAVE, TRUE);
  form->Release();
}

void CMainFrame::OnUpdateDelete(CCmdUI* ui) {
  ui->Enable(m_pKrFormServer != nullptr);
}

void CMainFrame::OnUpdateAddressBook(CCmdUI* ui) {
  ui->Enable(m_pKrFormServer != nullptr);
}

// Sets no state, so Forward is never disabled from here.
void CMainFrame::OnUpdateForward(CCmdUI*) {}

void CMainFrame::OnUpdateNext(CCmdUI* ui) {
  // A compose form has no neighbouring items to step to. The flag itself is cleared and stays so
  // until AdjustMenu sets it again.
  if (m_pKrFormServer != nullptr && m_pKrFormServer->IsComposeForm()) m_bEnableNext = false;
  ui->Enable(m_bEnableNext);
}

void CMainFrame::OnUpdatePrevious(CCmdUI* ui) {
  if (m_pKrFormServer != nullptr && m_pKrFormServer->IsComposeForm()) m_bEnablePrev = false;
  ui->Enable(m_bEnablePrev);
}

void CMainFrame::OnMessageOptions() {
  // Nothing of the frame is touched after the view's dialog: the frame may have gone meanwhile.
  try {
    if (KrComposerView* view = ActiveComposer()) view->OnMessageOptions();
  } catch (...) {
    FsLog(1, "CMainFrame::OnMessageOptions", "The view's message options failed.");
  }
}
