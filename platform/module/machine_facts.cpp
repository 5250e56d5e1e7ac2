/*
 * Gathers identifying facts about a Linux machine from small files under sysfs, /etc and
 * /dev/disk/by-id, and from the process's own account and host name. File text goes through one
 * reader and one trimmer and, where the format is fixed, a strict parser; what cannot be read or
 * parsed ends up empty rather than as an error. The machine id is the common source of the
 * security identifier and the product id. One shared provider, guarded by a mutex, is created on
 * first request and can be replaced.
 */
#include "platform/module/machine_facts.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Takes at most the first 4096 bytes and cuts the text to the count actually read, so it does not
// depend on the reported file size. A missing file and an empty one look the same to callers.
std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string text(4096, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

// Zero bytes count as blanks because device fields may be padded with them.
std::string Trim(std::string text) {
  auto blank = [](unsigned char c) { return std::isspace(c) || c == '\0'; };
  while (!text.empty() && blank(static_cast<unsigned char>(text.back()))) text.pop_back();
  size_t start = 0;
  while (start < text.size() && blank(static_cast<unsigned char>(text[start]))) ++start;
  return text.substr(start);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ProductId and SidFromMachineId index the digits without checking bounds, so they rely on this
// length test.
bool IsMachineId(const std::string& text) {
  return text.size() == 32 &&
         std::all_of(text.begin(), text.end(), [](char c) { return HexValue(c) >= 0; });
}

// "aa:bb:cc:dd:ee:ff" exactly.
bool ParseMac(const std::string& text, MacAddress& mac) {
  if (text.size() != 17) return false;
  // Byte i has its digits at 3i and 3i+1 and its colon at 3i+2; the last byte has no colon. A
  // failure midway leaves mac partly filled, so use it only after true.
  for (size_t i = 0; i < 6; ++i) {
    const int hi = HexValue(text[i * 3]);
    const int lo = HexValue(text[i * 3 + 1]);
    if (hi < 0 || lo < 0 || (i < 5 && text[i * 3 + 2] != ':')) return false;
    mac[i] = static_cast<BYTE>(hi * 16 + lo);
  }
  return true;
}

bool SkippedDisk(const std::string& name) {
  // Searching backwards from position 0 can match only at the start: "sr0" is skipped, "sda" is
  // not.
  for (const char* prefix : {"loop", "ram", "zram", "dm-", "md", "sr", "fd", "nbd"})
    if (name.rfind(prefix, 0) == 0) return true;
  return false;
}

// Sorting makes the result repeatable, since directory order is unspecified. A folder that cannot
// be opened gives an empty list, not an exception.
std::vector<std::string> SortedNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::mutex& ProviderLock() {
  static std::mutex lock;
  return lock;
}

// Touch the returned reference only while holding ProviderLock. Null means that the next
// GetMachineFacts builds the Linux provider.
std::shared_ptr<MachineFacts>& Provider() {
  static std::shared_ptr<MachineFacts> provider;
  return provider;
}

}  // namespace

// Callers pass paths that begin with a slash, so the root's trailing ones go: "/" becomes "" and
// "/tmp/x/" becomes "/tmp/x".
LinuxMachineFacts::LinuxMachineFacts(std::string root) : root_(std::move(root)) {
  while (!root_.empty() && root_.back() == '/') root_.pop_back();
}

std::string LinuxMachineFacts::Path(const std::string& absolute) const {
  return root_ + absolute;
}

std::vector<MacAddress> LinuxMachineFacts::AdapterAddresses() {
  struct Adapter {
    long index;
    std::string name;
    MacAddress mac;
    bool has_device;
  };
  std::vector<Adapter> adapters;
  const std::string base = Path("/sys/class/net/");
  for (const auto& name : SortedNames(base)) {
    const std::string folder = base + name + "/";
    // Type 772 is the loopback device, whatever its name.
    if (name == "lo" || Trim(ReadSmallFile(folder + "type")) == "772") continue;
    MacAddress mac{};
    if (!ParseMac(Trim(ReadSmallFile(folder + "address")), mac)) continue;
    if (std::all_of(mac.begin(), mac.end(), [](BYTE b) { return b == 0; })) continue;
    long index = 0;
    const std::string index_text = Trim(ReadSmallFile(folder + "ifindex"));
    // An unreadable index counts as 0, which sorts before the positive ones.
    if (std::sscanf(index_text.c_str(), "%ld", &index) != 1) index = 0;
    std::error_code ec;
    adapters.push_back({index, name, mac, fs::exists(folder + "device", ec)});
  }
  // Decided over all the collected adapters before any is dropped: one device-backed interface is
  // enough to exclude the virtual ones.
  const bool any_device =
      std::any_of(adapters.begin(), adapters.end(), [](const Adapter& a) { return a.has_device; });
  // Equal indexes keep the name order from SortedNames, so the list stays the same between calls.
  std::stable_sort(adapters.begin(), adapters.end(),
                   [](const Adapter& a, const Adapter& b) { return a.index < b.index; });
  std::vector<MacAddress> result;
  for (const auto& adapter : adapters)
    if (adapter.has_device || !any_device) result.push_back(adapter.mac);
  return result;
}

// The first disk with a serial or a model ends the search, so one of the two may still be empty.
// DiskSerial and DiskModel each run the whole search again.
LinuxMachineFacts::Disk LinuxMachineFacts::FirstDisk() {
  const std::string block = Path("/sys/block/");
  const std::string by_id = Path("/dev/disk/by-id/");
  for (const auto& name : SortedNames(block)) {
    if (SkippedDisk(name)) continue;
    const std::string device = block + name + "/device/";
    Disk disk;
    disk.serial = Trim(ReadSmallFile(device + "serial"));
    if (disk.serial.empty()) {
      // SCSI inquiry page 0x80: four header bytes, then the unit serial number.
      const std::string page = ReadSmallFile(device + "vpd_pg80");
      if (page.size() > 4) {
        // The fourth byte gives the serial's length, capped by what was read: a length of 20 in a
        // 12-byte page takes 8 bytes.
        const size_t length =
            std::min<size_t>(static_cast<unsigned char>(page[3]), page.size() - 4);
        disk.serial = Trim(page.substr(4, length));
      }
    }
    disk.model = Trim(ReadSmallFile(device + "model"));
    if (disk.serial.empty() || disk.model.empty()) {
      // "<bus>-<Model_With_Underscores>_<Serial>" links to the whole disk.
      for (const auto& link : SortedNames(by_id)) {
        const size_t dash = link.find('-');
        if (dash == std::string::npos || link.rfind("wwn-", 0) == 0 ||
            link.find("eui.") != std::string::npos || link.find("-part") != std::string::npos)
          continue;
        std::error_code ec;
        const fs::path target = fs::read_symlink(by_id + link, ec);
        // The link's target ends in the kernel name, as in "../../sda", which ties the link to
        // this disk.
        if (ec || target.filename().string() != name) continue;
        const std::string rest = link.substr(dash + 1);
        // The last underscore separates the serial: "ata-Fast_Disk_500_AB12" gives serial "AB12"
        // and model "Fast Disk 500".
        const size_t underscore = rest.rfind('_');
        if (underscore == std::string::npos) continue;
        // Values already read from sysfs win; the link fills only the gaps.
        if (disk.serial.empty()) disk.serial = rest.substr(underscore + 1);
        if (disk.model.empty()) {
          disk.model = rest.substr(0, underscore);
          std::replace(disk.model.begin(), disk.model.end(), '_', ' ');
        }
        break;
      }
    }
    if (!disk.serial.empty() || !disk.model.empty()) return disk;
  }
  return {};
}

std::string LinuxMachineFacts::DiskSerial() {
  return FirstDisk().serial;
}

std::string LinuxMachineFacts::DiskModel() {
  return FirstDisk().model;
}

std::string LinuxMachineFacts::UserName() {
  passwd entry;
  passwd* found = nullptr;
  std::string buffer(16384, '\0');
  // A uid without an account returns 0 with found left null, so both are tested. The entry's
  // strings live in buffer, hence the copy on return.
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return {};
  return found->pw_name != nullptr ? std::string(found->pw_name) : std::string();
}

std::string LinuxMachineFacts::MachineId() {
  for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    const std::string id = Trim(ReadSmallFile(Path(file)));
    // A malformed first file does not end the search; the second is still tried.
    if (IsMachineId(id)) return id;
  }
  return {};
}

