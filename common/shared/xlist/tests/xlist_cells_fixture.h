// The list control with every kind of cell, shared by the tests and the gallery program:
// pictures and bold text, coloured text, a disabled row, choice cells, progress bars, check boxes
// under a header check image, and tool-tip texts.
#pragma once

#include <string>
#include <vector>

#include "common/shared/xlist/XListCtrl.h"
#include "platform/controls/draw_frame.h"
#include "platform/controls/image_list.h"
#include "platform/gdi/gdi.h"

namespace xlist_test {

enum Column { kContact, kNumber, kType, kUpload, kUse, kColumns };

inline const std::vector<std::string>& NumberTypes() {
  static const std::vector<std::string> types = {"Mobile", "Home", "Business", "Car"};
  return types;
}

// Square pictures drawn by `paint` (one call per picture, with its index), in an image list.
template <typename Paint>
HIMAGELIST PaintedImages(int size, int count, Paint paint) {
  HIMAGELIST images = ImageList_Create(size, size, ILC_COLOR24, count, 0);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  for (int i = 0; i < count; ++i) {
    HBITMAP picture = CreateCompatibleBitmap(screen, size, size);
    HGDIOBJ old = SelectObject(dc, picture);
    RECT all{0, 0, size, size};
    HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    FillRect(dc, &all, face);
    DeleteObject(face);
    paint(dc, all, i);
    SelectObject(dc, old);
    ImageList_Add(images, picture, nullptr);
    DeleteObject(picture);
  }
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return images;
}

// The header's check images: 0 none, 1 clear, 2 checked.
inline HIMAGELIST HeaderCheckImages() {
  return PaintedImages(13, 3, [](HDC dc, RECT all, int i) {
    if (i == 0) return;
    DrawFrameControl(dc, &all, DFC_BUTTON, DFCS_BUTTONCHECK | (i == 2 ? DFCS_CHECKED : 0));
  });
}

// The rows' pictures: a contact card in blue and in green.
inline HIMAGELIST ContactImages() {
  return PaintedImages(16, 2, [](HDC dc, RECT all, int i) {
    HBRUSH card = CreateSolidBrush(i == 0 ? RGB(40, 90, 200) : RGB(40, 150, 70));
    RECT body{1, 2, 15, 14};
    FillRect(dc, &body, card);
    DeleteObject(card);
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    RECT head{3, 4, 7, 8};
    FillRect(dc, &head, white);
    RECT line{9, 5, 13, 6};
    FillRect(dc, &line, white);
    RECT line2{9, 8, 13, 9};
    FillRect(dc, &line2, white);
    DeleteObject(white);
    (void)all;
  });
}

// Fills `list` (a report list without columns); the caller keeps the image lists and destroys
// them after the list.
inline void FillCells(CXListCtrl& list, HIMAGELIST contacts, HIMAGELIST header_checks) {
  list.SetExtendedStyle(list.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
  list.InsertColumn(kContact, "Contact", LVCFMT_LEFT, 120);
  list.InsertColumn(kNumber, "Number", LVCFMT_LEFT, 110);
  list.InsertColumn(kType, "Type", LVCFMT_LEFT, 90);
  list.InsertColumn(kUpload, "Upload", LVCFMT_LEFT, 96);
  list.InsertColumn(kUse, "Use", LVCFMT_LEFT, 64);
  list.SendMessage(LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(contacts));
  list.GetXHeader().SetImageList(header_checks);
  struct Row {
    const char* name;
    const char* number;
    int image;
    const char* type;  // null: no choice cell
    int percent;       // -1: no progress bar
    const char* label;
    int check;
    const char* tip;
  };
  const Row rows[] = {
      {"Anna Berg", "+46 70 123 45 67", 0, "Mobile", 100, nullptr, 1,
       "Mobile number, used for every message"},
      {"Bo Carlsson", "+46 8 555 12 34", 1, "Home", 45, nullptr, 0, nullptr},
      {"Cecilia Dahl", "+46 31 77 88 99", 0, "Business", 70, "%d%% sent", 1,
       "No longer in the address book"},
  };
  int n = 0;
  for (const Row& r : rows) {
    const int row = list.InsertItem(n++, r.name, r.image);
    list.SetItemText(row, kNumber, r.number);
    if (r.type != nullptr) {
      list.SetItemText(row, kType, r.type);
      list.SetComboBox(row, kType, TRUE, NumberTypes(), static_cast<int>(NumberTypes().size()));
    }
    if (r.percent >= 0) {
      list.SetProgress(row, kUpload, TRUE, r.label);
      list.UpdateProgress(row, kUpload, r.percent);
    }
    if (r.check >= 0) list.SetCheckbox(row, kUse, r.check);
    if (r.tip != nullptr) list.SetItemToolTipText(row, kNumber, r.tip);
  }
  list.SetBold(0, kContact, TRUE);
  list.SetEnabled(2, FALSE);
  // A row of its own colours (dark red on pale yellow), with a bar not yet begun.
  const int last = list.InsertItem(n, "David Ek", RGB(150, 0, 0), RGB(255, 250, 205));
  list.SetItemImage(last, kContact, 1);
  list.SetItemText(last, kNumber, "+47 22 33 44 55");
  list.SetProgress(last, kUpload, TRUE, "waiting");
  list.SetHeaderCheckedState(kUse, 1);
  list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

}  // namespace xlist_test
