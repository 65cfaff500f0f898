// Calls the service core makes into the controller-family back-ends and the
// enclosure manager. The back-ends provide them; until one is built the
// stand-ins in family_services_stub.cpp answer as if no family were present.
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

// Notification registrations of the families with the enclosure manager:
// the callback hears the changes of enclosures on the family's channels
// (interface bit 2: SCSI enclosures).
using EnclosureNotifyFn = uint32_t (*)(void* notice);
void EncRegisterNotification(uint8_t familyId, uint32_t interfaceBit, EnclosureNotifyFn callback);
void EncUnregisterNotification(uint8_t familyId, uint32_t interfaceBit);
bool EncNotificationRegistered(uint8_t familyId, uint32_t interfaceBit);

// A notice list of a controller event: one node per device object the
// event concerns, with the notice codes ORed. The enclosure manager hands
// it to every open enclosure interface; the caller frees the list.
struct EncNotifyNode {
  uint32_t deviceHandle;
  uint32_t code;
  EncNotifyNode* next;
};
void EncDispatchControllerEvent(const EncNotifyNode* list);
// What the stand-in was handed: the nodes of every list, in order.
struct EncNotice {
  uint32_t deviceHandle;
  uint32_t code;
};
const EncNotice* EncNotices(size_t* count);
void EncClearNotices();

// A controller event that concerns enclosures, handed to every open
// enclosure interface: a 240-byte block, zeroed by the sender.
//   0  u32 source: 2 for the controller API's events
//   4  u32 family id of the sender (9 for the controller-API family)
//   8  u8  family slot
//   9  u8  adapter index
//  12  the first 64 bytes of the API event record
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

// Information callback of enclosure objects (type 11).
struct ComponentRecord;
uint32_t EncObjectInfo(ComponentRecord* info, uint32_t type, void* record, uint32_t handle);

// Enclosure command on an enclosure object (request 59); the payload is the
// request record's payload area. Returns the reply status.
uint32_t EncPassThroughRequest(uint8_t* payload);
