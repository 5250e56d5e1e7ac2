// The engine notes here each request it is about to queue with the client core (sends,
// scheduling, changes, deletes and status lists), naming the export: one trace line
// "Request to the client core: <export>" on the calling thread, so the session log shows which
// thread made each request and how often.
//
// Threads: any.
#pragma once

namespace KrExportCalls {

// The text in front of the export's name in the trace line.
inline constexpr const char* kTracePrefix = "Request to the client core: ";

// Called right before the export.
void Note(const char* exportName);

}  // namespace KrExportCalls