std::string LinuxMachineFacts::UserSid() {
  return SidFromMachineId(MachineId(), geteuid());
}

std::string LinuxMachineFacts::ProductId() {
  const std::string id = MachineId();
  if (id.empty()) return {};
  std::string digits;
  // Hexadecimal digits wrap modulo 10, so a to f become 0 to 5. An id starting
  // "0123456789abcdef0123" gives "01234-567-8901234-50123".
  for (size_t i = 0; i < 20; ++i) digits.push_back(static_cast<char>('0' + HexValue(id[i]) % 10));
  return digits.substr(0, 5) + "-" + digits.substr(5, 3) + "-" + digits.substr(8, 7) + "-" +
         digits.substr(15, 5);
}

std::string LinuxMachineFacts::ComputerName() {
  char host[256] = {};
  // One byte is held back because a truncated host name may come without its terminating zero.
  if (gethostname(host, sizeof host - 1) != 0) return {};
  std::string name(host);
  name = name.substr(0, name.find('.'));
  if (name.size() > 15) name.resize(15);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

std::string SidFromMachineId(const std::string& machine_id, unsigned uid) {
  if (!IsMachineId(machine_id)) return {};
  unsigned long words[3];
  for (size_t w = 0; w < 3; ++w) {
    unsigned long value = 0;
    for (size_t i = 0; i < 8; ++i)
      value = value * 16 + static_cast<unsigned long>(HexValue(machine_id[w * 8 + i]));
    // For example "ffffffff" becomes 2147483647.
    words[w] = value & 0x7FFFFFFFul;
  }
  std::ostringstream text;
  text << "S-1-5-21-" << words[0] << '-' << words[1] << '-' << words[2] << '-' << (1000ul + uid);
  return text.str();
}

// The caller shares ownership, so a provider it holds stays alive after SetMachineFactsForTesting
// replaces it.
std::shared_ptr<MachineFacts> GetMachineFacts() {
  std::lock_guard lock(ProviderLock());
  auto& provider = Provider();
  if (!provider) provider = std::make_shared<LinuxMachineFacts>();
  return provider;
}

void SetMachineFactsForTesting(std::shared_ptr<MachineFacts> facts) {
  std::lock_guard lock(ProviderLock());
  Provider() = std::move(facts);
}

}  // namespace platform
