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
//   24    4   task reference: the task slot index + 1, 0 for none
//   28    4   requester word of the client the command is sent for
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

// Command codes shared by every family: the same code means the same
// operation in every family; a family that lacks one answers status 2.
enum FamilyCommandCode : uint16_t {
  CMD_INVALID = 0,
  CMD_INIT = 1,
  CMD_START_PROCESSES = 2,
  CMD_DISCOVER = 3,
  CMD_SHUTDOWN = 4,
  CMD_VERIFY_ARRAY = 5,
  CMD_RECREATE_DRIVE = 6,
  CMD_TEST_ALL_SPARES = 7,
  CMD_DELETE_ARRAY = 8,
  CMD_ADD_ARRAY = 9,
  CMD_DEDICATED_SPARE_10 = 10,
  CMD_DEDICATED_SPARE_11 = 11,
  CMD_POOL_SPARE_12 = 12,
  CMD_POOL_SPARE_13 = 13,
  CMD_GET_DRIVER_VERSION = 14,
  CMD_SEND_TO_DRIVER = 15,
  CMD_REACTIVATE_ARRAY = 16,
  CMD_ENGINE_17 = 17,
  CMD_ARRAY_CHANGE_18 = 18,
  CMD_ENGINE_19 = 19,
  CMD_FORMAT_ARRAY = 20,
  CMD_ENGINE_21 = 21,
  CMD_ZERO_ARRAY = 22,
  CMD_DEACTIVATE_ARRAY = 23,
  CMD_GET_CONTROLLER_INFO = 24,
  CMD_ENGINE_25 = 25,
  CMD_GET_DRIVER_EVENT = 26,
  CMD_ABORT_UTILITY = 27,
  CMD_RESERVED_28 = 28,
  CMD_CHANGE_PRIORITY = 29,
  CMD_GET_PERCENT_COMPLETE = 30,
  CMD_ENGINE_31 = 31,
  CMD_TEST_DRIVE = 32,
  CMD_PAUSE_RESUME_IO = 33,
  CMD_ENGINE_34 = 34,
  CMD_ENGINE_35 = 35,
  CMD_ENGINE_36 = 36,
  CMD_UPDATE_ARRAY_STATUS = 37,
  CMD_ENGINE_38 = 38,
  CMD_CHANGE_ALIAS = 39,
  CMD_ENGINE_40 = 40,
  CMD_ENGINE_41 = 41,
  CMD_GET_STATISTICS = 42,
  CMD_CHANGE_ARRAY_UNIT_NUMBER = 43,
  CMD_BLINK_DRIVE_LIGHT = 44,
  CMD_SCAN_FOR_NEW_DEVICES = 45,
  CMD_DOWN_DRIVE = 46,
  CMD_CHECK_PARTITION = 47,
  CMD_ENGINE_48 = 48,
  CMD_ENGINE_49 = 49,
  CMD_EXPAND_CAPACITY = 50,
  CMD_RESUME_EXPANSION = 51,
  CMD_SCSI_PASS_THROUGH = 52,
  CMD_GET_SET_CACHE_INFO = 53,
  CMD_CACHE_TOGGLE = 54,
  CMD_GET_CACHE_STATISTICS = 55,
  CMD_STATISTICS_COLLECTION_TOGGLE = 56,
  CMD_GET_SPECIFIED_CACHE_STATISTICS = 57,
  CMD_DO_STATISTICS_COLLECTION_FOR_MODEL = 58,
  CMD_DETERMINE_MEMORY_REQUIRED = 59,
  CMD_SET_CACHE_BIAS = 60,
  CMD_ADD_EXT_ARRAY = 61,
  CMD_INIT_QBX_DEVICE = 62,
  CMD_SCRUB_DEVICE = 63,
  CMD_HL_FORMAT_DEVICE = 64,
  CMD_RECONDITION_BATTERY = 65,
  CMD_HA_CONTROL = 66,
  CMD_VALIDATE_MORPH_PARAMETERS = 67,
  CMD_VALIDATE_PARAMETERS = 68,
  CMD_RESERVED_69 = 69,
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
  kFamilyBadTaskType = 6,
  kFamilyAbsent = 7,
  kFamilyUtilityFailed = 10,
  kFamilyBusy = 12,
  kFamilyZeroRefused = 16,
  kFamilyTaskExcluded = 22,
  kFamilyNoArray = 29,
  kFamilyMemberRebuilding = 36,
  kFamilyNoTask = 37,
  kFamilyArrayState = 40,
};

// DeviceIdentity: the address path that names one device to the driver
// (52 bytes). Word 0 is the number of significant path bytes, bytes 4..51
// the path, one byte per level. Paths are compared byte by byte up to the
// length and never interpreted.
struct DeviceIdentity {
  uint32_t words[13];
};
static_assert(sizeof(DeviceIdentity) == 52, "DeviceIdentity is 52 bytes");
constexpr size_t kIdentityPathBytes = 48;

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
  uint32_t requester;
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
static_assert(offsetof(FamilyCommandPacket, requester) == 28, "packet layout");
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
