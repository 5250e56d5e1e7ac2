/*
 * Windows, documents and bars work here through raw window handles, looked up in the permanent
 * handle map and cast to their class. Creating a frame passes the creation context to OnCreate,
 * which makes the view and ties it to its document. InitialUpdateFrame then sends views their
 * first update, sets the title and lays out the client area. Documents and views hold plain
 * pointers to each other, and each side clears the other's on destruction. RecalcLayout asks each
 * bar for a height through CalcFixedLayout and gives the rest to the pane, so bars must report a
 * height before they are placed. Commands run through a chain of OnCmdMsg calls that stops at the
 * first taker.
 */
#include "platform/framework/afx_frame.h"

#include <algorithm>
#include <cstring>

#include "platform/framework/afx_app.h"
#include "platform/framework/afx_dialog.h"
#include "platform/resources/resources.h"
#include "platform/resources/templates.h"

// The DYNCREATE classes can be made from their CRuntimeClass, the DYNAMIC ones only identified by
// it. CFrameWnd::CreateView makes views through CreateObject, so a concrete view class named in a
// creation context needs the DYNCREATE form itself; the bases here do not supply it.
IMPLEMENT_DYNCREATE(CDocument, CCmdTarget)
IMPLEMENT_DYNAMIC(CView, CWnd)
IMPLEMENT_DYNAMIC(CFormView, CScrollView)
IMPLEMENT_DYNAMIC(CScrollView, CView)
IMPLEMENT_DYNAMIC(CControlBar, CWnd)
IMPLEMENT_DYNAMIC(CToolBar, CControlBar)
IMPLEMENT_DYNAMIC(CStatusBar, CControlBar)
IMPLEMENT_DYNAMIC(CReBar, CControlBar)
IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)

BEGIN_MESSAGE_MAP(CView, CWnd)
ON_WM_PAINT()
ON_MESSAGE(WM_INITIALUPDATE, OnInitialUpdateMessage)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_DESTROY()
ON_MESSAGE(WM_INITMENUPOPUP, OnInitMenuPopupMessage)
END_MESSAGE_MAP()

// ---- documents

CDocument::~CDocument() {
  // A view may outlive its document. Without this, the later ~CView would call RemoveView on a
  // destroyed object.
  for (CView* view : views_) view->m_pDocument = nullptr;
}

// Links both directions, and adding the same view twice leaves a single entry, so UpdateAllViews
// calls it once.
void CDocument::AddView(CView* view) {
  if (std::find(views_.begin(), views_.end(), view) == views_.end()) views_.push_back(view);
  view->m_pDocument = this;
}

void CDocument::RemoveView(CView* view) {
  views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
  // The back pointer is cleared only if it still names this document, so a view already tied to
  // another one keeps that link.
  if (view->m_pDocument == this) view->m_pDocument = nullptr;
}

// A POSITION here is the view's index plus one, cast to a pointer, which leaves null free to mean
// the end of the list.
POSITION CDocument::GetFirstViewPosition() const {
  return views_.empty() ? nullptr : reinterpret_cast<POSITION>(static_cast<std::uintptr_t>(1));
}

// With two views the positions run 1, 2, null: position 1 gives views_[0] and moves to 2, position
// 2 gives views_[1] and moves to null. The numbers are plain indexes, so removing a view during a
// walk shifts the ones behind it.
CView* CDocument::GetNextView(POSITION& pos) const {
  const auto index = reinterpret_cast<std::uintptr_t>(pos) - 1;
  CView* view = index < views_.size() ? views_[index] : nullptr;
  pos = index + 1 < views_.size() ? reinterpret_cast<POSITION>(index + 2) : nullptr;
  return view;
}

void CDocument::UpdateAllViews(CView* sender, LPARAM hint, CObject* hint_object) {
  // The loop walks a copy because an OnUpdate may add or remove views, which would invalidate
  // iterators into views_. A view added during the pass is not called in it.
  const std::vector<CView*> views = views_;
  for (CView* view : views)
    if (view != sender) view->OnUpdate(sender, hint, hint_object);
}

// ---- views

CView::~CView() {
  // The document keeps a raw pointer to the view, so the view must take itself off the list before
  // its memory goes.
  if (m_pDocument != nullptr) m_pDocument->RemoveView(this);
}

