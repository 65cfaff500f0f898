// UpdateStatus: the states of an existing model refreshed from the
// service's lists without a rebuild. Whatever the model cannot show without
// one (a disk or an array it does not have, an array it has that the
// service no longer lists, a configuration-change event) sets the system's
// configuration-changed flag, after which the pages rebuild the model.
#include "channel.h"
#include "clock.h"
#include "controller.h"
#include "device.h"
#include "intra-process-mutex.h"
#include "kest-system.h"
#include "model-lists.h"
#include "tvm-handler.h"
#include "tvm-records.h"
#include "tvm-status.h"

namespace {

using tvmlist::FindComponent;

constexpr uint8_t kUnmarked = 0, kMarked = 1;

void ClearMarks(_component_list* list) {
  for (_component_list* n = list; n != nullptr; n = n->next) n->handlerByte = kUnmarked;
}

bool IsNestedType(KEST_LOGICAL_T type) {
  return type == KEST_RAID10 || type == KEST_RAID50 || type == KEST_RAID_VOLUME;
}

class Refresh {
 public:
  Refresh(TVMConnection& c, KestSystem_C* system) : c_(c), system_(system) {}

  void Physical();
  void Logical();
  void Tasks();

 private:
  bool changed() const { return system_->ConfigMgr().IsConfigChanged(); }
  void setChanged() { system_->ConfigMgr().SetConfigChanged(); }
  // A device record of a kind the model shows, on one of its channels.
  bool isShownDisk(const _component_list* n) const;

