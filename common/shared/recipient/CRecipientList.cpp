/*
 * Keeps recipients in order and finds them by their display text. The vector owns the objects,
 * while the index maps each text to a plain pointer into it, so every removal has to keep the two
 * in step. AddRecipient is the one way in, used by Append and LoadXml as well, and decides on
 * copying and duplicates. GetXml and LoadXml build and walk the document around the items and
 * leave the content of each item to CRecipient. Exceptions are caught in the methods that change
 * or convert the list and become a return value or no change in the answer.
 */
#include "common/shared/recipient/CRecipientList.h"

#include <algorithm>

#include "common/shared/trace/WriteTrace.h"
#include "common/shared/xml/CXmlDocumentWrapper.h"

CRecipientList::CRecipientList() = default;

CRecipientList::~CRecipientList() {
  RemoveAll();
}

int CRecipientList::GetCount() const {
  return static_cast<int>(m_recipients.size());
}

// The list keeps ownership; the pointer is good until that recipient is removed.
CRecipient* CRecipientList::GetRecipient(int index) const {
  if (index < 0 || index >= static_cast<int>(m_recipients.size())) return nullptr;
  return m_recipients[static_cast<size_t>(index)].get();
}

// Gives "Ann (555)", or just "Ann" for a list, a one-off or a recipient without a selected number.
// The text is also the index key, taken when the recipient is added; later changes to name or
// number do not move the key.
std::string CRecipientList::GetDisplayText(const CRecipient& recipient) const {
  const std::string name = recipient.GetDisplayName();
  if (recipient.IsDistList() || recipient.GetSelectedNumber().empty() || recipient.IsOneOff()) {
    return name;
  }
  // "%s (%s)" filled as text: a name may hold a percent sign.
  return name + " (" + recipient.GetSelectedNumber() + ")";
}

// Answers 1 when added and 0 for null, a refused duplicate or an exception. Without copy the list
// owns the caller's object after a 1; a refused duplicate stays with the caller, though its number
// and type may already be changed.
int CRecipientList::AddRecipient(CRecipient* recipient, BOOL copy,
                                 const std::string& selectedNumber, int recipientType, int mode,
                                 int* position) {
  try {
    if (recipient == nullptr) return 0;
    std::unique_ptr<CRecipient> copied;
    CRecipient* target = recipient;
    if (copy) {
      copied = std::make_unique<CRecipient>(recipient);
      target = copied.get();
    }
    if (!selectedNumber.empty()) target->SetSelectedNumber(selectedNumber);
    if (recipientType != kKeepRecipientType) target->SetRecipientType(recipientType);
    // Built after the number is set, since the number is part of the text that decides about
    // duplicates.
    const std::string text = GetDisplayText(*target);
    if (mode != kAlwaysAdd && m_index.count(text) != 0) return 0;
    m_recipients.push_back(copy ? std::move(copied) : std::unique_ptr<CRecipient>(recipient));
    // The pointer stays valid when the vector grows, because only the unique_ptr objects move, not
    // the recipients.
    m_index[text] = target;
    // Counts from 1: the third recipient reports 3, while GetRecipient wants 2 for it.
    if (position != nullptr) *position = static_cast<int>(m_recipients.size());
    return 1;
  } catch (...) {
    return 0;
  }
}

CRecipient* CRecipientList::FindRecipient(const std::string& displayText) const {
  try {
    auto found = m_index.find(displayText);
    if (found != m_index.end()) return found->second;
    found = m_index.find(displayText + " ()");
    if (found != m_index.end()) return found->second;
  } catch (...) {
  }
  return nullptr;
}

void CRecipientList::RemoveRecipient(const std::string& displayText) {
  try {
    auto found = m_index.find(displayText);
    if (found == m_index.end()) {
      KrTraceRecord record = KR_TRACE_RECORD(4, "CRecipientList::RemoveRecipient");
      WriteTrace(&record, "Did not find a matching recipient: %s", displayText.c_str());
      return;
    }
    KrTraceRecord record = KR_TRACE_RECORD(4, "CRecipientList::RemoveRecipient");
    WriteTrace(&record, "Found recipient: %s", displayText.c_str());
    // Saved before the erase, which invalidates the iterator. Comparing pointers rather than texts
    // leaves another recipient with the same text in the list.
    CRecipient* target = found->second;
    m_index.erase(found);
    m_recipients.erase(std::remove_if(m_recipients.begin(), m_recipients.end(),
                                      [target](const auto& r) { return r.get() == target; }),
                       m_recipients.end());
    Reindex(displayText);
  } catch (...) {
  }
}

