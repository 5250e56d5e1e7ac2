/*
 * Returns the message text unchanged after writing all of it to the trace.
 */
#include "common/shared/KrMessage/CMMSMessage.h"

#include "common/shared/trace/WriteTrace.h"

std::string CMMSMessage::GetMm7Message() const {
  KrTraceRecord record = KR_TRACE_RECORD(4, "CMMSMessage::GetMm7Message");
  WriteTrace(&record, "%s", m_text.c_str());
  return m_text;
}
