// ComponentRecord: the 635-byte object-information record a client receives
// (byte-packed, little-endian). The common head is fixed; the body is laid
// out per object type by the object's info callback, which zeroes the whole
// record first.
//
//  off size field
//    0   2  object type
//    2   4  reserved
//    6   4  generation stamp: in, the client's stamp (0xffffffff: do not
//           check); out, the stamp the record was made under
//   10 625  per-type body
//
// System object (type 1) body:
//   10  65  host name
//   75   1  service-state byte
//   76   1  number of rows of the controller-family table
//   77   1  operating-system type
//   78 512  operating-system release text
//  590   4  fault summary bits
//  594   4  warning summary bits
//  598  37  zero
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kComponentRecordBytes = 635;

#pragma pack(push, 1)
struct ComponentRecord {
  uint16_t type;
  uint8_t reserved2[4];
  uint32_t stamp;
  uint8_t body[625];
};

struct SystemComponentRecord {
  uint16_t type;
  uint8_t reserved2[4];
  uint32_t stamp;
  char hostName[65];
  uint8_t serviceState;
  uint8_t familyCount;
  uint8_t osType;
  char osRelease[512];
  uint32_t faultBits;
  uint32_t warningBits;
  uint8_t zero598[37];
};
#pragma pack(pop)

static_assert(sizeof(ComponentRecord) == kComponentRecordBytes, "ComponentRecord is 635 bytes");
static_assert(offsetof(ComponentRecord, stamp) == 6, "ComponentRecord layout");
static_assert(sizeof(SystemComponentRecord) == kComponentRecordBytes, "system record is 635 bytes");
static_assert(offsetof(SystemComponentRecord, hostName) == 10, "system record layout");
static_assert(offsetof(SystemComponentRecord, serviceState) == 75, "system record layout");
static_assert(offsetof(SystemComponentRecord, familyCount) == 76, "system record layout");
static_assert(offsetof(SystemComponentRecord, osType) == 77, "system record layout");
static_assert(offsetof(SystemComponentRecord, osRelease) == 78, "system record layout");
static_assert(offsetof(SystemComponentRecord, faultBits) == 590, "system record layout");
static_assert(offsetof(SystemComponentRecord, warningBits) == 594, "system record layout");

// Summary bits of the system record.
constexpr uint32_t kSummaryArrays = 0x01;
constexpr uint32_t kSummaryAdapters = 0x20;
constexpr uint32_t kSummaryDevices = 0x80;
constexpr uint32_t kSummaryEnclosures = 0x100;

// Per-type offsets that the system summary reads from the records the
// family callbacks fill.
namespace compfield {
constexpr size_t kHandle = 10;            // u32, every type
constexpr size_t kAdapterFamilyId = 15;   // u8
constexpr size_t kAdapterPresent = 16;    // u8, 0 counts as a warning
constexpr size_t kAdapterState = 354;     // u8: 1, 2 warning; 5 fault
constexpr size_t kDeviceState = 40;       // u32
constexpr size_t kDeviceFlags = 46;       // u8, bit 0
constexpr size_t kDeviceWarning = 241;    // u32, 1 counts as a warning
constexpr size_t kEnclosureState = 14;    // u32: 1, 2 fault
constexpr size_t kArrayState = 59;        // u32: 1 warning, 5 fault, 0 see below
constexpr size_t kArraySubState = 63;     // u32
}  // namespace compfield

// Records of the engine families' objects. Each offset is filled for the
// clients that read it: the system summary above and the browser's device
// model. Both read the array state words, so an array record carries the
// RAID code at 55 and its condition as two words: a build state at 59 and
// a health at 63 (a partitioned array: build state at 55, health at 59, RAID
// code at 150).
//
//   array condition      build state  health   summary   browser
//   optimal                    3          0     nothing   normal
//   degraded                   1          6     warning   degraded
//   offline (failed)           0          1     fault     failed
//   building                   7          0     nothing   building
namespace arrayinfo {
constexpr size_t kName = 10;            // text, 32 bytes
constexpr size_t kFamilyId = 43;        // u32
constexpr size_t kMemberCount = 47;     // u32, first group
constexpr size_t kSecondCount = 51;     // u32
constexpr size_t kRaidCode = 55;        // u32: 1 RAID-0, 3 RAID-1, 8 RAID-5, 9 volume, 0xfe other
constexpr size_t kBuildState = 59;      // u32
constexpr size_t kHealth = 63;          // u32
constexpr size_t kSubKind = 67;         // u8
constexpr size_t kState = 68;           // u8, the array record's state byte
constexpr size_t kBusy = 69;            // u8: 1 while a utility runs
constexpr size_t kMigration = 70;       // u8
constexpr size_t kUnitNumber = 71;      // u32
constexpr size_t kOwner = 75;           // u8
constexpr size_t kSlot = 76;            // u8
constexpr size_t kAdapter = 77;         // u8
constexpr size_t kCapacityMb = 78;      // u32
constexpr size_t kStripeKb = 86;        // u32
constexpr size_t kControllerKey = 94;   // u32
constexpr size_t kArrayNumber = 98;     // u32, the array id
constexpr size_t kPartitionFlag = 110;  // u32: 1 for an array inside a partitioned one
constexpr size_t kKindText = 130;       // "Array"
constexpr size_t kPercent = 232;        // u8
constexpr size_t kMissingMembers = 233; // u8
constexpr size_t kWriteCache = 234;     // u32: 1..5 on
}  // namespace arrayinfo

