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
