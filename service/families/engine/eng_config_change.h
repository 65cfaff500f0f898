// Configuration changes: the one place where a back-end reports that the
// configuration of a family slot changed. The family rediscovers its
// controllers, the client objects are published again, the scheduler's
// tasks get the new generation stamp and one class-5 internal event names
// the change. Also the adapter start events of a family that starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "config_records.h"

// Change kinds and the messages of the service catalog they post.
enum ConfigChangeKind : uint16_t {
  kChangeMemberReplaced = 6,   // 28: a member was replaced
  kChangeSpareTaken = 7,       // 29
  kChangeArrayDrive = 8,       // 27
  kChangeDrive = 9,            // 30
  kChangeDriveAdded = 10,      // 40
  kChangeDriveRemoved = 11,    // 41
  kChangeArrayCreated = 16,    // 36
  kChangeArrayDeleted = 17,    // 31
  kChangeArrayFailed = 19,     // 15, critical
  kChangeArrayRenamed = 20,    // 83
  kChangeArrayProgress = 26,   // 7
  kChangeRescan = 27,          // 69
  kChangeNotice = 48,          // 69, or 82 once after EngArmChangeNotice
  kChangeArrayReady = 51,      // 48
  kChangeArrayState = 52,      // 92, not posted when the array's flag byte is 0
  kChangeSpares = 55,          // 69
};

// The change record, filled by the caller (12 bytes); it travels with the
// event as its detail.
#pragma pack(push, 1)
struct ConfigChangeRecord {
  uint8_t slot;
  uint8_t adapter;
  uint16_t arrayId;
  uint8_t channel;
  uint8_t target;
  uint8_t lun;
  uint8_t index;   // member or spare index
  uint16_t kind;   // ConfigChangeKind
  uint8_t values[2];  // two numbers of kind 26
};
#pragma pack(pop)
static_assert(sizeof(ConfigChangeRecord) == 12, "change record is 12 bytes");
static_assert(offsetof(ConfigChangeRecord, kind) == 8, "change record layout");

constexpr uint16_t kEventClassConfigChange = 5;
constexpr uint16_t kEventClassAdapter = 6;

// Sends CMD_DISCOVER to the family of a slot; the status is not looked at.
void FamilyRediscover(uint8_t slot);
// A null record does nothing. `named`, when given, runs on the records the
// rediscovery brought, before the event is built, for a change whose array
// only those records hold (a created array): it puts that array's id into
// the change.
void EngHandleConfigChange(const ConfigChangeRecord* change, uint8_t publicationArgument,
                           const std::function<void(ConfigChangeRecord&)>& named = {});
// A change that names no more than its slot, adapter, array id and kind.
void EngAnnounceChange(uint8_t slot, uint8_t adapter, uint16_t arrayId, uint16_t kind);
// One class-6 event per present adapter whose start value is set.
void PostAdapterStartEvents();
// The next kind-48 change posts message 82 instead of 69, once.
void EngArmChangeNotice();

// The device record of the change's array member, and of the adapter's
// spare entry (the change's index into the spare list, as it was when the
// change was made); null when there is none.
DeviceRecord* EngMemberDeviceRecord(const ConfigChangeRecord& change);
DeviceRecord* EngSpareDeviceRecord(const ConfigChangeRecord& change);
