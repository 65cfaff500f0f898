#include "eng_support.h"

#include <cstring>
#include <memory>

#include "byte_fields.h"
#include "clock.h"
#include "family_services.h"
#include "os/hostraid_records.h"

namespace {

struct BufferEntry {
  uint8_t inUse = 0;
  uint32_t length = 0;
  uint8_t data[kEngineBufferBytes];
};

struct Pools {
  BufferEntry buffers[kEngineBufferCount];
  uint8_t packetInUse[kEnginePacketCount] = {};
  FamilyCommandPacket packets[kEnginePacketCount];
  EngPoolCounters counters{};
};

Pools& pools() {
  static std::unique_ptr<Pools> p(new Pools());  // 190 KB: kept off the static data segment
  return *p;
}

// Caller buffers bound to a request; nested requests stay far below this.
constexpr uint32_t kBoundRefs = 16;
constexpr uint32_t kFirstBoundRef = kEngineBufferCount + 1;
void* gBound[kBoundRefs] = {};

// Waits for a free pool entry as a controller command would: a few tries a
// second apart.
template <typename Fn>
int takeWithWaits(Fn tryTake) {
  for (int attempt = 0; attempt < kPoolTakeAttempts; ++attempt) {
    const int got = tryTake();
    if (got >= 0) return got;
    clk::sleepSeconds(1);
  }
  return -1;
}

uint8_t* pathOf(DeviceIdentity* id) { return reinterpret_cast<uint8_t*>(id) + 4; }
const uint8_t* pathOf(const DeviceIdentity* id) { return reinterpret_cast<const uint8_t*>(id) + 4; }

}  // namespace

int EngTakeBuffer(FamilyCommandPacket* packet) {
  Pools& p = pools();
  const int index = takeWithWaits([&] {
    for (int i = 0; i < kEngineBufferCount; ++i)
      if (p.buffers[i].inUse == 0) return i;
    return -1;
  });
  if (index < 0) {
    ++p.counters.failedTakes;
    return 0;
  }
  BufferEntry& b = p.buffers[index];
  b.inUse = 1;
  b.length = kEngineBufferBytes;
  std::memset(b.data, 0, sizeof b.data);
  packet->deviceAddress = static_cast<uint32_t>(index + 1);
  ++p.counters.buffersInUse;
  if (p.counters.buffersInUse > p.counters.buffersHighWater) p.counters.buffersHighWater = p.counters.buffersInUse;
  return 1;
}

void EngReleaseBuffer(FamilyCommandPacket* packet) {
  Pools& p = pools();
  const uint32_t ref = packet->deviceAddress;
  if (ref < 1 || ref > kEngineBufferCount || p.buffers[ref - 1].inUse == 0) return;
  p.buffers[ref - 1].inUse = 0;
  if (p.counters.buffersInUse > 0) --p.counters.buffersInUse;
  packet->deviceAddress = 0;
}

uint8_t* EngPacketBuffer(const FamilyCommandPacket* packet) {
  const uint32_t ref = packet->deviceAddress;
  return ref >= 1 && ref <= kEngineBufferCount ? pools().buffers[ref - 1].data : nullptr;
}

EngPoolCounters EngPoolState() { return pools().counters; }

FamilyCommandPacket* EngTakePacket() {
  Pools& p = pools();
  const int index = takeWithWaits([&] {
    for (int i = 0; i < kEnginePacketCount; ++i)
      if (p.packetInUse[i] == 0) return i;
    return -1;
  });
  if (index < 0) return nullptr;
  p.packetInUse[index] = 1;
  std::memset(&p.packets[index], 0, sizeof p.packets[index]);
  return &p.packets[index];
}

void EngReleasePacket(FamilyCommandPacket* packet) {
  Pools& p = pools();
  const ptrdiff_t index = packet - p.packets;
  if (index >= 0 && index < kEnginePacketCount) p.packetInUse[index] = 0;
}

void EngReleaseAllPools() {
  Pools& p = pools();
  for (BufferEntry& b : p.buffers) b.inUse = 0;
  std::memset(p.packetInUse, 0, sizeof p.packetInUse);
  p.counters.buffersInUse = 0;
  for (void*& b : gBound) b = nullptr;
}

uint32_t EngBufferRef(const FamilyCommandPacket* packet) {
  return EngPacketBuffer(packet) != nullptr ? packet->deviceAddress : 0;
}

uint32_t EngBindDataBuffer(void* buffer) {
  if (buffer == nullptr) return 0;
  for (uint32_t i = 0; i < kBoundRefs; ++i) {
    if (gBound[i] == nullptr) {
      gBound[i] = buffer;
      return kFirstBoundRef + i;
    }
  }
  return 0;
}

void EngUnbindDataBuffer(uint32_t ref) {
  if (ref >= kFirstBoundRef && ref < kFirstBoundRef + kBoundRefs) gBound[ref - kFirstBoundRef] = nullptr;
}

void* EngDataBuffer(uint32_t ref) {
  if (ref >= 1 && ref <= kEngineBufferCount) return pools().buffers[ref - 1].data;
  if (ref >= kFirstBoundRef && ref < kFirstBoundRef + kBoundRefs) return gBound[ref - kFirstBoundRef];
  return nullptr;
}

void EngIdentityOf(DeviceIdentity* out, std::initializer_list<uint8_t> path) {
  std::memset(out, 0, sizeof *out);
  size_t n = 0;
  for (uint8_t b : path) {
    if (n >= kIdentityPathBytes) break;
    pathOf(out)[n++] = b;
  }
  out->words[0] = static_cast<uint32_t>(n);
}

