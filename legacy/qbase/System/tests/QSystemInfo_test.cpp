/*
 * Checks the queries about disk, version, adapters, accounts and folders against values the tests
 * choose. The first two groups hand raw text and bytes straight to the decoding functions and need
 * no fixture. The fixture tests install a FakeFacts object as the machine's facts and may report a
 * Windows version, then call the query and compare its answer. Facts and version are state of the
 * whole process, so TearDown puts both back before the next test. The folder test works inside a
 * sandbox root instead.
 */
#include "legacy/qbase/System/QSystemInfo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "legacy/qbase/Exception/QException.h"
#include "legacy/qbase/System/QDynApi.h"
#include "legacy/qbase/System/QNetBios.h"
#include "legacy/qbase/System/QSecurityIdentifiers.h"
#include "platform/module/machine_facts.h"
#include "platform/module/system_info.h"
#include "platform/testing/sandbox.h"

namespace {

// Answers from plain fields read at each call, so a test can change a field after SetUp and the
// next query sees the new value.
class FakeFacts : public platform::MachineFacts {
 public:
  std::vector<platform::MacAddress> AdapterAddresses() override { return adapters; }
  std::string DiskSerial() override { return serial; }
  std::string DiskModel() override { return model; }
  std::string UserName() override { return user; }
  std::string UserSid() override { return sid; }
  std::string ProductId() override { return "12345-678-9012345-67890"; }
  std::string ComputerName() override { return "TESTBOX"; }

  std::vector<platform::MacAddress> adapters;
  std::string serial, model, user = "alice", sid = "S-1-5-21-10-20-30-2000";
};

class QSystemInfoTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetMachineFactsForTesting(facts_); }
  void TearDown() override {
    // The installed facts and the reported version outlive the fixture object unless they are
    // reset, and would then decide the results of later tests.
    platform::SetMachineFactsForTesting(nullptr);
    platform::SetReportedWindowsVersion(platform::ReportedWindowsVersion{});
  }
  void Report(DWORD platform_id, DWORD major, DWORD minor, const char* service_pack = "") {
    platform::ReportedWindowsVersion version;
    version.platform_id = platform_id;
    version.major = major;
    version.minor = minor;
    version.service_pack_text = service_pack;
    platform::SetReportedWindowsVersion(version);
  }
  std::shared_ptr<FakeFacts> facts_ = std::make_shared<FakeFacts>();
};

TEST(QSystemInfoDecodeTest, DecodeDriveText) {
  // Each group of four digits is two bytes in swapped order: "3457" is 0x34 '4' and 0x57 'W',
  // which gives "W4". In "2020574457" the last group is only "57", so its second byte is 0 and is
  // dropped, leaving "W".
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"3457", "W4"},
      {"2020574457", "  DWW"},           // the last group reads its missing characters as 0
      {"00410042", "AB"},                // zero bytes are dropped
      {"zz4x", std::string(1, '\x40')},  // characters that are no hexadecimal digit count as 0
      {"6a6B", "kj"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(QSystemInfo::DecodeDriveText(in), out) << in;
  // 4000 digits would decode to 2000 characters; the result stops at 1023.
  EXPECT_EQ(QSystemInfo::DecodeDriveText(std::string(4000, '4')).size(), 1023u);
}

// A storage descriptor with the product id and serial number at the given offsets.
std::vector<BYTE> Descriptor(DWORD declared_size, DWORD product_offset, DWORD serial_offset,
                             std::size_t total) {
  std::vector<BYTE> buffer(total, 0);
  // Writes a field by its byte offset: the descriptor's size is at 4, the product id offset at 16
  // and the serial number offset at 24.
  auto put = [&](std::size_t at, DWORD value) { std::memcpy(&buffer[at], &value, 4); };
  put(4, declared_size);
  put(16, product_offset);
  put(24, serial_offset);
  return buffer;
}

