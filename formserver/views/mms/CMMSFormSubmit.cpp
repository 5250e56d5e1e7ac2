// The MMS view's side of sending: the checks before a message may go and the MM7 request they
// build, the numbers the frame hands on, and the count of reachable recipients.
#include <memory>

#include "common/shared/KrMessage/CKrMessage.h"
#include "common/shared/MapiUtils/MapiUtils.h"
#include "common/shared/Utils/EngineUtils.h"
#include "common/shared/Utils/KrMessageBox.h"
#include "common/shared/branding/CBranding.h"
#include "formserver/resources/resource.h"
#include "formserver/views/CKrDoc.h"
#include "formserver/views/KrFormObject.h"
#include "formserver/views/mms/CMMSForm.h"
#include "formserver/views/mms/CMMSFormSupport.h"
#include "formserver/views/names/RecipientNames.h"
#include "foundation/settings/KrFormSettings.h"
#include "foundation/settings/KrSettings.h"
#include "platform/base/codepage.h"
#include "platform/controls/message_box.h"
#include "platform/framework/atl_base.h"
#include "platform/mapi/mapi.h"

namespace {

// Checks a message before sending, builds its MM7 request and counts the recipients that can be
// reached. OnPreSubmit runs its checks in order and stops at the first that fails, leaving the
// finished request in m_strEncoded on success. It and CountValidRecipients both pass each number
// through SendableNumber together with the user's own number, and an empty result means
// unreachable. If the own number cannot be read, an empty string takes its place and the work goes
// on.
std::string OwnNumber() {
  try {
    return KrSettings::GetMsisdnOriginator();
  } catch (...) {
    return std::string();
  }
}

}  // namespace

// Returns 1 only when a non-empty request has been built. A failed check, a "no" from the user, an
// encoding failure and an exception all give 0.
int CMMSForm::OnPreSubmit() {
  MMS_TRACE("CMMSForm::OnPreSubmit", "%s", "CMMSForm::OnPreSubmit");
  try {
    UpdateData(TRUE);
    if (m_edText.m_hWnd != nullptr) m_edText.SetFocus();
    OnCheckName();
    EmptyHiddenLists();

    const double size_kb = m_Slides.GetEstimatedSize() / 1024;
    // The limit itself is still allowed: with 300 KB, an estimate of 307200 divided by 1024 is 300
    // and passes.
    if (size_kb > m_nMaxMessageSizeKb) {
      const std::string text = GetBranding().GetTextWithValue(
          "NewMMSDlg.alertMessageSize",
          "The contents of this message are too large.\nMaximum size is <value> KB",
          static_cast<int>(m_nMaxMessageSizeKb));
      ::MessageBoxA(m_hWnd, text.c_str(), AppName().c_str(), MB_OK | MB_ICONWARNING);
      return 0;
    }

    CString subject;
    if (m_edSubject.m_hWnd != nullptr) m_edSubject.GetWindowText(subject);
    // A subject alone is enough content. The loop stops at the first page that is not empty.
    bool empty = subject.IsEmpty() != FALSE;
    for (int i = 0; empty && i < m_Slides.GetCount(); ++i) empty = m_Slides.GetSlide(i).IsEmpty();
    if (empty) {
      Box("NewMMSDlg.alertEmptyContent", "Please add message content.", MB_OK | MB_ICONWARNING);
      return 0;
    }

    CKrDoc* doc = GetKrDoc();
    KrFormObject* form = GetFormObject();
    if (doc != nullptr && form != nullptr) {
      if (LPADRLIST rows = doc->ConstructAdrlist(1)) form->ReplaceMessageRecipients(rows);
    }

    // Clearing first keeps a second attempt, after a refused one, from adding the same recipients
    // twice.
    m_Slides.ClearRecipients(MmsSlideList::kAllKinds);
    int valid = 0;
    int invalid = 0;
    if (doc != nullptr) {
      const std::string own = OwnNumber();
      // The index is also the kind handed to AddRecipient, so this order of To, Cc and Bcc must
      // not change.
      CRecipientList* lists[3] = {&doc->GetToList(), &doc->GetCcList(), &doc->GetBccList()};
      for (int kind = 0; kind < 3; ++kind) {
        for (int i = 0; i < lists[kind]->GetCount(); ++i) {
          const CRecipient* r = lists[kind]->GetRecipient(i);
          if (r == nullptr) continue;
          // A distribution list counts by its members, and those without a usable number are
          // passed over silently. Five members with three usable numbers add 3 to valid and
          // nothing to invalid, whereas a single recipient without one adds 1 to invalid.
          if (r->IsDistList()) {
            for (int m = 0; m < r->GetDLMemberCount(); ++m) {
              const std::string number =
                  recipient_names::SendableNumber(r->GetDLMember(m)->GetSelectedNumber(), own);
              if (number.empty()) continue;
              ++valid;
              m_Slides.AddRecipient(number, kind);
            }
            continue;
          }
          const std::string number = recipient_names::SendableNumber(r->GetSelectedNumber(), own);
          if (number.empty()) {
            ++invalid;
            continue;
          }
          ++valid;
          m_Slides.AddRecipient(number, kind);
        }
      }
    }
    // Also reached when there is no document, as nothing has been counted then.
    if (valid == 0) {
      Box("NewMessage.AlertNoRecipient", "Please specify at least one valid recipient.",
          MB_OK | MB_ICONWARNING);
      return 0;
    }
    // With this alert switched off, the message goes on to the reachable recipients without a
    // question.
    if (invalid > 0 && IsAlertEnabled(1) == 1) {
      const std::string text =
          Text("NewMessage.AlertInvalidRecipient",
               "Not all recipients have a valid mobile number. Do you want to send this message "
               "anyway?");
      if (KrMessageBoxText(m_hWnd, AppName(), text, MB_YESNO | MB_ICONQUESTION) != IDYES) return 0;
    }
    const DWORD limit = KrSettings::GetTotalMMSRecipientLimit();
    // A limit of 0 means no limit. With a limit of 20, 20 recipients pass and 21 are refused.
    if (limit > 0 && limit < static_cast<DWORD>(valid)) {
      Box("NewMessage.AlertTotalMMSRecipientLimitExceed",
          "This message cannot be sent because the total number of recipients exceeds the "
          "permitted limit.",
          MB_OK | MB_ICONWARNING);
      return 0;
    }

    m_Slides.SetPriority(1);
    m_Slides.SetSubject(subject.GetString());
    const UINT code_page = GetACP();
    MMS_TRACE("CMMSForm::OnPreSubmit", "CharsetName: %s GetACP: %u",
              Mm7Writer::GetCharsetName(code_page).c_str(), code_page);
    // Subject, priority and recipients must be in m_Slides by now, since the request is built from
    // it alone. An empty result is traced but shows the user no message.
    m_strEncoded = m_Mm7.Build(m_Slides);
    if (m_strEncoded.empty()) {
      MMS_TRACE("CMMSForm::OnPreSubmit", "%s", "MM7-Encoding failed, string is empty.");
      return 0;
    }
    return 1;
  } catch (...) {
    return 0;
  }
}

