// The information callback of enclosure objects: the ComponentRecord of a
// type-11 object, from its device record and, once the enclosure manager
// has identified the processor, from its inquiry data, configuration page
// and status page.
#include <cstring>

#include "byte_fields.h"
#include "component_record.h"
#include "config_records.h"
#include "eng_handle_record.h"
#include "enclosure_manager.h"
#include "family_services.h"
#include "object_manager.h"
#include "safte_pages.h"
#include "service_status.h"

namespace {

void copyField(ComponentRecord* info, size_t at, const uint8_t* from, size_t bytes) {
  std::memcpy(reinterpret_cast<uint8_t*>(info) + at, from, bytes);
}

// Takes everything from discovery's device record, so an enclosure can be described before the
// manager has identified its processor. The target goes out twice, as a u16 and as a u8.
void deviceFields(ComponentRecord* info, const DeviceRecord& d) {
  using namespace enclosureinfo;
  const uint8_t* b = d.bytes;
  bytes::putU16(info, kClass, b[devfield::kPeripheralType]);
  bytes::putU16(info, kTargetWord, b[devfield::kTarget]);
  bytes::putU16(info, kLun, b[devfield::kLun]);
  bytes::putU32(info, kChannel, b[devfield::kChannel]);
  bytes::putU8(info, kTarget, b[devfield::kTarget]);
  copyField(info, kVendor, b + devfield::kVendor, 8);
  copyField(info, kProduct, b + devfield::kProduct, 16);
  copyField(info, kRevision, b + devfield::kRevision, 4);
  copyField(info, kInquiry, b + devfield::kInquiry, safte::kStandardInquiryBytes);
}

// Adds what the processor itself reported, or nothing: if either page is absent, the layout cannot
// be worked out or the status page is not the length the layout calls for, the counts stay zero
// and the inquiry bytes from deviceFields remain.
void processorFields(ComponentRecord* info, const EnclosureDevice& d) {
  using namespace enclosureinfo;
  SafteLayout l;
  if (d.inquiry == nullptr || d.status == nullptr || SafteDeviceLayout(d, &l) != 0 || d.statusLength != l.pageBytes)
    return;
  // Same position as the copy deviceFields made, so the processor's own inquiry data replaces it.
  copyField(info, kInquiry, d.inquiry, kInquiryBytes);
  // The order is the record's byte order from kFans on: fans land at kFans, slots at kFans + 2,
  // criticalDegrees at kFans + 7. Reordering the list moves the published fields.
  const uint8_t counts[] = {l.fans, l.supplies, l.slots, l.doors, l.sensors, l.speakers, l.warningDegrees,
                            l.criticalDegrees};
  copyField(info, kFans, counts, sizeof counts);
  bytes::putU32(info, kSlotTable, l.slotTableAt);
  copyField(info, kStatus, d.status, d.statusLength);
}

}  // namespace

static_assert(enclosureinfo::kStatus + safte::kStatusBytes <= kComponentRecordBytes, "the status page fits");
static_assert(enclosureinfo::kInquiry + enclosureinfo::kInquiryBytes <= enclosureinfo::kFans, "inquiry before counts");

// A refused request returns before info is touched, so the caller's buffer keeps its old content.
uint32_t EncObjectInfo(ComponentRecord* info, uint32_t type, void* record, uint32_t handle) {
  const auto* h = static_cast<const EngHandleRecord*>(record);
  if (info == nullptr || h == nullptr || h->magic != kEngHandleMagic || type != kObjEnclosure || h->objectType != type ||
      h->engineRecord == nullptr)
    return svcstatus::kNotServed;
  std::memset(info, 0, sizeof *info);
  info->type = static_cast<uint16_t>(type);
  bytes::putU32(info, compfield::kHandle, handle);
  deviceFields(info, *static_cast<const DeviceRecord*>(h->engineRecord));
  // A processor that stopped answering shows as such, not with the last
  // page it sent.
  const uint32_t state = EncStateOf(handle);
  const EnclosureDevice* d = EncDeviceOfObject(handle);
  if (d != nullptr && state != kEncStateNoAnswer) processorFields(info, *d);
  // Written whether or not processorFields ran, so zero counts can be read together with the
  // state.
  bytes::putU32(info, enclosureinfo::kState, state);
  return svcstatus::kOk;
}
