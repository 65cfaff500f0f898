// Look-ups of device records across the family slots: by the device's
// identity path, and the record behind an array member.
#pragma once

#include <cstdint>

#include "config_records.h"

// The device record of a present slot whose identity path equals the one
// given (byte by byte up to its length); its slot and adapter go out.
// Null when none has it, or for an empty path.
DeviceRecord* EngFindDeviceByIdentity(const DeviceIdentity& identity, uint8_t* slot, uint8_t* adapter);

// Copies the 256-byte device record of an array member; false (nothing
// copied) when the member has no device record.
bool EngCopyMemberDeviceRecord(uint8_t slot, const ArrayRecord& array, const MemberEntry& member, uint8_t* out);
