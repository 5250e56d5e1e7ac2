/*
 * Turns a fatal signal into one line of text and a process exit. The handler translates the signal
 * into a Windows-style exception record, formats that record into a stack buffer, writes the line
 * to standard error and then to the log descriptor if one is set, and exits. Code on this path
 * runs inside a signal handler, so it must take no lock and allocate nothing.
 */
#include "legacy/qbase/Exception/QFaultHandler.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

#include "legacy/qbase/Exception/QException.h"

namespace {

// Atomic because the handler may read it on one thread while another sets it; a negative value
// means no log.
std::atomic<int> g_logFd{-1};

// Appends text to buffer without the C library's formatting (not async-signal-safe).
struct LineWriter {
  char* buffer;
  int size;
  int length = 0;
  // Stops at size - 1 characters to keep room for the zero, so longer text is cut: with size 6,
  // five characters fit.
  void Put(const char* text) {
    while (*text && length + 1 < size) buffer[length++] = *text++;
    buffer[length] = '\0';
  }
  void PutHex(std::uintptr_t value) {
    char digits[2 * sizeof value + 1];
    int n = 0;
    // Digits come out lowest first and are reversed below, so 0x10 is collected as '0', '1'. The
    // do-while makes zero print as "0".
    do {
      digits[n++] = "0123456789abcdef"[value & 0xF];
      value >>= 4;
    } while (value != 0);
    char text[sizeof digits + 1];
    for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
    text[n] = '\0';
    Put(text);
  }
  void PutDecimal(unsigned value) {
    char text[12];
    int n = sizeof text - 1;
    text[n] = '\0';
    // Fills text from its end, so the digits need no reversal and the result starts at text + n.
    do {
      text[--n] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    Put(text + n);
  }
};

void WriteAll(int fd, const char* text, int length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, text, static_cast<size_t>(length));
    // Gives up on an error or on no progress; the handler must reach _exit rather than loop here.
    if (written <= 0) return;
    text += written;
    length -= static_cast<int>(written);
  }
}

void OnFault(int signo, siginfo_t* info, void*) {
  EXCEPTION_RECORD record;
  QFaultRecordFromSignal(signo, info, &record);
  char line[256];
  const int length = QFormatFaultLine(record, signo, line, sizeof line);
  WriteAll(STDERR_FILENO, line, length);
  const int fd = g_logFd.load();
  if (fd >= 0) WriteAll(fd, line, length);
  // _exit skips atexit handlers and static destructors, which could touch state the fault left
  // half changed. SIGSEGV (11) ends with status 139.
  _exit(128 + signo);
}

}  // namespace

void QInstallFaultHandler() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = OnFault;
  // Without SA_SIGINFO the handler would not receive the siginfo_t that carries the code and
  // address.
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  for (int signo : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigaction(signo, &action, nullptr);
}

void QSetFaultLogDescriptor(int fd) {
  g_logFd.store(fd);
}

void QFaultRecordFromSignal(int signo, const siginfo_t* info, EXCEPTION_RECORD* record) {
  std::memset(record, 0, sizeof *record);
  const int code = info ? info->si_code : 0;
  DWORD fault = EXCEPTION_ACCESS_VIOLATION;
  switch (signo) {
    case SIGSEGV:
      fault = EXCEPTION_ACCESS_VIOLATION;
      break;
    case SIGBUS:
      fault = code == BUS_ADRALN ? EXCEPTION_DATATYPE_MISALIGNMENT : EXCEPTION_IN_PAGE_ERROR;
      break;
    case SIGFPE:
      switch (code) {
        case FPE_INTDIV:
          fault = EXCEPTION_INT_DIVIDE_BY_ZERO;
          break;
        case FPE_INTOVF:
          fault = EXCEPTION_INT_OVERFLOW;
          break;
        case FPE_FLTDIV:
          fault = EXCEPTION_FLT_DIVIDE_BY_ZERO;
          break;
        case FPE_FLTOVF:
          fault = EXCEPTION_FLT_OVERFLOW;
          break;
        case FPE_FLTUND:
          fault = EXCEPTION_FLT_UNDERFLOW;
          break;
        case FPE_FLTRES:
          fault = EXCEPTION_FLT_INEXACT_RESULT;
          break;
        case FPE_FLTINV:
          fault = EXCEPTION_FLT_INVALID_OPERATION;
          break;
        case FPE_FLTSUB:
          fault = EXCEPTION_ARRAY_BOUNDS_EXCEEDED;
          break;
        default:
          // A code that names no listed cause, such as that of a raised SIGFPE, is reported as an
          // integer division.
          fault = EXCEPTION_INT_DIVIDE_BY_ZERO;
          break;
      }
      break;
    case SIGILL:
      fault = code == ILL_PRVOPC ? EXCEPTION_PRIV_INSTRUCTION : EXCEPTION_ILLEGAL_INSTRUCTION;
      break;
    default:
      break;
  }
  record->ExceptionCode = fault;
  record->ExceptionAddress = info ? info->si_addr : nullptr;
}

int QFormatFaultLine(const EXCEPTION_RECORD& record, int signo, char* buffer, int size) {
  // With no room even for the zero, the buffer is left untouched.
  if (size <= 0) return 0;
  LineWriter writer{buffer, size};
  buffer[0] = '\0';
  writer.Put(QSEHException::GetTypeName());
  writer.Put(" | ");
  writer.Put(QSEHException::GetCodeName(record.ExceptionCode));
  writer.Put(" | 0x");
  writer.PutHex(record.ExceptionCode);
  writer.Put(" | address 0x");
  writer.PutHex(reinterpret_cast<std::uintptr_t>(record.ExceptionAddress));
  writer.Put(" | signal ");
  writer.PutDecimal(static_cast<unsigned>(signo));
  writer.Put(" | process ended\n");
  return writer.length;
}
