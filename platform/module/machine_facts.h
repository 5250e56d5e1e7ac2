// The machine and user facts the system reads to identify a client (adapter addresses, disk
// identification, user name and security identifier, product id, computer name), behind one
// injectable provider so that tests choose the machine.
//
// Windows-only facts and what stands for them here, each stable for one user on one machine:
// - NetBIOS adapter addresses: the 6-byte hardware addresses of the network interfaces, in
//   interface index order. Interfaces backed by a device are taken; when there are none (a
//   container), every interface; never the loopback nor an all-zero address.
// - System disk serial number and model: those of the first whole disk (by name, skipping loop,
//   RAM, zram, device-mapper, md, optical, floppy and network block devices) that tells either,
//   from sysfs (device/serial, device/vpd_pg80, device/model) or else its /dev/disk/by-id name.
//   Plain texts, blanks trimmed.
// - The user's security identifier: "S-1-5-21-a-b-c-r", where a, b and c are the first three
//   32-bit big-endian words of the machine id (/etc/machine-id, else /var/lib/dbus/machine-id)
//   with the top bit cleared (so signed and unsigned printing agree), and r is 1000 + uid.
// - The Windows product id: "ddddd-ddd-ddddddd-ddddd", digits taken from the machine id.
// - The computer name: the host name up to its first dot, upper case, at most 15 characters.
// - The user name: the account name of the effective uid.
// A fact that cannot be read is empty (no adapters: an empty list); callers fall back.
#pragma once

#include "platform/base/types.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace platform {

using MacAddress = std::array<BYTE, 6>;

class MachineFacts {
 public:
  virtual ~MachineFacts() = default;
  virtual std::vector<MacAddress> AdapterAddresses() = 0;
  virtual std::string DiskSerial() = 0;
  virtual std::string DiskModel() = 0;
  virtual std::string UserName() = 0;
  virtual std::string UserSid() = 0;
  virtual std::string ProductId() = 0;
  virtual std::string ComputerName() = 0;
};

// The facts of this Linux machine, read on every call. `root` prefixes every file read
// ("/" for the real machine; a test may lay out its own /sys, /etc and /dev/disk/by-id there).
// The user name and uid come from the process itself, the host name from gethostname.
class LinuxMachineFacts : public MachineFacts {
 public:
  explicit LinuxMachineFacts(std::string root = "/");
  std::vector<MacAddress> AdapterAddresses() override;
  std::string DiskSerial() override;
  std::string DiskModel() override;
  std::string UserName() override;
  std::string UserSid() override;
  std::string ProductId() override;
  std::string ComputerName() override;

  // The machine id (32 hexadecimal digits) or "".
  std::string MachineId();

 private:
  std::string Path(const std::string& absolute) const;
  struct Disk {
    std::string serial;
    std::string model;
  };
  Disk FirstDisk();
  std::string root_;
};

// The process's provider (the Linux one unless a test replaced it). Thread-safe.
std::shared_ptr<MachineFacts> GetMachineFacts();
// Replaces the provider; nullptr puts the Linux one back.
void SetMachineFactsForTesting(std::shared_ptr<MachineFacts> facts);

// The SID text for a machine id (32 hexadecimal digits) and uid, as described above; "" when the
// machine id is malformed.
std::string SidFromMachineId(const std::string& machine_id, unsigned uid);

}  // namespace platform
