// Frames, views, documents and control bars. A frame loads its menu, accelerators, class icon
// and title from one resource id, makes its view (pane 0xE900) from a creation context, lays
// its bars and view out, translates its accelerators after the focused control had the key,
// routes commands view -> document -> frame -> app, updates menus as they open, and deletes
// itself after its window.
#pragma once

#include <vector>

#include "platform/framework/afx_collections.h"
#include "platform/framework/afx_controls.h"
#include "platform/framework/afx_ddx.h"
#include "platform/framework/afx_gdi.h"
#include "platform/framework/afx_menu.h"

#define AFX_IDW_PANE_FIRST 0xE900
#define AFX_IDW_TOOLBAR 0xE800
#define AFX_IDW_STATUS_BAR 0xE801
#define AFX_IDW_REBAR 0xE804
#define FWS_ADDTOTITLE 0x00008000L
#define WM_INITIALUPDATE 0x0364

// Control-bar styles (kept by the bar, not given to its control).
#define CBRS_ALIGN_LEFT 0x1000L
#define CBRS_ALIGN_TOP 0x2000L
#define CBRS_ALIGN_RIGHT 0x4000L
#define CBRS_ALIGN_BOTTOM 0x8000L
#define CBRS_ALIGN_ANY 0xF000L
#define CBRS_TOP (CBRS_ALIGN_TOP | 0x0400L)
#define CBRS_BOTTOM (CBRS_ALIGN_BOTTOM | 0x0100L)
#define CBRS_TOOLTIPS 0x0010L
#define CBRS_FLYBY 0x0020L
#define CBRS_GRIPPER 0x00400000L
#define CBRS_ALL 0x0040FFFFL
#define SBPS_NORMAL 0x0000
#define SBPS_NOBORDERS 0x0100
#define SBPS_POPOUT 0x0200
#define SBPS_DISABLED 0x0400
#define SBPS_STRETCH 0x0800

class CDocument;
class CView;
class CFrameWnd;

struct CCreateContext {
  CRuntimeClass* m_pNewViewClass = nullptr;
  CDocument* m_pCurrentDoc = nullptr;
  CFrameWnd* m_pCurrentFrame = nullptr;
  CView* m_pLastView = nullptr;
};

class CDocument : public CCmdTarget {
  DECLARE_DYNCREATE(CDocument)
 public:
  ~CDocument() override;
  const CString& GetTitle() const { return m_strTitle; }
  virtual void SetTitle(LPCTSTR title) { m_strTitle = title; }
  void AddView(CView* view);
  void RemoveView(CView* view);
  POSITION GetFirstViewPosition() const;
  CView* GetNextView(POSITION& pos) const;
  // Each view but the sender hears the change (OnUpdate).
  void UpdateAllViews(CView* sender, LPARAM hint = 0, CObject* hint_object = nullptr);
  void SetModifiedFlag(BOOL modified = TRUE) { m_bModified = modified; }
  BOOL IsModified() const { return m_bModified; }
  virtual BOOL OnNewDocument() { return TRUE; }

  CString m_strTitle;
  BOOL m_bModified = FALSE;

 private:
  std::vector<CView*> views_;
};

class CView : public CWnd {
  DECLARE_DYNAMIC(CView)
 public:
  ~CView() override;
  CDocument* GetDocument() const { return m_pDocument; }
  CFrameWnd* GetParentFrame() const;
  // Draws the view (WM_PAINT, printing); the base draws nothing.
  virtual void OnDraw(CDC* dc) {}
  // The view first shown for its document: the base asks for an update.
  virtual void OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }
  virtual void OnUpdate(CView* sender, LPARAM hint, CObject* hint_object) { Invalidate(); }
  BOOL Create(LPCTSTR class_name, LPCTSTR window_name, DWORD style, const RECT& rect, CWnd* parent,
              UINT id, void* context) override;
  // The view's own map, then its document's.
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handler_info) override;

  CDocument* m_pDocument = nullptr;

 protected:
  // Views belong to their frame's window: the object goes with it.
  void PostNcDestroy() override { delete this; }
  BOOL PreCreateWindow(CREATESTRUCTA& cs) override;
  void OnPaint();
  LRESULT OnInitialUpdateMessage(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()
};

