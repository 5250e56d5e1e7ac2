/*
 * Ties six list rows to six numbered alert switches, row n standing for switch n + 1. OnInitDialog
 * ticks the rows from the settings and keeps what it showed in m_shown; clicks and state changes
 * only mark the page changed. OnApply compares the ticks with m_shown to choose what to write,
 * then brings m_shown up to date so that a following Apply starts from the new state.
 */
#include "common/krserver/ui/options/CProp_Alerts.h"

#include <string>

#include "common/krserver/resources/resource.h"
#include "common/shared/Utils/EngineUtils.h"
#include "common/shared/branding/CBranding.h"
#include "foundation/settings/KrSettings.h"
#include "platform/controls/list_view.h"
#include "platform/window/window.h"

namespace {

struct AlertRow {
  const char* key;
  const char* text;
};

// The order is part of the stored meaning: a row's index plus 1 is the number passed to
// IsAlertEnabled and SetAlertEnabled, so moving a row would tie its text to another switch.
constexpr AlertRow kRows[CProp_Alerts::kSwitches] = {
    {"SMSOptions.Alert.chkInvalidRecipients",
     "Not all recipients have a valid phone number (sending a message)"},
    {"SMSOptions.Alert.chkMessageSend", "Sending a message at a later time (scheduling message)"},
    {"SMSOptions.Alert.chkMsgModification", "Modifications will be lost (closing message window)"},
    {"SMSOptions.Alert.chkTemplateModification",
     "Modifications will be lost (choosing a template)"},
    {"SMSOptions.Alert.chkAppNotUsed", "I have not used the application in over a week"},
    {"SMSOptions.Alert.chkUpdateNotUsed", "There is a new client available for download"},
};

// A check-box list keeps the tick as a state image index in bits 12 to 15: image 1 is an empty box
// (0x1000), image 2 a ticked one (0x2000).
constexpr UINT kChecked = INDEXTOSTATEIMAGEMASK(2);
constexpr UINT kUnchecked = INDEXTOSTATEIMAGEMASK(1);

}  // namespace

BEGIN_MESSAGE_MAP(CProp_Alerts, COptionsPage)
ON_NOTIFY(NM_CLICK, IDC_ALERTS_LIST, OnListClick)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_ALERTS_LIST, OnItemChanged)
END_MESSAGE_MAP()

CProp_Alerts::CProp_Alerts() : COptionsPage(IDD_PROP_ALERTS) {
  m_strCaption = GetBranding().GetText("SMSOptions.Alert.txtDialogName", "Alerts").c_str();
}

BOOL CProp_Alerts::OnInitDialog() {
  COptionsPage::OnInitDialog();
  const CBranding& text = GetBranding();
  SetSectionIcon(IDC_ALERTS_ICON, "secAlerts.ico", IDI_ALERTS);
  m_heading.SubclassDlgItem(IDC_ALERTS_LABEL, this);
  m_heading.SetText(text.GetText("SMSOptions.Alert.lblAlerts", "Alerts"), 1);
  SetText(IDC_ALERTS_ALERT_ME, "SMSOptions.Alert.lblalertMeWhen", "Alert me when:");

  m_list.SubclassDlgItem(IDC_ALERTS_LIST, this);
  m_list.SetExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  RECT client{};
  m_list.GetClientRect(&client);
  m_list.InsertColumn(0, "", LVCFMT_LEFT, client.right - client.left);
  // Inserting rows and setting their boxes sends LVN_ITEMCHANGED too; the flag keeps OnItemChanged
  // from marking a page the user hasn't touched.
  m_loading = true;
  for (int n = 0; n < kSwitches; ++n) {
    m_list.InsertItem(n, text.GetText(kRows[n].key, kRows[n].text).c_str());
    m_shown[n] = IsAlertEnabled(n + 1) != 0;
    m_list.SetItemState(n, m_shown[n] ? kChecked : kUnchecked, LVIS_STATEIMAGEMASK);
  }
  m_loading = false;
  return TRUE;
}

bool CProp_Alerts::RowChecked(int row) const {
  return (m_list.GetItemState(row, LVIS_STATEIMAGEMASK) & LVIS_STATEIMAGEMASK) == kChecked;
}

void CProp_Alerts::OnListClick(NMHDR*, LRESULT* result) {
  SetModified();
  *result = 0;
}

void CProp_Alerts::OnItemChanged(NMHDR* header, LRESULT* result) {
  *result = 0;
  // The XOR below leaves state image bits only if the tick itself changed (0x1000 to 0x2000 gives
  // 0x3000), so a mere move of selection or focus is ignored.
  const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
  // Space on a row toggles its check box too.
  if (!m_loading && ((change->uNewState ^ change->uOldState) & LVIS_STATEIMAGEMASK) != 0)
    SetModified();
}

BOOL CProp_Alerts::OnApply() {
  if (KrSettings::GetAlertListbox().empty()) {
    // Nothing stored to merge into (a single switch is not written then): all six rows, as
    // shown, are the value.
    std::string value;
    // Builds one digit per row with commas between: with only the second row unticked the value is
    // "1,0,1,1,1,1".
    for (int n = 0; n < kSwitches; ++n) {
      m_shown[n] = RowChecked(n);
      value += std::string(n == 0 ? "" : ",") + (m_shown[n] ? "1" : "0");
    }
    KrSettings::SetAlertListbox(value);
    return COptionsPage::OnApply();
  }
  for (int n = 0; n < kSwitches; ++n) {
    const bool checked = RowChecked(n);
    if (checked == m_shown[n]) continue;
    SetAlertEnabled(n + 1, checked ? 1 : 0);
    m_shown[n] = checked;
  }
  return COptionsPage::OnApply();
}
