/*
 * Drives the logger through its two outputs, a file in the test's sandbox and a window owned by a
 * second thread, and compares the resulting lines character by character. A typical test opens the
 * log, sets the masks, writes entries, closes the file and then reads it back. Times come from a
 * manual clock, and write failures from the device /dev/full. The window tests share a list of
 * received copies and an optional blocking event, both globals, because a window procedure is a
 * plain function.
 */
#include "legacy/qbase/File/QLog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "legacy/qbase/Exception/QException.h"
#include "legacy/qbase/Synchronization/QEvent.h"
#include "legacy/qbase/Synchronization/QThread.h"
#include "platform/base/errors.h"
#include "platform/sync/manual_clock.h"
#include "platform/sync/thread_ids.h"
#include "platform/testing/sandbox.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace {

using platform::testing::ReadFile;

class QLogTest : public platform::testing::SandboxTest {
 protected:
  std::string LogPath() { return sandbox_.Path("test.log"); }
  // A log writing to the test's file only.
  void OpenFileLog(QLog& log, int mask) {
    log.Open(LogPath(), false);
    log.SetLevelMask(mask);
    // A new log has output mask 0, so without this call its entries would go nowhere.
    log.SetOutput(QLog::kOutputFile);
  }
};

TEST_F(QLogTest, EntryLinesByLevelMaskAndMethod) {
  struct Case {
    int mask;
    int level;
    const char* method;
    const char* expected;
  };
  // An entry is written when its level and the mask share a bit: 31 & 16 is 16, so it passes,
  // while 8 & 4 is 0. Mask -1 has every bit set and admits each level but 0, even 100 and -1.
  const Case cases[] = {
      {31, 16, "QRegEdit::OpenKey", "16 | QRegEdit::OpenKey | Enter\n"},
      {31, 1, "KrCore::Init", " 1 | KrCore::Init | Enter\n"},
      {-1, 100, "A::B", "100 | A::B | Enter\n"},  // the width 2 is a minimum
      {-1, 4, "A::B", " 4 | A::B | Enter\n"},
      {-1, -1, "A::B", "-1 | A::B | Enter\n"},
      {8, 8, "A::B", " 8 | A::B | Enter\n"},
      {8, 4, "A::B", ""},     // no bit in common with the mask
      {8, 16, "A::B", ""},    // the initial mask writes level 8 only
      {-1, 0, "A::B", ""},    // level 0 is never written
      {-1, 16, nullptr, ""},  // an entry without a method is not written
  };
  for (const Case& c : cases) {
    QLog log;
    // Opening without append empties the file, so each case finds its own entry only.
    OpenFileLog(log, c.mask);
    log.BeginEntry(c.level, c.method) << "Enter";
    log.EndEntry();
    // This holds for rejected entries too; text left in the stream would turn up in the next
    // entry.
    EXPECT_EQ(log.GetStream().str(), "") << "stream after the entry";
    log.CloseFile();
    EXPECT_EQ(ReadFile(LogPath()), c.expected) << "mask " << c.mask << " level " << c.level;
  }
}

TEST_F(QLogTest, InitialMaskIsEightAndOutputNothing) {
  QLog log;
  log.Open(LogPath(), false);
  // Level 8 passes the initial mask, so the empty output mask alone stops this entry. It is
  // discarded, not kept until an output is chosen.
  log.BeginEntry(8, "A::B") << "not written: no output selected";
  log.EndEntry();
  log.SetOutput(QLog::kOutputFile);
  log.BeginEntry(8, "A::B") << "written";
  log.EndEntry();
  log.CloseFile();
  EXPECT_EQ(ReadFile(LogPath()), " 8 | A::B | written\n");
}

