/*
 * Turns facts of the machine and the user into two texts: a machine id taken from the network
 * adapters and a digest chosen by the USType setting. Both are kept in members guarded by one
 * mutex, so threads may ask for them while another computes. MachineIdentifier only reads what
 * ComputeMachineId stored and is empty until that has run, whereas GetUniqueString computes on
 * demand and ComputeForRun freezes its result.
 */
#include "clientcore/KrClientIdentity.h"

#include <algorithm>
#include <cstdio>

#include "clientcore/CMD5.h"
#include "clientcore/KrCoreLog.h"
#include "clientcore/KrRegistry.h"
#include "clientcore/KrWireText.h"
#include "platform/module/machine_facts.h"

namespace clientcore {
namespace {

// The adapters' addresses as the client writes them: 12 lower-case hexadecimal digits each.
std::string AdapterText(const std::vector<platform::MacAddress>& adapters) {
  std::string text;
  char hex[3];
  for (const auto& mac : adapters)
    for (BYTE b : mac) {
      // Zero padding keeps each byte at two digits, so 0x0A becomes 0a; hex has room for the two
      // digits and the terminator.
      std::snprintf(hex, sizeof hex, "%02x", b);
      text += hex;
    }
  return text;
}

}  // namespace

KrClientIdentity::KrClientIdentity(KrRegistry& registry) : registry_(registry) {}

void KrClientIdentity::ComputeMachineId() {
  auto adapters = platform::GetMachineFacts()->AdapterAddresses();
  std::string text = AdapterText(adapters);
  std::string id;
  if (adapters.size() == 1)
    id = text;
  else if (adapters.empty())
    id = CMD5::Hex("0");
  else
    id = CMD5::Hex(text);
  std::lock_guard<std::mutex> hold(lock_);
  machine_id_ = id;
}

std::string KrClientIdentity::MachineIdentifier() const {
  std::lock_guard<std::mutex> hold(lock_);
  return machine_id_;
}

void KrClientIdentity::ComputeForRun() {
  // The mutex is not recursive, so this call must finish before the lock is taken below.
  GetUniqueString();
  std::lock_guard<std::mutex> hold(lock_);
  fixed_for_run_ = has_cached_;
}

std::string KrClientIdentity::GetUniqueString() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (fixed_for_run_) return cached_unique_;
  }
  // Read with the lock released, so waiting on the settings does not hold up other callers.
  const DWORD us_type = registry_.GetUSType();
  std::lock_guard<std::mutex> hold(lock_);
  // The facts (disk identification from the system's device files, the user's name or
  // identifier) do not change while the core runs; they are read once per choice of USType.
  if (has_cached_ && cached_us_type_ == us_type) return cached_unique_;
  CoreLog(KrLogTarget::Thread, 16, "KrClientCore::GetUniqueString", "Enter");
  auto facts = platform::GetMachineFacts();
  // Types 1 and 2 keep this text when no identifier is found. Type 0 overwrites it and may end up
  // empty, which is the one way into the else branch below.
  std::string machine = kFallbackText;
  switch (us_type) {
    case 0: {
      std::string disk = facts->DiskSerial() + facts->DiskModel();
      if (disk.empty()) disk = facts->ProductId();
      machine = disk + facts->UserName();
      break;
    }
    case 1:
    case 2: {
      std::string sid = facts->UserSid();
      if (!sid.empty()) machine = sid;
      break;
    }
    default:
      break;
  }
  std::string result;
  if (!machine.empty()) {
    // Serial "AB 12", model "X 1" and user "joe" are hashed as AB12X1joe.
    machine.erase(std::remove(machine.begin(), machine.end(), ' '), machine.end());
    CoreLog(KrLogTarget::Data, 8, "KrClientCore::GetUniqueString",
            "UST = " + std::to_string(us_type) + " Unique string = " + MaskSecret(machine));
    result = CMD5::Hex(machine);
    cached_unique_ = result;
    cached_us_type_ = us_type;
    has_cached_ = true;
  } else {
    result = cached_unique_;
  }
  // The unique string is half of every account's authentication: never in clear in a log.
  CoreLog(KrLogTarget::Data, 8, "KrClientCore::GetUniqueString",
          "USK:" + std::to_string(us_type) + "-" + MaskSecret(result));
  CoreLog(KrLogTarget::Thread, 16, "KrClientCore::GetUniqueString", "Leave");
  return result;
}

std::string KrClientIdentity::GetAccountAuth(const std::string& account_id) {
  std::string unique = GetUniqueString();
  return unique + registry_.GetAuthId(account_id);
}

}  // namespace clientcore
