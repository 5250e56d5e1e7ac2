/*
 * Turns a result record of the client core into strings and vectors the list owns. Assign and
 * AssignError both begin with Clear, so nothing of an earlier answer remains, and the user's error
 * message is left alone throughout. Assign takes the error fields before the entries, so they are
 * kept even when the record has no entry array.
 */
#include "common/krserver/scheduling/CScheduledMsgList.h"

#include "clientcore/KrResultRecords.h"

namespace {

// Building a std::string from a null pointer is undefined, so null becomes empty.
std::string Copy(const char* text) {
  return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

void CScheduledMsgList::Clear() {
  m_entries.clear();
  m_isError = false;
  m_bufferLength = 0;
  m_errorLabel.clear();
  m_errorDescription.clear();
}

void CScheduledMsgList::Assign(const clientcore::KRSCHEDULED_LIST_RESULT& result) {
  Clear();
  m_isError = result.IsError != 0;
  m_bufferLength = result.BufferLength > 0 ? static_cast<size_t>(result.BufferLength) : 0;
  m_errorLabel = Copy(result.ErrorLabel);
  m_errorDescription = Copy(result.ErrorMessage);
  if (result.Entries == nullptr) return;
  // A negative count would become a huge size_t and make reserve throw; the loop then runs zero
  // times.
  m_entries.reserve(result.EntryCount > 0 ? static_cast<size_t>(result.EntryCount) : 0);
  for (clientcore::KrSlot i = 0; i < result.EntryCount; ++i) {
    const clientcore::KRSCHEDULED_ENTRY& in = result.Entries[i];
    Entry entry;
    entry.entryText9 = Copy(in.EntryText9);
    entry.entryText4 = Copy(in.EntryText4);
    entry.entryText5 = Copy(in.EntryText5);
    entry.entryText11 = Copy(in.EntryText11);
    entry.entryText10 = Copy(in.EntryText10);
    entry.msgIdHigh = static_cast<int>(in.MsgIdHigh);
    entry.msgIdLow = static_cast<int>(in.MsgIdLow);
    for (clientcore::KrSlot j = 0; j < in.ItemCount && in.Items != nullptr; ++j) {
      const clientcore::KRSCHEDULED_ITEM& item = in.Items[j];
      // The item's slots hold, in order, the number, the status label and the status text.
      entry.recipients.push_back(
          {Copy(item.RecipientItem3), Copy(item.RecipientItem1), Copy(item.RecipientItem2)});
    }
    m_entries.push_back(std::move(entry));
  }
}

void CScheduledMsgList::AssignError() {
  Clear();
  m_isError = true;
}
