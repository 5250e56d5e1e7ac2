// The SMS view's To field against the document's To list: name checking, the field's notices and
// distribution-list members. The resolution rules are the composer views' shared ones.
#include <vector>

#include "addressbook/KrAddressBookLib.h"

#include "common/shared/MapiUtils/MapiUtils.h"
#include "common/shared/trace/WriteTrace.h"
#include "formserver/resources/resource.h"
#include "formserver/utils/FormServerUtils.h"
#include "formserver/views/CKrDoc.h"
#include "formserver/views/KrComposerFrame.h"
#include "formserver/views/KrFormObject.h"
#include "formserver/views/names/RecipientNames.h"
#include "formserver/views/sms/CSMSForm.h"
#include "foundation/settings/KrSettings.h"
#include "platform/com/oleauto.h"
#include "platform/framework/atl_base.h"
#include "platform/mapi/mapi.h"
#include "platform/window/broker.h"

#define SMS_TRACE(method, ...) KR_TRACE(4, method, __VA_ARGS__)

std::string CSMSForm::ExtractNumber(const std::string& text) {
  return recipient_names::ExtractNumber(text);
}

// Runs the shared check over the whole To field against the document's To list. The early returns
// leave m_bCheckingNames untouched, so a nested call that finds it set goes back without
// disturbing the check in progress. The flag is lowered after the catch, so an exception cannot
// leave name checking switched off.
void CSMSForm::OnCheckName() {
  SMS_TRACE("CSMSForm::OnCheckName", "%s", "CSMSForm::OnCheckName");
  if (!m_bAllowComposing || m_bCheckingNames) return;
  KrComposerFrame* frame = GetComposerFrame();
  if (frame != nullptr && frame->IsClosing()) return;
  CKrDoc* doc = GetKrDoc();
  if (doc == nullptr) return;
  m_bCheckingNames = 1;
  try {
    recipient_names::CheckContext context;
    context.view = this;
    context.form = GetFormObject();
    context.frame = frame;
    // The address of the member is handed over, the same pointer RunAddressBook fills and reuses,
    // so both work with one address-book object.
    context.addressBook = &m_pAddressBook;
    context.validNumbers = m_strValidNumbers;
    // Lists met during the check go through ExtractDLMembers, which answers an exception with
    // E_FAIL instead of letting it end the check halfway.
    context.expandList = [this](CRecipient* r) { return ExtractDLMembers(r); };
    context.countryErrorShown = &m_bCountryErrorShown;
    recipient_names::CheckField(context, m_edTo, doc->GetToList(), MAPI_TO);
  } catch (...) {
    SMS_TRACE("CSMSForm::OnCheckName", "%s", "Ooops");
  }
  m_bCheckingNames = 0;
}

