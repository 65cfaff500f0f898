// The status readers of the service-backed handler: each reads one of the
// service's component records into the model object it describes. The
// model build (Populate) and the status refresh (UpdateStatus) share them.
#pragma once

#include <cstdint>

#include "tvm-connection.h"

class KestController_C;
class KestChannel_C;
class KestDevice_C;
class KestManagedObject_C;
class KestSystem_C;
class KestTask_C;
class KestTvmRecord_C;

namespace tvmstatus {

// A disk's state and SMART warning.
void GetDriveStatus(KestDevice_C* device, const KestTvmRecord_C& record);
// An array's (6) or extended array's (12) state, task end and write cache.
void GetArrayStatus(KestDevice_C* device, const KestTvmRecord_C& record);
void GetExtArrayStatus(KestDevice_C* device, const KestTvmRecord_C& record);
// Marks the array's segment on the record's disk impacted or not.
void GetSegmentStatus(const TVMConnection& connection, KestController_C* controller, const _component_list* segment);
// The battery's state from the controller record's state byte, and its
// capacities.
void GetBatteryStatus(KestController_C* controller, uint32_t state, const KestTvmRecord_C& record);
// Degrees Celsius in degrees Fahrenheit, to the nearest degree.
int KestFahrenheit(int celsius);
// The enclosure parts of an enclosure record: made on a new enclosure
// device (create), or their states refreshed on an existing one. Part bytes
// and slot flags that would lie outside the record are skipped with a
// debug line.
void ReadEnclosureParts(KestDevice_C* device, KestChannel_C* channel, const KestTvmRecord_C& record, bool create);

}  // namespace tvmstatus

// Walks of the service's lists and of the model, shared by the handler's
// modules.
namespace tvmlist {

// The first relation of the list with that parent and child; null when none.
const _connection_list* Find(const _connection_list* list, uint32_t parent, uint32_t child);
// The first relation with that child (parent: with that parent).
const _connection_list* FindByChild(const _connection_list* list, uint32_t child);
const _connection_list* FindByParent(const _connection_list* list, uint32_t parent);
// The component with that index; null when none.
_component_list* FindComponent(_component_list* list, uint32_t index);

// The device on a channel of the controller with that physical handle.
KestDevice_C* DeviceByHandle(const KestController_C* controller, uint32_t handle);
// The controller's logical device with that logical index.
KestDevice_C* LogDeviceByIndex(const KestController_C* controller, uint32_t index);
// The controller (by index) a disk's channel hangs from, through the
// physical relations; false when a relation is missing.
bool ControllerOfDisk(const TVMConnection& connection, uint32_t diskHandle, uint32_t& controllerIndex);
// The controller an array (6) or extended array (12) of the logical list
// lies on: through its first member's disk (an extended array's first
// member array's), read with GetLogInfo; false when a relation is missing.
bool ControllerOfArray(TVMConnection& connection, uint32_t arrayIndex, uint32_t& controllerIndex);

// Objects of the system's tree, by object id; null when the tree no longer
// has one (a rebuild makes new objects with new ids). An id of 0 finds
// nothing. With the model lock held.
KestController_C* FindController(const KestSystem_C* system, uint32_t objectId);
KestChannel_C* FindChannel(const KestSystem_C* system, uint32_t objectId);
KestDevice_C* FindDevice(const KestSystem_C* system, uint32_t objectId);
KestTask_C* FindTask(const KestSystem_C* system, uint32_t taskId);
// The object id of an object a caller handed over, when the tree still
// holds it (found by address, so a stale pointer is never read); 0 when
// it does not.
uint32_t IdOf(const KestSystem_C* system, const KestManagedObject_C* object);
uint32_t IdOf(const KestSystem_C* system, const KestTask_C* task);

// Deletes every task of the system and of everything below it (a task is
// listed on its owner and on every object above it, so all go at once).
void ClearTasks(KestSystem_C* system);

// Every physical device of the controller, channel by channel.
template <typename OP>
void ForEachDisk(const KestController_C* controller, OP op);

}  // namespace tvmlist

#include "channel.h"
#include "controller.h"

template <typename OP>
void tvmlist::ForEachDisk(const KestController_C* controller, OP op) {
  for (long c = 0; c < static_cast<long>(controller->Channels().NumEntries()); ++c) {
    const KestChannel_C* channel = controller->Channels()[c];
    for (long d = 0; d < static_cast<long>(channel->Devices().NumEntries()); ++d) op(channel->Devices()[d]);
  }
}
