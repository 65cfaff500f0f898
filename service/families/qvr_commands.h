// Engine command numbers and the records their requests and replies carry.
// platform/qvreng/PROTOCOL.md describes each command; both the engine and
// the family read and write these records, little-endian unless a field
// says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

enum QvrCommand : uint32_t {
  kQvrCmdRescan = 20,            // rescan every controller's buses
  kQvrCmdListControllers = 23,   // reply: 6-byte ids of the controllers
  kQvrCmdListChildren = 36,      // request u16 QvrChildKind; reply: 6-byte ids
  kQvrCmdAdd = 38,               // device tag: becomes a pool spare; controller tag:
                                 // a new array (QvrAddRequest), reply its u32 tag
  kQvrCmdCommit = 46,            // apply the pending changes of a controller
  kQvrCmdPresent = 48,           // array tag: shown to the host; reply its 4 address bytes
  kQvrCmdVerify = 50,            // array tag: start a verify
  kQvrCmdVerifyFix = 51,         // array tag: start a verify that repairs
  kQvrCmdCacheGet = 62,          // object tag: reply u32 cache mode
  kQvrCmdLogBegin = 67,          // controller tag, request u32 time
  kQvrCmdObjectInfo = 70,        // any tag: reply its info record
  kQvrCmdSetProperty = 74,       // request u16 QvrProperty, then its value
  kQvrCmdObjectAction = 86,      // request u16 QvrAction; reply u32 result
  kQvrCmdPassThrough = 88,       // device tag, request QvrPassThroughRequest
  kQvrCmdDeleteObject = 96,      // array tag, or a spare's device tag: no longer a spare
  kQvrCmdLogRead = 101,          // controller tag, request u32 position; reply a log block
  kQvrCmdLogEnd = 102,           // controller tag: the entries read are delivered
  kQvrCmdLoggerResume = 107,
  kQvrCmdLoggerPause = 108,
  kQvrCmdLoggerSettings = 111,   // reply: the 988-byte logger record
  kQvrCmdUsableSize = 113,       // new array tag: reply u32 MiB it holds
  kQvrCmdHaEnable = 125,         // controller tag: partner fail-over on
  kQvrCmdHaDisable = 126,        // controller tag: partner fail-over off
  kQvrCmdHaFailBack = 127,       // controller tag: take back the arrays the partner holds
  kQvrCmdCacheSet = 123,         // object tag, request u32 cache mode
  kQvrCmdExpand = 187,           // array tag, request QvrExpandRequest
  kQvrCmdStamp = 192,            // reply: u32 configuration stamp, big-endian
  kQvrCmdBattery = 228,          // controller tag: recondition the battery
  kQvrCmdRefreshControllers = 241,
};

enum QvrChildKind : uint16_t {
  kQvrChildChannels = 0,   // of a controller
  kQvrChildDevices = 1,    // of a channel
  kQvrChildArrays = 2,     // of a controller
};

enum QvrProperty : uint16_t {
  kQvrPropName = 1,              // array: 16-byte name
  kQvrPropUtilityPriority = 2,   // controller: u16 priority 0..100
};

enum QvrAction : uint16_t {
  kQvrActionTestDevice = 1,      // reply u32 0 passed, else the failure
  kQvrActionAbortUtility = 2,    // array: stop its running utility
  kQvrActionProgress = 3,        // array: reply u32 percent done
  kQvrActionBlink = 4,           // device: blink its light once
  kQvrActionReactivate = 5,      // array: a failed array whose members all answer is online again
};

// Size of the logger settings record; bit 0x100 of its first word: the
// logger runs and must be resumed after a change of its settings.
constexpr size_t kQvrLoggerRecordBytes = 988;
constexpr uint32_t kQvrLoggerRunning = 0x100;

// Id-list entry: u32 tag, u16 level.
constexpr size_t kQvrIdBytes = 6;

// Longest log block the engine sends (the reader's buffer).
constexpr uint32_t kQvrLogBlockBytes = 4096;

