// An owning list of recipients in the order they were added, with an index by display text (the
// display name, followed by the selected number in brackets unless the recipient is a
// distribution list, a one-off or has no selected number), and its XML form:
//
//   <envelope><header itemcount="n"><item><private .../><public .../></item>...</header></envelope>
//
// Items are written in list order and read in document order, so a list keeps the order the
// user gave it through any number of round trips. Used on one thread; no lock.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/shared/recipient/CRecipient.h"
#include "platform/base/types.h"

class CRecipientList {
 public:
  static constexpr int kKeepRecipientType = 666;
  static constexpr int kAlwaysAdd = 1;

  CRecipientList();
  virtual ~CRecipientList();
  CRecipientList(const CRecipientList&) = delete;
  CRecipientList& operator=(const CRecipientList&) = delete;

  int GetCount() const;
  // Owned by the list; null outside the range.
  CRecipient* GetRecipient(int index) const;
  // With copy the list adds a copy and the caller keeps the recipient; without it the list takes
  // the recipient over when it adds it (a recipient not added stays the caller's). A non-empty
  // selected number and a type other than 666 replace the recipient's own. Unless mode is 1 a
  // recipient whose display text is indexed already is not added (0). Position: the one-based
  // place of the added recipient.
  int AddRecipient(CRecipient* recipient, BOOL copy, const std::string& selectedNumber = "",
                   int recipientType = kKeepRecipientType, int mode = kAlwaysAdd,
                   int* position = nullptr);
  // The recipient indexed under the text, else under the text followed by " ()", else null.
  CRecipient* FindRecipient(const std::string& displayText) const;
  void RemoveRecipient(const std::string& displayText);
  void RemoveAll();
  // Without keep, empties this list first; then adds copies of all the other's recipients.
  void Append(const CRecipientList& other, BOOL keep);

  // The display text of a recipient as the index and the recipient fields show it.
  std::string GetDisplayText(const CRecipient& recipient) const;

  // The list as XML text, also saved to the path when one is given. E_FAIL when the document
  // cannot be built or the file cannot be written (the text is then still set when it was made).
  HRESULT GetXml(std::string& xml, const std::string& path = std::string()) const;
  // Replaces the list by the document's items. E_INVALIDARG for an empty text; E_FAIL and the
  // list unchanged when the text does not parse.
  HRESULT LoadXml(const std::string& xml);

 private:
  void Reindex(const std::string& displayText);

  std::string m_displayFormat = "%s (%s)";
  std::vector<std::unique_ptr<CRecipient>> m_recipients;
  std::map<std::string, CRecipient*> m_index;
  char m_separator = ';';
};