CFrameWnd* CView::GetParentFrame() const {
  // Only handles in the permanent map have a lasting object, so plain windows between the view and
  // its frame are stepped over. The nearest frame wins.
  for (HWND h = ::GetParent(m_hWnd); h != nullptr; h = ::GetParent(h))
    if (auto* frame = dynamic_cast<CFrameWnd*>(FromHandlePermanent(h))) return frame;
  return nullptr;
}

BOOL CView::PreCreateWindow(CREATESTRUCTA& cs) {
  // CreateView passes no class name, so this default normally applies. A derived class that fills
  // in lpszClass first keeps its own. COLOR_WINDOW + 1 is the Win32 way to give a system colour as
  // a class brush.
  if (cs.lpszClass == nullptr)
    cs.lpszClass =
        AfxRegisterWndClass(CS_DBLCLKS, LoadCursorA(nullptr, IDC_ARROW),
                            reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1)));
  cs.dwExStyle |= WS_EX_CLIENTEDGE;
  return TRUE;
}

BOOL CView::Create(LPCTSTR class_name, LPCTSTR window_name, DWORD style, const RECT& rect,
                   CWnd* parent, UINT id, void* context) {
  auto* ctx = static_cast<CCreateContext*>(context);
  // The document is attached before the window exists, so handlers that run during creation can
  // already call GetDocument. If creation fails, deleting the view takes it off the list again.
  if (ctx != nullptr && ctx->m_pCurrentDoc != nullptr) ctx->m_pCurrentDoc->AddView(this);
  return CWnd::Create(class_name, window_name, style, rect, parent, id, context);
}

BOOL CView::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handler_info) {
  // The view's own handlers win over the document's for the same command. A view without a
  // document simply reports the command as not handled.
  if (CWnd::OnCmdMsg(id, code, extra, handler_info)) return TRUE;
  return m_pDocument != nullptr && m_pDocument->OnCmdMsg(id, code, extra, handler_info);
}

void CView::OnPaint() {
  // The paint DC must be built even if OnDraw draws nothing: its BeginPaint validates the update
  // region, and without that Windows would keep sending WM_PAINT.
  CPaintDC dc(this);
  OnDraw(&dc);
}

LRESULT CView::OnInitialUpdateMessage(WPARAM, LPARAM) {
  OnInitialUpdate();
  return 0;
}

// ---- form views

BOOL CFormView::Create(LPCTSTR, LPCTSTR, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                       void* context) {
  // This override creates a dialog and does not pass through CView::Create, so it has to attach
  // the document itself.
  auto* ctx = static_cast<CCreateContext*>(context);
  if (ctx != nullptr && ctx->m_pCurrentDoc != nullptr) ctx->m_pCurrentDoc->AddView(this);
  const UINT template_id = m_nIDTemplate;
  const HWND parent_hwnd = parent != nullptr ? parent->m_hWnd : nullptr;
  // The window comes from the dialog template, so the caller's class and window names go unused,
  // and of its style only WS_VISIBLE is taken over below.
  const HWND hwnd = AfxCreateAttached(this, [template_id, parent_hwnd] {
    return CreateDialogParamA(AfxGetResourceHandle(), MAKEINTRESOURCEA(template_id), parent_hwnd,
                              &AfxDialogProc, 0);
  });
  if (hwnd == nullptr) return FALSE;
  // The template's size is the view's natural size.
  RECT client{};
  ::GetClientRect(hwnd, &client);
  // Taken before MoveWindow gives the view its place in the frame; afterwards the template's size
  // could no longer be read from the window. ResizeParentToFit depends on it.
  m_totalDev = SIZE{client.right, client.bottom};
  ::SetWindowLongPtrA(hwnd, GWLP_ID, static_cast<LONG_PTR>(id));
  // A template may describe a popup with a caption. Win32 wants WS_POPUP cleared and WS_CHILD set
  // before SetParent puts a top-level window into another one.
  ModifyStyle(WS_POPUP | WS_CAPTION | WS_BORDER | WS_THICKFRAME, WS_CHILD | (style & WS_VISIBLE));
  ::SetParent(hwnd, parent_hwnd);
  MoveWindow(rect);
  return TRUE;
}

void CFormView::OnInitialUpdate() {
  // FALSE moves data from the members to the controls, so a derived class must have its members
  // filled before calling this base. The CView part then calls OnUpdate, which by default
  // repaints.
  UpdateData(FALSE);
  CView::OnInitialUpdate();
}

