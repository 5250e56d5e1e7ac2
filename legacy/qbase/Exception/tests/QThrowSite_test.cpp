// Every class names its throw site with its own fixed source-file text, whatever path the build
// compiled it from: logs and error boxes show the same text on every machine.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "legacy/qbase/Exception/QException.h"
#include "legacy/qbase/File/QFile.h"
#include "legacy/qbase/File/QLog.h"
#include "legacy/qbase/Synchronization/QEvent.h"
#include "legacy/qbase/Synchronization/QSynchronization.h"
#include "legacy/qbase/System/QRegEdit.h"
#include "legacy/qbase/System/QSystemInfo.h"
#include "platform/testing/sandbox.h"

namespace {

class QThrowSiteTest : public platform::testing::SandboxTest {};

TEST_F(QThrowSiteTest, EachClassNamesItsOwnSourceFile) {
  // The folder is never created, so opening a file in it must fail for both the log and the file
  // class.
  const std::string missing_folder = sandbox_.Path("missing/file.txt");
  struct Case {
    const char* file;
    const char* method;
    // The expected number is the fixed place recorded in the class, such as 89 for QFile's Create,
    // so moving code about does not change it.
    int line;
    int code;
    // Performs the one call that must throw. Some cases capture the path by reference, which holds
    // because the table and the path share this scope.
    std::function<void()> fail;
  };
  const Case cases[] = {
      {".\\File\\QLog", "PrepFile", 360, 6001,
       [&] {
         QLog log;
         log.Open(missing_folder, false);
       }},
      {".\\File\\QFile", "Create", 89, 3000, [&] { QFile file(missing_folder); }},
      {".\\System\\QRegEdit", "OpenKey", 371, 1501,
       [] {
         QRegEdit key;
         key.OpenKey(HKEY_CURRENT_USER, "Software\\NoSuchKey\\Anywhere", KEY_READ);
       }},
      {".\\System\\QSystemInfo", "VerifyWindowsVersion", 724, 14501,
       [] { QSystemInfo::VerifyWindowsVersion(2); }},
      {".\\Synchronization\\QEvent", "Wait", 135, 19003,
       [] {
         QEvent event;
         // The event was never created, so even a wait of zero milliseconds must fail with 19003
         // instead of timing out quietly.
         event.Wait(0);
       }},
      {".\\Synchronization\\QSynchronization", "WaitForSingleObject", 44, 19501,
       [] { QSynchronization::WaitForSingleObject(nullptr, 0); }},
  };
  for (const Case& c : cases) {
    try {
      c.fail();
      // ADD_FAILURE records the miss and carries on, so one silent class does not hide the results
      // of the others.
      ADD_FAILURE() << c.file << ": nothing thrown";
    } catch (const QException& e) {
      const QExceptionInfo& info = e.GetFirstInfo();
      EXPECT_EQ(info.GetFile(), c.file);
      EXPECT_EQ(info.GetMethod(), c.method) << c.file;
      EXPECT_EQ(info.GetLine(), c.line) << c.file;
      EXPECT_EQ(info.GetErrorCode(), c.code) << c.file;
    }
  }
}

}  // namespace
