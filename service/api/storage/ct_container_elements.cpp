// A container walked down to the disk extents it is built of, the
// configuration age, and disks whose partitions are marked dead.
#include <cstring>
#include <vector>

#include "qbx_entry.h"
#include "storage/ct_storage.h"

namespace {

using namespace qbx;

constexpr QBX_STATUS kStsNoContainer = 11;
constexpr uint32_t kElementsMax = 48;
constexpr uint32_t kSectorBytes = 512;

void ageUnchanged(QBXAPI_CONTEXT* context, uint32_t age) {
  if (!CT_ConfigAgeUnchanged(context, &age)) QbxThrow("QbxEnumerateContainerElements", QBX_STS_CONFIG_CHANGED);
}

bool readRecord(QBXAPI_CONTEXT* context, uint32_t number, ContainerRecord* record, uint32_t* kind) {
  *record = ContainerRecord{};
  return CT_GetContainerInfo(context, number, reinterpret_cast<uint8_t*>(record), kind);
}

class ElementWalk {
 public:
  ElementWalk(QBXAPI_CONTEXT* context, uint32_t age) : context_(context), age_(age) {}

  // The members of one container; lower containers of volumes and stripes
  // contribute their own members.
  void container(uint32_t number, bool descend) {
    ContainerRecord record;
    uint32_t kind = 0;
    if (!readRecord(context_, number, &record, &kind)) QbxThrow("QbxEnumerateContainerElements", kStsNoContainer);
    bool mixed = kind == kKindVolume || kind == kKindStripe;
    for (uint32_t i = 0; i < kContainerMemberSlots; ++i) {
      if (record.member[i] == 0) continue;
      ageUnchanged(context_, age_);
      uint8_t raw[kFirmwarePartitionBytes];
      CT_GetPartitionEntry(context_, record.member[i], raw);
      PartitionRecord p{};
      std::memcpy(&p, raw, sizeof raw);
      if (mixed && descend && p.start == 0 && p.kind != kPartKindPassThrough) {
        container(p.container, false);
        continue;
      }
      element(p);
    }
  }

  const std::vector<DeviceExtent>& elements() const { return elements_; }

 private:
  void element(const PartitionRecord& p) {
    if (elements_.size() >= kElementsMax) return;
    ageUnchanged(context_, age_);
    CtSliceInfo slice = CT_GetSliceInfoRecord(context_, p.slice);
    ageUnchanged(context_, age_);
    DeviceExtent e{};
    CT_IdToDeviceAddress(context_, &e.device, slice.w[3]);
    e.start = static_cast<uint64_t>(p.start) * kSectorBytes;
    e.length = static_cast<uint64_t>(p.sectors) * kSectorBytes;
    elements_.push_back(e);
  }

  QBXAPI_CONTEXT* context_;
  uint32_t age_;
  std::vector<DeviceExtent> elements_;
};

// A snapshot stands for the container its record names.
uint32_t standsFor(QBXAPI_CONTEXT* context, uint32_t number) {
  for (int hops = 0; hops < 2; ++hops) {
    ContainerRecord record;
    uint32_t kind = 0;
    if (!readRecord(context, number, &record, &kind)) QbxThrow("QbxEnumerateContainerElements", kStsNoContainer);
    if (kind == kKindSnapshot) number = record.snapshotOf;
    else if (kind == kKindSnapshotSource) number = record.snapshotFrom;
    else break;
  }
  return number;
}

}  // namespace

bool CT_ConfigAgeUnchanged(QBXAPI_CONTEXT* context, const uint32_t* age) { return CT_ReadConfigAge(context) == *age; }

QBX_STATUS QbxEnumerateContainerElements(uint32_t handle, uint32_t, const QbxContainerId* id,
                                         QbxElementCallback callback, void* callerData) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (id == nullptr || callback == nullptr) return QBX_STS_BAD_PARAMETER;
    uint32_t owner = QbxFindContainerOwner(&context, id);
    if (owner != 0 && owner != handle) return QbxEnumerateContainerElements(owner, 0, id, callback, callerData);
    uint32_t age = CT_ReadConfigAge(&context);
    ElementWalk walk(&context, age);
    walk.container(standsFor(&context, id->containerNumber), true);
    ageUnchanged(&context, age);
    for (const DeviceExtent& e : walk.elements()) {
      if (callback(kQbxElementFound, handle, id, &e, callerData) != QBX_STS_OK) return QBX_STS_OK;
    }
    callback(kQbxElementsEnd, handle, id, nullptr, callerData);
    return QBX_STS_OK;
  });
}

QBX_STATUS QbxGetConfigAge(uint32_t handle, uint32_t* age) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    CT_GetConfigAge(&context, age);
    return QBX_STS_OK;
  });
}

namespace {

// Marks dead the adapter's partitions on the disk that the test picks.
template <class Picks>
void setDead(QBXAPI_CONTEXT* context, uint32_t packedId, Picks&& picks) {
  uint32_t own = context->adapterId();
  for (const PartitionRecord& r : CT_PartitionSnapshot(context)) {
    bool inTable = r.origin == kOriginMemory || r.origin == kOriginBoth || r.origin == kOriginDead;
    if (r.adapterId != own || r.deviceId != packedId || !inTable || !picks(r)) continue;
    CT_SetDead(context, r.index);
  }
  CT_MarkConfigChanged(context);
}

}  // namespace

void CT_SetDevicePartitionsDeadAll(QBXAPI_CONTEXT* context, uint32_t packedId) {
  setDead(context, packedId, [](const PartitionRecord&) { return true; });
}

void CT_SetDevicePartitionsDeadRange(QBXAPI_CONTEXT* context, uint32_t packedId, uint64_t startSector,
                                     uint64_t sectors) {
  setDead(context, packedId, [&](const PartitionRecord& r) {
    uint64_t from = r.start, to = static_cast<uint64_t>(r.start) + r.sectors;
    return from < startSector + sectors && startSector < to;
  });
}

QBX_STATUS QbxSetDevicePartitionsDead(uint32_t handle, uint32_t, const DeviceExtent* element) {
  return QbxPublicEntry(handle, QbxEntryClass::W, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (element == nullptr) return QBX_STS_BAD_PARAMETER;
    int32_t id = CT_DeviceAddressToId(&context, &element->device);
    if (id < 0) return QBX_STS_BAD_PARAMETER;
    if (element->start == 0 && element->length == 0) {
      CT_SetDevicePartitionsDeadAll(&context, static_cast<uint32_t>(id));
    } else {
      CT_SetDevicePartitionsDeadRange(&context, static_cast<uint32_t>(id), element->start / kSectorBytes,
                                      element->length / kSectorBytes);
    }
    return QBX_STS_OK;
  });
}
