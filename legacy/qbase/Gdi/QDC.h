// Owner of a device context. A QDC holds one context and, when it owns it, releases it exactly
// once: QDC::Free deletes a memory context; QClientDC, QPaintDC and QMemDC free theirs in their
// own way. Each destructor runs its own class's free step (failures are not reported there).
// Failing calls throw QGenException. A context belongs to the thread that uses it.
#pragma once

#include "legacy/qbase/Gdi/QGDIObject.h"
#include "platform/base/types.h"
#include "platform/gdi/gdi_types.h"

class QDC {
 public:
  explicit QDC(HDC hdc = nullptr, bool owned = true);
  QDC(const QDC&) = delete;
  QDC& operator=(const QDC&) = delete;
  virtual ~QDC();

  // When owned and held: DeleteDC and forget the context (true). A failed deletion throws 2507
  // and keeps the handle.
  virtual bool Free();

  HDC GetHDC() const { return m_hDC; }
  // Takes the context when none is held (true); false and no change otherwise.
  bool Attach(HDC hdc);
  // A memory context compatible with this one, attached to `target`. A target that already holds
  // a context keeps it: the new one is deleted again and the answer is false. Throws 2506 when
  // no context can be made.
  bool CreateCompatibleDC(QDC& target);
  // BitBlt from the source into this context; throws 2522 on failure.
  int BitBlt(int x, int y, int width, int height, const QDC& source, int source_x, int source_y,
             DWORD rop);
  // Selects the object (once: an object already selected answers true without a call) and lets
  // it remember what it replaced; throws 2525 when the selection fails.
  bool SelectObject(QGDIObject& object);
  // Puts back what the object replaced and lets it forget that (true); false without a call for
  // an object that is not selected. Throws 2526 when the selection fails.
  bool UnSelectObject(QGDIObject& object);

 protected:
  HDC m_hDC = nullptr;
  bool m_bOwned = true;
};
