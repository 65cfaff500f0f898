// Small shared routines of the API: the packed SCSI device address, wide
// strings (4-byte characters), adapter type names and a few code maps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <wchar.h>

// Packed device address: (bus & 63) << 7 | (lun & 7) << 4 | (target & 15).
using QbxScsiId = uint16_t;
constexpr QbxScsiId kQbxNoDevice = 0xFFFF;
constexpr uint32_t kQbxMaxBus = 3;            // highest bus of an unpacked address
constexpr uint8_t kQbxNoAddressPart = 255;

QbxScsiId QbxMakeScsiId(uint32_t bus, uint32_t target, uint32_t lun);
uint8_t QbxScsiIdToBus(QbxScsiId id);
uint8_t QbxScsiIdToTarget(QbxScsiId id);
uint8_t QbxScsiIdToLun(QbxScsiId id);

uint32_t QbxMapTransferModeCode(uint32_t code);
uint32_t QbxMapDeviceClassCode(uint32_t code);

// Adapter type names: 17 wide characters and a terminator.
constexpr size_t kQbxAdapterTypeNameChars = 17;
void QbxAdapterTypeName(uint32_t type, uint32_t subType, wchar_t* out);
uint32_t QbxAdapterTypeFromInfo(uint32_t kind, uint32_t subType);

// Wide strings.
size_t QbxMbToWide(wchar_t* out, const char* in, size_t count);
size_t QbxWideToMb(char* out, const wchar_t* in, size_t count);
size_t QbxWideLen(const wchar_t* text);
wchar_t* QbxWideUpper(wchar_t* text);
wchar_t* QbxWideLower(wchar_t* text);
long QbxWideToLong(const wchar_t* text);
wchar_t* QbxWideCopyN(wchar_t* out, const wchar_t* in, size_t count);
wchar_t* QbxWideCopy(wchar_t* out, const wchar_t* in);
wchar_t* QbxWideAppend(wchar_t* out, const wchar_t* in);
wchar_t* QbxWideAppendN(wchar_t* out, const wchar_t* in, size_t count);
int QbxWideCompareN(const wchar_t* a, const wchar_t* b, size_t count);
int QbxWideCompare(const wchar_t* a, const wchar_t* b);

// Longest name the multibyte wrappers convert (characters).
constexpr size_t kQbxRemoteNameChars = 51;
// Converts an optional multibyte name (none becomes empty) to a wide
// buffer of kQbxRemoteNameChars + 1 characters.
void QbxRemoteNameToWide(wchar_t* out, const char* name);

// Whether the value is one of the listed ones (for short code lists of the
// specified tables).
inline bool QbxOneOf(uint32_t value, std::initializer_list<uint32_t> list) {
  for (uint32_t v : list) {
    if (v == value) return true;
  }
  return false;
}
