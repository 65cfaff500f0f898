// Records of the SAF-TE enclosure library: the SCSI request an enclosure
// device's send function takes, the notification a status change becomes,
// the enclosure device the library works on, and the layouts of the
// processor's inquiry data, configuration page and status page.
//
// Inquiry data (54 bytes; bytes 36..53 are the processor's own):
//    0  peripheral byte: qualifier in bits 5-7, device type in bits 0-4
//       (3: a processor)
//    2  ANSI version in bits 0-2
//    3  response data format in bits 0-3
//    8  vendor (8), 16 product (16), 32 revision (4)
//   44  "SAF-TE"
//   50  interface version text, "1.00"
//
// Configuration page (READ BUFFER, buffer 0, 64 bytes; counts are bytes):
//    0  fans                  (at most 16)
//    1  power supplies        (at most 16)
//    2  device slots          (at most 32)
//    3  door locks            (0 or 1)
//    4  temperature sensors   (at most 15)
//    5  speakers              (0 or 1)
//    6  temperature warning threshold, degrees Celsius
//    7  temperature critical threshold, degrees Celsius
//    8..63 zero
//
// Status page (READ BUFFER, buffer 1), in this order:
//    one byte per fan:            0 operational, 1 malfunctioning,
//                                 2 not installed, 0x80 unknown
//    one byte per power supply:   0x00 on, 0x01 off, 0x10 malfunctioning
//                                 while on, 0x11 while off, 0x20 not
//                                 installed, 0x21 installed without a
//                                 report, 0x80 unknown
//    one byte per slot:           the SCSI id of the slot
//    one byte, the door lock:     0 locked, 1 unlocked, 0x80 unknown
//    one byte, the speaker:       0 off or none, 1 sounding, 0x80 unknown
//    one byte per sensor:         temperature in degrees Celsius + 10
//    two bytes of warning bits:   bit n of the first for sensor n (0-7),
//                                 bit n of the second for sensor 8 + n
//                                 (0-6); bit 7 of the second: the
//                                 enclosure is above its critical
//                                 temperature
//    four bytes per slot:         byte 0 the flags the host set (bit 0
//                                 fault, bit 1 identify, bit 2 rebuild),
//                                 bytes 1-2 zero, byte 3 the slot's state
//                                 (bit 0 a device is inserted, bit 1 ready
//                                 for insertion or removal, bit 2 prepared
//                                 for operation)
#pragma once

#include <cstddef>
#include <cstdint>

#include "family_services.h"

struct EnclosureMgtRequest;

// Enclosure-layer statuses.
namespace safte {
constexpr uint32_t kOk = 0;
constexpr uint32_t kNoRegistration = 0xff000;   // not found, or already present
constexpr uint32_t kBadStatusValue = 0xff001;
constexpr uint32_t kNotSafte = 0xff004;
constexpr uint32_t kScsiFailed = 0xff007;
constexpr uint32_t kNoMemory = 0xff00b;
constexpr uint32_t kWrongTypeLow = 0xff00c;     // device type below 32
constexpr uint32_t kWrongTypeHigh = 0xff00d;    // 32 and above
constexpr uint32_t kMissingArgument = 0xff00e;
constexpr uint32_t kNoCallback = 0xff00f;
constexpr uint32_t kNoOperation = 0xff010;
constexpr uint32_t kBufferTooSmall = 0xff040;

constexpr uint32_t kOperationCount = 24;

// Buffer sizes of the device record.
constexpr uint32_t kInquiryBytes = 54;
constexpr uint32_t kStandardInquiryBytes = 36;
constexpr uint32_t kConfigurationBytes = 65;
constexpr uint32_t kStatusBytes = 269;
constexpr uint32_t kPageRequestBytes = 64;  // allocation length of a page read
constexpr uint32_t kListBytes = 16;         // a WRITE BUFFER list
constexpr uint32_t kLongListBytes = 64;     // the lists of operations 8-11
constexpr uint32_t kDiagnosticBytes = 16;
constexpr uint32_t kWorkBytes = 512;

// Element limits of a configuration page.
constexpr uint8_t kMaxFans = 16;
constexpr uint8_t kMaxSupplies = 16;
constexpr uint8_t kMaxSlots = 32;
constexpr uint8_t kMaxSensors = 15;

// Processor buffers.
constexpr uint8_t kBufferConfiguration = 0;
constexpr uint8_t kBufferStatus = 1;
constexpr uint8_t kBufferSlotFlags = 2;   // the flags the host set, one byte per slot
constexpr uint8_t kBufferThresholds = 3;  // the temperature thresholds

// WRITE BUFFER actions (the list's first byte).
constexpr uint8_t kActionSlotFlags = 0x10;    // one flag byte per slot
constexpr uint8_t kActionThresholds = 0x11;   // warning, critical degrees
constexpr uint8_t kActionGlobalFlags = 0x13;  // two flag bytes
constexpr uint8_t kActionSlotValue = 0x15;    // a 24-bit value: slot, flags

// Global flags, first byte.
constexpr uint8_t kGlobalSilenceAlarm = 0x01;
// Flags the host sets on a slot.
constexpr uint8_t kSlotFault = 0x01;
constexpr uint8_t kSlotIdentify = 0x02;
constexpr uint8_t kSlotRebuild = 0x04;
// State bits the processor reports for a slot.
constexpr uint8_t kSlotInserted = 0x01;
constexpr uint8_t kSlotReady = 0x02;
constexpr uint8_t kSlotPrepared = 0x04;
constexpr uint8_t kEnclosureTooHot = 0x80;  // bit 7 of the second warning byte

// Status values of the elements.
constexpr uint8_t kFanOperational = 0, kFanFailed = 1, kFanNotInstalled = 2;
constexpr uint8_t kSupplyOn = 0x00, kSupplyOff = 0x01, kSupplyFailedOn = 0x10, kSupplyFailedOff = 0x11,
                  kSupplyAbsent = 0x20, kSupplySilent = 0x21;
constexpr uint8_t kDoorLocked = 0, kDoorUnlocked = 1;
constexpr uint8_t kSpeakerOff = 0, kSpeakerOn = 1;
constexpr uint8_t kUnknown = 0x80;
constexpr uint8_t kTemperatureOffset = 10;
}  // namespace safte

