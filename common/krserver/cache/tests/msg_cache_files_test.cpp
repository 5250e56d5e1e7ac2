// The cache's files: write-through, loading, unreadable files, failed writes and the snapshot.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/krserver/cache/CMsgCache.h"
#include "common/krserver/cache/tests/cache_test_util.h"
#include "platform/base/paths.h"

namespace {

namespace fs = std::filesystem;
using cachetest::ByEntry;
using cachetest::CacheTest;
using cachetest::Envelope;
using cachetest::FilesIn;
using cachetest::Msg;
using platform::testing::ReadFile;
using platform::testing::WriteFile;

using MsgCacheFilesTest = CacheTest;

using Names = std::vector<std::string>;

// "msg<n>.xml".
bool IsCacheFileName(const std::string& name) {
  return name.size() > 7 && name.compare(0, 3, "msg") == 0 &&
         name.compare(name.size() - 4, 4, ".xml") == 0 &&
         name.find_first_not_of("0123456789", 3) == name.size() - 4;
}

TEST_F(MsgCacheFilesTest, TheFolderLivesInTheUsersApplicationData) {
  CMsgCache cache;
  EXPECT_EQ(cache.GetCacheFolder(),
            platform::JoinPath(platform::AppDataDir(), "OutlookAddin/MsgCache") + "/");
}

TEST_F(MsgCacheFilesTest, MessagesAreWrittenThroughAndKeepTheirNumbers) {
  std::string folder;
  {
    CMsgCache cache;
    folder = cache.GetCacheFolder();
    ASSERT_EQ(Add(cache, {MSGSTATUS_PENDING, "a", 0, 0, "ea"}), S_OK);
    ASSERT_EQ(Add(cache, {MSGSTATUS_PENDING, "b", 0, 0, "eb"}), S_OK);
    ASSERT_EQ(Add(cache, {MSGSTATUS_PENDING, "c", 0, 0, "ec"}), S_OK);
    EXPECT_EQ(FilesIn(folder), (Names{"msg0.xml", "msg1.xml", "msg2.xml"}));
    {
      CMsgCacheLock lock(cache);
      CKrMessage* b = ByEntry(cache, "eb");
      ASSERT_EQ(cache.ClaimMessage(b, MSGSTATUS_AWAITMSGID), S_OK);
      b->SetMsgId(4, 5);
      b->SetStatus(MSGSTATUS_AWAITRECIPSTAT, 0);
      ByEntry(cache, "ec")->SetText("changed");
    }
    // Changes reach the disk with the next batch (a claim's before it returns), and so does the
    // removal of a final message's file.
    ASSERT_TRUE(cache.FlushFiles());
    EXPECT_EQ(CKrMessage(ReadFile(folder + "msg1.xml")).GetStatus(), MSGSTATUS_AWAITRECIPSTAT);
    EXPECT_EQ(CKrMessage(ReadFile(folder + "msg2.xml")).GetText(), "changed");
    {
      CMsgCacheLock lock(cache);
      ByEntry(cache, "eb")->SetStatus(MSGSTATUS_ERROR, 0);
    }
    ASSERT_TRUE(cache.FlushFiles());
    EXPECT_EQ(FilesIn(folder), (Names{"msg0.xml", "msg2.xml"}));
    // The cache goes without any orderly save.
  }
  CMsgCache loaded;
  loaded.Serialize(0);
  ASSERT_EQ(Count(loaded), 2u);
  EXPECT_EQ(At(loaded, 0).GetGuid(), "a");
  EXPECT_EQ(At(loaded, 1).GetGuid(), "c");
  EXPECT_EQ(At(loaded, 1).GetText(), "changed");
  EXPECT_EQ(At(loaded, 0).IsNewMessage(), 0);
  EXPECT_EQ(Queued(loaded), 2u);
  {
    CMsgCacheLock lock(loaded);
    EXPECT_EQ(loaded.GetFileNumber(ByEntry(loaded, "ea")), 0);
    EXPECT_EQ(loaded.GetFileNumber(ByEntry(loaded, "ec")), 2);
  }
  // New numbers start above the highest in use; loading deleted nothing.
  ASSERT_EQ(Add(loaded, {MSGSTATUS_PENDING, "d"}), S_OK);
  EXPECT_EQ(FilesIn(folder), (Names{"msg0.xml", "msg2.xml", "msg3.xml"}));
}

// The request a claimed message was handed over in adds its identifier in memory only: the file
// keeps the claim (which a restart turns into "may have been sent" all the same) until the reply
// changes the message; a message that holds no claim is refused.
TEST_F(MsgCacheFilesTest, TheRequestIdentifierAloneIsNotWritten) {
  CMsgCache cache;
  const std::string folder = cache.GetCacheFolder();
  ASSERT_EQ(Add(cache, {MSGSTATUS_PENDING, "a", 0, 0, "ea"}), S_OK);
  ASSERT_EQ(Add(cache, {MSGSTATUS_PENDING, "b", 0, 0, "eb"}), S_OK);
  {
    CMsgCacheLock lock(cache);
    CKrMessage* a = ByEntry(cache, "ea");
    ASSERT_EQ(cache.ClaimMessage(a, MSGSTATUS_AWAITMSGID), S_OK);
    a->SetGuid("request-1");
    a->SetLastError(3, "");
    EXPECT_EQ(cache.NoteRequestMade(a), S_OK);
    EXPECT_EQ(cache.NoteRequestMade(ByEntry(cache, "eb")), S_FALSE);
  }
  const CKrMessage claimed(ReadFile(folder + "msg0.xml"));
  EXPECT_EQ(claimed.GetStatus(), MSGSTATUS_AWAITMSGID);
  EXPECT_EQ(claimed.GetGuid(), "a");
  {
    CMsgCacheLock lock(cache);
    CKrMessage* a = ByEntry(cache, "ea");
    a->SetMsgId(4, 5);
    a->SetStatus(MSGSTATUS_AWAITRECIPSTAT, 0);
  }
  // A reply's change goes with the next batch; nobody waits for it.
  ASSERT_TRUE(cache.FlushFiles());
  const CKrMessage answered(ReadFile(folder + "msg0.xml"));
  EXPECT_EQ(answered.GetStatus(), MSGSTATUS_AWAITRECIPSTAT);
  EXPECT_EQ(answered.GetGuid(), "request-1");

  // A message handed out again in the same hold after the note is written with its change.
  {
    CMsgCacheLock lock(cache);
    CKrMessage* b = ByEntry(cache, "eb");
    ASSERT_EQ(cache.ClaimMessage(b, MSGSTATUS_AWAITMSGID), S_OK);
    b->SetGuid("request-2");
    EXPECT_EQ(cache.NoteRequestMade(b), S_OK);
    ByEntry(cache, "eb")->SetMsgId(4, 6);
  }
  ASSERT_TRUE(cache.FlushFiles());
  const CKrMessage changed(ReadFile(folder + "msg1.xml"));
  EXPECT_EQ(changed.GetGuid(), "request-2");
  EXPECT_EQ(changed.GetMsgIdLow(), 6);
}

TEST_F(MsgCacheFilesTest, LoadingSetsAsideWhatItCannotReadAndRepairsInterruptedStates) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    DWORD count;
    DWORD queued;
    std::vector<int> statuses;
    Names after;
  } cases[] = {
      {"not an envelope; empty",
       {{"notes.txt", "just some text"}, {"msg4.xml", ""}, {"msg5.xml", "<other/>"}},
       0,
       0,
       {},
       {"msg4.xml.bad", "msg5.xml.bad", "notes.txt"}},
      {"in flight without id",
       {{"msg0.xml", Envelope({MSGSTATUS_AWAITMSGID, "a"})},
        {"msg1.xml", Envelope({MSGSTATUS_SERVER_AWAITMSGID, "b"})}},
       2,
       0,
       {MSGSTATUS_ERROR, MSGSTATUS_ERROR},
       {}},
      {"server requests asked again",
       {{"msg0.xml", Envelope({MSGSTATUS_SERVER_AWAITCHANGESTATUS, "a", 1, 2})},
        {"msg1.xml", Envelope({MSGSTATUS_SERVER_AWAITDELSTATUS, "b", 1, 3})}},
       2,
       0,
       {MSGSTATUS_CLIENT_CHANGED, MSGSTATUS_SERVER_RETRY_DELETE},
       {"msg0.xml", "msg1.xml"}},
      // Only the cache's own temporary files go; other people's files stay where they are,
      // envelopes or not, and are not loaded.
      {"an unfinished write beside files the cache did not write",
       {{"msg3.xml.tmp-Ab12Cd", Envelope({MSGSTATUS_PENDING, "half"})},
        {"msg9.xml.backup", Envelope({MSGSTATUS_PENDING, "b"})},
        {"msg3.xml.Ab12Cd", Envelope({MSGSTATUS_PENDING, "c"})},
        {"msg3.xml.tmp-Ab12C", Envelope({MSGSTATUS_PENDING, "d"})},
        {"msg3.xml.tmp-Ab12C_", Envelope({MSGSTATUS_PENDING, "e"})},
        {"saved.xml", Envelope({MSGSTATUS_PENDING, "x"})},
        {"msg3.xml", Envelope({MSGSTATUS_PENDING, "y"})}},
       1,
       1,
       {MSGSTATUS_PENDING},
       {"msg3.xml", "msg3.xml.Ab12Cd", "msg3.xml.tmp-Ab12C", "msg3.xml.tmp-Ab12C_",
        "msg9.xml.backup", "saved.xml"}},
  };
  for (const Case& c : cases) {
    platform::testing::ScopedSandbox sandbox;
    CMsgCache cache;
    const std::string folder = cache.GetCacheFolder();
    fs::create_directories(folder);
    for (const auto& [name, content] : c.files) WriteFile(folder + name, content);
    ClearTrace();
    cache.Serialize(0);
    EXPECT_EQ(Count(cache), c.count) << c.name;
    EXPECT_EQ(Queued(cache), c.queued) << c.name;
    for (size_t i = 0; i < c.statuses.size() && i < Count(cache); ++i) {
      const CKrMessage m = At(cache, static_cast<DWORD>(i));
      EXPECT_EQ(m.GetStatus(), c.statuses[i]) << c.name << " " << i;
      if (m.GetStatus() == MSGSTATUS_ERROR) {
        EXPECT_EQ(m.GetErrorText(),
                  "Sending was interrupted; this message may have been sent. Check before you "
                  "send it again");
      }
    }
    EXPECT_EQ(FilesIn(folder), c.after) << c.name;
    // What the loader took away is gone under its name (spares of the writer are other names).
    for (const auto& [name, content] : c.files) {
      if (std::find(c.after.begin(), c.after.end(), name) == c.after.end()) {
        EXPECT_FALSE(fs::exists(folder + name)) << c.name << ": " << name;
      }
    }
    if (!c.after.empty() && c.after.front().find(".bad") != std::string::npos) {
      EXPECT_TRUE(Traced("is not a message envelope")) << c.name;
      EXPECT_TRUE(Traced("is empty")) << c.name;
    }
    // Each file left alone is named once.
    for (const std::string& name : c.after) {
      if (name.find(".bad") != std::string::npos || IsCacheFileName(name)) continue;
      EXPECT_EQ(TraceCount("[" + folder + name + "] is not a cache file; left where it is"), 1u)
          << c.name << " " << name;
    }
  }
  // The repaired states are on disk.
}

