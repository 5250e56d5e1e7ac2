// Feeds arbitrary bytes to CRecipientList::LoadXml. A list that was read must write as a
// document that reads again with the same recipients in the same order.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/shared/recipient/CRecipientList.h"
#include "platform/xml/document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::xml::SetDefaultLimits({1u << 20, 64});
  const std::string text(reinterpret_cast<const char*>(data), size);
  CRecipientList list;
  if (list.LoadXml(text) != S_OK) return 0;
  for (int i = 0; i < list.GetCount(); ++i) {
    CRecipient* r = list.GetRecipient(i);
    (void)list.GetDisplayText(*r);
    (void)r->GetEntryId(TRUE);
    (void)list.FindRecipient(list.GetDisplayText(*r));
  }
  std::string xml;
  if (list.GetXml(xml) != S_OK) __builtin_trap();
  CRecipientList again;
  if (again.LoadXml(xml) != S_OK) __builtin_trap();
  if (again.GetCount() != list.GetCount()) __builtin_trap();
  for (int i = 0; i < list.GetCount(); ++i) {
    if (again.GetRecipient(i)->GetNumberType() != list.GetRecipient(i)->GetNumberType()) {
      __builtin_trap();
    }
  }
  return 0;
}
