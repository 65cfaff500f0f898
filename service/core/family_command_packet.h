// FamilyCommandPacket: the 21,976-byte command packet handed to a controller
// family (little-endian, byte-packed). Every sender zeroes it whole before
// filling it. It is also stored inside every task slot of "torvn.sch", so
// its layout is a file format.
//
//  off  size  field
//    0    2   command code (FamilyCommandCode, 0..69)
//    2    1   family slot (0..9)
//    3    1   adapter index (0..12)
//    4    4   command-table reference (slot number + 1), written by the
//             dispatch before the call; stale in a stored packet
//    8    4   status: 0 success, else a family status
//   12    4   first argument word
//   16    4   second argument word
//   20    1   request flags byte
//   21    3   reserved
//   24    4   task reference (validate parameters)
//   28    4   reserved
//   32    4   transfer buffer descriptor; device address word of device tasks
//   36    4   reserved
//   40  340   driver request block: location bytes 40..43, device identity
//             302..353, CDB length 354, data buffer 356, data length 360,
//             CDB 364..375, time-out 376
//  380 21596  further argument area, defined per command
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kFamilyCommandPacketBytes = 21976;

// Command codes shared by every family.
enum FamilyCommandCode : uint16_t {
  CMD_INVALID = 0,
  CMD_INIT = 1,
  CMD_START_PROCESSES = 2,
  CMD_DISCOVER = 3,
  CMD_SHUTDOWN = 4,
  CMD_SEND_TO_DRIVER = 15,
  CMD_GET_DRIVER_EVENT = 26,
  CMD_ABORT_UTILITY = 27,
  CMD_CHECK_PARTITION = 47,
  CMD_VALIDATE_PARAMETERS = 68,
  kFamilyStart = CMD_START_PROCESSES,
  kFamilyDiscover = CMD_DISCOVER,
  kFamilyShutdown = CMD_SHUTDOWN,
};

// Entries of every family command table; index = command code.
constexpr uint32_t kFamilyCommandCount = 70;

// Family status words written into a packet.
enum FamilyStatus : uint32_t {
  kFamilyOk = 0,
  kFamilyDriverFailed = 1,
  kFamilyNotSupported = 2,  // also: a command the family does not offer
  kFamilyNoTaskSlot = 4,
  kFamilyAbsent = 7,
  kFamilyUtilityFailed = 10,
  kFamilyBusy = 12,
};

#pragma pack(push, 1)
struct FamilyCommandPacket {
  uint16_t code;
  uint8_t slot;
  uint8_t adapter;
  uint32_t commandTable;
  uint32_t status;
  uint32_t argument1;
  uint32_t argument2;
  uint8_t requestFlags;
  uint8_t reserved21[3];
  uint32_t taskRef;
  uint8_t reserved28[4];
  uint32_t deviceAddress;  // also the held transfer buffer's descriptor
  uint8_t reserved36[4];
  uint8_t requestBlock[340];
  uint8_t arguments[21596];
};
#pragma pack(pop)

static_assert(sizeof(FamilyCommandPacket) == kFamilyCommandPacketBytes, "FamilyCommandPacket is 21,976 bytes");
static_assert(offsetof(FamilyCommandPacket, slot) == 2, "packet layout");
static_assert(offsetof(FamilyCommandPacket, adapter) == 3, "packet layout");
static_assert(offsetof(FamilyCommandPacket, commandTable) == 4, "packet layout");
static_assert(offsetof(FamilyCommandPacket, status) == 8, "packet layout");
static_assert(offsetof(FamilyCommandPacket, argument1) == 12, "packet layout");
static_assert(offsetof(FamilyCommandPacket, argument2) == 16, "packet layout");
static_assert(offsetof(FamilyCommandPacket, requestFlags) == 20, "packet layout");
static_assert(offsetof(FamilyCommandPacket, taskRef) == 24, "packet layout");
static_assert(offsetof(FamilyCommandPacket, deviceAddress) == 32, "packet layout");
static_assert(offsetof(FamilyCommandPacket, requestBlock) == 40, "packet layout");
static_assert(offsetof(FamilyCommandPacket, arguments) == 380, "packet layout");

// Offsets inside the packet of the driver request block's fields.
namespace packetfield {
constexpr size_t kLocation0 = 40;
constexpr size_t kLocation2 = 42;
constexpr size_t kLocation3 = 43;
constexpr size_t kDeviceIdentity = 302;
constexpr size_t kCdbLength = 354;
constexpr size_t kDataBuffer = 356;
constexpr size_t kDataLength = 360;
constexpr size_t kCdb = 364;
constexpr size_t kTimeout = 376;
}  // namespace packetfield