BOOL CFormView::PreTranslateMessage(MSG* msg) {
  // Only keyboard messages for this form or its descendants go further. IsDialogMessageA also acts
  // on other messages, and keys for other windows are not the form's to consume.
  if (msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return FALSE;
  if (msg->hwnd != m_hWnd && !::IsChild(m_hWnd, msg->hwnd)) return FALSE;
  // The dialog keys would take every key: the frames' tables come first (the focused control
  // and its own parents have had the key already on the way up here).
  for (HWND h = ::GetParent(m_hWnd); h != nullptr; h = ::GetParent(h)) {
    if (auto* frame = dynamic_cast<CFrameWnd*>(FromHandlePermanent(h));
        frame != nullptr && frame->PreTranslateMessage(msg))
      return TRUE;
    // The walk ends at the first window that is not a child. GetParent on a popup returns its
    // owner, whose accelerators should not fire for keys typed here.
    if ((::GetWindowLongA(h, GWL_STYLE) & WS_CHILD) == 0) break;
  }
  return ::IsDialogMessageA(m_hWnd, msg);
}

// Grows or shrinks the frame by the difference between the template's size and the view's present
// size, so borders, menu and bars need no separate sum. With a 300 by 200 template and a 400 by
// 150 view, dx is -100 and dy is 50; shrink_only cuts dy to 0, and the frame only gets narrower.
void CFormView::ResizeParentToFit(BOOL shrink_only) {
  CFrameWnd* frame = GetParentFrame();
  if (frame == nullptr) return;
  CRect view, frame_rect, frame_client;
  GetWindowRect(view);
  frame->GetWindowRect(frame_rect);
  frame->GetClientRect(frame_client);
  int dx = m_totalDev.cx - view.Width();
  int dy = m_totalDev.cy - view.Height();
  if (shrink_only) dx = std::min(dx, 0), dy = std::min(dy, 0);
  frame->SetWindowPos(nullptr, 0, 0, frame_rect.Width() + dx, frame_rect.Height() + dy,
                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // SetWindowPos sends no WM_SIZE when the size stays the same, so the layout is asked for
  // directly.
  frame->RecalcLayout();
}

// Fixed sizes and scale-to-fit exclude each other: this call leaves fit mode and SetScaleToFitSize
// enters it. Both only record the sizes and repaint; drawing code reads them through GetTotalSize
// and IsScaledToFit.
void CScrollView::SetScrollSizes(int, SIZE total, SIZE page, SIZE line) {
  total_ = total;
  page_ = page;
  line_ = line;
  scale_to_fit_ = false;
  Invalidate();
}

void CScrollView::SetScaleToFitSize(SIZE total) {
  total_ = total;
  scale_to_fit_ = true;
  Invalidate();
}

// ---- bars

CSize CControlBar::CalcFixedLayout(BOOL, BOOL) {
  CRect r;
  GetWindowRect(r);
  return r.Size();
}

CToolBar::~CToolBar() {
  // ctrl_ only borrows the bar's handle. It is cleared here, before the member's own destructor
  // runs, so that destructor finds no window to act on.
  ctrl_.m_hWnd = nullptr;
}

BOOL CToolBar::CreateEx(CWnd* parent, DWORD ctrl_style, DWORD style, CRect, UINT id) {
  // The CBRS_* bits share positions with window and control styles, so they are split off and kept
  // in m_dwStyle. The default style leaves CBRS_ALIGN_TOP in the bar and hands WS_CHILD and
  // WS_VISIBLE to the window. The CCS_* flags and ctrl_style are added after the mask, which would
  // otherwise strip low bits from them; they stop the control from placing itself, as the frame
  // does that.
  m_dwStyle = style & CBRS_ALL;
  const DWORD window_style = (style & ~CBRS_ALL) | CCS_NOPARENTALIGN | CCS_NOMOVEY | CCS_NODIVIDER |
                             CCS_NORESIZE | ctrl_style;
  if (!CWnd::CreateEx(0, TOOLBARCLASSNAMEA, nullptr, window_style, CRect(0, 0, 0, 0), parent, id))
    return FALSE;
  // The control must know the size of TBBUTTON before any button is added, so this comes straight
  // after creation.
  SendMessage(TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON));
  return TRUE;
}

CToolBarCtrl& CToolBar::GetToolBarCtrl() const {
  // The handle is copied on each call, so the wrapper follows the bar's current window, or holds
  // null if there is none.
  ctrl_.m_hWnd = m_hWnd;
  return ctrl_;
}

// Reads size and commands from the toolbar resource, then sets images, sizes and buttons in that
// order. A missing bitmap is tolerated and gives buttons without an image list; a missing or
// undecodable toolbar resource fails before the control is touched.
BOOL CToolBar::LoadToolBar(UINT id) {
  DWORD size = 0;
  const void* bytes = platform::resources::FindResourceBytes(AfxGetResourceHandle(), RT_TOOLBAR,
                                                             MAKEINTRESOURCEA(id), &size);
  if (bytes == nullptr) return FALSE;
  const auto tmpl = platform::resources::DecodeToolbar(bytes, size);
  if (!tmpl) return FALSE;
  images_.DeleteImageList();
  CBitmap strip;
  if (strip.LoadBitmap(id)) {
    if (!images_.Create(tmpl->width, tmpl->height, ILC_COLOR24 | ILC_MASK, 0, 4)) return FALSE;
    images_.Add(&strip, RGB(192, 192, 192));
    // The control does not take ownership of an image list, so images_ has to live as long as the
    // buttons show it.
    GetToolBarCtrl().SetImageList(&images_);
  }
  // The 7 extra pixels leave room for the button's edges: images of 16 by 15 give buttons of 23 by
  // 22.
  SetSizes(SIZE{tmpl->width + 7, tmpl->height + 7}, SIZE{tmpl->width, tmpl->height});
  std::vector<UINT> ids(tmpl->commands.begin(), tmpl->commands.end());
  return SetButtons(ids.data(), static_cast<int>(ids.size()));
}

BOOL CToolBar::SetButtons(const UINT* ids, int count) {
  while (SendMessage(TB_BUTTONCOUNT) > 0) SendMessage(TB_DELETEBUTTON, 0);
  // Images are numbered over real commands only, as the bitmap has no cell for a separator. The
  // ids 100, 0, 101 give image 0, a separator, and image 1.
  int image = 0;
  for (int i = 0; i < count; ++i) {
    TBBUTTON button{};
    if (ids == nullptr || ids[i] == 0) {
      button.fsStyle = BTNS_SEP;
    } else {
      button.idCommand = static_cast<int>(ids[i]);
      button.iBitmap = image++;
      button.fsState = TBSTATE_ENABLED;
    }
    if (!SendMessage(TB_ADDBUTTONSA, 1, reinterpret_cast<LPARAM>(&button))) return FALSE;
  }
  return TRUE;
}

void CToolBar::SetSizes(SIZE button, SIZE image) {
  SendMessage(TB_SETBITMAPSIZE, 0, MAKELONG(image.cx, image.cy));
  SendMessage(TB_SETBUTTONSIZE, 0, MAKELONG(button.cx, button.cy));
}

UINT CToolBar::GetItemID(int index) const {
  TBBUTTON button{};
  SendMessage(TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&button));
  return static_cast<UINT>(button.idCommand);
}

