// The long configuration operations of the service-backed handler: array
// creation and deletion, spares, tasks and layout changes. Each reads what
// it needs from the model under the model lock, sends its requests under
// the handler's lock, waits for the service's event with no lock held, and
// then finds its objects again by id to record the outcome.
#include <vector>

#include "channel.h"
#include "controller.h"
#include "device.h"
#include "intra-process-mutex.h"
#include "kest-debug.h"
#include "kest-system.h"
#include "model-lists.h"
#include "segment.h"
#include "tvm-handler.h"
#include "tvm-records.h"
#include "tvm-status.h"

namespace {

// Events the operations wait for.
constexpr uint32_t kUtilityStarted = 0;
constexpr uint32_t kUtilityStopped = 1;
constexpr uint32_t kArrayEvent = 3;
constexpr uint32_t kConfigChanged = 5;
// The status DeleteLogicals stores itself for an array the service no
// longer has.
constexpr uint32_t kNoArrayIndex = 0xC001D;
// Build method codes of the create request.
constexpr uint8_t kBuildNormal = 0x10, kBuildClear = 0x3, kBuildQuick = 0xB, kBuildPlain = 0x8;

// Task types the pages create (KEST_TASK_T of the new task).
enum : uint32_t {
  kVerify = 0x190,
  kVerifyFix = 0x191,
  kRebuild = 0x192,
  kZeroA = 0x193,
  kZeroB = 0x194,
  kScrub = 0x1F4,
  kScrubFix = 0x1F5,
  kFormatA = 0x1F6,
  kFormatB = 0x1F7,
};

// What CreateLogical needs to know of a type: the code for the request, whether the disks lie one
// level lower, and, from both flags together, whether the chosen build method is kept.
struct RaidCode {
  uint8_t code;
  bool nested;
  bool redundant;
};

// Simple, spanned and RAID volumes share code 9; only nested tells the RAID volume apart. A type
// not listed gets code 0 and counts as redundant.
RaidCode CreateCodeOf(KEST_LOGICAL_T type) {
  switch (type) {
    case KEST_RAID0: return {1, false, false};
    case KEST_RAID1: return {3, false, true};
    case KEST_RAID5: return {8, false, true};
    case KEST_RAID10: return {6, true, true};
    case KEST_RAID50: return {7, true, true};
    case KEST_SIMPLE_VOLUME: case KEST_SPANNED_VOLUME: return {9, false, false};
    case KEST_RAID_VOLUME: return {9, true, false};
    default: return {0, false, true};
  }
}

uint8_t ModifyCodeOf(KEST_LOGICAL_T type) {
  switch (type) {
    case KEST_RAID0: return 1;
    case KEST_RAID1: return 3;
    case KEST_RAID5: return 8;
    case KEST_RAID10: return 6;
    case KEST_SIMPLE_VOLUME: case KEST_SPANNED_VOLUME: case KEST_RAID_VOLUME: return 9;
    default: return 0;
  }
}

// The codes do not rise with the priority: low is 0x40 and high is 8. Any other value is sent as
// 0x20.
uint8_t PriorityOf(KEST_TASK_PRIORITY p) {
  return p == KEST_PRIORITY_LOW ? 0x40 : p == KEST_PRIORITY_HIGH ? 8 : 0x20;
}

// The read setting fills the high digit and the write setting the low one: both caches on give
// 0x24, both off 0x13. A write setting that is neither on nor off gives 5.
uint8_t CachePolicyOf(const KestDevice_C* d) {
  const uint8_t write = d->WriteCache() == KEST_WRITE_CACHE_OFF ? 3 : d->WriteCache() == KEST_WRITE_CACHE_ON ? 4 : 5;
  return static_cast<uint8_t>((d->IsReadCacheOn() ? 0x20 : 0x10) | write);
}

uint32_t HandleOf(const KestDevice_C* d) {
  const KestTVMDevInfo_C* info = TVMDevInfo(d);
  // A device without an attachment gives 0, here and in IndexOf.
  return info != nullptr ? info->physicalHandle : 0;
}

uint32_t IndexOf(const KestDevice_C* d) {
  const KestTVMDevInfo_C* info = TVMDevInfo(d);
  return info != nullptr ? info->logicalIndex : 0;
}

// The disks under an array's components, in segment order; for a two-level
// array the disks of each second-level array in turn.
void MemberDisks(const KestDevice_C* array, bool nested, std::vector<uint32_t>& handles) {
  // Only one level is opened, because the inner call passes false and then skips logical hosts. A
  // RAID-10 array of mirrors on disks 1, 2 and 3, 4 gives 1, 2, 3, 4.
  KestForEach(array->Components(), [&](KestSegment_C* s) {
    const KestDevice_C* host = s->Host_P();
    if (nested && host->IsLogical()) MemberDisks(host, false, handles);
    else if (!host->IsLogical()) handles.push_back(HandleOf(host));
  });
}

// A spare's delete request: the first array it serves, or the pool.
struct SpareDeletion {
  uint32_t id;
  uint32_t handle;
  uint32_t arrayIndex;  // 0: a pool spare
};

// Takes plain values, so the request can be sent after the model lock is released. Both callers
// read arrayIndex 0 as the sign for a pool spare.
SpareDeletion SpareDeletionOf(KestDevice_C* d) {
  const KestDevice_C* array = d->SpareRelation().IsEmpty() ? nullptr : d->SpareRelation()[0];
  return {d->ObjectId(), HandleOf(d), array != nullptr ? IndexOf(array) : 0};
}

// The planned outcome of a sequence of requests.
struct Outcome {
  uint32_t done = 0;
  uint32_t failed = 0;
  KestTVMErrorMap_C failure;
};

}  // namespace

