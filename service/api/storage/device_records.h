// Device records: the device address, the device-control request and the
// replies of the device-control commands the API reads, and the SMART
// settings record handed to callers. Little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/disk_set_records.h"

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

// A device extent (28 bytes): a disk, a start and a length in bytes. The
// extents of a create request and the elements of a container walk.
#pragma pack(push, 1)
struct DeviceExtent {
  DeviceAddress device;
  uint64_t start;
  uint64_t length;
};
#pragma pack(pop)
static_assert(sizeof(DeviceExtent) == 28, "device extent");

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

// StorageDeviceInfo (384 bytes, filled for the caller):
//   offset size field
//   0      12   address          class from the device's class code; bus, target, LUN; this adapter's node
//   12     4    containerUse     0 carries a slice, 2 no usable slice, 3 in another node's disk set
//   16     4    initState        0 not initialised, 1 signature valid, 2 slice state 3, 3 slice unreadable
//                                or capacity unknown, 4 disk set of a third node, 5 slice state 7
//   20     4    jobFlag          1 while the adapter runs a job on the device
//   24     4    partitionCount   partition entries in the slice's first 512 bytes
//   28     4    managed          1 a disk the controller manages
//   32     4    peripheral       peripheral device type; 14 is reported as 3
//   36     4    enclosureKind    0 none, 1 processor, 2 "SAF-TE" processor, 3 processor manager
//   40     4    removable
//   44     8    vendor
//   52     16   product
//   68     4    revision
//   72     20   inquiry          inquiry bytes 36-55 (bytes 8-13: inquiry 44-49)
//   92     4    capacityLow      device capacity, words 0 and 1
//   96     4    capacityHigh
//   100    4    blink            1 while an identify job runs on the device
//   104    4    mode             transfer mode 1-11 (0 not reported)
//   108    4    speed            MB/s
//   112    4    sliceWord7       slice information words 7 and 6
//   116    4    sliceWord6
//   120    32   reserved         zero
//   152    152  membership       disk-set record of the device (DiskSetInfo): its creator node at 160,
//                                its owner at 216, its attach state at 232, its channel kind at 240
//   304    4    membershipCount  0: in no disk set
//   308    76   reserved         zero
struct StorageDeviceInfo {
  DeviceAddress address;
  uint32_t containerUse;
  uint32_t initState;
  uint32_t jobFlag;
  uint32_t partitionCount;
  uint32_t managed;
  uint32_t peripheral;
  uint32_t enclosureKind;
  uint32_t removable;
  char vendor[8];
  char product[16];
  char revision[4];
  uint8_t inquiry[20];
  uint32_t capacityLow;
  uint32_t capacityHigh;
  uint32_t blink;
  uint32_t mode;
  uint32_t speed;
  uint32_t sliceWord7;
  uint32_t sliceWord6;
  uint8_t reserved120[32];
  qbx::DiskSetInfo membership;
  uint32_t membershipCount;
  uint8_t reserved308[76];
};
static_assert(sizeof(StorageDeviceInfo) == 384, "storage device information");
static_assert(offsetof(StorageDeviceInfo, vendor) == 44, "vendor");
static_assert(offsetof(StorageDeviceInfo, inquiry) == 72, "inquiry bytes");
static_assert(offsetof(StorageDeviceInfo, capacityLow) == 92, "capacity");
static_assert(offsetof(StorageDeviceInfo, sliceWord6) == 116, "slice word 6");
static_assert(offsetof(StorageDeviceInfo, membership) == 152, "membership");
static_assert(offsetof(StorageDeviceInfo, membership) + offsetof(qbx::DiskSetInfo, ownerNode) == 216, "owner");
static_assert(offsetof(StorageDeviceInfo, membership) + offsetof(qbx::DiskSetInfo, attachState) == 232, "attach");
static_assert(offsetof(StorageDeviceInfo, membership) + offsetof(qbx::DiskSetInfo, channelKind) == 240, "channel");
static_assert(offsetof(StorageDeviceInfo, membershipCount) == 304, "membership count");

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