// Decides about one entry of the To field, whose text arrives in lparam. An entry already in the
// To list needs a sendable number; an unknown one must read as a typed number and is then added to
// the list. Either way the keyword is set last, so a refused entry (0) gets no keyword and no
// place in the history. A read-only form answers 1 without touching list or field.
LRESULT CSMSForm::OnContactValidate(WPARAM, LPARAM lparam) {
  SMS_TRACE("CSMSForm::OnContactValidate", "%s", "CSMSForm::OnContactValidate");
  try {
    if (!m_bInitialized) {
      SMS_TRACE("CSMSForm::OnContactValidate", "%s", "Not initialized");
      return 0;
    }
    if (!m_bAllowComposing) {
      SMS_TRACE("CSMSForm::OnContactValidate", "%s", "Readonly");
      return 1;
    }
    CKrDoc* doc = GetKrDoc();
    if (doc == nullptr || GetFormObject() == nullptr) return 0;
    const std::string text = lparam != 0 ? reinterpret_cast<const char*>(lparam) : "";
    CRecipientList& list = doc->GetToList();
    const std::string own = recipient_names::OwnNumber();
    CRecipient* found = list.FindRecipient(text);
    if (found == nullptr) {
      SMS_TRACE("CSMSForm::OnContactValidate", "Failed to find recipient matching: %s",
                text.c_str());
      const std::string number = recipient_names::TypedNumber(text);
      // Text that yields no number is refused before the list changes.
      if (number.empty()) return 0;
      // release() gives up the smart pointer's ownership: from here the recipient belongs to the
      // list and must not be deleted by this method.
      list.AddRecipient(
          recipient_names::NumberRecipient(GetFormObject(), text, number, MAPI_TO).release(), FALSE,
          "", MAPI_TO);
      SMS_TRACE("CSMSForm::OnContactValidate", "%s", "Resolved as manually written number");
    } else {
      SMS_TRACE("CSMSForm::OnContactValidate", "Found recipient: %s",
                found->GetDisplayName().c_str());
      if (found->IsDistList()) {
        // Members are read when none are there yet, so a list expanded earlier is not expanded
        // again. The result is not tested, since a list still without members fails the search
        // below.
        if (found->GetDLMemberCount() == 0) ExtractDLMembers(found);
        // One sendable member is enough: a list of three with one usable number is accepted, and
        // the loop stops at that member.
        bool any = false;
        for (int i = 0; i < found->GetDLMemberCount() && !any; ++i)
          any = !recipient_names::SendableNumber(found->GetDLMember(i)->GetSelectedNumber(), own)
                     .empty();
        if (!any) return 0;
      } else if (recipient_names::SendableNumber(found->GetSelectedNumber(), own).empty()) {
        return 0;
      }
    }
    const CString entry(text.c_str());
    m_edTo.AddKeyword(entry);
    if (m_pHistory) m_pHistory->Add(entry);
    return 1;
  } catch (...) {
    SMS_TRACE("CSMSForm::OnContactValidate", "%s", "Ooops");
    return 0;
  }
}

// Keeps list and field in step when an entry is deleted: the recipient leaves the To list, then
// its keyword leaves the field, and the count is renewed before the status bar. The answer is 1
// even when there was nothing to remove.
LRESULT CSMSForm::OnAutoCompleteDelKeywordReq(WPARAM, LPARAM lparam) {
  SMS_TRACE("CSMSForm::OnAutoCompleteDelKeywordReq", "%s", "CSMSForm::OnAutoCompleteDelKeywordReq");
  CKrDoc* doc = GetKrDoc();
  if (doc != nullptr && GetFormObject() != nullptr && lparam != 0) {
    const char* text = reinterpret_cast<const char*>(lparam);
    doc->GetToList().RemoveRecipient(text);
    m_edTo.RemoveKeyword(CString(text));
    CountValidRecipients();
    RefreshStatusBar();
  }
  return 1;
}

// Leaving the field checks the names first, because the check can change the To list and the count
// has to follow it.
LRESULT CSMSForm::OnAutoCompleteKillFocus(WPARAM, LPARAM) {
  OnCheckName();
  CountValidRecipients();
  RefreshStatusBar();
  return 1;
}

// Turns exceptions into E_FAIL. RunAddressBook relies on this: it calls here after its own try
// block has ended.
HRESULT CSMSForm::ExtractDLMembers(CRecipient* recipient) {
  SMS_TRACE("CSMSForm::ExtractDLMembers", "%s", "CSMSForm::ExtractDLMembers");
  try {
    if (GetKrDoc() == nullptr) return E_FAIL;
    return recipient_names::ExpandDistList(GetFormObject(), m_hWnd, recipient);
  } catch (...) {
    return E_FAIL;
  }
}

HWND CSMSForm::FindAddressBookViewer(bool warn) {
  return recipient_names::FindAddressBookViewer(warn);
}

void CSMSForm::OnBnClickedToNewAddr() {
  // The options window changes what the address book shows: it goes first.
  if (Utils::IsWindowOpen(Text("PropSheet.txtOptionsTabName", "Options"))) return;
  // The flags reach the address-book component alone; with preferred address book 1 the frame's
  // own dialog opens and they have no effect.
  RunAddressBook(16);
}