TEST_F(QLogTest, TimeAndThreadParts) {
  // Entries show local time, so the zone is fixed to make the expected text the same on every
  // machine; tzset makes the C library take up the changed variable.
  setenv("TZ", "UTC", 1);
  tzset();
  // The clock counts in 100-nanosecond ticks, 10,000,000 to the second and 10,000 to the
  // millisecond. 9 h, 5 min, 3 s and 7 ms after the Unix epoch give 09:05:03_007.
  const std::int64_t at =
      platform::kUnixEpochFileTimeTicks + (9LL * 3600 + 5 * 60 + 3) * 10000000LL + 7 * 10000LL;
  platform::ScopedManualClock clock(at);
  QLog log;
  OpenFileLog(log, 31);
  log.TimeFlag() = true;
  log.ThreadIdFlag() = true;
  log.BeginEntry(16, "QRegEdit::OpenKey") << "Enter";
  log.EndEntry();
  // Flags take effect entry by entry: the second line loses its time but keeps the thread id.
  log.TimeFlag() = false;
  log.BeginEntry(1, "A::B") << "x";
  log.EndEntry();
  log.CloseFile();
  char thread_part[32];
  std::snprintf(thread_part, sizeof thread_part, "0x%08X", GetCurrentThreadId());
  EXPECT_EQ(ReadFile(LogPath()), std::string("16 | 09:05:03_007 | ") + thread_part +
                                     " | QRegEdit::OpenKey | Enter\n 1 | " + thread_part +
                                     " | A::B | x\n");
}

TEST_F(QLogTest, CountryCodesLinesHaveNoPaddingAndABlankBeforeTheLineFeed) {
  setenv("TZ", "UTC", 1);
  tzset();
  const std::int64_t at =
      platform::kUnixEpochFileTimeTicks + (14LL * 3600 + 5 * 60 + 3) * 10000000LL + 20 * 10000LL;
  platform::ScopedManualClock clock(at);
  QLog log(QLog::LineStyle::kCountryCodes);
  OpenFileLog(log, -1);
  log.BeginEntry(16, "KrCountryCodes::Load") << "text";
  log.EndEntry();
  // With no text, the blank after the last separator meets the blank before the line feed, hence
  // two blanks in the expected line.
  log.BeginEntry(1, "M::N");
  log.EndEntry();
  log.TimeFlag() = true;
  log.ThreadIdFlag() = true;
  log.BeginEntry(4, "A::B") << "t";
  log.EndEntry();
  log.CloseFile();
  char thread_part[32];
  std::snprintf(thread_part, sizeof thread_part, "0x%08X", GetCurrentThreadId());
  EXPECT_EQ(ReadFile(LogPath()), std::string("16 | KrCountryCodes::Load | text \n"
                                             "1 | M::N |  \n"
                                             "4 | 14:5:3_20 | ") +
                                     thread_part + " | A::B | t \n");
}

TEST_F(QLogTest, CountryCodesFailuresNameTheirOwnPlaces) {
  QLog missing(QLog::LineStyle::kCountryCodes);
  try {
    missing.Open(sandbox_.Path("missing/test.log"), false);
    FAIL() << "opened";
  } catch (const QFileException& e) {
    EXPECT_EQ(e.GetFirstInfo().GetErrorCode(), 6001);
    // The same failure in the utility style reports 360, and the failed write below reports 277
    // here against 270 there.
    EXPECT_EQ(e.GetFirstInfo().GetLine(), 367);
    EXPECT_EQ(e.GetFirstInfo().GetMethod(), "PrepFile");
    EXPECT_EQ(e.GetFirstInfo().GetFile(), ".\\File\\QLog");
  }
  QLog full(QLog::LineStyle::kCountryCodes);
  // /dev/full can be opened, but writing to it fails for lack of space, so the error appears at
  // the first entry and not in Open.
  full.Open("/dev/full", true);
  full.SetOutput(QLog::kOutputFile);
  try {
    full.BeginEntry(8, "A::B") << "lost";
    full.EndEntry();
    FAIL() << "a write to a full device succeeded";
  } catch (const QFileException& e) {
    EXPECT_EQ(e.GetFirstInfo().GetErrorCode(), 6003);
    EXPECT_EQ(e.GetFirstInfo().GetLine(), 277);
    EXPECT_EQ(e.GetFirstInfo().GetMethod(), "LogToFile");
  }
}

TEST_F(QLogTest, FormatOfOneEntryDoesNotReachTheNext) {
  QLog log;
  OpenFileLog(log, -1);
  // Except for setw, these manipulators stay in force on a stream. If they leaked into the next
  // entry, 20 would come out as the hexadecimal 14.
  log.BeginEntry(16, "A::B") << std::hex << std::uppercase << std::setfill('0') << std::setw(4)
                             << 255;
  log.EndEntry();
  log.BeginEntry(16, "A::B") << 20;
  log.EndEntry();
  log.CloseFile();
  EXPECT_EQ(ReadFile(LogPath()), "16 | A::B | 00FF\n16 | A::B | 20\n");
}