// Handed over while the engine was down (its cache object only names the folder): a resubmission
// replaces the copy stored before it, and a removal applies to what was stored before it only.
TEST_F(MsgCacheFilesTest, StoredMessagesAndRemovalsAreLoadedInTheOrderTheyCame) {
  const Msg first{MSGSTATUS_PENDING, "g", 0, 0, "e1", "", "", "first"};
  const Msg second{MSGSTATUS_PENDING, "g", 0, 0, "e1", "", "", "second"};
  struct Step {
    bool removal;
    Msg msg;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> queuedTexts;
  } cases[] = {
      {"resubmitted", {{false, first}, {false, second}}, {"second"}},
      {"removed, then resubmitted", {{false, first}, {true, first}, {false, second}}, {"second"}},
      {"removed", {{false, first}, {true, first}}, {}},
      {"removed before it came", {{true, first}, {false, first}}, {"first"}},
  };
  for (const Case& c : cases) {
    platform::testing::ScopedSandbox sandbox;
    for (const Step& step : c.steps) {
      const HRESULT hr = step.removal ? CMsgCache().StoreRemoval(Envelope(step.msg), EID_SELF)
                                      : CMsgCache().StoreMessage(Envelope(step.msg));
      ASSERT_EQ(hr, S_OK) << c.name;
    }
    CMsgCache loaded;
    loaded.Serialize(0);
    std::vector<std::string> texts;
    {
      CMsgCacheLock lock(loaded);
      DWORD queued = 0;
      loaded.GetQueuedMsgCount(&queued);
      for (DWORD i = 0; i < queued; ++i) {
        CKrMessage* m = nullptr;
        if (loaded.GetQueuedMsg(i, &m) == S_OK && m != nullptr) texts.push_back(m->GetText());
      }
    }
    EXPECT_EQ(texts, c.queuedTexts) << c.name;
    // What is left on disk is what a further restart needs: one file per queued message.
    ASSERT_TRUE(loaded.FlushFiles()) << c.name;
    Names files = FilesIn(loaded.GetCacheFolder());
    EXPECT_EQ(files.size(), c.queuedTexts.size()) << c.name;
    CMsgCache again;
    again.Serialize(0);
    EXPECT_EQ(Queued(again), c.queuedTexts.size()) << c.name;
  }
}