TEST(QSystemInfoDescriptorTest, OffsetsAreCheckedAgainstTheDescriptor) {
  auto with_texts = [](DWORD declared, DWORD product, DWORD serial) {
    std::vector<BYTE> buffer = Descriptor(declared, product, serial, 64);
    // Both copies include the terminating zero, so the model takes bytes 40 to 47 and the serial
    // digits bytes 50 to 54. The sizes in the cases below are chosen around these ends.
    std::memcpy(&buffer[40], "Model X", 8);
    std::memcpy(&buffer[50], "3457", 5);
    return buffer;
  };
  std::string serial = "x", model = "x";
  auto good = with_texts(64, 40, 50);
  ASSERT_TRUE(QSystemInfo::ReadStorageDescriptor(good.data(), good.size(), serial, model));
  EXPECT_EQ(model, "Model X");
  EXPECT_EQ(serial, "W4");

  struct Case {
    DWORD declared, product, serial;
    std::size_t size;
    const char* expect_model;
    const char* expect_serial;
  };
  // A text counts only when its zero byte lies within both the declared size and the buffer size.
  // A declared size of 45 cuts the model, whose zero is at 47, and a buffer size of 53 cuts the
  // serial, whose zero is at 54, but not the model.
  const Case cases[] = {
      {64, 4000, 50, 64, "", "W4"},              // product id past the buffer
      {64, 40, 0xFFFFFFF0u, 64, "Model X", ""},  // serial far past the buffer
      {45, 40, 50, 64, "", ""},                  // texts cut by the descriptor's own size
      {64, 40, 50, 53, "Model X", ""},           // buffer ends before the serial's zero byte
      {64, 0, 0, 64, "", ""},                    // no texts
  };
  for (const Case& c : cases) {
    auto buffer = with_texts(c.declared, c.product, c.serial);
    // The output strings keep their values from the case before, so an expected "" also shows that
    // the call clears an old text.
    ASSERT_TRUE(QSystemInfo::ReadStorageDescriptor(buffer.data(), c.size, serial, model));
    EXPECT_EQ(model, c.expect_model) << "product offset " << c.product << " size " << c.size;
    EXPECT_EQ(serial, c.expect_serial) << "serial offset " << c.serial << " size " << c.size;
  }
  // The serial offset field ends at byte 28, so 27 bytes cannot hold the fields that are read, and
  // the call fails instead of giving empty texts.
  EXPECT_FALSE(QSystemInfo::ReadStorageDescriptor(good.data(), 27, serial, model));
}

TEST_F(QSystemInfoTest, WindowsVersionClasses) {
  struct Case {
    DWORD platform, major, minor;
    const char* service_pack;
    int expected;
  };
  // Version 4.10 is class 1 or 2 depending on the service pack text alone. Win32s gives 99, and NT
  // 6.1, which is above the highest listed version 5.2, gives 100.
  const Case cases[] = {
      {VER_PLATFORM_WIN32_WINDOWS, 4, 0, "", 0},    {VER_PLATFORM_WIN32_WINDOWS, 4, 10, "", 1},
      {VER_PLATFORM_WIN32_WINDOWS, 4, 10, " A", 2}, {VER_PLATFORM_WIN32_WINDOWS, 4, 90, "", 3},
      {VER_PLATFORM_WIN32_NT, 3, 51, "", 4},        {VER_PLATFORM_WIN32_NT, 4, 0, "", 5},
      {VER_PLATFORM_WIN32_NT, 5, 0, "", 6},         {VER_PLATFORM_WIN32_NT, 5, 1, "", 7},
      {VER_PLATFORM_WIN32_NT, 5, 2, "", 8},         {VER_PLATFORM_WIN32s, 3, 1, "", 99},
      {VER_PLATFORM_WIN32_NT, 6, 1, "", 100},
  };
  for (const Case& c : cases) {
    Report(c.platform, c.major, c.minor, c.service_pack);
    EXPECT_EQ(QSystemInfo::GetWindowsVersion(), c.expected)
        << c.platform << " " << c.major << "." << c.minor;
  }
}

TEST_F(QSystemInfoTest, VerifyWindowsVersion) {
  Report(VER_PLATFORM_WIN32_NT, 5, 1);  // XP
  // The reported 5.1 is class 7, so asking for 6 or 7 succeeds and 8 fails: the question is
  // whether the system is at least that class. Class 1 is lower, yet fails because it belongs to
  // the other platform.
  EXPECT_TRUE(QSystemInfo::VerifyWindowsVersion(6));
  EXPECT_TRUE(QSystemInfo::VerifyWindowsVersion(7));
  EXPECT_FALSE(QSystemInfo::VerifyWindowsVersion(8));
  EXPECT_FALSE(QSystemInfo::VerifyWindowsVersion(1)) << "another platform";
  Report(VER_PLATFORM_WIN32_NT, 5, 0);  // 2000
  EXPECT_FALSE(QSystemInfo::VerifyWindowsVersion(8));
  struct Case {
    int version_class, code, line;
  };
  // Class 2 is one that GetWindowsVersion can return, but it is refused here with an error code of
  // its own. 9 and -1 lie just outside the classes 0 to 8 and share the other code. The reported
  // line numbers are part of the expected result.
  for (const Case& c : {Case{2, 14501, 724}, Case{9, 14502, 745}, Case{-1, 14502, 745}}) {
    try {
      QSystemInfo::VerifyWindowsVersion(c.version_class);
      ADD_FAILURE() << "class " << c.version_class << " accepted";
    } catch (const QGenException& e) {
      EXPECT_EQ(e.GetFirstInfo().GetErrorCode(), c.code);
      EXPECT_EQ(e.GetFirstInfo().GetLine(), c.line);
    }
  }
}