#pragma pack(push, 1)

// Controller information (command 70 on a controller tag), 96 bytes.
//  off size field
//    0   4  tag
//    4   1  channel count
//    5   1  targets per channel
//    6   2  array count
//    8   2  utility priority 0..100
//   10   1  status flags (0x08: watched for cache and battery changes)
//   11   1  high-availability flags (bit 0: partner present)
//   12  16  model, NUL-padded
//   28  16  firmware version
//   44  16  serial number
//   60   4  cache size in KiB
//   64   4  cache flags (0x2000 write-back, 0x4000 write-through)
//   68   2  battery status (0 none, 1 charged, 2 charging, 3 failed)
//   70  26  reserved, zero
struct QvrControllerInfo {
  uint32_t tag;
  uint8_t channelCount;
  uint8_t targetCount;
  uint16_t arrayCount;
  uint16_t utilityPriority;
  uint8_t statusFlags;
  uint8_t haFlags;
  char model[16];
  char firmware[16];
  char serial[16];
  uint32_t cacheKib;
  uint32_t cacheFlags;
  uint16_t battery;
  uint8_t reserved70[26];
};
static_assert(sizeof(QvrControllerInfo) == 96, "controller info is 96 bytes");
static_assert(offsetof(QvrControllerInfo, model) == 12, "controller info layout");
static_assert(offsetof(QvrControllerInfo, cacheKib) == 60, "controller info layout");
static_assert(offsetof(QvrControllerInfo, battery) == 68, "controller info layout");

// Channel information (command 70 on a channel tag), 16 bytes.
//  off size field
//    0   4  tag
//    4   1  channel number
//    5   1  targets
//    6   2  device count
//    8   8  reserved, zero
struct QvrChannelInfo {
  uint32_t tag;
  uint8_t number;
  uint8_t targets;
  uint16_t deviceCount;
  uint8_t reserved8[8];
};
static_assert(sizeof(QvrChannelInfo) == 16, "channel info is 16 bytes");

// Device information (command 70 on a device tag), 76 bytes.
//  off size field
//    0   4  tag
//    4   1  channel
//    5   1  target
//    6   1  LUN
//    7   1  SCSI peripheral type (0 disk, 3 enclosure processor)
//    8   1  status (0 ready ... 7; above 7 failed)
//    9   1  flags (0x80: member of an array)
//   10   1  second flags (0x80: spare)
//   11   1  busy (1 while a utility uses the device)
//   12   4  size in MiB
//   16   8  vendor, NUL-padded
//   24  16  product
//   40  20  serial number
//   60   1  spare kind: 0 none, 1 pool spare
//   61   1  blink: 1 while the light blinks
//   62  14  reserved, zero
struct QvrDeviceInfo {
  uint32_t tag;
  uint8_t channel;
  uint8_t target;
  uint8_t lun;
  uint8_t peripheralType;
  uint8_t status;
  uint8_t flags;
  uint8_t secondFlags;
  uint8_t busy;
  uint32_t sizeMib;
  char vendor[8];
  char product[16];
  char serial[20];
  uint8_t spareKind;
  uint8_t blink;
  uint8_t reserved62[14];
};
static_assert(sizeof(QvrDeviceInfo) == 76, "device info is 76 bytes");
static_assert(offsetof(QvrDeviceInfo, vendor) == 16, "device info layout");
static_assert(offsetof(QvrDeviceInfo, spareKind) == 60, "device info layout");

