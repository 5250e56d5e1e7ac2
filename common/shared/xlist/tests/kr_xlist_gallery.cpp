// kr_xlist_gallery: the list control with every kind of cell, for UI scripts (KR_UI_SCRIPT) and
// the gallery. Runs in the sandbox root of KR_ROOT; ends when the dialog ends.
//
//   kr_xlist_gallery cells|choice|tooltip
//
// cells: the list as it stands. choice: the drop-down of the selected row's choice cell opened
// by a click on its button. tooltip: the pointer resting on a cell that has a tool-tip text. The
// title says when the picture is ready: "List control", "List control - choice open",
// "List control - tool tip".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/shared/branding/CBranding.h"
#include "common/shared/xlist/XListCtrl.h"
#include "common/shared/xlist/tests/xlist_cells_fixture.h"
#include "platform/controls/common_controls.h"
#include "platform/framework/afx_app.h"
#include "platform/framework/afx_ddx.h"
#include "platform/framework/afx_dialog.h"
#include "platform/window/input.h"

namespace {

constexpr int kDialog = 302;
constexpr int kList = 303;
constexpr UINT_PTR kWatch = 77;

class CGalleryApp : public CWinApp {
 public:
  CGalleryApp() : CWinApp("kr_xlist_gallery") {}
};

class CCellsDialog : public CDialog {
 public:
  explicit CCellsDialog(std::string mode) : CDialog(kDialog, nullptr), m_mode(std::move(mode)) {}
  ~CCellsDialog() override {
    ImageList_Destroy(m_contacts);
    ImageList_Destroy(m_checks);
  }

 protected:
  void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, kList, m_list); }
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    m_contacts = xlist_test::ContactImages();
    m_checks = xlist_test::HeaderCheckImages();
    xlist_test::FillCells(m_list, m_contacts, m_checks);
    m_list.SetFocus();
    // The pointer acts once the dialog shows (the input goes to what is under it then).
    if (m_mode != "cells") SetTimer(kWatch, 50);
    return FALSE;
  }
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == WM_TIMER && wparam == kWatch) {
      if (!m_acted && IsWindowVisible()) {
        m_acted = true;
        Act();
      } else if (m_acted) {
        CheckReady();
      }
      return 0;
    }
    return CDialog::WindowProc(message, wparam, lparam);
  }

 private:
  POINT CellPoint(int row, int column, int from_right) const {
    RECT rect{};
    rect.top = column;
    rect.left = LVIR_BOUNDS;
    m_list.SendMessage(LVM_GETSUBITEMRECT, static_cast<WPARAM>(row),
                       reinterpret_cast<LPARAM>(&rect));
    POINT point{from_right > 0 ? rect.right - from_right : rect.left + 30,
                (rect.top + rect.bottom) / 2};
    ::ClientToScreen(m_list.m_hWnd, &point);
    return point;
  }
  void Act() {
    if (m_mode == "choice") {
      platform::input::Click(platform::input::Button::kLeft, CellPoint(0, xlist_test::kType, 4));
    } else {
      platform::input::MouseMove(CellPoint(0, xlist_test::kNumber, 0));
    }
  }
  void CheckReady() {
    if (m_mode == "choice" && m_list.GetDropDownList() != nullptr) {
      KillTimer(kWatch);
      SetWindowText("List control - choice open");
    } else if (m_mode == "tooltip" && m_list.GetToolTips() != nullptr &&
               ::IsWindowVisible(m_list.GetToolTips())) {
      KillTimer(kWatch);
      SetWindowText("List control - tool tip");
    }
  }

  std::string m_mode;
  bool m_acted = false;
  CXListCtrl m_list;
  HIMAGELIST m_contacts = nullptr;
  HIMAGELIST m_checks = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || (std::strcmp(argv[1], "cells") != 0 && std::strcmp(argv[1], "choice") != 0 &&
                    std::strcmp(argv[1], "tooltip") != 0)) {
    std::fprintf(stderr, "usage: kr_xlist_gallery cells|choice|tooltip\n");
    return 2;
  }
  const char* root = std::getenv("KR_ROOT");
  if (root == nullptr || *root == '\0') {
    std::fprintf(stderr, "kr_xlist_gallery: KR_ROOT is not set\n");
    return 2;
  }
  CGalleryApp app;
  InitCommonControls();
  GetBranding().Initialize("zu.lang", "Brevix Outlook", "4.6.0");
  RegisterXListMessages();
  CCellsDialog dialog(argv[1]);
  const INT_PTR result = dialog.DoModal();
  std::printf("%s: %d\n", argv[1], static_cast<int>(result));
  return result < 0 ? 2 : 0;
}
