/*
 * Collects the objects of a running service by stepping a cursor through one of its two lists,
 * keeping each raw record beside the cursor value it came with. The accessors read fields straight
 * from those bytes by offset and check no bounds, so the caller must pass offsets that lie inside
 * the record.
 */
#include "client_objects.h"

#include "byte_fields.h"
#include "ipc_operations.h"

namespace testsupport {

namespace {
constexpr uint32_t kAnyStamp = 0xffffffff;
}  // namespace

uint16_t ClientObject::type() const { return bytes::getU16(r.data(), 0); }
uint32_t ClientObject::u32(size_t at) const { return bytes::getU32(r.data(), at); }
uint16_t ClientObject::u16(size_t at) const { return bytes::getU16(r.data(), at); }
// Reads up to the first NUL, so the field must have one within the record.
std::string ClientObject::text(size_t at) const { return reinterpret_cast<const char*>(r.data() + at); }
std::vector<uint8_t> ClientObject::bytes(size_t at, size_t n) const {
  return std::vector<uint8_t>(r.begin() + static_cast<std::ptrdiff_t>(at),
                              r.begin() + static_cast<std::ptrdiff_t>(at + n));
}

std::vector<ClientObject> WalkObjects(bool physical) {
  std::vector<ClientObject> out;
  uint32_t cursor = 0;
  for (;;) {
    std::vector<uint8_t> r(kComponentRecordSize, 0);
    // The stamp is set anew in each round because every call gets a fresh, zeroed record.
    bytes::putU32(r.data(), 6, kAnyStamp);
    const uint32_t s = physical ? IpcGetNextPhysicalComponent(kClientLevel, &cursor, r.data())
                                : IpcGetNextLogicalComponent(kClientLevel, &cursor, r.data());
    // Any nonzero status ends the walk, an error as well as the end of the list; without a
    // connection to the service the result may simply be short or empty.
    if (s != 0) break;
    out.push_back(ClientObject{cursor, r});
  }
  return out;
}

std::vector<ClientObject> WalkObjects(bool physical, uint16_t type) {
  std::vector<ClientObject> out;
  for (ClientObject& o : WalkObjects(physical))
    if (o.type() == type) out.push_back(std::move(o));
  return out;
}

}  // namespace testsupport
