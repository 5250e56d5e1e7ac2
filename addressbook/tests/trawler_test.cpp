// The cache trawler on real profiles: reading, chunking, stopping, requests from other processes,
// queueing during a pass, refresh passes and readers on other threads.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "addressbook/CABTrawler.h"
#include "addressbook/testing/ContactFixture.h"
#include "addressbook/tests/ABTestSupport.h"
#include "common/shared/MapiUtils/TidyMAPIBuffer.h"
#include "common/shared/recipient/CRecipient.h"
#include "platform/framework/atl_base.h"
#include "platform/mapi/mapi_testing.h"
#include "platform/window/message.h"

extern char** environ;

namespace abtesting {
namespace {

// Tests that use this period start their later passes themselves with StartProcessing.
constexpr DWORD kNoRefresh = CABTrawler::kDefaultRefreshMs;
// An upper bound of 30 seconds for waits that normally end much sooner.
constexpr int kWaitMs = 30000;

// Entries a generated contact adds to the contacts list: one per number, or one without any.
int EntriesOf(int index, const ContactFixtureOptions& options) {
  // The test for 0 comes first because it also keeps the remainder from dividing by zero. With
  // withoutNumberEvery at 10, contact 10 gives one entry although it is even; contact 6 gives
  // three and contact 5 one.
  if (options.withoutNumberEvery != 0 && index % options.withoutNumberEvery == 0) return 1;
  return 1 + (index % 2 == 0) + (index % 3 == 0);
}

// A trawler whose thread stops at one contact, as at a slow store, and runs `held` there before
// the row counts as read.
class HeldTrawler : public CABTrawler {
 public:
  // Stops the thread while this class is still whole. The base destructor runs after name_ and
  // held_ are gone, and the thread could still be inside the override that uses them.
  ~HeldTrawler() override { UnInitialize(); }
  // The first row of the contact `name` runs `held`; set before Create.
  void HoldAt(std::string name, std::function<void()> held) {
    // Neither member has a lock; setting them before the thread exists is what keeps the two
    // threads apart.
    name_ = std::move(name);
    held_ = std::move(held);
  }

 protected:
  std::unique_ptr<CRecipient> OpenABEntry(const SRow& row) override {
    std::unique_ptr<CRecipient> recipient = CABTrawler::OpenABEntry(row);
    if (held_ && recipient && recipient->GetDisplayName() == name_) {
      // Taken out before the call, so that another row of the same contact or a later pass does
      // not hold again. The explicit null is needed because a moved-from std::function has no
      // specified state.
      std::function<void()> held = std::move(held_);
      held_ = nullptr;
      held();
    }
    return recipient;
  }

