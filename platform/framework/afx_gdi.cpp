/*
 * Passes the GDI wrappers' calls on to the handle API and settles who frees which handle. Attach
 * fills an empty wrapper and Detach empties it without deleting. A handle that SelectObject or
 * FromHandle must return gets a temporary wrapper, held in a per-thread list until
 * AfxDeleteGdiTemps runs on that thread. ~CDC deletes a DC when owned_ is set, as
 * CreateCompatibleDC does, while CPaintDC and CClientDC give theirs back in their own destructors.
 */
#include "platform/framework/afx_gdi.h"

#include <memory>
#include <vector>

#include "platform/framework/afx_wnd.h"

IMPLEMENT_DYNAMIC(CGdiObject, CObject)
IMPLEMENT_DYNAMIC(CPen, CGdiObject)
IMPLEMENT_DYNAMIC(CBrush, CGdiObject)
IMPLEMENT_DYNAMIC(CFont, CGdiObject)
IMPLEMENT_DYNAMIC(CBitmap, CGdiObject)
IMPLEMENT_DYNAMIC(CRgn, CGdiObject)
IMPLEMENT_DYNAMIC(CDC, CObject)
IMPLEMENT_DYNAMIC(CPaintDC, CDC)
IMPLEMENT_DYNAMIC(CClientDC, CDC)

namespace {

// Wrappers made for handles someone else owns; they own nothing and go at idle.
struct GdiTemps {
  std::vector<std::unique_ptr<CGdiObject>> objects;
  std::vector<std::unique_ptr<CDC>> dcs;
};

GdiTemps& Temps() {
  thread_local GdiTemps temps;
  return temps;
}

// Makes a new wrapper on every call, even for a handle seen before, so compare handles and not
// pointers. The result is valid until AfxDeleteGdiTemps.
template <class T>
T* TempObject(HGDIOBJ handle) {
  if (handle == nullptr) return nullptr;
  auto object = std::make_unique<T>();
  object->m_hObject = handle;
  T* raw = object.get();
  Temps().objects.push_back(std::move(object));
  return raw;
}

}  // namespace

void AfxDeleteGdiTemps() {
  GdiTemps temps = std::move(Temps());
  Temps() = GdiTemps{};
  // ~CGdiObject deletes whatever handle it still holds, so the borrowed ones must be cleared
  // before `temps` goes out of scope.
  for (auto& o : temps.objects) o->m_hObject = nullptr;
  for (auto& dc : temps.dcs) dc->m_hDC = nullptr;
}

BOOL CGdiObject::Attach(HGDIOBJ object) {
  // A refused handle stays with the caller.
  if (object == nullptr || m_hObject != nullptr) return FALSE;
  m_hObject = object;
  return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
  HGDIOBJ h = m_hObject;
  m_hObject = nullptr;
  return h;
}

BOOL CGdiObject::DeleteObject() {
  if (m_hObject == nullptr) return FALSE;
  // Detach empties the wrapper first, so the destructor does not delete a second time even if this
  // call fails.
  return ::DeleteObject(Detach());
}

BOOL CFont::CreatePointFont(int point_size, LPCTSTR face, CDC*) {
  LOGFONTA lf{};
  // Rounds to the nearest pixel: 90 (9 points) gives 120, then 125 / 10 = 12, so -12. A negative
  // height asks for character height, without internal leading.
  lf.lfHeight = -((point_size * 96 / 72 + 5) / 10);
  lf.lfWeight = 400;
  lf.lfCharSet = 0;
  CString name(face);
  // A face name too long for the field is cut and still null-terminated.
  std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", name.GetString());
  return CreateFontIndirect(&lf);
}

BOOL CBitmap::LoadBitmap(UINT id) {
  return Attach(
      reinterpret_cast<HGDIOBJ>(::LoadBitmapA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id))));
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
  return Attach(
      reinterpret_cast<HGDIOBJ>(::CreateCompatibleBitmap(dc ? dc->m_hDC : nullptr, width, height)));
}

CDC::~CDC() {
  if (owned_) DeleteDC();
}

BOOL CDC::Attach(HDC dc) {
  if (dc == nullptr || m_hDC != nullptr) return FALSE;
  m_hDC = dc;
  // An attached DC is not deleted by ~CDC, though an explicit DeleteDC call still deletes it.
  owned_ = false;
  return TRUE;
}

