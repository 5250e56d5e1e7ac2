/*
 * Looks up the texts of system error codes, through FormatMessageA and through the helper
 * SystemErrorText. The first test lets the call allocate the text and frees it, the second walks a
 * list of codes to see that each has a text, and the third uses a caller's buffer, where lengths
 * and refusals can be checked exactly. The returned length leaves out the zero throughout, unlike
 * that of the date and time calls. Each text ends in a line break, which callers get unless they
 * ask for it to be folded into a blank.
 */
#include "platform/base/error_text.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/base/errors.h"

namespace {

// Preset before calls whose error code is checked, so a leftover code cannot satisfy the test.
constexpr DWORD kSentinel = 0xdeadbeef;
// The allocate flag changes the meaning of the buffer argument: it then takes the address of a
// pointer that receives the text.
constexpr DWORD kFlags =
    FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS;

// An HRESULT that wraps a Win32 code must give the same text as the bare code, as the two rows for
// access denied show; E_FAIL wraps none and has a text of its own.
TEST(ErrorText, SystemTextsForKnownCodes) {
  struct Case {
    DWORD code;
    const char* text;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
      {ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
      {ERROR_SHARING_VIOLATION,
       "The process cannot access the file because it is being used by another process.\r\n"},
      {static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)), "Access is denied.\r\n"},
      {static_cast<DWORD>(E_FAIL), "Unspecified error\r\n"},
  };
  for (const auto& c : cases) {
    // A junk address instead of null, so the call must really store a pointer.
    LPSTR text = reinterpret_cast<LPSTR>(0xdeadbeef);
    SetLastError(kSentinel);
    // The cast passes the address of text, not its value. Size 0 sets no minimum for the
    // allocation.
    DWORD n =
        FormatMessageA(kFlags, nullptr, c.code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    // Must stop the test on failure, because text would still hold the junk address that the next
    // lines read and free.
    ASSERT_EQ(n, std::strlen(c.text)) << "code " << c.code;
    EXPECT_STREQ(text, c.text);
    // The caller owns the text and gives it back with LocalFree, which answers null on success.
    EXPECT_EQ(LocalFree(text), nullptr);
  }
}

// The list is kept by hand: a new code is covered only once it is added here.
TEST(ErrorText, EveryCodeOfErrorsHeaderHasAText) {
  const DWORD codes[] = {ERROR_SUCCESS,
                         ERROR_INVALID_FUNCTION,
                         ERROR_FILE_NOT_FOUND,
                         ERROR_PATH_NOT_FOUND,
                         ERROR_TOO_MANY_OPEN_FILES,
                         ERROR_ACCESS_DENIED,
                         ERROR_INVALID_HANDLE,
                         ERROR_NOT_ENOUGH_MEMORY,
                         ERROR_BAD_FORMAT,
                         ERROR_INVALID_DATA,
                         ERROR_INVALID_DRIVE,
                         ERROR_NOT_SAME_DEVICE,
                         ERROR_OUTOFMEMORY,
                         ERROR_NO_MORE_FILES,
                         ERROR_WRITE_FAULT,
                         ERROR_READ_FAULT,
                         ERROR_SHARING_VIOLATION,
                         ERROR_LOCK_VIOLATION,
                         ERROR_HANDLE_EOF,
                         ERROR_NOT_SUPPORTED,
                         ERROR_FILE_EXISTS,
                         ERROR_INVALID_PARAMETER,
                         ERROR_BUFFER_OVERFLOW,
                         ERROR_BROKEN_PIPE,
                         ERROR_DISK_FULL,
                         ERROR_CALL_NOT_IMPLEMENTED,
                         ERROR_INSUFFICIENT_BUFFER,
                         ERROR_INVALID_NAME,
                         ERROR_MOD_NOT_FOUND,
                         ERROR_NEGATIVE_SEEK,
                         ERROR_PROC_NOT_FOUND,
                         ERROR_DIR_NOT_EMPTY,
                         ERROR_BUSY,
                         ERROR_ALREADY_EXISTS,
                         ERROR_ENVVAR_NOT_FOUND,
                         ERROR_FILENAME_EXCED_RANGE,
                         ERROR_MORE_DATA,
                         WAIT_TIMEOUT_ERROR,
                         ERROR_NO_MORE_ITEMS,
                         ERROR_DIRECTORY,
                         ERROR_NOT_OWNER,
                         ERROR_PARTIAL_COPY,
                         ERROR_MR_MID_NOT_FOUND,
                         ERROR_INVALID_ADDRESS,
                         ERROR_OPERATION_ABORTED,
                         ERROR_IO_PENDING,
                         ERROR_NOACCESS,
                         ERROR_CANTOPEN,
                         ERROR_CANTREAD,
                         ERROR_CANTWRITE,
                         ERROR_REGISTRY_CORRUPT,
                         ERROR_KEY_DELETED,
                         ERROR_SERVICE_NOT_ACTIVE,
                         ERROR_INVALID_WINDOW_HANDLE,
                         ERROR_INVALID_MENU_HANDLE,
                         ERROR_CLASS_ALREADY_EXISTS,
                         ERROR_CLASS_DOES_NOT_EXIST,
                         ERROR_CLASS_HAS_WINDOWS,
                         ERROR_CANNOT_FIND_WND_CLASS,
                         ERROR_TIMEOUT,
                         ERROR_RESOURCE_DATA_NOT_FOUND,
                         ERROR_RESOURCE_TYPE_NOT_FOUND,
                         ERROR_RESOURCE_NAME_NOT_FOUND,
                         ERROR_NOT_FOUND,
                         ERROR_CANCELLED,
                         ERROR_INVALID_FLAGS,
                         ERROR_NO_UNICODE_TRANSLATION};
  for (DWORD code : codes) {
    std::string text = platform::SystemErrorText(code);
    // More than four characters means there are words in front of the closing line break, not just
    // the break itself.
    EXPECT_GT(text.size(), 4u) << "code " << code;
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << "code " << code;
  }
}

TEST(ErrorText, CallerBufferAndFailures) {
  char buffer[32];
  std::memset(buffer, 0xbd, sizeof buffer);
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           ERROR_ACCESS_DENIED, 0, buffer, sizeof buffer, nullptr);
  // 17 characters of text and the two of the line break. The zero then lies at index 19, which
  // makes index 20 the first byte that must stay untouched.
  ASSERT_EQ(n, 19u);
  EXPECT_STREQ(buffer, "Access is denied.\r\n");
  EXPECT_EQ(static_cast<unsigned char>(buffer[20]), 0xbd);

