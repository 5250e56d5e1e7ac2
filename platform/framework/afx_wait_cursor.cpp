/*
 * Swaps in the wait cursor and keeps the one SetCursor hands back, which the destructor puts back.
 */
#include "platform/framework/afx_wait_cursor.h"

#include "platform/gdi/resource_pictures.h"
#include "platform/window/window.h"

CWaitCursor::CWaitCursor() : previous_(SetCursor(LoadCursorA(nullptr, IDC_WAIT))) {}

CWaitCursor::~CWaitCursor() {
  SetCursor(previous_);
}

void CWaitCursor::Restore() {
  SetCursor(LoadCursorA(nullptr, IDC_WAIT));
}