UINT CToolBar::GetButtonStyle(int index) const {
  TBBUTTON button{};
  if (!SendMessage(TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&button)))
    return 0;
  // Style sits in the low word and state in the high word, the same packing SetButtonStyle takes
  // apart, so a value read here can be changed and written back.
  return static_cast<UINT>(button.fsStyle) | (static_cast<UINT>(button.fsState) << 16);
}

void CToolBar::SetButtonStyle(int index, UINT style) {
  TBBUTTONINFOA info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_BYINDEX | TBIF_STYLE | TBIF_STATE;
  info.fsStyle = static_cast<BYTE>(style);
  info.fsState = static_cast<BYTE>(style >> 16);
  // A style given without state bits means an enabled button; writing state 0 would grey it out.
  if (info.fsState == 0) info.fsState = TBSTATE_ENABLED;
  SendMessage(TB_SETBUTTONINFOA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&info));
}

BOOL CToolBar::SetButtonText(int index, LPCTSTR text) {
  TBBUTTONINFOA info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_BYINDEX | TBIF_TEXT;
  info.pszText = const_cast<LPSTR>(text);
  return static_cast<BOOL>(
      SendMessage(TB_SETBUTTONINFOA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&info)));
}

CString CToolBar::GetButtonText(int index) const {
  // The buffer starts as zeros, so a failed call yields an empty string. The final resize cuts it
  // at the terminator, since CString would otherwise be given all 256 characters.
  std::string text(256, '\0');
  TBBUTTONINFOA info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_BYINDEX | TBIF_TEXT;
  info.pszText = text.data();
  info.cchText = static_cast<int>(text.size());
  SendMessage(TB_GETBUTTONINFOA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&info));
  text.resize(std::strlen(text.c_str()));
  return CString(std::move(text));
}

