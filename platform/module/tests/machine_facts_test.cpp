/*
 * Checks how hardware and user facts are read from a Linux file tree and handed out through the
 * Win32 name calls. Tests build a fake machine root in the sandbox with small helpers and point
 * LinuxMachineFacts at it, so the results do not depend on the real hardware. Other tests read the
 * running process, or swap in a provider with fixed answers. That provider is global, so the
 * fixture resets it after each test.
 */
#include "platform/module/machine_facts.h"

#include "platform/module/system_info.h"
#include "platform/testing/sandbox.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform::MacAddress;

// A provider with constant answers. The user name is a public field, so a test can change it after
// the provider has been installed.
class FixedFacts : public platform::MachineFacts {
 public:
  std::vector<MacAddress> AdapterAddresses() override { return {{0, 1, 2, 3, 4, 5}}; }
  std::string DiskSerial() override { return "SERIAL"; }
  std::string DiskModel() override { return "MODEL"; }
  std::string UserName() override { return user; }
  std::string UserSid() override { return "S-1-5-21-1-2-3-1000"; }
  std::string ProductId() override { return "55274-640-1234567-23456"; }
  std::string ComputerName() override { return "WORKSTATION"; }
  std::string user = "alice";
};

class MachineFactsTest : public platform::testing::SandboxTest {
 protected:
  // Null brings back the built-in Linux provider, so a replaced one does not leak into later
  // tests.
  void TearDown() override { platform::SetMachineFactsForTesting(nullptr); }

  // A file below the fake machine root, with its folders.
  void Put(const std::string& relative, const std::string& content) {
    const std::string path = sandbox_.Path("machine/" + relative);
    fs::create_directories(fs::path(path).parent_path());
    platform::testing::WriteFile(path, content);
  }
  void Folder(const std::string& relative) {
    fs::create_directories(sandbox_.Path("machine/" + relative));
  }
  // The target is stored as plain text and need not exist, so links to devices can be made without
  // the devices.
  void Link(const std::string& relative, const std::string& target) {
    const std::string path = sandbox_.Path("machine/" + relative);
    fs::create_directories(fs::path(path).parent_path());
    fs::create_symlink(target, path);
  }
  // Writes the files that describe one network interface. The "device" folder is what marks it as
  // real hardware. The type is always written as 1; a test that wants another one overwrites the
  // file afterwards.
  void Adapter(const std::string& name, int index, const std::string& address, bool device) {
    Put("sys/class/net/" + name + "/address", address + "\n");
    Put("sys/class/net/" + name + "/ifindex", std::to_string(index) + "\n");
    Put("sys/class/net/" + name + "/type", "1\n");
    if (device) Folder("sys/class/net/" + name + "/device");
  }
  // Makes a new reader on the same root each time, so files put there in between are seen.
  platform::LinuxMachineFacts Facts() {
    return platform::LinuxMachineFacts(sandbox_.Path("machine"));
  }
};

TEST_F(MachineFactsTest, AdapterAddressesOfDevicesInIndexOrder) {
  // Only eth0 and wlan0 may remain: lo and docker0 have no device folder, dummy0 has an all-zero
  // address, tun0 an empty one, and the address of ib0 is longer than six bytes.
  Adapter("lo", 1, "00:00:00:00:00:00", false);
  Adapter("wlan0", 3, "a4:5e:60:01:02:03", true);
  Adapter("eth0", 2, "00:1A:2b:3c:4d:5e", true);
  Adapter("docker0", 4, "02:42:ac:11:00:01", false);
  Adapter("dummy0", 5, "00:00:00:00:00:00", true);
  Adapter("tun0", 6, "", true);
  Adapter("ib0", 7, "80:00:00:48:fe:80:00:00:00:00:00:00:00:00:00:00", true);
  const auto addresses = Facts().AdapterAddresses();
  ASSERT_EQ(addresses.size(), 2u);
  // The order follows ifindex, so eth0 with 2 comes before wlan0 with 3 although it was written
  // later. Upper-case hex digits are read too.
  EXPECT_EQ(addresses[0], (MacAddress{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}));
  EXPECT_EQ(addresses[1], (MacAddress{0xa4, 0x5e, 0x60, 0x01, 0x02, 0x03}));
}