TEST_F(QLogTest, LogTextAndLogException) {
  QLog log;
  OpenFileLog(log, 31);
  QGenException e(".\\Synchronization\\QEvent", "Create", 75, 19001, 5);
  // LogException and LogText use the level mask itself as the level, so this entry starts with 31
  // and those after SetLevelMask(-1) with -1.
  log.LogException(e);
  log.SetLevelMask(-1);
  log.LogText("plain text");
  QFileException file_error("legacy/qbase/File/QFile.cpp", "Create", 89, 3000, 3, "/x/y");
  // The added information becomes a second line within the same entry. Each information line ends
  // in "\r\n" and the entry adds its own "\n", which explains the "\r\n\n" in the expected text.
  file_error.AddInfo("caller.cpp", "Load", 12, "", 0, 0);
  log.LogException(file_error);
  log.BeginEntry(16, "A::B") << "after";
  log.EndEntry();
  log.CloseFile();
  EXPECT_EQ(ReadFile(LogPath()),
            "31 | QGenException | 19001 | 5 | Failed to create event object. | "
            ".\\Synchronization\\QEvent | Create | 75\r\n\n"
            "-1 | plain text\n"
            "-1 | QFileException | 3000 | 3 | Couldn't open the file. | "
            "legacy/qbase/File/QFile.cpp | Create | 89 || /x/y\r\n"
            "QException | 0 | 0 |  | caller.cpp | Load | 12\r\n\n"
            "16 | A::B | after\n");
}

TEST_F(QLogTest, AppendKeepsEarlierEntries) {
  platform::testing::WriteFile(LogPath(), "earlier\n");
  QLog log;
  log.Open(LogPath(), true);
  log.SetOutput(QLog::kOutputFile);
  // The level mask is still the initial 8, which is why the line starts with " 8".
  log.LogText("later");
  log.CloseFile();
  EXPECT_EQ(ReadFile(LogPath()), "earlier\n 8 | later\n");
  QLog fresh;
  fresh.Open(LogPath(), false);
  fresh.CloseFile();
  EXPECT_EQ(ReadFile(LogPath()), "") << "without append the file is emptied";
}

TEST_F(QLogTest, OpenNewRefusesATakenNameAndKeepsItsContent) {
  platform::testing::WriteFile(LogPath(), "someone else's\n");
  QLog taken;
  try {
    taken.OpenNew(LogPath());
    FAIL() << "opened a taken name";
  } catch (const QFileException& e) {
    EXPECT_EQ(e.GetFirstInfo().GetErrorCode(), 6001);
    EXPECT_EQ(e.GetFirstInfo().GetWin32ErrorCode(), ERROR_FILE_EXISTS);
  }
  // The refused open must not have emptied the file, as a plain Open without append would.
  EXPECT_EQ(ReadFile(LogPath()), "someone else's\n");
  QLog fresh;
  fresh.OpenNew(sandbox_.Path("new.log"));
  fresh.SetOutput(QLog::kOutputFile);
  fresh.LogText("first");
  fresh.CloseFile();
  EXPECT_EQ(ReadFile(sandbox_.Path("new.log")), " 8 | first\n");
}

TEST_F(QLogTest, FileInMissingFolderThrows6001AndLeavesNoFile) {
  QLog log;
  // File output is switched on before the open fails, so the LogText at the end is skipped for
  // want of a file and not because of the output mask.
  log.SetOutput(QLog::kOutputFile);
  try {
    log.Open(sandbox_.Path("missing/test.log"), false);
    FAIL() << "opened";
  } catch (const QFileException& e) {
    EXPECT_EQ(e.GetFirstInfo().GetErrorCode(), 6001);
    EXPECT_EQ(e.GetFirstInfo().GetLine(), 360);
    EXPECT_EQ(e.GetFirstInfo().GetMethod(), "PrepFile");
    EXPECT_EQ(e.GetFirstInfo().GetWin32ErrorCode(), ERROR_PATH_NOT_FOUND);
  }
  log.LogText("file output is skipped");  // no file: nothing happens, nothing thrown
}

