// CDropTarget: the MMS composer's OLE drop target. It decides nothing itself: enter, over and
// drop go to the composer form that was set (its answers are the target's answers), a leave goes
// nowhere. Without a form every drag is refused. Lives on the composer's window thread.
#pragma once

#include "platform/framework/afx_ole_drop_target.h"

// What a composer form answers to a drag over its windows.
class IDropReceiver {
 public:
  virtual DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD key_state,
                                 CPoint point) = 0;
  virtual DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, DWORD key_state, CPoint point) = 0;
  virtual BOOL OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point) = 0;

 protected:
  ~IDropReceiver() = default;
};

class CDropTarget : public COleDropTarget {
 public:
  CDropTarget() = default;
  ~CDropTarget() override = default;

  void SetForm(IDropReceiver* form) { m_pForm = form; }

  DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD key_state, CPoint point) override;
  DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, DWORD key_state, CPoint point) override;
  BOOL OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point) override;
  void OnDragLeave(CWnd* wnd) override {}

 private:
  IDropReceiver* m_pForm = nullptr;
};