// ---- CreateLogical ------------------------------------------------------------

void KestTvmHandler_C::CreateLogical(KestDevice_C* device, KestController_C*, KestSystem_C* system) {
  const WaitScope scope(*this);
  // These values outlive the locked block. After the wait the device is found again by its id,
  // since the pointer may no longer be valid by then.
  uint32_t id = 0;
  bool ok = false;
  bool quick = false;
  KestTVMErrorMap_C failure;
  prepareWait();
  {
    // The request reads the planned array's segments: the model stays
    // locked until it is sent.
    MutexGrabber_C model(system->ModelLock());
    // Id 0 means the system does not have this device, so the pointer is followed only after this
    // test.
    id = tvmlist::IdOf(system, device);
    if (id != 0) {
      const RaidCode raid = CreateCodeOf(device->LogicalType());
      uint8_t method = kBuildNormal;
      switch (device->BuildMethod()) {
        case KestDevice_C::kBuildClear: method = kBuildClear; break;
        case KestDevice_C::kBuildQuick: method = kBuildQuick; break;
        default: break;
      }
      // RAID-0 and simple or spanned volumes have no redundancy to build, so the chosen method is
      // dropped for them. A RAID volume passes this test but is sent with kBuildPlain below.
      if (!raid.redundant && !raid.nested) method = kBuildPlain;
      quick = device->LogicalType() != KEST_RAID0 && device->BuildMethod() == KestDevice_C::kBuildQuick;
      const uint8_t priority = PriorityOf(device->BuildPriority());
      const uint8_t cache = CachePolicyOf(device);
      // Half of the 512-byte units is KiB: 128 becomes 64. The cap comes before the cast, because
      // 512 KiB would wrap to 0 in a byte; clampStripes then applies the controller's limits.
      const uint8_t stripe = static_cast<uint8_t>(std::min<uint64_t>(device->StripeSize() / 2, 0xFF));
      std::vector<uint32_t> members;
      if (device->LogicalType() == KEST_RAID_VOLUME) {
        // CreateExtArray searches the logical list, so it gets logical indexes; CreateArray below
        // searches the physical list and gets disk handles.
        KestForEach(device->Components(), [&](KestSegment_C* s) { members.push_back(IndexOf(s->Host_P())); });
        ok = request(
            [&] {
              return connection.CreateExtArray(raid.code, static_cast<uint32_t>(members.size()), kBuildPlain, stripe,
                                               members.data(), 0, device->Name_P(), device);
            },
            &failure);
      } else {
        MemberDisks(device, raid.nested, members);
        ok = request(
            [&] {
              return connection.CreateArray(raid.code, static_cast<uint32_t>(members.size()), method, stripe, stripe,
                                            members.data(), priority, cache, 0, device->Name_P(), device);
            },
            &failure);
      }
    } else {
      // The handler's lock is taken while the model lock is held, as in reloadTasks. Taking the
      // two in the opposite order anywhere could deadlock.
      MutexGrabber_C lock(*lock_P);
      failure = connection.m_lastStatus;
    }
  }
  // The wait stands outside the block so that the model lock is free while the service works.
  if (ok) WaitForConfigChange(kConfigChanged);
  MutexGrabber_C model(system->ModelLock());
  resetChangeCount();
  if (KestDevice_C* d = tvmlist::FindDevice(system, id)) {
    d->SetStatus(!ok ? KEST_STATUS_FAILED : quick ? KEST_STATUS_QUICK_BUILT : KEST_STATUS_UNINITIALIZED);
  }
  if (ok) reportSuccess(system);
  else reportFailure(system, failure, false);
}

