// How the client names its machine and user to the server: the machine identifier of the header
// line (computed once at start) and the unique string that, followed by the account's AuthId,
// authenticates every account line. Both are MD5 digests of facts of the machine.
//
// The facts come from the process's platform::MachineFacts provider. The client chooses them as
// a later Windows system would (the system checks always pass here), by the setting USType:
//   0  the system disk's identification (serial number followed by model) followed by the user
//      name; a machine whose disks tell neither (a container) uses the machine's product id,
//      which is derived from its machine id, in place of the disk identification;
//   1  the user's security identifier as the logon server knows it: there is no logon server,
//      so this is the local one;
//   2  the user's security identifier on the local system;
//   any other value: the built-in fallback text.
// All of these are stable for one user on one machine.
//
// Thread-safe: the computation of the unique string runs under one lock.
#pragma once

#include <mutex>
#include <string>

#include "platform/base/types.h"

namespace clientcore {

class KrRegistry;

class KrClientIdentity {
 public:
  // The text that stands in for the machine facts when none can be read (14 characters).
  static constexpr const char* kFallbackText = "KrvClientCore2";

  explicit KrClientIdentity(KrRegistry& registry);

  // Sets the machine identifier from the network adapters: one adapter gives its 12 hexadecimal
  // digits unchanged; none gives the digest of "0"; several give the digest of all their digits
  // in interface order.
  void ComputeMachineId();
  std::string MachineIdentifier() const;

  // The digest of the facts chosen by USType, blanks removed. Computed once per identity (one
  // core start) and USType value; when the facts give an empty text, the last good result
  // (empty before the first), and the next call tries again.
  std::string GetUniqueString();

  // Computes the unique string for the core's run: from then on GetUniqueString answers it
  // without reading the settings or the facts again (every request carries it). A start whose
  // facts give nothing keeps asking at each call.
  void ComputeForRun();

  // GetUniqueString() followed directly by the account's AuthId from the settings; throws the
  // settings' QGenException when the account has none.
  std::string GetAccountAuth(const std::string& account_id);

 private:
  KrRegistry& registry_;
  mutable std::mutex lock_;
  std::string machine_id_;
  std::string cached_unique_;
  DWORD cached_us_type_ = 0;
  bool has_cached_ = false;
  bool fixed_for_run_ = false;
};

}  // namespace clientcore
