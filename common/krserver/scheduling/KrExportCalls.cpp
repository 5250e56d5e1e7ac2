/*
 * Writes the trace line the test fixture reads requests from.
 */
#include "common/krserver/scheduling/KrExportCalls.h"

#include "common/shared/trace/WriteTrace.h"

namespace KrExportCalls {

void Note(const char* exportName) {
  auto record = KR_TRACE_RECORD(4, "KrExportCalls::Note");
  // The name ends the line: the fixture compares everything after the prefix.
  WriteTrace(&record, "%s%s", kTracePrefix, exportName);
}

}  // namespace KrExportCalls