TEST_F(QLogTest, FailedWriteThrows6003AndReleasesTheLog) {
  QLog log;
  log.Open("/dev/full", true);
  log.SetOutput(QLog::kOutputFile);
  try {
    log.BeginEntry(8, "A::B") << "lost";
    // The write happens here, not in BeginEntry, so this is the call that throws.
    log.EndEntry();
    FAIL() << "a write to a full device succeeded";
  } catch (const QFileException& e) {
    EXPECT_EQ(e.GetFirstInfo().GetErrorCode(), 6003);
    EXPECT_EQ(e.GetFirstInfo().GetLine(), 270);
    EXPECT_EQ(e.GetFirstInfo().GetMethod(), "LogToFile");
  }
  EXPECT_EQ(log.GetStream().str(), "");
  // Another thread can still enter the log: the failed entry left the lock.
  std::thread other([&] {
    // Output is turned off first, as another failed write would throw inside the thread and end
    // the whole process.
    log.SetOutput(0);
    log.BeginEntry(8, "C::D") << "x";
    log.EndEntry();
  });
  // If the lock were still held, the thread would wait in BeginEntry and this join would not
  // return. The test thread could not show that itself, because a critical section lets its owner
  // enter again.
  other.join();
}

TEST_F(QLogTest, EntriesOfManyThreadsNeverMix) {
  QLog log;
  OpenFileLog(log, -1);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&log, t] {
      for (int i = 0; i < 50; ++i) {
        // The insertions run after BeginEntry has taken the lock and before EndEntry leaves it, so
        // the four pieces of text stay together.
        log.BeginEntry(16, "T::Run") << "thread " << t << " entry " << i;
        log.EndEntry();
      }
    });
  for (std::thread& thread : threads) thread.join();
  log.CloseFile();
  const std::string text = ReadFile(LogPath());
  std::size_t lines = 0;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    // A last line without its line feed stops the test here; going on with npos would break the
    // loop's arithmetic.
    ASSERT_NE(end, std::string::npos);
    const std::string line = text.substr(start, end - start);
    // rfind with position 0 can match at the start only, so this is a prefix test.
    EXPECT_EQ(line.rfind("16 | T::Run | thread ", 0), 0u) << line;
    start = end + 1;
    ++lines;
  }
  // 4 threads with 50 entries each.
  EXPECT_EQ(lines, 200u);
}

// The logger window: a top-level window on its own thread that records the copies it gets and
// who sent them, as the broker tells it.
struct Received {
  std::string text;
  ULONG_PTR data = 0;
  DWORD size = 0;
  WPARAM wparam = 0;
  DWORD sender_pid = 0;
};
// Guards g_received, which the logger thread fills and the test thread clears and reads.
std::mutex g_receivedLock;
std::vector<Received> g_received;
QEvent* g_block = nullptr;  // when set, the window procedure waits for it (a hung logger)