TEST_F(MsgCacheFilesTest, RepairedStatesAreWrittenBack) {
  CMsgCache cache;
  const std::string folder = cache.GetCacheFolder();
  fs::create_directories(folder);
  WriteFile(folder + "msg0.xml", Envelope({MSGSTATUS_SERVER_AWAITDELSTATUS, "b", 1, 3}));
  cache.Serialize(0);
  EXPECT_EQ(CKrMessage(ReadFile(folder + "msg0.xml")).GetStatus(), MSGSTATUS_SERVER_RETRY_DELETE);
}

TEST_F(MsgCacheFilesTest, ALoadWithoutAFolderMakesIt) {
  CMsgCache cache;
  ASSERT_FALSE(fs::exists(cache.GetCacheFolder()));
  cache.Serialize(0);
  EXPECT_TRUE(fs::is_directory(cache.GetCacheFolder()));
  EXPECT_EQ(Count(cache), 0u);
}

TEST_F(MsgCacheFilesTest, AFailedWriteIsLoggedAndTriedAgain) {
  CMsgCache cache;
  const std::string folder = cache.GetCacheFolder();
  ASSERT_EQ(Add(cache, {MSGSTATUS_PENDING, "a", 0, 0, "ea"}), S_OK);
  // The folder is replaced by a file, so nothing can be written into it.
  const std::string moved = folder.substr(0, folder.size() - 1) + ".moved";
  fs::rename(folder, moved);
  WriteFile(folder.substr(0, folder.size() - 1), "in the way");
  ClearTrace();
  {
    CMsgCacheLock lock(cache);
    ByEntry(cache, "ea")->SetText("new text");
  }
  cache.FlushFiles();
  EXPECT_TRUE(Traced("Failed to write"));
  // Acknowledged means written: a new message that cannot be written is refused.
  EXPECT_EQ(Add(cache, {MSGSTATUS_PENDING, "b"}), E_FAIL);
  EXPECT_EQ(Count(cache), 1u);
  fs::remove(folder.substr(0, folder.size() - 1));
  // Every failure is known once the journal is idle; the next release hands them over again.
  cache.FlushFiles();
  { CMsgCacheLock lock(cache); }
  EXPECT_TRUE(cache.FlushFiles());
  EXPECT_EQ(CKrMessage(ReadFile(folder + "msg0.xml")).GetText(), "new text");
}