HDC CDC::Detach() {
  HDC dc = m_hDC;
  m_hDC = nullptr;
  owned_ = false;
  return dc;
}

CDC* CDC::FromHandle(HDC dc) {
  if (dc == nullptr) return nullptr;
  auto wrapper = std::make_unique<CDC>();
  wrapper->m_hDC = dc;
  CDC* raw = wrapper.get();
  Temps().dcs.push_back(std::move(wrapper));
  return raw;
}

BOOL CDC::CreateCompatibleDC(CDC* dc) {
  if (m_hDC != nullptr) return FALSE;
  m_hDC = ::CreateCompatibleDC(dc ? dc->m_hDC : nullptr);
  owned_ = m_hDC != nullptr;
  return m_hDC != nullptr;
}

BOOL CDC::DeleteDC() {
  if (m_hDC == nullptr) return FALSE;
  const BOOL ok = ::DeleteDC(m_hDC);
  m_hDC = nullptr;
  owned_ = false;
  return ok;
}

// Returns the pen that was selected before, for selecting back later, or null if the call gave
// none.
CPen* CDC::SelectObject(CPen* pen) {
  return TempObject<CPen>(::SelectObject(m_hDC, pen->m_hObject));
}
CBrush* CDC::SelectObject(CBrush* brush) {
  return TempObject<CBrush>(::SelectObject(m_hDC, brush->m_hObject));
}
CFont* CDC::SelectObject(CFont* font) {
  return TempObject<CFont>(::SelectObject(m_hDC, font->m_hObject));
}
CBitmap* CDC::SelectObject(CBitmap* bitmap) {
  return TempObject<CBitmap>(::SelectObject(m_hDC, bitmap->m_hObject));
}

CSize CDC::GetTextExtent(const CString& text) const {
  SIZE size{0, 0};
  ::GetTextExtentPoint32A(m_hDC, text, text.GetLength(), &size);
  return CSize(size);
}

void CDC::FillSolidRect(const RECT* rect, COLORREF color) {
  // An opaque ExtTextOut with no text paints the rectangle in the background colour, so no brush
  // is needed; the old colour is put back afterwards.
  const COLORREF old = ::SetBkColor(m_hDC, color);
  ::ExtTextOutA(m_hDC, 0, 0, ETO_OPAQUE, rect, nullptr, 0, nullptr);
  ::SetBkColor(m_hDC, old);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF color) {
  const RECT r{x, y, x + cx, y + cy};
  FillSolidRect(&r, color);
}

// The lower right colour takes both shared corners. For {0, 0, 10, 5} the top covers x 0 to 8 and
// the left y 0 to 3, while the right and bottom edges run full length.
void CDC::Draw3dRect(const RECT* r, COLORREF top_left, COLORREF bottom_right) {
  const int w = r->right - r->left, h = r->bottom - r->top;
  FillSolidRect(r->left, r->top, w - 1, 1, top_left);
  FillSolidRect(r->left, r->top, 1, h - 1, top_left);
  FillSolidRect(r->right - 1, r->top, 1, h, bottom_right);
  FillSolidRect(r->left, r->bottom - 1, w, 1, bottom_right);
}

CPoint CDC::MoveTo(int x, int y) {
  POINT old{0, 0};
  ::MoveToEx(m_hDC, x, y, &old);
  return CPoint(old);
}

CPaintDC::CPaintDC(CWnd* wnd) : hwnd_(wnd->m_hWnd) {
  m_hDC = ::BeginPaint(hwnd_, &m_ps);
}

CPaintDC::~CPaintDC() {
  ::EndPaint(hwnd_, &m_ps);
  // Leaves ~CDC nothing to delete, since EndPaint has already given the DC back.
  m_hDC = nullptr;
}

// A null `wnd` gives the DC of the whole screen.
CClientDC::CClientDC(CWnd* wnd) : hwnd_(wnd ? wnd->m_hWnd : nullptr) {
  m_hDC = ::GetDC(hwnd_);
}

CClientDC::~CClientDC() {
  // A DC from GetDC goes back through ReleaseDC with the same window, which is why hwnd_ is kept.
  if (m_hDC != nullptr) ::ReleaseDC(hwnd_, m_hDC);
  m_hDC = nullptr;
}
