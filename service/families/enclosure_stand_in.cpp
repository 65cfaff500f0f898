// The enclosure manager's part that the families call, until the manager
// itself is built: the notification registrations, kept in a small table,
// the controller events' notice lists, kept for whoever looks at them,
// and the information callback, which describes an enclosure processor
// found on a channel by what its device record holds (channel, target and
// its INQUIRY data); it reports no fans, power supplies, slots or sensors.
#include <cstring>

#include "byte_fields.h"
#include "component_record.h"
#include "config_records.h"
#include "eng_handle_record.h"
#include "family_services.h"
#include "object_manager.h"
#include "service_status.h"

namespace {
constexpr size_t kChannelAt = 30;  // u32
constexpr int kMaxRegistrations = 8;

struct Registration {
  uint8_t familyId;
  uint32_t interfaceBit;
  EnclosureNotifyFn callback;
};
Registration gRegistrations[kMaxRegistrations] = {};

constexpr size_t kMaxNotices = 256;
EncNotice gNotices[kMaxNotices] = {};
size_t gNoticeCount = 0;

Registration* registrationOf(uint8_t familyId, uint32_t interfaceBit) {
  for (Registration& r : gRegistrations)
    if (r.callback != nullptr && r.familyId == familyId && r.interfaceBit == interfaceBit) return &r;
  return nullptr;
}
constexpr size_t kTargetAt = 34;   // u8
constexpr size_t kInquiryBytes = 36;
}  // namespace

uint32_t EncObjectInfo(ComponentRecord* info, uint32_t type, void* record, uint32_t handle) {
  const auto* h = static_cast<const EngHandleRecord*>(record);
  if (info == nullptr || h == nullptr || h->magic != kEngHandleMagic || type != kObjEnclosure || h->objectType != type)
    return svcstatus::kNotServed;
  const auto* d = static_cast<const DeviceRecord*>(h->engineRecord);
  std::memset(info, 0, sizeof *info);
  info->type = static_cast<uint16_t>(type);
  bytes::putU32(info, compfield::kHandle, handle);
  bytes::putU32(info, kChannelAt, d->bytes[devfield::kChannel]);
  bytes::putU8(info, kTargetAt, d->bytes[devfield::kTarget]);
  std::memcpy(reinterpret_cast<uint8_t*>(info) + deviceinfo::kEnclosureInquiry, d->bytes + devfield::kInquiry,
              kInquiryBytes);
  return svcstatus::kOk;
}

void EncRegisterNotification(uint8_t familyId, uint32_t interfaceBit, EnclosureNotifyFn callback) {
  if (callback == nullptr) return;
  if (Registration* r = registrationOf(familyId, interfaceBit)) {
    r->callback = callback;
    return;
  }
  for (Registration& r : gRegistrations) {
    if (r.callback != nullptr) continue;
    r = {familyId, interfaceBit, callback};
    return;
  }
}

void EncUnregisterNotification(uint8_t familyId, uint32_t interfaceBit) {
  if (Registration* r = registrationOf(familyId, interfaceBit)) *r = Registration{};
}

bool EncNotificationRegistered(uint8_t familyId, uint32_t interfaceBit) {
  return registrationOf(familyId, interfaceBit) != nullptr;
}

void EncDispatchControllerEvent(const EncNotifyNode* list) {
  for (const EncNotifyNode* n = list; n != nullptr; n = n->next)
    if (gNoticeCount < kMaxNotices) gNotices[gNoticeCount++] = {n->deviceHandle, n->code};
}

const EncNotice* EncNotices(size_t* count) {
  *count = gNoticeCount;
  return gNotices;
}

void EncClearNotices() { gNoticeCount = 0; }

// No enclosure interface is open: a controller event about enclosures
// reaches none.
void EncDispatchControllerEvent(const uint8_t*) {}
