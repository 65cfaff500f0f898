// The spare, deletion and logical-drive property actions. Spares and
// deletions mark the chosen devices with a request and hand them to a
// background job, whose handler operation reads the marks; a refused
// request takes every such mark of the controller off again. The property
// action asks the handler at once, once per changed setting.
#include <cstring>
#include <string>

#include "action-lists.h"
#include "channel.h"
#include "controller.h"
#include "device.h"
#include "html-markup.h"
#include "intra-process-mutex.h"
#include "kest-content.h"
#include "kest-handler.h"
#include "kest-manager.h"
#include "kest-system.h"
#include "model-lists.h"

namespace {

constexpr char kListMark = '#';

// The first failing test of a device to become a spare; KEST_REFUSAL_COUNT
// when it may.
KEST_REFUSAL checkNewSpare(const KestController_C* controller, const KestDevice_C* device,
                           const KestDevice_C* array) {
  if (device == nullptr) return KEST_REFUSE_NO_SPARE_DEVICE;
  if (device->DeviceKind() != KEST_DEVICE_DISK) return KEST_REFUSE_SPARE_NOT_DISK;
  if (device->MediaKind() != KEST_MEDIA_FIXED) return KEST_REFUSE_SPARE_MEDIA;
  if (device->IsSpare()) return KEST_REFUSE_ALREADY_SPARE;
  if (device->MaxFreeBlocks() < controller->MinSpareSize()) return KEST_REFUSE_SPARE_NO_ROOM;
  // A dedicated spare must be able to stand in for the array's members.
  if (array != nullptr && device->MaxFreeBlocks() < array->ProtectionSize()) return KEST_REFUSE_SPARE_TOO_SMALL;
  return KEST_REFUSAL_COUNT;
}

template <typename OP>
void forEachChannelDevice(KestController_C* controller, OP op) {
  KestForEach(controller->Channels(), [&](KestChannel_C* channel) { KestForEach(channel->Devices(), op); });
}

}  // namespace

void KestFullContent_C::UndoSpareRequests(KestController_C* controller) {
  forEachChannelDevice(controller, [](KestDevice_C* d) {
    if (d->IsSpareRequest() || d->IsDeleteRequest()) d->ClrReqStatus();
  });
}

void KestFullContent_C::UndoDeleteRequests(KestController_C* controller) {
  KestForEach(controller->LogDevices(), [](KestDevice_C* d) {
    if (d->IsDeleteRequest()) d->ClrReqStatus();
  });
  forEachChannelDevice(controller, [](KestDevice_C* d) {
    if (d->IsDeleteRequest()) d->ClrReqStatus();
  });
}

void KestFullContent_C::ManageSpares() {
  KestSysConfigMgr_C& request = BeginRequest(KEST_REQUEST_MANAGE_SPARE);
  MutexGrabber_C model(system_P->ModelLock());
  KestController_C* controller = PostedController();
  if (controller == nullptr) return;
  // 1. The array dedicated spares are to protect, when one is named.
  KestDevice_C* array = nullptr;
  const char* assigned = GetFormStr("assignTo", "");
  if (assigned[0] != '\0') {
    const std::string list = assigned[0] == kListMark ? assigned : std::string(1, kListMark) + assigned;
    const std::vector<uint32_t> ids = KestIdList(list.c_str());
    array = ids.size() == 1 ? controller->GetLogDevice(ids[0]) : nullptr;
    if (array == nullptr) return Refuse(KEST_REFUSE_NO_ASSIGNED_ARRAY);
    if (array->ProtectionSize() == 0) return Refuse(KEST_REFUSE_UNPROTECTABLE);
  }
  // 2. The devices that become spares and the spares that go; each list
  //    ends at its first refusal.
  uint32_t count = 0, errors = 0;
  for (uint32_t id : KestIdList(GetFormStr("newSpares", ""))) {
    KestDevice_C* device = controller->GetPhyDevice(id);
    const KEST_REFUSAL refusal = checkNewSpare(controller, device, array);
    if (refusal != KEST_REFUSAL_COUNT) {
      Refuse(refusal);
      ++errors;
      break;
    }
    ++count;
    device->SetSpareRequest();
  }
  for (uint32_t id : KestIdList(GetFormStr("delSpares", ""))) {
    KestDevice_C* device = controller->GetPhyDevice(id);
    if (device == nullptr || !device->IsSpare()) {
      // The first list's reason stays readable.
      if (errors != 0) request.Message() << HtmlMarkup_NS::br;
      Refuse(device == nullptr ? KEST_REFUSE_NO_OLD_SPARE : KEST_REFUSE_NOT_SPARE);
      ++errors;
      break;
    }
    ++count;
    device->SetDeleteRequest();
  }
  // 3. Accepted only with something to do and nothing refused.
  if (count == 0) {
    if (errors == 0) Refuse(KEST_REFUSE_NO_SPARES);
    return UndoSpareRequests(controller);
  }
  if (errors != 0) return UndoSpareRequests(controller);
  request.SetAccepted();
  StartSpareThread(controller, array);
}

