// The MMS view's recipient fields against the document's lists: name checking, the recipient
// field's notices, the address book and distribution-list members.
#include <memory>

#include "addressbook/KrAddressBookLib.h"
#include "common/shared/MapiUtils/MapiUtils.h"
#include "common/shared/Utils/KrMessageBox.h"
#include "formserver/resources/resource.h"
#include "formserver/views/CKrDoc.h"
#include "formserver/views/KrComposerDialogs.h"
#include "formserver/views/KrComposerFrame.h"
#include "formserver/views/KrFormObject.h"
#include "formserver/views/mms/CMMSForm.h"
#include "formserver/views/mms/CMMSFormSupport.h"
#include "formserver/views/names/RecipientNames.h"
#include "foundation/settings/KrFormSettings.h"
#include "foundation/settings/KrSettings.h"
#include "platform/com/oleauto.h"
#include "platform/controls/message_box.h"
#include "platform/framework/afx_wait_cursor.h"
#include "platform/framework/atl_base.h"
#include "platform/mapi/mapi.h"
#include "platform/window/broker.h"

using recipient_names::Convert;
using recipient_names::Entries;
using recipient_names::NumberRecipient;
using recipient_names::OwnNumber;
using recipient_names::Trim;

// Forwards to the shared name code, so that the view reads a number out of a text by the same
// rules as that code does.
std::string CMMSForm::ExtractNumber(const std::string& text) {
  return recipient_names::ExtractNumber(text);
}

// The recipient field's entry for a recipient of its list: the one text the list indexes it by,
// so that the next check finds it again.
std::string CMMSForm::EntryText(CRecipientList& list, const CRecipient& recipient) {
  return list.GetDisplayText(recipient);
}

// Builds the field's text from the list and replaces what was there, so the list is the source and
// text not backed by a recipient is lost. Two recipients shown as "Ann" and "Bob" give "Ann; Bob".
void CMMSForm::RewriteField(CAutoCompleteEdit& field, CRecipientList& list) {
  std::string text;
  for (int i = 0; i < list.GetCount(); ++i) {
    CRecipient* r = list.GetRecipient(i);
    if (r == nullptr) continue;
    // Distribution lists are expanded before their text is taken. The result is not looked at, so
    // a list that can't be expanded still gets its entry.
    if (r->IsDistList()) ExtractDLMembers(r);
    if (!text.empty()) text += "; ";
    text += EntryText(list, *r);
  }
  field.SetWindowText(text.c_str());
  // Formatting comes after the whole text is set, since it works on the entries the field then
  // holds.
  field.FormatEntries();
}

// A hidden row sends nothing: its list goes with its text.
void CMMSForm::EmptyHiddenLists() {
  // Only Cc and Bcc can be hidden, so the To list is never touched. Without a document there are
  // no lists to empty.
  CKrDoc* doc = GetKrDoc();
  if (doc == nullptr) return;
  if (!m_bShowCc) doc->GetCcList().RemoveAll();
  if (!m_bShowBcc) doc->GetBccList().RemoveAll();
}

void CMMSForm::OnCheckName() {
  MMS_TRACE("CMMSForm::OnCheckName", "CMMSForm::OnCheckName m_bAllowComposing:%d",
            m_bAllowComposing);
  // The flag keeps a second check from starting while one is under way, for instance if a dialog
  // opened by the check leads back here.
  if (!m_bAllowComposing || m_bCheckingNames) return;
  CKrDoc* doc = GetKrDoc();
  if (doc == nullptr) return;
  m_bCheckingNames = 1;
  try {
    // Visible fields are checked in the order To, Cc, Bcc. A hidden row is not checked, as its
    // list is emptied right afterwards.
    CheckField(m_edTo, doc->GetToList(), MAPI_TO);
    if (m_bShowCc) CheckField(m_edCc, doc->GetCcList(), MAPI_CC);
    if (m_bShowBcc) CheckField(m_edBcc, doc->GetBccList(), MAPI_BCC);
    EmptyHiddenLists();
  } catch (...) {
    MMS_TRACE("CMMSForm::OnCheckName", "%s", "Ooops");
  }
  // Reached after an exception as well, because the handler above swallows it. If the flag stayed
  // set, every later check would return at once.
  m_bCheckingNames = 0;
}

