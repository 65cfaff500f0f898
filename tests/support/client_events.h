// Events a client that registered with the service receives, collected on
// the client library's receiver thread, and the text parameters of one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "service_event_record.h"

namespace testsupport {

struct ClientEvents {
  std::mutex lock;
  std::condition_variable arrived;
  std::vector<EVMSG> got;

  // The receiver: IpcClientRegisterEvents(level, fromFirst, receive, &events).
  static void receive(const uint8_t* event, void* user) {
    auto* self = static_cast<ClientEvents*>(user);
    EVMSG e;
    std::memcpy(&e, event, sizeof e);
    std::lock_guard<std::mutex> hold(self->lock);
    self->got.push_back(e);
    self->arrived.notify_all();
  }
  // The first event of the message that arrived, waiting up to waitMs
  // (`out` may be null).
  bool waitFor(uint32_t message, EVMSG* out, int64_t waitMs = 5000) { return waitFor(message, kAnyObject, out, waitMs); }
  // The same for the events about one object (kAnyObject: any).
  static constexpr uint32_t kAnyObject = 0;
  bool waitFor(uint32_t message, uint32_t handle, EVMSG* out, int64_t waitMs) {
    std::unique_lock<std::mutex> hold(lock);
    return arrived.wait_for(hold, std::chrono::milliseconds(waitMs), [&] {
      for (const EVMSG& e : got)
        if (e.messageNumber == message && (handle == kAnyObject || e.handle == handle)) {
          if (out != nullptr) *out = e;
          return true;
        }
      return false;
    });
  }
  // Forgets what arrived so far: the next wait sees only later events.
  void clear() {
    std::lock_guard<std::mutex> hold(lock);
    got.clear();
  }
};

// The text of parameter i; empty when it is not a text or points outside
// the area. The text ends at its NUL or at the end of the area.
inline std::string textParameter(const EVMSG& e, uint32_t i) {
  if (i >= e.parameterCount || 8 * (i + 1) > sizeof e.parameters) return "";
  if (bytes::getU32(e.parameters, 8 * i) != kParamText) return "";
  const uint32_t at = bytes::getU32(e.parameters, 8 * i + 4);
  if (at >= sizeof e.parameters) return "";
  const char* text = reinterpret_cast<const char*>(e.parameters) + at;
  return std::string(text, strnlen(text, sizeof e.parameters - at));
}

}  // namespace testsupport
