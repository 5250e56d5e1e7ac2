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

}  // namespace mmsform
