/*
 * Holds the data of one addressee and moves it between objects and the XML form. Clear sets the
 * common starting state, on which both constructors and Copy build. Distribution list members are
 * recipients themselves, owned by their parent, and come in through AddDLMember, also when a list
 * is copied. WriteXml and ReadXml mirror each other: texts are escaped on the way out and
 * unescaped on the way in, and the numbers travel as one text separated by semicolons, where the
 * place in the text is the number type.
 */
#include "common/shared/recipient/CRecipient.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "common/shared/Utils/XmlText.h"
#include "common/shared/recipient/CDataText.h"
#include "common/shared/trace/WriteTrace.h"

namespace {

// Each separator is replaced by one blank, so the length stays: "Doe, Jane" becomes "Doe  Jane"
// with two blanks.
std::string NoCommas(std::string name) {
  for (char& c : name) {
    if (c == ',' || c == ';') c = ' ';
  }
  return name;
}

// Strips spaces only, not tabs or line ends; a text of nothing but spaces becomes empty.
std::string TrimBlanks(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// Takes both letter cases and answers -1 for any other character, which the caller must check
// before using the value.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A decimal attribute: leading blanks, a sign and the leading digits count; anything else gives 0.
int ReadInt(const std::string& text) {
  errno = 0;
  long value = std::strtol(text.c_str(), nullptr, 10);
  // long can be wider than int, so the value is clamped rather than cut: "99999999999" gives
  // 2147483647.
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// Text fields are written through here, so that UnwrapCData in ReadXml has the matching escaping
// to undo.
void SetText(CXmlNodeWrapper& node, const char* name, const std::string& value) {
  node.SetValue(name, ReplaceXmlControlChars(WrapCData(value)));
}

}  // namespace

CRecipient::CRecipient(const CRecipient* other) {
  Clear();
  Copy(other);
}

// Only the texts are filled in. The display type stays 0 from Clear, which IsMailUser already
// takes for a mail user.
CRecipient::CRecipient(const RecipientData& data) {
  Clear();
  m_displayName = NoCommas(data.displayName);
  m_entryId = data.entryId;
  m_storeEntryId = data.storeEntryId;
  m_selectedNumber = data.selectedNumber;
  m_email1 = data.email1Address;
  m_email2 = data.email2Address;
  m_email3 = data.email3Address;
}

CRecipient::~CRecipient() = default;

void CRecipient::Clear() {
  m_displayName.clear();
  m_entryId.clear();
  m_storeEntryId.clear();
  m_selectedNumber.clear();
  m_folderName.clear();
  for (auto& number : m_numbers) number.clear();
  m_email1.clear();
  m_email2.clear();
  m_email3.clear();
  m_numberType = 0;
  m_displayType = 0;
  m_objectType = 0;
  m_recipientType = 0;
  m_parentContainer = 0;
  m_confirmed = 0;
  m_resolved = 0;
  m_oneOff = 0;
  m_check = 0;
  m_unresolved = 0;
  m_parentFolderType = 1;
  m_members.clear();
}

// A field added to the class needs a line here and in Clear, or copies lose it without notice.
void CRecipient::Copy(const CRecipient* other) {
  Clear();
  if (other == nullptr || other == this) return;
  m_displayName = other->m_displayName;
  m_entryId = other->m_entryId;
  m_storeEntryId = other->m_storeEntryId;
  m_selectedNumber = other->m_selectedNumber;
  m_numberType = other->m_numberType;
  m_displayType = other->m_displayType;
  m_objectType = other->m_objectType;
  m_recipientType = other->m_recipientType;
  m_resolved = other->m_resolved;
  m_parentFolderType = other->m_parentFolderType;
  m_oneOff = other->m_oneOff;
  m_unresolved = other->m_unresolved;
  m_email1 = other->m_email1;
  m_email2 = other->m_email2;
  m_email3 = other->m_email3;
  m_parentContainer = other->m_parentContainer;
  for (int i = 0; i < kNumberCount; ++i) m_numbers[i] = other->m_numbers[i];
  m_confirmed = other->m_confirmed;
  for (const auto& member : other->m_members) {
    // The copy constructor calls Copy again, so nested lists are copied to their full depth.
    // AddDLMember also sets the copy's mobile number and number type from its selected number,
    // whatever the source member held there.
    AddDLMember(new CRecipient(member.get()));
  }
}

std::string CRecipient::GetDisplayName() const {
  const auto first = m_displayName.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : m_displayName.substr(first);
}

// Two characters make one byte, so an odd length fails at once. An empty id is valid and gives
// S_OK with no bytes.
HRESULT CRecipient::GetEntryIdBinary(std::vector<BYTE>& out) const {
  out.clear();
  if (m_entryId.size() % 2 != 0) return E_FAIL;
  std::vector<BYTE> bytes;
  bytes.reserve(m_entryId.size() / 2);
  for (size_t i = 0; i < m_entryId.size(); i += 2) {
    const int high = HexDigit(m_entryId[i]);
    const int low = HexDigit(m_entryId[i + 1]);
    if (high < 0 || low < 0) return E_FAIL;
    // "A7" gives 10 * 16 + 7 = 167.
    bytes.push_back(static_cast<BYTE>(high * 16 + low));
  }
  // The result is handed over only when every digit was good, so a failure leaves the output empty
  // and not half filled.
  out = std::move(bytes);
  return S_OK;
}

std::string CRecipient::GetEntryId(BOOL normalise) const {
  if (!normalise) return m_entryId;
  std::vector<BYTE> bytes;
  // "0a1f" comes back as "0A1F". An empty answer can mean a bad id or an empty one;
  // GetEntryIdBinary tells them apart.
  if (FAILED(GetEntryIdBinary(bytes))) return std::string();
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (BYTE b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
  }
  return text;
}

const std::string& CRecipient::GetEmailAddress(int which) const {
  // Static, because the method returns a reference that must outlive the call.
  static const std::string kNone;
  switch (which) {
    case 1:
      return m_email1;
    case 2:
      return m_email2;
    case 3:
      return m_email3;
    default:
      return kNone;
  }
}

std::string CRecipient::GetNumber(int index) const {
  if (index < 0 || index >= kNumberCount) return std::string();
  return m_numbers[index];
}

void CRecipient::SetNumber(int index, const std::string& number) {
  if (index < 0 || index >= kNumberCount) return;
  m_numbers[index] = number;
}

void CRecipient::TrimNumbers() {
  for (auto& number : m_numbers) number = TrimBlanks(number);
}

// With force the recipient itself is changed, and IsDistList is false afterwards. Without it the
// two tests can overlap: display type 0 with object type 8 answers yes to both.
BOOL CRecipient::IsMailUser(BOOL force) {
  if (force == 1) {
    m_displayType = 0;
    m_objectType = 6;
  }
  return m_displayType == 0 || m_displayType == 6 || m_objectType == 6;
}

BOOL CRecipient::IsDistList() const {
  return m_displayType == 1 || m_displayType == 5 || m_objectType == 8;
}

void CRecipient::AddDLMember(CRecipient* member) {
  if (member == nullptr) return;
  // Ownership is taken before anything else, so the member is deleted if a later step throws; the
  // caller must not delete it.
  std::unique_ptr<CRecipient> owned(member);
  owned->SetNumber(NUMBER_TYPE_MOBILE, owned->GetSelectedNumber());
  owned->SetNumberType(NUMBER_TYPE_MOBILE);
  KrTraceRecord record = KR_TRACE_RECORD(4, "CRecipient::AddDLMember");
  WriteTrace(&record, "Adding dl-member: %s Number: %s", owned->GetDisplayName().c_str(),
             owned->GetSelectedNumber().c_str());
  m_members.push_back(std::move(owned));
}

int CRecipient::GetDLMemberCount() const {
  return static_cast<int>(m_members.size());
}

// The pointer stays owned by this recipient and dangles after RemoveAllDLMembers, Clear or Copy on
// it.
CRecipient* CRecipient::GetDLMember(int index) const {
  if (index < 0 || index >= static_cast<int>(m_members.size())) return nullptr;
  return m_members[static_cast<size_t>(index)].get();
}

void CRecipient::RemoveAllDLMembers() {
  m_members.clear();
}

// Members and the confirmed, resolved, unresolved and check flags are not written, so they do not
// survive a round trip.
HRESULT CRecipient::WriteXml(CXmlNodeWrapper& item) const {
  CXmlNodeWrapper priv(item.InsertNode(1, "private", NODE_ELEMENT), TRUE);
  if (priv.IsValid()) {
    SetText(priv, "entryid", m_entryId);
    SetText(priv, "storeentryid", m_storeEntryId);
    SetText(priv, "foldername", m_folderName);
    priv.SetLongValue("displaytype", m_displayType);
    priv.SetLongValue("objecttype", m_objectType);
    priv.SetLongValue("parentfoldertype", m_parentFolderType);
    priv.SetLongValue("isoneoff", m_oneOff);
    priv.SetLongValue("parentcontainer", m_parentContainer);
    priv.SetLongValue("recipienttype", m_recipientType);
  }
  CXmlNodeWrapper pub(item.InsertNode(1, "public", NODE_ELEMENT), TRUE);
  if (pub.IsValid()) {
    SetText(pub, "displayname", m_displayName);
    SetText(pub, "selectednumber", m_selectedNumber);
    pub.SetLongValue("numbertype", m_numberType);
    std::string numbers;
    // Empty slots are written too, because the position carries the type: a lone mobile number 555
    // becomes ";555;;;;;;".
    for (const auto& number : m_numbers) numbers += number + ";";
    SetText(pub, "numbers", numbers);
    SetText(pub, "email1address", m_email1);
    SetText(pub, "email2address", m_email2);
    SetText(pub, "email3address", m_email3);
  }
  return S_OK;
}

// Does not clear first: when a group is missing, its fields keep their values, and empty number
// entries leave the old number. A fresh recipient is therefore the natural target.
HRESULT CRecipient::ReadXml(CXmlNodeWrapper& item) {
  CXmlNodeWrapper priv(item.FindNode("private"), TRUE);
  if (priv.IsValid()) {
    m_entryId = UnwrapCData(priv.GetValue("entryid"));
    m_storeEntryId = UnwrapCData(priv.GetValue("storeentryid"));
    m_folderName = UnwrapCData(priv.GetValue("foldername"));
    m_displayType = ReadInt(priv.GetValue("displaytype"));
    m_objectType = ReadInt(priv.GetValue("objecttype"));
    m_parentFolderType = ReadInt(priv.GetValue("parentfoldertype"));
    m_oneOff = ReadInt(priv.GetValue("isoneoff"));
    m_parentContainer = ReadInt(priv.GetValue("parentcontainer"));
    m_recipientType = ReadInt(priv.GetValue("recipienttype"));
  }
  CXmlNodeWrapper pub(item.FindNode("public"), TRUE);
  if (pub.IsValid()) {
    m_displayName = UnwrapCData(pub.GetValue("displayname"));
    m_selectedNumber = UnwrapCData(pub.GetValue("selectednumber"));
    m_numberType = ReadInt(pub.GetValue("numbertype"));
    // The numbers are escaped like every other text when written, so they are unescaped too: read
    // as stored, a number holding "&", "'" or a quote would come back with a backslash in it.
    const std::string numbers = UnwrapCData(pub.GetValue("numbers"));
    size_t start = 0;
    // With ";555;;;;;;" the first entry ends at 0 and is empty, and the second runs from 1 to 4
    // and fills slot 1. A start equal to the size is still valid for substr; one beyond it would
    // throw, so the loop stops there.
    for (int i = 0; i < kNumberCount && start <= numbers.size(); ++i) {
      size_t end = numbers.find(';', start);
      if (end == std::string::npos) end = numbers.size();
      const std::string entry = TrimBlanks(numbers.substr(start, end - start));
      if (!entry.empty()) m_numbers[i] = entry;
      start = end + 1;
    }
    m_email1 = UnwrapCData(pub.GetValue("email1address"));
    m_email2 = UnwrapCData(pub.GetValue("email2address"));
    m_email3 = UnwrapCData(pub.GetValue("email3address"));
  }
  return S_OK;
}