 private:
  std::string name_;
  std::function<void()> held_;  // used on the trawler thread once it runs
};

class TrawlerTest : public ProfileTest {
 protected:
  void TearDown() override {
    // The thread has to end before the base class takes down what the fixture set up. Some tests
    // have already called UnInitialize, so a repeated call must be harmless.
    trawler_.UnInitialize();
    ProfileTest::TearDown();
  }
  // Runs one pass over the records and waits for its end.
  void RunOnePass(const std::vector<CABFolder*>& folders) {
    // WaitForPasses counts from Create, not from the call: a test that starts another pass after
    // this one waits for 2.
    ASSERT_EQ(S_OK, trawler_.Create(kNoRefresh));
    for (CABFolder* folder : folders) trawler_.QueueFolder(folder);
    trawler_.StartProcessing();
    ASSERT_TRUE(trawler_.WaitForPasses(1, kWaitMs));
  }
  // A record that outlives the trawler's thread (kept by the fixture).
  CABFolder* Record(const std::string& name) {
    // The vector may move its unique_ptrs when it grows, but the records stay where they are, so
    // pointers handed out earlier remain valid.
    records_.push_back(FolderRecord(name));
    return records_.back().get();
  }
  // Declared before trawler_, so the trawler and its thread are destroyed first.
  std::vector<std::unique_ptr<CABFolder>> records_;
  HeldTrawler trawler_;
};

TEST_F(TrawlerTest, EveryChunkSizeReadsEveryContactOnce) {
  ContactFixtureOptions options;
  options.contacts = 20;
  options.listEvery = 0;
  LoadProfile(MakeContactFixture(options));
  int entries = 0;
  for (int i = 1; i <= options.contacts; ++i) entries += EntriesOf(i, options);

  struct Case {
    DWORD setting;
    // The setting counts as a signed number: 0 and values with the top bit set fall back to 255,
    // while 0x7FFFFFFF is the largest one kept.
    long long effective;
  } cases[] = {{0, 255},          {1, 1},           {7, 7}, {255, 255}, {0x7FFFFFFF, 0x7FFFFFFF},
               {0x80000000, 255}, {0xFFFFFFFF, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    SetAbDword("ChunkSize", c.setting);
    // A fresh record and trawler for each setting, so that counts start from zero. The record is
    // declared first and therefore outlives the trawler that points to it.
    auto folder = FolderRecord("Contacts");
    CABTrawler trawler;
    ASSERT_EQ(S_OK, trawler.Create(kNoRefresh));
    trawler.QueueFolder(folder.get());
    trawler.StartProcessing();
    ASSERT_TRUE(trawler.WaitForPasses(1, kWaitMs));
    // The thread has ended before the counts are read, so they can no longer change.
    trawler.UnInitialize();
    EXPECT_EQ(entries, folder->GetContactCount());
    EXPECT_EQ(options.contacts, folder->GetItemCount());
    EXPECT_EQ(options.contacts, folder->GetProcessedCount()) << "every row read is counted";
    // Rounds up: 20 contacts in chunks of 7 give (20 + 7 - 1) / 7 = 3 calls, chunks of 1 give 20
    // and chunks of 255 give 1. The sum is taken in long long because 20 + 0x7FFFFFFF does not fit
    // in an int.
    const long long expected =
        (options.contacts + static_cast<long long>(c.effective) - 1) / c.effective;
    EXPECT_GE(trawler.GetQueryRowsCalls(), expected);
    // Allows one more call, such as a last one that finds no rows left.
    EXPECT_LE(trawler.GetQueryRowsCalls(), expected + 1);
  }
}

TEST_F(TrawlerTest, NumbersUsableNumbersAndDistributionLists) {
  LoadProfile(
      "store Personal Folders | default\nfolder Contacts | contacts\n"
      "contact Contacts | Three | mobile=+46 70 1 | home=+46 31 1 | business=+46 8 1\n"
      "contact Contacts | Nothing | email=n@example.org\n"
      "distlist Contacts | Team | members=Three;Nothing\n");
  // Counted from 0, the ones stand at positions 1 and 5, the number types that the expected list
  // below shows for mobile and business; home is type 3.
  SetValidNumber("01000100000000000000");  // mobile and business offered, home not
  CABFolder* folder = Record("Contacts");
  RunOnePass({folder});

  std::vector<std::string> all, usable;
  for (int i = 0; i < folder->GetContactCount(); ++i)
    all.push_back(folder->GetContact(i)->GetDisplayName() + "|" +
                  folder->GetContact(i)->GetSelectedNumber() + "|" +
                  std::to_string(folder->GetContact(i)->GetNumberType()));
  for (int i = 0; i < folder->GetNumberContactCount(); ++i)
    usable.push_back(folder->GetNumberContact(i)->GetDisplayName() + "|" +
                     folder->GetNumberContact(i)->GetSelectedNumber());
  // Every number is listed here, usable or not. An entry without a number still has type 1, and
  // the distribution list comes after the contacts.
  EXPECT_EQ((std::vector<std::string>{"Three|+46 70 1|1", "Three|+46 31 1|3", "Three|+46 8 1|5",
                                      "Nothing||1", "Team||1"}),
            all);
  // Home drops out as not offered and Nothing has no number, but the list stays although its
  // number is empty. This list has three entries while GetUsableCount gives 4, since that count
  // includes the contact without numbers.
  EXPECT_EQ((std::vector<std::string>{"Three|+46 70 1", "Three|+46 8 1", "Team|"}), usable);
  // Two usable numbers, the contact without numbers, and the list of the container pass.
  EXPECT_EQ(4, folder->GetUsableCount());
  // The folder holds three items. Extra numbers do not raise this count; the distribution list
  // does, by counting once more in the container pass.
  EXPECT_EQ(3 + 1, folder->GetItemCount());
  EXPECT_TRUE(folder->GetContact(4)->IsDistList());
  EXPECT_EQ(1, folder->GetStarted());
  EXPECT_FALSE(folder->IsLoading());
}

TEST_F(TrawlerTest, StopMidFolderEndsThePassAtOnce) {
  std::string text = "store Personal Folders | default\n";
  for (const char* name : {"One", "Two", "Three"}) {
    ContactFixtureOptions options;
    options.contacts = 20;
    options.folder = name;
    text += std::string("folder ") + name + " | contacts\n" + MakeContactStatements(options);
  }
  LoadProfile(text);
  CABFolder* one = Record("One");
  CABFolder* two = Record("Two");
  CABFolder* three = Record("Three");
  std::promise<void> reached;
  // Folder One is read first; its tenth row (index 9, a contact without numbers) holds the thread
  // until the owner has asked for the stop.
  trawler_.HoldAt(ContactName(10), [&] {
    // Tells the test that the thread is inside the row, then spins until UnInitialize signals the
    // stop. The stop therefore falls in the middle of a folder on every run, with no timed sleep.
    // The promise may be set once only, which holds because HeldTrawler drops the callback at its
    // first use.
    reached.set_value();
    while (!trawler_.ShutdownSignaled()) std::this_thread::yield();
  });
  ASSERT_EQ(S_OK, trawler_.Create(kNoRefresh));
  for (CABFolder* folder : {one, two, three}) trawler_.QueueFolder(folder);
  trawler_.StartProcessing();
  ASSERT_EQ(std::future_status::ready,
            reached.get_future().wait_for(std::chrono::milliseconds(kWaitMs)));

  EXPECT_TRUE(trawler_.UnInitialize());
  EXPECT_EQ(0, traces_.Count("Failed to shutdown"));
  EXPECT_EQ(1, one->GetStarted());
  // The held row still completes and counts; the stop takes effect before the next row.
  EXPECT_EQ(10, one->GetProcessedCount());  // rows 0 to 9 were read, row 10 never
  EXPECT_FALSE(one->IsLoading());
  // Folders further down the queue must not even be marked as started.
  EXPECT_EQ(0, two->GetStarted());
  EXPECT_EQ(0, three->GetStarted());
  EXPECT_EQ(nullptr, trawler_.GetSafeHwnd());
}

TEST_F(TrawlerTest, QueueingDoesNotWaitForAFolderRead) {
  ContactFixtureOptions options;
  options.contacts = 10;
  LoadProfile(MakeContactFixture(options));
  CABFolder* folder = Record("Contacts");
  // A second record of the same folder, so the two passes can be compared by their counts at the
  // end.
  CABFolder* later = Record("Contacts");
  std::promise<void> reached;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The first pass holds at the folder's fourth row.
  trawler_.HoldAt(ContactName(4), [&] {
    // The thread stays in this row until the test sets release, so everything up to that point
    // happens during the first pass.
    reached.set_value();
    released.wait();
  });
  ASSERT_EQ(S_OK, trawler_.Create(kNoRefresh));
  trawler_.QueueFolder(folder);
  trawler_.StartProcessing();
  ASSERT_EQ(std::future_status::ready,
            reached.get_future().wait_for(std::chrono::milliseconds(kWaitMs)));
  // If queueing waited for the folder read, this call would hang, because release is set only
  // further down.
  trawler_.QueueFolder(later);  // returns while the trawler is paused
  EXPECT_TRUE(folder->IsLoading());
  EXPECT_NE(nullptr, trawler_.GetQueueEntry(1));
  // Asked for while the first pass is still held, so the request must be remembered until that
  // pass ends. Releasing first could let the pass finish early and prove nothing.
  trawler_.StartProcessing();
  release.set_value();
  // The folder queued during the pass gets its own pass right after it.
  ASSERT_TRUE(trawler_.WaitForPasses(2, kWaitMs));
  // Both records read the same contacts, so equal counts show that the second pass covered the
  // later record in full.
  EXPECT_EQ(folder->GetContactCount(), later->GetContactCount());
}

TEST_F(TrawlerTest, LogonFailureKeepsTheWindowWithoutATimer) {
  platform::mapi::SetDefaultProfile("Missing");
  // Create still succeeds when the logon fails: the window exists, but no timer is set.
  // UnInitialize must then end the thread normally, with exit code 0.
  ASSERT_EQ(S_OK, trawler_.Create(0));
  EXPECT_NE(nullptr, trawler_.GetSafeHwnd());
  EXPECT_EQ(0, trawler_.GetTimerSetCount());
  EXPECT_EQ(1, traces_.Count("Failed to initialize the store-wrapper"));
  EXPECT_TRUE(trawler_.UnInitialize());
  EXPECT_EQ(nullptr, trawler_.GetSafeHwnd());
  EXPECT_EQ(0u, trawler_.GetLastExitCode());
}

TEST_F(TrawlerTest, RefreshPassAddsNewContactsAndNumbersAndKeepsOldOnes) {
  LoadProfile(
      "store Personal Folders | default\nfolder Contacts | contacts\n"
      "contact Contacts | Anna | mobile=+46 70 1\n");
  CABFolder* folder = Record("Contacts");
  RunOnePass({folder});
  ASSERT_EQ(1, folder->GetContactCount());

  // Anna's number changes and Bo arrives.
  CComPtr<IMAPIFolder> contacts;
  // Attach takes over the returned reference without adding one, so the smart pointer releases it
  // exactly once.
  contacts.Attach(OpenContactFolder("Contacts"));
  ASSERT_TRUE(contacts);
  {
    IMAPITable* table = nullptr;
    ASSERT_EQ(S_OK, contacts->GetContentsTable(0, &table));
    // Asking for the entry id alone makes it the first property of each row, which is why
    // lpProps[0] is read below.
    SizedSPropTagArray(1, cols) = {1, {PR_ENTRYID}};
    TidyRowSet rows;
    ASSERT_EQ(S_OK, HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&cols), nullptr,
                                   nullptr, 0, &rows));
    table->Release();
    ASSERT_EQ(1u, rows->cRows);
    IUnknown* opened = nullptr;
    ULONG type = 0;
    // Refers to memory owned by rows, so it is valid only while rows lives.
    const SBinary& id = rows->aRow[0].lpProps[0].Value.bin;
    // MAPI_MODIFY asks for write access, which the property change below needs.
    ASSERT_EQ(S_OK, session_->OpenEntry(id.cb, reinterpret_cast<LPENTRYID>(id.lpb), &IID_IMessage,
                                        MAPI_MODIFY, &type, &opened));
    CComPtr<IMessage> anna;
    anna.Attach(static_cast<IMessage*>(opened));
    SPropValue number{};
    number.ulPropTag = PR_MOBILE_TELEPHONE_NUMBER;
    number.Value.lpszA = const_cast<char*>("+46 70 2");
    ASSERT_EQ(S_OK, HrSetOneProp(anna, &number));
    // Without saving, the new number would stay in this open message and the refresh pass would
    // still read the old one.
    ASSERT_EQ(S_OK, anna->SaveChanges(0));
  }
  {
    CComPtr<IMessage> bo;
    ASSERT_EQ(S_OK, contacts->CreateMessage(nullptr, 0, &bo));
    SPropValue props[3] = {};
    props[0].ulPropTag = PR_MESSAGE_CLASS;
    // The message class is what makes the new item a contact.
    props[0].Value.lpszA = const_cast<char*>("IPM.Contact");
    props[1].ulPropTag = PR_DISPLAY_NAME;
    props[1].Value.lpszA = const_cast<char*>("Bo");
    props[2].ulPropTag = PR_HOME_TELEPHONE_NUMBER;
    props[2].Value.lpszA = const_cast<char*>("+46 31 9");
    ASSERT_EQ(S_OK, bo->SetProps(3, props, nullptr));
    ASSERT_EQ(S_OK, bo->SaveChanges(0));
  }
  // The folder is not queued again: entries stay in the queue after a pass, and a new pass reads
  // them once more.
  trawler_.StartProcessing();
  ASSERT_TRUE(trawler_.WaitForPasses(2, kWaitMs));
  std::vector<std::string> all;
  for (int i = 0; i < folder->GetContactCount(); ++i)
    all.push_back(folder->GetContact(i)->GetDisplayName() + "|" +
                  folder->GetContact(i)->GetSelectedNumber());
  // A refresh adds and does not replace. Anna's old number stays as an entry beside the new one,
  // and Bo follows.
  EXPECT_EQ((std::vector<std::string>{"Anna|+46 70 1", "Anna|+46 70 2", "Bo|+46 31 9"}), all);
}

TEST_F(TrawlerTest, AnIdThatNamesNoFolderIsNotRead) {
  LoadProfile(
      "store Personal Folders | default\nfolder Contacts | contacts\n"
      "contact Contacts | Anna | mobile=+46 70 1\n");
  CComPtr<IMAPIFolder> contacts;
  contacts.Attach(OpenContactFolder("Contacts"));
  ASSERT_TRUE(contacts);
  IMAPITable* table = nullptr;
  ASSERT_EQ(S_OK, contacts->GetContentsTable(0, &table));
  SizedSPropTagArray(1, cols) = {1, {PR_ENTRYID}};
  TidyRowSet rows;
  ASSERT_EQ(S_OK, HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&cols), nullptr, nullptr,
                                 0, &rows));
  table->Release();
  ASSERT_EQ(1u, rows->cRows);
  // A record whose id names Anna's item rather than a folder.
  records_.push_back(std::make_unique<CABFolder>("Anna", Hex(rows->aRow[0].lpProps[0].Value.bin),
                                                 CABFolder::kContactFolder, "", 1, 0, KrFileTime(),
                                                 0));
  CABFolder* wrong = records_.back().get();
  CABFolder* right = Record("Contacts");
  // The wrong record goes first, so the test also shows that the pass carries on to the next
  // folder after it.
  RunOnePass({wrong, right});
  EXPECT_EQ(0, wrong->GetStarted());
  EXPECT_EQ(0, wrong->GetContactCount());
  EXPECT_EQ(1, right->GetContactCount());
}

