/*
 * Owns the controllers of one system and recomputes what is derived from its tree. UpdateConfig
 * takes the model lock, lets the handler synchronise the tree unless that is to be skipped, and
 * then runs several passes over drives and arrays. Status polls take the same lock, so they do not
 * run in the middle of such an update.
 */
#include "kest-system.h"

#include "channel.h"
#include "controller.h"
#include "device.h"
#include "kest-handler.h"
#include "kest-manager.h"
#include "model-lists.h"
#include "segment.h"
#include "text-field.h"

KestSystem_C::KestSystem_C(KestManager_C* manager, const char* name)
    : KestManagedObject_C(manager, KEST_OBJ_SYSTEM), modelLock_P(IntraProcessMutex_C::Alloc()) {
  KestCopyText(this->name, name);
}

KestSystem_C::~KestSystem_C() {
  // The tree is taken down first, while the model lock still exists.
  DeleteConfig();
  delete modelLock_P;
}

void KestSystem_C::SetName(const char* text) { KestCopyText(name, text); }

KestController_C* KestSystem_C::NewController() {
  auto* controller = new KestController_C(this);
  // The number is the list length before the insertion, so controllers count from 0 in the order
  // they are made.
  controller->SetControllerNum(controllers.NumEntries());
  controllers.InsertBack(controller);
  return controller;
}

// Takes no lock itself; KestManager_C::Disconnect calls it with the model lock held.
void KestSystem_C::DeleteConfig() {
  KestDeleteAll(controllers);
  DeleteAllTasks();
}

KestTask_C* KestSystem_C::GetTask(uint32_t taskId) const {
  for (long i = 0; i < static_cast<long>(TaskList().NumEntries()); ++i) {
    if (TaskList()[i]->TaskId() == taskId) return TaskList()[i];
  }
  return nullptr;
}

uint32_t KestSystem_C::UpdateStatus() {
  KestHandler_C* handler = Manager_P() != nullptr ? Manager_P()->Handler_P() : nullptr;
  // Having no manager or no handler counts as success, as there is nothing to ask.
  if (handler == nullptr) return KEST_HANDLER_OK;
  MutexGrabber_C lock(*modelLock_P);
  return handler->UpdateStatus(this);
}

void KestSystem_C::UpdateConfig() {
  MutexGrabber_C lock(*modelLock_P);
  updateConfigLocked();
}

namespace {

template <typename OP>
void ForEachPhysical(KestController_C* controller, OP op) {
  KestForEach(controller->Channels(), [&](KestChannel_C* channel) { KestForEach(channel->Devices(), op); });
}

// For an array, having any segment means another array is built on it; callers rely on this to
// read Segments()[0] afterwards.
bool IsUsedByAnotherArray(const KestDevice_C* device) { return !device->Segments().IsEmpty(); }

}  // namespace

// The order of the passes matters: the display segments of every physical
// device exist before the protection sizes and the spare coverage are
// computed from them.
void KestSystem_C::updateConfigLocked() {
  // The maximum is rebuilt from zero: drives of 100, 300 and 200 give 300, and once the 300 is
  // gone the next run gives 200.
  largestPhyDevice = 0;
  // Connect sets this flag after a fresh build. It works once, and the passes below run in either
  // case, since they fill in the derived data.
  if (SkipUpdate()) {
    ClrSkipUpdate();
  } else {
    // Cleared ahead of SyncConfig, so that a change flagged while it runs is still marked
    // afterwards.
    configMgr.ClrConfigChanged();
    configMgr.ClrChangeNotifySent();
    KestHandler_C* handler = Manager_P() != nullptr ? Manager_P()->Handler_P() : nullptr;
    if (handler != nullptr) handler->SyncConfig(this);
  }

  // Clustering of the controllers, device order, the largest device.
  KestForEach(controllers, [&](KestController_C* controller) {
    // Cleared first, because the loop can only set the mark: one clustered channel is enough.
    controller->ClrAnyChanClustered();
    KestForEach(controller->Channels(), [&](KestChannel_C* channel) {
      if (channel->IsClustered()) controller->SetAnyChanClustered();
      channel->SortById();
      KestForEach(channel->Devices(), [&](KestDevice_C* device) {
        if (device->Size() > largestPhyDevice) largestPhyDevice = device->Size();
      });
    });
  });

  KestForEach(controllers, [](KestController_C* controller) {
    ForEachPhysical(controller, [](KestDevice_C* device) { device->UpdateSegments(); });
  });

  // Arrays: display segments, clustering, protection sizes, leg names.
  KestForEach(controllers, [](KestController_C* controller) {
    controller->SetSmallestProtectionSize(0);
    KestForEach(controller->LogDevices(), [](KestDevice_C* device) {
      device->UpdateSegments();
      device->UpdateClusterInfo();
      // Old entries go for every array, but only arrays not used by another have their criteria
      // computed again.
      device->Protection().RemoveAll();
      if (!IsUsedByAnotherArray(device)) {
        device->ComputeProtectionCriteria();
      } else if (device->Name_P()[0] == 0 && device->Segments()[0]->User_P() != nullptr) {
        device->NameFromParent(device->Segments()[0]->User_P());
      }
    });
  });

  // Drives: clustering and what each spare covers.
  KestForEach(controllers, [](KestController_C* controller) {
    ForEachPhysical(controller, [&](KestDevice_C* device) {
      device->UpdateClusterInfo();
      if (device->IsSpare()) device->UpdateSpareCoverage(controller);
    });
  });

  // Display order of the arrays.
  KestForEach(controllers, [](KestController_C* controller) {
    // Without this, each update would insert the same arrays again. Every array then lands in
    // exactly one of the two lists.
    controller->ClearArrayLists();
    KestForEach(controller->LogDevices(), [&](KestDevice_C* device) {
      if (!IsUsedByAnotherArray(device)) {
        controller->InsertTopArray(device);
      } else {
        controller->InsertSecArray(device);
      }
    });
  });
}
