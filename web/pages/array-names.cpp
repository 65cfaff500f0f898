// The names of arrays as the actions and wizards weigh them.
#include <cstring>

#include "controller.h"
#include "device.h"
#include "kest-content.h"
#include "kest-system.h"

bool KestFullContent_C::IsUniqueArrayName(const char* name) {
  // Every logical device, legs included; an array whose creation failed
  // holds no name.
  const PtrArray_TC<KestController_C>& controllers = system_P->Controllers();
  for (long c = 0; c < static_cast<long>(controllers.NumEntries()); ++c) {
    const PtrArray_TC<KestDevice_C>& devices = controllers[c]->LogDevices();
    for (long d = 0; d < static_cast<long>(devices.NumEntries()); ++d) {
      if (devices[d]->IsCreateFailed()) continue;
      if (std::strcmp(devices[d]->Name_P(), name) == 0) return false;
    }
  }
  return true;
}
