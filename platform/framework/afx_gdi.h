// GDI wrappers: pens, brushes, fonts, bitmaps and regions that own their handle (deleted with
// the object unless detached), and device contexts, with the paint, client and window forms
// that release what they took.
#pragma once

#include "platform/framework/afx_geometry.h"
#include "platform/framework/afx_object.h"
#include "platform/framework/afx_string.h"
#include "platform/framework/afx_wnd.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/resource_pictures.h"
#include "platform/gdi/text.h"

class CGdiObject : public CObject {
  DECLARE_DYNAMIC(CGdiObject)
 public:
  CGdiObject() = default;
  ~CGdiObject() override { DeleteObject(); }
  CGdiObject(const CGdiObject&) = delete;
  CGdiObject& operator=(const CGdiObject&) = delete;

  HGDIOBJ m_hObject = nullptr;
  HGDIOBJ GetSafeHandle() const { return m_hObject; }
  BOOL Attach(HGDIOBJ object);
  HGDIOBJ Detach();
  // Deletes the handle this object owns; FALSE when there is none.
  BOOL DeleteObject();
  int GetObject(int size, void* buffer) const { return ::GetObjectA(m_hObject, size, buffer); }
};

class CPen : public CGdiObject {
  DECLARE_DYNAMIC(CPen)
 public:
  CPen() = default;
  CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
  BOOL CreatePen(int style, int width, COLORREF color) {
    return Attach(reinterpret_cast<HGDIOBJ>(::CreatePen(style, width, color)));
  }
  operator HPEN() const { return reinterpret_cast<HPEN>(m_hObject); }  // NOLINT
};

class CBrush : public CGdiObject {
  DECLARE_DYNAMIC(CBrush)
 public:
  CBrush() = default;
  explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
  BOOL CreateSolidBrush(COLORREF color) {
    return Attach(reinterpret_cast<HGDIOBJ>(::CreateSolidBrush(color)));
  }
  BOOL CreateSysColorBrush(int index) {
    return Attach(reinterpret_cast<HGDIOBJ>(::GetSysColorBrush(index)));
  }
  operator HBRUSH() const { return reinterpret_cast<HBRUSH>(m_hObject); }  // NOLINT
};

class CFont : public CGdiObject {
  DECLARE_DYNAMIC(CFont)
 public:
  BOOL CreateFontIndirect(const LOGFONTA* font) {
    return Attach(reinterpret_cast<HGDIOBJ>(::CreateFontIndirectA(font)));
  }
  // `point_size` in tenths of a point, at the screen's 96 dots per inch.
  BOOL CreatePointFont(int point_size, LPCTSTR face, class CDC* dc = nullptr);
  int GetLogFont(LOGFONTA* font) const { return GetObject(sizeof(LOGFONTA), font); }
  operator HFONT() const { return reinterpret_cast<HFONT>(m_hObject); }  // NOLINT
};

class CBitmap : public CGdiObject {
  DECLARE_DYNAMIC(CBitmap)
 public:
  // The bitmap `id` of the module's resources.
  BOOL LoadBitmap(UINT id);
  BOOL CreateCompatibleBitmap(class CDC* dc, int width, int height);
  int GetBitmap(BITMAP* bitmap) const { return GetObject(sizeof(BITMAP), bitmap); }
  operator HBITMAP() const { return reinterpret_cast<HBITMAP>(m_hObject); }  // NOLINT
};

class CRgn : public CGdiObject {
  DECLARE_DYNAMIC(CRgn)
 public:
  BOOL CreateRectRgn(int l, int t, int r, int b) {
    return Attach(reinterpret_cast<HGDIOBJ>(::CreateRectRgn(l, t, r, b)));
  }
  BOOL CreateRectRgnIndirect(const RECT* r) {
    return CreateRectRgn(r->left, r->top, r->right, r->bottom);
  }
  int GetRgnBox(LPRECT r) const { return ::GetRgnBox(reinterpret_cast<HRGN>(m_hObject), r); }
  operator HRGN() const { return reinterpret_cast<HRGN>(m_hObject); }  // NOLINT
};

class CDC : public CObject {
  DECLARE_DYNAMIC(CDC)
 public:
  CDC() = default;
  // Deletes a DC it created (CreateCompatibleDC); an attached one is left to its owner.
  ~CDC() override;
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  HDC m_hDC = nullptr;
  HDC GetSafeHdc() const { return m_hDC; }
  operator HDC() const { return m_hDC; }  // NOLINT
  BOOL Attach(HDC dc);
  HDC Detach();
  // A temporary wrapper of the calling thread, freed with the window temporaries.
  static CDC* FromHandle(HDC dc);
  BOOL CreateCompatibleDC(CDC* dc);
  BOOL DeleteDC();

