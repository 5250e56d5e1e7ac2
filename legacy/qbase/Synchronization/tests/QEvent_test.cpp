/*
 * Checks events, the throwing waits and the last-error record through their visible results. The
 * event tests poll with a zero timeout, so a wrong state shows up as a different wait result
 * instead of a hang. The failure tests go through ExpectFailure, which compares the method, line,
 * error code and Win32 error carried by the exception. The last-error test works on process-wide
 * state, so it clears the record at both ends.
 */
#include "legacy/qbase/Synchronization/QEvent.h"

#include <gtest/gtest.h>

#include <string>

#include "legacy/qbase/Exception/QException.h"
#include "legacy/qbase/Synchronization/QLastError.h"
#include "legacy/qbase/Synchronization/QSynchronization.h"
#include "platform/base/errors.h"
#include "platform/controls/interaction.h"
#include "platform/controls/message_box.h"
#include "platform/sync/waits.h"

namespace {

// Runs f and passes only if it throws QGenException with these details; a normal return is
// recorded as a failure. The line argument is the literal stored in the exception, so the two must
// change together.
template <class F>
void ExpectFailure(F f, const char* method, int line, int code, int win32) {
  try {
    f();
    ADD_FAILURE() << method << ": nothing thrown";
  } catch (const QGenException& e) {
    EXPECT_EQ(e.GetFirstInfo().GetMethod(), method);
    EXPECT_EQ(e.GetFirstInfo().GetLine(), line) << method;
    EXPECT_EQ(e.GetFirstInfo().GetErrorCode(), code) << method;
    EXPECT_EQ(e.GetFirstInfo().GetWin32ErrorCode(), win32) << method;
  }
}

TEST(QEventTest, SignalResetAndWait) {
  QEvent event(true, false);
  EXPECT_EQ(event.Wait(0), WAIT_TIMEOUT);
  event.SetEvent();
  EXPECT_EQ(event.Wait(INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(event.Wait(0), WAIT_OBJECT_0) << "manual reset stays signalled";
  event.ResetEvent();
  EXPECT_EQ(event.Wait(0), WAIT_TIMEOUT);
  event.PulseEvent();  // nobody waits: nothing changes
  EXPECT_EQ(event.Wait(0), WAIT_TIMEOUT);
  HANDLE handles[] = {event.GetHandle()};
  // A timeout comes back as an ordinary result here; only a failed wait throws.
  EXPECT_EQ(QSynchronization::WaitForMultipleObjects(1, handles, false, 0), WAIT_TIMEOUT);
  event.SetEvent();
  EXPECT_EQ(QSynchronization::WaitForSingleObject(event.GetHandle(), 0), WAIT_OBJECT_0);
  event.Close();
  EXPECT_EQ(event.GetHandle(), nullptr);
}

TEST(QEventTest, OpenOfAMissingNameAnswersNone) {
  QEvent named;
  // The event is created signalled, so the wait through other succeeds only if both objects refer
  // to the same system event. named must stay open until then, because the system drops a named
  // event with its last handle.
  named.Create(false, true, "QEventTest.Named");
  QEvent other;
  EXPECT_NE(other.Open("QEventTest.Named"), nullptr);
  EXPECT_EQ(other.Wait(0), WAIT_OBJECT_0);
  QEvent missing;
  EXPECT_EQ(missing.Open("QEventTest.NoSuchEvent"), nullptr);
}

TEST(QEventTest, FailuresOnAClosedHandle) {
  QEvent event(false, false);
  // Saved before Close, which sets the object's own handle to null. Nothing should open a handle
  // between Close and the last use of stale: the system may reuse the value, and the wait would
  // then reach another object.
  HANDLE stale = event.GetHandle();
  event.Close();
  QEvent unopened;
  // An event without a handle passes null to the system, which refuses it.
  ExpectFailure([&] { unopened.Wait(0); }, "Wait", 135, 19003, ERROR_INVALID_HANDLE);
  ExpectFailure([&] { unopened.SetEvent(); }, "SetEvent", 122, 19004, ERROR_INVALID_HANDLE);
  ExpectFailure([&] { unopened.ResetEvent(); }, "ResetEvent", 113, 19005, ERROR_INVALID_HANDLE);
  ExpectFailure([&] { unopened.PulseEvent(); }, "PulseEvent", 104, 19006, ERROR_INVALID_HANDLE);
  ExpectFailure([&] { QSynchronization::WaitForSingleObject(stale, 0); }, "WaitForSingleObject", 44,
                19501, ERROR_INVALID_HANDLE);
  ExpectFailure([&] { QSynchronization::WaitForMultipleObjects(1, &stale, true, 0); },
                "WaitForMultipleObjects", 31, 19501, ERROR_INVALID_HANDLE);
}

TEST(QLastErrorTest, GetTakesTheUnreadMark) {
  // An earlier test in the same process may have left a record.
  QLastError::Free();
  QLastError record;
  EXPECT_FALSE(QLastError::Get(record));
  QLastError::Set(7002, "Thread creation failed.", "QThread::CreateThread", 8);
  ASSERT_TRUE(QLastError::Get(record));
  EXPECT_TRUE(record.IsUnread());
  EXPECT_EQ(record.GetCode(), 7002u);
  EXPECT_EQ(record.GetText(), "Thread creation failed.");
  EXPECT_EQ(record.GetMethod(), "QThread::CreateThread");
  EXPECT_EQ(record.GetWin32Error(), 8u);
  ASSERT_TRUE(QLastError::Get(record));
  EXPECT_FALSE(record.IsUnread()) << "second copy";

  // Must exist before Show, so that the error box is captured in Boxes.
  platform::ScriptedInteractions interactions;
  // The two codes are printed in different bases: 7001 in decimal, 0x1f in hexadecimal as 1f.
  QLastError::Set(7001, "x", "m", 0x1f);
  QLastError::Show();
  ASSERT_EQ(interactions.Boxes().size(), 1u);
  const std::string caption = interactions.Boxes()[0].caption;
  const std::string shown = interactions.Boxes()[0].text;
  EXPECT_EQ(interactions.Boxes()[0].style, MB_ICONERROR);
  EXPECT_EQ(caption, "ERROR");
  // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
  // rest of the text open.
  EXPECT_EQ(shown.rfind("App Error Code: 7001\nError Code: 1f\nError description: ", 0), 0u)
      << shown;
  QLastError::Free();
  EXPECT_FALSE(QLastError::Get(record));
}

}  // namespace
