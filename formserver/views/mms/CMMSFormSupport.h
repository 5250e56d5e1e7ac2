// Small helpers the MMS view's files share.
#pragma once

#include <string>

#include "common/shared/trace/WriteTrace.h"

#define MMS_TRACE(method, ...)                                   \
  do {                                                           \
    KrTraceRecord mms_trace_record = KR_TRACE_RECORD(4, method); \
    WriteTrace(&mms_trace_record, __VA_ARGS__);                  \
  } while (0)

namespace mmsform {

std::string Lower(std::string text);
std::string Upper(std::string text);
// The path's extension (lower case, without the dot) and its file name without extension.
void SplitFileName(const std::string& path, std::string& extension, std::string& name);
// A recipient's number in international form; empty when it is none. The country-code library
// skips what is not a digit, so a stored "07O1..." would reach a stranger: letters make it none.
std::string SendableNumber(const std::string& number, const std::string& ownNumber);

}  // namespace mmsform
