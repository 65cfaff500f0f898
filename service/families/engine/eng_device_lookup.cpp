#include "eng_device_lookup.h"

#include <cstring>

namespace {

bool samePath(const DeviceIdentity& a, const DeviceIdentity& b) {
  const uint32_t length = a.words[0];
  if (length == 0 || length > kIdentityPathBytes || b.words[0] != length) return false;
  return std::memcmp(reinterpret_cast<const uint8_t*>(a.words) + 4, reinterpret_cast<const uint8_t*>(b.words) + 4,
                     length) == 0;
}

}  // namespace

DeviceRecord* EngFindDeviceByIdentity(const DeviceIdentity& identity, uint8_t* slot, uint8_t* adapter) {
  for (uint8_t s = 0; s < kFamilySlotCount; ++s) {
    FamilySlotRecord* record = CfgSlot(s);
    if (record->state != kSlotPresent) continue;
    for (uint8_t a = 0; a < record->adapterCount && a < kAdaptersPerSlot; ++a) {
      AdapterRecord* ad = record->adapters[a].get();
      if (ad == nullptr) continue;
      for (ChannelBlock& c : ad->channels) {
        for (auto& target : c.devices) {
          for (DeviceRecord& d : target) {
            if (d.bytes[devfield::kPresent] == 0) continue;
            DeviceIdentity own;
            std::memcpy(&own, d.bytes + devfield::kIdentity, sizeof own);
            if (!samePath(identity, own)) continue;
            if (slot != nullptr) *slot = s;
            if (adapter != nullptr) *adapter = a;
            return &d;
          }
        }
      }
    }
  }
  return nullptr;
}

bool EngCopyMemberDeviceRecord(uint8_t slot, const ArrayRecord& array, const MemberEntry& member, uint8_t* out) {
  const DeviceRecord* d = EngDeviceRecord(slot, array.adapter, member.address[0], member.address[1], member.lun);
  if (d == nullptr) return false;
  std::memcpy(out, d->bytes, sizeof d->bytes);
  return true;
}