TEST_F(MachineFactsTest, WithoutDevicesEveryInterfaceButLoopbackCounts) {
  Adapter("veth1", 9, "02:42:ac:11:00:02", false);
  Adapter("eth0", 4, "02:42:ac:11:00:01", false);
  // Has a nonzero address and the lowest index, so only the type written next can keep it out of
  // the result.
  Adapter("lo2", 1, "00:00:00:00:00:01", false);
  Put("sys/class/net/lo2/type", "772\n");
  const auto addresses = Facts().AdapterAddresses();
  ASSERT_EQ(addresses.size(), 2u);
  EXPECT_EQ(addresses[0], (MacAddress{0x02, 0x42, 0xac, 0x11, 0x00, 0x01}));
  EXPECT_EQ(addresses[1], (MacAddress{0x02, 0x42, 0xac, 0x11, 0x00, 0x02}));
  // A root that was never created gives an empty list rather than an error.
  EXPECT_TRUE(platform::LinuxMachineFacts(sandbox_.Path("empty")).AdapterAddresses().empty());
}

TEST_F(MachineFactsTest, DiskFromSysfs) {
  // The loop device has a serial as well, yet it must be passed over.
  Put("sys/block/loop0/device/serial", "LOOPSERIAL\n");
  Put("sys/block/nvme0n1/device/serial", "  S4EWNX0R123456   \n");
  Put("sys/block/nvme0n1/device/model", "Samsung SSD 970 EVO 500GB               \n");
  // A second disk with its own serial shows that the facts come from nvme0n1, the first disk that
  // counts.
  Put("sys/block/sda/device/serial", "LATER\n");
  auto facts = Facts();
  EXPECT_EQ(facts.DiskSerial(), "S4EWNX0R123456");
  EXPECT_EQ(facts.DiskModel(), "Samsung SSD 970 EVO 500GB");
}

TEST_F(MachineFactsTest, DiskSerialFromTheInquiryPage) {
  // The length is passed because the page starts with a zero byte, which would end a plain literal
  // at once. Four header bytes are followed by 10 bytes of text, the 0x0a in the header, which
  // makes 14; the leading blanks are trimmed.
  Put("sys/block/sda/device/vpd_pg80", std::string("\0\x80\0\x0a  Z1234567", 14));
  Put("sys/block/sda/device/model", "QEMU HARDDISK\n");
  auto facts = Facts();
  EXPECT_EQ(facts.DiskSerial(), "Z1234567");
  EXPECT_EQ(facts.DiskModel(), "QEMU HARDDISK");
}

TEST_F(MachineFactsTest, DiskFromItsIdLink) {
  // The disk has no serial or model file here, which leaves the names of the links as the source.
  Folder("sys/block/sda/device");
  // The expected split is at the last underscore: "WD-WCC6Y1234567" after it is the serial, and
  // the part before it is the model, with its underscore turned into a blank.
  Link("dev/disk/by-id/ata-WDC_WD10EZEX-08WN4A0_WD-WCC6Y1234567", "../../sda");
  Link("dev/disk/by-id/ata-WDC_WD10EZEX-08WN4A0_WD-WCC6Y1234567-part1", "../../sda1");
  Link("dev/disk/by-id/wwn-0x50014ee2b5c1f2a3", "../../sda");
  // Points to another disk, so its name must not be used for sda.
  Link("dev/disk/by-id/ata-OTHER_DISK_X9", "../../sdb");
  auto facts = Facts();
  EXPECT_EQ(facts.DiskSerial(), "WD-WCC6Y1234567");
  EXPECT_EQ(facts.DiskModel(), "WDC WD10EZEX-08WN4A0");
  EXPECT_EQ(platform::LinuxMachineFacts(sandbox_.Path("empty")).DiskSerial(), "");
}

TEST_F(MachineFactsTest, SidAndProductIdFromTheMachineId) {
  Put("etc/machine-id", "0123456789abcdef0123456789abcdef\n");
  auto facts = Facts();
  EXPECT_EQ(facts.MachineId(), "0123456789abcdef0123456789abcdef");
  // 0x89abcdef has its top bit cleared: 0x09abcdef.
  EXPECT_EQ(facts.UserSid(),
            "S-1-5-21-19088743-162254319-19088743-" + std::to_string(1000 + geteuid()));
  // Matches the first 20 hex digits, each taken modulo 10 and grouped 5-3-7-5: after 0 to 9, a to
  // f give 0 to 5, and then the id starts again with 0123.
  EXPECT_EQ(facts.ProductId(), "01234-567-8901234-50123");
  EXPECT_EQ(facts.UserSid(), Facts().UserSid()) << "stable";

  auto bare = platform::LinuxMachineFacts(sandbox_.Path("empty"));
  EXPECT_EQ(bare.UserSid(), "");
  EXPECT_EQ(bare.ProductId(), "");
  Put("var/lib/dbus/machine-id", "ffffffffffffffffffffffffffffffff");
  // This text is not a machine id, so the D-Bus file must be used. Each of its ffffffff words
  // becomes 2147483647 once the top bit is cleared.
  Put("etc/machine-id", "uninitialized\n");
  EXPECT_EQ(Facts().UserSid(),
            "S-1-5-21-2147483647-2147483647-2147483647-" + std::to_string(1000 + geteuid()))
      << "the D-Bus machine id stands in for a missing one";
}

