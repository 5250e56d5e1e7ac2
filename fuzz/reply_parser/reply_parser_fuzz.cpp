// Feeds arbitrary bytes to everything that reads the server's answers. The first byte picks the
// reader; the rest is the answer. Nothing may crash, hang or leak; every result that reaches the
// status queue carries a GUID of the request, or a fresh one; escaping must round-trip.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "clientcore/KrAppException.h"
#include "clientcore/KrLogMask.h"
#include "clientcore/KrReplyParser.h"
#include "clientcore/KrResults.h"
#include "clientcore/KrSyncRequests.h"
#include "clientcore/KrWireText.h"

namespace {

using namespace clientcore;

// The GUID handed to the readers as the request's own. Sink compares against it to tell results
// keyed by the request from those with a fresh GUID.
constexpr const char* kGuid = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";

// Answers with constants, so a given input behaves the same on every run. Rerequest gives null, so
// requests built on this context get no timer hooks from it.
class Core : public KrCoreContext {
 public:
  std::string MachineIdentifier() override { return "00a0c9112233"; }
  std::string GetSPID() override { return "SP1"; }
  std::string GetUniqueString() override { return "fedcba9876543210fedcba9876543210"; }
  std::string GetAccountAuth(const std::string&) override { return GetUniqueString() + "k"; }
  KrRerequestHooks* Rerequest() override { return nullptr; }
};

// Remembers only the head reply count, so the parser reads back what it last set. Other settings
// are dropped, and the base wait time stays 5000 whatever is set.
class Timer : public KrRerequestHooks {
 public:
  void SetNewMsgId(DWORD, LONG, const std::string&, const std::string&, const std::string&,
                   const std::string&, int) override {}
  int GetHeadReplyCount() override { return count; }
  void SetHeadReplyCount(int c) override { count = c; }
  void SetBaseWaitTime(int) override {}
  int GetBaseWaitTime() override { return 5000; }
  void SetNewTimeToWait(int) override {}
  int count = 0;
};

// Takes ownership of each result and destroys it when Write returns.
class Sink : public KrStatusSink {
 public:
  void Write(std::unique_ptr<KrRequest> object) override {
    if (object == nullptr) __builtin_trap();
    // Results keyed by the request carry its GUID; the others get fresh ones.
    if (object->Guid != kGuid && !IsRequestGuidText(object->Guid)) __builtin_trap();
    // The count rises only when the GUID matches, so fresh results are unlimited while a second
    // keyed one traps. This makes a Sink good for a single Parse.
    if (object->Guid == kGuid && ++keyed > 1) __builtin_trap();  // one result per request
  }
  int keyed = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The empty input has already returned, so size - 1 cannot wrap; a one-byte input gives an empty
  // answer.
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const HWND window = reinterpret_cast<HWND>(0x10);
  // The remainder selects the reader: a first byte of 11 gives 3, the plain status results.
  switch (data[0] % 8) {
    case 0: {
      // Sink and timer are declared before the parser that is given them, so they outlive it.
      Sink sink;
      Timer timer;
      KrReplyParser parser(sink, &timer);
      try {
        parser.Parse("HTTP/1.1 200 OK\r\n", text, kGuid, "ACC1", "", "en", "App", window);
      } catch (const QException& e) {
        // Only this error code is an accepted refusal. Another code traps, and an exception of
        // another type escapes and ends the run.
        if (ErrorCodeOf(e) != kNoOperationLine) __builtin_trap();
      }
      break;
    }
    case 1: {
      // The first line is the status line.
      Sink sink;
      // No timer here, so the parser also runs without hooks, unlike in case 0.
      KrReplyParser parser(sink, nullptr);
      std::string body = text;
      std::string header = ExtractToken(body, "\n");
      try {
        parser.Parse(header, body, kGuid, "", "", "", "", nullptr);
      } catch (const QException& e) {
        if (ErrorCodeOf(e) != kNoOperationLine) __builtin_trap();
      }
      break;
    }
    case 2: {
      Core core;
      KRCHANGE_ACCOUNT_DETAILS record{};
      record.RecordSize = sizeof record;
      KrRequestChangeAccountDetails change(core, record);
      change.ResponseText = text;
      // This reader must return 1 for any text; the two registration readers may return anything.
      if (change.ParseResponse() != 1) __builtin_trap();
      KRSEND_REGISTRATION reg{};
      reg.RecordSize = sizeof reg;
      KrRequestQueryRegister query(core, reg);
      query.ResponseText = text;
      (void)query.ParseResponse();
      KrRequestRegister registration(core, reg);
      registration.ResponseText = text;
      (void)registration.ParseResponse();
      (void)MaskReplyForLog(text);
      break;
    }
    case 3: {
      KrStatusAccountInfo a;
      (void)a.SetData(kGuid, text);
      KrStatusMessageInfo m;
      (void)m.SetData(kGuid, text);
      KrStatusSendMessageInfo s;
      (void)s.SetData(text);
      KrStatusError e;
      (void)e.SetData(kGuid, text);
      break;
    }
    case 4: {
      KrStatusAddScheduledInfo a;
      (void)a.SetData(kGuid, text, window);
      KrStatusChangeScheduledInfo c;
      (void)c.SetData(kGuid, text, window);
      KrStatusDeleteScheduledInfo d;
      (void)d.SetData(kGuid, text, window);
      KrStatusUpdateInfo u;
      // Update and capability results must accept any text, while the three scheduled ones above
      // may refuse it.
      if (!u.SetData(kGuid, text, window)) __builtin_trap();
      KrStatusCapabilityInfo cap;
      if (!cap.SetData(kGuid, text, window)) __builtin_trap();
      if (cap.Capabilities < 0 || cap.Capabilities > 63) __builtin_trap();
      break;
    }
    case 5: {
      KrStatusGetScheduledInfo list;
      bool ok = list.SetData(kGuid, text, window);
      // A refused list must also be flagged as an error.
      if (!ok && list.IsError != 1) __builtin_trap();
      break;
    }
    case 6: {
      // Checked in this direction only, because arbitrary text need not be a valid escaped form.
      if (UnescapeField(EscapeField(text)) != text) __builtin_trap();
      (void)UnescapeField(text);
      (void)Int64Value(text);
      (void)IntegerValue(text);
      (void)HttpStatusOf(text);
      break;
    }
    default:
      (void)MaskRequestBodyForLog(text);
      break;
  }
  return 0;
}