CSize CToolBar::CalcFixedLayout(BOOL, BOOL) {
  const LRESULT size = SendMessage(TB_GETBUTTONSIZE);
  // Width 0 is returned because RecalcLayout uses only the height and gives the bar the frame's
  // full width. The 4 pixels are a margin around the buttons: a button height of 22 makes a bar of
  // 26.
  return CSize(0, HIWORD(size) + 4);
}

BOOL CStatusBar::Create(CWnd* parent, DWORD style, UINT id) {
  return CreateEx(parent, 0, style, id);
}

BOOL CStatusBar::CreateEx(CWnd* parent, DWORD ctrl_style, DWORD style, UINT id) {
  m_dwStyle = style & CBRS_ALL;
  const DWORD window_style = (style & ~CBRS_ALL) | CCS_NOPARENTALIGN | CCS_NOMOVEY | CCS_NODIVIDER |
                             CCS_NORESIZE | ctrl_style;
  return CWnd::CreateEx(0, STATUSCLASSNAMEA, nullptr, window_style, CRect(0, 0, 0, 0), parent, id);
}

// Builds the pane list, measures each text, then lays out and fills the parts. A null ids pointer
// gives count panes without id or text, and an id whose string cannot be loaded ends the call with
// FALSE.
BOOL CStatusBar::SetIndicators(const UINT* ids, int count) {
  panes_.clear();
  CClientDC dc(this);
  HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT));
  // Text must be measured in the font the bar draws with; a new DC holds the system font, which is
  // also what a null WM_GETFONT answer means.
  if (font != nullptr) dc.SelectObject(font);
  for (int i = 0; i < count; ++i) {
    Pane pane{ids ? ids[i] : 0, SBPS_NORMAL, 0, {}};
    if (pane.id != 0) {
      if (!pane.text.LoadString(pane.id)) return FALSE;  // a pane's id must name its string
      pane.width = dc.GetTextExtent(pane.text).cx;
    }
    panes_.push_back(pane);
  }
  // The first pane stretches unless told otherwise, as the message pane of a frame does.
  if (!panes_.empty() && panes_[0].id == 0) panes_[0].style = SBPS_NOBORDERS | SBPS_STRETCH;
  // The parts must exist in the control before SB_SETTEXTA can address them by index.
  LayoutPanes();
  for (int i = 0; i < count; ++i) SetPaneText(i, panes_[i].text);
  return TRUE;
}

void CStatusBar::SetPaneInfo(int index, UINT id, UINT style, int width) {
  if (index < 0 || index >= static_cast<int>(panes_.size())) return;
  panes_[index].id = id;
  panes_[index].style = style;
  panes_[index].width = width;
  LayoutPanes();
  // The border style travels with the text message, so the text is sent again to make a changed
  // style visible.
  SetPaneText(index, panes_[index].text);
}

void CStatusBar::GetPaneInfo(int index, UINT& id, UINT& style, int& width) const {
  // Unlike the setters, which ignore a bad index, at() throws std::out_of_range here; a negative
  // index turns into a huge one and throws too.
  const Pane& pane = panes_.at(index);
  id = pane.id, style = pane.style, width = pane.width;
}

BOOL CStatusBar::SetPaneText(int index, LPCTSTR text, BOOL) {
  if (index < 0 || index >= static_cast<int>(panes_.size())) return FALSE;
  panes_[index].text = text;
  // SB_SETTEXTA takes the part index and the drawing flag in one wParam, the index in the low
  // byte.
  const UINT borders = (panes_[index].style & SBPS_NOBORDERS) ? SBT_NOBORDERS : 0;
  return static_cast<BOOL>(SendMessage(SB_SETTEXTA, static_cast<WPARAM>(index) | borders,
                                       reinterpret_cast<LPARAM>(text)));
}

CString CStatusBar::GetPaneText(int index) const {
  return index >= 0 && index < static_cast<int>(panes_.size()) ? panes_[index].text : CString();
}

int CStatusBar::CommandToIndex(UINT id) const {
  for (size_t i = 0; i < panes_.size(); ++i)
    if (panes_[i].id == id) return static_cast<int>(i);
  return -1;
}

