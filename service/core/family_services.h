// Calls the service core makes into the controller-family back-ends and the
// enclosure manager, and the calls the families make into the enclosure
// manager (service/families).
#pragma once

#include <cstddef>
#include <cstdint>

// Number of family slots that have a busy channel; scheduled tasks wait
// while it is not 0.
uint8_t CountBusyFamilies();

// Republishes the engine families' objects after a successful discovery:
// 0, or 1 when a publication step was refused.
uint32_t PublishEngineObjects(uint8_t flag);

// Releases the engine families' pending command buffer, if one is held,
// before the families are shut down.
void ReleaseEnginePendingBuffer();

// Enclosure manager: started once after the families, stopped by the stop
// sequence before its wait.
void StartEnclosureManager();
void StopEnclosureManager();

// Enclosure notifications of the controller families. A family registers
// its family id with the interface bit of the enclosures it reaches (2:
// SAF-TE) when it starts and unregisters at shutdown; changes the enclosure
// interface finds on that family's enclosures are then handed to the
// callback, EnclosureNotification unless the family brings its own (a null
// callback means EnclosureNotification). Registering a pair twice answers
// 0xff000, as does unregistering one that is not there.
using EncNotificationFn = uint32_t (*)(void* notification);
uint32_t EncRegisterNotification(uint8_t familyId, uint32_t interfaceBit, EncNotificationFn callback);
uint32_t EncUnregisterNotification(uint8_t familyId, uint32_t interfaceBit);
bool EncNotificationRegistered(uint8_t familyId, uint32_t interfaceBit);
// The enclosure manager's callback: turns a notification of the enclosure
// library (a SafteNotification) into a service event.
uint32_t EnclosureNotification(void* notification);

// A controller event that concerns enclosures, handed to every open
// enclosure interface. Two forms:
// - a notification list of the host-RAID event decoding: one node per
//   device, with the device object's handle and the notification bits
//   ORed for it (0x02 the device failed; 0x10 a member of the device's
//   array failed, given to every member; the other bits are announcements
//   that change no slot);
// - a 240-byte block of the controller-API family, zeroed by the sender:
//     0  u32 source: 2 for the controller API's events
//     4  u32 family id of the sender (9 for the controller-API family)
//     8  u8  family slot
//     9  u8  adapter index
//    12  the first 64 bytes of the API event record
struct EncNotifyNode {
  uint32_t deviceHandle;
  uint32_t code;
  EncNotifyNode* next;
};
constexpr uint32_t kEncNotifyDeviceFailed = 0x02;
constexpr uint32_t kEncNotifyMemberFailed = 0x10;
void EncDispatchControllerEvent(const EncNotifyNode* list);

constexpr size_t kEncControllerEventBytes = 240;
namespace enc_event {
constexpr size_t kSource = 0;
constexpr size_t kFamily = 4;
constexpr size_t kSlot = 8;
constexpr size_t kAdapter = 9;
constexpr size_t kRecord = 12;
constexpr size_t kRecordBytes = 64;
constexpr uint32_t kSourceControllerApi = 2;
}  // namespace enc_event
void EncDispatchControllerEvent(const uint8_t* block);

// The nodes of every notification list the manager was handed since the
// last clear, in order (at most 256 are kept): what the families told it.
struct EncNotice {
  uint32_t deviceHandle;
  uint32_t code;
};
const EncNotice* EncNotices(size_t* count);
void EncClearNotices();

// Information callback of enclosure objects (type 11).
struct ComponentRecord;
uint32_t EncObjectInfo(ComponentRecord* info, uint32_t type, void* record, uint32_t handle);

// Identifies (blinks) the enclosure slots of the devices under the object
// a BLINK_DEVICES request names (its payload), before the engine operation
// blinks the devices themselves.
uint32_t EncBlinkDevices(uint8_t* payload);

// Enclosure command on an enclosure object (request 59); the payload is the
// request record's payload area. Returns the reply status.
uint32_t EncPassThroughRequest(uint8_t* payload);
