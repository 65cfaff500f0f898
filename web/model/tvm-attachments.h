// What the service-backed handler attaches to the model's objects: the
// service's handles and indexes behind each controller, channel, device and
// task. Every word is 0 until the handler fills it.
#pragma once

#include <cstdint>

#include "kest-handler.h"

class KestController_C;
class KestChannel_C;
class KestDevice_C;
class KestTask_C;

class KestTVMCtrlInfo_C : public KestHandlerAttachment_C {
 public:
  KestTVMCtrlInfo_C() : KestHandlerAttachment_C(0) {}
  uint32_t index = 0;   // of its record in the physical component list
  uint32_t unused = 0;
  uint32_t family = 0;  // the controller record's family byte
};

class KestTVMChanInfo_C : public KestHandlerAttachment_C {
 public:
  KestTVMChanInfo_C() : KestHandlerAttachment_C(0) {}
  uint32_t handle = 0;  // the channel record's own handle
};

class KestTVMDevInfo_C : public KestHandlerAttachment_C {
 public:
  // Migration roles.
  static constexpr uint32_t kNoMigration = 0;
  static constexpr uint32_t kSourceLayout = 2;
  static constexpr uint32_t kTargetLayout = 3;

  KestTVMDevInfo_C() : KestHandlerAttachment_C(0) {}
  uint32_t physicalHandle = 0;  // a disk's own handle, or the disk behind a spare
  uint32_t logicalIndex = 0;    // of an array's or spare's record in the logical list
  uint32_t arrayNumber = 0;     // the number array and spare operations name
  uint32_t migrationRole = kNoMigration;
  uint32_t extendedIndex = 0;   // the owning extended array's logical index
};

class KestTVMTaskInfo_C : public KestHandlerAttachment_C {
 public:
  KestTVMTaskInfo_C() : KestHandlerAttachment_C(0) {}
  uint32_t walkCursor = 0;  // where the job walk found it
  uint32_t jobTag = 0;      // the job that abort, delete, priority and progress requests name
  uint32_t progress = 0;    // the last progress read
};

// The attachment of an object as its class (unchecked), null when none.
KestTVMCtrlInfo_C* TVMCtrlInfo(const KestController_C* controller);
KestTVMChanInfo_C* TVMChanInfo(const KestChannel_C* channel);
KestTVMDevInfo_C* TVMDevInfo(const KestDevice_C* device);
KestTVMTaskInfo_C* TVMTaskInfo(const KestTask_C* task);
