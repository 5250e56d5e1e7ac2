/*
 * Pins down the texts and chain rules of the exception family. The first group of tests builds
 * exceptions directly and checks code lookup, the information chain, type names and fault names.
 * The fixture group sets process-wide application details and compares the report text built from
 * them, up to the message box that shows it. Strings are compared exactly, so a changed character
 * or line ending in a table or report fails here.
 */
#include "legacy/qbase/Exception/QException.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/controls/interaction.h"
#include "platform/controls/message_box.h"

namespace {

// An exception whose chain starts empty.
class EmptyException : public QException {
 public:
  EmptyException() = default;
};

// One lookup: family picks the exception class in TextOf, and text is the description expected for
// code.
struct CodeCase {
  const char* family;
  int code;
  const char* text;
};

// Builds a throwaway exception of the family and returns its description by value, since the
// temporary is gone after the return. A family other than gen, file or net is taken as win.
std::string TextOf(const std::string& family, int code) {
  if (family == "gen") return QGenException("f", "m", 1, code, 0).GetFirstInfo().GetDescription();
  if (family == "file") return QFileException("f", "m", 1, code, 0).GetFirstInfo().GetDescription();
  if (family == "net") return QNetException("f", "m", 1, code, 0).GetFirstInfo().GetDescription();
  return QWinException("f", "m", 1, code, 0).GetFirstInfo().GetDescription();
}

// The same number can be known to one class and unknown to another: 3000 is a file text but not a
// general one, and 1 the reverse. An unknown code must give the fallback text, not an empty one.
// In the 14501 text the escape \x92 is a single byte and ends before the t, which is no hex digit.
TEST(QExceptionTest, EachClassLooksCodesUpInItsOwnTable) {
  const CodeCase cases[] = {
      {"gen", 1, "Out of memory"},
      {"gen", 1501, "Could not open regestry key."},
      {"gen", 14501, "Doesn\x92t support Win98SE compare."},
      {"gen", 19001, "Failed to create event object."},
      {"gen", 19501, "Wait failed."},
      {"gen", 99999, "Error number not in list."},
      {"gen", 3000, "Error number not in list."},  // a file code is unknown to the general table
      {"file", 3000, "Couldn't open the file."},
      {"file", 6001, "Could not create log file."},
      {"file", 21502, "Failed to get version data."},
      {"file", 1, "Error number not in list."},
      {"net", 4004, "Status missmatch. This is a serious error."},
      {"net", 18501, "Failed to retrive the IP Address."},
      {"win", 3509, "Failed to get window style."},
      {"win", 3511, "Failed to get window style."},
      {"win", 8503, "EngDeferWindowPos failed."},
      {"win", 14006, "Error number not in list."},
  };
  for (const CodeCase& c : cases)
    EXPECT_EQ(TextOf(c.family, c.code), c.text) << c.family << " code " << c.code;
}

// Throws and catches by base reference, so the entry is read the way a real catch site sees it.
TEST(QExceptionTest, ThrowSiteEntryCarriesEveryField) {
  try {
    throw QFileException("legacy/qbase/File/QFile.cpp", "Create", 89, 3000, 3, "/no/such/file");
  } catch (const QException& e) {
    const QExceptionInfo& info = e.GetFirstInfo();
    EXPECT_EQ(info.GetTypeName(), "QFileException");
    EXPECT_EQ(info.GetErrorCode(), 3000);
    EXPECT_EQ(info.GetWin32ErrorCode(), 3);
    EXPECT_EQ(info.GetDescription(), "Couldn't open the file.");
    EXPECT_EQ(info.GetExtraText(), "/no/such/file");
    EXPECT_EQ(info.GetFile(), "legacy/qbase/File/QFile.cpp");
    EXPECT_EQ(info.GetMethod(), "Create");
    EXPECT_EQ(info.GetLine(), 89);
  }
}

// A repeated file and method adds nothing, while a difference in either one, even only in case,
// adds an entry. The chain therefore goes from 1 to 1 and then, after three differing sites, to 4.
TEST(QExceptionTest, CatchSiteInSameMethodAddsNoSecondEntry) {
  QGenException e("a.cpp", "Open", 10, 1501, 2);
  e.AddInfo("a.cpp", "Open", 20, "", 0, 0);  // the throwing method catches and rethrows
  ASSERT_EQ(e.GetInfoChain().size(), 1u);
  e.AddInfo("a.cpp", "Read", 30, "", 0, 0);  // another method of the same file
  e.AddInfo("b.cpp", "Read", 40, "", 0, 0);  // the same method name in another file
  e.AddInfo("b.cpp", "read", 50, "", 0, 0);  // names compare with case
  ASSERT_EQ(e.GetInfoChain().size(), 4u);
  EXPECT_EQ(e.GetFirstInfo().GetLine(), 10);
  EXPECT_EQ(e.GetLastInfo().GetLine(), 50);
  // Entries added on the way up carry the base type name and code 0 here; the numbered reason
  // stays with the first entry.
  EXPECT_EQ(e.GetLastInfo().GetTypeName(), "QException");
  EXPECT_EQ(e.GetLastInfo().GetErrorCode(), 0);
}

TEST(QExceptionTest, CopiesCarryTheWholeChain) {
  QGenException e("a.cpp", "Open", 10, 1501, 2);
  e.AddInfo("b.cpp", "Caller", 20, "", 0, 0);
  // Copied after AddInfo, so the copy must hold the caller's entry as well as the throw site.
  QGenException copy = e;
  EXPECT_EQ(copy.GetInfoChain().size(), 2u);
  EXPECT_EQ(copy.GetLastInfo().GetFile(), "b.cpp");
}

TEST(QExceptionTest, EmptyChainAnswersTheDefaultEntry) {
  EmptyException e;
  // Both ends of an empty chain must answer a usable entry, so callers can read them without
  // checking the size first.
  for (const QExceptionInfo* info : {&e.GetFirstInfo(), &e.GetLastInfo()}) {
    EXPECT_EQ(info->GetTypeName(), "QException");
    EXPECT_EQ(info->GetFile(), ".\\Exception\\QException");
    EXPECT_EQ(info->GetMethod(), "defaultErrExcepInfo");
    EXPECT_EQ(info->GetLine(), 311);
    EXPECT_EQ(info->GetDescription(), "Internal Excep Error: could not capture excep info.");
    EXPECT_EQ(info->GetErrorCode(), 0);
    EXPECT_EQ(info->GetWin32ErrorCode(), 0);
    EXPECT_EQ(info->GetExtraText(), "");
  }
}

// The type names are static and are also written into logs. The SEH class answers
// "QSEHExceptions", which differs from its class name.
TEST(QExceptionTest, TypeNamesOfTheFamily) {
  EXPECT_STREQ(QException::GetTypeName(), "QException");
  EXPECT_STREQ(QGenException::GetTypeName(), "QGenException");
  EXPECT_STREQ(QFileException::GetTypeName(), "QFileException");
  EXPECT_STREQ(QNetException::GetTypeName(), "QNetException");
  EXPECT_STREQ(QWinException::GetTypeName(), "QWinException");
  EXPECT_STREQ(QUnknownException::GetTypeName(), "QUnknownException");
  EXPECT_STREQ(QSEHException::GetTypeName(), "QSEHExceptions");
  // Given only numbers, the unknown exception has an empty description; the other constructor form
  // takes the text itself.
  EXPECT_EQ(QUnknownException("f", "m", 1, 7, 8).GetFirstInfo().GetDescription(), "");
  EXPECT_EQ(QUnknownException("f", "m", 1, "Unknown exception", 0, 0).GetFirstInfo().GetTypeName(),
            "QUnknownException");
  // GetErrorText looks up the code passed to it, not the one the object was made with: an
  // exception of code 1 is asked for 2.
  EXPECT_EQ(QGenException("f", "m", 1, 1, 0).GetErrorText(2), "Buffer overflow");
  EXPECT_EQ(QFileException("f", "m", 1, 1, 0).GetErrorText(3004), "Failed to get file size.");
}

TEST(QExceptionTest, MemoryDepletionHandlerThrowsOutOfMemory) {
  try {
    QMemoryDepletionErrorHandler();
  } catch (const QGenException& e) {
    const QExceptionInfo& info = e.GetFirstInfo();
    EXPECT_EQ(info.GetFile(), ".\\PreComp");
    EXPECT_EQ(info.GetMethod(), "QMemoryDepletionErrorHandler");
    EXPECT_EQ(info.GetLine(), 133);
    EXPECT_EQ(info.GetErrorCode(), 1);
    EXPECT_EQ(info.GetDescription(), "Out of memory");
    // Returning from the catch block is the passing path; getting past the try block means nothing
    // was thrown.
    return;
  }
  FAIL() << "nothing thrown";
}

// The double space in the floating-point names is part of the expected text. A code outside the
// table gets the fallback name.
TEST(QExceptionTest, CodeNamesOfProcessorFaults) {
  const std::pair<DWORD, const char*> cases[] = {
      {EXCEPTION_GUARD_PAGE, "Guard page"},
      {EXCEPTION_ACCESS_VIOLATION, "Access Violation"},
      {EXCEPTION_FLT_INEXACT_RESULT, "Floatingpoint  inexact result"},
      {EXCEPTION_FLT_INVALID_OPERATION, "Floatingpoint  invalid operation"},
      {EXCEPTION_INT_DIVIDE_BY_ZERO, "Integer divide by zero"},
      {EXCEPTION_STACK_OVERFLOW, "Stack overflow"},
      {0x12345678u, "Unknown SEH exception"},
  };
  for (const auto& [code, name] : cases)
    EXPECT_STREQ(QSEHException::GetCodeName(code), name) << std::hex << code;
}

class QExceptionReportTest : public ::testing::Test {
 protected:
  // Application details are static and outlive a test, so they are dropped here to keep one test's
  // values out of the next report.
  void TearDown() override { QException::FreeApplicationInfo(); }
};

TEST_F(QExceptionReportTest, ReportTextUsesTheThrowSiteAndTheSystemText) {
  // Set twice on purpose: the second call must replace every value of the first.
  QException::SetApplicationInfo(1234, "First", "1.0", "First disclaimer.");
  QException::SetApplicationInfo(4096, "KrClientCore", "2.0.1", "Korvanta disclaimer.");
  QGenException e("legacy/qbase/Synchronization/QEvent.cpp", "Create", 75, 19001, 5);
  // The added caller must not appear in the report, which names the throw site only.
  e.AddInfo("caller.cpp", "Caller", 9, "", 0, 0);
  EXPECT_EQ(QException::GetReportCaption(), "KrClientCore - Error !");
  // The error code is printed in plain hex, 19001 being 0x4a39, while the Win32 code is padded to
  // eight digits. The system text brings its own \r\n, hence the blank line before File.
  EXPECT_EQ(e.GetReportText(),
            "Korvanta disclaimer.\n"
            "Application: KrClientCore\n"
            "Application address: 4096\n"
            "Version: 2.0.1\n"
            "Exception type: QGenException\n"
            "Error Code: 0x4a39\n"
            "Error Description: Failed to create event object.\n"
            "Win32 Error Code: 0x00000005\n"
            "Win32 Error description: Access is denied.\r\n"
            "\n"
            "File: legacy/qbase/Synchronization/QEvent.cpp\n"
            "Method: Create\n"
            "Line: 75");
}

TEST_F(QExceptionReportTest, BuiltInApplicationTextsAndAnUnknownSystemError) {
  QException::SetApplicationInfo(1, "X", "Y", "Z");
  // Freeing must bring back the built-in texts, not leave the values set above or empty ones.
  QException::FreeApplicationInfo();
  QGenException e("f.cpp", "M", 3, 2, 0x7fff1234);
  const std::string text = e.GetReportText();
  EXPECT_EQ(QException::GetReportCaption(), "TEST APP - Error !");
  // rfind with start position 0 can match only at the beginning, so this is a prefix test.
  EXPECT_EQ(text.rfind("This is the standard disclamer.\nApplication: TEST APP\n"
                       "Application address: 0\nVersion: 11.22.33\n",
                       0),
            0u)
      << text;
  // With no system text for the code, the substitute ends in a single newline and File follows
  // without a blank line.
  EXPECT_NE(text.find("Win32 Error Code: 0x7fff1234\n"
                      "Win32 Error description: No Error Message for this Error!\n"
                      "File: f.cpp\n"),
            std::string::npos)
      << text;
}

// For a processor fault the report reuses its two number fields: Error Code shows the faulting
// address and Win32 Error Code the fault code. There is no throw site, so file and method read
// NONE and the line is 0.
TEST_F(QExceptionReportTest, ProcessorFaultReport) {
  EXCEPTION_RECORD record{};
  record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
  record.ExceptionAddress = reinterpret_cast<PVOID>(std::uintptr_t{0x401a2c});
  EXCEPTION_POINTERS pointers{&record, nullptr};
  try {
    QSEHTranslator(EXCEPTION_ACCESS_VIOLATION, &pointers);
  } catch (const QException& e) {
    const std::string text = e.GetReportText();
    for (const char* line :
         {"Exception type: QSEHExceptions\n", "Error Code: 0x401a2c\n",
          "Error Description: Access Violation\n", "Win32 Error Code: 0xc0000005\n", "File: NONE\n",
          "Method: NONE\n", "Line: 0"})
      EXPECT_NE(text.find(line), std::string::npos) << "missing " << line << " in\n" << text;
    return;
  }
  FAIL() << "nothing thrown";
}

TEST_F(QExceptionReportTest, ReportErrorShowsAnErrorBox) {
  platform::ScriptedInteractions interactions;
  // The answer is queued before ReportError runs, so the box finds it waiting.
  interactions.AnswerNextBox(IDOK);
  QException::SetApplicationInfo(0, "KrServer", "2.0", "D.");
  QFileException e("QFile.cpp", "Read", 155, 3001, 5);
  // Called through the base type to show that the report still names the concrete class.
  QException& base = e;
  base.ReportError();
  const auto boxes = interactions.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].owner, nullptr);
  EXPECT_EQ(boxes[0].caption, "KrServer - Error !");
  EXPECT_EQ(boxes[0].style, MB_ICONERROR);
  EXPECT_EQ(boxes[0].text, e.GetReportText());
  EXPECT_NE(boxes[0].text.find("Exception type: QFileException\n"), std::string::npos);
  EXPECT_EQ(interactions.Unscripted(), 0);
}

}  // namespace
