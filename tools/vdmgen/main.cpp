// Writes the folder view file the SMS folders are given: a structured-storage file holding one
// message of the named-view class. Usage: vdmgen <output file>
#include <cstdio>
#include <string>

#include "platform/mapi/mapi.h"

namespace {

// Creates the output file as a structured storage, opens one message on it, sets the message's
// class and body, saves it, then releases everything in reverse order and turns the last HRESULT
// into the exit code.
constexpr const char* kViewClass = "IPM.Microsoft.FolderDesign.NamedView";
constexpr const char* kViewBody =
    "SMS/MMS folder view: the messages with their recipients, send time and status.";

// The cast makes a negative HRESULT print as eight hex digits, so E_FAIL shows as 0x80004005.
int Fail(const char* step, HRESULT hr) {
  std::fprintf(stderr, "vdmgen: %s failed (0x%08X)\n", step, static_cast<unsigned>(hr));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vdmgen <output file>\n");
    return 2;
  }
  IStorage* storage = nullptr;
  // STGM_CREATE replaces an existing file of that name.
  HRESULT hr =
      StgCreateDocfile(argv[1], STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &storage);
  if (FAILED(hr)) return Fail("StgCreateDocfile", hr);
  void* session = nullptr;
  OpenIMsgSession(MAPIGetDefaultMalloc(), 0, &session);
  IMessage* message = nullptr;
  hr = OpenIMsgOnIStg(session, MAPIAllocateBuffer, MAPIAllocateMore, MAPIFreeBuffer,
                      MAPIGetDefaultMalloc(), nullptr, storage, nullptr, 0, 0, &message);
  if (SUCCEEDED(hr)) {
    // lpszA is a non-const pointer, so the constants are copied into writable strings, which must
    // outlive SetProps.
    std::string viewClass = kViewClass, body = kViewBody;
    SPropValue values[2] = {};
    values[0].ulPropTag = PR_MESSAGE_CLASS;
    values[0].Value.lpszA = viewClass.data();
    values[1].ulPropTag = PR_BODY;
    values[1].Value.lpszA = body.data();
    hr = message->SetProps(2, values, nullptr);
    if (SUCCEEDED(hr)) hr = message->SaveChanges(0);
    message->Release();
  }
  // Failures above fall through to here with hr kept, so cleanup runs either way.
  CloseIMsgSession(session);
  storage->Release();
  return FAILED(hr) ? Fail("writing the view message", hr) : 0;
}