TEST_F(TrawlerTest, ReadersOnAnotherThreadSeeWholeRowsDuringAPass) {
  ContactFixtureOptions options;
  options.contacts = 300;
  LoadProfile(MakeContactFixture(options));
  // Chunks of 16 split 300 contacts into 19 or so reads, which gives the reader many moments
  // between them to look.
  SetAbDword("ChunkSize", 16);
  CABFolder* folder = Record("Contacts");
  std::atomic<bool> stop{false};
  std::atomic<int> missing{0};
  std::thread reader([&] {
    while (!stop) {
      // The count is taken once, so every index below it must stay valid while the trawler goes on
      // adding entries.
      const int count = folder->GetContactCount();
      for (int i = 0; i < count; ++i) {
        auto contact = folder->GetContact(i);
        if (!contact || contact->GetDisplayName().empty()) ++missing;
      }
      (void)folder->GetProcessedCount();
      (void)folder->IsLoading();
      (void)folder->GetUsableCount();
    }
  });
  // A failed assertion inside RunOnePass returns from that helper only, so stop and join below
  // still run. Destroying a thread that has not been joined would end the whole program.
  RunOnePass({folder});
  stop = true;
  reader.join();
  EXPECT_EQ(0, missing.load());
  // Contacts with several numbers add several entries, so a finished pass gives more entries than
  // contacts.
  EXPECT_GT(folder->GetContactCount(), options.contacts);
}