// Array information (command 70 on an array tag), 96 bytes.
//  off size field
//    0   4  tag
//    4   4  address: controller index, channel, target, LUN
//    8   2  status (0 optimal, 1 degraded, 5 failed, 255 offline)
//   10   1  RAID level (0, 1, 5, 10; 255 spanned: an extended array)
//   11   1  kind (0xFE: a hidden part of an extended array)
//   12   1  job kind (0 none, 3 verify, 6 rebuild or expand)
//   13   1  job sub-kind
//   14   2  job word
//   16   4  size in MiB
//   20   4  percent of the job done
//   24   4  parent array tag, 0 for none
//   28  16  name, NUL-padded
//   44   1  member count (at most 12)
//   45   1  busy (1 while the array may not be changed)
//   46   2  stripe size in KiB (0 for an extended array)
//   48  48  member tags, u32 each: devices, or an extended array's parts
struct QvrArrayInfo {
  uint32_t tag;
  uint8_t address[4];
  uint16_t status;
  uint8_t raidLevel;
  uint8_t kind;
  uint8_t jobKind;
  uint8_t jobSubKind;
  uint16_t jobWord;
  uint32_t sizeMib;
  uint32_t percentDone;
  uint32_t parentTag;
  char name[16];
  uint8_t memberCount;
  uint8_t busy;
  uint16_t stripeKb;
  uint32_t members[12];
};
static_assert(sizeof(QvrArrayInfo) == 96, "array info is 96 bytes");
static_assert(offsetof(QvrArrayInfo, name) == 28, "array info layout");
static_assert(offsetof(QvrArrayInfo, members) == 48, "array info layout");
constexpr int kQvrMaxArrayMembers = 12;

#pragma pack(pop)

// Request of command 38 on a controller: a new array, pending until the
// controller's next commit (46), 12 bytes and then the member tags.
//  off size field
//    0   2  kind (QvrAddKind)
//    2   1  RAID level: 0, 1, 5, 10; 255 spanned (an extended array)
//    3   1  member count n: devices of an array, arrays of an extended one
//    4   2  stripe size in KiB, 0: the engine's 64
//    6   2  reserved, zero
//    8   4  size in MiB, 0: all the members hold
//   12  4n  member tags, u32 each
struct QvrAddRequest {
  uint16_t kind;
  uint8_t raidLevel;
  uint8_t memberCount;
  uint16_t stripeKb;
  uint16_t reserved6;
  uint32_t sizeMib;
};
static_assert(sizeof(QvrAddRequest) == 12, "add request is 12 bytes");
enum QvrAddKind : uint16_t {
  kQvrAddArray = 1,
  kQvrAddExtendedArray = 2,
};
constexpr uint8_t kQvrRaidSpanned = 255;
// The kind byte of an array that is a hidden part of an extended array.
constexpr uint8_t kQvrArrayPart = 0xFE;

// Request of command 187: the devices that join the array, which then runs
// an expand job.
//  off size field
//    0   2  device count n
//    2   2  reserved, zero
//    4  4n  device tags, u32 each
struct QvrExpandRequest {
  uint16_t deviceCount;
  uint16_t reserved2;
};
static_assert(sizeof(QvrExpandRequest) == 4, "expand request is 4 bytes");

// Request of command 88: one SCSI command for the device, 18 bytes.
//  off size field
//    0   1  CDB length, 1..12
//    1  12  CDB
//   13   1  reserved, zero
//   14   2  time-out in seconds
//   16   2  data-in bytes wanted, at most kQvrPassThroughDataMax
// Reply: u8 SCSI status, u8 reserved, u16 data-in bytes n, n bytes.
struct QvrPassThroughRequest {
  uint8_t cdbLength;
  uint8_t cdb[12];
  uint8_t reserved13;
  uint16_t timeoutSeconds;
  uint16_t dataWanted;
};
static_assert(sizeof(QvrPassThroughRequest) == 18, "pass-through request is 18 bytes");
static_assert(offsetof(QvrPassThroughRequest, timeoutSeconds) == 14, "pass-through request layout");
constexpr uint16_t kQvrPassThroughDataMax = 252;
constexpr size_t kQvrPassThroughReplyHead = 4;

// Log block (command 101): u8 header, u8 header, u16 total length of the
// entries, then entries {u16 type word (bits 12-15 flags, 0xF000 the end
// entry), u8 entry byte, u8 data length n, n data bytes}.
constexpr size_t kQvrLogHeaderBytes = 4;
constexpr size_t kQvrLogEntryHeaderBytes = 4;
