// The update record, the truncation rule and the growing reply buffers, without a server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clientcore/KrResultRecords.h"
#include "common/krserver/core/CGrowingReply.h"
#include "common/krserver/core/CMgmtCore.h"
#include "common/krserver/core/CUpdateInfo.h"
#include "foundation/settings/KrSettings.h"
#include "platform/testing/sandbox.h"

namespace {

// Zeroes the whole record first, so IsError is 0 and the text pointers not set here are null. The
// record only borrows the caller's strings, which must outlive its use.
clientcore::KRUPDATE_RESULT Answer(const char* version, const char* address) {
  clientcore::KRUPDATE_RESULT r{};
  r.RecordSize = sizeof r;
  r.UpdateText1 = const_cast<char*>(version);
  r.UpdateText3 = const_cast<char*>("New features");
  r.UpdateText2 = const_cast<char*>(address);
  return r;
}

TEST(UpdateInfoTest, IsNewerVersionComparesFourNumbers) {
  const struct {
    const char* stored;
    const char* given;
    bool newer;
  } cases[] = {
      {"4.6.0.5", "4.6.0", true},  {"4.6.1", "4.6.1.0", false},   {"5", "4.9.9.9", true},
      {"4.6.0", "4.6.0.1", false}, {"4.10.0.0", "4.9.0.0", true}, {"", "0.0.0.0", false},
      {"x.y", "0.0.0.1", false},   {"4.6.0.0", "4.6.0.0", false},
  };
  for (const auto& c : cases) {
    CUpdateInfo info;
    info.Assign(Answer(c.stored, ""));
    EXPECT_EQ(info.IsNewerVersion(c.given), c.newer) << c.stored << " vs " << c.given;
  }
}

TEST(UpdateInfoTest, OnlyWebAddressesAreKeptForDownload) {
  const struct {
    const char* address;
    bool kept;
  } cases[] = {
      {"https://example.org/client.exe", true},
      {"http://example.org/", true},
      {"HTTPS://Example.org/x", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"client/setup.exe", false},
      {"/setup.exe", false},
      {"https://", false},
      {"http:///path", false},
      {"https://exa mple.org/", false},
      {"ftp://example.org/", false},
  };
  for (const auto& c : cases) {
    CUpdateInfo info;
    info.Assign(Answer("4.7.0.0", c.address));
    EXPECT_EQ(info.GetDownloadAddress(), c.kept ? std::string(c.address) : std::string())
        << c.address;
    // A refused address empties only the address; the version and description still arrive.
    EXPECT_EQ(info.GetVersion(), "4.7.0.0");
    EXPECT_EQ(info.GetDescription(), "New features");
  }
}

TEST(UpdateInfoTest, AssignKeepsTheUserErrorTextAndReadsNullsAsEmpty) {
  CUpdateInfo info;
  info.SetErrorText("Awaiting server connection...");
  // Unlike Answer, this leaves the texts null, so Assign has to turn a null version into an empty
  // string.
  clientcore::KRUPDATE_RESULT r{};
  r.IsError = 1;
  info.Assign(r);
  EXPECT_EQ(info.GetVersion(), "");
  EXPECT_EQ(info.GetErrorFlag(), 1);
  EXPECT_EQ(info.GetErrorText(), "Awaiting server connection...");
}

class TruncateModeTest : public platform::testing::SandboxTest {};

TEST_F(TruncateModeTest, FollowsTruncationModeAndSplitUpType) {
  // SplitUpType matters only when TruncationMode is 1, where 0 gives split and 1 gives concat.
  const struct {
    DWORD truncation;
    DWORD splitUp;
    const char* mode;
  } cases[] = {{0, 0, "reject"}, {0, 1, "reject"}, {1, 0, "split"},
               {1, 1, "concat"}, {2, 0, "reject"}, {2, 1, "reject"}};
  for (const auto& c : cases) {
    // Stops at a failed write, since the check below would otherwise judge settings left by the
    // previous row.
    ASSERT_TRUE(KrSettings::WriteDword(c.truncation, KrSettings::GetRootKey(), "TruncationMode"));
    ASSERT_TRUE(KrSettings::WriteDword(c.splitUp, KrSettings::GetRootKey(), "SplitUpType"));
    EXPECT_EQ(CMgmtCore::GetTruncateMode(), c.mode) << c.truncation << "/" << c.splitUp;
  }
}

// An export that wants `needed` bytes for its text until it gets them, then fills it.
struct FakeExport {
  int needed;
  int calls = 0;
  std::vector<clientcore::KrSlot> lengths;
  int operator()(clientcore::KRSTATUS_ERROR_RESULT* r) {
    ++calls;
    lengths.push_back(r->BufferLength);
    // A buffer exactly as long as the text is still too small, because the terminator needs a
    // byte.
    if (r->BufferLength <= needed) return needed;
    std::string text(static_cast<size_t>(needed), 'x');
    std::snprintf(r->ErrorMessage, static_cast<size_t>(r->BufferLength), "%s", text.c_str());
    return 1;
  }
};

TEST(GrowingReplyTest, GrowsEveryBufferAndFetchesAgain) {
  using Record = clientcore::KRSTATUS_ERROR_RESULT;
  CGrowingReply<Record> reply("ABC", {&Record::ErrorLabel, &Record::ErrorMessage});
  EXPECT_STREQ(reply.record.GuidBuffer, "ABC");
  EXPECT_EQ(reply.record.GuidBufferSize, 4);
  FakeExport fetch{3000};
  EXPECT_EQ(reply.Fetch([&](Record* r) { return fetch(r); }), 1);
  // The first call offers 1024 and gets 3000 back, so Fetch retries with 3001, one more for the
  // terminator.
  EXPECT_EQ(fetch.lengths, (std::vector<clientcore::KrSlot>{1024, 3001}));
  EXPECT_EQ(reply.Text(&Record::ErrorMessage).size(), 3000u);
  EXPECT_EQ(reply.Text(&Record::ErrorLabel), "");
}

TEST(GrowingReplyTest, AnExportThatNeverSettlesIsAFailure) {
  using Record = clientcore::KRSTATUS_ERROR_RESULT;
  CGrowingReply<Record> reply("ABC", {&Record::ErrorLabel, &Record::ErrorMessage});
  int calls = 0;
  // Asks for the room it already has: believing it would loop for ever.
  EXPECT_EQ(reply.Fetch([&](Record*) { return ++calls, 10; }), 0);
  // The answer 10 already fits the first buffer, so Fetch gives up with 0 instead of calling
  // again.
  EXPECT_EQ(calls, 1);
}

}  // namespace