uint32_t EngIdentityLength(const DeviceIdentity& identity) {
  return identity.words[0] <= kIdentityPathBytes ? identity.words[0] : kIdentityPathBytes;
}

bool EngAppendIdentity(DeviceIdentity* out, const DeviceIdentity& base, const uint8_t* relative,
                       size_t relativeBytes) {
  *out = base;
  if (relative == nullptr || relativeBytes < 2) return relativeBytes == 0;
  const uint32_t count = bytes::getU16(relative, 0);
  const uint32_t length = EngIdentityLength(base);
  if (count > relativeBytes - 2 || length + count > kIdentityPathBytes) return false;
  std::memcpy(pathOf(out) + length, relative + 2, count);
  out->words[0] = length + count;
  return true;
}

bool EngAppendPathByte(DeviceIdentity* identity, uint8_t byte) {
  const uint32_t length = EngIdentityLength(*identity);
  if (length >= kIdentityPathBytes) return false;
  pathOf(identity)[length] = byte;
  identity->words[0] = length + 1;
  return true;
}

bool EngSameIdentity(const DeviceIdentity& a, const DeviceIdentity& b) {
  const uint32_t length = EngIdentityLength(a);
  return length == EngIdentityLength(b) && std::memcmp(pathOf(&a), pathOf(&b), length) == 0;
}

void EngSetPacketIdentity(FamilyCommandPacket* packet, size_t at, const DeviceIdentity& identity) {
  std::memcpy(reinterpret_cast<uint8_t*>(packet) + at, &identity, sizeof identity);
}

DeviceIdentity EngPacketIdentity(const FamilyCommandPacket* packet, size_t at) {
  DeviceIdentity id;
  std::memcpy(&id, reinterpret_cast<const uint8_t*>(packet) + at, sizeof id);
  return id;
}

bool FamilyHasBusyChannel(uint8_t kind, uint8_t slot) {
  (void)kind;  // every kind asks about the same busy bytes
  const FamilySlotRecord* s = CfgSlot(slot);
  if (s == nullptr || s->busyCheck != 1) return false;
  for (uint8_t a = 0; a < s->adapterCount && a < kAdaptersPerSlot; ++a) {
    const AdapterRecord* ad = s->adapters[a].get();
    if (ad == nullptr) continue;
    for (const ChannelBlock& c : ad->channels)
      if (c.busy != 0) return true;
  }
  return false;
}

uint32_t EngScsiStatus(const uint8_t* driverPacket) {
  const uint8_t operation = driverPacket[hostraid::kCdb];
  const uint32_t key = driverPacket[hostraid::kSenseKey];
  const uint32_t code = driverPacket[hostraid::kSenseCode];
  const uint32_t qualifier = driverPacket[hostraid::kSenseQualifier];
  constexpr uint8_t kInquiry = 0x12;
  constexpr uint8_t kTestUnitReady = 0x00;
  constexpr uint32_t kMediumAbsent = 0x3A;
  constexpr uint32_t kSenseStatus = 0x01000000;
  if (operation == kInquiry) return kFamilyUtilityFailed;
  if (operation == kTestUnitReady && code != kMediumAbsent) return kFamilyUtilityFailed;
  return kSenseStatus + (key << 16) + (code << 8) + qualifier;
}

uint16_t EngSpeedOf(uint16_t code) {
  static const struct {
    uint16_t code, speed;
  } kSpeeds[] = {{50, 5}, {100, 10}, {200, 40}, {400, 80}, {800, 160}, {1600, 320}};
  for (const auto& s : kSpeeds)
    if (s.code == code) return s.speed;
  return 0;
}

uint8_t EngArrayStateOf(uint8_t controllerState) {
  // The controller reports: 0 offline, 1 degraded, 2 optimal, 3 building;
  // anything else is an array that cannot be used.
  return controllerState <= kArrayBuilding ? controllerState : static_cast<uint8_t>(kArrayOffline);
}

void EngPrepareRequest(FamilyCommandPacket* copy, const uint8_t* cdb, size_t length, uint16_t timeout) {
  constexpr size_t kCdbBytes = 12;
  std::memset(copy->requestBlock, 0, sizeof copy->requestBlock);
  copy->code = CMD_SEND_TO_DRIVER;
  uint8_t* p = reinterpret_cast<uint8_t*>(copy);
  const size_t n = length < kCdbBytes ? length : kCdbBytes;
  std::memcpy(p + packetfield::kCdb, cdb, n);
  p[packetfield::kCdbLength] = static_cast<uint8_t>(n);
  bytes::putU16(p, packetfield::kTimeout, timeout);
}

void EngPrepareRequest(FamilyCommandPacket* copy, std::initializer_list<uint8_t> cdb, uint16_t timeout) {
  EngPrepareRequest(copy, cdb.begin(), cdb.size(), timeout);
}

void EngPrepareDataRequest(FamilyCommandPacket* copy, std::initializer_list<uint8_t> cdb, uint32_t bufferRef,
                           uint32_t length, uint16_t timeout) {
  EngPrepareRequest(copy, cdb, timeout);
  bytes::putU32(copy, packetfield::kDataBuffer, bufferRef);
  bytes::putU32(copy, packetfield::kDataLength, length);
}

uint8_t CountBusyFamilies() {
  uint8_t busy = 0;
  for (uint8_t slot = 0; slot < kFamilySlotCount; ++slot)
    if (FamilyHasBusyChannel(1, slot)) ++busy;
  return busy;
}

void ReleaseEnginePendingBuffer() { EngReleaseAllPools(); }
