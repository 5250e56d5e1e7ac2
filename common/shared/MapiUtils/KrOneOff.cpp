/*
 * Builds a one-off entry id for a phone number in one straight run of MAPI calls: it forms a
 * display name and address, checks that the session has a default store, opens the address book
 * and asks it for the id. A step that fails ends the run with the pair (0, null), and so does an
 * exception. On success the buffer passes to the caller, while the store and the address book are
 * released here.
 */
#include "common/shared/MapiUtils/KrOneOff.h"

#include "common/shared/MapiUtils/CMsgStoreWrapper.h"
#include "common/shared/Utils/DiagnosticNames.h"
#include "common/shared/trace/WriteTrace.h"

namespace MapiUtils {
namespace KrMapi {

namespace {

constexpr const char* kMethod = "MapiUtils::KrMapi::CreateOneOff";

void LogFailure(const char* format, HRESULT hr) {
  auto record = KR_TRACE_RECORD(4, kMethod);
  WriteTrace(&record, format, GetKrErrorName(hr).c_str());
}

}  // namespace

std::pair<ULONG, LPENTRYID> CreateOneOff(IMAPISession* session, const std::string& number,
                                         const std::string& addressType) {
  const std::pair<ULONG, LPENTRYID> none{0, nullptr};
  try {
    std::string name = number.empty() ? std::string("temp") : number;
    std::string address = name + "@" + kKrOneOffDomain;

    CMsgStoreWrapper stores;
    HRESULT hr = stores.Initialize(session);
    if (FAILED(hr)) {
      LogFailure("Failed to initialize the store: %s", hr);
      return none;
    }
    IMsgStore* store = nullptr;
    hr = stores.OpenDefaultStore(&store);
    if (FAILED(hr)) {
      LogFailure("Failed to open the default msgstore: %s", hr);
      return none;
    }
    // Only a check that the profile has a usable default store.
    if (store != nullptr) store->Release();

    IAddrBook* addrBook = nullptr;
    hr = session->OpenAddressBook(0, nullptr, 0, &addrBook);
    if (FAILED(hr) || addrBook == nullptr) {
      // A call that succeeds but leaves the pointer null is logged as E_FAIL, since hr would then
      // name a success.
      LogFailure("Failed to open the addressbook: %s", FAILED(hr) ? hr : E_FAIL);
      return none;
    }
    ULONG size = 0;
    LPENTRYID entryId = nullptr;
    hr = addrBook->CreateOneOff(name.data(), const_cast<char*>(addressType.c_str()), address.data(),
                                MAPI_SEND_NO_RICH_INFO, &size, &entryId);
    addrBook->Release();
    if (FAILED(hr)) {
      LogFailure("Failed to create a one-off entryId: %s", hr);
      if (entryId != nullptr) MAPIFreeBuffer(entryId);
      return none;
    }
    return {size, entryId};
  } catch (...) {
    return none;
  }
}

}  // namespace KrMapi
}  // namespace MapiUtils