void KestFullContent_C::DeleteLogicals() {
  KestSysConfigMgr_C& request = BeginRequest(KEST_REQUEST_DELETE_LOGICALS);
  MutexGrabber_C model(system_P->ModelLock());
  KestController_C* controller = PostedController();
  if (controller == nullptr) return;
  // Both lists are read to the end: the marks show what would go.
  uint32_t good = 0, bad = 0;
  for (uint32_t id : KestIdList(GetFormStr("logicals", ""))) {
    KestDevice_C* array = controller->GetLogDevice(id);
    if (array == nullptr || !array->Segments().IsEmpty()) {
      ++bad;
      continue;
    }
    ++good;
    array->SetDeleteRequest();
  }
  for (uint32_t id : KestIdList(GetFormStr("spares", ""))) {
    KestDevice_C* spare = controller->GetPhyDevice(id);
    if (spare == nullptr || !spare->IsSpare()) {
      ++bad;
      continue;
    }
    ++good;
    spare->SetDeleteRequest();
  }
  if (good == 0 || bad != 0) {
    Refuse(good == 0 ? KEST_REFUSE_NOTHING_TO_DELETE : KEST_REFUSE_SOME_NOT_DELETABLE);
    return UndoDeleteRequests(controller);
  }
  request.SetAccepted();
  StartDeleteThread(controller);
}

void KestFullContent_C::SetLogicalDriveProperties() {
  KestSysConfigMgr_C& request = BeginRequest(KEST_REQUEST_SET_LOGICAL_PROPS);
  KestHandler_C* handler = manager_P->Handler_P();
  // 1. The logical device and what the form changes on it. The handler is
  //    asked without the model lock, which its operations take themselves.
  KestDevice_C* device = nullptr;
  std::string name;
  bool rename = false;
  int write = -1, read = -1;
  {
    MutexGrabber_C model(system_P->ModelLock());
    KestManagedObject_C* object = manager_P->GetObject(GetFormNum("kestId", 0));
    if (object == nullptr || object->ObjectType() != KEST_OBJ_LOGICAL) return Refuse(KEST_REFUSE_NOT_LOGICAL);
    device = static_cast<KestDevice_C*>(object);
    const bool printable = PostedArrayName(name);
    rename = name != device->Name_P();
    if (rename && !printable) return Refuse(KEST_REFUSE_NAME_NOT_ASCII);
    if (rename && name.empty()) return Refuse(KEST_REFUSE_NAME_EMPTY);
    if (rename && !IsUniqueArrayName(name.c_str())) return Refuse(KEST_REFUSE_NAME_USED);
    const char* w = GetFormStr("wrcache", "");
    if (std::strcmp(w, "ena") == 0) write = KEST_WRITE_CACHE_ON;
    else if (std::strcmp(w, "enb") == 0) write = KEST_WRITE_CACHE_ON_BATTERY;
    else if (std::strcmp(w, "dis") == 0) write = KEST_WRITE_CACHE_OFF;
    if (write == static_cast<int>(device->WriteCache())) write = -1;
    // Other controllers than the container kind leave the read cache alone
    // when the form does not name it; so does a container controller
    // without cache support, whose pane has no cache tab (only the tab's
    // unticked box posts nothing for "off"): a rename from its pane would
    // else ask for a cache change the service refuses.
    const KestController_C* controller = device->Controller_P();
    const bool unnamedIsOff = controller->IsContainer() && controller->IsCacheSupport();
    const char* r = GetFormStr("rdcache", unnamedIsOff ? "" : nullptr);
    if (r != nullptr) read = std::strcmp(r, "yes") == 0 ? KEST_READ_CACHE_ON : KEST_READ_CACHE_OFF;
    if (read == static_cast<int>(device->ReadCache())) read = -1;
  }
  // 2. One handler call per change; each ends the request, which tells.
  uint32_t ok = 0, failed = 0;
  auto count = [&](bool done) {
    if (done) return ++ok, true;
    ++failed;
    request.Message() << HtmlMarkup_NS::br;
    return false;
  };
  if (rename) {
    request.SetAccepted();
    handler->SetLogicalName(device, name.c_str(), system_P);
    if (count(request.IsSuccess())) {
      MutexGrabber_C model(system_P->ModelLock());
      device->SetName(name.c_str());
      device->SetNameChange();
    }
  }
  request.SetAccepted();
  if (write >= 0) {
    handler->SetWriteCache(device, static_cast<KEST_WRITE_CACHE>(write), system_P);
    if (count(request.IsSuccess())) {
      MutexGrabber_C model(system_P->ModelLock());
      if (write == KEST_WRITE_CACHE_ON) device->WriteCacheOn();
      else if (write == KEST_WRITE_CACHE_ON_BATTERY) device->WriteCacheOnBattery();
      else device->WriteCacheOff();
    }
    request.SetAccepted();
  }
  if (read >= 0) {
    handler->SetReadCache(device, static_cast<KEST_READ_CACHE>(read), system_P);
    if (count(request.IsSuccess())) {
      MutexGrabber_C model(system_P->ModelLock());
      if (read == KEST_READ_CACHE_ON) device->ReadCacheOn();
      else device->ReadCacheOff();
    }
  }
  // 3. The outcome of them all.
  if (failed == 0) request.SetSuccess();
  else if (ok == 0) request.SetFailed();
  else request.SetPartialSuccess();
}
