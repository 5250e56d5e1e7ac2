// The clipboard as a data object (OleGetClipboard): each call reads the clipboard as it is then,
// so the object sees what is copied after it was taken. Read only: SetData fails.
#pragma once

#include "platform/shell/ole_types.h"

// Needs OleInitialize on the calling thread (CO_E_NOTINITIALIZED otherwise).
HRESULT OleGetClipboard(LPDATAOBJECT* ppDataObj);