void CSMSForm::OnAddressBook() {
  if (m_edBody.m_hWnd != nullptr) m_edBody.SetFocus();
  RunAddressBook(0);
}

// Lets the user edit the To list in one of two address books, then rebuilds the To field from the
// list. The frame's dialog gets the document's lists directly, while the component gets the To
// list as XML and returns XML. Both report through hr, and the field is rewritten for S_OK alone.
void CSMSForm::RunAddressBook(LONG componentFlags) {
  KrFormObject* form = GetFormObject();
  CKrDoc* doc = GetKrDoc();
  KrComposerFrame* frame = GetComposerFrame();
  if (form == nullptr || doc == nullptr || frame == nullptr) return;
  // Tested before the view is disabled, so this return needs no matching EnableWindow(TRUE).
  if (FindAddressBookViewer(true) != nullptr) {
    SMS_TRACE("CSMSForm::OnAddressBook", "%s", "Found another AddressBook-window in the system.");
    return;
  }
  HRESULT hr = E_FAIL;
  // Blocks input to the view while the address book is up. The catch below swallows exceptions, so
  // control still reaches the call that enables it again.
  EnableWindow(FALSE);
  try {
    if (KrSettings::GetPreferredAB(1) == 1) {
      hr = frame->ShowAddressBook(KrComposerFrame::kAddressTo, doc->GetToList(), doc->GetCcList(),
                                  doc->GetBccList(), m_edTo.m_hWnd);
    } else {
      std::string xml;
      doc->GetToList().GetXml(xml);
      // Fetched at the first use and kept in the member for later calls.
      if (m_pAddressBook == nullptr) frame->GetAddressBook(&m_pAddressBook);
      IKrAddressBook* book = nullptr;
      if (m_pAddressBook != nullptr &&
          m_pAddressBook->QueryInterface(IID_IKrAddressBook, reinterpret_cast<void**>(&book)) ==
              S_OK &&
          book != nullptr) {
        // The component receives the address of this string and may put its answer there, so the
        // text is read back from the same variable and freed after that.
        BSTR to = platform::com::BstrFromAnsi(xml);
        hr = book->ShowAddressBook(componentFlags, &to, nullptr, nullptr);
        book->Release();
        if (hr == S_OK) {
          // An answer that does not read leaves the list as it was.
          const std::string back = platform::com::AnsiFromBstr(to);
          // The answer is parsed into a scratch list first; the document's list is loaded once
          // that has succeeded.
          CRecipientList answer;
          if (back.empty() || answer.LoadXml(back) != S_OK)
            hr = E_FAIL;
          else
            doc->GetToList().LoadXml(back);
        }
        SysFreeString(to);
      }
    }
  } catch (...) {
    SMS_TRACE("CSMSForm::OnAddressBook", "%s", "ShowAddressBook Failed in exception");
    hr = E_FAIL;
  }
  EnableWindow(TRUE);
  // Other success codes, S_FALSE for one, end here too, and the field keeps its text.
  if (hr != S_OK) return;
  CRecipientList& list = doc->GetToList();
  // The field is emptied and refilled entry by entry, so the list decides what it shows and text
  // typed but not in the list is lost.
  m_edTo.SetWindowText("");
  for (int i = 0; i < list.GetCount(); ++i) {
    CRecipient* r = list.GetRecipient(i);
    if (r == nullptr) continue;
    // The answer's XML carries no recipient type; everything in the To list is a To recipient.
    r->SetRecipientType(MAPI_TO);
    if (r->IsDistList()) ExtractDLMembers(r);
    m_edTo.AppendText(CString(list.GetDisplayText(*r).c_str()));
  }
  if (m_edBody.m_hWnd != nullptr) m_edBody.SetFocus();
  CountValidRecipients();
  RefreshStatusBar();
}
