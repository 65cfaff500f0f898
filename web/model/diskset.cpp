#include "diskset.h"

#include "controller.h"
#include "device.h"
#include "model-lists.h"
#include "text-field.h"

KestDiskset_C::KestDiskset_C(KestController_C* controller, const char* name, bool owned)
    : KestManagedObject_C(controller != nullptr ? controller->Manager_P() : nullptr, KEST_OBJ_DISKSET),
      flags(owned ? static_cast<uint32_t>(kOwned) : 0u),
      controller_P(controller) {
  KestCopyText(this->name, name);
}

void KestDiskset_C::AddDevice(KestDevice_C* device) {
  if (KestIndexById(devices, device->ObjectId()) < 0) devices.InsertBack(device);
  device->SetDiskset_P(this);
}

void KestDiskset_C::RemDevice(KestDevice_C* device) {
  long at = KestIndexById(devices, device->ObjectId());
  if (at >= 0) devices.Remove(at);
  device->SetDiskset_P(nullptr);
}
