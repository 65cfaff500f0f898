// Publication of the configuration records as client objects: adapters,
// channels, devices and enclosures on the physical side; spares, arrays,
// partitioned arrays, their sub-arrays and members, and logical devices on
// the logical side. Every object gets an EngHandleRecord ("TAB0") that ties
// it to the record behind it; the information callbacks fill the client's
// ComponentRecord from those records. Every republication purges and
// recreates all objects; the object manager gives objects published again
// under the same owner, type and key their previous handles.
#pragma once

#include <cstdint>

#include "component_record.h"
#include "config_records.h"
#include "eng_handle_record.h"

// Publication flag that keeps the configuration generation stamp.
constexpr uint8_t kPublishKeepStamp = 10;

// Takes the engine's owner id on first use, purges the engine's objects,
// advances the generation (unless flag is 10) and publishes the physical
// and then the logical objects of every slot. 0, or 1 at the first refusal
// (what was published so far stays until the next purge).
uint32_t PublishEngineObjects(uint8_t flag);
// Publishes without purging or advancing the generation.
uint32_t EngPublishAll();
// Drops every handle record and the owner id (service stop, tests).
void EngPublicationReset();
uint32_t EngOwnerId();

// A new handle record at the end of the list; null when memory runs out.
// Location words not given are 0xffffffff.
struct EngLocation {
  uint32_t slot = kNotApplicable;
  uint32_t adapter = kNotApplicable;
  uint32_t channel = kNotApplicable;
  uint32_t arrayId = kNotApplicable;
  uint32_t target = kNotApplicable;
  uint32_t lun = kNotApplicable;
  uint32_t spareIndex = kNotApplicable;
  uint32_t memberIndex = kNotApplicable;
};
EngHandleRecord* EngNewHandleRecord(const EngLocation& where, uint32_t type, uint32_t owner, void* record);
// Drops the handle records of one family slot (shutdown of its family).
void EngDropSlotHandleRecords(uint8_t slot);

// Look-ups; each answers null or 0 when there is nothing.
EngHandleRecord* EngFindHandleRecord(const void* record, uint32_t type);
uint32_t EngObjectHandleOfRecord(uint32_t type, const void* record);
uint32_t EngArrayHandleBySlot(uint8_t slot, uint8_t adapter, uint32_t arraySlot);
void* EngRecordOfObject(uint32_t type, uint32_t handle);
ArrayRecord* EngArrayOfObject(uint32_t handle);
MemberEntry* EngMemberOfObject(uint32_t handle);
DeviceRecord* EngDeviceOfObject(uint32_t handle);
DeviceRecord* EngDeviceOfLogical(uint32_t handle);
uint32_t EngArrayObjectHandle(uint32_t type, uint8_t slot, uint8_t adapter, uint16_t arrayId);
uint32_t EngChannelObjectHandle(uint32_t type, uint8_t slot, uint8_t adapter, uint8_t channel);
uint32_t EngDeviceObjectHandle(uint32_t type, uint8_t slot, uint8_t adapter, uint8_t channel, uint8_t target,
                               uint8_t lun);
uint32_t EngAdapterObjectHandle(uint8_t slot, uint8_t adapter);
// The array id of an array object's handle record: a top-level array's
// record keeps its array slot, the array knows its id.
uint16_t EngArrayIdOf(const EngHandleRecord& record);

// Information callbacks: 0, 0x4000d for a record they do not serve, 0x4000b
// when a member's or spare's device or device object is missing.
uint32_t EngPhysicalObjectInfo(ComponentRecord* info, uint32_t type, void* record, uint32_t handle);
uint32_t EngLogicalObjectInfo(ComponentRecord* info, uint32_t type, void* record, uint32_t handle);
