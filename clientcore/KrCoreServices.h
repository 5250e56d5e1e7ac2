// The core's facts for request objects, made of its settings and its client identity.
#pragma once

#include "clientcore/KrClientIdentity.h"
#include "clientcore/KrRegistry.h"
#include "clientcore/KrRequest.h"

namespace clientcore {

// Answers a request's questions by forwarding them to the settings and the client identity,
// caching nothing, so each call sees their present state. It owns none of the objects it is given:
// registry and identity must outlive it. Rerequest returns null when no hooks were passed.
class KrCoreServices : public KrCoreContext {
 public:
  KrCoreServices(KrRegistry& registry, KrClientIdentity& identity,
                 KrRerequestHooks* rerequest = nullptr)
      : registry_(registry), identity_(identity), rerequest_(rerequest) {}

  std::string MachineIdentifier() override { return identity_.MachineIdentifier(); }
  std::string GetSPID() override { return registry_.GetSPID(); }
  std::string GetUniqueString() override { return identity_.GetUniqueString(); }
  std::string GetAccountAuth(const std::string& account_id) override {
    return identity_.GetAccountAuth(account_id);
  }
  KrRerequestHooks* Rerequest() override { return rerequest_; }

 private:
  KrRegistry& registry_;
  KrClientIdentity& identity_;
  KrRerequestHooks* rerequest_;
};

}  // namespace clientcore
