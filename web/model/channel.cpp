#include "channel.h"

#include "controller.h"
#include "device.h"
#include "enclosure.h"
#include "model-lists.h"

namespace {

// Bus width (bits) and highest transfer rate (bytes per second) of each
// channel type; any other type has neither.
struct ChannelSpeed {
  uint32_t type;
  uint32_t width;
  uint64_t rate;
};

constexpr ChannelSpeed kChannelSpeeds[] = {
    {0x0, 8, 5242880},          {0x2, 8, 10485760},         {0x3, 16, 20971520},       {0x4, 8, 20971520},
    {0x5, 16, 41943040},        {0x8, 8, 41943040},         {0x9, 16, 83886080},       {0x11, 16, 167772160},
    {0x21, 16, 335544320},      {0x41, 16, 671088640},      {0x10001, 16, 104857600},  {0x10002, 16, 139460608},
    {0x20000, 1, 104857600},    {0x20002, 1, 209715200},    {0x30001, 1, 157286400},   {0x30002, 1, 314572800},
    {0x40001, 1, 104857600},    {0x40002, 1, 1048576000},   {0x50001, 1, 314572800},
};

// The sort key of a device on its channel.
uint32_t AddressKey(const KestDevice_C* device) { return (device->DeviceAddress() << 16) | device->Lun(); }

}  // namespace

KestChannel_C::KestChannel_C(KestController_C* controller, KEST_CHANNEL_T type, uint32_t number)
    : KestManagedObject_C(controller != nullptr ? controller->Manager_P() : nullptr, KEST_OBJ_CHANNEL),
      controller_P(controller),
      channelType(type),
      channelNum(number) {
  for (const ChannelSpeed& speed : kChannelSpeeds) {
    if (speed.type == static_cast<uint32_t>(type)) {
      busWidth = speed.width;
      maxTransferRate = speed.rate;
      break;
    }
  }
}

KestChannel_C::~KestChannel_C() {
  KestDeleteAll(devices);
  serialDevices.RemoveAll();
}

void KestChannel_C::AddTaskToParent(KestTask_C* task) {
  if (controller_P != nullptr) controller_P->AddTask(task, true);
}

void KestChannel_C::RemTaskFromParent(KestTask_C* task) {
  if (controller_P != nullptr) controller_P->RemTask(task, true);
}

KestDevice_C* KestChannel_C::NewDevice(KEST_DEVICE_T kind, int enclosureKind) {
  auto* device = new KestDevice_C(this, kind);
  devices.InsertBack(device);
  if (IsSATAorSAS() && controller_P != nullptr && !controller_P->Channels().IsEmpty()) {
    KestChannel_C* first = controller_P->Channels()[0];
    if (first->ObjectId() != ObjectId()) first->serialDevices.InsertBack(device);
  }
  if (enclosureKind != 0) device->ExposeEnclosure(enclosureKind);
  return device;
}

void KestChannel_C::SortById() {
  const long n = static_cast<long>(devices.NumEntries());
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (long i = 0; i + 1 < n; ++i) {
      if (AddressKey(devices[i]) > AddressKey(devices[i + 1])) {
        KestDevice_C* first = devices[i];
        devices[i] = devices[i + 1];
        devices[i + 1] = first;
        swapped = true;
      }
    }
  }
}

void KestChannel_C::SetClustered() {
  if (controller_P != nullptr && controller_P->IsClusterCapable()) flags |= kClustered;
}

void KestChannel_C::SetIOPaused() {
  flags |= kIOPaused;
  SetStatus(KEST_STATUS_WARNING);
}

void KestChannel_C::ClrIOPaused() {
  flags &= ~static_cast<uint32_t>(kIOPaused);
  SetStatus(KEST_STATUS_OPTIMAL);
}