// Gathers what the shared checking code needs from this view. The address book and the country
// error flag are passed by address, so what the check stores there stays in the view for the next
// field. The context holds pointers into the view and must not outlive it.
recipient_names::CheckContext CMMSForm::NameCheckContext() {
  recipient_names::CheckContext context;
  context.view = this;
  context.form = GetFormObject();
  context.frame = GetComposerFrame();
  context.addressBook = &m_pAddressBook;
  context.validNumbers = m_strValidNumbers;
  context.expandList = [this](CRecipient* r) { return ExtractDLMembers(r); };
  context.countryErrorShown = &m_bCountryErrorShown;
  return context;
}

void CMMSForm::CheckField(CAutoCompleteEdit& field, CRecipientList& list, int type) {
  // A new context is made for each field, so it carries the view's present state, including what
  // the check of the field before has left behind.
  recipient_names::CheckField(NameCheckContext(), field, list, type);
}

// Maps a control id to its edit field, recipient list and MAPI type. For an unknown id, or without
// a document or form server, it returns null and leaves both outputs untouched, so callers must
// test the result before they use them.
CAutoCompleteEdit* CMMSForm::FieldOf(WPARAM id, CRecipientList** list, int* type) {
  CKrDoc* doc = GetKrDoc();
  if (doc == nullptr || doc->GetFormServer() == nullptr) return nullptr;
  switch (id) {
    case IDC_MMS_TO:
      *list = &doc->GetToList();
      *type = MAPI_TO;
      return &m_edTo;
    case IDC_MMS_CC:
      *list = &doc->GetCcList();
      *type = MAPI_CC;
      return &m_edCc;
    case IDC_MMS_BCC:
      *list = &doc->GetBccList();
      *type = MAPI_BCC;
      return &m_edBcc;
    default:
      return nullptr;
  }
}

// Offers the text for later completion: in one field if it is given, in all three if it is null.
// The history gets the entry once in either case, if there is one.
void CMMSForm::Remember(const std::string& text, CAutoCompleteEdit* field) {
  const CString entry(text.c_str());
  if (field != nullptr) {
    field->AddKeyword(entry);
  } else {
    m_edTo.AddKeyword(entry);
    m_edCc.AddKeyword(entry);
    m_edBcc.AddKeyword(entry);
  }
  if (m_pHistory) m_pHistory->Add(entry);
}

// Answers whether an entry is acceptable: 1 to accept, 0 to refuse. An exception counts as a
// refusal.
LRESULT CMMSForm::OnContactValidate(WPARAM wparam, LPARAM lparam) {
  MMS_TRACE("CMMSForm::OnContactValidate", "%s", "CMMSForm::OnContactValidate");
  try {
    const std::string text = lparam != 0 ? reinterpret_cast<const char*>(lparam) : "";
    // While composing is not allowed, the entry is accepted unchecked and remembered for all
    // fields. If only validation is switched off, it is accepted without being remembered.
    if (!m_bAllowComposing || !m_bValidateEntries) {
      if (!m_bAllowComposing) Remember(text, nullptr);
      MMS_TRACE("CMMSForm::OnContactValidate", "%s", "Not initialized");
      UpdateTotalLabel();
      return 1;
    }
    CRecipientList* list = nullptr;
    int type = 0;
    CAutoCompleteEdit* field = FieldOf(wparam, &list, &type);
    if (field == nullptr) return 0;
    CRecipient* found = list->FindRecipient(text);
    if (found == nullptr) {
      // A text the list does not know is acceptable only if it converts to a number; an empty
      // result means it does not.
      const std::string number = Convert(text);
      if (number.empty()) return 0;
      // release() hands the new recipient over to the list, so it must not be deleted here.
      list->AddRecipient(NumberRecipient(GetFormObject(), text, number, type).release(), FALSE, "",
                         type);
      MMS_TRACE("CMMSForm::OnContactValidate", "%s", "Resolved as manually written number");
    } else if (found->IsDistList()) {
      // One member with a sendable number is enough, and the loop stops at the first one found. An
      // empty distribution list leaves the value false and is refused.
      bool any = false;
      for (int i = 0; i < found->GetDLMemberCount() && !any; ++i)
        any = !recipient_names::SendableNumber(found->GetDLMember(i)->GetSelectedNumber(),
                                               OwnNumber())
                   .empty();
      if (!any) return 0;
    } else if (found->GetSelectedNumber().empty() ||
               recipient_names::SendableNumber(found->GetSelectedNumber(), OwnNumber()).empty()) {
      return 0;
    }
    Remember(text, field);
    UpdateTotalLabel();
    return 1;
  } catch (...) {
    MMS_TRACE("CMMSForm::OnContactValidate", "%s", "Ooops");
    return 0;
  }
}

