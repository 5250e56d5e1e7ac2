/*
 * Checks how the client derives its machine identifier, the user's unique string and the account
 * auth built on that string. Each test hands chosen machine facts to the platform's test hook, and
 * some also pick the USType in the user hive. The result is then compared with a digest computed
 * here from the expected plain text. An identity object keeps what it has read for a USType, and
 * ComputeForRun fixes the string for the life of the object unless there were no facts to build it
 * from.
 */
#include <gtest/gtest.h>

#include "clientcore/CMD5.h"
#include "clientcore/KrAppException.h"
#include "clientcore/KrClientIdentity.h"
#include "clientcore/KrRegistry.h"
#include "clientcore/tests/fake_core.h"
#include "platform/module/machine_facts.h"
#include "platform/registry/registry.h"
#include "platform/testing/sandbox.h"

namespace clientcore {
namespace {

class ChosenFacts : public platform::MachineFacts {
 public:
  std::vector<platform::MacAddress> AdapterAddresses() override { return adapters; }
  std::string DiskSerial() override { return serial; }
  std::string DiskModel() override { return model; }
  std::string UserName() override { return user; }
  std::string UserSid() override { return sid; }
  std::string ProductId() override { return product; }
  std::string ComputerName() override { return "HOST"; }

  // Plain public fields, returned at the time of the call, so a test can change a fact after the
  // identity object exists and see whether it is read again.
  std::vector<platform::MacAddress> adapters;
  // The blanks in the serial and the model must vanish before digesting: these defaults give
  // WD-12345DiskModelalice.
  std::string serial = "WD-123 45";
  std::string model = "Disk Model";
  std::string user = "alice";
  std::string sid = "S-1-5-21-1-2-3-1000";
  std::string product = "55274-640-1234567-23456";
};

class IdentityTest : public platform::testing::SandboxTest {
 protected:
  // The setting lives outside the fixture, so TearDown has to clear it or the next fixture would
  // see these facts.
  void SetUp() override { platform::SetMachineFactsForTesting(facts_); }
  void TearDown() override { platform::SetMachineFactsForTesting(nullptr); }
  void SetUSType(DWORD value) {
    HKEY k = nullptr;
    // Creating a key that exists just opens it, so a test may call this repeatedly to switch the
    // USType.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Korvanta\\KrTest\\2.0\\Core", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(k, "USType", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    RegCloseKey(k);
  }

