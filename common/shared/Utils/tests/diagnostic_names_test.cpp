/*
 * Pins the texts that four kinds of numeric code turn into: core ids, message statuses, and
 * successful and failing HRESULTs. Three table tests mix named codes with gaps and out-of-range
 * values, because each function answers an unknown code in its own way: an empty text, a signed
 * decimal or eight hex digits. The last test calls two of these fallbacks from eight threads at
 * once.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "common/shared/Utils/DiagnosticNames.h"

namespace {

TEST(DiagnosticNames, CoreIds) {
  struct Case {
    DWORD id;
    const char* name;
  } cases[] = {
      {0, ""},
      {1, "KrHeaderId"},
      {2, "KrStatusAccountInfoId"},
      {6, "KrStatusSendMessageInfoId"},
      {15, "KrStatusChangeAccountDetailsId"},
      {16, "KrRequestQueryRegisterId"},
      {25, "KrStatusGetScheduledInfoId"},
      {29, "KrStatusCapabilityInfoId"},
      {30, ""},
      {98, ""},
      {99, "KrShutdownId"},
      {0xFFFFFFFFu, ""},
  };
  // An unknown id gives an empty text and not its number, so a caller that wants the number must
  // print it itself.
  for (const auto& c : cases) EXPECT_EQ(GetCoreIdName(c.id), c.name) << "id " << c.id;
}

TEST(DiagnosticNames, MessageStatuses) {
  struct Case {
    DWORD status;
    const char* name;
  } cases[] = {
      {0, "MSGSTATUS_ALL"},
      {3, "MSGSTATUS_PENDING"},
      {10, "MSGSTATUS_SERVER_DELETED"},
      {11, "11"},
      {12, "MSGSTATUS_SERVER_AWAITDELSTATUS"},
      {15, "MSGSTATUS_SERVER_RETRY_DELETE"},
      {16, "16"},
      {100, "MSGSTATUS_DELETED"},
      {101, "MSGSTATUS_HANDS_OFF"},
      {0xFFFFFFFFu, "-1"},
  };
  // A status without a name comes back as a signed decimal, which is why 0xFFFFFFFF reads "-1" and
  // not "4294967295".
  for (const auto& c : cases) EXPECT_EQ(GetMsgStatusName(c.status), c.name) << c.status;
}

TEST(DiagnosticNames, ErrorNames) {
  struct Case {
    DWORD code;
    const char* name;
  } cases[] = {
      {0x00000000, "S_OK"},
      {0x00000001, "S_FALSE"},
      {0x00030206, "STG_S_CANNOTCONSOLIDATE"},
      {0x00040380, "MAPI_W_ERRORS_RETURNED"},
      {0x80004002, "MAPI_E_INTERFACE_NOT_SUPPORTED"},
      {0x80004005, "MAPI_E_CALL_FAILED"},  // the MAPI alias, not E_FAIL
      {0x80004003, "0x80004003"},          // E_POINTER has no entry
      {0x80030002, "STG_E_FILENOTFOUND"},
      {0x8004010F, "MAPI_E_NOT_FOUND"},
      {0x80040109, "MAPI_E_OBJECT_CHANGED"},
      {0x80040151, "REGDB_E_WRITEREGDB"},
      {0x800401F3, "CO_E_CLASSSTRING"},
      {0x80040700, "MAPI_E_AMBIGUOUS_RECIP"},
      {0x80070005, "MAPI_E_NO_ACCESS"},
      {0x8007000E, "MAPI_E_NOT_ENOUGH_MEMORY"},
      {0x80070057, "MAPI_E_INVALID_PARAMETER"},
      {0x800C8001, "E_OLK_REGISTRY"},
      {0x800C8105, "E_ACCT_WRONG_SORT_ORDER"},
      {0x0000ABCD, "0x0000ABCD"},
  };
  for (const auto& c : cases) {
    // The fallback pads to eight upper-case digits, so 0xABCD gives "0x0000ABCD".
    EXPECT_EQ(GetKrErrorName(static_cast<HRESULT>(c.code)), c.name) << std::hex << c.code;
  }
}

// Names are values: threads that name different codes at once each get their own.
TEST(DiagnosticNames, FallbackNamesDoNotShareABuffer) {
  std::vector<std::thread> threads;
  // One counter per thread, sized before the first thread starts: each thread writes its own
  // element only, so no lock is needed.
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 2000; ++i) {
        // Each thread expects a text of its own: thread 3 must read "1003" and "0x00001003", and
        // another thread's number counts as wrong.
        const DWORD status = 1000 + static_cast<DWORD>(t);
        const std::string a = GetMsgStatusName(status);
        const std::string b = GetKrErrorName(static_cast<HRESULT>(0x1000 + t));
        if (a != std::to_string(status)) ++wrong[t];
        char expect[16];
        std::snprintf(expect, sizeof expect, "0x%08X", 0x1000 + t);
        if (b != expect) ++wrong[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
