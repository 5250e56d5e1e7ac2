// The owners that modal loops of this process hold disabled. A modal loop (a dialog box, a message
// box, the framework's DoModal) takes a hold on the window it disables while it runs; the window is
// enabled again only when the last hold on it goes, so a second modal window over the same owner
// (a message box from a notification while a dialog is open) never hands the owner back to the
// user under the first one. Code that would otherwise enable a window (an account notice that
// brings its frame back) asks IsHeldByModalLoop first.
//
// Process-wide and locked: holds may be taken on any thread; a window of another process is never
// disabled or held (its owner decides for itself).
#pragma once

#include <functional>

#include "platform/window/window_types.h"

namespace platform {

class ModalOwnerHold {
 public:
  ModalOwnerHold() = default;
  // Holds `owner` (nothing for null or a window of another process): it is disabled now when it
  // is enabled.
  explicit ModalOwnerHold(HWND owner);
  ~ModalOwnerHold() { Release(); }
  ModalOwnerHold(const ModalOwnerHold&) = delete;
  ModalOwnerHold& operator=(const ModalOwnerHold&) = delete;

  // Lets go, once: the owner is enabled again when this was the last hold on it and a hold had
  // disabled it.
  void Release();
  // The window held (null when none or released).
  HWND Owner() const { return owner_; }

 private:
  HWND owner_ = nullptr;
};

// True while a modal loop of this process holds the window disabled.
bool IsHeldByModalLoop(HWND hwnd);

// A modal loop that ends by its own flag rather than the dialog manager's (the framework's
// RunModalLoop over a dialog it made itself) registers its window while it runs, so that whoever
// ends modal windows from outside (EndDialog on that window, a test driver's idle cut-off) reaches
// it instead of leaving it running behind a hidden window. A nested registration for the same
// window stands until it goes, then the outer one is back.
class ModalLoopRegistration {
 public:
  ModalLoopRegistration(HWND window, std::function<void(INT_PTR)> end);
  ~ModalLoopRegistration();
  ModalLoopRegistration(const ModalLoopRegistration&) = delete;
  ModalLoopRegistration& operator=(const ModalLoopRegistration&) = delete;

 private:
  HWND window_;
  std::function<void(INT_PTR)> previous_;
};

// Ends the registered modal loop running for `window` with `result` (its end function runs on
// the calling thread). False when no loop is registered for it.
bool EndRegisteredModalLoop(HWND window, INT_PTR result);

}  // namespace platform
