// Names for the trace: the client core's type identifiers, message status values and result
// codes. Every name is returned by value, so calls from several threads never share a buffer.
#pragma once

#include <string>

#include "platform/base/types.h"

// "KrHeaderId" .. "KrStatusCapabilityInfoId" for 1..29, "KrShutdownId" for 99, else "".
std::string GetCoreIdName(DWORD id);
// "MSGSTATUS_..." for the values of the status set, else the decimal number.
std::string GetMsgStatusName(DWORD status);
// The symbolic name of a COM, structured storage, MAPI or Outlook account result code; codes
// without a name come back as "0x%08X".
std::string GetKrErrorName(HRESULT code);