// SB_SETPARTS wants the right edge of each part, not its width. For a 400 pixel bar with a
// stretching pane and panes of 50 and 30, the fixed panes take 58 + 38 = 96, the stretching one
// gets 304, and the edges are 304, 362 and 400, the last sent as -1. Several stretching panes
// share the rest equally, and a bar that is too narrow leaves them 0.
void CStatusBar::LayoutPanes() {
  if (m_hWnd == nullptr || panes_.empty()) return;
  CRect client;
  GetClientRect(client);
  const int padding = 8;
  int fixed = 0, stretching = 0;
  for (const Pane& p : panes_) {
    if (p.style & SBPS_STRETCH)
      ++stretching;
    else
      fixed += p.width + padding;
  }
  const int left = std::max(0, client.Width() - fixed);
  std::vector<int> rights;
  int x = 0;
  for (const Pane& p : panes_) {
    x += (p.style & SBPS_STRETCH) ? left / std::max(stretching, 1) : p.width + padding;
    rights.push_back(x);
  }
  rights.back() = -1;  // the last pane reaches the end
  SendMessage(SB_SETPARTS, rights.size(), reinterpret_cast<LPARAM>(rights.data()));
}

CSize CStatusBar::CalcFixedLayout(BOOL, BOOL) {
  CRect r;
  GetWindowRect(r);
  TEXTMETRICA tm{};
  CClientDC dc(this);
  dc.GetTextMetrics(&tm);
  // The bar is created with an empty rectangle, so the text height plus 6 serves as a minimum; a
  // bar already taller keeps its height.
  return CSize(0, std::max<int>(r.Height(), tm.tmHeight + 6));
}

CReBarCtrl& CReBar::GetReBarCtrl() const {
  ctrl_.m_hWnd = m_hWnd;
  return ctrl_;
}

BOOL CReBar::Create(CWnd* parent, DWORD ctrl_style, DWORD style, UINT id) {
  m_dwStyle = style & CBRS_ALL;
  // CCS_NORESIZE and CCS_NOMOVEY are left out here, unlike for the other bars.
  const DWORD window_style = (style & ~CBRS_ALL) | CCS_NOPARENTALIGN | CCS_NODIVIDER | ctrl_style;
  if (!CWnd::CreateEx(0, REBARCLASSNAMEA, nullptr, window_style, CRect(0, 0, 0, 0), parent, id))
    return FALSE;
  return TRUE;
}

// Load a toolbar's buttons before calling this, as the band's width is measured from them. After
// SetParent the bar is no longer a direct child of the frame, so RecalcLayout places the rebar and
// the rebar places the bar.
BOOL CReBar::AddBar(CWnd* bar, LPCTSTR text, CBitmap* background, DWORD band_style) {
  if (bar == nullptr || bar->m_hWnd == nullptr) return FALSE;
  ::SetParent(bar->m_hWnd, m_hWnd);
  CSize size;
  if (auto* control_bar = dynamic_cast<CControlBar*>(bar)) {
    size = control_bar->CalcFixedLayout(FALSE, TRUE);
  }
  CRect r;
  bar->GetWindowRect(r);
  if (size.cy == 0) size.cy = r.Height();
  const LRESULT buttons = ::SendMessageA(bar->m_hWnd, TB_GETBUTTONSIZE, 0, 0);
  int width = r.Width();
  if (dynamic_cast<CToolBar*>(bar) != nullptr) {
    const int count = static_cast<int>(::SendMessageA(bar->m_hWnd, TB_BUTTONCOUNT, 0, 0));
    // A toolbar's window is created with no width, so the right edge of its last button stands for
    // the whole row. Without buttons, one button's width is used.
    RECT last{};
    if (count > 0 && ::SendMessageA(bar->m_hWnd, TB_GETITEMRECT, static_cast<WPARAM>(count - 1),
                                    reinterpret_cast<LPARAM>(&last)))
      width = last.right;
    else
      width = LOWORD(buttons);
  }
  REBARBANDINFOA band{};
  band.cbSize = sizeof band;
  band.fMask = RBBIM_STYLE | RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_SIZE | (text ? RBBIM_TEXT : 0u) |
               (background ? RBBIM_BACKGROUND : 0u);
  band.fStyle = band_style;
  band.lpText = const_cast<LPSTR>(text);
  band.hwndChild = bar->m_hWnd;
  band.cxMinChild = static_cast<UINT>(width);
  band.cyMinChild = static_cast<UINT>(size.cy);
  band.cx = static_cast<UINT>(width);
  band.hbmBack = background ? static_cast<HBITMAP>(*background) : nullptr;
  // Index -1 appends the band after the existing ones.
  return static_cast<BOOL>(
      SendMessage(RB_INSERTBANDA, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&band)));
}

