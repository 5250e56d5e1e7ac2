/*
 * Supplies the about box's texts, styles and link targets, and hands the layout file, bitmap and
 * resource ids to the CLayoutDialog base. OnInitDialog fills the link targets, caption and OK
 * button once the window exists. TextAt maps a position number to a text and a style and changes
 * no member. Both take branded texts first and fall back to built-in ones.
 */
#include "common/krserver/ui/CAboutDlg.h"

#include <cstdio>

#include "common/krserver/resources/resource.h"
#include "common/shared/Utils/CVersionInfo.h"
#include "common/shared/branding/CBranding.h"
#include "foundation/settings/KrSettings.h"

namespace {

// The maker's line and pages, unless the language file names others.
constexpr char kInfo3[] = "Korvanta messaging client. All rights reserved.";
constexpr char kLink9Text[] = "www.korvanta.example";
constexpr char kLink9Target[] = "https://www.korvanta.example/";
constexpr char kLink10Text[] = "www.korvanta.example/help";
constexpr char kLink10Target[] = "https://www.korvanta.example/help/";

}  // namespace

CAboutDlg::CAboutDlg(HWND parent)
    : CLayoutDialog(IDD_ABOUT, parent, "about.cfg", "About.bmp", IDB_ABOUT) {}

BOOL CAboutDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  const CBranding& text = GetBranding();
  // Entry i is the fallback for position kFirstLink + i, so the order matters and the array needs
  // at least kLinkCount entries.
  static const char* const kTargets[] = {kLink9Target, kLink10Target, "", ""};
  for (int i = 0; i < kLinkCount; ++i)
    m_linkTargets[i] =
        text.GetText("About.lblLink" + std::to_string(kFirstLink + i) + ".lnk", kTargets[i]);
  std::string caption = text.GetText("About.txtDialogName", "About <appname>");
  // Mode 0 leaves the caption alone; mode 2 appends " - Beta 2".
  if (const DWORD mode = KrSettings::GetProdMode(); mode > 0) {
    char beta[32];
    std::snprintf(beta, sizeof beta, " - Beta %lu", static_cast<unsigned long>(mode));
    caption += beta;
  }
  SetWindowText(caption.c_str());
  SetDlgItemText(IDOK, text.GetText("About.cmdOK", "OK").c_str());
  return TRUE;
}

// Sets *style on every path. Positions without a case of their own fall through to the tests below
// the switch, which build the key from the number: position 14 reads "About.lblBullet14".
std::string CAboutDlg::TextAt(int position, Style* style) const {
  const CBranding& text = GetBranding();
  const std::string n = std::to_string(position);
  switch (position) {
    case 1:
      *style = Style::kTitle;
      return text.GetText("About.txtDialogName", "About <appname>");
    case 2: {
      *style = Style::kNormalTabs;
      // The program's own version record wins over the version the engine was started with.
      CVersionInfo version;
      if (version.ReadModule(nullptr)) {
        char numbers[64];
        std::snprintf(numbers, sizeof numbers, "%lu.%lu.%lu.%lu",
                      static_cast<unsigned long>(version.GetVersionPart(3)),
                      static_cast<unsigned long>(version.GetVersionPart(2)),
                      static_cast<unsigned long>(version.GetVersionPart(1)),
                      static_cast<unsigned long>(version.GetVersionPart(0)));
        return numbers;
      }
      return text.GetText("About.lblVersion", "Version: <version>");
    }
    case 3:
      *style = Style::kNormal;
      return text.GetText("About.lblInfo3", kInfo3);
    case 4:
      *style = Style::kNormal;
      return text.GetText("About.lblInfo4", "Home Page:");
    case 5:
      *style = Style::kNormal;
      return text.GetText("About.lblInfo5", "Help:");
    case 7:
    case 8:
      *style = Style::kNormal;
      return text.GetText("About.lblInfo7", "");
    case 9:
      *style = Style::kLink;
      return text.GetText("About.lblLink9", kLink9Text);
    case 10:
      *style = Style::kLink;
      return text.GetText("About.lblLink10", kLink10Text);
    default:
      break;
  }
  if (position >= 13) {
    *style = Style::kBullet;
    return text.GetText("About.lblBullet" + n, "");
  }
  *style = position >= kFirstLink ? Style::kLink : Style::kNormal;
  // The style and the key prefix hang on the same comparison, so a position styled as a link also
  // reads a link text. Without a branded text the result is empty.
  return text.GetText((position >= kFirstLink ? "About.lblLink" : "About.lblInfo") + n, "");
}
