// Apartments (internal): the per-thread state that CoInitialize(Ex) creates, and the queue of
// calls that wait for a single-threaded apartment's thread. The queue lives under the wait
// core's mutex, so a thread can wait for "a reply arrived or a call came in" in one wait, and a
// message loop can wait on the apartment's event handle among its other handles.
#pragma once

#include <deque>
#include <functional>
#include <memory>

#include "platform/base/types.h"

namespace platform::com::detail {

class Apartment : public std::enable_shared_from_this<Apartment> {
 public:
  Apartment(bool single_threaded, DWORD thread_id);
  ~Apartment();
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;

  bool single_threaded() const { return single_threaded_; }
  DWORD thread_id() const { return thread_id_; }
  HANDLE event_handle() const { return event_handle_; }

  // Any thread: queues a call for the apartment (a multithreaded apartment runs it on a new
  // thread). False when the apartment has ended; the call is then dropped. A call still queued
  // when the apartment ends runs its on_drop instead (on the ending thread).
  bool Post(std::function<void()> call, std::function<void()> on_drop = {});
  // Owning thread: runs the queued calls; true when any ran.
  bool ServeAll();
  // Ends the apartment: later posts fail, queued calls are dropped (their callers see
  // RPC_E_DISCONNECTED through the connection).
  void Close();

  // Locked helpers (the wait core's mutex held).
  bool HasCallsLocked() const { return !queue_.empty(); }

 private:
  bool single_threaded_;
  DWORD thread_id_;
  bool closed_ = false;
  struct Queued {
    std::function<void()> call;
    std::function<void()> on_drop;
  };
  std::deque<Queued> queue_;
  HANDLE event_handle_ = nullptr;
  struct Signal;
  std::shared_ptr<Signal> signal_;
};

// The calling thread's apartment, or null before CoInitialize(Ex).
std::shared_ptr<Apartment> CurrentApartment();

// Lends an apartment to a thread that has none of its own (the threads that run calls for a
// multithreaded apartment); null takes it back.
void SetThreadApartment(std::shared_ptr<Apartment> apartment);

// Hooks of the activation part that must run when an apartment ends (revoking its class objects).
void OnApartmentEnding(const std::shared_ptr<Apartment>& apartment);

}  // namespace platform::com::detail
