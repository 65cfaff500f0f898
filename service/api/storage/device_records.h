// Device records: the device address, the device-control request and the
// replies of the device-control commands the API reads, and the SMART
// settings record handed to callers. Little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

// A device address (12 bytes):
//   0 u32 class: 0, 1 or 2 (only 0 and 2 have a packed device id)
//   4 u8 bus   5 u8 target   6 u8 LUN   7 u8 not used
//   8 u32 node identifier of the adapter that owns the device
struct DeviceAddress {
  uint32_t kind;
  uint8_t bus;
  uint8_t target;
  uint8_t lun;
  uint8_t reserved;
  uint32_t nodeId;
};
static_assert(sizeof(DeviceAddress) == 12, "device address is 12 bytes");
static_assert(offsetof(DeviceAddress, bus) == 4, "bus");
static_assert(offsetof(DeviceAddress, nodeId) == 8, "node id");

namespace qbx {

// The device-control request: FIB command 500, size 20 + data length.
//   FIB byte 20  u32 packed device id (the driver transport clears it)
//   payload 0    u32 class 3 (device control)
//   payload 4    u32 object type 9 (physical drive)
//   payload 8    u32 the adapter's SCSI method
//   payload 12   u32 packed device id of the object (0 adapter-wide)
//   payload 16   u32 control command
//   payload 20   the data block, at most 456 bytes, the same length back
// The reply's payload word 0 is the control status: 0 success.
constexpr uint32_t kDeviceControlClass = 3;
constexpr uint32_t kDeviceControlObject = 9;
constexpr uint32_t kDeviceControlHeadBytes = 20;
constexpr uint32_t kDeviceControlDataMax = 456;

enum DeviceControlCommand : uint32_t {
  kDcNextDevice = 1,       // 12 bytes {id in/out, id, mode 1 first / 2 next}
  kDcDeviceInfoV1 = 5,     // 108 bytes
  kDcCapacity = 6,         // 12 bytes: words 0 and 1
  kDcBusInfoV1 = 9,        // 32 bytes
  kDcDeviceInfo = 11,      // 204 bytes, version-2 layout
  kDcBusInfo = 12,         // 156 bytes, version-2 layout
  kDcModeSense = 17,       // 140 bytes
  kDcControlBlock = 48,    // 40 bytes
  kDcSmartStatus = 67,     // 8 bytes: word 0
  kDcSmartRequest = 68,    // 4 bytes {1}
  kDcSmartTest = 70,       // 8 bytes {7, 0}
};
constexpr uint32_t kNextDeviceFirst = 1;
constexpr uint32_t kNextDeviceAfter = 2;

// The device information reply (204 bytes; 108 in the first layout).
constexpr uint32_t kDeviceInfoBytes = 204;
constexpr uint32_t kDeviceInfoV1Bytes = 108;
constexpr uint32_t kDiVendor = 0;         // 8 bytes
constexpr uint32_t kDiProduct = 8;        // 16 bytes
constexpr uint32_t kDiRevision = 24;      // 4 bytes
constexpr uint32_t kDiPeripheral = 36;    // u8, low 5 bits
constexpr uint32_t kDiRemovable = 44;     // u8, bit 7
constexpr uint32_t kDiInquiry36 = 60;     // 20 bytes: inquiry bytes 36-55
constexpr uint32_t kDiManaged = 80;       // u8, bit 1: a disk the controller manages
constexpr uint32_t kDiBus = 92;           // u32
constexpr uint32_t kDiTarget = 96;        // u32
constexpr uint32_t kDiLun = 100;          // u32
constexpr uint32_t kDiTransfer = 104;     // u8: bits 0 and 2 mode rule, bit 5 synchronous
constexpr uint32_t kDiWide = 105;         // u8, bit 0
constexpr uint32_t kDiSpeedBase = 106;    // u8, MB/s
constexpr uint32_t kDiSyncOffset = 107;   // u8
constexpr uint32_t kDiVersion = 108;      // u32: 2 for the 204-byte layout
constexpr uint32_t kDiSpeed = 112;        // u32 (version 2)
constexpr uint32_t kDiMode = 116;         // u32 (version 2)
constexpr uint32_t kDiClass = 120;        // u32 (version 2): 1 class 0, 2 class 2, else 1
constexpr uint32_t kDeviceInfoVersion2 = 2;

// The bus information reply (156 bytes; 32 in the first layout): word 0
// the bus count, word 1 the highest target id, word 8 (offset 32) the
// layout version.
constexpr uint32_t kBusInfoBytes = 156;
constexpr uint32_t kBusInfoV1Bytes = 32;
constexpr uint32_t kBusInfoVersion = 32;

// The mode-sense request (140 bytes): byte 0 the page code with the page
// control bits, byte 8 = 12; the page comes back from byte 9.
constexpr uint32_t kModeSenseBytes = 140;
constexpr uint32_t kModeSenseLengthByte = 8;
constexpr uint8_t kModeSenseLength = 12;
constexpr uint32_t kModeSensePage = 9;
constexpr uint8_t kPageInformational = 0x1C;
constexpr uint8_t kPageChangeable = 0x40;  // page control: changeable values

}  // namespace qbx

// QbxSmartInfo (76 bytes, for the caller), u32 words:
//   0     1: the device supports SMART error detection
//   1-3   device address (class, bus/target/LUN, node)
//   4     MRIE            5 DEXCPT          6 LOGERR          7 PERF
//   8     report count    9 SMART status   10 interval timer 11 TEST
//   12-18 1 when the changeable page lets MRIE, DEXCPT, LOGERR, PERF, the
//         report count, the interval timer, TEST be changed
struct QbxSmartInfo {
  uint32_t supported;
  DeviceAddress address;
  uint32_t mrie;
  uint32_t dexcpt;
  uint32_t logerr;
  uint32_t perf;
  uint32_t reportCount;
  uint32_t status;
  uint32_t intervalTimer;
  uint32_t test;
  uint32_t changeable[7];
};
static_assert(sizeof(QbxSmartInfo) == 76, "SMART information");
static_assert(offsetof(QbxSmartInfo, mrie) == 16, "MRIE");
static_assert(offsetof(QbxSmartInfo, changeable) == 48, "changeable flags");