// ---- DeleteLogicals --------------------------------------------------------------

void KestTvmHandler_C::DeleteLogicals(KestController_C* controller, KestSystem_C* system) {
  const WaitScope scope(*this);
  // Both lists are copied under the model lock and used after it is released. For arrays the
  // number is kept and not the index, because the index is looked up anew right before the
  // deletion.
  std::vector<SpareDeletion> spares;
  std::vector<uint32_t> arrayNumbers;
  uint32_t controllerIndex = 0;
  {
    MutexGrabber_C model(system->ModelLock());
    const KestTVMCtrlInfo_C* info = tvmlist::IdOf(system, controller) != 0 ? TVMCtrlInfo(controller) : nullptr;
    if (info != nullptr) {
      controllerIndex = info->index;
      tvmlist::ForEachDisk(controller, [&](KestDevice_C* d) {
        if (d->IsDeleteRequest()) spares.push_back(SpareDeletionOf(d));
      });
      KestForEach(controller->LogDevices(), [&](KestDevice_C* d) {
        const KestTVMDevInfo_C* info = TVMDevInfo(d);
        if (d->IsDeleteRequest() && info != nullptr) arrayNumbers.push_back(info->arrayNumber);
      });
    }
  }
  prepareWait();
  Outcome out;
  auto stop = [&] {
    ++out.failed;
    out.failure = lastStatus();
  };
  // Spares first: an array is deleted only when its spares went.
  for (const SpareDeletion& s : spares) {
    // The request carries the configuration stamp, and the deletion before it may have changed the
    // configuration, so a new stamp is fetched each time.
    const bool ok = request([&] {
      return connection.GetTimestamp() && connection.DeleteSpare(s.arrayIndex, s.handle, s.arrayIndex == 0);
    });
    if (!ok) {
      stop();
      break;
    }
    ++out.done;
  }
  // The test on out.failed skips all arrays once a spare could not be deleted. If the third of
  // three spares is refused, done is 2, failed is 1 and no array is touched.
  for (size_t i = 0; out.failed == 0 && i < arrayNumbers.size(); ++i) {
    const bool ok = request([&] {
      if (!connection.GetTimestamp()) return false;
      // The number names the array on this controller only.
      const uint32_t index = connection.GetArrayIndex(arrayNumbers[i], controllerIndex);
      if (index == 0) {
        // No request was refused in this case, so the status is stored by hand for stop to pick up
        // through lastStatus.
        connection.m_lastStatus = kNoArrayIndex;
        return false;
      }
      return connection.DeleteArray(index, true);
    });
    if (!ok) {
      stop();
      break;
    }
    ++out.done;
  }
  // One wait serves the whole batch. If nothing was deleted there is no change to wait for.
  if (out.done != 0) WaitForConfigChange(kConfigChanged);
  MutexGrabber_C model(system->ModelLock());
  if (out.failed == 0) {
    resetChangeCount();
    reportSuccess(system);
  } else {
    // The last argument tells a failure after some deletions from one where nothing was deleted.
    reportFailure(system, out.failure, out.done != 0);
  }
}

