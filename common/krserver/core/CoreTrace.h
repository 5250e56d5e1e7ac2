// One trace line from the core window's code: level, "Class::Method", printf format and values.
#pragma once

#include "common/shared/trace/WriteTrace.h"

#define CORE_TRACE(level, method, ...) KR_TRACE(level, method, __VA_ARGS__)
