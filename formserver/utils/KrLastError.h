// The record behind the GetLastError method of the form's MAPI interfaces: the form notes the
// HRESULT of each call (SetLastError), or takes the error of the MAPI object that failed
// (SetLastErrorFromObject), and builds a MAPIERROR from it on request. Each MAPIERROR handed out
// is one MAPIAllocateBuffer block (the record followed by its texts) that the caller frees with
// one MAPIFreeBuffer. Belongs to its form object's thread; never throws.
#pragma once

#include <string>

#include "platform/mapi/mapi.h"
#include "platform/mapi/mapi_interfaces.h"

class KrLastError {
 public:
  // The component name appears in every record handed out (none: empty).
  explicit KrLastError(const char* component);
  KrLastError(const KrLastError&) = delete;
  KrLastError& operator=(const KrLastError&) = delete;
  virtual ~KrLastError();

  // Records the result (0 means no error); drops an object's error kept before. Answers it.
  HRESULT SetLastError(HRESULT result);
  // Records the result together with the failing object's own error (its GetLastError, 8-bit
  // texts). Answers the result.
  HRESULT SetLastErrorFromObject(HRESULT result, IMAPIProp* object);
  // The record for `result` when it is the recorded one (else none and S_OK). MAPI_UNICODE is
  // refused with MAPI_E_BAD_CHARWIDTH and an unwritable out pointer with E_INVALIDARG; both are
  // recorded in place of the earlier result.
  HRESULT GetLastError(HRESULT result, ULONG flags, LPMAPIERROR* error);

  // The string resource id of a result's text: 8000 + its index in the table of known results;
  // others by facility: RPC 8001, NULL and WIN32 8002, any other 8003.
  static ULONG GetErrorStringId(HRESULT result);

 private:
  enum State { kNone = 0, kResult = 1, kObjectError = 2 };
  void FreeObjectError();
  // One block: the record and then its two texts, each placed right after the one before.
  static HRESULT Build(ULONG version, ULONG low_level, ULONG context, const std::string& text,
                       const std::string& component, LPMAPIERROR* error);

  State m_state = kNone;
  HRESULT m_result = S_OK;
  HRESULT m_objectAnswer = S_OK;
  LPMAPIERROR m_objectError = nullptr;
  std::string m_component;
};