  int SaveDC() { return ::SaveDC(m_hDC); }
  BOOL RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved); }
  CPen* SelectObject(CPen* pen);
  CBrush* SelectObject(CBrush* brush);
  CFont* SelectObject(CFont* font);
  CBitmap* SelectObject(CBitmap* bitmap);
  HGDIOBJ SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }
  HGDIOBJ SelectStockObject(int index) { return ::SelectObject(m_hDC, ::GetStockObject(index)); }
  COLORREF SetTextColor(COLORREF c) { return ::SetTextColor(m_hDC, c); }
  COLORREF SetBkColor(COLORREF c) { return ::SetBkColor(m_hDC, c); }
  int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
  BOOL TextOut(int x, int y, const CString& text) {
    return ::TextOutA(m_hDC, x, y, text, text.GetLength());
  }
  int DrawText(const CString& text, LPRECT rect, UINT format) {
    return ::DrawTextA(m_hDC, text, text.GetLength(), rect, format);
  }
  CSize GetTextExtent(const CString& text) const;
  BOOL GetTextMetrics(TEXTMETRICA* metrics) const { return ::GetTextMetricsA(m_hDC, metrics); }
  void FillRect(const RECT* rect, CBrush* brush) { ::FillRect(m_hDC, rect, *brush); }
  void FillSolidRect(const RECT* rect, COLORREF color);
  void FillSolidRect(int x, int y, int cx, int cy, COLORREF color);
  void FrameRect(const RECT* rect, CBrush* brush) { ::FrameRect(m_hDC, rect, *brush); }
  void DrawFocusRect(const RECT* rect) { ::DrawFocusRect(m_hDC, rect); }
  BOOL DrawEdge(LPRECT rect, UINT edge, UINT flags) { return ::DrawEdge(m_hDC, rect, edge, flags); }
  void Draw3dRect(const RECT* rect, COLORREF top_left, COLORREF bottom_right);
  BOOL Rectangle(const RECT* r) { return ::Rectangle(m_hDC, r->left, r->top, r->right, r->bottom); }
  BOOL Rectangle(int l, int t, int r, int b) { return ::Rectangle(m_hDC, l, t, r, b); }
  CPoint MoveTo(int x, int y);
  BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
  BOOL BitBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, DWORD rop) {
    return ::BitBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, sx, sy, rop);
  }
  BOOL DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }
  int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }

 protected:
  bool owned_ = false;
};

// The DC of WM_PAINT: BeginPaint in the constructor, EndPaint in the destructor.
class CPaintDC : public CDC {
  DECLARE_DYNAMIC(CPaintDC)
 public:
  explicit CPaintDC(CWnd* wnd);
  ~CPaintDC() override;
  PAINTSTRUCT m_ps{};

 private:
  HWND hwnd_;
};

// The client area's DC, released with the object.
class CClientDC : public CDC {
  DECLARE_DYNAMIC(CClientDC)
 public:
  explicit CClientDC(CWnd* wnd);
  ~CClientDC() override;

 private:
  HWND hwnd_;
};

namespace afx_sig {

// The parent's colour handler: HBRUSH OnCtlColor(CDC*, CWnd* control, UINT kind).
struct CtlColor {
  template <auto F, class T>
  static BOOL Call(T* t, AFX_MSGCALL& c) {
    *c.result = reinterpret_cast<LRESULT>(
        (t->*F)(CDC::FromHandle(reinterpret_cast<HDC>(c.wParam)),
                CWnd::FromHandle(reinterpret_cast<HWND>(c.lParam)), c.id));
    return TRUE;
  }
};
// A control's own colours: HBRUSH CtlColor(CDC*, UINT kind); a null brush leaves the request
// to the parent.
struct CtlColorReflect {
  template <auto F, class T>
  static BOOL Call(T* t, AFX_MSGCALL& c) {
    HBRUSH brush = (t->*F)(CDC::FromHandle(reinterpret_cast<HDC>(c.wParam)), c.id);
    if (brush == nullptr) return FALSE;
    *c.result = reinterpret_cast<LRESULT>(brush);
    return TRUE;
  }
};

}  // namespace afx_sig

#define ON_WM_CTLCOLOR() KR_ON_WM(WM_CTLCOLOR, OnCtlColor, CtlColor)
#define ON_WM_CTLCOLOR_REFLECT() KR_ON_WM(WM_REFLECT_BASE + WM_CTLCOLOR, CtlColor, CtlColorReflect)