// The folder moved away, removed or replaced by another while the engine runs: what comes next
// goes to the folder the path names (made again when it is missing), never into the one that
// went, which keeps what it held.
TEST_F(MsgCacheFilesTest, WritesGoWhereTheFoldersPathLeadsAfterTheFolderWent) {
  struct Case {
    const char* what;
    void (*change)(const std::string& path);
    bool kept;  // the folder that went is still there, as it was
  };
  const Case cases[] = {
      {"moved away", [](const std::string& path) { fs::rename(path, path + ".moved"); }, true},
      {"removed", [](const std::string& path) { fs::remove_all(path); }, false},
      {"replaced",
       [](const std::string& path) {
         fs::rename(path, path + ".moved");
         fs::create_directory(path);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CMsgCache cache;
    const std::string folder = cache.GetCacheFolder();
    const std::string path = folder.substr(0, folder.size() - 1);
    fs::remove_all(path);
    fs::remove_all(path + ".moved");
    ASSERT_EQ(Add(cache, {MSGSTATUS_PENDING, "a", 0, 0, "ea", "", "", "first"}), S_OK);
    // A second version, so the folder holds a spare file of the writer too.
    {
      CMsgCacheLock lock(cache);
      ByEntry(cache, "ea")->SetText("second");
    }
    ASSERT_TRUE(cache.FlushFiles());
    c.change(path);
    {
      CMsgCacheLock lock(cache);
      ByEntry(cache, "ea")->SetText("third");
    }
    EXPECT_TRUE(cache.FlushFiles());
    EXPECT_EQ(Add(cache, {MSGSTATUS_PENDING, "b", 0, 0, "eb"}), S_OK);
    EXPECT_EQ(FilesIn(folder), (Names{"msg0.xml", "msg1.xml"}));
    EXPECT_EQ(CKrMessage(ReadFile(folder + "msg0.xml")).GetText(), "third");
    if (c.kept) {
      EXPECT_EQ(FilesIn(path + ".moved"), Names{"msg0.xml"});
      EXPECT_EQ(CKrMessage(ReadFile(path + ".moved/msg0.xml")).GetText(), "second");
    }
  }
}

TEST_F(MsgCacheFilesTest, SaveOnlyWritesAndClearsTheNewFlag) {
  CMsgCache cache;
  const std::string folder = cache.GetCacheFolder();
  ASSERT_EQ(Add(cache, {MSGSTATUS_PENDING, "a"}), S_OK);
  ASSERT_EQ(Add(cache, {MSGSTATUS_ERROR, "f"}), S_OK);
  EXPECT_EQ(FilesIn(folder), (Names{"msg0.xml"}));
  EXPECT_EQ(CKrMessage(ReadFile(folder + "msg0.xml")).IsNewMessage(), 1);
  cache.Serialize(1);
  EXPECT_EQ(FilesIn(folder), (Names{"msg0.xml"}));
  EXPECT_EQ(CKrMessage(ReadFile(folder + "msg0.xml")).IsNewMessage(), 0);
}

TEST_F(MsgCacheFilesTest, TheSnapshotHoldsEveryMessageInThePrivateTemporaryFolder) {
  CMsgCache cache;
  cache.PersistMessages();
  const std::string snapshots = platform::JoinPath(platform::PrivateTempDir(), "Korvanta");
  EXPECT_TRUE(FilesIn(snapshots).empty());
  ASSERT_EQ(Add(cache, {MSGSTATUS_PENDING, "a"}), S_OK);
  ASSERT_EQ(Add(cache, {MSGSTATUS_ERROR, "f"}), S_OK);
  cache.PersistMessages();
  const Names files = FilesIn(snapshots);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].substr(files[0].size() - 5), "0.xml");
  EXPECT_EQ(CKrMessage(ReadFile(snapshots + "/" + files[1])).GetGuid(), "f");
  EXPECT_EQ(fs::status(snapshots).permissions() & fs::perms::all, fs::perms::owner_all);
}

}  // namespace

