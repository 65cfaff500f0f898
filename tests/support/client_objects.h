// What a test reads of a running torvn through the IPC client: the objects
// of the physical or logical list with their component records (the events
// a registered client receives are in client_events.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Above every request's level.
constexpr uint32_t kClientLevel = 3;

// One object and its component record.
struct ClientObject {
  uint32_t handle = 0;
  std::vector<uint8_t> r;
  uint16_t type() const;
  uint32_t u32(size_t at) const;
  uint16_t u16(size_t at) const;
  uint8_t u8(size_t at) const { return r[at]; }
  std::string text(size_t at) const;
  std::vector<uint8_t> bytes(size_t at, size_t n) const;
};

// Every object of one list in handle order, or only those of one type.
std::vector<ClientObject> WalkObjects(bool physical);
std::vector<ClientObject> WalkObjects(bool physical, uint16_t type);

}  // namespace testsupport
