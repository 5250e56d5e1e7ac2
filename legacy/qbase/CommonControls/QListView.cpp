/*
 * Turns one call into either a row insertion or a sub-item text change, and brings the two
 * messages' different answers to one failure test.
 */
#include "legacy/qbase/CommonControls/QListView.h"

#include "legacy/qbase/Exception/QException.h"
#include "platform/controls/list_view.h"
#include "platform/window/message.h"

int QListView::InsertItem(int item, int sub_item, const char* text, LPARAM parameter, int image,
                          int indent) {
  LVITEMA entry{};
  entry.mask = LVIF_TEXT | LVIF_PARAM;
  if (image >= 0) entry.mask |= LVIF_IMAGE;
  if (indent >= 0) entry.mask |= LVIF_INDENT;
  entry.iItem = item;
  entry.iSubItem = sub_item;
  entry.pszText = const_cast<LPSTR>(text);
  entry.iImage = image;
  entry.lParam = parameter;
  entry.iIndent = indent;
  LRESULT answer;
  // A row insertion answers the new index, where 0 is a valid row; setting a text answers zero for
  // failure.
  if (sub_item > 0) {
    answer = SendMessageA(m_hWnd, LVM_SETITEMTEXTA, static_cast<WPARAM>(item),
                          reinterpret_cast<LPARAM>(&entry));
    // Zero becomes -1 so that the test below serves both messages; success is 1, not the row.
    answer = answer == 0 ? -1 : 1;
  } else {
    answer = SendMessageA(m_hWnd, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&entry));
  }
  if (answer == -1) throw QWinException(".\\CommonControls\\QListView", "InsertItem", 302, 7505, 0);
  return static_cast<int>(answer);
}