LRESULT LoggerProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_COPYDATA) {
    // Waiting inside the procedure keeps the message unanswered, which is what the sender sees of
    // a hung window.
    if (g_block != nullptr) g_block->Wait(INFINITE);
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    Received r;
    // The text is copied because the data of WM_COPYDATA is valid only while the message is
    // handled. The copy relies on the zero byte that the log sends along.
    r.text = static_cast<const char*>(data->lpData);
    r.data = data->dwData;
    r.size = data->cbData;
    r.wparam = wparam;
    platform::MessageSender sender;
    if (platform::GetMessageSender(&sender)) r.sender_pid = sender.process_id;
    std::lock_guard<std::mutex> lock(g_receivedLock);
    g_received.push_back(r);
    return 1;
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

class LoggerThread : public QThread {
 public:
  // The window is created during thread startup because its messages go to the thread that created
  // it. It must exist before startup is complete, as the tests use the window member straight
  // after CreateThread.
  bool Startup(QThreadStart* start) override {
    WNDCLASSA wc{};
    wc.lpfnWndProc = LoggerProc;
    wc.lpszClassName = "DLMainWindow";
    RegisterClassA(&wc);
    window = CreateWindowExA(0, "DLMainWindow", "Debug Logger", 0, 0, 0, 10, 10, nullptr, nullptr,
                             nullptr, nullptr);
    return QThread::Startup(start);
  }
  HWND window = nullptr;
};

TEST_F(QLogTest, LoggerWindowGetsEachEntryWithoutTheLineFeed) {
  {
    std::lock_guard<std::mutex> lock(g_receivedLock);
    // The list is global, so copies from an earlier test would upset the count below.
    g_received.clear();
  }
  LoggerThread logger;
  ASSERT_TRUE(logger.CreateThread("Debug Logger"));
  ASSERT_NE(logger.window, nullptr);
  QLog log;
  OpenFileLog(log, -1);
  // The names differ in case from the registered ones on purpose: the window search ignores case.
  log.FindLogWindow(0, "dlmainwindow", "DEBUG LOGGER");
  EXPECT_EQ(log.GetLogWindow(), logger.window);
  log.SetOutput(QLog::kOutputWindow);
  log.BeginEntry(16, "A::B") << "to the window";
  log.EndEntry();
  // The 5 is passed on with each copy and arrives as its wparam; the first entry was sent with 0.
  log.SetLogWindow(5, logger.window);
  log.SetOutput(QLog::kOutputWindow | QLog::kOutputFile);
  log.LogText("both");
  log.CloseFile();
  // WM_QUIT ends the thread's message loop, and the wait keeps the logger object alive until its
  // thread has finished.
  PostThreadMessageA(logger.GetThreadId(), WM_QUIT, 0, 0);
  logger.WaitForEnd();

  EXPECT_EQ(ReadFile(LogPath()), "-1 | both\n") << "window-only entries stay out of the file";
  std::lock_guard<std::mutex> lock(g_receivedLock);
  // The elements are indexed below, so a wrong count has to stop the test.
  ASSERT_EQ(g_received.size(), 2u);
  EXPECT_EQ(g_received[0].text, "16 | A::B | to the window");
  EXPECT_EQ(g_received[0].size, g_received[0].text.size() + 1) << "the zero byte travels too";
  EXPECT_EQ(g_received[0].data, 1u);
  EXPECT_EQ(g_received[0].wparam, 0u);
  EXPECT_EQ(g_received[0].sender_pid, GetCurrentProcessId());
  EXPECT_EQ(g_received[1].text, "-1 | both");
  EXPECT_EQ(g_received[1].wparam, 5u);
}

TEST_F(QLogTest, MissingLoggerWindowCostsNothing) {
  QLog log;
  OpenFileLog(log, -1);
  log.FindLogWindow(0, "NoSuchLoggerClass", "No Such Logger");
  EXPECT_EQ(log.GetLogWindow(), nullptr);
  // Window output stays selected although no window was found; the entry must still reach the
  // file.
  log.SetOutput(QLog::kOutputWindow | QLog::kOutputFile);
  log.LogText("file only");
  log.CloseFile();
  EXPECT_EQ(ReadFile(LogPath()), "-1 | file only\n");
}

TEST_F(QLogTest, HungLoggerWindowIsDroppedAfterOneTimeOut) {
  QEvent release(true, false);
  // The event is set before the logger thread starts and cleared after it has ended, since the
  // window procedure reads this pointer without a lock.
  g_block = &release;
  LoggerThread logger;
  ASSERT_TRUE(logger.CreateThread("Hung Logger"));
  QLog log;
  OpenFileLog(log, -1);
  log.SetLogWindow(0, logger.window);
  // 20 ms in place of the default 1000 keeps the test short.
  log.SetLogWindowTimeout(20);
  log.SetOutput(QLog::kOutputWindow | QLog::kOutputFile);
  log.LogText("first");  // waits for the time-out, then drops the window
  EXPECT_EQ(log.GetLogWindow(), nullptr);
  log.LogText("second");  // no window left to wait for
  log.CloseFile();
  // The time-out costs the window its copy, but the file still gets both entries.
  EXPECT_EQ(ReadFile(LogPath()), "-1 | first\n-1 | second\n");
  // The procedure may still be waiting for this event. Until it returns, the thread cannot reach
  // WM_QUIT and WaitForEnd would not come back.
  release.SetEvent();
  PostThreadMessageA(logger.GetThreadId(), WM_QUIT, 0, 0);
  logger.WaitForEnd();
  g_block = nullptr;
}

}  // namespace