// Files the engine has no rule for are set aside like damaged ones: a message in them would never
// be sent nor end. A file larger than any envelope is set aside without being read.
TEST_F(MsgCacheFilesTest, EnvelopesTheEngineCannotHandleAreSetAside) {
  auto typed = [](int type) {
    CKrMessage m(Envelope({MSGSTATUS_PENDING, "t"}));
    m.SetMessageType(type);
    return m.GetXmlText();
  };
  const struct {
    const char* name;
    std::string content;
    const char* why;
  } cases[] = {
      {"unknown status", Envelope({999999, "a"}), "does not know"},
      {"negative status", Envelope({-3, "b"}), "does not know"},
      {"status without a state", Envelope({11, "c"}), "does not know"},
      {"no status", Envelope({0, "d"}), "does not know"},
      {"negative message type", typed(-1), "does not know"},
      {"message type beyond MMS", typed(21), "does not know"},
  };
  for (const auto& c : cases) {
    platform::testing::ScopedSandbox sandbox;
    CMsgCache cache;
    const std::string folder = cache.GetCacheFolder();
    fs::create_directories(folder);
    WriteFile(folder + "msg0.xml", c.content);
    WriteFile(folder + "msg1.xml", Envelope({MSGSTATUS_PENDING, "ok", 0, 0, "eok"}));
    ClearTrace();
    cache.Serialize(0);
    EXPECT_EQ(Count(cache), 1u) << c.name;
    EXPECT_EQ(FilesIn(folder), (Names{"msg0.xml.bad", "msg1.xml"})) << c.name;
    EXPECT_TRUE(Traced(c.why)) << c.name;
    // Nothing of it is written back at the end either.
    cache.Serialize(1);
    EXPECT_EQ(FilesIn(folder), (Names{"msg0.xml.bad", "msg1.xml"})) << c.name;
    // Nor is such a message taken from a client, running or not.
    EXPECT_EQ(cache.AddMessage(c.content, 1), E_INVALIDARG) << c.name;
    EXPECT_EQ(cache.StoreMessage(c.content), E_INVALIDARG) << c.name;
    EXPECT_EQ(Count(cache), 1u) << c.name;
    EXPECT_EQ(FilesIn(folder), (Names{"msg0.xml.bad", "msg1.xml"})) << c.name;
  }
  // The known message types and statuses load.
  for (int type : {0, 1, CKrMessage::kMessageTypeMms}) {
    platform::testing::ScopedSandbox sandbox;
    CMsgCache cache;
    fs::create_directories(cache.GetCacheFolder());
    WriteFile(cache.GetCacheFolder() + "msg0.xml", typed(type));
    cache.Serialize(0);
    EXPECT_EQ(Count(cache), 1u) << type;
  }
}