CSize CReBar::CalcFixedLayout(BOOL, BOOL) {
  return CSize(0, static_cast<int>(SendMessage(RB_GETBARHEIGHT)));
}

// ---- frames

CFrameWnd::~CFrameWnd() {
  if (m_hAccelTable != nullptr) DestroyAcceleratorTable(m_hAccelTable);
}

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCTA& cs) {
  if (cs.lpszClass == nullptr) {
    HICON icon = resource_id_ != 0
                     ? LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(resource_id_))
                     : nullptr;
    cs.lpszClass =
        AfxRegisterWndClass(CS_DBLCLKS, LoadCursorA(nullptr, IDC_ARROW),
                            reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1)), icon);
  }
  return TRUE;
}

BOOL CFrameWnd::LoadFrame(UINT id, DWORD style, CWnd* parent, CCreateContext* context) {
  // Set before CreateEx, because PreCreateWindow runs inside it and loads the class icon by this
  // id.
  resource_id_ = id;
  CString strings;
  strings.LoadString(id);
  const int newline = strings.Find('\n');
  // The string resource holds several parts split by newlines, and the frame's title is the first:
  // "Editor\nDoc" gives "Editor". A string without a newline is used whole.
  m_strTitle = newline < 0 ? strings : strings.Left(newline);
  own_menu_ = LoadMenuA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id));
  if (!CreateEx(0, nullptr, m_strTitle, style & ~FWS_ADDTOTITLE, CW_USEDEFAULT, CW_USEDEFAULT,
                CW_USEDEFAULT, CW_USEDEFAULT, parent ? parent->m_hWnd : nullptr, own_menu_,
                context)) {
    // The window never owned the menu, or has destroyed it with itself.
    if (own_menu_ != nullptr && IsMenu(own_menu_)) DestroyMenu(own_menu_);
    own_menu_ = nullptr;
    return FALSE;
  }
  if (own_menu_ != nullptr && ::GetMenu(m_hWnd) == nullptr) ::SetMenu(m_hWnd, own_menu_);
  // The flag is kept out of the creation style and set on the finished window, where
  // OnUpdateFrameTitle looks for it.
  if (style & FWS_ADDTOTITLE) ModifyStyle(0, FWS_ADDTOTITLE);
  m_hAccelTable = LoadAcceleratorsA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id));
  return TRUE;
}

int CFrameWnd::OnCreate(LPCREATESTRUCTA cs) {
  auto* context = static_cast<CCreateContext*>(cs->lpCreateParams);
  // The context given to LoadFrame arrives here as the creation parameter. Returning -1 makes
  // window creation fail, so a view that cannot be made also fails LoadFrame.
  if (!OnCreateClient(cs, context)) return -1;
  return 0;
}

BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCTA, CCreateContext* context) {
  // A frame without a context or view class is valid and starts without a view.
  if (context == nullptr || context->m_pNewViewClass == nullptr) return TRUE;
  return CreateView(context) != nullptr;
}

CWnd* CFrameWnd::CreateView(CCreateContext* context, UINT id) {
  CObject* object = context->m_pNewViewClass->CreateObject();
  auto* view = dynamic_cast<CWnd*>(object);
  if (view == nullptr) {
    delete object;
    return nullptr;
  }
  // Set before Create so the view can find its frame in the context while its own window is being
  // made. The empty rectangle is enough, since RecalcLayout sizes the pane later.
  context->m_pCurrentFrame = this;
  if (!view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, id,
                    context)) {
    // Views delete themselves with their window; one that never got a window goes here.
    if (view->m_hWnd == nullptr) delete view;
    return nullptr;
  }
  // Only the first view becomes active by itself; later ones need SetActiveView.
  if (auto* as_view = dynamic_cast<CView*>(view); as_view != nullptr && m_pViewActive == nullptr)
    m_pViewActive = as_view;
  return view;
}

// The active view is settled first because the title is built from its document. Views are updated
// and laid out before the frame is shown, so it appears with its content in place.
void CFrameWnd::InitialUpdateFrame(CDocument*, BOOL make_visible) {
  if (m_pViewActive == nullptr) {
    if (auto* view = dynamic_cast<CView*>(GetDlgItem(AFX_IDW_PANE_FIRST))) m_pViewActive = view;
  }
  // Every view among the frame's descendants hears it.
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child != nullptr;
       child = ::GetWindow(child, GW_HWNDNEXT))
    if (dynamic_cast<CView*>(FromHandlePermanent(child)) != nullptr)
      ::SendMessageA(child, WM_INITIALUPDATE, 0, 0);
  OnUpdateFrameTitle(TRUE);
  RecalcLayout();
  if (make_visible) ShowWindow(SW_SHOW);
}