// ---- ManageSpares -----------------------------------------------------------------

void KestTvmHandler_C::ManageSpares(KestController_C* controller, KestDevice_C* device, KestSystem_C* system) {
  const WaitScope scope(*this);
  // order holds the ids of deletions and additions mixed, as they come in the channel. The other
  // two lists hold the details, each in that same sequence, and the sending loop depends on this.
  struct Channel {
    std::vector<SpareDeletion> deletions;
    std::vector<uint32_t> order;  // device ids in channel order
    std::vector<std::pair<uint32_t, uint32_t>> additions;  // id, handle
  };
  std::vector<Channel> channels;
  uint32_t arrayNumber = 0;
  uint32_t controllerIndex = 0;
  bool global = true;
  bool container = false;
  {
    MutexGrabber_C model(system->ModelLock());
    const KestTVMCtrlInfo_C* info = tvmlist::IdOf(system, controller) != 0 ? TVMCtrlInfo(controller) : nullptr;
    if (info != nullptr) {
      controllerIndex = info->index;
      container = controller->IsContainer();
      if (tvmlist::IdOf(system, device) != 0 && TVMDevInfo(device) != nullptr) {
        arrayNumber = TVMDevInfo(device)->arrayNumber;
        global = false;
      }
      KestForEach(controller->Channels(), [&](KestChannel_C* channel) {
        Channel c;
        KestForEach(channel->Devices(), [&](KestDevice_C* d) {
          // A device that carries both requests is handled as a deletion only.
          if (d->IsDeleteRequest()) c.deletions.push_back(SpareDeletionOf(d));
          else if (d->IsSpareRequest()) c.additions.push_back({d->ObjectId(), HandleOf(d)});
          else return;
          c.order.push_back(d->ObjectId());
        });
        channels.push_back(c);
      });
    }
  }
  Outcome out;
  bool lastOk = false;
  std::vector<uint32_t> deleteFailed, spareFailed;
  for (const Channel& c : channels) {
    // Two cursors bring the lists together again. With order 7, 8, 9 and deletions 7 and 9, id 7
    // matches the first deletion, 8 does not match the next one and takes the first addition, and
    // 9 matches again.
    size_t nextDeletion = 0, nextAddition = 0;
    for (uint32_t id : c.order) {
      bool ok;
      if (nextDeletion < c.deletions.size() && c.deletions[nextDeletion].id == id) {
        const SpareDeletion& s = c.deletions[nextDeletion++];
        prepareWait();
        ok = request([&] {
          return connection.GetTimestamp() && connection.DeleteSpare(s.arrayIndex, s.handle, s.arrayIndex == 0);
        });
        if (!ok) deleteFailed.push_back(id);
      } else {
        const uint32_t handle = c.additions[nextAddition++].second;
        // stamped tells a failed GetTimestamp from a refused spare, which the single result of
        // request cannot.
        bool stamped = true;
        prepareWait();
        ok = request([&] {
          stamped = connection.GetTimestamp();
          if (!stamped) return false;
          // The index is looked up again for each disk, because the requests before it may have
          // changed the service's lists.
          const uint32_t index = global ? 0 : connection.GetArrayIndex(arrayNumber, controllerIndex);
          // An array the controller no longer has gets no spare, and the
          // disk does not become a pool spare in its place.
          if (!global && index == 0) {
            connection.m_lastStatus = kNoArrayIndex;
            return false;
          }
          return connection.CreateSpare(index, handle, global, container);
        });
        if (!ok) spareFailed.push_back(id);
        if (!stamped) {
          // Without a stamp nothing more of this channel can be asked.
          ++out.failed;
          out.failure = lastStatus();
          lastOk = false;
          // This leaves the current channel only; the next one starts with its own cursors and
          // tries for a stamp again.
          break;
        }
      }
      lastOk = ok;
      if (ok) {
        ++out.done;
        // A request that succeeds gets its own wait before the next device is handled, and
        // prepareWait opens each round.
        WaitForConfigChange(kConfigChanged);
      } else {
        ++out.failed;
        out.failure = lastStatus();
      }
    }
  }
  MutexGrabber_C model(system->ModelLock());
  // The marks are set by id at the end, because the model was unlocked during the requests and a
  // device may be gone.
  for (uint32_t id : deleteFailed)
    if (KestDevice_C* d = tvmlist::FindDevice(system, id)) d->SetDeleteFailed();
  for (uint32_t id : spareFailed)
    if (KestDevice_C* d = tvmlist::FindDevice(system, id)) d->SetSpareFailed();
  if (lastOk) {
    resetChangeCount();
    reportSuccess(system);
  } else {
    reportFailure(system, out.failure, out.done != 0);
  }
}

