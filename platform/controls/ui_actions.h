// What a user does to a window's controls, as real input: clicks at a control (or a point of
// it), rows of list and combo boxes, typed text, keys; and what a user reads back. The UI driver
// of tests and the file-driven script driver both act through these. Call them on the thread
// that owns the window; each reads the input it caused (through the dialog manager of `window`)
// before returning.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/window/window_types.h"

namespace platform::ui {

// Reads queued input of the calling thread as the framework's loops do: each message goes to the
// thread's pre-translation first (the focused control, its parents, the frame's accelerators),
// then to the dialog manager of `window`, then to its window; a WM_QUIT read is posted again for
// the loop outside.
void Pump(HWND window);

// A click of the left button at the control's centre, or at a point of its client area.
void Click(HWND window, HWND control);
void ClickAt(HWND window, HWND control, POINT client);
void DoubleClick(HWND window, HWND control);
void RightClick(HWND window, HWND control);
// Clicks the toolbar button of the command in a visible toolbar among the window's descendants.
// Empty when clicked, else why not (no such button, hidden, disabled).
std::string ClickToolbarButton(HWND window, UINT command);
// Clicks row `row` of a list box, of a combo box's list (opened by a click first), of a list view
// (on its text) or tab `row` of a tab control; false when the row does not exist.
bool ClickRow(HWND window, HWND control, int row);
// Focuses the control by a click (the edit of a combo box), then types each character.
void Type(HWND window, HWND control, const std::string& text);
void Key(HWND window, int vk, unsigned modifiers = 0);

std::string Text(HWND hwnd);
bool Checked(HWND control);
// The rows of a list box, combo box or list view (its first column) or the tabs of a tab
// control, and the selected one (-1 for none).
std::vector<std::string> Items(HWND control);
// How many rows Items would give, asked without reading a row.
int RowCount(HWND control);
int Selection(HWND control);
// Whether the check box of a list view's row is checked; none when the control is no list view
// with check boxes or has no such row.
std::optional<bool> RowChecked(HWND control, int row);

}  // namespace platform::ui