namespace extarrayinfo {                // type 12, a partitioned array
constexpr size_t kName = 10;
constexpr size_t kFamilyId = 43;        // u32
constexpr size_t kPartitionCount = 47;  // u32
constexpr size_t kMemberCount = 51;     // u32
constexpr size_t kBuildState = 55;      // u32
constexpr size_t kHealth = 59;          // u32
constexpr size_t kSubKind = 64;         // u8
constexpr size_t kBusy = 65;            // u8
constexpr size_t kMigration = 66;       // u8
constexpr size_t kCapacityMb = 69;      // u32
constexpr size_t kStripeKb = 73;        // u32
constexpr size_t kArrayNumber = 77;     // u32
constexpr size_t kKindText = 85;        // "Array"
constexpr size_t kRaidCode = 150;       // u32: 6 mirrored stripes, 7 parity stripes, 0xfe other
constexpr size_t kPercent = 188;        // u8
constexpr size_t kMissingMembers = 189; // u8
constexpr size_t kWriteCache = 190;     // u32
}  // namespace extarrayinfo

namespace memberinfo {                  // type 7
constexpr size_t kDeviceHandle = 10;    // u32
constexpr size_t kSlot = 14;            // u8
constexpr size_t kAdapter = 15;         // u8
constexpr size_t kFirstBlock = 16;      // u32
constexpr size_t kBlockCount = 20;      // u32, last - first + 1
constexpr size_t kSegmentBits = 89;     // u16: bit 1 impacted
}  // namespace memberinfo

namespace spareinfo {                   // type 10
constexpr size_t kDeviceHandle = 10;    // u32
constexpr size_t kSlot = 14;            // u8
constexpr size_t kAdapter = 15;         // u8
constexpr size_t kFlags = 16;           // u32: 0x02 dedicated, 0x04 pool
constexpr size_t kArrayNumber = 24;     // u32
constexpr size_t kArrayWord = 28;       // u32
}  // namespace spareinfo

namespace logicaldeviceinfo {           // type 5
constexpr size_t kDeviceHandle = 10;    // u32
constexpr size_t kZero = 20;            // u32
}  // namespace logicaldeviceinfo

namespace channelinfo {                 // type 3
constexpr size_t kBusType = 16;         // u16
constexpr size_t kWord = 18;            // u32
constexpr size_t kBusClass = 22;        // u32: 1 parallel SCSI, else 2
constexpr size_t kTransferKind = 26;    // u32
constexpr size_t kSpeed = 30;           // u32
constexpr size_t kDeviceCount = 34;     // u16
constexpr size_t kNumber = 44;          // u8
constexpr size_t kClustered = 45;       // u8
}  // namespace channelinfo

namespace deviceinfo {                  // type 4, an enclosure (11) in part
constexpr size_t kClass = 17;           // u16 peripheral device type
constexpr size_t kInUse = 19;           // u32
constexpr size_t kTarget = 23;          // u16
constexpr size_t kLun = 25;             // u16
constexpr size_t kDriveState = 27;      // u16: 8 unassigned, 4 spare, 2 member
constexpr size_t kPartition = 29;       // u8
constexpr size_t kSizeMb = 30;          // u32
constexpr size_t kUnitKind = 34;        // u8 (enclosure: the target)
constexpr size_t kUnitByte = 35;        // u8
constexpr size_t kSizeBlocks = 36;      // u32
constexpr size_t kState = 40;           // u32
constexpr size_t kBits = 44;            // u8: 0x04 SMART on, 0x80 blinking
constexpr size_t kSpeed = 45;           // u8
constexpr size_t kFlags = 46;           // u8: bits 0-2 in use by arrays
constexpr size_t kTag = 47;             // u8
constexpr size_t kChannel = 48;         // u8
constexpr size_t kVendor = 49;          // 8 bytes and a NUL
constexpr size_t kProduct = 58;         // 16 bytes and a NUL
constexpr size_t kRevision = 75;        // 4 bytes and a NUL
constexpr size_t kEnclosureInquiry = 111;  // 36 bytes, enclosures only
constexpr size_t kSmartWarning = 241;   // u32
constexpr size_t kCheckResult = 245;    // u8
constexpr size_t kReservedStart = 246;  // u32
constexpr size_t kReservedEnd = 250;    // u32
constexpr size_t kByte204 = 254;        // u8
constexpr size_t kByte216 = 255;        // u8
constexpr size_t kClusterOwner = 256;   // u8
constexpr size_t kDiskSetName = 257;    // text, 32 bytes
constexpr size_t kModePage = 293;       // u32
constexpr size_t kRemovable = 297;      // u8: 1 removable, 2 fixed
constexpr size_t kByte250 = 298;        // u8
// Device states at kState, as the families publish them and the clients
// (the system summary, the browser's model) read them: a drive that works
// is online, one that failed reads failed; 0 is a drive that went away.
constexpr uint32_t kStateOnline = 3;
constexpr uint32_t kStateFailed = 6;
}  // namespace deviceinfo

