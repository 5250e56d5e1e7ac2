// The client core's demo road: initialise the core with a hidden window on this thread, read the
// account, send one SMS to three recipients, follow message 1547 through the send result, the
// account polling and the message statuses until every recipient is final, then shut the core
// down. Prints each step; exits 0 when every recipient reached a final status.
//
//   kr_demo_driver --key KEY --account ID [--recipients A,B,C] [--text TEXT] [--seconds N]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "clientcore/KrClientCoreApi.h"
#include "clientcore/caller/KrReplyBuffers.h"
#include "platform/sync/time_counters.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

using namespace clientcore;

namespace {

// The window message that carries the core's news: wparam holds its kind and lparam points to the
// guid text with which the reply is fetched.
constexpr UINT kStatusMessage = 1547;

// The state of the whole run. The window belongs to the main thread and its procedure runs from
// the loop in main, so no lock is needed.
struct Demo {
  std::string key = "KrDemo";
  std::string account = "DEMO1";
  std::string recipients = "+4790000001,+4790000002,+4790000003";
  std::string text = "Hello from the Korvanta demo";
  int seconds = 120;

  // What the demo waits for: the first account reply, the send result, the message statuses, the
  // shutdown notice. Done ends the loop in main.
  enum class Step { Account, Sent, Polling, Stopping, Done } step = Step::Account;
  // Counted again in main from the list in use.
  size_t recipient_count = 3;
  DWORD msg_low = 0;
  LONG msg_high = 0;
  std::map<std::string, std::string> statuses;  // recipient -> last label
  // Starts as failure, so every way out that does not prove success reports 1.
  int exit_code = 1;
  bool all_final = false;
};

Demo g_demo;

// Prints the core's last error unless the result is 1, its success value. It does not end the
// demo; the caller decides how to go on.
void Check(const char* what, int result) {
  if (result == 1) return;
  char text[512] = {0};
  int win32 = 0;
  const int number = KrGetLastError(text, &win32);
  std::printf("  %s failed (%d): error %d %s\n", what, result, number, text);
}

// Asks for the account status. Both halves are 0 at the start, when there is no message to follow
// yet, and later hold the id of the sent message. The answer comes afterwards as a window message.
void QueryAccount(DWORD low, LONG high) {
  char guid[40] = {0};
  KRQUERY_ACCOUNT_STATUS q{};
  q.RecordSize = sizeof q;
  q.AccountID = g_demo.account.c_str();
  q.ApplicationID = "demo";
  q.Language = "en";
  q.IPAddress = "127.0.0.1";
  q.MsgIdHigh = high;
  q.MsgIdLow = low;
  q.GuidBuffer = guid;
  q.GuidBufferSize = sizeof guid;
  Check("KrQueryAccountStatus", KrQueryAccountStatus(&q));
  std::printf("-> account status requested (%s)\n", guid);
}

void SendSms() {
  char guid[40] = {0};
  KRSEND_MESSAGE m{};
  m.RecordSize = sizeof m;
  m.AccountID = g_demo.account.c_str();
  m.ApplicationID = "demo";
  m.Language = "en";
  m.IPAddress = "127.0.0.1";
  m.MessageText = g_demo.text.c_str();
  m.Recipients = g_demo.recipients.c_str();
  m.Originator = "";
  m.TruncateMode = "split";
  m.FlashMode = "";
  m.GuidBuffer = guid;
  m.GuidBufferSize = sizeof guid;
  Check("KrSendMessage", KrSendMessage(&m));
  std::printf("-> SMS to %s queued (%s)\n", g_demo.recipients.c_str(), guid);
}

// Begins the end of the run from wherever it stands: a final status, an error or the deadline. It
// only asks; KrShutdown follows when the core's notice reaches the window procedure.
void StartShutdown() {
  // Several of those causes can meet, so a second call does nothing.
  if (g_demo.step == Demo::Step::Stopping || g_demo.step == Demo::Step::Done) return;
  g_demo.step = Demo::Step::Stopping;
  // Stop polling the account, then stop the core's threads.
  KrUpdateMsgId(0, 0, nullptr, nullptr, nullptr, g_demo.account.c_str());
  std::printf("-> KrStartShutdown\n");
  KrStartShutdown();
}

void OnAccount(const char* guid) {
  caller::AccountStatusReply reply(guid);
  // A reference, not a copy: it is bound before Fetch fills the record and must show what Fetch
  // puts there.
  const KRACCOUNT_STATUS_RESULT& r = reply.record;
  const int result = reply.Fetch();
  if (result != 1) return Check("KrGetAccountStatus", result);
  if (r.IsError) {
    std::printf("<- account status: error %s: %s\n", r.ErrorLabel, r.ErrorMessage);
  } else {
    std::printf("<- account %s (%s): balance %s, allowed to send %d\n", r.AccountID, r.UserName,
                r.PrepaidBalance, static_cast<int>(r.AllowedToSend));
  }
  // Account replies keep coming while the core polls, so only the first one sends. The step moves
  // on before the send, and an account reply that reports an error also leads here.
  if (g_demo.step == Demo::Step::Account) {
    g_demo.step = Demo::Step::Sent;
    SendSms();
  }
}

void OnSendInfo(const char* guid) {
  caller::SendInfoReply reply(guid);
  const KRSEND_INFO_RESULT& r = reply.record;
  const int result = reply.Fetch();
  if (result != 1) return Check("KrGetStatusSendMessageInfo", result);
  // Without a message id there is nothing to follow, so the run ends here.
  if (r.IsError) {
    std::printf("<- send result: error %s: %s\n", r.ErrorLabel, r.ErrorMessage);
    StartShutdown();
    return;
  }
  // The id comes in two halves. The low one is kept unsigned, so that high 1 and low 5 add up to
  // 4294967301 and a low half with its top bit set is not taken as negative.
  g_demo.msg_high = static_cast<LONG>(r.MsgIdHigh);
  g_demo.msg_low = static_cast<DWORD>(r.MsgIdLow);
  std::printf("<- send result: message id %lld, %ld units\n",
              (static_cast<long long>(g_demo.msg_high) << 32) + g_demo.msg_low,
              static_cast<long>(r.SendCount));
  g_demo.step = Demo::Step::Polling;
  // Ask for the statuses from this message on; the server's reply header then paces the
  // core's polling until the statuses are final.
  QueryAccount(g_demo.msg_low, g_demo.msg_high);
}

void OnMessageStatus(const char* guid) {
  caller::MessageStatusReply reply(guid);
  const KRMESSAGE_STATUS_RESULT& r = reply.record;
  const int result = reply.Fetch();
  if (result != 1) return Check("KrGetMessageStatus", result);
  const char* label = r.StatusLabel;
  const char* recipient = r.RecipientStatuses;
  std::printf("<- message %lld to %s: %s (%s)\n",
              (static_cast<long long>(r.MsgIdHigh) << 32) + static_cast<DWORD>(r.MsgIdLow),
              recipient, label, r.StatusText);
  // Each reply tells of one recipient. A later status replaces the earlier one, so a recipient is
  // never counted twice.
  g_demo.statuses[recipient] = label;
  size_t final_count = 0;
  for (const auto& [number, l] : g_demo.statuses) {
    if (!l.empty() && l[0] == 'F') ++final_count;
  }
  // Labels starting with F are final. With three recipients, two final ones alone do not end the
  // run, as the map holds 2 of 3; nor do three entries of which one is still open.
  if (g_demo.statuses.size() >= g_demo.recipient_count && final_count == g_demo.statuses.size()) {
    std::printf("== every recipient is final\n");
    g_demo.all_final = true;
    StartShutdown();
  }
}

void OnError(const char* guid) {
  caller::ErrorReply reply(guid);
  const int result = reply.Fetch();
  if (result != 1) return Check("KrGetStatusError", result);
  std::printf("<- error reply: %s: %s\n", reply.record.ErrorLabel, reply.record.ErrorMessage);
  // Before the message is on its way an error leaves nothing to wait for. Later it is only
  // printed, and the polling goes on until the statuses are final or time runs out.
  if (g_demo.step == Demo::Step::Account || g_demo.step == Demo::Step::Sent) StartShutdown();
}

LRESULT DemoWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg != kStatusMessage) return DefWindowProcA(hwnd, msg, wparam, lparam);
  const int type = static_cast<int>(wparam);
  const char* guid = reinterpret_cast<const char*>(lparam);
  std::printf("[1547] type %d\n", type);
  switch (type) {
    case KrStatusAccountInfoId:
      OnAccount(guid);
      break;
    case KrStatusSendMessageInfoId:
      OnSendInfo(guid);
      break;
    case KrStatusMessageInfoId:
      OnMessageStatus(guid);
      break;
    case KrStatusErrorId:
      OnError(guid);
      break;
    case KrShutdownId:
      if (g_demo.step != Demo::Step::Done) {
        // Set before KrShutdown is called, so a further notice takes the other branch and the core
        // is not shut down twice.
        g_demo.step = Demo::Step::Done;
        std::printf("-> KrShutdown: %d\n", KrShutdown());
        // An orderly shutdown is not enough: after an error or a timeout all_final is still false
        // and the result stays 1.
        g_demo.exit_code = g_demo.all_final ? 0 : 1;
      } else {
        // The storage was already empty when the core stopped, so it says so a second time.
        std::printf("   (repeated shutdown notice)\n");
      }
      break;
    default:
      std::printf("   (not followed by the demo)\n");
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::string value = argv[i + 1];
    if (name == "--key")
      g_demo.key = value;
    else if (name == "--account")
      g_demo.account = value;
    else if (name == "--recipients")
      g_demo.recipients = value;
    else if (name == "--text")
      g_demo.text = value;
    else if (name == "--seconds")
      g_demo.seconds = std::atoi(value.c_str());
    else {
      std::fprintf(stderr, "kr_demo_driver: unknown option %s\n", name.c_str());
      return 2;
    }
  }
  // Passes on each line as it is printed, even into a pipe. It has to come before the first output
  // to stdout.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // One more than the commas: "A,B,C" has two and gives 3.
  g_demo.recipient_count = 1;
  for (char c : g_demo.recipients) g_demo.recipient_count += c == ',' ? 1 : 0;

  WNDCLASSA wc{};
  wc.lpfnWndProc = DemoWindowProc;
  wc.lpszClassName = "KrDemoDriverWindow";
  if (RegisterClassA(&wc) == 0) {
    std::fprintf(stderr, "kr_demo_driver: cannot register the window class\n");
    return 1;
  }
  // Never shown and without size; it exists to receive the core's messages, so it must be there
  // before KrInitialize is given its handle.
  HWND window = CreateWindowExA(0, "KrDemoDriverWindow", "Korvanta demo", 0, 0, 0, 0, 0, nullptr,
                                nullptr, nullptr, nullptr);
  if (window == nullptr) {
    std::fprintf(stderr, "kr_demo_driver: cannot create the window\n");
    return 1;
  }
  std::printf("-> KrInitialize(%s)\n", g_demo.key.c_str());
  if (KrInitialize(g_demo.key.c_str(), window, nullptr) != 1) {
    // The 0 only makes Check print the error, which is done before the shutdown calls can replace
    // it. The loop is not running yet, so no notice is awaited and both calls are made directly.
    Check("KrInitialize", 0);
    KrStartShutdown();
    KrShutdown();
    return 1;
  }
  // Sets everything going: the reply to this query leads to the send, and each later step follows
  // from a message.
  QueryAccount(0, 0);

  const DWORD deadline = GetTickCount() + static_cast<DWORD>(g_demo.seconds) * 1000u;
  bool timed_out = false;
  while (g_demo.step != Demo::Step::Done) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    if (g_demo.step == Demo::Step::Done) break;
    // The signed difference stays right when the tick count wraps to 0: with a deadline of 100 and
    // a count of 4294967290 it is -106, so time is left, where a plain comparison would call it
    // over.
    if (static_cast<LONG>(GetTickCount() - deadline) >= 0) {
      // The first time past the deadline asks for the shutdown and goes through the queue once
      // more. If the notice is still not there, the second time leaves the loop.
      if (timed_out) break;
      std::printf("== the demo ran out of time\n");
      timed_out = true;
      StartShutdown();
      continue;
    }
    // Wakes for a message, or after 500 ms at the latest, so the deadline is noticed even when the
    // core is silent.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 500, QS_ALLINPUT);
  }
  // No notice came, so the core is closed directly here, while the window it reports to still
  // exists.
  if (g_demo.step != Demo::Step::Done) {
    KrStartShutdown();
    KrShutdown();
  }
  DestroyWindow(window);
  std::printf("== demo %s\n", g_demo.exit_code == 0 ? "finished" : "failed");
  return g_demo.exit_code;
}
