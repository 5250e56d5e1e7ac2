// CWaitCursor: the hourglass while the object lives; the cursor before it comes back after.
#pragma once

#include "platform/framework/afx_base.h"

class CWaitCursor {
 public:
  CWaitCursor();
  ~CWaitCursor();
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;
  // Shows the hourglass again (after a box put another cursor up).
  void Restore();

 private:
  HCURSOR previous_;
};
