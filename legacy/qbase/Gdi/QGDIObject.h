// Owner of one GDI handle. An owned handle is deleted by Delete and by the destructor; a borrowed
// one (a stock object) never is. The object also keeps the handle that selecting it into a device
// context replaced, for the device-context classes to put back.
#pragma once

#include "platform/base/types.h"

class QGDIObject {
 public:
  QGDIObject() = default;
  QGDIObject(const QGDIObject&) = delete;
  QGDIObject& operator=(const QGDIObject&) = delete;
  // Deletes an owned handle; never throws.
  virtual ~QGDIObject();

  HGDIOBJ GetHandle() const { return m_hObject; }
  // Keeps a new handle (owned from now on); nothing happens when it is the current one. With
  // delete_old the current handle is deleted first.
  void SetHandle(HGDIOBJ handle, bool delete_old);
  // Deletes an owned handle and forgets it; QGenException 6501 when the deletion fails.
  void Delete();
  // GetObjectA into the buffer when a handle, a size and a buffer are given; answers the bytes
  // written (0 when nothing was asked); QGenException 6502 when the call fails.
  int GetInfo(int size, void* buffer) const;

  // The handle a selection replaced; answers whether there is one.
  bool SetOldObject(HGDIOBJ handle);
  HGDIOBJ GetOldObject() const { return m_hOldObject; }
  bool HasOldObject() const { return m_bOldObject; }

  bool IsOwned() const { return m_bOwned; }

 protected:
  // Keeps a new handle and whether it is owned; the replaced one is deleted when it was owned
  // (a failure there is not reported: the new handle is kept either way).
  void Attach(HGDIOBJ handle, bool owned);

 private:
  bool m_bOwned = true;
  HGDIOBJ m_hObject = nullptr;
  HGDIOBJ m_hOldObject = nullptr;
  bool m_bOldObject = false;
};