// ---- ModifyLogical -------------------------------------------------------------------

void KestTvmHandler_C::ModifyLogical(KestDevice_C* device, KestSystem_C* system) {
  const WaitScope scope(*this);
  // made tells whether there was anything to send. If not, the method reports failure without
  // waiting.
  bool made = false, ok = false;
  KestTVMErrorMap_C failure;
  prepareWait();
  {
    // The request reads the array's new layout: the model stays locked
    // until it is sent.
    MutexGrabber_C model(system->ModelLock());
    if (tvmlist::IdOf(system, device) != 0 && !device->NewMembers().IsEmpty()) {
      std::vector<uint32_t> members;
      // One handle goes in for each new segment. ExpandArray takes its count from the same list,
      // so leaving out an entry here would make it read past the end of members.
      KestForEach(device->NewMembers(), [&](KestSegment_C* s) { members.push_back(HandleOf(s->Host_P())); });
      const uint32_t firstLength = static_cast<uint32_t>(device->NewMembers()[0]->BlockCount());
      made = true;
      ok = request(
          [&] {
            // Halving the stripe turns 512-byte units into the KiB that ExpandArray expects: 128
            // becomes 64.
            return connection.ExpandArray(IndexOf(device), members.data(), ModifyCodeOf(device->NewRaidType()),
                                          firstLength, device->NewStripe() / 2, 0, 0, device);
          },
          &failure);
      system->ConfigMgr().SetConfigChanged();
    }
  }
  if (!made) {
    reportFailure(system, failure, false);
    return;
  }
  if (ok) WaitForConfigChange(kArrayEvent);
  MutexGrabber_C model(system->ModelLock());
  if (ok) {
    resetChangeCount();
    reportSuccess(system);
  } else {
    reportFailure(system, failure, false);
  }
}

// ---- HandleTaskRequests ----------------------------------------------------------------

void KestTvmHandler_C::reloadTasks(KestSystem_C* system) {
  // The model lock is held from clearing the list to loading it, so no thread that takes this lock
  // sees the list half filled.
  MutexGrabber_C model(system->ModelLock());
  tvmlist::ClearTasks(system);
  MutexGrabber_C lock(*lock_P);
  connection.LoadActivities(system);
}