LRESULT CMMSForm::OnContactDetails(WPARAM wparam, LPARAM lparam) {
  MMS_TRACE("CMMSForm::OnContactDetails", "%s", "CMMSForm::OnContactDetails");
  try {
    CRecipientList* list = nullptr;
    int type = 0;
    if (FieldOf(wparam, &list, &type) == nullptr || lparam == 0) return 0;
    // Details exist only for an entry the list already knows; a text that has not been resolved
    // ends here without a message.
    CRecipient* r = list->FindRecipient(reinterpret_cast<const char*>(lparam));
    if (r == nullptr) return 0;
    std::vector<BYTE> id;
    if (r->GetEntryIdBinary(id) != S_OK || id.empty()) return 0;
    KrFormObject* form = GetFormObject();
    CComPtr<IAddrBook> book;
    if (form->OpenAddressBook(m_hWnd, &book.p) != S_OK || !book) return 0;
    // The structure only points into the id vector, which therefore has to stay alive and
    // unchanged until the last call that uses it.
    SBinary entry{static_cast<ULONG>(id.size()), id.data()};
    CComPtr<IUnknown> opened;
    // The entry is opened once beforehand to see that it can be reached. The object itself is not
    // used further and is released when its pointer goes out of scope; the details call works from
    // the id.
    const HRESULT hr = MapiUtils::OpenABEntry(book, entry, nullptr, &opened.p);
    if (hr != S_OK) {
      MMS_TRACE("CMMSForm::OnContactDetails", "Failed to open PABEntry: 0x%08lx",
                static_cast<unsigned long>(hr));
      return 0;
    }
    const HRESULT shown = form->CmdAddressDetails(static_cast<ULONG>(id.size()),
                                                  reinterpret_cast<LPENTRYID>(id.data()), m_hWnd);
    MMS_TRACE("CMMSForm::OnContactDetails", "Failed to display the PAB-properties: 0x%08lx",
              static_cast<unsigned long>(shown));
  } catch (...) {
    MMS_TRACE("CMMSForm::OnContactDetails", "%s", "Ooops");
  }
  return 0;
}

LRESULT CMMSForm::OnAutoCompleteDelKeywordReq(WPARAM wparam, LPARAM lparam) {
  try {
    const std::string text = lparam != 0 ? reinterpret_cast<const char*>(lparam) : "";
    MMS_TRACE("CMMSForm::OnAutoCompleteDelKeywordReq", "Keyword: %s", text.c_str());
    CRecipientList* list = nullptr;
    int type = 0;
    if (CAutoCompleteEdit* field = FieldOf(wparam, &list, &type)) {
      // The recipient leaves the document's list together with the keyword, so an entry deleted
      // from the suggestions is not kept as a recipient.
      list->RemoveRecipient(text);
      field->RemoveKeyword(CString(text.c_str()));
    }
  } catch (...) {
    MMS_TRACE("CMMSForm::OnAutoCompleteDelKeywordReq", "%s", "Ooops");
  }
  return 1;
}

