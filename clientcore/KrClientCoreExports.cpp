// The exports of libKrClientCore.so: the shared call frame, the queuing, status, synchronous and
// control exports, and the ordinal table.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "clientcore/KrClientCore.h"
#include "clientcore/KrClientCoreApi.h"
#include "clientcore/KrCoreLog.h"
#include "clientcore/KrErrorState.h"
#include "clientcore/KrRegisterWrapper.h"
#include "clientcore/KrRequests.h"
#include "clientcore/KrResults.h"
#include "clientcore/KrSyncRun.h"
#include "clientcore/KrWireText.h"
#include "legacy/qbase/Exception/QException.h"
#include "platform/module/library.h"

using namespace clientcore;

namespace {

constexpr const char* kNoStructure = "Don't know the data structure.";
constexpr const char* kGuidText = "Wrong size for GUID parameter.";
// Rounds of the registration dialogue before the core gives up on a library that never ends it.
constexpr int kMaxRegistrationRounds = 64;

KrClientCore& Core() {
  return KrClientCore::GetCore();
}

// What a frame writes besides its exception lines.
struct FrameLines {
  bool traces = true;  // "Enter" and "Leave" (the life-cycle exports write their own)
  bool stl = false;    // a standard-library exception is told apart (the queuing exports)
};

// The frame every export shares: entry and leave lines, and no exception reaches the caller.
int Frame(const char* name, const std::function<int()>& body, FrameLines lines = {}) {
  if (lines.traces) CoreLog(KrLogTarget::Thread, 16, name, "Enter");
  try {
    const int result = body();
    // A body that returns 0 gets no "Leave" line, so in the thread log an "Enter" without its
    // "Leave" marks a refused call. The status exports' results of 2 or more count as left
    // normally.
    if (result != 0 && lines.traces) CoreLog(KrLogTarget::Thread, 16, name, "Leave");
    return result;
  } catch (const QException& e) {
    CoreLog(KrLogTarget::Thread, 16, name, "Exception Leave");
    // The first entry was made where the exception was thrown; entries added on the way up, such
    // as StartCore's "StartThreadHandlers", do not replace it. KrGetLastError therefore reports
    // the cause and not the last frame passed.
    const QExceptionInfo& first = e.GetFirstInfo();
    KrSetError(first.GetErrorCode(), first.GetDescription(), first.GetWin32ErrorCode());
    CoreLogException(KrLogTarget::Main, e);
  } catch (const std::exception& e) {
    if (lines.stl) {
      CoreLog(KrLogTarget::Thread, 16, name, "STL Exception Leave");
      CoreLog(KrLogTarget::Main, 1, name, std::string("STL Exception exception: ") + e.what());
    } else {
      CoreLog(KrLogTarget::Thread, 16, name, "Unknown Leave");
      CoreLog(KrLogTarget::Main, 1, name, "Unknown exception.");
    }
    KrSetError(1, "Unknown exception", 0);
  } catch (...) {
    CoreLog(KrLogTarget::Thread, 16, name, "Unknown Leave");
    CoreLog(KrLogTarget::Main, 1, name, "Unknown exception.");
    KrSetError(1, "Unknown exception", 0);
  }
  return 0;
}

// The life-cycle exports write their own entry and leave lines.
constexpr FrameLines kLifeCycle{false, false};

int Fail(int number, const std::string& text) {
  KrSetError(number, text, 0);
  return 0;
}

std::string StructureText(const char* record) {
  return std::string("Don't know the data structure (") + record + ").";
}

// Steps shared by the queuing exports: running, size, GUID buffer, new identifier, queue.
template <typename Record, typename Request>
int QueueExport(const char* name, Record* record, const std::string& size_text,
                bool plain_guid_text) {
  // KrQueryAccountStatus (the one with the plain texts) does not tell standard-library
  // exceptions apart.
  const FrameLines lines{true, !plain_guid_text};
  // The checks run in a fixed order and the first that fails decides the error. The request is
  // built only when all have passed, so a call they refuse queues nothing.
  return Frame(
      name,
      [&]() -> int {
        if (!Core().IsRunning()) return Fail(kErrNotRunning, "Dll is not running");
        if (record == nullptr || record->RecordSize != static_cast<KrSlot>(sizeof(Record))) {
          return Fail(kErrRecordSize, size_text);
        }
        // The identifier needs 36 characters and the closing zero, so 37 is the smallest size that
        // passes; with 36 the zero would land behind the buffer.
        if (record->GuidBufferSize <= 36 || record->GuidBuffer == nullptr) {
          CoreLog(KrLogTarget::Main, 1, name,
                  "Wrong GUID size from client. Size: " + std::to_string(record->GuidBufferSize));
          record->GuidBufferSize = 37;
          return Fail(kErrGuidSize,
                      plain_guid_text ? kGuidText : std::string(kGuidText) + " " + name);
        }
        std::string guid = NewRequestGuidText();
        if (guid.size() != 36) return Fail(kErrCreateGuid, "Can't create GUID");
        auto request = std::make_unique<Request>(Core(), *record);
        // The identifier is in the caller's buffer and in the request before the request is
        // queued: from then on a dispatch thread may work on it, and the export no longer owns it.
        // Copying 37 bytes takes the closing zero along.
        std::memcpy(record->GuidBuffer, guid.c_str(), 37);
        request->Guid = std::move(guid);
        // Queue asks for running a second time, since the threads may have ended after the first
        // check. GuidBuffer is already filled here, so its content counts only when the export
        // returns 1.
        if (!Core().Queue(std::move(request))) return Fail(kErrNotRunning, "Dll is not running");
        return 1;
      },
      lines);
}

// One text to copy: the caller's buffer and the reply's text.
struct TextCopy {
  char* buffer;
  // Points into the reply object and is valid only while that object lives, so the copying must
  // end before the reply is released.
  const std::string* text;
};

// Steps shared by the status exports. `texts` lists the reply's texts and their buffers;
// `integers` copies the rest once everything fits.
template <typename Record, typename Reply>
int StatusExport(const char* name, Record* record, int type_id,
                 const std::function<std::vector<TextCopy>(Reply&)>& texts,
                 const std::function<void(Reply&)>& integers) {
  // Running is not asked for: after KrStartShutdown the status handler still exists, and stored
  // replies can be collected until KrShutdown removes it.
  return Frame(name, [&]() -> int {
    if (record == nullptr || record->RecordSize != static_cast<KrSlot>(sizeof(Record))) {
      return Fail(kErrRecordSize, kNoStructure);
    }
    if (record->GuidBufferSize <= 36 || record->GuidBuffer == nullptr) {
      CoreLog(KrLogTarget::Main, 1, name,
              "Wrong GUID size from client. Size: " + std::to_string(record->GuidBufferSize));
      record->GuidBufferSize = 37;
      return Fail(kErrGuidSize, kGuidText);
    }
    // The search for the closing zero stops at the size the caller gave, so a buffer without one
    // is not read past its end.
    const std::string guid(
        record->GuidBuffer,
        strnlen(record->GuidBuffer, static_cast<size_t>(record->GuidBufferSize)));
    int result = 0;
    bool found = false;
    // The lambda runs under the core's object lock, which keeps Uninitialize from removing the
    // storage during the copying. `exists` is false without a status handler, `found` is false
    // without a matching reply.
    const bool exists = Core().WithStorage([&](KrObjectStorage& storage) {
      // Get hands over ownership of the reply, so each way out that holds one must either put it
      // back or consume it; a plain return would lose it.
      std::unique_ptr<KrRequest> object = storage.Get(guid, type_id);
      if (!object) return;
      found = true;
      auto* reply = dynamic_cast<Reply*>(object.get());
      if (reply == nullptr) {  // cannot happen: the type id names the class
        storage.PutBack(std::move(object));
        found = false;
        return;
      }
      const std::vector<TextCopy> list = texts(*reply);
      size_t longest = 0;
      bool fits = true;
      // All texts are measured before the first is copied, so a call with short buffers changes
      // none of them. A text whose buffer is null still counts, because BufferLength is one size
      // for all.
      for (const TextCopy& t : list) {
        longest = std::max(longest, t.text->size());
        // The text length must be below BufferLength to leave room for the closing zero: 40
        // characters need 41 bytes. The test for 0 or less comes first, as a negative length would
        // become huge in the cast.
        if (record->BufferLength <= 0 ||
            t.text->size() >= static_cast<size_t>(record->BufferLength)) {
          fits = false;
        }
      }
      if (!fits) {
        storage.PutBack(std::move(object));
        // The longest length is returned and the caller adds one for the zero: texts of 12 and 40
        // characters give 40, so 41 bytes are needed. Lengths 0 and 1 are raised to 2, since 0 and
        // 1 already mean failure and success.
        result = static_cast<int>(std::max<size_t>(longest, 2));
        return;
      }
      for (const TextCopy& t : list) {
        if (t.buffer != nullptr) std::memcpy(t.buffer, t.text->c_str(), t.text->size() + 1);
      }
      integers(*reply);
      object.reset();
      // This may have been the last stored reply; during a stop that is the moment the caller is
      // told 99, so the check must follow the removal.
      storage.CheckEmpty();
      result = 1;
    });
    if (!exists) return Fail(kErrNotRunning, "Dll is not running");
    if (!found) {
      CoreLog(KrLogTarget::Main, 1, name, "GUID not found in object container. GUID: " + guid);
      return Fail(kErrGuidNotFound, "GUID not found in object container.");
    }
    return result;
  });
}

// The capacity counts the closing zero: with 40, at most 39 bytes of text are copied. A longer
// text is cut without any sign to the caller, and a null buffer is skipped.
void CopyCut(char* buffer, const std::string& text, size_t capacity) {
  if (buffer == nullptr || capacity == 0) return;
  const size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// Gives a zero-filled buffer of at least `length` bytes: with 1024, a text of 10 characters gets
// 1024 bytes and one of 2000 gets 2001. It comes from calloc and must be released with free; null
// when memory runs out.
char* AllocText(const std::string& text, size_t length) {
  char* p = static_cast<char*>(std::calloc(std::max(length, text.size() + 1), 1));
  if (p != nullptr) std::memcpy(p, text.c_str(), text.size() + 1);
  return p;
}

// Sends message id 0 and empty texts through the call that KrUpdateMsgId uses for a new id.
// Without a status handler WithRerequest does nothing, so the synchronous exports can call this in
// any state.
void ClearRerequestList() {
  Core().WithRerequest([](KrRerequest& r) { r.SetNewMsgId(0, 0, "", "", "", "", 1); });
}

}  // namespace

// Queuing exports.

int KrQueryAccountStatus(KRQUERY_ACCOUNT_STATUS* record) {
  return QueueExport<KRQUERY_ACCOUNT_STATUS, KrRequestAccountStatus>("KrQueryAccountStatus", record,
                                                                     kNoStructure, true);
}

int KrSendMessage(KRSEND_MESSAGE* record) {
  if (record != nullptr && record->RecordSize == KrSendMessageOldSize) {
    // The older form: no FlashMode; GUID buffer and size one slot earlier.
    KRSEND_MESSAGE copy{};
    std::memcpy(&copy, record, KrSendMessageOldSize);
    // After the copy, the last two values of the older form sit one member too early: its GUID
    // pointer under FlashMode, its size under GuidBuffer. The pointer has to be taken before
    // FlashMode is cleared. It still leads to the caller's own buffer, so the identifier arrives
    // there although the record is a copy.
    copy.GuidBuffer = const_cast<char*>(copy.FlashMode);
    copy.GuidBufferSize = reinterpret_cast<KrSlot>(record->GuidBuffer);
    copy.FlashMode = nullptr;
    copy.RecordSize = sizeof(KRSEND_MESSAGE);
    return QueueExport<KRSEND_MESSAGE, KrRequestSendMessage>(
        "KrSendMessage", &copy, StructureText("KRSEND_MESSAGE"), false);
  }
  return QueueExport<KRSEND_MESSAGE, KrRequestSendMessage>("KrSendMessage", record,
                                                           StructureText("KRSEND_MESSAGE"), false);
}

int KrSendMMSMessage(KRSEND_MMS_MESSAGE* record) {
  return QueueExport<KRSEND_MMS_MESSAGE, KrRequestSendMMSMessage>("KrSendMMSMessage", record,
                                                                  kNoStructure, false);
}

int KrAddScheduled(KRADD_SCHEDULED_DETAILS* record) {
  return QueueExport<KRADD_SCHEDULED_DETAILS, KrRequestAddScheduled>(
      "KrAddScheduled", record, StructureText("KRADD_SCHEDULED_DETAILS"), false);
}

int KrChangeScheduled(KRCHANGE_SCHEDULED_DETAILS* record) {
  return QueueExport<KRCHANGE_SCHEDULED_DETAILS, KrRequestChangeScheduled>(
      "KrChangeScheduled", record, StructureText("KRCHANGE_SCHEDULED_DETAILS"), false);
}

int KrDeleteScheduled(KRDELETE_SCHEDULED_DETAILS* record) {
  return QueueExport<KRDELETE_SCHEDULED_DETAILS, KrRequestDeleteScheduled>(
      "KrDeleteScheduled", record, StructureText("KRDELETE_SCHEDULED_DETAILS"), false);
}

int KrGetScheduled(KRGET_SCHEDULED_DETAILS* record) {
  return QueueExport<KRGET_SCHEDULED_DETAILS, KrRequestGetScheduled>(
      "KrGetScheduled", record, StructureText("KRGET_SCHEDULED_DETAILS"), false);
}

int KrUpdate(KRUPDATE_DETAILS* record) {
  return QueueExport<KRUPDATE_DETAILS, KrRequestUpdate>("KrUpdate", record,
                                                        StructureText("KRUPDATE_DETAILS"), false);
}

int KrCapability(KRCAPABILITY_DETAILS* record) {
  return QueueExport<KRCAPABILITY_DETAILS, KrRequestCapability>(
      "KrCapability", record, StructureText("KRCAPABILITY_DETAILS"), false);
}

// Status exports.

int KrGetAccountStatus(KRACCOUNT_STATUS_RESULT* r) {
  // Record, reply class and type id must belong together: with the type id of another class the
  // cast in StatusExport fails and the reply is reported as not found. The lambdas may capture a
  // null r, because they run only after StatusExport has checked it.
  return StatusExport<KRACCOUNT_STATUS_RESULT, KrStatusAccountInfo>(
      "KrGetAccountStatus", r, KrStatusAccountInfoId,
      [r](KrStatusAccountInfo& a) {
        return std::vector<TextCopy>{{r->AccountID, &a.AccountID},
                                     {r->AccountType, &a.AccountType},
                                     {r->MsisdnOriginator, &a.MsisdnOriginator},
                                     {r->MSISDN, &a.MSISDN},
                                     {r->GroupID, &a.GroupID},
                                     {r->UserName, &a.UserName},
                                     {r->UserEmail, &a.UserEmail},
                                     {r->PrepaidBalance, &a.PrepaidBalance},
                                     {r->MsgsTotal, &a.MsgsTotal},
                                     {r->MsgsPeriod, &a.MsgsPeriod},
                                     {r->Period, &a.Period},
                                     {r->ReplyOriginator, &a.ReplyOriginator},
                                     {r->TextOriginator, &a.TextOriginator},
                                     {r->ReplyEmailSenderDomain, &a.ReplyEmailSenderDomain},
                                     {r->ReplyType, &a.ReplyType},
                                     {r->ErrorLabel, &a.ErrorLabel},
                                     {r->ErrorMessage, &a.ErrorMessage}};
      },
      [r](KrStatusAccountInfo& a) {
        r->MessageLength = a.MessageLength;
        r->AllowedToSend = a.AllowedToSend ? 1 : 0;
        r->AllowOriginator = a.AllowOriginator ? 1 : 0;
        r->AllowMsIsdnOriginator = a.AllowMsIsdnOriginator ? 1 : 0;
        r->AllowSignup = a.AllowSignup ? 1 : 0;
        r->IsError = a.IsError;
      });
}

int KrGetMessageStatus(KRMESSAGE_STATUS_RESULT* r) {
  return StatusExport<KRMESSAGE_STATUS_RESULT, KrStatusMessageInfo>(
      "KrGetMessageStatus", r, KrStatusMessageInfoId,
      [r](KrStatusMessageInfo& m) {
        return std::vector<TextCopy>{{r->StatusLabel, &m.StatusLabel},
                                     {r->StatusText, &m.StatusText},
                                     {r->RecipientStatuses, &m.RecipientStatuses},
                                     {r->ErrorLabel, &m.ErrorLabel},
                                     {r->ErrorMessage, &m.ErrorMessage}};
      },
      [r](KrStatusMessageInfo& m) {
        r->MsgIdHigh = m.MsgIdHigh;
        r->MsgIdLow = m.MsgIdLow;
        r->IsError = m.IsError;
      });
}

int KrGetStatusError(KRSTATUS_ERROR_RESULT* r) {
  return StatusExport<KRSTATUS_ERROR_RESULT, KrStatusError>(
      "KrGetStatusError", r, KrStatusErrorId,
      [r](KrStatusError& e) {
        return std::vector<TextCopy>{{r->ErrorLabel, &e.ErrorLabel},
                                     {r->ErrorMessage, &e.ErrorMessage}};
      },
      [](KrStatusError&) {});
}

namespace {
// Three kinds of reply share this record, so the cast goes to their common base
// KrStatusSendInfoBase. The cast alone could not tell them apart; the type id given to the storage
// does.
int SendInfoExport(const char* name, KRSEND_INFO_RESULT* r, int type) {
  return StatusExport<KRSEND_INFO_RESULT, KrStatusSendInfoBase>(
      name, r, type,
      [r](KrStatusSendInfoBase& s) {
        return std::vector<TextCopy>{{r->ErrorLabel, &s.ErrorLabel},
                                     {r->ErrorMessage, &s.ErrorMessage}};
      },
      [r](KrStatusSendInfoBase& s) {
        r->MsgIdHigh = s.MsgIdHigh;
        r->MsgIdLow = s.MsgIdLow;
        r->SendCount = s.SendCount;
        r->IsError = s.IsError;
      });
}
}  // namespace

int KrGetStatusSendMessageInfo(KRSEND_INFO_RESULT* r) {
  return SendInfoExport("KrGetStatusSendMessageInfo", r, KrStatusSendMessageInfoId);
}
int KrAddScheduledStatus(KRSEND_INFO_RESULT* r) {
  return SendInfoExport("KrAddScheduledStatus", r, KrStatusAddScheduledInfoId);
}
int KrChangeScheduledStatus(KRSEND_INFO_RESULT* r) {
  return SendInfoExport("KrChangeScheduledStatus", r, KrStatusChangeScheduledInfoId);
}

int KrDeleteScheduledStatus(KRDELETE_SCHEDULED_RESULT* r) {
  return StatusExport<KRDELETE_SCHEDULED_RESULT, KrStatusDeleteScheduledInfo>(
      "KrDeleteScheduledStatus", r, KrStatusDeleteScheduledInfoId,
      [r](KrStatusDeleteScheduledInfo& d) {
        return std::vector<TextCopy>{{r->DeleteText, &d.DeleteText},
                                     {r->ErrorLabel, &d.ErrorLabel},
                                     {r->ErrorMessage, &d.ErrorMessage}};
      },
      [r](KrStatusDeleteScheduledInfo& d) {
        r->MsgIdHigh = d.MsgIdHigh;
        r->MsgIdLow = d.MsgIdLow;
        r->IsError = d.IsError;
      });
}

int KrUpdateStatus(KRUPDATE_RESULT* r) {
  // An error reply gives 1 too: the return value tells that a reply was collected, and the caller
  // has to read IsError and the error texts as well.
  return StatusExport<KRUPDATE_RESULT, KrStatusUpdateInfo>(
      "KrUpdateStatus", r, KrStatusUpdateInfoId,
      [r](KrStatusUpdateInfo& u) {
        return std::vector<TextCopy>{{r->UpdateText1, &u.UpdateText1},
                                     {r->UpdateText3, &u.UpdateText3},
                                     {r->UpdateText2, &u.UpdateText2},
                                     {r->ErrorLabel, &u.ErrorLabel},
                                     {r->ErrorMessage, &u.ErrorMessage}};
      },
      [r](KrStatusUpdateInfo& u) { r->IsError = u.IsError; });
}

int KrCapabilityStatus(KRCAPABILITY_RESULT* r) {
  return StatusExport<KRCAPABILITY_RESULT, KrStatusCapabilityInfo>(
      "KrCapabilityStatus", r, KrStatusCapabilityInfoId,
      [r](KrStatusCapabilityInfo& c) {
        return std::vector<TextCopy>{{r->ErrorLabel, &c.ErrorLabel},
                                     {r->ErrorMessage, &c.ErrorMessage}};
      },
      [r](KrStatusCapabilityInfo& c) {
        r->Capabilities = c.Capabilities;
        r->IsError = c.IsError;
      });
}

int KrGetScheduledStatus(KRSCHEDULED_LIST_RESULT* r) {
  const char* kName = "KrGetScheduledStatus";
  // Differs from the other status exports in who provides the memory: the buffers are allocated
  // here and stay with the record until KrGetScheduledStatusFreeMem releases them, so there is no
  // short-buffer answer.
  return Frame(kName, [&]() -> int {
    if (r == nullptr || r->RecordSize != static_cast<KrSlot>(sizeof(KRSCHEDULED_LIST_RESULT))) {
      return Fail(kErrRecordSize, kNoStructure);
    }
    // A record that still holds a list or error buffers would lose them: it must be released
    // with KrGetScheduledStatusFreeMem first.
    if (r->Entries != nullptr || r->ErrorLabel != nullptr || r->ErrorMessage != nullptr) {
      // The caller must clear the record before its first use, since leftover pointer values are
      // refused here like a list still held.
      return Fail(kErrListNotFree,
                  "The record still holds a list; release it with KrGetScheduledStatusFreeMem.");
    }
    constexpr size_t kLength = 1024;
    // Here BufferLength is an output: the least size of each text buffer handed out.
    r->BufferLength = kLength;
    r->IsError = 0;
    // No size is consulted for this buffer; it must hold a closing zero or be at least 64 bytes
    // long.
    const std::string guid =
        r->GuidBuffer != nullptr ? std::string(r->GuidBuffer, strnlen(r->GuidBuffer, 64)) : "";
    int result = 0;
    bool found = false;
    const bool exists = Core().WithStorage([&](KrObjectStorage& storage) {
      std::unique_ptr<KrRequest> object = storage.Get(guid, KrStatusGetScheduledInfoId);
      auto* list = dynamic_cast<KrStatusGetScheduledInfo*>(object.get());
      if (list == nullptr) return;
      found = true;
      // The caller cannot size these buffers, so each is made as long as its text needs: a long
      // error text from the server never leaves the reply stuck in the storage.
      // Buffers are handed out only with a list: a failed or repeated call leaves nothing to free.
      r->ErrorLabel = AllocText(list->ErrorLabel, kLength);
      r->ErrorMessage = AllocText(list->ErrorMessage, kLength);
      const size_t count = list->Entries.size();
      // At least one element is allocated, so an empty list still yields a non-null Entries; null
      // then means only that memory ran out. calloc also clears the pointers, so a member that is
      // never filled is null when the list is released.
      auto* entries = static_cast<KRSCHEDULED_ENTRY*>(
          std::calloc(count == 0 ? 1 : count, sizeof(KRSCHEDULED_ENTRY)));
      for (size_t i = 0; i < count && entries != nullptr; ++i) {
        const KrScheduledEntry& e = list->Entries[i];
        KRSCHEDULED_ENTRY& out = entries[i];
        // Texts longer than the buffer length get a buffer of their own size.
        out.EntryText9 = AllocText(e.EntryText9, kLength);
        out.EntryText4 = AllocText(e.EntryText4, kLength);
        out.EntryText5 = AllocText(e.EntryText5, kLength);
        out.EntryText11 = AllocText(e.EntryText11, kLength);
        out.EntryText10 = AllocText(e.EntryText10, kLength);
        out.MsgIdHigh = e.MsgIdHigh;
        out.MsgIdLow = e.MsgIdLow;
        const size_t items = e.Recipients.size();
        out.Items = static_cast<KRSCHEDULED_ITEM*>(
            std::calloc(items == 0 ? 1 : items, sizeof(KRSCHEDULED_ITEM)));
        // The count follows the allocation: without an Items array it is 0, so neither a caller
        // nor the release loop steps through a missing array. EntryCount below keeps the same
        // rule.
        out.ItemCount = out.Items != nullptr ? static_cast<KrSlot>(items) : 0;
        for (size_t j = 0; j < items && out.Items != nullptr; ++j) {
          out.Items[j].RecipientItem3 = AllocText(e.Recipients[j].RecipientItem3, kLength);
          out.Items[j].RecipientItem1 = AllocText(e.Recipients[j].RecipientItem1, kLength);
          out.Items[j].RecipientItem2 = AllocText(e.Recipients[j].RecipientItem2, kLength);
        }
      }
      r->EntryCount = entries != nullptr ? static_cast<KrSlot>(count) : 0;
      r->Entries = entries;
      r->IsError = list->IsError;
      // The reply left the storage with Get and ends here, so a second call for the same GUID
      // finds nothing.
      object.reset();
      storage.CheckEmpty();
      result = 1;
    });
    if (!exists) return Fail(kErrNotRunning, "Dll is not running");
    if (!found) {
      CoreLog(KrLogTarget::Main, 1, kName, "GUID not found in object container. GUID: " + guid);
      return Fail(kErrGuidNotFound, "GUID not found in object container.");
    }
    return result;
  });
}

int KrGetScheduledStatusFreeMem(KRSCHEDULED_LIST_RESULT* r) {
  // The memory belongs to the record and not to the core, so a list can be released after
  // KrShutdown too.
  if (r == nullptr || r->RecordSize != static_cast<KrSlot>(sizeof(KRSCHEDULED_LIST_RESULT))) {
    return Fail(kErrRecordSize, kNoStructure);
  }
  if (r->Entries != nullptr) {
    // The loops go by the counts in the record, so the caller must leave EntryCount, ItemCount and
    // the pointers as they were handed out.
    for (KrSlot i = 0; i < r->EntryCount; ++i) {
      KRSCHEDULED_ENTRY& e = r->Entries[i];
      for (char** p :
           {&e.EntryText9, &e.EntryText4, &e.EntryText5, &e.EntryText11, &e.EntryText10}) {
        std::free(*p);
        *p = nullptr;
      }
      if (e.Items != nullptr) {
        for (KrSlot j = 0; j < e.ItemCount; ++j) {
          std::free(e.Items[j].RecipientItem1);
          std::free(e.Items[j].RecipientItem2);
          std::free(e.Items[j].RecipientItem3);
        }
        std::free(e.Items);
        e.Items = nullptr;
      }
      e.ItemCount = 0;
    }
    std::free(r->Entries);
  }
  // Cleared pointers let the record be passed to KrGetScheduledStatus again, and a second release
  // finds nothing and returns 1. RecordSize keeps its value for the next call.
  r->Entries = nullptr;
  r->EntryCount = 0;
  r->BufferLength = 0;
  std::free(r->ErrorLabel);
  std::free(r->ErrorMessage);
  r->ErrorLabel = nullptr;
  r->ErrorMessage = nullptr;
  return 1;
}

// Control exports.

int KrGetLastError(char* text, int* win32) {
  // Not run through Frame, whose handlers would store a new error over the one being asked for.
  // The return value is the error number itself, not the usual 1 or 0; -1 means the error could
  // not be read.
  CoreLog(KrLogTarget::Thread, 16, "KrGetLastError", "GetError");
  try {
    const KrErrorValue e = KrGetError();
    if (text != nullptr) CopyCut(text, e.text, 512);
    if (win32 != nullptr) *win32 = e.win32;
    return e.number;
  } catch (...) {
    return -1;
  }
}

int KrInitialize(const char* application_key, HWND notify_window, HWND dialog_parent) {
  return Frame(
      "KrInitialize",
      [&]() -> int {
        // StartCore can throw after tearing its objects down; Frame turns this into 0 and a stored
        // error, and nothing of that start blocks another attempt.
        return Core().Initialize(RecordText(application_key), notify_window, dialog_parent);
      },
      kLifeCycle);
}

int KrStartShutdown() {
  // Returns only when the dispatcher and the status handler have ended their threads. The result
  // is 0 when the core was no longer running, yet threads that ended by themselves are still
  // joined.
  return Frame(
      "KrStartShutdown", [&]() -> int { return Core().StartShutdown(); }, kLifeCycle);
}

int KrShutdown() {
  // Refused while the core runs, so KrStartShutdown has to come first. It removes the status
  // handler, so replies not collected by then are out of reach.
  return Frame(
      "KrShutdown", [&]() -> int { return Core().Shutdown(); }, kLifeCycle);
}

int KrSetTestLog(const char* path) {
  try {
    // Failures give 0 without storing an error, so KrGetLastError does not speak of this call.
    return path != nullptr && Core().SetTestLog(path) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int KrUpdateMsgId(DWORD low, LONG high, const char* language, const char* ip_address,
                  const char* application_id, const char* account_id) {
  try {
    // Without a status handler the new id is dropped. The export returns 1 in that case and after
    // an exception too, so its result tells the caller nothing.
    Core().WithRerequest([&](KrRerequest& r) {
      r.SetNewMsgId(low, high, RecordText(account_id), RecordText(language), RecordText(ip_address),
                    RecordText(application_id), 1);
    });
  } catch (...) {
  }
  return 1;
}

// Synchronous exports.

int KrChangeAccountDetails(KRCHANGE_ACCOUNT_DETAILS* record,
                           KRCHANGE_ACCOUNT_DETAILS_RESULT* result) {
  return Frame("KrChangeAccountDetails", [&]() -> int {
    if (record == nullptr || record->RecordSize != sizeof(KRCHANGE_ACCOUNT_DETAILS)) {
      return Fail(kErrRecordSize, StructureText("KRCHANGE_ACCOUNT_DETAILS"));
    }
    if (result == nullptr || result->RecordSize != sizeof(KRCHANGE_ACCOUNT_DETAILS_RESULT)) {
      return Fail(kErrRecordSize, StructureText("KRCHANGE_ACCOUNT_DETAILS_RESULT"));
    }
    ClearRerequestList();
    KrRegistry* registry = Core().Registry();
    // Null only before settings were first loaded; KrShutdown keeps the registry object. So this
    // asks for settings, not for running threads, and also passes after a shutdown.
    if (registry == nullptr) return Fail(kErrNotRunning, "Dll is not running");
    KrRequestChangeAccountDetails request(Core(), *record);
    KrHttpSender sender(*registry, nullptr, Core().dialog_parent());
    if (RequestChangeAccountDetails(request, sender) == 0) {
      return Fail(kErrRequestFailed, "Failed to change account details.");
    }
    CopyCut(result->ChangeResult, request.ChangeResult, 1000);
    CopyCut(result->ErrorLabel, request.ErrorLabel, 1000);
    CopyCut(result->ErrorMessage, request.ErrorMessage, 1000);
    // A return of 1 says only that the request did not fail as a whole; the caller still has to
    // look at IsError.
    result->IsError = request.IsError;
    return 1;
  });
}

int KrRegister(KRSEND_REGISTRATION* record, KRREGISTRATION_RESULT* result) {
  return Frame("KrRegister", [&]() -> int {
    if (record == nullptr || record->RecordSize != sizeof(KRSEND_REGISTRATION)) {
      return Fail(kErrRecordSize, StructureText("KRSEND_REGISTRATION"));
    }
    if (result == nullptr || result->RecordSize != sizeof(KRREGISTRATION_RESULT)) {
      return Fail(kErrRecordSize, StructureText("KRREGISTRATION_RESULT"));
    }
    ClearRerequestList();
    KrRegistry* registry = Core().Registry();
    if (registry == nullptr) return Fail(kErrNotRunning, "Dll is not running");
    KrRequestRegister request(Core(), *record);
    KrHttpSender sender(*registry, nullptr, Core().dialog_parent());
    const auto convert = [](const std::string& n) { return Core().ConvertToMsisdn(n); };
    if (RequestRegister(request, sender, convert) == 0) {
      return Fail(kErrRequestFailed, "Failed to register.");
    }
    // The id is checked before `result` is touched, because it becomes the name of a settings key
    // further down. An empty id passes: there is then no account to store.
    if (!request.AccountID.empty() && !KrRegistry::IsValidAccountKeyName(request.AccountID)) {
      CoreLog(KrLogTarget::Main, 1, "KrRegister", "Account id refused: " + request.AccountID);
      return Fail(kErrRequestFailed, "Failed to register: the account id is not usable.");
    }
    result->RegisterResult1 = request.RegisterResult1;
    CopyCut(result->RegisterResultText1, request.RegisterResultText1, 1000);
    result->RegisterResult2 = request.RegisterResult2;
    CopyCut(result->RegisterResultText2, request.RegisterResultText2, 1000);
    CopyCut(result->AuthId, request.AuthId, 1000);
    CopyCut(result->AccountID, request.AccountID, 1000);
    CopyCut(result->RegisterResultText3, request.RegisterResultText3, 1000);
    // Stored last, after the answer has been copied. If the settings write throws, Frame returns 0
    // although `result` is already filled.
    if (!request.AccountID.empty()) registry->SetAuthId(request.AccountID, request.AuthId);
    return 1;
  });
}

namespace {

const char* ActionName(KrSlot code) {
  switch (code) {
    case KRACTION_FINISH:
      return "KRACTION_FINISH";
    case KRACTION_REGISTER:
      return "KRACTION_REGISTER";
    case KRACTION_VALIDATE:
      return "KRACTION_VALIDATE";
    case KRACTION_CANCEL:
      return "KRACTION_CANCEL";
    case KRACTION_ERROR:
      return "KRACTION_ERROR";
    case KRACTION_FATAL_ERROR:
      return "KRACTION_FATAL_ERROR";
    case KRACTION_QUERYREGISTER:
      return "KRACTION_QUERYREGISTER";
    default:
      return "default";
  }
}

// The status texts reported back to the library live here between two calls.
struct StatusTexts {
  std::string t1, t2, t3, t4, t5;
  // Lends the library pointers into these strings. They can go stale when a string is changed, so
  // KrRegisterEx calls this again before each library call, and the object outlives the loop.
  void Into(KRREGISTER_STATUS& s) const {
    s.Text1 = t1.c_str();
    s.Text2 = t2.c_str();
    s.Text3 = t3.c_str();
    s.Text4 = t4.c_str();
    s.Text5 = t5.c_str();
  }
};

}  // namespace

int KrRegisterEx(KRREGISTER_EX* record) {
  const char* kName = "KrRegisterEx";
  // Drives a dialogue: each round passes the outcome of the last step to the registration library
  // in `status` and carries out the step it asks for in `action`. The server requests in between
  // run on the caller's thread.
  try {
    if (record == nullptr || record->RecordSize != sizeof(KRREGISTER_EX)) {
      return Fail(kErrRecordSize, kNoStructure);
    }
    CoreLog(KrLogTarget::Thread, 16, kName, "Begin register");
    // May be null before the first start; the dialogue still runs, and each action that needs the
    // settings is answered with status 4 instead.
    KrRegistry* registry = Core().Registry();
    KRREGISTER_ACTION action{};
    // If the first library call leaves ActionCode alone, this counts as an error and ends the loop
    // with 0.
    action.ActionCode = KRACTION_ERROR;
    KRREGISTER_STATUS status{};
    StatusTexts texts;
    std::string buffers[kRegisterTextCount];
    const auto convert = [](const std::string& n) { return Core().ConvertToMsisdn(n); };
    // Accepts an id of at most 31 characters, the room in the record's 32-byte field. The settings
    // write comes before the record, so a throw leaves AccountID as it was.
    const auto store_account = [&](const std::string& account, const std::string& auth) -> bool {
      // An account id that cannot name a settings key is refused, never cut.
      if (registry == nullptr || account.size() > 31 ||
          !KrRegistry::IsValidAccountKeyName(account)) {
        CoreLog(KrLogTarget::Main, 1, kName, "Account id refused: " + account);
        return false;
      }
      registry->SetAuthId(account, auth);
      CopyCut(record->AccountID, account, 32);
      return true;
    };
    for (int round = 0;; ++round) {
      // FINISH is seen one round after it was set. Rounds 0 to 63 each call the library once;
      // standing before the limit, this test lets a FINISH from the 64th call still return 1 in
      // round 64.
      if (action.ActionCode == KRACTION_FINISH && round > 0) {
        CoreLog(KrLogTarget::Thread, 16, kName, "Return 1");
        return 1;
      }
      if (round >= kMaxRegistrationRounds) {
        return Fail(kErrRegistrationLoop, "The registration did not come to an end.");
      }
      // The buffers are renewed each round, so no text of the last action is mistaken for a new
      // one. Each has one byte more than the capacity told to the library: a text that fills the
      // capacity still ends in a zero.
      for (int i = 0; i < kRegisterTextCount; ++i) {
        buffers[i].assign(static_cast<size_t>(kRegisterTextCapacity[i]) + 1, '\0');
        action.Text[i] = buffers[i].data();
        action.TextCapacity[i] = kRegisterTextCapacity[i];
      }
      texts.Into(status);
      KrRegisterWrapper::GetInstance().RegisterInternal(&status, &action);
      const KrSlot code = action.ActionCode;
      CoreLog(KrLogTarget::Thread, 16, kName, ActionName(code));
      std::string t[kRegisterTextCount];
      for (int i = 0; i < kRegisterTextCount; ++i) {
        t[i] =
            std::string(buffers[i].c_str(),
                        strnlen(buffers[i].c_str(), static_cast<size_t>(kRegisterTextCapacity[i])));
      }
      const std::string seven[7] = {t[0], t[1], t[2], t[3], t[4], t[5], t[6]};
      switch (code) {
        case KRACTION_REGISTER:
        case KRACTION_VALIDATE: {
          ClearRerequestList();
          if (registry == nullptr) {
            // Reported to the library as status 4 with two texts, not to the caller: the dialogue
            // goes on, and the library chooses the next action.
            status.StatusCode = 4;
            texts.t4 = "NOT RUNNING";
            texts.t5 = "Dll is not running";
            break;
          }
          const std::string text8 = code == KRACTION_REGISTER ? "" : t[7];
          KrRequestRegister request(Core(), static_cast<int>(action.Value), seven, text8,
                                    record->Language, record->IPAddress, record->ApplicationID);
          KrHttpSender sender(*registry, nullptr, Core().dialog_parent());
          RequestRegister(request, sender, convert);
          // The state is translated for the library: 0 (refused) becomes StatusCode 4, 1 becomes
          // 3, 2 stays 2, and 3 (registered) becomes 1.
          int state = request.RegisterState;
          // An unusable account id turns a registration into a refusal: state 3 becomes 0 with
          // texts made here, so the library hears status 4 and the success branch is not taken.
          if (state == 3 && !store_account(request.AccountID, request.AuthId)) {
            state = 0;
            request.ErrorLabel = "ACCOUNT ERROR";
            request.ErrorMessage = "The account id from the server is not usable.";
          }
          // Registering answers every state; validating only "refused" and "registered".
          const bool answered =
              state == 0 || state == 3 || (code == KRACTION_REGISTER && (state == 1 || state == 2));
          CoreLog(KrLogTarget::Thread, 16, kName,
                  answered ? "iRetType = " + std::to_string(state) : "iRetType = default");
          if (state == 0) {
            status.StatusCode = 4;
            texts.t4 = request.ErrorLabel;
            texts.t5 = request.ErrorMessage;
          } else if (state == 3) {
            status.StatusCode = 1;
            texts.t1 = request.RegisterResultText1;
            texts.t3 = request.RegisterResultText3;
          } else if (code == KRACTION_REGISTER && state == 2) {
            status.StatusCode = 2;
            texts.t1 = request.RegisterResultText1;
            texts.t2 = request.RegisterResultText2;
            texts.t3 = request.RegisterResultText3;
          } else if (code == KRACTION_REGISTER && state == 1) {
            status.StatusCode = 3;
            texts.t1 = request.RegisterResultText1;
            status.Value = request.RegisterResult2;
            texts.t3 = request.RegisterResultText3;
          }
          // Validation answers only "registered" (3); its other states leave the record alone.
          if (state == 3 || (code == KRACTION_REGISTER && (state == 1 || state == 2)))
            CopyCut(record->RegisterMessage, request.RegisterResultText1, 40);
          break;
        }
        case KRACTION_QUERYREGISTER: {
          ClearRerequestList();
          if (registry == nullptr) {
            status.StatusCode = 4;
            break;
          }
          KrRequestQueryRegister request(Core(), static_cast<int>(action.Value), seven,
                                         record->Language, record->IPAddress,
                                         record->ApplicationID);
          KrHttpSender sender(*registry, nullptr, Core().dialog_parent());
          RequestQueryRegister(request, sender, convert);
          // Anything but exactly 1 counts as failure, and the library then gets the two error
          // texts with status 4.
          if (request.IsSuccess == 1) {
            status.StatusCode = 6;
            texts.t1 = request.QueryRegisterText;
            CopyCut(record->RegisterMessage, request.QueryRegisterText, 40);
          } else {
            status.StatusCode = 4;
            texts.t4 = request.ErrorLabel;
            texts.t5 = request.ErrorMessage;
          }
          break;
        }
        case KRACTION_FINISH:
          // This leaves only the switch; the test at the top of the loop then returns 1 without
          // calling the library again.
          break;
        case KRACTION_CANCEL:
          // Cancelling has its own value, so the caller can tell it from success (1) and failure
          // (0).
          return 2;
        case KRACTION_ERROR:
          return 0;
        case KRACTION_FATAL_ERROR:
          return Fail(kErrRequestFailed, t[9]);
        default:
          return 0;
      }
    }
  } catch (const QException& e) {
    CoreLog(KrLogTarget::Thread, 16, kName, "Exception Leave");
    const QExceptionInfo& first = e.GetFirstInfo();
    KrSetError(first.GetErrorCode(), first.GetDescription(), first.GetWin32ErrorCode());
    CoreLogException(KrLogTarget::Main, e);
  } catch (...) {
    // Standard-library exceptions also end here, since this export has no separate handler for
    // them as Frame has.
    CoreLog(KrLogTarget::Thread, 16, kName, "Unknown Leave");
    CoreLog(KrLogTarget::Main, 1, kName, "Unknown exception.");
    KrSetError(1, "Unknown exception", 0);
  }
  return 0;
}

// Ordinals for callers that bind by number.
extern "C" {
// The separate extern declaration gives the table external linkage; a const object at this level
// is otherwise private to its source file and could not be found by name.
__attribute__((visibility("default"))) extern const KrOrdinalEntry kr_ordinal_table[];
// The numbers have gaps (14 and 18 to 21), so an entry must be searched by its number, not taken
// by index: 15 stands in fourteenth place. The entry with 0 and a null name ends the table.
// Callers bind by these numbers, so a number in use must keep its export.
__attribute__((visibility("default")))
const KrOrdinalEntry kr_ordinal_table[] = {{1, "KrGetLastError"},
                                           {2, "KrQueryAccountStatus"},
                                           {3, "KrSendMessage"},
                                           {4, "KrGetAccountStatus"},
                                           {5, "KrGetStatusSendMessageInfo"},
                                           {6, "KrGetMessageStatus"},
                                           {7, "KrInitialize"},
                                           {8, "KrStartShutdown"},
                                           {9, "KrShutdown"},
                                           {10, "KrRegister"},
                                           {11, "KrGetStatusError"},
                                           {12, "KrRegisterEx"},
                                           {13, "KrChangeAccountDetails"},
                                           {15, "KrUpdateMsgId"},
                                           {16, "KrSetTestLog"},
                                           {17, "KrSendMMSMessage"},
                                           {22, "KrAddScheduled"},
                                           {23, "KrAddScheduledStatus"},
                                           {24, "KrDeleteScheduled"},
                                           {25, "KrDeleteScheduledStatus"},
                                           {26, "KrGetScheduled"},
                                           {27, "KrGetScheduledStatus"},
                                           {28, "KrGetScheduledStatusFreeMem"},
                                           {29, "KrChangeScheduled"},
                                           {30, "KrChangeScheduledStatus"},
                                           {31, "KrUpdate"},
                                           {32, "KrUpdateStatus"},
                                           {33, "KrCapability"},
                                           {34, "KrCapabilityStatus"},
                                           {0, nullptr}};
}
