/*
 * Checks the fault path in two ways. The translation and formatting functions are called directly
 * with made-up records, and the installed handler is exercised by death tests whose child
 * processes really fault. The expected line and the exit status of 128 plus the signal number form
 * the contract.
 */
#include "legacy/qbase/Exception/QFaultHandler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "legacy/qbase/Exception/QException.h"

namespace {

TEST(QFaultHandlerTest, SignalsMapToFaultCodes) {
  struct Case {
    int signo;
    int code;
    DWORD fault;
  };
  const Case cases[] = {
      {SIGSEGV, SEGV_MAPERR, EXCEPTION_ACCESS_VIOLATION},
      {SIGBUS, BUS_ADRALN, EXCEPTION_DATATYPE_MISALIGNMENT},
      {SIGBUS, BUS_OBJERR, EXCEPTION_IN_PAGE_ERROR},
      {SIGFPE, FPE_INTDIV, EXCEPTION_INT_DIVIDE_BY_ZERO},
      {SIGFPE, FPE_FLTDIV, EXCEPTION_FLT_DIVIDE_BY_ZERO},
      {SIGFPE, FPE_FLTINV, EXCEPTION_FLT_INVALID_OPERATION},
      {SIGILL, ILL_ILLOPC, EXCEPTION_ILLEGAL_INSTRUCTION},
      {SIGILL, ILL_PRVOPC, EXCEPTION_PRIV_INSTRUCTION},
  };
  for (const Case& c : cases) {
    siginfo_t info;
    // Cleared first so that fields the case does not set hold no leftover stack bytes.
    std::memset(&info, 0, sizeof info);
    info.si_signo = c.signo;
    info.si_code = c.code;
    info.si_addr = reinterpret_cast<void*>(std::uintptr_t{0xbeef});
    EXCEPTION_RECORD record;
    QFaultRecordFromSignal(c.signo, &info, &record);
    EXPECT_EQ(record.ExceptionCode, c.fault) << "signal " << c.signo << " code " << c.code;
    EXPECT_EQ(record.ExceptionAddress, info.si_addr);
  }
}

TEST(QFaultHandlerTest, FaultLineNamesFaultAndAddress) {
  EXCEPTION_RECORD record{};
  record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
  record.ExceptionAddress = reinterpret_cast<void*>(std::uintptr_t{0x7f00dead10});
  char line[256];
  // The filler makes a missing terminating zero show up in the comparisons below.
  std::memset(line, 0xbd, sizeof line);
  const int length = QFormatFaultLine(record, SIGSEGV, line, sizeof line);
  EXPECT_EQ(std::string(line),
            "QSEHExceptions | Access Violation | 0xc0000005 | address 0x7f00dead10 | signal 11 | "
            "process ended\n");
  EXPECT_EQ(length, static_cast<int>(std::strlen(line)));

  char small[8];
  std::memset(small, 0xbd, sizeof small);
  // A size of 6 in an 8-byte array leaves five characters plus the zero, and byte 6 must keep its
  // filler.
  EXPECT_EQ(QFormatFaultLine(record, SIGSEGV, small, 6), 5);
  EXPECT_STREQ(small, "QSEHE");
  EXPECT_EQ(static_cast<unsigned char>(small[6]), 0xbd) << "written past the size";
}

// Address 16 lies in the unmapped lowest page, so the write raises SIGSEGV and the line shows
// 0x10.
void FaultOnInvalidAddress() {
  QInstallFaultHandler();
  *reinterpret_cast<volatile int*>(std::uintptr_t{16}) = 1;
}

void RaiseFloatingPointFault() {
  QInstallFaultHandler();
  // A raised signal carries no FPE_ cause, so the expectation below leaves the fault name open.
  raise(SIGFPE);
}

TEST(QFaultHandlerDeathTest, AccessViolationIsLoggedAndEndsTheProcess) {
  // The threadsafe style runs each statement in a freshly started child, so the handler is never
  // installed in the test process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(FaultOnInvalidAddress(), ::testing::ExitedWithCode(128 + SIGSEGV),
              "QSEHExceptions \\| Access Violation \\| 0xc0000005 \\| address 0x10 \\| signal 11");
  EXPECT_EXIT(RaiseFloatingPointFault(), ::testing::ExitedWithCode(128 + SIGFPE),
              "QSEHExceptions \\| .* \\| signal 8 \\| process ended");
}

}  // namespace