// A view with a logical size: scroll sizes, or a drawing scaled to fit the window.
class CScrollView : public CView {
  DECLARE_DYNAMIC(CScrollView)
 public:
  void SetScrollSizes(int map_mode, SIZE total, SIZE page = {0, 0}, SIZE line = {0, 0});
  void SetScaleToFitSize(SIZE total);
  CSize GetTotalSize() const { return CSize(total_); }
  bool IsScaledToFit() const { return scale_to_fit_; }

 private:
  SIZE total_{0, 0};
  SIZE page_{0, 0};
  SIZE line_{0, 0};
  bool scale_to_fit_ = false;
};

// A view on a dialog template: its controls, the dialog keys, data exchange; a scroll view, so
// a form can scale its drawing to the frame.
class CFormView : public CScrollView {
  DECLARE_DYNAMIC(CFormView)
 public:
  explicit CFormView(UINT template_id) : m_nIDTemplate(template_id) {}
  BOOL Create(LPCTSTR class_name, LPCTSTR window_name, DWORD style, const RECT& rect, CWnd* parent,
              UINT id, void* context) override;
  // Fills the controls from the members.
  void OnInitialUpdate() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  // Sizes the frame so the view shows its whole template.
  void ResizeParentToFit(BOOL shrink_only = TRUE);
  UINT m_nIDTemplate;
  SIZE m_totalDev{0, 0};
};

class CControlBar : public CWnd {
  DECLARE_DYNAMIC(CControlBar)
 public:
  DWORD GetBarStyle() const { return m_dwStyle; }
  void SetBarStyle(DWORD style) { m_dwStyle = style; }
  // The bar's size in a frame `length` wide (the height of a top or bottom bar).
  virtual CSize CalcFixedLayout(BOOL stretch, BOOL horizontal);
  DWORD m_dwStyle = 0;
};

class CToolBar : public CControlBar {
  DECLARE_DYNAMIC(CToolBar)
 public:
  ~CToolBar() override;
  // The toolbar control with `ctrl_style` (TBSTYLE_*); the bar keeps the CBRS_* bits of
  // `style`, the control gets its window bits.
  BOOL CreateEx(CWnd* parent, DWORD ctrl_style = TBSTYLE_FLAT,
                DWORD style = WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP,
                CRect borders = CRect(0, 0, 0, 0), UINT id = AFX_IDW_TOOLBAR);
  // The toolbar resource `id` (its button size and commands) and the bitmap of the same id
  // as its images (silver stands for transparent).
  BOOL LoadToolBar(UINT id);
  // Commands in order, 0 for a separator.
  BOOL SetButtons(const UINT* ids, int count);
  void SetSizes(SIZE button, SIZE image);
  UINT GetButtonStyle(int index) const;
  void SetButtonStyle(int index, UINT style);
  BOOL SetButtonText(int index, LPCTSTR text);
  CString GetButtonText(int index) const;
  int CommandToIndex(UINT id) const { return static_cast<int>(SendMessage(TB_COMMANDTOINDEX, id)); }
  UINT GetItemID(int index) const;
  void GetItemRect(int index, LPRECT rect) const {
    SendMessage(TB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect));
  }
  CToolBarCtrl& GetToolBarCtrl() const;
  CSize CalcFixedLayout(BOOL stretch, BOOL horizontal) override;

 private:
  mutable CToolBarCtrl ctrl_;  // the same window seen as the control (not in the handle maps)
  CImageList images_;
};

