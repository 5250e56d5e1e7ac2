// The exported interface of libKrClientCore.so: 29 plain functions, by name and through the
// library's ordinal table. Exports return 1 for success and 0 for failure (KrGetLastError tells
// why); the status exports return 2 or more when the caller's buffers are too small: call again
// with buffers of that length plus one.
#pragma once

#include "clientcore/KrRecords.h"
#include "clientcore/KrRequest.h"  // the type ids that message 1547 carries
#include "clientcore/KrResultRecords.h"

#define KR_EXPORT extern "C" __attribute__((visibility("default")))

KR_EXPORT int KrGetLastError(char* text, int* win32);  // text: at least 512 bytes
KR_EXPORT int KrQueryAccountStatus(clientcore::KRQUERY_ACCOUNT_STATUS* record);
KR_EXPORT int KrSendMessage(clientcore::KRSEND_MESSAGE* record);
KR_EXPORT int KrGetAccountStatus(clientcore::KRACCOUNT_STATUS_RESULT* record);
KR_EXPORT int KrGetStatusSendMessageInfo(clientcore::KRSEND_INFO_RESULT* record);
KR_EXPORT int KrGetMessageStatus(clientcore::KRMESSAGE_STATUS_RESULT* record);
KR_EXPORT int KrInitialize(const char* application_key, HWND notify_window, HWND dialog_parent);
KR_EXPORT int KrStartShutdown();
KR_EXPORT int KrShutdown();
KR_EXPORT int KrRegister(clientcore::KRSEND_REGISTRATION* record,
                         clientcore::KRREGISTRATION_RESULT* result);
KR_EXPORT int KrGetStatusError(clientcore::KRSTATUS_ERROR_RESULT* record);
KR_EXPORT int KrRegisterEx(clientcore::KRREGISTER_EX* record);
KR_EXPORT int KrChangeAccountDetails(clientcore::KRCHANGE_ACCOUNT_DETAILS* record,
                                     clientcore::KRCHANGE_ACCOUNT_DETAILS_RESULT* result);
KR_EXPORT int KrUpdateMsgId(DWORD low, LONG high, const char* language, const char* ip_address,
                            const char* application_id, const char* account_id);
KR_EXPORT int KrSetTestLog(const char* path);
KR_EXPORT int KrSendMMSMessage(clientcore::KRSEND_MMS_MESSAGE* record);
KR_EXPORT int KrAddScheduled(clientcore::KRADD_SCHEDULED_DETAILS* record);
KR_EXPORT int KrAddScheduledStatus(clientcore::KRSEND_INFO_RESULT* record);
KR_EXPORT int KrDeleteScheduled(clientcore::KRDELETE_SCHEDULED_DETAILS* record);
KR_EXPORT int KrDeleteScheduledStatus(clientcore::KRDELETE_SCHEDULED_RESULT* record);
KR_EXPORT int KrGetScheduled(clientcore::KRGET_SCHEDULED_DETAILS* record);
KR_EXPORT int KrGetScheduledStatus(clientcore::KRSCHEDULED_LIST_RESULT* record);
KR_EXPORT int KrGetScheduledStatusFreeMem(clientcore::KRSCHEDULED_LIST_RESULT* record);
KR_EXPORT int KrChangeScheduled(clientcore::KRCHANGE_SCHEDULED_DETAILS* record);
KR_EXPORT int KrChangeScheduledStatus(clientcore::KRSEND_INFO_RESULT* record);
KR_EXPORT int KrUpdate(clientcore::KRUPDATE_DETAILS* record);
KR_EXPORT int KrUpdateStatus(clientcore::KRUPDATE_RESULT* record);
KR_EXPORT int KrCapability(clientcore::KRCAPABILITY_DETAILS* record);
KR_EXPORT int KrCapabilityStatus(clientcore::KRCAPABILITY_RESULT* record);

// Error numbers of the core's own failures.
namespace clientcore {
inline constexpr int kErrNotRunning = 1000005;
inline constexpr int kErrRecordSize = 1000006;
inline constexpr int kErrGuidSize = 1000007;
inline constexpr int kErrCreateGuid = 1000008;
inline constexpr int kErrGuidNotFound = 1000018;
inline constexpr int kErrAlreadyRunning = 1000019;
inline constexpr int kErrRequestFailed = 1000021;
inline constexpr int kErrInstallRoot = 1000027;
inline constexpr int kErrListNotFree = 1000028;
inline constexpr int kErrRegistrationLoop = 1000029;
}  // namespace clientcore
