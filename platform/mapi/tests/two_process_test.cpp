// Two processes on one profile: what one saves the other sees, and a save over a message the
// other process changed meanwhile is refused.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/mapi/tests/mapi_test_support.h"

extern char** environ;

namespace platform::mapi::testing {
namespace {

struct PeerResult {
  int status = -1;
  std::string out;
};

// Runs the peer program to its end and collects what it printed.
PeerResult RunPeer(std::vector<std::string> args) {
  PeerResult result;
  int fds[2];
  if (pipe(fds) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> argv;
  std::string program = KR_MAPI_PEER;
  argv.push_back(program.data());
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return result;
  }
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof(buf))) > 0)
    result.out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  while (!result.out.empty() && result.out.back() == '\n') result.out.pop_back();
  return result;
}

class TwoProcessTest : public MapiTest {};

TEST_F(TwoProcessTest, SavesOfOneProcessAreSeenAndConflictsRefused) {
  PeerResult written = RunPeer({"write", "From the peer"});
  ASSERT_EQ(0, written.status);
  ASSERT_FALSE(written.out.empty());
  std::string eid(written.out.size() / 2, '\0');
  ASSERT_TRUE(FBinFromHex(written.out.data(), reinterpret_cast<LPBYTE>(eid.data())));
  Held<IMessage> m;
  ULONG type = 0;
  ASSERT_EQ(S_OK, session_->OpenEntry(Cb(eid), Eid(eid), &IID_IMessage, MAPI_MODIFY, &type,
                                      m.put_as<IUnknown>()));
  Buffer<SPropValue> subject;
  ASSERT_EQ(S_OK, HrGetOneProp(m.p, PR_SUBJECT, subject.put()));
  EXPECT_STREQ("From the peer", subject->Value.lpszA);

  PeerResult changed = RunPeer({"retitle", written.out, "Changed by the peer"});
  ASSERT_EQ(0, changed.status);
  SPropValue mine{};
  mine.ulPropTag = PR_SUBJECT;
  mine.Value.lpszA = const_cast<char*>("Mine");
  ASSERT_EQ(S_OK, HrSetOneProp(m.p, &mine));
  EXPECT_EQ(MAPI_E_OBJECT_CHANGED, m->SaveChanges(KEEP_OPEN_READWRITE));
  ASSERT_EQ(S_OK, m->SaveChanges(KEEP_OPEN_READWRITE | FORCE_SAVE));
  // Now the peer's copy is the stale one only if it kept it open; a fresh open sees ours.
  PeerResult again = RunPeer({"retitle", written.out, "Peer again"});
  EXPECT_EQ(0, again.status);
}

}  // namespace
}  // namespace platform::mapi::testing
