// COleDropTarget: a window's drop target in the framework. Register ties it to a window; the
// drag's events come to the virtual handlers with the window, the data being dragged as a
// COleDataObject, the key state and the point in the window's client coordinates. The
// defaults refuse everything. The target lives as long as this object: the destructor revokes
// it, and a registration also ends with its window.
#pragma once

#include "platform/framework/afx_cmd_target.h"
#include "platform/framework/afx_geometry.h"
#include "platform/framework/afx_ole_data_object.h"
#include "platform/framework/afx_wnd.h"

class COleDropTarget : public CCmdTarget {
  DECLARE_DYNAMIC(COleDropTarget)
 public:
  COleDropTarget();
  ~COleDropTarget() override;
  COleDropTarget(const COleDropTarget&) = delete;
  COleDropTarget& operator=(const COleDropTarget&) = delete;

  // FALSE when already registered, the window has another target, or OLE is not set up.
  BOOL Register(CWnd* wnd);
  // Ends this target's registration (nothing when it has none or its window has gone).
  virtual void Revoke();

  virtual DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD key_state, CPoint point);
  virtual DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, DWORD key_state, CPoint point);
  virtual BOOL OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point);
  // (DROPEFFECT)-1 (the default) lets OnDrop handle the drop.
  virtual DROPEFFECT OnDropEx(CWnd* wnd, COleDataObject* data, DROPEFFECT effect,
                              DROPEFFECT effects_allowed, CPoint point);
  virtual void OnDragLeave(CWnd* wnd);
  // A non-zero answer is taken instead of OnDragOver's (scrolling while dragging).
  virtual DROPEFFECT OnDragScroll(CWnd* wnd, DWORD key_state, CPoint point);

  // The interface registered for the window.
  LPDROPTARGET GetDropTarget();
  HWND GetRegisteredWindow() const { return m_hWnd; }

 protected:
  HWND m_hWnd = nullptr;

 private:
  // The IDropTarget the platform calls; its lifetime is this object's.
  class Sink final : public IDropTarget {
   public:
    explicit Sink(COleDropTarget* owner) : owner_(owner) {}
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override { return ++refs_; }
    STDMETHOD_(ULONG, Release)() override { return --refs_; }
    STDMETHOD(DragEnter)(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override;
    STDMETHOD(DragOver)(DWORD keys, POINTL pt, DWORD* effect) override;
    STDMETHOD(DragLeave)() override;
    STDMETHOD(Drop)(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override;

   private:
    COleDropTarget* owner_;
    ULONG refs_ = 1;
  };

  CPoint ClientPoint(POINTL pt) const;
  void ForgetData();

  Sink m_xDropTarget{this};
  LPDATAOBJECT m_lpDataObject = nullptr;  // between enter and drop or leave
};