class CStatusBar : public CControlBar {
  DECLARE_DYNAMIC(CStatusBar)
 public:
  BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM,
              UINT id = AFX_IDW_STATUS_BAR);
  BOOL CreateEx(CWnd* parent, DWORD ctrl_style = 0,
                DWORD style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, UINT id = AFX_IDW_STATUS_BAR);
  // One pane per id; each pane's text is the string of its id (ID_SEPARATOR 0: empty).
  BOOL SetIndicators(const UINT* ids, int count);
  void SetPaneInfo(int index, UINT id, UINT style, int width);
  void GetPaneInfo(int index, UINT& id, UINT& style, int& width) const;
  BOOL SetPaneText(int index, LPCTSTR text, BOOL update = TRUE);
  CString GetPaneText(int index) const;
  int CommandToIndex(UINT id) const;
  CSize CalcFixedLayout(BOOL stretch, BOOL horizontal) override;
  // Spreads the panes over the bar (a stretching pane takes what is left).
  void LayoutPanes();

 private:
  struct Pane {
    UINT id;
    UINT style;
    int width;
    CString text;
  };
  std::vector<Pane> panes_;
};

class CReBar : public CControlBar {
  DECLARE_DYNAMIC(CReBar)
 public:
  BOOL Create(CWnd* parent, DWORD ctrl_style = RBS_BANDBORDERS,
              DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | CBRS_TOP,
              UINT id = AFX_IDW_REBAR);
  // A band holding `bar` (made a child of the rebar), sized to it.
  BOOL AddBar(CWnd* bar, LPCTSTR text = nullptr, CBitmap* background = nullptr,
              DWORD band_style = RBBS_GRIPPERALWAYS | RBBS_FIXEDBMP);
  CReBarCtrl& GetReBarCtrl() const;
  CSize CalcFixedLayout(BOOL stretch, BOOL horizontal) override;

 private:
  mutable CReBarCtrl ctrl_;
};

class CFrameWnd : public CWnd {
  DECLARE_DYNCREATE(CFrameWnd)
 public:
  CFrameWnd() = default;
  ~CFrameWnd() override;

  // Menu, accelerators, class icon and title (the document string's first part) of `id`,
  // then the window with `style`; the context makes the view.
  virtual BOOL LoadFrame(UINT id, DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                         CWnd* parent = nullptr, CCreateContext* context = nullptr);
  // Makes the view of the context (pane 0xE900); FALSE fails the frame.
  virtual BOOL OnCreateClient(LPCREATESTRUCTA cs, CCreateContext* context);
  CWnd* CreateView(CCreateContext* context, UINT id = AFX_IDW_PANE_FIRST);
  // The first view becomes the active one; every view hears WM_INITIALUPDATE; the frame
  // shows (or not) and lays itself out.
  void InitialUpdateFrame(CDocument* document, BOOL make_visible);
  // Bars at their edges (top ones in creation order), the view in what is left.
  virtual void RecalcLayout(BOOL notify = TRUE);
  CView* GetActiveView() const { return m_pViewActive; }
  void SetActiveView(CView* view, BOOL notify = TRUE) { m_pViewActive = view; }
  CDocument* GetActiveDocument() const {
    return m_pViewActive ? m_pViewActive->GetDocument() : nullptr;
  }
  // The frame's title and, with FWS_ADDTOTITLE, the document's in front.
  virtual void OnUpdateFrameTitle(BOOL add_to_title);

  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handler_info) override;
  BOOL PreCreateWindow(CREATESTRUCTA& cs) override;

  HACCEL m_hAccelTable = nullptr;
  CString m_strTitle;
  CView* m_pViewActive = nullptr;

 protected:
  void PostNcDestroy() override { delete this; }
  int OnCreate(LPCREATESTRUCTA cs);
  void OnSize(UINT type, int cx, int cy);
  void OnDestroy();
  LRESULT OnInitMenuPopupMessage(WPARAM wparam, LPARAM lparam);
  DECLARE_MESSAGE_MAP()

 private:
  UINT resource_id_ = 0;
  HMENU own_menu_ = nullptr;
};