// Turns the task into jobs under the model lock and sends them after releasing it. done and failed
// count jobs and not tasks: a rebuild with two degraded legs counts twice.
void KestTvmHandler_C::handleNewTask(KestTask_C* task, KestSystem_C* system, uint32_t& done, uint32_t& failed) {
  // One request per target; a rebuild of a two-level array asks for each
  // degraded leg with that leg's disks.
  struct Job {
    uint32_t target;
    std::vector<uint32_t> degraded;  // handles of the disks to rebuild
  };
  std::vector<Job> jobs;
  uint32_t type = 0, startTime = 0;
  uint8_t priority = 0;
  {
    MutexGrabber_C model(system->ModelLock());
    if (tvmlist::IdOf(system, task) == 0 || task->Owner_P() == nullptr) return;
    KestManagedObject_C* owner = task->Owner_P();
    if (owner->ObjectType() == KEST_OBJ_PHYSICAL || owner->ObjectType() == KEST_OBJ_LOGICAL) {
      auto* d = static_cast<KestDevice_C*>(owner);
      // What the jobs need from the task is copied here, since the task is not used again after
      // RemTask below.
      type = task->TaskType();
      startTime = task->StartTime();
      priority = PriorityOf(task->Priority());
      if (type != kRebuild) {
        // The service names an array by its logical index and a disk by its handle.
        jobs.push_back({d->IsLogical() ? IndexOf(d) : HandleOf(d), {}});
      } else {
        auto degradedOf = [](const KestDevice_C* array, Job& job) {
          KestForEach(array->Components(), [&](KestSegment_C* s) {
            // A status other than optimal counts as degraded, not just a failed one.
            if (!s->Host_P()->IsLogical() && s->Host_P()->Status() != KEST_STATUS_OPTIMAL)
              job.degraded.push_back(HandleOf(s->Host_P()));
          });
        };
        if (d->LogicalType() == KEST_RAID10) {
          KestForEach(d->Components(), [&](KestSegment_C* s) {
            Job leg{IndexOf(s->Host_P()), {}};
            degradedOf(s->Host_P(), leg);
            // A leg whose disks are all optimal gets no request: if one of two legs has a bad
            // disk, only that leg is rebuilt.
            if (!leg.degraded.empty()) jobs.push_back(leg);
          });
        } else {
          Job whole{IndexOf(d), {}};
          degradedOf(d, whole);
          jobs.push_back(whole);
        }
      }
    }
    // The page's task stands for the job only until the service lists it.
    owner->RemTask(task, true);
  }
  bool any = false;
  for (const Job& job : jobs) {
    KestTVMErrorMap_C failure;
    const bool ok = request(
        [&] {
          switch (type) {
            case kVerify: case kVerifyFix:
              return connection.Verify(job.target, 0, nullptr, priority, type == kVerifyFix ? 1 : 0, startTime);
            case kRebuild: {
              // The array's member records that lie on the degraded disks.
              std::vector<uint32_t> members;
              for (const _connection_list* c = connection.m_logConnList; c != nullptr; c = c->next) {
                // GetLogInfo loads the child's record into m_logRecord, so the handle is read
                // before the next call replaces it. Reconstruct is given the ids of the member
                // records, not the handles of their disks.
                if (KestTvmParent(c) != job.target || !connection.GetLogInfo(KestTvmChild(c))) continue;
                const uint32_t disk = KestTvmRecord_C(connection.m_logRecord).U32(memberinfo::kDeviceHandle);
                for (uint32_t h : job.degraded)
                  if (h == disk) members.push_back(KestTvmChild(c));
              }
              return connection.Reconstruct(job.target, static_cast<uint32_t>(members.size()), members.data(),
                                            priority, startTime);
            }
            case kZeroA: case kZeroB:
              return connection.ZeroInit(job.target, 0, nullptr, priority, startTime);
            case kScrub: case kScrubFix:
              return connection.Scrub(job.target, priority, type == kScrubFix ? 1 : 0, startTime);
            case kFormatA: case kFormatB:
              return connection.HighLevelFormat(job.target, 0, priority, startTime);
            default:
              // A type not listed sends nothing and counts as failed.
              return false;
          }
        },
        &failure);
    if (ok) {
      ++done;
      any = true;
    } else {
      ++failed;
      writeFailureText(system, failure);
    }
  }
  // If no job was accepted, there is no start to wait for and no new task to load.
  if (!any) return;
  WaitForConfigChange(kUtilityStarted);
  reloadTasks(system);
}