// A running kr_ab_peer post.
int RunPeer(const std::string& lparam) {
  std::vector<std::string> args = {KR_AB_PEER, "post", "KrABTrawelerWindow",
                                   std::to_string(CABTrawler::kMsgProcessCache), lparam};
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must not change or go away before the
  // spawn.
  for (auto& a : args) argv.push_back(a.data());
  // posix_spawn finds the end of the argument list by this null pointer.
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // Gives the peer's exit code, or -1 when it could not be started or did not exit normally, so 0
  // means that it ran and reported success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(TrawlerTest, ReadRequestsActOnlyForThisProcessAndQueuedEntries) {
  ContactFixtureOptions options;
  options.contacts = 5;
  LoadProfile(MakeContactFixture(options));
  CABFolder* folder = Record("Contacts");
  RunOnePass({folder});
  const CABTrawler::QueueEntry* queued = trawler_.GetQueueEntry(0);
  ASSERT_NE(nullptr, queued);
  // Reads done so far; an ignored request must leave this number as it is.
  const int readsAfterPass = trawler_.GetQueryRowsCalls();
  const LPARAM queuedValue = reinterpret_cast<LPARAM>(queued);

  // Another process, naming a real entry or anything else: ignored.
  int seen = 0;
  // The first value is the address of a real entry, so only the sender can be the reason to ignore
  // it. Each run must bring one more OnInternalCom trace, and the loop waits for it before the
  // counts are compared.
  for (LPARAM claimed : {queuedValue, static_cast<LPARAM>(0x1234)}) {
    ASSERT_EQ(0, RunPeer(std::to_string(claimed)));
    ASSERT_TRUE(traces_.WaitFor("CABTrawler::OnInternalCom", ++seen));
  }
  EXPECT_EQ(2, traces_.Count("unknown folder entry ignored"));
  EXPECT_EQ(readsAfterPass, trawler_.GetQueryRowsCalls());

  // This process, with a pointer that is no entry of the queue: ignored.
  CABTrawler::QueueEntry stranger{folder, S_OK};
  HWND window = trawler_.GetSafeHwnd();
  ASSERT_TRUE(
      PostMessageA(window, CABTrawler::kMsgProcessCache, 0, reinterpret_cast<LPARAM>(&stranger)));
  // Messages posted from one thread to one window are handled in order. Once this one leaves its
  // trace, the request before it has been dealt with, and the counts can be read without a sleep.
  ASSERT_TRUE(PostMessageA(window, CABTrawler::kMsgInternalCom, 0, 0));
  ASSERT_TRUE(traces_.WaitFor("CABTrawler::OnInternalCom", ++seen));
  EXPECT_EQ(3, traces_.Count("unknown folder entry ignored"));
  EXPECT_EQ(readsAfterPass, trawler_.GetQueryRowsCalls());

  // This process with a queued entry: that folder is read.
  ASSERT_TRUE(PostMessageA(window, CABTrawler::kMsgProcessCache, 0, queuedValue));
  ASSERT_TRUE(PostMessageA(window, CABTrawler::kMsgInternalCom, 0, 0));
  ASSERT_TRUE(traces_.WaitFor("CABTrawler::OnInternalCom", ++seen));
  EXPECT_GT(trawler_.GetQueryRowsCalls(), readsAfterPass);
  EXPECT_EQ(3, traces_.Count("unknown folder entry ignored"));
}

TEST_F(TrawlerTest, AZeroRefreshPeriodBecomesTenMinutes) {
  LoadProfile("store Personal Folders | default\nfolder Contacts | contacts\n");
  ASSERT_EQ(S_OK, trawler_.Create(0));
  // 10 minutes * 60 seconds * 1000 milliseconds = 600000.
  EXPECT_EQ(600000u, trawler_.GetRefreshPeriod());
  // No folder is queued here, so the trawler has nothing to read and must report the empty list
  // twice.
  EXPECT_TRUE(traces_.WaitFor("Folderlist is empty, resetting timer", 2));
}

}  // namespace
}  // namespace abtesting
