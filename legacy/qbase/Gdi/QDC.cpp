/*
 * Wraps the device-context calls and turns their failures into exceptions that carry the last
 * Win32 error. A null m_hDC is the shared sign that nothing is held: Free and Attach both decide
 * by it. Selection keeps its state in the object, not here, so UnSelectObject must run on the
 * context that SelectObject used.
 */
#include "legacy/qbase/Gdi/QDC.h"

#include "legacy/qbase/Exception/QException.h"
#include "platform/base/errors.h"
#include "platform/gdi/gdi.h"

namespace {
constexpr const char* kFile = ".\\Gdi\\QDC";

[[noreturn]] void Throw(const char* method, int line, int code) {
  throw QGenException(kFile, method, line, code, static_cast<int>(GetLastError()));
}
}  // namespace

QDC::QDC(HDC hdc, bool owned) : m_hDC(hdc), m_bOwned(owned) {}

QDC::~QDC() {
  try {
    QDC::Free();
  } catch (const QException&) {
  }
}

bool QDC::Free() {
  if (!m_bOwned || m_hDC == nullptr) return false;
  if (!DeleteDC(m_hDC)) Throw("Free", 238, 2507);
  m_hDC = nullptr;
  return true;
}

bool QDC::Attach(HDC hdc) {
  if (m_hDC != nullptr) return false;
  m_hDC = hdc;
  return true;
}

bool QDC::CreateCompatibleDC(QDC& target) {
  HDC created = ::CreateCompatibleDC(m_hDC);
  if (created == nullptr) Throw("CreateCompatibleDC", 145, 2506);
  if (target.Attach(created)) return true;
  // The target keeps its own context; the new one would have no owner.
  DeleteDC(created);
  return false;
}

int QDC::BitBlt(int x, int y, int width, int height, const QDC& source, int source_x, int source_y,
                DWORD rop) {
  const BOOL done = ::BitBlt(m_hDC, x, y, width, height, source.m_hDC, source_x, source_y, rop);
  if (!done) Throw("BitBlt", 80, 2522);
  return done;
}

bool QDC::SelectObject(QGDIObject& object) {
  // A second call would store the object itself as the one it replaced, and the context's original
  // could no longer be put back.
  if (object.HasOldObject()) return true;
  HGDIOBJ previous = ::SelectObject(m_hDC, object.GetHandle());
  if (previous == nullptr || previous == HGDI_ERROR) Throw("SelectObject", 570, 2525);
  object.SetOldObject(previous);
  return true;
}

bool QDC::UnSelectObject(QGDIObject& object) {
  if (!object.HasOldObject()) return false;
  HGDIOBJ previous = ::SelectObject(m_hDC, object.GetOldObject());
  if (previous == nullptr || previous == HGDI_ERROR) Throw("UnSelectObject", 759, 2526);
  // Forgotten only after the call succeeds, so an object whose deselection failed still counts as
  // selected and can be tried again.
  object.SetOldObject(nullptr);
  return true;
}