TEST_F(MsgCacheFilesTest, AFileLargerThanAnEnvelopeIsSetAsideUnread) {
  CMsgCache cache;
  const std::string folder = cache.GetCacheFolder();
  fs::create_directories(folder);
  // Sparse: large to the reader, nothing on the disk.
  const std::string huge = folder + "msg0.xml";
  WriteFile(huge, Envelope({MSGSTATUS_PENDING, "big"}));
  fs::resize_file(huge, platform::xml::DefaultLimits().max_bytes + 1);
  // A stored removal is read no further than a mask and an envelope either.
  const std::string removal = folder + "msg1.remove";
  WriteFile(removal, "4\n" + Envelope({MSGSTATUS_PENDING, "big"}));
  fs::resize_file(removal, platform::xml::DefaultLimits().max_bytes + 100);
  cache.Serialize(0);
  EXPECT_EQ(Count(cache), 0u);
  EXPECT_EQ(FilesIn(folder), (Names{"msg0.xml.bad", "msg1.remove.bad"}));
  EXPECT_TRUE(Traced("is larger than a message envelope can be"));
  EXPECT_TRUE(Traced("is larger than a stored removal can be"));
}

// A client's change is acknowledged only once it is on disk; when the disk does not take it the
// message keeps the version the disk holds, in memory and after a restart.
TEST_F(MsgCacheFilesTest, AClientChangeIsAcknowledgedOnlyOnceOnDisk) {
  CMsgCache cache;
  const std::string folder = cache.GetCacheFolder();
  ASSERT_EQ(Add(cache, {MSGSTATUS_PENDING, "a", 0, 0, "ea", "", "", "first"}), S_OK);
  ASSERT_EQ(Add(cache, {MSGSTATUS_SERVER_SCHEDULED, "s", 7, 8, "es"}), S_OK);
  // The folder is replaced by a file, so nothing can be written into it.
  const std::string path = folder.substr(0, folder.size() - 1);
  fs::rename(path, path + ".moved");
  WriteFile(path, "in the way");
  {
    CMsgCacheLock lock(cache);
    CKrMessage* m = ByEntry(cache, "ea");
    const std::string before = m->GetXmlText();
    m->SetText("second");
    EXPECT_EQ(cache.CommitClientChange(m, before), E_FAIL);
    EXPECT_EQ(m->GetText(), "first");
    EXPECT_EQ(m->GetStatus(), MSGSTATUS_PENDING);
    // A removal that asks the server to delete its copy is a change too.
    EXPECT_EQ(cache.RemoveMessageFromCache("es", EID_SELF, nullptr, FALSE, TRUE), E_FAIL);
    EXPECT_EQ(ByEntry(cache, "es")->GetStatus(), MSGSTATUS_SERVER_SCHEDULED);
  }
  fs::remove(path);
  fs::rename(path + ".moved", path);
  EXPECT_EQ(CKrMessage(ReadFile(folder + "msg0.xml")).GetText(), "first");
  {
    CMsgCacheLock lock(cache);
    CKrMessage* m = ByEntry(cache, "ea");
    const std::string before = m->GetXmlText();
    m->SetText("third");
    ASSERT_EQ(cache.CommitClientChange(m, before), S_OK);
    // On disk before the answer, not only at the release.
    EXPECT_EQ(CKrMessage(ReadFile(folder + "msg0.xml")).GetText(), "third");
    ASSERT_EQ(cache.RemoveMessageFromCache("es", EID_SELF, nullptr, FALSE, TRUE), S_OK);
    EXPECT_EQ(CKrMessage(ReadFile(folder + "msg1.xml")).GetStatus(), MSGSTATUS_SERVER_RETRY_DELETE);
  }
  CMsgCache restarted;
  restarted.Serialize(0);
  CMsgCacheLock lock(restarted);
  EXPECT_EQ(ByEntry(restarted, "ea")->GetText(), "third");
}