// A second recipient added under the same text (mode 1) takes the index over; when it goes, the
// one left behind is indexed again so it stays findable.
void CRecipientList::Reindex(const std::string& displayText) {
  // Searches from the end, so the latest one added wins, just as it does when AddRecipient
  // overwrites the entry.
  for (auto it = m_recipients.rbegin(); it != m_recipients.rend(); ++it) {
    if (GetDisplayText(**it) == displayText) {
      m_index[displayText] = it->get();
      return;
    }
  }
}

void CRecipientList::RemoveAll() {
  m_index.clear();
  m_recipients.clear();
}

void CRecipientList::Append(const CRecipientList& other, BOOL keep) {
  try {
    if (&other == this) {
      if (!keep) return;  // emptying itself first would leave nothing to append
      // The count is fixed before the loop, as the list grows while it is read. Going by index
      // also avoids iterators that push_back would invalidate.
      const int count = other.GetCount();
      for (int i = 0; i < count; ++i) {
        AddRecipient(other.GetRecipient(i), TRUE, "", kKeepRecipientType, kAlwaysAdd);
      }
      return;
    }
    if (!keep) RemoveAll();
    for (const auto& recipient : other.m_recipients) {
      AddRecipient(recipient.get(), TRUE, "", kKeepRecipientType, kAlwaysAdd);
    }
  } catch (...) {
  }
}

// An empty path means no file is saved. The text is handed out before saving, so the caller has it
// even when the save fails with E_FAIL.
HRESULT CRecipientList::GetXml(std::string& xml, const std::string& path) const {
  HRESULT hr = S_OK;
  try {
    CXmlDocumentWrapper doc;
    if (!doc.LoadXML("<envelope></envelope>")) return E_FAIL;
    CXmlNodeWrapper root(doc.AsNode(), TRUE);
    if (!root.IsValid()) return E_FAIL;
    CXmlNodeWrapper header(root.InsertNode(1, "header", NODE_ELEMENT), TRUE);
    if (!header.IsValid()) return E_FAIL;
    header.SetLongValue("itemcount", static_cast<LONG>(m_recipients.size()));
    int written = 0;
    for (const auto& recipient : m_recipients) {
      // Appended, so the document keeps the list's order.
      CXmlNodeWrapper item(header.InsertNode(written, "item", NODE_ELEMENT), TRUE);
      ++written;
      if (item.IsValid()) hr = recipient->WriteXml(item);
    }
    xml = doc.GetXML();
    if (!path.empty() && !doc.Save(path)) return E_FAIL;
  } catch (const _com_error& e) {
    return e.Error();
  } catch (...) {
    return E_FAIL;
  }
  return hr;
}

HRESULT CRecipientList::LoadXml(const std::string& xml) {
  if (xml.empty()) return E_INVALIDARG;
  try {
    CXmlDocumentWrapper doc;
    if (!doc.LoadXML(xml)) return E_FAIL;
    // Emptied only after the text has parsed, so malformed XML leaves the old list whole. An
    // exception further on leaves the items read so far.
    RemoveAll();
    CXmlNodeWrapper root(doc.AsNode(), TRUE);
    CXmlNodeWrapper header(root.FindNode("header"), TRUE);
    header.GetValue("itemcount");  // carried for readers that want it; the items count
    CXmlNodeWrapper item(header.GetNode(0), TRUE);
    while (item.IsValid()) {
      // Taken over rather than copied: a copy would drop the folder name that was just read.
      auto recipient = std::make_unique<CRecipient>();
      recipient->ReadXml(item);
      if (AddRecipient(recipient.get(), FALSE, "", kKeepRecipientType, kAlwaysAdd) == 1) {
        // After a 1 the list owns the object; without the release both owners would delete it.
        recipient.release();
      }
      item.SetNode(item.GetNextSibling());
    }
  } catch (const _com_error& e) {
    return e.Error();
  } catch (...) {
    return E_FAIL;
  }
  return S_OK;
}