  TVMConnection& c_;
  KestSystem_C* system_;
};

bool Refresh::isShownDisk(const _component_list* n) const {
  const uint16_t cls = KestTvmRecord_C(n->record).U16(deviceinfo::kClass);
  if (cls > 11 && cls != 31) return false;
  bool onChannel = false;
  KestForEach(system_->Controllers(), [&](KestController_C* controller) {
    KestForEach(controller->Channels(), [&](KestChannel_C* channel) {
      const KestTVMChanInfo_C* info = TVMChanInfo(channel);
      if (info != nullptr && tvmlist::Find(c_.m_physConnList, info->handle, n->index) != nullptr) onChannel = true;
    });
  });
  return onChannel;
}

void Refresh::Physical() {
  if (!c_.GetPhysicalComponents()) return;
  ClearMarks(c_.m_physCompList);
  KestForEach(system_->Controllers(), [&](KestController_C* controller) {
    const KestTVMCtrlInfo_C* info = TVMCtrlInfo(controller);
    if (const _component_list* n = info != nullptr ? FindComponent(c_.m_physCompList, info->index) : nullptr) {
      const KestTvmRecord_C r(n->record);
      tvmstatus::GetBatteryStatus(controller, r.U8(adapterinfo::kBatteryState), r);
    }
    tvmlist::ForEachDisk(controller, [&](KestDevice_C* d) {
      const KestTVMDevInfo_C* dev = TVMDevInfo(d);
      _component_list* n = dev != nullptr ? FindComponent(c_.m_physCompList, dev->physicalHandle) : nullptr;
      if (n == nullptr || KestTvmRecord_C(n->record).Type() != kTvmDevice) return;
      n->handlerByte = kMarked;
      tvmstatus::GetDriveStatus(d, KestTvmRecord_C(n->record));
    });
  });
  if (!c_.GetPhysicalConnections()) return;
  for (_component_list* n = c_.m_physCompList; n != nullptr; n = n->next) {
    const KestTvmRecord_C r(n->record);
    if (r.Type() != kTvmEnclosure) continue;
    KestForEach(system_->Controllers(), [&](KestController_C* controller) {
      KestForEach(controller->Channels(), [&](KestChannel_C* channel) {
        const KestTVMChanInfo_C* info = TVMChanInfo(channel);
        if (info == nullptr || tvmlist::Find(c_.m_physConnList, info->handle, n->index) == nullptr ||
            r.U32(tvmfield::kEncChannel) != channel->ChannelNum())
          return;
        KestForEach(channel->Devices(), [&](KestDevice_C* d) {
          const KestTVMDevInfo_C* dev = TVMDevInfo(d);
          if (d->ExposesEnclosure() && dev != nullptr && dev->physicalHandle == r.Handle())
            tvmstatus::ReadEnclosureParts(d, channel, r, false);
        });
      });
    });
  }
  if (changed()) return;
  for (_component_list* n = c_.m_physCompList; n != nullptr; n = n->next) {
    if (KestTvmRecord_C(n->record).Type() == kTvmDevice && n->handlerByte == kUnmarked && isShownDisk(n)) {
      setChanged();  // a disk the model does not have
      return;
    }
  }
}

void Refresh::Logical() {
  if (!c_.GetLogicalComponents() || !c_.GetLogicalConnections()) return;
  ClearMarks(c_.m_logCompList);
  KestForEach(system_->Controllers(), [&](KestController_C* controller) {
    KestForEach(controller->LogDevices(), [&](KestDevice_C* d) {
      const KestTVMDevInfo_C* info = TVMDevInfo(d);
      if (info == nullptr) return;  // a planned array
      _component_list* n = FindComponent(c_.m_logCompList, info->logicalIndex);
      const uint16_t type = n != nullptr ? KestTvmRecord_C(n->record).Type() : 0;
      if (type != kTvmArray && type != kTvmExtArray) {
        setChanged();  // an array the service no longer lists
        return;
      }
      n->handlerByte = kMarked;
      if (IsNestedType(d->LogicalType())) tvmstatus::GetExtArrayStatus(d, KestTvmRecord_C(n->record));
      else tvmstatus::GetArrayStatus(d, KestTvmRecord_C(n->record));
    });
    for (_component_list* n = c_.m_logCompList; n != nullptr; n = n->next)
      if (KestTvmRecord_C(n->record).Type() == kTvmSegment) tvmstatus::GetSegmentStatus(c_, controller, n);
  });
  if (changed()) return;
  // An array the model does not have.
  for (_component_list* n = c_.m_logCompList; n != nullptr; n = n->next) {
    if (n->handlerByte != kUnmarked) continue;
    const KestTvmRecord_C r(n->record);
    const bool array = r.Type() == kTvmArray && r.U32(arrayinfo::kMemberCount) != 0 &&
                       (r.U8(arrayinfo::kMigration) == 0 || r.U8(arrayinfo::kMigration) == 3);
    const bool extArray = r.Type() == kTvmExtArray && r.U32(extarrayinfo::kPartitionCount) != 0 &&
                          (r.U8(extarrayinfo::kMigration) == 0 || r.U8(extarrayinfo::kMigration) == 3);
    if (array || extArray) {
      setChanged();
      return;
    }
  }
}

void Refresh::Tasks() {
  const uint32_t now = static_cast<uint32_t>(clk::now());
  uint32_t jobs = 0;
  bool lost = false;
  KestForEach(system_->TaskList(), [&](KestTask_C* task) {
    KestTVMTaskInfo_C* info = TVMTaskInfo(task);
    if (info == nullptr) return;
    ++jobs;
    if (task->StartTime() == 0) {
      const int32_t percent = c_.GetPercentComplete(info->jobTag);
      if (percent >= 100) {
        task->SetProgress(KestTask_C::kFinished);
      } else if (percent > 0) {
        task->SetProgress(static_cast<uint32_t>(percent));
        info->progress = static_cast<uint32_t>(percent);
      }
      // A job that reads 0 for a while keeps the progress shown last.
    } else if (task->StartTime() < now) {
      task->SetStartTime(0);
      task->SetProgress(0);
    }
    if (!lost && !c_.GetTask(static_cast<uint8_t>(info->jobTag))) lost = true;
  });
  if (lost || c_.TaskCount() != jobs) {
    tvmlist::ClearTasks(system_);
    c_.LoadActivities(system_);
  }
}

}  // namespace

uint32_t KestTvmHandler_C::UpdateStatus(KestSystem_C* system) {
  if (!connected || system == nullptr) return KEST_HANDLER_OK;
  // The events that arrived since the last refresh are counted first,
  // unless an operation waits for its event: then it services the socket
  // and the event buffer is its own.
  const bool waiting = waiters.load() != 0;
  if (!waiting) DoCheck(socket(), 0);
  MutexGrabber_C lock(*lock_P);
  Refresh refresh(connection, system);
  if (connection.m_configChangeCount != 0) {
    connection.m_configChangeCount = 0;
    connection.m_eventCount = 0;
    system->ConfigMgr().SetConfigChanged();
  } else {
    connection.m_eventCount = 0;
    refresh.Physical();
    refresh.Logical();
  }
  if (!waiting) connection.m_event.eventType = kNoEvent;
  refresh.Tasks();
  return KEST_HANDLER_OK;
}
