// Processor faults on Linux. A fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL) cannot be turned into a
// C++ exception safely: nothing may be thrown from a signal handler. The process-wide handler
// therefore writes one line with the fault's name and address (async-signal-safe, to standard
// error and to an optional log descriptor) and ends the process with 128 + the signal number.
#pragma once

#include <csignal>

#include "legacy/qbase/Exception/QSEHTypes.h"

// Installs the handler for the four fault signals (process-wide; calling again is harmless).
void QInstallFaultHandler();
// A descriptor that receives the fault line too (-1: none). Open it before a fault can happen.
void QSetFaultLogDescriptor(int fd);
// Fills a fault record from a signal: the fault code that names it and the faulting address.
void QFaultRecordFromSignal(int signo, const siginfo_t* info, EXCEPTION_RECORD* record);
// Writes the fault line for a record into buffer (always zero-terminated); async-signal-safe.
// Answers the length written.
int QFormatFaultLine(const EXCEPTION_RECORD& record, int signo, char* buffer, int size);
