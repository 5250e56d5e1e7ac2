/*
 * Turns the To, Cc and Bcc lists of a composer window into a MAPI address list and converts phone
 * numbers through the country-code wrapper. ConstructAdrlist walks the lists in that order, asks
 * DisplayText for each recipient's text and deep-copies a four-property row into the result;
 * DisplayText in turn uses ConvertNumber as its test for a valid number. Small holder objects own
 * the buffers, so an early return or an exception frees a half-built list. Neither public function
 * lets an exception out: failure shows as null or as an empty string.
 */
#include "formserver/views/CKrDoc.h"

#include <cstring>
#include <vector>

#include "common/shared/trace/WriteTrace.h"
#include "countrycodes/KrCountryCodesWrapper.h"
#include "foundation/settings/KrSettings.h"
#include "platform/mapi/mapi.h"

namespace {

// Name checking keeps a typed name it could not resolve with the recipient's unresolved flag;
// such a recipient gets no row. A recipient model without that flag has no such recipients.
template <typename Recipient>
bool IsUnresolved(const Recipient& recipient) {
  // Decided at compile time: for a Recipient without IsUnresolved the first branch is discarded
  // and never instantiated, which works only because the type is a template parameter.
  if constexpr (requires { recipient.IsUnresolved(); })
    return recipient.IsUnresolved();
  else
    return false;
}

// Frees the list on every path unless it is handed out.
struct AdrListHolder {
  LPADRLIST list = nullptr;
  ~AdrListHolder() {
    if (list) FreePadrlist(list);
  }
  // Clears the member so that the destructor finds null and the caller becomes the owner.
  LPADRLIST Release() {
    LPADRLIST out = list;
    list = nullptr;
    return out;
  }
};

// Frees one MAPI buffer at the end of its scope; MAPIFreeBuffer ignores null, so no test is
// needed.
struct BufferHolder {
  void* p = nullptr;
  ~BufferHolder() { MAPIFreeBuffer(p); }
};

// The entry's display text; false when the recipient has no valid number.
bool DisplayText(const CRecipient& recipient, const std::string& ownNumber, std::string& text) {
  const std::string name = recipient.GetDisplayName();
  // A name that converts is itself a phone number. It is kept as typed when it has a bracket or is
  // a one-off; otherwise the selected number replaces it.
  if (!ConvertNumber(name, "", ownNumber).empty()) {
    if (name.find('(') != std::string::npos || recipient.IsOneOff())
      text = name;
    else
      text = recipient.GetSelectedNumber();
    return true;
  }
  if (recipient.IsDistList() || recipient.IsOneOff()) {
    text = name;
    return true;
  }
  const std::string& number = recipient.GetSelectedNumber();
  // The conversion is only a test here. The text keeps the number as stored: name "Office" with
  // number "12345678" gives "Office (12345678)".
  if (ConvertNumber(number, "", ownNumber).empty()) return false;
  text = name + " (" + number + ")";
  return true;
}

}  // namespace

CKrDoc::CKrDoc() = default;

CKrDoc::~CKrDoc() = default;

