// Address-book entries and distribution lists as CRecipient objects.
#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include "common/shared/MapiUtils/MapiUtils.h"
#include "common/shared/MapiUtils/TidyMAPIBuffer.h"
#include "common/shared/Utils/DiagnosticNames.h"
#include "common/shared/recipient/CRecipient.h"
#include "common/shared/trace/WriteTrace.h"
#include "platform/framework/atl_base.h"

namespace MapiUtils::KrMapi {

namespace {

constexpr const char* kConstruct = "MapiUtils::KrMapi::ConstructRecipient";
constexpr const char* kRecurse = "MapiUtils::KrMapi::RecurseDistList";

// Strips spaces only, not tabs or line breaks; text made up of spaces becomes empty.
std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string Upper(std::string text) {
  // The cast matters because toupper is undefined for negative values, which accented characters
  // can have. The length stays the same, so positions found in the result also fit the original
  // text.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The name a contact is shown with: without the "(E-mail)" or "(Business Fax)" suffix Outlook
// adds, and never a bare e-mail address when the contact has a plain name.
std::string CleanDisplayName(std::string name, const std::string& normalizedSubject,
                             bool hasSubject) {
  // Without "@" only suffixes are cut. With it, a plain subject replaces the name; failing that,
  // the text from the last "@" on goes, then anything from the last bracket, so a name followed by
  // a bracketed address leaves the name.
  if (name.find('@') == std::string::npos) {
    std::string upper = Upper(name);
    auto at = upper.find("(EMAIL");
    if (at == std::string::npos) at = upper.find("(E-MAIL");
    if (at != std::string::npos) {
      name.erase(at);
      // Both strings are cut alike so that the fax search below finds positions that are valid in
      // name.
      upper.erase(at);
    }
    auto fax = upper.find("FAX)");
    if (fax != std::string::npos) {
      // Only a bracket that opens before "FAX)" makes a suffix; "FAX)" alone stays in the name.
      auto open = fax == 0 ? std::string::npos : upper.rfind('(', fax - 1);
      // In "Ann Lee (Business Fax)" the bracket is at 8 and "FAX)" at 18, so 18 + 4 - 8 = 14
      // characters go. Trim then removes the space left at the end.
      if (open != std::string::npos) name.erase(open, fax + 4 - open);
    }
  } else if (hasSubject && !normalizedSubject.empty() &&
             normalizedSubject.find('@') == std::string::npos) {
    name = normalizedSubject;
  } else {
    name.erase(name.rfind('@'));
    auto open = name.rfind('(');
    if (open != std::string::npos) name.erase(open);
  }
  return Trim(name);
}

bool IsDistList(LONG displayType, LONG objectType) {
  return displayType == static_cast<LONG>(DT_DISTLIST) ||
         displayType == static_cast<LONG>(DT_PRIVATE_DISTLIST) ||
         objectType == static_cast<LONG>(MAPI_DISTLIST);
}

// One matching type is enough. Recurse asks this before IsDistList, so a row whose two types
// disagree is handled as a user.
bool IsMailUser(LONG displayType, LONG objectType) {
  return displayType == static_cast<LONG>(DT_MAILUSER) ||
         displayType == static_cast<LONG>(DT_REMOTE_MAILUSER) ||
         objectType == static_cast<LONG>(MAPI_MAILUSER);
}

// Compares the whole tag with its type. A column that came back as PT_ERROR therefore isn't found,
// and Recurse skips the row.
const SPropValue* Find(const SRow& row, ULONG tag) {
  for (ULONG i = 0; i < row.cValues; ++i)
    if (row.lpProps[i].ulPropTag == tag) return &row.lpProps[i];
  return nullptr;
}

// Adds the users of a list, and those of the lists nested in it, straight to the one parent, so
// the result is flat. The path holds the ids of the lists now open, from the outermost down to
// this one.
HRESULT Recurse(CRecipient* parent, IAddrBook* addrBook, IMAPISession* session,
                IMAPIContainer* list, std::vector<std::string>& path) {
  // A list already being expanded on this path adds nothing again: the expansion ends.
  std::string listId;
  {
    TidyPropValueArray id;
    // If the id can't be read, listId stays empty, and this list is neither checked against the
    // path nor added to it.
    if (SUCCEEDED(HrGetOneProp(list, PR_ENTRYID, &id)) && id.Get())
      BinToHex(id->Value.bin.cb, id->Value.bin.lpb, listId);
  }
  if (!listId.empty() && std::find(path.begin(), path.end(), listId) != path.end()) {
    auto record = KR_TRACE_RECORD(4, kRecurse);
    WriteTrace(&record, "Distribution list contains itself, not expanded again: %s",
               listId.c_str());
    return S_OK;
  }
  if (!listId.empty()) path.push_back(listId);
  // Takes the id off again on every return and on an exception. A list met twice on separate
  // branches is therefore expanded twice, while A holding B holding A stops at the second A.
  struct PathGuard {
    std::vector<std::string>& path;
    bool pushed;
    ~PathGuard() {
      if (pushed) path.pop_back();
    }
  } guard{path, !listId.empty()};

  CComPtr<IMAPITable> table;
  // With MAPI_DEFERRED_ERRORS a failure may show only at a later call on the table, so the calls
  // below are checked as well.
  HRESULT hr = list->GetContentsTable(MAPI_DEFERRED_ERRORS, &table);
  if (FAILED(hr)) {
    auto record = KR_TRACE_RECORD(4, kRecurse);
    WriteTrace(&record, "GetContentsTable: %s", GetKrErrorName(hr).c_str());
    return hr;
  }
  SizedSPropTagArray(4, columns) = {4, {PR_DISPLAY_TYPE, PR_OBJECT_TYPE, PR_ADDRTYPE, PR_ENTRYID}};
  hr = table->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0);
  ULONG count = 0;
  if (SUCCEEDED(hr)) hr = table->GetRowCount(0, &count);
  // An empty list ends here too, with the success code of GetRowCount.
  if (FAILED(hr) || count == 0) {
    auto record = KR_TRACE_RECORD(4, kRecurse);
    WriteTrace(&record, "GetRowCount: %s ulCount: %d", GetKrErrorName(hr).c_str(),
               static_cast<int>(count));
    return hr;
  }
  // A row that fails is skipped and the walk goes on. Each row overwrites hr, so the function
  // returns the result of the last one.
  for (ULONG i = 0; i < count; ++i) {
    hr = table->SeekRow(BOOKMARK_BEGINNING, static_cast<LONG>(i), nullptr);
    if (FAILED(hr)) continue;
    TidyRowSet rows;
    hr = table->QueryRows(1, 0, &rows);
    if (FAILED(hr) || !rows.Get() || rows->cRows == 0) continue;
    const SRow& row = rows->aRow[0];
    const SPropValue* eid = Find(row, PR_ENTRYID);
    const SPropValue* displayType = Find(row, PR_DISPLAY_TYPE);
    const SPropValue* objectType = Find(row, PR_OBJECT_TYPE);
    if (!eid || !displayType || !objectType) continue;
    const LONG dt = displayType->Value.l;
    const LONG ot = objectType->Value.l;
    if (IsMailUser(dt, ot)) {
      CComPtr<IUnknown> entry;
      hr = OpenPABEntry(addrBook, eid->Value.bin, nullptr, &entry);
      if (FAILED(hr)) {
        auto record = KR_TRACE_RECORD(4, kRecurse);
        WriteTrace(&record, "MapiUtils::OpenPABEntry: %s", GetKrErrorName(hr).c_str());
        continue;
      }
      CComQIPtr<IMAPIProp> props(entry.p);
      CRecipient* member = nullptr;
      // If the entry has no IMAPIProp, props is null and this returns E_INVALIDARG, which is
      // traced below. The final 0 lets in members without a phone number.
      hr = ConstructRecipient(&member, props, nullptr, eid->Value.bin, 0);
      if (SUCCEEDED(hr) && member) {
        parent->AddDLMember(member);
      } else {
        auto record = KR_TRACE_RECORD(4, kRecurse);
        WriteTrace(&record, "CRecipient::ConstructRecipient: %s", GetKrErrorName(hr).c_str());
      }
    } else if (IsDistList(dt, ot)) {
      CComPtr<IUnknown> entry;
      // Asking for IID_IDistList is what makes the static_cast below valid, since the pointer
      // comes back typed as IUnknown.
      hr = OpenPABEntry(addrBook, eid->Value.bin, &IID_IDistList, &entry);
      if (FAILED(hr)) {
        auto record = KR_TRACE_RECORD(4, kRecurse);
        WriteTrace(&record, "MapiUtils::OpenPABEntry: %s", GetKrErrorName(hr).c_str());
        continue;
      }
      hr = Recurse(parent, addrBook, session, static_cast<IDistList*>(entry.p), path);
    } else {
      auto record = KR_TRACE_RECORD(4, kRecurse);
      WriteTrace(&record, "Unknown type");
    }
  }
  return hr;
}

}  // namespace

// Reads the entry's properties in one call, cleans the name, gathers six phone numbers and builds
// the recipient, which the caller then owns. Once the arguments are accepted, *out is null on any
// failure; with E_INVALIDARG it is left untouched.
HRESULT ConstructRecipient(CRecipient** out, IMAPIProp* entry, IMAPIProp* second,
                           const SBinary& entryId, int checkNumbers) {
  auto enter = KR_TRACE_RECORD(4, kConstruct);
  WriteTrace(&enter, "Enter");
  if (!out || (!entry && !second)) return E_INVALIDARG;
  *out = nullptr;
  try {
    // When both objects are given, all properties come from second and entry is not read.
    IMAPIProp* source = second ? second : entry;
    // The code below reads the values by position, so a tag may not be moved or removed without
    // changing those indexes. Repeated tags keep their own places: mobile stands at 8 and 9, which
    // is why numberIndex goes from 8 to 10.
    SizedSPropTagArray(17, tags) = {
        17,
        {PR_ENTRYID, PR_DISPLAY_NAME, PR_NORMALIZED_SUBJECT, PR_STORE_ENTRYID, PR_PARENT_ENTRYID,
         PR_DISPLAY_TYPE, PR_OBJECT_TYPE, PR_MESSAGE_CLASS, PR_MOBILE_TELEPHONE_NUMBER,
         PR_MOBILE_TELEPHONE_NUMBER, PR_CAR_TELEPHONE_NUMBER, PR_HOME_TELEPHONE_NUMBER,
         PR_HOME2_TELEPHONE_NUMBER, PR_BUSINESS_TELEPHONE_NUMBER, PR_BUSINESS2_TELEPHONE_NUMBER,
         PR_BUSINESS_TELEPHONE_NUMBER, PR_BUSINESS2_TELEPHONE_NUMBER}};
    ULONG count = 0;
    TidyPropValueArray props;
    HRESULT hr = source->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, &props);
    // Missing properties give only a warning, so an entry that has few of the 17 still passes.
    if (FAILED(hr)) return hr;
    const SPropValue* p = props.Get();
    if (!p || count < 17) return E_FAIL;

    const bool hasSubject = PROP_TYPE(p[2].ulPropTag) == PT_STRING8;
    const std::string name =
        CleanDisplayName(GetStringProp(p, 1, ""), GetStringProp(p, 2, ""), hasSubject);
    // The fallback 0 equals DT_MAILUSER, so an entry without a display type is not taken for a
    // list on that account.
    LONG displayType = GetLongProp(p, 5, 0);
    LONG objectType = GetLongProp(p, 6, 0);
    // Outlook's contact groups have the message class IPM.DistList. Setting the object type makes
    // IsDistList true for them whatever the display type says.
    if (GetStringProp(p, 7, "").find("DistList") != std::string::npos)
      objectType = static_cast<LONG>(MAPI_DISTLIST);
    // Types 1 to 6: Mobile, Car, Home, Home 2, Business, Business 2.
    std::string numbers[7];
    const int numberIndex[7] = {-1, 8, 10, 11, 12, 13, 14};
    for (int type = 1; type <= 6; ++type) numbers[type] = GetStringProp(p, numberIndex[type], "");
    const std::string storeEntryId = GetBinaryPropHex(p, 3, "");

    // Lists are exempt from the number check. Numbers are trimmed only in this branch, so one of
    // spaces alone counts as missing here, while without the check it is stored as read.
    if (!IsDistList(displayType, objectType) && checkNumbers == 1) {
      bool any = false;
      for (int type = 1; type <= 6; ++type) {
        numbers[type] = Trim(numbers[type]);
        any = any || !numbers[type].empty();
      }
      if (!any) {
        auto record = KR_TRACE_RECORD(4, kConstruct);
        WriteTrace(&record, "Does not hold a valid number.");
        return E_FAIL;
      }
    }
    std::string entryIdText;
    // The stored id is the one passed in, not the one read from the object; a missing PR_ENTRYID
    // is only traced.
    if (FAILED(BinToHex(entryId.cb, entryId.lpb, entryIdText))) return E_FAIL;
    if (PROP_TYPE(p[0].ulPropTag) != PT_BINARY) {
      auto record = KR_TRACE_RECORD(4, kConstruct);
      WriteTrace(&record, "Using EID from Table.");
    }
    // The unique_ptr frees the recipient if a setter below throws. The mobile number goes in here
    // and again as type 1 in the loop.
    auto recipient = std::make_unique<CRecipient>(
        RecipientData{name, entryIdText, storeEntryId, numbers[1], "", "", ""});
    for (int type = 1; type <= 6; ++type) recipient->SetNumber(type, numbers[type]);
    recipient->SetDisplayType(displayType);
    recipient->SetObjectType(objectType);
    *out = recipient.release();
    return S_OK;
  } catch (...) {
    auto record = KR_TRACE_RECORD(5, kConstruct);
    WriteTrace(&record, "Ooops");
    return E_FAIL;
  }
}

HRESULT RecurseDistList(CRecipient* parent, IAddrBook* addrBook, IMAPISession* session,
                        IMAPIContainer* list) {
  auto enter = KR_TRACE_RECORD(4, kRecurse);
  WriteTrace(&enter, "Enter");
  if (!parent || !addrBook || !session || !list) {
    auto record = KR_TRACE_RECORD(4, kRecurse);
    WriteTrace(&record, "E_INVALIDARG");
    return E_INVALIDARG;
  }
  try {
    // Each call starts with an empty path, so the check for lists that contain themselves covers
    // this expansion only. Members added before a failure stay with the parent.
    std::vector<std::string> path;
    return Recurse(parent, addrBook, session, list, path);
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace MapiUtils::KrMapi