TEST_F(MachineFactsTest, SidTexts) {
  // The first three groups of 8 hex digits become numbers without their top bit, so 80000000 gives
  // 0, and the last number is 1000 plus the uid. The fourth group does not appear in the result
  // but must still be valid: 31 digits, or a "g" at the very end, give an empty text.
  struct Case {
    const char* id;
    unsigned uid;
    const char* sid;
  } cases[] = {
      {"00000001000000020000000300000004", 1000, "S-1-5-21-1-2-3-2000"},
      {"FFFFFFFF7FFFFFFF8000000000000000", 0, "S-1-5-21-2147483647-2147483647-0-1000"},
      {"0000000100000002000000030000000", 1000, ""},
      {"0000000100000002000000030000000g", 1000, ""},
      {"", 1000, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::SidFromMachineId(c.id, c.uid), c.sid) << c.id;
}

TEST_F(MachineFactsTest, UserAndComputerOfThisProcess) {
  platform::LinuxMachineFacts facts;
  const passwd* entry = getpwuid(geteuid());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(facts.UserName(), entry->pw_name);
  const std::string computer = facts.ComputerName();
  EXPECT_FALSE(computer.empty());
  EXPECT_LE(computer.size(), 15u);
  // The cast is needed because islower is undefined for negative char values.
  for (char c : computer) EXPECT_FALSE(std::islower(static_cast<unsigned char>(c))) << computer;
}

TEST_F(MachineFactsTest, ProviderCanBeReplaced) {
  // The test keeps its own pointer, so that it can change the user name while the provider is
  // installed.
  auto fixed = std::make_shared<FixedFacts>();
  platform::SetMachineFactsForTesting(fixed);
  EXPECT_EQ(platform::GetMachineFacts(), fixed);

  char buffer[16];
  std::memset(buffer, 0xbd, sizeof buffer);
  DWORD size = sizeof buffer;
  ASSERT_TRUE(GetUserNameA(buffer, &size));
  EXPECT_STREQ(buffer, "alice");
  EXPECT_EQ(size, 6u) << "the size counts the zero";
  EXPECT_EQ(static_cast<unsigned char>(buffer[6]), 0xbd);

  fixed->user = "a-rather-long-user";
  std::memset(buffer, 0xbd, sizeof buffer);
  size = sizeof buffer;
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(GetUserNameA(buffer, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // The name has 18 characters, so 19 bytes are needed and 16 are too few. The call reports the
  // needed size and leaves the buffer untouched.
  EXPECT_EQ(size, 19u);
  EXPECT_EQ(static_cast<unsigned char>(buffer[0]), 0xbd);

  size = sizeof buffer;
  ASSERT_TRUE(GetComputerNameA(buffer, &size));
  EXPECT_STREQ(buffer, "WORKSTATION");
  EXPECT_EQ(size, 11u) << "the size leaves out the zero";
  size = 5;
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(GetComputerNameA(buffer, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
  // On failure the size does count the zero, 11 + 1 = 12, unlike the 11 reported on success.
  EXPECT_EQ(size, 12u);

  platform::SetMachineFactsForTesting(nullptr);
  EXPECT_NE(dynamic_cast<platform::LinuxMachineFacts*>(platform::GetMachineFacts().get()), nullptr);
}

// The real Linux facts, as a program meets them.
TEST(ProcessFacts, UserAndComputerNames) {
  char buf[300];
  DWORD size = sizeof buf;
  std::memset(buf, 0xbd, sizeof buf);
  ASSERT_TRUE(GetUserNameA(buf, &size));
  EXPECT_EQ(size, std::strlen(buf) + 1) << "count with the zero";
  EXPECT_GT(size, 1u);
  // One byte has room only for the zero, so the call must fail and replace tiny with the size that
  // the successful call reported.
  DWORD tiny = 1;
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(GetUserNameA(buf, &tiny));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(tiny, size);

  // Has room for the longest allowed name and its zero, so the first call cannot fail for lack of
  // space.
  char name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD n = sizeof name;
  ASSERT_TRUE(GetComputerNameA(name, &n));
  EXPECT_EQ(n, std::strlen(name)) << "count without the zero";
  EXPECT_LE(n, static_cast<DWORD>(MAX_COMPUTERNAME_LENGTH));
  for (char c : std::string(name)) EXPECT_FALSE(c >= 'a' && c <= 'z') << name;
  DWORD none = 0;
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(GetComputerNameA(name, &none));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
  EXPECT_EQ(none, n + 1);
}

}  // namespace
