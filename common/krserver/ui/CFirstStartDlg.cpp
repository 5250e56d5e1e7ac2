/*
 * Supplies the texts and link targets of the welcome page, while the base class places, paints and
 * hit-tests them. At each paint the base asks TextAt for positions 1 to 15, and the position alone
 * decides the style. OnInitDialog fills m_linkTargets, which the base reads when a link is
 * clicked.
 */
#include "common/krserver/ui/CFirstStartDlg.h"

#include "common/krserver/resources/resource.h"
#include "common/shared/branding/CBranding.h"

namespace {

// The maker's page, unless the language file names another.
constexpr char kLink10Text[] = "www.korvanta.example";
constexpr char kLink10Target[] = "https://www.korvanta.example/";

}  // namespace

CFirstStartDlg::CFirstStartDlg(HWND parent)
    : CLayoutDialog(IDD_FIRST_START, parent, "firststart.cfg", "welcome.bmp", IDB_WELCOME) {}

BOOL CFirstStartDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  const CBranding& text = GetBranding();
  for (int i = 0; i < kLinkCount; ++i) {
    // Index i must match the base's m_linkRects index, which is the position less kFirstLink; the
    // key carries the position itself, as in "FirstStart.lblLink10.lnk".
    const int link = kFirstLink + i;
    m_linkTargets[i] = text.GetText("FirstStart.lblLink" + std::to_string(link) + ".lnk",
                                    link == 10 ? kLink10Target : "");
  }
  SetWindowText(text.GetText("FirstStart.txtDialogName", "<appname>").c_str());
  SetDlgItemText(IDOK, text.GetText("FirstStart.cmdNext", "Next->").c_str());
  SetDlgItemText(IDCANCEL, text.GetText("FirstStart.btnCancel", "Cancel").c_str());
  return TRUE;
}

std::string CFirstStartDlg::TextAt(int position, Style* style) const {
  const CBranding& text = GetBranding();
  const std::string n = std::to_string(position);
  if (position == 1) {
    *style = Style::kTitle;
    return text.GetText("FirstStart.lblTitle", "Welcome to <appname>");
  }
  // Tested before the links, because bullet positions also lie above kFirstLink. Position 14 takes
  // kBullets[1]; the three defaults cover 13 to 15, where the base's loop ends.
  if (position >= 13) {
    *style = Style::kBullet;
    static const char* const kBullets[] = {"Create simple and advanced multimedia messages",
                                           "Add images, sounds and videos",
                                           "Use contacts from addressbook (remembers last used)"};
    return text.GetText("FirstStart.lblBullet" + n, kBullets[position - 13]);
  }
  if (position >= kFirstLink) {
    *style = Style::kLink;
    return text.GetText("FirstStart.lblLink" + n, position == 10 ? kLink10Text : "");
  }
  *style = Style::kNormal;
  if (position == 2)
    return text.GetText("FirstStart.lblInfo2",
                        "With <appname> you can send SMS and MMS messages to mobile phones. You "
                        "can:");
  if (position == 5)
    return text.GetText("FirstStart.lblInfo5", "Click Next to start a setup guide");
  // The remaining lines have no default text, so they stay blank unless the language file fills
  // them.
  return text.GetText("FirstStart.lblInfo" + n, "");
}
