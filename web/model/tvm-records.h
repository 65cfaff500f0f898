// The service's component and connection records as the service-backed
// handler reads them: little-endian fields at fixed offsets of the 635-byte
// component record, and the fields whose place comes from the record itself
// (an enclosure's part bytes and slot table), which are checked against the
// record's size before they are read.
//
// Offsets the service's own record header names (component_record.h) are
// used from there; the ones below are those only this client reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "byte_fields.h"
#include "component_record.h"
#include "tvm-connection.h"

// Component types (u16 at 0).
enum KestTvmComponentType : uint16_t {
  kTvmSystem = 1,
  kTvmController = 2,
  kTvmChannel = 3,
  kTvmDevice = 4,
  kTvmArray = 6,
  kTvmSegment = 7,
  kTvmSpare = 10,
  kTvmEnclosure = 11,
  kTvmExtArray = 12,
};

namespace tvmfield {
// Controller (2).
constexpr size_t kCtlrFamily = adapterinfo::kFamilyId;   // u8: 11 Kyrrin, 1 Ventrail, other container
constexpr size_t kCtlrVendor = adapterinfo::kName;       // text, 16 bytes
constexpr size_t kCtlrModel = adapterinfo::kModel;       // text, 20 bytes
constexpr size_t kCtlrIdentifier = adapterinfo::kVersionText;  // text, 32 bytes
constexpr size_t kCtlrReportedCount = adapterinfo::kModelByte;  // u32, reset by a parallel channel
constexpr size_t kCtlrLocation = adapterinfo::kChannelCount;  // u8
constexpr size_t kCtlrMaxRaid0 = 217;       // u8 maximum members, RAID-0 and RAID-50
constexpr size_t kCtlrMaxRaid5 = 220;       // u8
constexpr size_t kCtlrMaxRaid10 = 221;      // u8
constexpr size_t kCtlrMaxVolume = 222;      // u8
constexpr size_t kCtlrBatteryFull = 360;    // u32
constexpr size_t kCtlrBatteryLeft = 364;    // u32
constexpr size_t kCtlrBatteryDraw = 368;    // u32
constexpr size_t kCtlrRecondition = 376;    // u8
constexpr size_t kCtlrHostBusType = 393;    // u16
constexpr size_t kCtlrHostBusWord = 395;    // u32
constexpr size_t kCtlrSecondSize = 399;     // u32, signed
constexpr size_t kCtlrVersion3 = 405;       // u16, u16, u16, u32 each; first 0xFFFF: none
constexpr size_t kCtlrVersion2 = 415;
constexpr size_t kCtlrVersion1 = 425;
constexpr size_t kCtlrKyrrinVersion = 435;  // text, 32 bytes
constexpr size_t kCtlrSmartBits = 459;      // u32: 0x20 SMART supported (Ventrail)
// Arrays (6) and extended arrays (12).
constexpr size_t kArrayLogicalNum = arrayinfo::kOwner;  // u8
constexpr size_t kExtArrayLogicalNum = 154;             // u8
// Enclosure (11).
constexpr size_t kEncChannel = 30;          // u32, the channel's number
constexpr size_t kEncTarget = 34;           // u8
constexpr size_t kEncInquiry = 111;         // 36 bytes of SCSI inquiry data
constexpr size_t kEncFans = 165;            // u8 counts
constexpr size_t kEncSupplies = 166;
constexpr size_t kEncSlots = 167;
constexpr size_t kEncSensors = 169;
constexpr size_t kEncSlotTable = 230;       // u32 v: slot i's flag byte at 237 + v + 4i
constexpr size_t kEncSlotFlags = 237;
constexpr size_t kEncSlotStep = 4;
constexpr size_t kEncParts = 234;           // the part bytes, in order (GetEnclosure)
// Cache information record.
constexpr size_t kCachePolicy = 25;         // u8: high nibble read, low nibble write
// Connection record.
constexpr size_t kConnParent = 4;           // u32
constexpr size_t kConnChild = 8;            // u32
}  // namespace tvmfield

// One component record.
class KestTvmRecord_C {
 public:
  explicit KestTvmRecord_C(const uint8_t* record) : r_(record) {}

  // Whether bytes [at, at + n) lie inside the record.
  static bool Inside(size_t at, size_t n) { return at <= kTvmComponentBytes && n <= kTvmComponentBytes - at; }

  uint16_t Type() const { return U16(0); }
  uint32_t Handle() const { return U32(compfield::kHandle); }
  // Fields outside the record read as 0.
  uint8_t U8(size_t at) const { return Inside(at, 1) ? r_[at] : 0; }
  uint16_t U16(size_t at) const { return Inside(at, 2) ? bytes::getU16(r_, at) : 0; }
  uint32_t U32(size_t at) const { return Inside(at, 4) ? bytes::getU32(r_, at) : 0; }
  // The text of a field of n bytes, up to its first zero.
  std::string Text(size_t at, size_t n) const;
  const uint8_t* Bytes() const { return r_; }

 private:
  const uint8_t* r_;
};

inline uint32_t KestTvmParent(const _connection_list* c) { return bytes::getU32(c->record, tvmfield::kConnParent); }
inline uint32_t KestTvmChild(const _connection_list* c) { return bytes::getU32(c->record, tvmfield::kConnChild); }
