// Test support: address-book entries of the session's address book as its dialogs hand them
// back, looked up by name or made as one-offs.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/shared/MapiUtils/MapiUtils.h"
#include "platform/mapi/address_book_ui.h"
#include "platform/mapi/mapi.h"

namespace fstest {

// The entry the address book resolves the name to, as the address dialog hands it back in the
// given well (an empty entry id and a test failure when the name does not resolve).
inline platform::mapi::AddressEntry ResolvedEntry(IMAPISession* session, const std::string& name,
                                                  ULONG well = MAPI_TO) {
  platform::mapi::AddressEntry entry;
  entry.display_name = name;
  entry.recipient_type = well;
  LPADRBOOK book = nullptr;
  EXPECT_EQ(S_OK, session->OpenAddressBook(0, nullptr, 0, &book));
  if (book == nullptr) return entry;
  ADRLIST* list = nullptr;
  MAPIAllocateBuffer(CbNewADRLIST(1), reinterpret_cast<void**>(&list));
  list->cEntries = 1;
  MAPIAllocateBuffer(sizeof(SPropValue), reinterpret_cast<void**>(&list->aEntries[0].rgPropVals));
  list->aEntries[0].cValues = 1;
  list->aEntries[0].rgPropVals[0].ulPropTag = PR_DISPLAY_NAME;
  list->aEntries[0].rgPropVals[0].Value.lpszA = const_cast<char*>(name.c_str());
  EXPECT_EQ(S_OK, book->ResolveName(0, 0, nullptr, list)) << name;
  const ADRENTRY& e = list->aEntries[0];
  if (LPSPropValue id = PpropFindProp(e.rgPropVals, e.cValues, PR_ENTRYID))
    entry.entry_id.assign(reinterpret_cast<const char*>(id->Value.bin.lpb), id->Value.bin.cb);
  if (LPSPropValue t = PpropFindProp(e.rgPropVals, e.cValues, PR_ADDRTYPE))
    entry.address_type = t->Value.lpszA;
  if (LPSPropValue t = PpropFindProp(e.rgPropVals, e.cValues, PR_DISPLAY_TYPE))
    entry.display_type = static_cast<ULONG>(t->Value.l);
  if (LPSPropValue t = PpropFindProp(e.rgPropVals, e.cValues, PR_OBJECT_TYPE))
    entry.object_type = static_cast<ULONG>(t->Value.l);
  FreePadrlist(list);
  book->Release();
  return entry;
}

// A one-off entry of the address type and address, as typed into the address dialog.
inline platform::mapi::AddressEntry OneOffEntry(IMAPISession* session, const std::string& name,
                                                const std::string& type,
                                                const std::string& address) {
  platform::mapi::AddressEntry entry;
  entry.display_name = name;
  entry.address_type = type;
  entry.email_address = address;
  LPADRBOOK book = nullptr;
  EXPECT_EQ(S_OK, session->OpenAddressBook(0, nullptr, 0, &book));
  if (book == nullptr) return entry;
  ULONG size = 0;
  LPENTRYID id = nullptr;
  std::string n = name, t = type, a = address;
  EXPECT_EQ(S_OK, book->CreateOneOff(n.data(), t.data(), a.data(), 0, &size, &id));
  if (id != nullptr) entry.entry_id.assign(reinterpret_cast<const char*>(id), size);
  MAPIFreeBuffer(id);
  book->Release();
  return entry;
}

// The entry id as the composer keeps it (hexadecimal text).
inline std::string EntryIdHex(const platform::mapi::AddressEntry& entry) {
  std::string hex;
  MapiUtils::BinToHex(static_cast<ULONG>(entry.entry_id.size()),
                      reinterpret_cast<const BYTE*>(entry.entry_id.data()), hex);
  return hex;
}

}  // namespace fstest
