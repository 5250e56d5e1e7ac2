// A second process on the same profile, for the two-process tests. Commands:
//   mapi_peer write <subject>          creates a message in the inbox, prints its entry id (hex)
//   mapi_peer retitle <hex id> <text>  opens a message, sets its subject and saves it
// Exit status 0 on success; the failing HRESULT is printed otherwise.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/mapi/mapi.h"

namespace {

// Runs one operation on one message from a process of its own. main starts MAPI, logs on to the
// default profile and picks the branch for the command; inside a branch one HRESULT runs through
// calls that each require SUCCEEDED, so the first failure skips the rest and is the one Fail
// prints. Errors go to stderr and the new message's id to stdout, so a caller can read the id by
// itself. That id is in the form that retitle takes as its first argument.
int Fail(const char* what, HRESULT hr) {
  std::fprintf(stderr, "%s failed: 0x%08X\n", what, static_cast<unsigned>(hr));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Status 2 means wrong usage, apart from 1 for a failed call. argc counts the program name, so 3
  // is a command with one argument.
  if (argc < 3) return 2;
  if (HRESULT hr = MAPIInitialize(nullptr); FAILED(hr)) return Fail("MAPIInitialize", hr);
  IMAPISession* session = nullptr;
  if (HRESULT hr = MAPILogonEx(0, nullptr, nullptr,
                               MAPI_EXTENDED | MAPI_USE_DEFAULT | MAPI_ALLOW_OTHERS, &session);
      FAILED(hr))
    return Fail("MAPILogonEx", hr);
  int status = 0;
  std::string command = argv[1];
  if (command == "write") {
    // These pointers start as null because the cleanup below runs after a failure at any step and
    // then meets the ones that were never filled.
    IMAPITable* stores = nullptr;
    LPSRowSet rows = nullptr;
    IMsgStore* store = nullptr;
    ULONG cb = 0;
    LPENTRYID inbox_id = nullptr;
    IMAPIFolder* inbox = nullptr;
    IMessage* message = nullptr;
    ULONG type = 0;
    HRESULT hr = session->GetMsgStoresTable(0, &stores);
    if (SUCCEEDED(hr)) hr = HrQueryAllRows(stores, nullptr, nullptr, nullptr, 0, &rows);
    if (SUCCEEDED(hr))
      hr =
          session->OpenMsgStore(0, rows->aRow[0].lpProps[0].Value.bin.cb,
                                reinterpret_cast<LPENTRYID>(rows->aRow[0].lpProps[0].Value.bin.lpb),
                                nullptr, MDB_WRITE, &store);
    if (SUCCEEDED(hr))
      hr = store->GetReceiveFolder(const_cast<char*>("IPM.Note"), 0, &cb, &inbox_id, nullptr);
    if (SUCCEEDED(hr))
      hr = store->OpenEntry(cb, inbox_id, &IID_IMAPIFolder, MAPI_MODIFY, &type,
                            reinterpret_cast<IUnknown**>(&inbox));
    if (SUCCEEDED(hr)) hr = inbox->CreateMessage(nullptr, 0, &message);
    SPropValue subject{};
    subject.ulPropTag = PR_SUBJECT;
    subject.Value.lpszA = argv[2];
    if (SUCCEEDED(hr)) hr = HrSetOneProp(message, &subject);
    if (SUCCEEDED(hr)) hr = message->SaveChanges(0);
    LPSPropValue eid = nullptr;
    // The id is asked for only after SaveChanges has succeeded, so a printed id names a message
    // that another process can open.
    if (SUCCEEDED(hr)) hr = HrGetOneProp(message, PR_ENTRYID, &eid);
    if (SUCCEEDED(hr)) {
      // Two digits per byte and one for the terminator: an id of 4 bytes needs 9 characters.
      std::string hex(eid->Value.bin.cb * 2 + 1, '\0');
      HexFromBin(eid->Value.bin.lpb, static_cast<int>(eid->Value.bin.cb), hex.data());
      std::printf("%s\n", hex.c_str());
    } else {
      status = Fail("write", hr);
    }
    MAPIFreeBuffer(eid);
    if (message) message->Release();
    if (inbox) inbox->Release();
    MAPIFreeBuffer(inbox_id);
    if (store) store->Release();
    FreeProws(rows);
    if (stores) stores->Release();
  } else if (command == "retitle" && argc >= 4) {
    // One byte for two digits. An odd text such as "ABC" rounds down to one byte, and FBinFromHex
    // then refuses it.
    std::string bytes(std::strlen(argv[2]) / 2, '\0');
    IMessage* message = nullptr;
    ULONG type = 0;
    // A text that is not hex becomes an HRESULT, so it is reported by the same chain as a failed
    // call.
    HRESULT hr = FBinFromHex(argv[2], reinterpret_cast<LPBYTE>(bytes.data()))
                     ? S_OK
                     : MAPI_E_INVALID_ENTRYID;
    if (SUCCEEDED(hr))
      hr = session->OpenEntry(static_cast<ULONG>(bytes.size()),
                              reinterpret_cast<LPENTRYID>(bytes.data()), &IID_IMessage, MAPI_MODIFY,
                              &type, reinterpret_cast<IUnknown**>(&message));
    SPropValue subject{};
    subject.ulPropTag = PR_SUBJECT;
    subject.Value.lpszA = argv[3];
    if (SUCCEEDED(hr)) hr = HrSetOneProp(message, &subject);
    if (SUCCEEDED(hr)) hr = message->SaveChanges(0);
    if (FAILED(hr)) status = Fail("retitle", hr);
    if (message) message->Release();
  } else {
    // An unknown command, or retitle without its text, still goes through the logoff below.
    status = 2;
  }
  session->Logoff(0, 0, 0);
  session->Release();
  MAPIUninitialize();
  return status;
}
