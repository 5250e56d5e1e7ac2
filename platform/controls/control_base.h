// The common frame of the standard controls: each control is a C++ object owned by its window
// (kept in the window's first extra bytes, made at WM_NCCREATE and freed after WM_NCDESTROY, or
// later when a notification it sent destroyed it meanwhile). The base answers the messages every
// control shares (fonts, paint delivery) and sends notifications; a control checks Alive() after
// each notification, since the parent may destroy it in its handler.
#pragma once

#include <string>

#include "platform/controls/control_types.h"

namespace platform::controls {

class Control {
 public:
  explicit Control(HWND hwnd) : hwnd_(hwnd) {}
  virtual ~Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  HWND hwnd() const { return hwnd_; }
  bool Alive() const { return !destroyed_; }

  // The control's window procedure: dispatches to the handlers.
  virtual LRESULT Handle(UINT msg, WPARAM wparam, LPARAM lparam) = 0;

  // Window procedure glue for one control class.
  template <class T>
  static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    return Dispatch(hwnd, msg, wparam, lparam, [](HWND h) -> Control* { return new T(h); });
  }
  // The control object of a window of ours (null for another class).
  static Control* From(HWND hwnd);

 protected:
  DWORD Style() const;
  int Id() const;
  // The parent, or the window set with SetNotifyTarget (a combo box's list reports to the combo
  // box, not to its owner).
  HWND Parent() const;
  void SetNotifyTarget(HWND target) { notify_target_ = target; }
  HFONT Font() const { return font_; }
  std::string Text() const;
  // WM_COMMAND to the parent; false when the control is gone afterwards.
  bool Notify(int code);
  // Asks the parent for the colours of WM_CTLCOLOR*; the parent's brush, or the default one.
  HBRUSH ParentColor(UINT msg, HDC hdc);
  // Selects the control's font (DEFAULT_GUI_FONT when none was set) into the DC.
  void SelectFont(HDC hdc) const;
  // Common answers: WM_SETFONT/WM_GETFONT, WM_PAINT (calls Paint), WM_ERASEBKGND (nothing: Paint
  // covers the whole control), WM_ENABLE (repaint), else DefWindowProcA.
  LRESULT Default(UINT msg, WPARAM wparam, LPARAM lparam);
  virtual void Paint(HDC hdc) {}
  void Redraw() const;

 private:
  static LRESULT Dispatch(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam,
                          Control* (*make)(HWND));
  HWND hwnd_;
  HWND notify_target_ = nullptr;
  HFONT font_ = nullptr;
  int depth_ = 0;
  bool destroyed_ = false;
};

// Registers the standard control classes once (every caller may call it; library load does).
void RegisterStandardControls();

// Drawing shared by the controls.
COLORREF SysColor(int index);
// A text with "&" prefixes (hidden when `prefix` is false) in the rectangle; greyed (embossed)
// when disabled.
void DrawControlText(HDC hdc, const std::string& text, RECT rect, UINT format, bool enabled);

}  // namespace platform::controls