void KestTvmHandler_C::handleTaskChanges(KestSystem_C* system, uint32_t& done, uint32_t& failed) {
  // A copy of what each request needs, so that the model lock is not held while the service works.
  // The task is looked up again by taskId when the answer is in.
  struct Change {
    uint32_t taskId;
    uint32_t job;
    bool abort;
    bool running;
    bool pairedMember;  // a task of a leg of a RAID-10 or RAID-50 array
    bool priority;
    KEST_TASK_PRIORITY requested;
  };
  std::vector<Change> changes;
  {
    MutexGrabber_C model(system->ModelLock());
    KestForEach(system->TaskList(), [&](KestTask_C* t) {
      if (!t->IsAbortRequest() && !t->IsPriorityRequest()) return;
      const KestTVMTaskInfo_C* info = TVMTaskInfo(t);
      bool paired = false;
      const KestManagedObject_C* owner = t->Owner_P();
      if (owner != nullptr && owner->ObjectType() == KEST_OBJ_LOGICAL) {
        KestForEach(static_cast<const KestDevice_C*>(owner)->Segments(), [&](KestSegment_C* s) {
          const KestDevice_C* user = s->User_P();
          if (user != nullptr && (user->LogicalType() == KEST_RAID10 || user->LogicalType() == KEST_RAID50))
            paired = true;
        });
      }
      // A start time of 0 is taken as running and leads to AbortTask; any other leads to
      // DeleteTask. A task without an attachment has job 0.
      changes.push_back({t->TaskId(), info != nullptr ? info->jobTag : 0, t->IsAbortRequest(), t->StartTime() == 0,
                         paired, t->IsPriorityRequest(), t->RequestedPriority()});
    });
  }
  bool skipNextAbort = false;
  for (const Change& c : changes) {
    if (c.abort) {
      // The two member tasks of a two-level array end with one request.
      if (skipNextAbort) {
        // If both legs' tasks are marked, the first abort is sent and sets the flag, and the
        // second clears it and is passed over. A third abort is sent again.
        skipNextAbort = false;
        continue;
      }
      KestTVMErrorMap_C failure;
      const bool ok = request(
          [&] { return c.running ? connection.AbortTask(c.job) : connection.DeleteTask(c.job); }, &failure);
      {
        MutexGrabber_C model(system->ModelLock());
        KestTask_C* t = tvmlist::FindTask(system, c.taskId);
        if (ok) {
          if (t != nullptr && t->Owner_P() != nullptr) t->Owner_P()->RemTask(t, true);
        } else {
          // The mark is taken off so that the failed abort is not collected again on the next
          // pass.
          if (t != nullptr) t->ClrAbortRequest();
          writeFailureText(system, failure);
        }
      }
      if (!ok) {
        ++failed;
        continue;
      }
      ++done;
      // The flag is set only after a successful abort, so when the first one fails the second
      // task's request is still sent.
      skipNextAbort = c.pairedMember;
      {
        MutexGrabber_C lock(*lock_P);
        // The event state is reset under the handler's lock, so that an event recorded earlier is
        // not taken for the stop awaited below.
        connection.m_event.eventType = kUtilityStarted;
        connection.m_eventTypesSeen = 0;
      }
      WaitForConfigChange(kUtilityStopped);
    } else if (c.priority) {
      KestTVMErrorMap_C failure;
      const bool ok = request([&] { return connection.ChangePriority(c.job, PriorityOf(c.requested)); }, &failure);
      MutexGrabber_C model(system->ModelLock());
      KestTask_C* t = tvmlist::FindTask(system, c.taskId);
      if (ok) {
        ++done;
        if (t != nullptr) t->SetPriority(c.requested);
      } else {
        ++failed;
        // The request is set back to the priority the task still has.
        if (t != nullptr) t->SetPriorityRequest(t->Priority());
        writeFailureText(system, failure);
      }
    }
  }
}

void KestTvmHandler_C::HandleTaskRequests(KestTask_C* task, KestSystem_C* system) {
  const WaitScope scope(*this);
  uint32_t done = 0, failed = 0;
  // The new task goes first, so handleTaskChanges works on the list as it stands after any reload.
  if (task != nullptr) handleNewTask(task, system, done, failed);
  handleTaskChanges(system, done, failed);
  MutexGrabber_C model(system->ModelLock());
  KestSysConfigMgr_C& request = system->ConfigMgr();
  // No work at all counts as success. Two done and one failed is a partial success; none done and
  // one failed is a failure.
  if (failed == 0) request.SetSuccess();
  else if (done == 0) request.SetFailed();
  else request.SetPartialSuccess();
}
