/*
 * Turns numeric identifiers, message status values and result codes into text for the trace, each
 * from its own constant table. The identifiers are dense and index an array directly; status
 * values and result codes have gaps, so their tables pair a code with a name and are scanned from
 * the top until the first match. The three functions differ in what an unknown value gives: an
 * empty text, the decimal number or the hexadecimal code. The tables are built at compile time and
 * never written, so lookups need no lock and no set-up call.
 */
#include "common/shared/Utils/DiagnosticNames.h"

#include <cstdio>
#include <iterator>

namespace {

// One row of the two scanned tables. The scan takes the first row with an equal code, so the order
// of rows matters only if a code is entered twice; the lower row would then never be shown.
struct NamedCode {
  // Unsigned, so failure codes with the top bit set, such as 0x80004005, can be written as they
  // are; a signed 32-bit field would reject them in braces as narrowing.
  DWORD code;
  // Points to a string literal, which lives as long as the program; the lookups copy it into the
  // returned string.
  const char* name;
};

// Where a MAPI alias exists for a COM code, the MAPI name is the one the trace shows.
constexpr NamedCode kResultNames[] = {
    {0x00000000, "S_OK"},
    {0x00000001, "S_FALSE"},
    {0x00030200, "STG_S_CONVERTED"},
    {0x00030201, "STG_S_BLOCK"},
    {0x00030202, "STG_S_RETRYNOW"},
    {0x00030203, "STG_S_MONITORING"},
    {0x00030204, "STG_S_MULTIPLEOPENS"},
    {0x00030206, "STG_S_CANNOTCONSOLIDATE"},
    {0x00040203, "MAPI_W_NO_SERVICE"},
    {0x00040380, "MAPI_W_ERRORS_RETURNED"},
    {0x00040481, "MAPI_W_POSITION_CHANGED"},
    {0x00040482, "MAPI_W_APPROX_COUNT"},
    {0x00040580, "MAPI_W_CANCEL_MESSAGE"},
    {0x00040680, "MAPI_W_PARTIAL_COMPLETION"},
    {0x80004002, "MAPI_E_INTERFACE_NOT_SUPPORTED"},
    {0x80004005, "MAPI_E_CALL_FAILED"},
    {0x80030001, "STG_E_INVALIDFUNCTION"},
    {0x80030002, "STG_E_FILENOTFOUND"},
    {0x80030003, "STG_E_PATHNOTFOUND"},
    {0x80030004, "STG_E_TOOMANYOPENFILES"},
    {0x80030005, "STG_E_ACCESSDENIED"},
    {0x80030006, "STG_E_INVALIDHANDLE"},
    {0x80030008, "STG_E_INSUFFICIENTMEMORY"},
    {0x80030009, "STG_E_INVALIDPOINTER"},
    {0x80030012, "STG_E_NOMOREFILES"},
    {0x80030013, "STG_E_DISKISWRITEPROTECTED"},
    {0x80030019, "STG_E_SEEKERROR"},
    {0x8003001D, "STG_E_WRITEFAULT"},
    {0x8003001E, "STG_E_READFAULT"},
    {0x80030020, "STG_E_SHAREVIOLATION"},
    {0x80030021, "STG_E_LOCKVIOLATION"},
    {0x80030050, "STG_E_FILEALREADYEXISTS"},
    {0x80030057, "STG_E_INVALIDPARAMETER"},
    {0x80030070, "STG_E_MEDIUMFULL"},
    {0x800300F0, "STG_E_PROPSETMISMATCHED"},
    {0x800300FA, "STG_E_ABNORMALAPIEXIT"},
    {0x800300FB, "STG_E_INVALIDHEADER"},
    {0x800300FC, "STG_E_INVALIDNAME"},
    {0x800300FD, "STG_E_UNKNOWN"},
    {0x800300FE, "STG_E_UNIMPLEMENTEDFUNCTION"},
    {0x800300FF, "STG_E_INVALIDFLAG"},
    {0x80030100, "STG_E_INUSE"},
    {0x80030101, "STG_E_NOTCURRENT"},
    {0x80030102, "STG_E_REVERTED"},
    {0x80030103, "STG_E_CANTSAVE"},
    {0x80030104, "STG_E_OLDFORMAT"},
    {0x80030105, "STG_E_OLDDLL"},
    {0x80030106, "STG_E_SHAREREQUIRED"},
    {0x80030107, "STG_E_NOTFILEBASEDSTORAGE"},
    {0x80030108, "STG_E_EXTANTMARSHALLINGS"},
    {0x80030109, "STG_E_DOCFILECORRUPT"},
    {0x80030110, "STG_E_BADBASEADDRESS"},
    {0x80030111, "STG_E_DOCFILETOOLARGE"},
    {0x80030112, "STG_E_NOTSIMPLEFORMAT"},
    {0x80030201, "STG_E_INCOMPLETE"},
    {0x80030202, "STG_E_TERMINATED"},
    {0x80040102, "MAPI_E_NO_SUPPORT"},
    {0x80040103, "MAPI_E_BAD_CHARWIDTH"},
    {0x80040105, "MAPI_E_STRING_TOO_LONG"},
    {0x80040106, "MAPI_E_UNKNOWN_FLAGS"},
    {0x80040107, "MAPI_E_INVALID_ENTRYID"},
    {0x80040108, "MAPI_E_INVALID_OBJECT"},
    {0x80040109, "MAPI_E_OBJECT_CHANGED"},
    {0x8004010A, "MAPI_E_OBJECT_DELETED"},
    {0x8004010B, "MAPI_E_BUSY"},
    {0x8004010D, "MAPI_E_NOT_ENOUGH_DISK"},
    {0x8004010E, "MAPI_E_NOT_ENOUGH_RESOURCES"},
    {0x8004010F, "MAPI_E_NOT_FOUND"},
    {0x80040110, "MAPI_E_VERSION"},
    {0x80040111, "MAPI_E_LOGON_FAILED"},
    {0x80040112, "MAPI_E_SESSION_LIMIT"},
    {0x80040113, "MAPI_E_USER_CANCEL"},
    {0x80040114, "MAPI_E_UNABLE_TO_ABORT"},
    {0x80040115, "MAPI_E_NETWORK_ERROR"},
    {0x80040116, "MAPI_E_DISK_ERROR"},
    {0x80040117, "MAPI_E_TOO_COMPLEX"},
    {0x80040118, "MAPI_E_BAD_COLUMN"},
    {0x80040119, "MAPI_E_EXTENDED_ERROR"},
    {0x8004011A, "MAPI_E_COMPUTED"},
    {0x8004011B, "MAPI_E_CORRUPT_DATA"},
    {0x8004011C, "MAPI_E_UNCONFIGURED"},
    {0x8004011D, "MAPI_E_FAILONEPROVIDER"},
    {0x8004011E, "MAPI_E_UNKNOWN_CPID"},
    {0x8004011F, "MAPI_E_UNKNOWN_LCID"},
    {0x80040120, "MAPI_E_PASSWORD_CHANGE_REQUIRED"},
    {0x80040121, "MAPI_E_PASSWORD_EXPIRED"},
    {0x80040122, "MAPI_E_INVALID_WORKSTATION_ACCOUNT"},
    {0x80040123, "MAPI_E_INVALID_ACCESS_TIME"},
    {0x80040124, "MAPI_E_ACCOUNT_DISABLED"},
    {0x80040151, "REGDB_E_WRITEREGDB"},
    {0x800401F3, "CO_E_CLASSSTRING"},
    {0x80040200, "MAPI_E_END_OF_SESSION"},
    {0x80040201, "MAPI_E_UNKNOWN_ENTRYID"},
    {0x80040202, "MAPI_E_MISSING_REQUIRED_COLUMN"},
    {0x80040301, "MAPI_E_BAD_VALUE"},
    {0x80040302, "MAPI_E_INVALID_TYPE"},
    {0x80040303, "MAPI_E_TYPE_NO_SUPPORT"},
    {0x80040304, "MAPI_E_UNEXPECTED_TYPE"},
    {0x80040305, "MAPI_E_TOO_BIG"},
    {0x80040306, "MAPI_E_DECLINE_COPY"},
    {0x80040307, "MAPI_E_UNEXPECTED_ID"},
    {0x80040400, "MAPI_E_UNABLE_TO_COMPLETE"},
    {0x80040401, "MAPI_E_TIMEOUT"},
    {0x80040402, "MAPI_E_TABLE_EMPTY"},
    {0x80040403, "MAPI_E_TABLE_TOO_BIG"},
    {0x80040405, "MAPI_E_INVALID_BOOKMARK"},
    {0x80040500, "MAPI_E_WAIT"},
    {0x80040501, "MAPI_E_CANCEL"},
    {0x80040502, "MAPI_E_NOT_ME"},
    {0x80040600, "MAPI_E_CORRUPT_STORE"},
    {0x80040601, "MAPI_E_NOT_IN_QUEUE"},
    {0x80040602, "MAPI_E_NO_SUPPRESS"},
    {0x80040604, "MAPI_E_COLLISION"},
    {0x80040605, "MAPI_E_NOT_INITIALIZED"},
    {0x80040606, "MAPI_E_NON_STANDARD"},
    {0x80040607, "MAPI_E_NO_RECIPIENTS"},
    {0x80040608, "MAPI_E_SUBMITTED"},
    {0x80040609, "MAPI_E_HAS_FOLDERS"},
    {0x8004060A, "MAPI_E_HAS_MESSAGES"},
    {0x8004060B, "MAPI_E_FOLDER_CYCLE"},
    {0x80040700, "MAPI_E_AMBIGUOUS_RECIP"},
    {0x80070005, "MAPI_E_NO_ACCESS"},
    {0x8007000E, "MAPI_E_NOT_ENOUGH_MEMORY"},
    {0x80070057, "MAPI_E_INVALID_PARAMETER"},
    {0x800C8001, "E_OLK_REGISTRY"},
    {0x800C8002, "E_OLK_ALREADY_INITIALIZED"},
    {0x800C8003, "E_OLK_PARAM_NOT_SUPPORTED"},
    {0x800C8005, "E_OLK_NOT_INITIALIZED"},
    {0x800C800D, "E_OLK_PROP_READ_ONLY"},
    {0x800C8101, "E_ACCT_NOT_FOUND"},
    {0x800C8105, "E_ACCT_WRONG_SORT_ORDER"},
};
// Adding or removing a row stops the build until this number is changed too. It checks the count
// alone: a mistyped or repeated code still compiles.
static_assert(std::size(kResultNames) == 131, "one name per documented code");

// The position is the identifier, so an entry inserted or removed in the middle renames every
// identifier after it. The empty text at 0 keeps the rest in step: 7 gives KrRequestSendMessageId
// and 29, the last position, gives KrStatusCapabilityInfoId.
constexpr const char* kCoreIdNames[] = {
    "",
    "KrHeaderId",
    "KrStatusAccountInfoId",
    "KrStatusMessageInfoId",
    "KrStatusErrorId",
    "KrRequestAccountStatusId",
    "KrStatusSendMessageInfoId",
    "KrRequestSendMessageId",
    "KrRequestChangeMessageId",
    "KrRequestRegisterId",
    "KrRequestErrorLogId",
    "KrStatusChangeInfoId",
    "KrStatusRegisterInfoId",
    "KrStatusSPMessageInfoId",
    "KrRequestChangeAccountDetailsId",
    "KrStatusChangeAccountDetailsId",
    "KrRequestQueryRegisterId",
    "KrRequestSendMMSMessageId",
    "KrRequestAddScheduledId",
    "KrRequestChangeScheduledId",
    "KrRequestDeleteScheduledId",
    "KrRequestGetScheduledId",
    "KrStatusAddScheduledInfoId",
    "KrStatusChangeScheduledInfoId",
    "KrStatusDeleteScheduledInfoId",
    "KrStatusGetScheduledInfoId",
    "KrRequestUpdateId",
    "KrRequestCapabilityId",
    "KrStatusUpdateInfoId",
    "KrStatusCapabilityInfoId",
};

// Kept as pairs because the values are not contiguous: 11 is not in the set and 15 is followed by
// 100.
constexpr NamedCode kStatusNames[] = {
    {0, "MSGSTATUS_ALL"},
    {1, "MSGSTATUS_SENT"},
    {2, "MSGSTATUS_ERROR"},
    {3, "MSGSTATUS_PENDING"},
    {4, "MSGSTATUS_AWAITMSGID"},
    {5, "MSGSTATUS_AWAITRECIPSTAT"},
    {6, "MSGSTATUS_SERVER_AWAITMSGID"},
    {7, "MSGSTATUS_SERVER_SCHEDULED"},
    {8, "MSGSTATUS_SERVER_SENT"},
    {9, "MSGSTATUS_SERVER_SEND_ERROR"},
    {10, "MSGSTATUS_SERVER_DELETED"},
    {12, "MSGSTATUS_SERVER_AWAITDELSTATUS"},
    {13, "MSGSTATUS_CLIENT_CHANGED"},
    {14, "MSGSTATUS_SERVER_AWAITCHANGESTATUS"},
    {15, "MSGSTATUS_SERVER_RETRY_DELETE"},
    {100, "MSGSTATUS_DELETED"},
    {101, "MSGSTATUS_HANDS_OFF"},
};

}  // namespace

