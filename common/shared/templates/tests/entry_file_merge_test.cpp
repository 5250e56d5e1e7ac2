// Several processes write one template file: each writer merges its own changes into what the
// file holds when it saves, so no writer loses another's entries.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "common/shared/templates/CTemplateStore.h"
#include "platform/testing/child_environment.h"
#include "platform/testing/sandbox.h"

namespace {

using platform::testing::SandboxTest;

// The presence of this variable in the environment makes the test binary run as a writer; its
// value becomes the prefix of the entry names.
constexpr const char* kChildEnv = "KR_TEMPLATE_WRITER";
constexpr int kAdds = 50;

// A writer process: loads, adds one entry and saves, fifty times.
int RunWriter(const std::string& name) {
  for (int i = 0; i < kAdds; ++i) {
    // A new store each round loads what the other process has saved by then, so every save starts
    // from a recent list.
    CTemplateStore store;
    store.Load(CTemplateStore::kTemplates);
    // The id comes from the list loaded above, so the other process can take the same one before
    // this save; the store then has to give the entry another id.
    store.AddEntry({store.GetNextId(), name + std::to_string(i), "text"});
    if (!store.Save(CTemplateStore::kTemplates)) return 1;
  }
  return 0;
}

// The initializer runs before main, so a child never starts the test runner: it writes its entries
// and leaves through _exit, which skips static destructors and exit handlers. Without the variable
// it yields false and the tests run as usual.
[[maybe_unused]] const bool kWriterRan = [] {
  if (const char* name = std::getenv(kChildEnv)) _exit(RunWriter(name));
  return false;
}();

pid_t Spawn(const std::string& name) {
  platform::testing::ChildEnvironment env({std::string(kChildEnv) + "=" + name});
  std::string self = "/proc/self/exe";
  char* argv[] = {self.data(), nullptr};
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, env.envp()), 0);
  return pid;
}

// A writer killed by a signal gives -1 and one whose save failed gives 1, so a comparison with 0
// catches both.
int Wait(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(SandboxTest, TwoWriterProcessesKeepEveryEntry) {
  // Both writers are started before either is waited for, so that their loads and saves can
  // overlap.
  const pid_t a = Spawn("a");
  const pid_t b = Spawn("b");
  ASSERT_EQ(Wait(a), 0);
  ASSERT_EQ(Wait(b), 0);
  CTemplateStore store;
  ASSERT_EQ(store.Load(CTemplateStore::kTemplates), 2 * kAdds);
  std::set<LONG> ids;
  std::set<std::string> names;
  for (int i = 0; i < store.GetCount(); ++i) {
    CTemplateEntry e;
    ASSERT_TRUE(store.GetEntry(i, e));
    ids.insert(e.id);
    names.insert(e.name);
  }
  // The total of 100 alone would not show two entries sharing an id; the sets must also hold 100
  // distinct ids and 100 distinct names, a0 to a49 and b0 to b49.
  EXPECT_EQ(ids.size(), 2u * kAdds);
  EXPECT_EQ(names.size(), 2u * kAdds);
}

TEST_F(SandboxTest, ChangesOfTwoWritersMergeById) {
  CTemplateStore seed;
  seed.AddEntry({1, "one", "1"});
  seed.AddEntry({2, "two", "2"});
  ASSERT_TRUE(seed.Save(CTemplateStore::kTemplates));

  // Both load before either saves, so the adder's list still holds entry 1 when it writes. Only
  // its own changes may reach the file: {1, 2} becomes {2} after the remover and {2, 3} after the
  // adder.
  CTemplateStore remover, adder;
  ASSERT_EQ(remover.Load(CTemplateStore::kTemplates), 2);
  ASSERT_EQ(adder.Load(CTemplateStore::kTemplates), 2);
  remover.RemoveEntry(1);
  adder.AddEntry({3, "three", "3"});
  adder.UpdateEntry(2, {2, "two changed", "2"});
  ASSERT_TRUE(remover.Save(CTemplateStore::kTemplates));
  ASSERT_TRUE(adder.Save(CTemplateStore::kTemplates));

  CTemplateStore result;
  ASSERT_EQ(result.Load(CTemplateStore::kTemplates), 2);
  CTemplateEntry e;
  EXPECT_FALSE(result.FindEntry(1, e));  // the removed entry stays gone
  ASSERT_TRUE(result.FindEntry(2, e));
  EXPECT_EQ(e.name, "two changed");
  ASSERT_TRUE(result.FindEntry(3, e));
  EXPECT_EQ(e.name, "three");
}

TEST_F(SandboxTest, AnAddedIdTakenMeanwhileGetsTheNextFreeOne) {
  CTemplateStore first, second;
  first.Load(CTemplateStore::kTemplates);
  second.Load(CTemplateStore::kTemplates);
  first.AddEntry({1, "first", ""});
  second.AddEntry({1, "second", ""});
  // This update names the id the store itself added. When the save moves that entry from 1 to 2,
  // the update has to follow it and not land on the first writer's entry 1.
  second.UpdateEntry(1, {1, "second edited", ""});
  ASSERT_TRUE(first.Save(CTemplateStore::kTemplates));
  ASSERT_TRUE(second.Save(CTemplateStore::kTemplates));
  CTemplateEntry e;
  ASSERT_TRUE(second.FindEntry(2, e));  // the store holds what was written
  EXPECT_EQ(e.name, "second edited");
  CTemplateStore result;
  ASSERT_EQ(result.Load(CTemplateStore::kTemplates), 2);
  ASSERT_TRUE(result.FindEntry(1, e));
  EXPECT_EQ(e.name, "first");
}

TEST_F(SandboxTest, AFailedSaveLeavesTheOldFile) {
  CTemplateStore store;
  store.AddEntry({1, "kept", ""});
  ASSERT_TRUE(store.Save(CTemplateStore::kTemplates));
  const std::string before = platform::testing::ReadFile(store.GetTemplatePath());
  store.AddEntry({2, "lost", ""});
  EXPECT_FALSE(store.Save(CTemplateStore::kTemplates, sandbox_.Path("missing/dir/Template.xml")));
  EXPECT_EQ(platform::testing::ReadFile(store.GetTemplatePath()), before);
}

}  // namespace
