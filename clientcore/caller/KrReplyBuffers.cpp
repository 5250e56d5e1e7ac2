/*
 * Prepares reply records whose text pointers lead into buffers owned by the same object, ready to
 * pass to a status export. The base constructor allocates the buffers first; the derived one then
 * frames its record and assigns the buffers by index. The pointers are good only while the reply
 * object lives.
 */
#include "clientcore/caller/KrReplyBuffers.h"

#include <cstdio>

namespace clientcore::caller {

namespace {

// The fields every reply record has: its size, the buffers' length and the request identifier.
template <typename Record>
void FrameRecord(Record& record, ReplyBuffers& buffers) {
  // Record is deduced for each reply type, so this is the size of that very record.
  record.RecordSize = sizeof record;
  record.BufferLength = buffers.Capacity();
  record.GuidBuffer = buffers.Guid();
  record.GuidBufferSize = buffers.GuidSize();
}

}  // namespace

ReplyBuffers::ReplyBuffers(const std::string& guid, size_t texts, size_t capacity, char fill)
    : capacity_(capacity), texts_(texts, std::vector<char>(capacity, fill)) {
  // Cuts an identifier after 39 characters and still terminates it; one of 36 takes 37 of the 40
  // bytes.
  std::snprintf(guid_, sizeof guid_, "%s", guid.c_str());
}

AccountStatusReply::AccountStatusReply(const std::string& guid, size_t capacity, char fill)
    : ReplyBuffers(guid, 17, capacity, fill) {
  // The position here is the buffer index: AccountID gets Text(0), ErrorMessage Text(16). A new
  // entry needs the 17 above raised too, since Text does not check its index.
  char** texts[] = {&record.AccountID,        &record.AccountType,
                    &record.MsisdnOriginator, &record.MSISDN,
                    &record.GroupID,          &record.UserName,
                    &record.UserEmail,        &record.PrepaidBalance,
                    &record.MsgsTotal,        &record.MsgsPeriod,
                    &record.Period,           &record.ReplyOriginator,
                    &record.TextOriginator,   &record.ReplyEmailSenderDomain,
                    &record.ReplyType,        &record.ErrorLabel,
                    &record.ErrorMessage};
  for (size_t i = 0; i < std::size(texts); ++i) *texts[i] = Text(i);
  FrameRecord(record, *this);
}

SendInfoReply::SendInfoReply(const std::string& guid, size_t capacity, char fill)
    : ReplyBuffers(guid, 2, capacity, fill) {
  FrameRecord(record, *this);
  record.ErrorLabel = Text(0);
  record.ErrorMessage = Text(1);
}

MessageStatusReply::MessageStatusReply(const std::string& guid, size_t capacity, char fill)
    : ReplyBuffers(guid, 5, capacity, fill) {
  FrameRecord(record, *this);
  record.StatusLabel = Text(0);
  record.StatusText = Text(1);
  record.RecipientStatuses = Text(2);
  record.ErrorLabel = Text(3);
  record.ErrorMessage = Text(4);
}

ErrorReply::ErrorReply(const std::string& guid, size_t capacity, char fill)
    : ReplyBuffers(guid, 2, capacity, fill) {
  FrameRecord(record, *this);
  record.ErrorLabel = Text(0);
  record.ErrorMessage = Text(1);
}

std::string LastErrorText() {
  // Zeroed, so the text part is empty if the call writes nothing.
  char text[512] = {0};
  int win32 = 0;
  const int number = KrGetLastError(text, &win32);
  return std::to_string(number) + " " + text;
}

}  // namespace clientcore::caller