std::string GetCoreIdName(DWORD id) {
  // The bound is taken from the array, so a name appended there extends the range by itself. Zero
  // passes the test and gives the empty entry, the same answer as for an unknown identifier.
  if (id < std::size(kCoreIdNames)) return kCoreIdNames[id];
  // 99 lies far past the end of the array, so it is matched on its own instead of padding the
  // table with empty entries from 30 to 98.
  if (id == 99) return "KrShutdownId";
  return std::string();
}

std::string GetMsgStatusName(DWORD status) {
  for (const auto& entry : kStatusNames) {
    if (entry.code == status) return entry.name;
  }
  // The cast makes a negative status held in a DWORD readable: 0xFFFFFFFF comes out as "-1", while
  // 11 stays "11".
  return std::to_string(static_cast<int>(status));
}

std::string GetKrErrorName(HRESULT code) {
  // HRESULT is signed while the table holds DWORD values; converting once compares plain bit
  // patterns, so failure codes, which are negative as HRESULT, find their row.
  const DWORD value = static_cast<DWORD>(code);
  for (const auto& entry : kResultNames) {
    if (entry.code == value) return entry.name;
  }
  // Ten characters and the terminator are written, 11 of the 16 bytes. Eight digits with leading
  // zeros keep the codes at one width: 5 gives "0x00000005".
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}