// Returns the number of list entries, or -1 without a document, without entries or after an
// exception. Distribution lists count as one entry and unreachable recipients are included, so the
// total can differ from CountValidRecipients.
int CMMSForm::GetRecipientList(std::string& numbers, std::string& texts, std::string& names,
                               int& anyInvalid, int& anyValid) {
  try {
    CKrDoc* doc = GetKrDoc();
    if (doc == nullptr) return -1;
    CRecipientList* lists[3] = {&doc->GetToList(), &doc->GetCcList(), &doc->GetBccList()};
    const int total = lists[0]->GetCount() + lists[1]->GetCount() + lists[2]->GetCount();
    if (total == 0) return -1;
    // The outputs are cleared only once there is something to report; the two early -1 returns
    // leave the caller's values untouched.
    numbers.clear();
    texts.clear();
    names.clear();
    anyInvalid = 0;
    anyValid = 0;
    const std::string own = OwnNumber();
    for (CRecipientList* list : lists)
      recipient_names::AddSubmitRecipients(*list, own, numbers, texts, names, anyInvalid, anyValid);
    return total;
  } catch (...) {
    return -1;
  }
}

// A read form takes the count from its message, a compose form from the document's lists, where
// each reachable member of a distribution list counts separately.
int CMMSForm::CountValidRecipients() {
  try {
    KrFormObject* form = GetFormObject();
    if (form != nullptr && !form->IsComposeForm()) {
      CComPtr<IMessage> item;
      if (form->GetCurrentMessageItem(&item.p) == S_OK && item) {
        CKrMessage* message = nullptr;
        MapiUtils::KrMapi::CreateMessage(item, &message);
        std::unique_ptr<CKrMessage> owned(message);
        // If the item or the message cannot be had, the count that LoadStoredMms took from the
        // request remains in use.
        if (owned) m_nReadRecipients = owned->GetRecipientCount();
      }
      return m_nReadRecipients;
    }
    CKrDoc* doc = GetKrDoc();
    if (doc == nullptr) return 0;
    const std::string own = OwnNumber();
    int count = 0;
    for (CRecipientList* list : {&doc->GetToList(), &doc->GetCcList(), &doc->GetBccList()}) {
      for (int i = 0; i < list->GetCount(); ++i) {
        CRecipient* r = list->GetRecipient(i);
        if (r == nullptr) continue;
        if (r->IsMailUser()) {
          if (!recipient_names::SendableNumber(r->GetSelectedNumber(), own).empty()) ++count;
          continue;
        }
        for (int m = 0; m < r->GetDLMemberCount(); ++m)
          if (!recipient_names::SendableNumber(r->GetDLMember(m)->GetSelectedNumber(), own).empty())
            ++count;
      }
    }
    return count;
  } catch (...) {
    // A count that fails with an exception reports one recipient instead of none.
    return 1;
  }
}

// Joins count and unit, so three reachable recipients give "3 MMS" with the fallback text. It
// returns quietly if the label control does not exist.
void CMMSForm::UpdateTotalLabel() {
  CWnd* total = GetDlgItem(IDC_MMS_TOTAL);
  if (total == nullptr) return;
  const std::string text =
      std::to_string(CountValidRecipients()) + " " + Text("NewMMSDlg.labelTotalMMSType", "MMS");
  total->SetWindowText(text.c_str());
}
