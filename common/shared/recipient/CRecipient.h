// One addressee as the composers, the check-names dialog and the address book see it: a contact,
// a distribution list or a typed number, with up to seven numbers by type, the number chosen for
// sending, e-mail addresses, entry identifiers (upper-case hexadecimal texts) and, for a
// distribution list, its expanded members, which it owns.
//
// Used on the thread that owns the list it belongs to; no lock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/shared/xml/CXmlNodeWrapper.h"
#include "platform/base/errors.h"
#include "platform/base/types.h"

// The seven texts a recipient can be built from.
struct RecipientData {
  std::string displayName;
  std::string entryId;
  std::string storeEntryId;
  std::string selectedNumber;
  std::string email1Address;
  std::string email2Address;
  std::string email3Address;
};

// Number types: indexes into the numbers.
enum RecipientNumberType {
  NUMBER_TYPE_NONE = 0,
  NUMBER_TYPE_MOBILE = 1,
  NUMBER_TYPE_CAR = 2,
  NUMBER_TYPE_HOME = 3,
  NUMBER_TYPE_HOME2 = 4,
  NUMBER_TYPE_BUSINESS = 5,
  NUMBER_TYPE_BUSINESS2 = 6,
};

class CRecipient {
 public:
  static constexpr int kNumberCount = 7;

  // Empty (as after Clear), then a copy of the other when there is one.
  explicit CRecipient(const CRecipient* other = nullptr);
  // From the seven texts; "," and ";" in the display name become blanks.
  explicit CRecipient(const RecipientData& data);
  ~CRecipient();
  CRecipient(const CRecipient&) = delete;
  CRecipient& operator=(const CRecipient&) = delete;

  // Every text and number empty, every flag and type 0, parent folder type 1; members deleted.
  void Clear();
  // Clear, then everything but the folder name and the check flag, members included (deep).
  void Copy(const CRecipient* other);

  // The display name without leading blanks.
  std::string GetDisplayName() const;
  // The entry id; normalised: through bytes back to upper-case hexadecimal (any length), empty
  // when the text is not hexadecimal.
  std::string GetEntryId(BOOL normalise = FALSE) const;
  // The entry id as bytes (half the text's length); E_FAIL when the text is not hexadecimal.
  HRESULT GetEntryIdBinary(std::vector<BYTE>& out) const;
  const std::string& GetStoreEntryId() const { return m_storeEntryId; }
  const std::string& GetSelectedNumber() const { return m_selectedNumber; }
  const std::string& GetFolderName() const { return m_folderName; }
  void SetSelectedNumber(const std::string& number) { m_selectedNumber = number; }
  void SetFolderName(const std::string& name) { m_folderName = name; }
  const std::string& GetEmailAddress(int which) const;  // 1 to 3

  // Index 0 to 6; outside: empty text / no change.
  std::string GetNumber(int index) const;
  void SetNumber(int index, const std::string& number);
  // Removes leading and trailing blanks of all seven numbers.
  void TrimNumbers();

  int GetNumberType() const { return m_numberType; }
  void SetNumberType(int type) { m_numberType = type; }
  int GetDisplayType() const { return m_displayType; }
  void SetDisplayType(int type) { m_displayType = type; }
  int GetObjectType() const { return m_objectType; }
  void SetObjectType(int type) { m_objectType = type; }
  int GetRecipientType() const { return m_recipientType; }
  void SetRecipientType(int type) { m_recipientType = type; }
  int GetParentContainer() const { return m_parentContainer; }
  void SetParentContainer(int container) { m_parentContainer = container; }
  int GetParentFolderType() const { return m_parentFolderType; }
  void SetParentFolderType(int type) { m_parentFolderType = type; }
  BOOL IsResolved() const { return m_resolved; }
  void SetResolved(BOOL resolved) { m_resolved = resolved; }
  BOOL IsOneOff() const { return m_oneOff; }
  void SetOneOff() { m_oneOff = 1; }
  BOOL IsConfirmed() const { return m_confirmed; }
  void SetConfirmed(BOOL confirmed) { m_confirmed = confirmed; }
  // A typed name that name checking could not resolve and kept as typed: shown as plain text,
  // never written as a row of the item's recipient table. Not carried by the XML form.
  BOOL IsUnresolved() const { return m_unresolved; }
  void SetUnresolved(BOOL unresolved) { m_unresolved = unresolved; }
  BOOL GetCheckFlag() const { return m_check; }
  void SetCheckFlag(BOOL check) { m_check = check; }

  // With force, first becomes a mail user (display type 0, object type 6).
  BOOL IsMailUser(BOOL force = FALSE);
  BOOL IsDistList() const;

  // Takes the member over (null is ignored); its selected number becomes its mobile number.
  void AddDLMember(CRecipient* member);
  int GetDLMemberCount() const;
  CRecipient* GetDLMember(int index) const;
  void RemoveAllDLMembers();

  // The item element's private and public children; both return S_OK. They throw _com_error
  // when the node cannot be written.
  HRESULT WriteXml(CXmlNodeWrapper& item) const;
  HRESULT ReadXml(CXmlNodeWrapper& item);

 private:
  std::string m_displayName;
  std::string m_entryId;
  std::string m_storeEntryId;
  std::string m_selectedNumber;
  std::string m_folderName;
  int m_numberType = 0;
  int m_parentContainer = 0;
  std::string m_numbers[kNumberCount];
  std::string m_email1;
  std::string m_email2;
  std::string m_email3;
  BOOL m_confirmed = 0;
  int m_displayType = 0;
  int m_objectType = 0;
  int m_recipientType = 0;
  BOOL m_resolved = 0;
  int m_parentFolderType = 1;
  BOOL m_oneOff = 0;
  BOOL m_check = 0;
  BOOL m_unresolved = 0;
  std::vector<std::unique_ptr<CRecipient>> m_members;
};