LPADRLIST CKrDoc::ConstructAdrlist(int) {
  KrTraceRecord record = KR_TRACE_RECORD(4, "CKrDoc::ConstructAdrlist");
  WriteTrace(&record, "%s", "CKrDoc::ConstructAdrlist");
  try {
    CRecipientList* lists[] = {&m_toList, &m_ccList, &m_bccList};
    const int count = m_toList.GetCount() + m_ccList.GetCount() + m_bccList.GetCount();
    WriteTrace(&record, "nRecipientCount: %d", count);
    AdrListHolder holder;
    // Sized for every recipient, an upper bound: skipped ones leave unused room at the end, and
    // written cannot pass count.
    const ULONG size = static_cast<ULONG>(CbNewADRLIST(count));
    if (MAPIAllocateBuffer(size, reinterpret_cast<void**>(&holder.list)) != S_OK) return nullptr;
    // Zeroing sets cEntries to 0, so the holder can free the list before the first row is in it.
    std::memset(holder.list, 0, size);
    const std::string ownNumber = KrSettings::GetMsisdnOriginator();
    ULONG written = 0;
    for (int kind = 0; kind < 3; ++kind) {
      CRecipientList& list = *lists[kind];
      for (int i = 0; i < list.GetCount(); ++i) {
        const CRecipient* recipient = list.GetRecipient(i);
        if (!recipient || IsUnresolved(*recipient)) continue;
        WriteTrace(&record, "Recipient: %d - %s", i, recipient->GetDisplayName().c_str());
        std::string text;
        if (!DisplayText(*recipient, ownNumber, text)) continue;

        BufferHolder values;
        if (MAPIAllocateBuffer(4 * sizeof(SPropValue), &values.p) != S_OK) {
          WriteTrace(&record, "%s", "Failed to allocate memory.");
          return nullptr;
        }
        auto* props = static_cast<LPSPropValue>(values.p);
        std::memset(props, 0, 4 * sizeof(SPropValue));
        props[0].ulPropTag = PR_RECIPIENT_TYPE;
        // A To row keeps the recipient's own type; Cc (kind 1) becomes 2, which is MAPI_CC, and
        // Bcc (kind 2) becomes 3, MAPI_BCC.
        props[0].Value.l = kind == 0 ? recipient->GetRecipientType() : kind + 1;
        props[1].ulPropTag = PR_ADDRTYPE;
        props[1].Value.lpszA = const_cast<char*>("SMTP");
        props[2].ulPropTag = PR_DISPLAY_NAME;
        props[2].Value.lpszA = text.data();
        props[3].ulPropTag = PR_ENTRYID;
        // oneOff and stored own the entry id bytes that props[3] points to, so both must live
        // until the row has been duplicated.
        BufferHolder oneOff;
        std::vector<BYTE> stored;
        if (kind == 0) {
          WriteTrace(&record, "Setting recipient: %s as PR_DISPLAY_NAME", text.c_str());
          ULONG cb = 0;
          LPBYTE bytes = nullptr;
          if (m_formServer) m_formServer->CmdCreateOneOff(text, "SMTP", &cb, &bytes);
          oneOff.p = bytes;
          if (bytes && cb) props[3].Value.bin = {cb, bytes};
        } else {
          // The stored id is hex text, two digits to a byte: "0A1F" fills two bytes. When it is
          // empty or does not parse, the property stays with the zero length set above.
          std::string hex = recipient->GetEntryId();
          stored.resize(hex.size() / 2);
          if (!hex.empty() && FBinFromHex(hex.data(), stored.data()))
            props[3].Value.bin = {static_cast<ULONG>(stored.size()), stored.data()};
        }
        LPSPropValue copy = nullptr;
        // The copy takes the strings and the id bytes along in one block, so the row outlives
        // text, oneOff and stored, and FreePadrlist can free it with a single call.
        if (ScDupPropset(4, props, MAPIAllocateBuffer, &copy) != S_OK) {
          WriteTrace(&record, "%s", "Failed to allocate memory.");
          return nullptr;
        }
        holder.list->aEntries[written].cValues = 4;
        holder.list->aEntries[written].rgPropVals = copy;
        // Raised only once the row is complete, so a later failure frees exactly the rows that
        // were filled.
        holder.list->cEntries = ++written;
      }
    }
    return holder.Release();
  } catch (...) {
    return nullptr;
  }
}

std::string ConvertNumber(const std::string& number, const std::string& country,
                          const std::string& ownNumber) {
  try {
    KrCountryCodesWrapper& wrapper = KrCountryCodesWrapper::GetInstance();
    // Bound on first use, from the installation the settings name.
    if (wrapper.GetPath().empty()) wrapper.Initialize(KrSettings::GetAddinKey());
    return KrSettings::GetConvertToMsisdn() != 0
               ? wrapper.ConvertToMsisdn(number, country, ownNumber)
               : wrapper.ConvertToNumber(number, country, ownNumber);
  } catch (...) {
    // An error looks the same to the caller as an invalid number.
    return std::string();
  }
}
