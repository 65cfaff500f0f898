// KestSysConfigMgr_C: the one configuration change that may be in progress
// on a system. The page that receives an action starts a request, a worker
// thread or the action itself moves it through its states and writes a
// message for the user, and the data frame polls it until it reports the
// outcome.
//
// This record is where a worker thread and the polling requests of a session
// meet. The state is one atomic word: the writer of a final state has
// finished its message before it stores the state (release), and a poller
// that sees the state (acquire) reads a complete message. The poller's step
// from accepted back to pending is a compare-and-swap, so it can never take
// back an outcome a worker stored meanwhile.
#pragma once

#include <atomic>
#include <cstdint>

#include "kest-types.h"
#include "stream-properties.h"
#include "vstream.h"

class KestSysConfigMgr_C {
 public:
  static constexpr uint32_t kMessageBytes = 256;  // initial message buffer

  KestSysConfigMgr_C();
  KestSysConfigMgr_C(const KestSysConfigMgr_C&) = delete;
  KestSysConfigMgr_C& operator=(const KestSysConfigMgr_C&) = delete;

  // Pending, of the given type, with an empty message written in the
  // starter's language (default properties when none are given).
  void StartRequest(KEST_REQUEST_TYPE type, const BasicStreamProperties_C* properties);
  // Idle; type, flags and message stay.
  void EndRequest() { storeState(KEST_REQUEST_IDLE); }

  // Moves an accepted request back to pending once the poll reported it.
  // Any other state stays: an outcome a worker stored after the poll read
  // the state is reported by the next poll instead of being lost.
  void SetPending();
  void SetAccepted() { storeState(KEST_REQUEST_ACCEPTED); }
  void SetRejected() { storeState(KEST_REQUEST_REJECTED); }
  void SetSuccess() { storeState(KEST_REQUEST_SUCCESS); }
  void SetPartialSuccess() { storeState(KEST_REQUEST_PARTIAL_SUCCESS); }
  void SetFailed() { storeState(KEST_REQUEST_FAILED); }

  KEST_REQUEST_STATE RequestState() const { return state_.load(std::memory_order_acquire); }
  KEST_REQUEST_TYPE RequestType() const { return type_.load(std::memory_order_relaxed); }
  bool IsActive() const { return RequestState() != KEST_REQUEST_IDLE; }
  bool IsSuccess() const { return RequestState() == KEST_REQUEST_SUCCESS; }

  // The object a failure of the request marks (the array it creates or
  // modifies), kept by id: the poll that reports the failure may be served
  // by another page object than the one that started the request. 0 (as
  // every request starts): none.
  void SetRequestObjectId(uint32_t id) { objectId_.store(id, std::memory_order_relaxed); }
  uint32_t RequestObjectId() const { return objectId_.load(std::memory_order_relaxed); }

  // Set once the browser was told of a configuration change.
  void SetChangeNotifySent() { flags_.fetch_or(kChangeNotifySent, std::memory_order_relaxed); }
  void ClrChangeNotifySent() { flags_.fetch_and(~kChangeNotifySent, std::memory_order_relaxed); }
  bool IsChangeNotifySent() const { return (flags_.load(std::memory_order_relaxed) & kChangeNotifySent) != 0; }

  // Set by the handler when the service's configuration changed (also from
  // a worker thread); cleared when the model is synchronised.
  void SetConfigChanged() { configChanged_.store(true, std::memory_order_release); }
  void ClrConfigChanged() { configChanged_.store(false, std::memory_order_release); }
  bool IsConfigChanged() const { return configChanged_.load(std::memory_order_acquire); }

  // The message of the request. Written by whoever moves the request before
  // it stores the state that makes the message readable (rejected or final).
  VStream_C& Message() { return message_; }
  const VStream_C& Message() const { return message_; }
  const BasicStreamProperties_C& StreamProperties() const { return properties_; }

 private:
  static constexpr uint32_t kChangeNotifySent = 0x1;

  void storeState(KEST_REQUEST_STATE state) { state_.store(state, std::memory_order_release); }

  std::atomic<KEST_REQUEST_STATE> state_{KEST_REQUEST_IDLE};
  std::atomic<KEST_REQUEST_TYPE> type_{KEST_REQUEST_TYPE_NONE};
  std::atomic<uint32_t> flags_{0};
  std::atomic<uint32_t> objectId_{0};
  BasicStreamProperties_C properties_;
  VStream_C message_;
  std::atomic<bool> configChanged_{false};
};