  std::shared_ptr<ChosenFacts> facts_ = std::make_shared<ChosenFacts>();
  KrRegistry registry_{"KrTest"};
  // Built from registry_, so it has to be declared after it.
  KrClientIdentity identity_{registry_};
};

TEST_F(IdentityTest, MachineIdentifierFromTheAdapters) {
  struct Case {
    std::vector<platform::MacAddress> adapters;
    std::string id;
  };
  // A single adapter gives its twelve hex digits undigested. No adapter gives the digest of "0",
  // and two give the digest of both addresses joined without a separator.
  const Case cases[] = {
      {{{0x00, 0xa0, 0xc9, 0x11, 0x22, 0x33}}, "00a0c9112233"},
      {{}, CMD5::Hex("0")},
      {{{0x00, 0xa0, 0xc9, 0x11, 0x22, 0x33}, {0x02, 0x00, 0x00, 0x00, 0x00, 0xff}},
       CMD5::Hex("00a0c91122330200000000ff")},
  };
  for (const Case& c : cases) {
    facts_->adapters = c.adapters;
    identity_.ComputeMachineId();
    EXPECT_EQ(identity_.MachineIdentifier(), c.id) << c.adapters.size() << " adapters";
  }
}

TEST_F(IdentityTest, UniqueStringByUSType) {
  struct Case {
    DWORD us_type;
    std::string machine_text;
  };
  // USType 0 digests disk serial, model and user name, 1 and 2 both digest the security
  // identifier, and 3 and 9 both end at the fallback text.
  const Case cases[] = {
      {0, "WD-12345DiskModelalice"},  // blanks removed
      {1, "S-1-5-21-1-2-3-1000"},           {2, "S-1-5-21-1-2-3-1000"},
      {3, KrClientIdentity::kFallbackText}, {9, KrClientIdentity::kFallbackText},
  };
  for (const Case& c : cases) {
    SetUSType(c.us_type);
    EXPECT_EQ(identity_.GetUniqueString(), CMD5::Hex(c.machine_text)) << "USType " << c.us_type;
  }
  EXPECT_EQ(std::string(KrClientIdentity::kFallbackText).size(), 14u);
}

TEST_F(IdentityTest, MissingFactsAndTheCache) {
  // No disk tells anything (a container): the machine's product id stands for it.
  facts_->serial.clear();
  facts_->model.clear();
  // Only the disk part is replaced; the user name still ends the digested text.
  EXPECT_EQ(identity_.GetUniqueString(), CMD5::Hex("55274-640-1234567-23456alice"));
  // No security identifier: the fallback text.
  SetUSType(2);
  facts_->sid.clear();
  EXPECT_EQ(identity_.GetUniqueString(), CMD5::Hex(KrClientIdentity::kFallbackText));
}

TEST_F(IdentityTest, FactsAreReadOncePerStart) {
  // Before the run is fixed, each USType reads its facts once.
  const std::string first = identity_.GetUniqueString();
  EXPECT_EQ(first, CMD5::Hex("WD-12345DiskModelalice"));
  facts_->serial = "OTHER";
  EXPECT_EQ(identity_.GetUniqueString(), first);
  SetUSType(2);
  // What is kept belongs to one USType, so switching to 2 reads the security identifier even
  // though a string for 0 exists.
  EXPECT_EQ(identity_.GetUniqueString(), CMD5::Hex("S-1-5-21-1-2-3-1000"));
  // A start fixes it for the run: neither the facts nor USType are read again.
  SetUSType(0);
  // A new object has nothing kept, which is why it sees OTHER while identity_ went on answering
  // with the old serial.
  KrClientIdentity run(registry_);
  run.ComputeForRun();
  const std::string fixed = run.GetUniqueString();
  EXPECT_EQ(fixed, CMD5::Hex("OTHERDiskModelalice"));
  facts_->serial = "THIRD";
  SetUSType(2);
  EXPECT_EQ(run.GetUniqueString(), fixed);
  // No facts at the start: nothing is fixed, and a later call reads them again.
  facts_->serial.clear();
  facts_->model.clear();
  facts_->user.clear();
  facts_->product.clear();
  // The registry still says 2 at this point, and the security identifier is still set, so the type
  // has to go back to 0 for the facts to be missing.
  SetUSType(0);
  KrClientIdentity bare(registry_);
  bare.ComputeForRun();
  EXPECT_EQ(bare.GetUniqueString(), "");
  facts_->user = "bob";
  EXPECT_EQ(bare.GetUniqueString(), CMD5::Hex("bob"));
}

TEST_F(IdentityTest, AccountAuthIsUniqueStringAndAuthId) {
  testing::CollectingLog log;
  registry_.SetAuthId("ACC1", "key-1");
  std::string unique = identity_.GetUniqueString();
  // No separator stands between the two parts: the first 32 characters are the digest and the rest
  // is the AuthId.
  EXPECT_EQ(identity_.GetAccountAuth("ACC1"), unique + "key-1");
  EXPECT_THROW(identity_.GetAccountAuth("ACC2"), QException);
  // The unique string and the facts it is made of never reach the log in clear.
  EXPECT_EQ(log.All().find(unique), std::string::npos) << log.All();
  EXPECT_EQ(log.All().find("WD-12345DiskModelalice"), std::string::npos) << log.All();
  // Shows that the unique string was logged in some form, so the two absences above do not come
  // from an empty log.
  EXPECT_NE(log.All().find("USK:0-"), std::string::npos) << log.All();
}

}  // namespace
}  // namespace clientcore
