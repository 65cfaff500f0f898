// The engine support library shared by the two host-RAID families: fixed
// pools of I/O buffers and command packets, the data buffers a driver
// request names (by reference, never by address), identity paths, the busy
// test of a slot's channels, the status of a finished driver request and
// the small translations of discovery.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config_records.h"
#include "family_command_packet.h"

constexpr int kEngineBufferCount = 8;
constexpr size_t kEngineBufferBytes = 2048;
constexpr int kEnginePacketCount = 8;
// A take waits this many times, one second each, for a free entry.
constexpr int kPoolTakeAttempts = 5;

// Buffer pool. A packet holds at most one buffer; its word at 32 is then the
// buffer's reference (index + 1).
int EngTakeBuffer(FamilyCommandPacket* packet);  // 1, or 0 after the waits
void EngReleaseBuffer(FamilyCommandPacket* packet);
uint8_t* EngPacketBuffer(const FamilyCommandPacket* packet);
struct EngPoolCounters {
  uint8_t buffersInUse;
  uint8_t buffersHighWater;
  uint8_t failedTakes;
};
EngPoolCounters EngPoolState();
// Packet pool: a cleared packet, or null after the waits.
FamilyCommandPacket* EngTakePacket();
void EngReleasePacket(FamilyCommandPacket* packet);
// Gives every buffer and packet back (service stop).
void EngReleaseAllPools();

// Data buffers of driver requests: the packet's word at 356 is a reference.
// References 1..8 are the pool's buffers; a caller's own buffer is bound for
// the length of one request.
uint32_t EngBufferRef(const FamilyCommandPacket* packet);  // the held pool buffer's
uint32_t EngBindDataBuffer(void* buffer);
void EngUnbindDataBuffer(uint32_t ref);
void* EngDataBuffer(uint32_t ref);

// Identity paths. A relative block is a u16 length and its path bytes.
void EngIdentityOf(DeviceIdentity* out, std::initializer_list<uint8_t> path);
// out = base with the relative path appended; false when it would not fit
// the 48 path bytes (out is then base unchanged).
bool EngAppendIdentity(DeviceIdentity* out, const DeviceIdentity& base, const uint8_t* relative, size_t relativeBytes);
bool EngAppendPathByte(DeviceIdentity* identity, uint8_t byte);
bool EngSameIdentity(const DeviceIdentity& a, const DeviceIdentity& b);
uint32_t EngIdentityLength(const DeviceIdentity& identity);
// The identity in a packet at 302 (the driver request) or 40; the packet is
// byte-packed, so it is copied in and out.
void EngSetPacketIdentity(FamilyCommandPacket* packet, size_t at, const DeviceIdentity& identity);
DeviceIdentity EngPacketIdentity(const FamilyCommandPacket* packet, size_t at);

// A slot whose channels the main loop checks (busy-check flag set) with a
// channel that holds its busy byte.
bool FamilyHasBusyChannel(uint8_t kind, uint8_t slot);

// The status of a finished driver request whose completion status is not 0.
uint32_t EngScsiStatus(const uint8_t* driverPacket);

// Transfer speed of a channel or drive: 50 -> 5, 100 -> 10, 200 -> 40,
// 400 -> 80, 800 -> 160, 1600 -> 320, else 0.
uint16_t EngSpeedOf(uint16_t code);
// The array state a controller reports, as the records keep it.
uint8_t EngArrayStateOf(uint8_t controllerState);

// A driver request in a copy of the packet: zeroed request block, code
// CMD_SEND_TO_DRIVER, the CDB and time-out given, no data.
void EngPrepareRequest(FamilyCommandPacket* copy, std::initializer_list<uint8_t> cdb, uint16_t timeout);
// The same from a CDB of `length` bytes (at most 12).
void EngPrepareRequest(FamilyCommandPacket* copy, const uint8_t* cdb, size_t length, uint16_t timeout);
// The same with a data phase into (or out of) a buffer reference.
void EngPrepareDataRequest(FamilyCommandPacket* copy, std::initializer_list<uint8_t> cdb, uint32_t bufferRef,
                           uint32_t length, uint16_t timeout);
