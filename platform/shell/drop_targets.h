// Drop targets of this process's windows (RegisterDragDrop) and the drag that reaches them.
//
// A window has at most one target; the registration holds a reference on it until it is
// revoked, the window is destroyed, or OLE ends on the thread that registered it. Registering
// needs OleInitialize on the calling thread. The target is called on the thread that drags, which
// must be the window's own thread (there is no drag across threads or processes until a display
// back end exists); the drag stands in for the user's mouse.
#pragma once

#include "platform/shell/ole_types.h"
#include "platform/window/window_types.h"

// E_OUTOFMEMORY without OleInitialize (as the original platform answers), E_INVALIDARG for a
// null target, DRAGDROP_E_INVALIDHWND for a handle that is not a window of this process,
// DRAGDROP_E_ALREADYREGISTERED when the window has a target.
HRESULT RegisterDragDrop(HWND hwnd, LPDROPTARGET pDropTarget);
// DRAGDROP_E_INVALIDHWND for a handle that is not a window, DRAGDROP_E_NOTREGISTERED when the
// window has no target.
HRESULT RevokeDragDrop(HWND hwnd);

namespace platform::shell {

enum class DragEnd { kDrop, kLeave };

struct DragOutcome {
  HRESULT hr = S_OK;      // RPC_E_WRONG_THREAD when the target's window is another thread's
  HWND target = nullptr;  // the window whose target took the drag; null when none did
  DWORD enter_effect = DROPEFFECT_NONE;  // each answer limited to the effects allowed
  DWORD over_effect = DROPEFFECT_NONE;
  DWORD drop_effect = DROPEFFECT_NONE;
  bool dropped = false;  // Drop was called (not DragLeave)
};

// Drags `data` to a screen point as a user would: the window under the point, or the nearest of
// its parents with a target, gets DragEnter and DragOver with the key state and the allowed
// effects, then Drop (key state without mouse buttons) when `end` is kDrop and DragOver took
// the drag with some effect, otherwise DragLeave.
DragOutcome DragDataObject(IDataObject* data, POINT screen, DWORD key_state, DWORD allowed_effects,
                           DragEnd end);

// The target registered for a window, with a reference the caller releases; null when none.
IDropTarget* RegisteredDropTarget(HWND hwnd);

}  // namespace platform::shell
