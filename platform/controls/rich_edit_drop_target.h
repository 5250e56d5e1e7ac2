// The rich edit's own drop target: text (CF_TEXT) dragged onto an editable, enabled control is
// inserted where it is let go, as one undoable step. The copy effect with Ctrl held (or when the
// source allows no move), the move effect otherwise; nothing for a read-only or disabled control
// or data without text. A program that wants other drops revokes it and registers its own.
#pragma once

#include "platform/shell/ole_types.h"
#include "platform/shell/unknown_impl.h"
#include "platform/window/window_types.h"

namespace platform::controls {

class RichEditDropTarget final : public platform::shell::UnknownImpl<IDropTarget> {
 public:
  explicit RichEditDropTarget(HWND edit) : edit_(edit) {}

  STDMETHOD(DragEnter)(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override;
  STDMETHOD(DragOver)(DWORD keys, POINTL pt, DWORD* effect) override;
  STDMETHOD(DragLeave)() override;
  STDMETHOD(Drop)(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override;

 private:
  DWORD Choose(DWORD keys, DWORD allowed) const;
  bool Editable() const;

  HWND edit_;
  bool has_text_ = false;  // the data being dragged offers text
};

// Registers a new target for a rich edit when OLE is set up on this thread (nothing otherwise);
// the registration holds it and lets it go with the window.
void RegisterRichEditDropTarget(HWND edit);

}  // namespace platform::controls