TEST_F(QSystemInfoTest, DiskSerialFromTheMachineFacts) {
  facts_->serial = "WD-WCC4E1234567";
  facts_->model = "WDC WD10EZEX";
  // The answer is the serial followed directly by the model. This serial has 15 characters, so its
  // first character, a letter, is what lets it pass.
  EXPECT_EQ(QSystemInfo::GetDiskSerial(), "WD-WCC4E1234567WDC WD10EZEX");
  facts_->serial = "--------------------X";  // character 19 is no letter or digit, nor is 0
  EXPECT_EQ(QSystemInfo::GetDiskSerial(), "");
  facts_->serial = "-------------------X";  // character 19 is
  EXPECT_EQ(QSystemInfo::GetDiskSerial(), "-------------------XWDC WD10EZEX");
  // The model is still set, so this shows that a model without a serial gives no answer.
  facts_->serial = "";
  EXPECT_EQ(QSystemInfo::GetDiskSerial(), "");
  facts_->serial = "ABC";
  // "ABC" starts with a letter and would pass the character check, so only the platform can make
  // the answer empty.
  Report(VER_PLATFORM_WIN32_WINDOWS, 4, 10);
  EXPECT_EQ(QSystemInfo::GetDiskSerial(), "") << "only asked on the NT platform";
}

TEST_F(QSystemInfoTest, AdapterAddresses) {
  QNetBios netbios;
  std::string text = "unchanged";
  // Without adapters the count is 0 and the caller's text is left alone rather than cleared.
  EXPECT_EQ(netbios.GetAdapterAddresses(text), 0);
  EXPECT_EQ(text, "unchanged");
  facts_->adapters = {{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}, {0xf0, 0xde, 0xf1, 0x00, 0x01, 0x02}};
  EXPECT_EQ(netbios.GetAdapterAddresses(text), 2);
  // Each address becomes twelve lowercase digits with leading zeros kept and nothing between the
  // addresses, so the 0x00 byte at the start appears as "00".
  EXPECT_EQ(text, "001a2b3c4d5ef0def1000102");
}

TEST_F(QSystemInfoTest, UserAndSidTexts) {
  QSecurityIdentifiers ids;
  std::string name = "x";
  ids.GetUserName(name);
  EXPECT_EQ(name, "alice");
  std::string user, domain, server;
  EXPECT_TRUE(ids.GetUserInfo(user, domain, server));
  EXPECT_EQ(user, "alice");
  // The domain of a local user is the computer name from the facts.
  EXPECT_EQ(domain, "TESTBOX");

  std::string sid = "unchanged";
  // The result is 0 on success, -1 when the account or server is not found and -2 when the user
  // has no SID. The text is written only on success.
  EXPECT_EQ(ids.GetSidText(sid), 0);
  EXPECT_EQ(sid, "S-1-5-21-10-20-30-2000");
  sid = "unchanged";
  EXPECT_EQ(ids.GetSidText(sid, "ALICE"), 0) << "account names compare without case";
  EXPECT_EQ(sid, "S-1-5-21-10-20-30-2000");
  sid = "unchanged";
  EXPECT_EQ(ids.GetSidText(sid, "no-such-account-kr"), -1);
  EXPECT_EQ(sid, "unchanged");
  EXPECT_EQ(ids.GetSidText(sid, nullptr, "\\\\OTHERBOX"), -1);
  // The server name matches TESTBOX without regard to case and with its leading backslashes.
  EXPECT_EQ(ids.GetSidText(sid, nullptr, "\\\\testbox"), 0);
  EXPECT_EQ(ids.GetSidText(sid, "root"), 0) << "another local account";
  // The other account shares the machine part S-1-5-21-10-20-30 with alice's SID; only the last
  // number differs.
  EXPECT_EQ(sid, "S-1-5-21-10-20-30-1000");
  facts_->sid = "";
  sid = "unchanged";
  EXPECT_EQ(ids.GetSidText(sid), -2);
  EXPECT_EQ(sid, "unchanged");
}

TEST_F(QSystemInfoTest, AdminIsTheSuperuserOrAnAdministratorsGroupMember) {
  QSecurityIdentifiers ids;
  // For any other user the answer depends on the groups of the machine running the test, so only
  // the superuser's case is checked.
  if (geteuid() == 0) EXPECT_TRUE(ids.IsUserAdmin());
  EXPECT_TRUE(QDynApi::Load());
  EXPECT_TRUE(QDynApi::IsLoaded());
  QDynApi::Unload();
}

class QSystemFoldersTest : public platform::testing::SandboxTest {};

TEST_F(QSystemFoldersTest, FoldersEndInASeparator) {
  const std::string system = QSystemInfo::GetSystemDirectory();
  const std::string windows = QSystemInfo::GetWindowsDirectory();
  // A search limited to position 0 is a prefix test: the folder must lie under the sandbox root.
  EXPECT_EQ(system.rfind(sandbox_.root(), 0), 0u) << system;
  EXPECT_EQ(system.back(), '/') << system;
  EXPECT_EQ(windows.back(), '/') << windows;
  EXPECT_NE(system, windows);
}

}  // namespace
