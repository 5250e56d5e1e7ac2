/*
 * Passes both texts zero-terminated, so an embedded zero byte ends the shown text.
 */
#include "legacy/qbase/Utility/QMessageBox.h"

int QMessageBox(const std::string& text, const std::string& caption, UINT type) {
  return MessageBoxA(nullptr, text.c_str(), caption.c_str(), type);
}