// Notification codes.
namespace saftecode {
constexpr uint32_t kFanOperational = 61697, kFanFailed = 61698, kFanNotInstalled = 61699, kFanUnknown = 61700;
constexpr uint32_t kSupplyOn = 61701, kSupplyOff = 61702, kSupplyFailedOn = 61703, kSupplyFailedOff = 61704,
                   kSupplyAbsent = 61705, kSupplySilent = 61706, kSupplyUnknown = 61707;
constexpr uint32_t kNotAnswering = 61710;      // a poll's SCSI command failed
constexpr uint32_t kAnswering = 61711;         // the first good poll after a failed one
constexpr uint32_t kDoorLocked = 61712, kDoorUnlocked = 61713, kDoorUnknown = 61714;
constexpr uint32_t kSensorAlert = 61715;       // a sensor went above its warning threshold
constexpr uint32_t kAlarmOn = 61716;
constexpr uint32_t kAlarmOff = 61717;
constexpr uint32_t kSlotInserted = 61720;      // argument 1: the slot's SCSI id
constexpr uint32_t kSlotRemoved = 61721;
constexpr uint32_t kSlotChanged = 61722;       // argument 1: state bits, 2: host flags
constexpr uint32_t kPageRefused = 61724;       // a status page that breaks the layout
constexpr uint32_t kIdentified = 61727;
constexpr uint32_t kSensorNormal = 61729;
constexpr uint32_t kTooHot = 61730;
constexpr uint32_t kNotTooHot = 61731;
constexpr uint32_t kStatusRead = 0;            // operation 14: a status page was read
}  // namespace saftecode

// One SCSI request for an enclosure device's send function.
struct SafteScsiRequest {
  uint32_t targetHandle;
  uint32_t kind;       // always 5
  const uint8_t* cdb;
  uint32_t cdbLength;  // 6 or 10
  uint32_t direction;  // 0 read, 1 write
  uint32_t dataLength;
  uint8_t* data;
};
constexpr uint32_t kSafteRequestKind = 5;
constexpr uint32_t kSafteRead = 0;
constexpr uint32_t kSafteWrite = 1;

// A status change as the device's notification function and the
// registered callback receive it (20 bytes).
struct SafteNotification {
  uint32_t device;  // the enclosure object's handle
  uint32_t code;
  uint32_t argument[3];
};
static_assert(sizeof(SafteNotification) == 20, "SafteNotification is 20 bytes");

struct EnclosureDevice;
// 0 when the device carried out the request, anything else when it did not.
using SafteSendFn = uint32_t (*)(EnclosureDevice* device, SafteScsiRequest* request);
// The controller API's enclosure pass-through: 0, or the API's status.
using SaftePassThroughFn = uint32_t (*)(EnclosureDevice* device, EnclosureMgtRequest* request, void* buffer,
                                        uint32_t bufferBytes);
using SafteNotifyFn = void (*)(EnclosureDevice* device, const SafteNotification* notification);

// The enclosure device the library reads and writes. The enclosure manager
// owns it; the library owns the buffers it allocates (operation 21 frees
// them).
struct EnclosureDevice {
  // SCSI address block.
  uint32_t targetHandle = 0;
  uint8_t lun = 0;
  SafteSendFn send = nullptr;               // the SCSI path
  SaftePassThroughFn passThrough = nullptr; // the controller API's path
  SafteNotifyFn notify = nullptr;
  uint8_t interfaceId = 0;                  // interface bit of the registrations
  uint8_t familyId = 0;
  uint32_t handle = 0;                      // the enclosure object
  uint8_t* inquiry = nullptr;
  uint32_t inquiryLength = 0;
  uint8_t* configuration = nullptr;
  uint32_t configurationLength = 0;
  uint8_t* status = nullptr;
  uint32_t statusLength = 0;
  uint8_t* work = nullptr;
  uint32_t workLength = 0;
  char vendor[9] = {};
  char product[17] = {};
  char revision[5] = {};
  uint32_t pollFailure = 0;                 // status of the last failed poll, 0 after a good one
  void* context = nullptr;                  // the manager's own data
};

// What a configuration page says about the status page.
struct SafteLayout {
  uint8_t fans = 0;
  uint8_t supplies = 0;
  uint8_t slots = 0;
  uint8_t doors = 0;
  uint8_t sensors = 0;
  uint8_t speakers = 0;
  uint8_t warningDegrees = 0;
  uint8_t criticalDegrees = 0;
  // Offsets within the status page.
  uint32_t supplyAt = 0;
  uint32_t slotIdAt = 0;
  uint32_t doorAt = 0;
  uint32_t speakerAt = 0;
  uint32_t sensorAt = 0;
  uint32_t warningAt = 0;
  uint32_t slotTableAt = 0;
  uint32_t pageBytes = 0;
};
constexpr uint32_t kSafteSlotEntryBytes = 4;
constexpr uint32_t kSafteSlotStateByte = 3;  // within a slot entry