  std::memset(buffer, 0xbd, sizeof buffer);
  // With this mask the closing line break becomes one blank, so the length falls from 19 to 18.
  n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_MAX_WIDTH_MASK, nullptr,
                     ERROR_ACCESS_DENIED, 0, buffer, sizeof buffer, nullptr);
  EXPECT_EQ(n, 18u);
  EXPECT_STREQ(buffer, "Access is denied. ") << "no line breaks: the closing one becomes a blank";

  // Size 19 holds the text but not its zero, so it is one too small. Texts from a string or a
  // module are not offered. The low bits of the flags carry a line width: the full mask was
  // accepted above, but a width of 40 is refused.
  struct Case {
    DWORD flags;
    DWORD code;
    DWORD size;
    DWORD error;
  } cases[] = {
      {FORMAT_MESSAGE_FROM_SYSTEM, ERROR_ACCESS_DENIED, 19, ERROR_INSUFFICIENT_BUFFER},
      {FORMAT_MESSAGE_FROM_SYSTEM, 0x7777, sizeof buffer, ERROR_MR_MID_NOT_FOUND},
      {FORMAT_MESSAGE_FROM_STRING, ERROR_ACCESS_DENIED, sizeof buffer, ERROR_NOT_SUPPORTED},
      {FORMAT_MESSAGE_FROM_HMODULE, ERROR_ACCESS_DENIED, sizeof buffer, ERROR_NOT_SUPPORTED},
      {FORMAT_MESSAGE_FROM_SYSTEM | 40, ERROR_ACCESS_DENIED, sizeof buffer, ERROR_NOT_SUPPORTED},
  };
  for (const auto& c : cases) {
    // Filled again for each row, so the check at the end speaks for this call alone.
    std::memset(buffer, 0xbd, sizeof buffer);
    SetLastError(kSentinel);
    EXPECT_EQ(FormatMessageA(c.flags, nullptr, c.code, 0, buffer, c.size, nullptr), 0u);
    EXPECT_EQ(GetLastError(), c.error) << "flags " << c.flags << " code " << c.code;
    // Looks at the last byte the call was allowed to use: index 18 for the short buffer, 31 for
    // the others.
    EXPECT_EQ(static_cast<unsigned char>(buffer[c.size - 1]), 0xbd) << "nothing written";
  }
}

}  // namespace
