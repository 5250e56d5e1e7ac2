// One trace line from the core window's code: level, "Class::Method", printf format and values.
#pragma once

#include "common/shared/trace/WriteTrace.h"

#define CORE_TRACE(level, method, ...)               \
  do {                                               \
    auto kr_record = KR_TRACE_RECORD(level, method); \
    WriteTrace(&kr_record, __VA_ARGS__);             \
  } while (false)
