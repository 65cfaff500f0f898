// The enclosure manager's information callback, until the manager itself is
// built: an enclosure processor found on a channel is described by what its
// device record holds (channel, target and its INQUIRY data); it reports no
// fans, power supplies, slots or sensors.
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