// Enclosure (type 11): the processor's device fields, its inquiry data,
// the counts of its configuration page and the status page as the
// processor answers it (service/families/safte_records.h), followed by its
// slot table.
namespace enclosureinfo {
constexpr size_t kState = 14;           // u32: 0 good, 1 the processor does not answer, 2 an element failed
constexpr size_t kClass = 17;           // u16 peripheral device type (3)
constexpr size_t kTargetWord = 23;      // u16
constexpr size_t kLun = 25;             // u16
constexpr size_t kChannel = 30;         // u32
constexpr size_t kTarget = 34;          // u8
constexpr size_t kVendor = 49;          // 8 bytes and a NUL
constexpr size_t kProduct = 58;         // 16 bytes and a NUL
constexpr size_t kRevision = 75;        // 4 bytes and a NUL
constexpr size_t kInquiry = 111;        // 54 bytes: the standard 36 and the processor's own
constexpr size_t kInquiryBytes = 54;
constexpr size_t kFans = 165;           // u8 counts: fans, power supplies, slots, door locks,
constexpr size_t kSupplies = 166;       // temperature sensors, speakers
constexpr size_t kSlots = 167;
constexpr size_t kDoors = 168;
constexpr size_t kSensors = 169;
constexpr size_t kSpeakers = 170;
constexpr size_t kWarningDegrees = 171; // u8 temperature thresholds
constexpr size_t kCriticalDegrees = 172;
constexpr size_t kSlotTable = 230;      // u32 v: slot i's state byte is at 237 + v + 4i
constexpr size_t kStatus = 234;         // the status page, up to 269 bytes
}  // namespace enclosureinfo

namespace adapterinfo {                 // type 2
constexpr size_t kFamilyId = 15;        // u8
constexpr size_t kPresent = 16;         // u8
constexpr size_t kName = 17;            // text, 16 bytes
constexpr size_t kOptionBits = 82;      // u32
constexpr size_t kVersionMajor = 86;    // u16
constexpr size_t kVersionMinor = 88;    // u16
constexpr size_t kBuild = 90;           // u32
constexpr size_t kModelByte = 94;       // u32
constexpr size_t kCacheKb = 98;         // u32
constexpr size_t kChannelCount = 106;   // u8
constexpr size_t kTargetCount = 107;    // u8
constexpr size_t kFeatureBits = 110;    // u32
constexpr size_t kRaidCapabilities = 114;  // u32
constexpr size_t kCacheFlag = 118;      // u8
constexpr size_t kChannelWords = 119;   // 2 x u16
constexpr size_t kVersionBytes = 121;   // 3 bytes, 121..123
constexpr size_t kAdapterWords = 124;   // 2 x u16, 124 and 126
constexpr size_t kStripeMin = 128;      // u16
constexpr size_t kStripeMax = 130;      // u16
constexpr size_t kModel = 132;          // text, 20 bytes
constexpr size_t kDriverKind = 205;     // u8
constexpr size_t kBatteryBits = 206;    // u32
constexpr size_t kMaxMembers = 214;     // 9 bytes, 214..222
constexpr size_t kVersionText = 225;    // text, 32 bytes
constexpr size_t kSerialText = 289;     // text, 32 bytes
constexpr size_t kUnusualDrive = 353;   // u8
constexpr size_t kBatteryState = 354;   // u8
constexpr size_t kRescanPending = 385;  // u32
constexpr size_t kAlarmBits = 389;      // u32
constexpr size_t kSignature = 457;      // u16 0x55aa
}  // namespace adapterinfo