void CFrameWnd::OnUpdateFrameTitle(BOOL add_to_title) {
  CString title = m_strTitle;
  CDocument* doc = GetActiveDocument();
  // With the frame title "Editor" and a document titled "Report" the caption reads "Report -
  // Editor". An untitled document or a missing flag leaves "Editor" alone.
  if (add_to_title && (GetStyle() & FWS_ADDTOTITLE) && doc != nullptr && !doc->GetTitle().IsEmpty())
    title = doc->GetTitle() + " - " + m_strTitle;
  SetWindowText(title);
}

void CFrameWnd::RecalcLayout(BOOL) {
  CRect area;
  GetClientRect(area);
  // The children are collected first, since moving windows runs their handlers, which could change
  // the sibling chain during the walk.
  std::vector<HWND> children;
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child != nullptr;
       child = ::GetWindow(child, GW_HWNDNEXT))
    children.push_back(child);
  for (HWND child : children) {
    auto* bar = dynamic_cast<CControlBar*>(FromHandlePermanent(child));
    // The frame itself may not be shown yet: the bar's own style says whether it takes room.
    if (bar == nullptr || (::GetWindowLongA(child, GWL_STYLE) & WS_VISIBLE) == 0) continue;
    const int height = bar->CalcFixedLayout(TRUE, TRUE).cy;
    // Each bar takes its height off the remaining area, so the order of children decides the
    // stacking. In a 600 by 400 client area, a top bar of 26 and a bottom bar of 20 leave the pane
    // at y 26 with a height of 354.
    if (bar->m_dwStyle & CBRS_ALIGN_BOTTOM) {
      bar->MoveWindow(area.left, area.bottom - height, area.Width(), height);
      area.bottom -= height;
      // Pane edges are computed from the bar's width, so this must follow the move.
      if (auto* status = dynamic_cast<CStatusBar*>(bar)) status->LayoutPanes();
    } else {
      bar->MoveWindow(area.left, area.top, area.Width(), height);
      area.top += height;
    }
  }
  if (HWND pane = ::GetDlgItem(m_hWnd, AFX_IDW_PANE_FIRST))
    ::MoveWindow(pane, area.left, area.top, area.Width(), area.Height(), TRUE);
}

void CFrameWnd::OnSize(UINT type, int cx, int cy) {
  Default();
  // A minimized frame has no usable client area; laying out then would squeeze the bars and the
  // pane to nothing.
  if (type != SIZE_MINIMIZED) RecalcLayout();
}

void CFrameWnd::OnDestroy() {
  // The quitting app loses its main window with it.
  if (CWinApp* app = AfxGetApp(); app != nullptr && app->m_pMainWnd == this) {
    // Cleared before the frame deletes itself, so the app does not keep a pointer to a dead
    // window. Frames other than the main one close without ending the message loop.
    app->m_pMainWnd = nullptr;
    PostQuitMessage(0);
  }
  Default();
}

BOOL CFrameWnd::PreTranslateMessage(MSG* msg) {
  // The focused control and its parents had the key first (the walk); the frame's table now.
  if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST && m_hAccelTable != nullptr)
    return TranslateAcceleratorA(m_hWnd, m_hAccelTable, msg) != 0;
  return FALSE;
}

BOOL CFrameWnd::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handler_info) {
  // The active view goes first and passes unhandled commands to its document, so both can override
  // the frame and the app. With no active view the route starts at the frame.
  if (m_pViewActive != nullptr && m_pViewActive->OnCmdMsg(id, code, extra, handler_info))
    return TRUE;
  if (CWnd::OnCmdMsg(id, code, extra, handler_info)) return TRUE;
  CWinApp* app = AfxGetApp();
  return app != nullptr && app->OnCmdMsg(id, code, extra, handler_info);
}

LRESULT CFrameWnd::OnInitMenuPopupMessage(WPARAM wparam, LPARAM lparam) {
  // Each item of the opening popup asks the command route for its state; the system menu
  // (HIWORD set) is left alone.
  if (HIWORD(lparam) == 0) AfxUpdateMenuPopup(this, reinterpret_cast<HMENU>(wparam), TRUE);
  return 0;
}