HRESULT CMMSForm::ExtractDLMembers(CRecipient* recipient) {
  try {
    // Exceptions end here and become E_FAIL, so that RewriteField and the name check, which both
    // call this for each list, can go on with the next recipient.
    return recipient_names::ExpandDistList(GetFormObject(), m_hWnd, recipient);
  } catch (...) {
    return E_FAIL;
  }
}

HWND CMMSForm::FindAddressBookViewer(bool warn) {
  return recipient_names::FindAddressBookViewer(warn);
}

void CMMSForm::OnAddressBook() {
  RunAddressBook(KrComposerFrame::kAddressTo, 0);
}

// Lets the user pick recipients and puts the result back into the lists and fields. Depending on
// the preferred address book setting, either the frame shows its own or a component does, which
// exchanges the lists as XML.
void CMMSForm::RunAddressBook(int frameKind, LONG componentFlags) {
  KrFormObject* form = GetFormObject();
  CKrDoc* doc = GetKrDoc();
  KrComposerFrame* frame = GetComposerFrame();
  if (form == nullptr || doc == nullptr || !form->IsSitePresent()) return;
  if (FindAddressBookViewer(true) != nullptr) return;
  if (frame == nullptr) return;
  // Starts as a failure, so if the component can't be obtained the method leaves lists and fields
  // unchanged.
  HRESULT hr = E_FAIL;
  // The form is disabled while the address book is open, so the fields can't be edited under it.
  // It is enabled again before the result is tested, on failure too.
  EnableWindow(FALSE);
  if (KrSettings::GetPreferredAB(1) == 1) {
    hr = frame->ShowAddressBook(frameKind, doc->GetToList(), doc->GetCcList(), doc->GetBccList(),
                                m_edTo.m_hWnd);
  } else {
    std::string xml[3];
    doc->GetToList().GetXml(xml[0]);
    doc->GetCcList().GetXml(xml[1]);
    doc->GetBccList().GetXml(xml[2]);
    IKrAddressBook* book = nullptr;
    // The component is fetched on first use and kept in the member, which the name check shares
    // through its context. The interface queried from it is counted separately and released after
    // the call.
    if (m_pAddressBook == nullptr) frame->GetAddressBook(&m_pAddressBook);
    if (m_pAddressBook != nullptr &&
        m_pAddressBook->QueryInterface(IID_IKrAddressBook, reinterpret_cast<void**>(&book)) ==
            S_OK &&
        book != nullptr) {
      BSTR texts[3] = {platform::com::BstrFromAnsi(xml[0]), platform::com::BstrFromAnsi(xml[1]),
                       platform::com::BstrFromAnsi(xml[2])};
      // The strings go in by address and come back with the user's choice in the same variables,
      // so they are freed only after they have been read.
      hr = book->ShowAddressBook(componentFlags, &texts[0], &texts[1], &texts[2]);
      book->Release();
      if (hr == S_OK) {
        CRecipientList* lists[3] = {&doc->GetToList(), &doc->GetCcList(), &doc->GetBccList()};
        for (int i = 0; i < 3; ++i) {
          const std::string back = platform::com::AnsiFromBstr(texts[i]);
          // An empty or unreadable answer means an empty list. The old recipients must not stay,
          // or they would contradict what was chosen in the address book.
          if (back.empty() || lists[i]->LoadXml(back) != S_OK) lists[i]->RemoveAll();
        }
      }
      for (BSTR text : texts) SysFreeString(text);
    }
  }
  EnableWindow(TRUE);
  if (hr != S_OK) return;
  // Lists first, then fields: the texts are rebuilt from the new lists. Recipients chosen for a
  // hidden row are dropped by the emptying step, and the total is updated last so that it counts
  // the final state.
  RewriteField(m_edTo, doc->GetToList());
  if (m_bShowCc) RewriteField(m_edCc, doc->GetCcList());
  if (m_bShowBcc) RewriteField(m_edBcc, doc->GetBccList());
  EmptyHiddenLists();
  UpdateTotalLabel();
}
