// The enclosure manager: opens the enclosure interfaces torvn.ini enables,
// keeps one EnclosureDevice for each published enclosure object (type 11)
// and polls each with a scheduler task, re-reads the enclosures after every
// configuration change, turns the library's notifications into service
// events, and carries the enclosure requests of the clients (request 59,
// the slots of BLINK_DEVICES) and the families' enclosure events. The calls
// the service core and the families make are declared in
// family_services.h. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "eng_handle_record.h"
#include "safte_library.h"

// How the manager reaches the enclosure processors of one controller
// family: the library its devices speak, and how a device is bound to an
// enclosure object (its address block and its send or pass-through
// function): 0, or a status when the object cannot be reached this way
// (0xff007: the controller did not answer).
struct EnclosurePath {
  uint8_t familyId = 0;
  SafteLibraryFn library = nullptr;
  uint32_t (*open)(EnclosureDevice& device, const EngHandleRecord& object) = nullptr;
};
// Puts a path in place of the family's own (tests point one at a simulated
// processor); EncRemovePath goes back to the built-in one.
void EncSetPath(const EnclosurePath& path);
void EncRemovePath(uint8_t familyId);

// The record's state word (+14).
constexpr uint32_t kEncStateGood = 0;
constexpr uint32_t kEncStateNoAnswer = 1;  // the processor stopped answering or sends a broken page
constexpr uint32_t kEncStateFault = 2;     // a fan or supply failed, or a temperature is out of range

// Commands of request 59.
constexpr uint32_t kEncCommandSilenceAlarm = 1;

constexpr uint32_t kEncDefaultPollSeconds = 5;  // also the period a setting of 0 gives
constexpr uint32_t kEncIdentifySeconds = 60;    // a slot identifies for so long after BLINK_DEVICES

// Messages of the service catalog.
constexpr uint32_t kMsgDecFaultUnavailable = 200;

// What the manager holds of one enclosure object (null when none).
const EnclosureDevice* EncDeviceOfObject(uint32_t handle);
// 0 once the enclosure was identified, else the library's status.
uint32_t EncIdentifyStatus(uint32_t handle);
uint32_t EncPollingTaskTag(uint32_t handle);
uint32_t EncStateOf(uint32_t handle);
size_t EncEnclosureCount();
// The enclosures again: new objects are identified and polled, gone ones
// released (the work of the bus subscription).
void EncRescan();
