/*
 * Turns an OLE drag over a rich edit into a text insertion through the control's own edit
 * messages. DragEnter records whether the data offers text, and Choose combines that flag with the
 * keys, the source's allowed effects and the control's current state, so DragOver can answer
 * without the data object. Drop checks the data again, then inserts; it and DragLeave clear the
 * flag.
 */
#include "platform/controls/rich_edit_drop_target.h"

#include <string>

#include "platform/com/ole_state.h"
#include "platform/controls/rich_edit.h"
#include "platform/shell/clipboard.h"
#include "platform/shell/data_object.h"
#include "platform/shell/drop_targets.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace platform::controls {
namespace {

bool OffersText(IDataObject* data) {
  if (!data) return false;
  FORMATETC format = platform::shell::FormatOf(CF_TEXT, TYMED_HGLOBAL);
  return data->QueryGetData(&format) == S_OK;
}

}  // namespace

bool RichEditDropTarget::Editable() const {
  return IsWindow(edit_) && IsWindowEnabled(edit_) &&
         (GetWindowLongA(edit_, GWL_STYLE) & ES_READONLY) == 0;
}

// With copy and move both allowed, no Ctrl gives move and Ctrl gives copy. A source allowing only
// links ends at the last line with 0, which is DROPEFFECT_NONE.
DWORD RichEditDropTarget::Choose(DWORD keys, DWORD allowed) const {
  if (!has_text_ || !Editable()) return DROPEFFECT_NONE;
  if ((keys & MK_CONTROL) && (allowed & DROPEFFECT_COPY)) return DROPEFFECT_COPY;
  if (allowed & DROPEFFECT_MOVE) return DROPEFFECT_MOVE;
  return allowed & DROPEFFECT_COPY;
}

HRESULT RichEditDropTarget::DragEnter(IDataObject* data, DWORD keys, POINTL, DWORD* effect) {
  if (!effect) return E_INVALIDARG;
  has_text_ = OffersText(data);
  *effect = Choose(keys, *effect);
  return S_OK;
}

HRESULT RichEditDropTarget::DragOver(DWORD keys, POINTL, DWORD* effect) {
  if (!effect) return E_INVALIDARG;
  *effect = Choose(keys, *effect);
  return S_OK;
}

HRESULT RichEditDropTarget::DragLeave() {
  has_text_ = false;
  return S_OK;
}

HRESULT RichEditDropTarget::Drop(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) {
  if (!effect) return E_INVALIDARG;
  has_text_ = OffersText(data);
  *effect = Choose(keys, *effect);
  // Cleared only after Choose, which reads it.
  has_text_ = false;
  std::string text;
  if (*effect == DROPEFFECT_NONE || !platform::shell::ReadText(data, &text)) {
    *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  // OLE passes screen coordinates, while EM_CHARFROMPOS expects client ones.
  POINT client{pt.x, pt.y};
  ScreenToClient(edit_, &client);
  POINTL at{client.x, client.y};
  const LRESULT pos = SendMessageA(edit_, EM_CHARFROMPOS, 0, reinterpret_cast<LPARAM>(&at));
  // Equal ends make an empty selection, so EM_REPLACESEL inserts without overwriting text selected
  // earlier.
  CHARRANGE range{static_cast<LONG>(pos), static_cast<LONG>(pos)};
  SendMessageA(edit_, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
  SendMessageA(edit_, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
  return S_OK;
}

void RegisterRichEditDropTarget(HWND edit) {
  if (!platform::com::OleInitializedOnThisThread()) return;
  auto* target = new RichEditDropTarget(edit);
  RegisterDragDrop(edit, target);
  target->Release();  // the registration keeps it
}

}  // namespace platform::controls
