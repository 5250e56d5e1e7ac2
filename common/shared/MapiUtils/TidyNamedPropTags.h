// The eleven named properties the submit writes on one item, resolved once: the tags, the item
// they belong to, and the writes of one submit.
//
// Lives on the stack of one submit command, on the thread that owns the item.
#pragma once

#include <string>

#include "common/shared/MapiUtils/TidyMAPIBuffer.h"
#include "platform/framework/atl_base.h"
#include "platform/mapi/mapi.h"

class TidyNamedPropTags {
 public:
  // The ids resolved, in the order of the tag array.
  static constexpr LONG kResolved[] = {0x8004, 0x8006, 0x8008, 0x8010, 0x8012, 0x8014,
                                       0x8016, 0x8018, 0x8026, 0x8028, 0x8030};
  static constexpr int kResolvedCount = 11;

  explicit TidyNamedPropTags(IMAPIProp* message = nullptr);
  ~TidyNamedPropTags();
  TidyNamedPropTags(const TidyNamedPropTags&) = delete;
  TidyNamedPropTags& operator=(const TidyNamedPropTags&) = delete;

  // Keeps the message and resolves the names; S_OK even when resolving fails (the unresolved
  // tags are then unusable).
  HRESULT Attach(IMAPIProp* message);
  // GetIDsFromNames of the eleven names with MAPI_CREATE.
  HRESULT ResolveNamedProps();
  // The resolved, untyped tag of the id (GUID and kind are not looked at); 0 and E_INVALIDARG in
  // *result for an id outside the eleven.
  ULONG GetNamedTag(const GUID& guid, ULONG kind, LONG id, HRESULT* result = nullptr);
  // The submit's twelve values in one SetProps. A list too long for SetProps is written through a
  // stream; every such list is written, and the first failure is the result. Names the store did
  // not map make it fail before anything is written.
  HRESULT SetMessageProps(const std::string& guid, const std::string& accountId,
                          const std::string& msisdns, const std::string& names,
                          const std::string& statusTexts, const std::string& statusLabels,
                          const std::string& comment, DWORD sendTimeLow, DWORD sendTimeHigh,
                          const std::string& version);
  // One text property through a stream, its terminating zero included.
  HRESULT WriteStreamProperty(IMAPIProp* message, ULONG tag, const std::string& text);

 private:
  TidyPropTagArray m_tags;
  CComPtr<IMAPIProp> m_message;
  bool m_attached = false;
};
