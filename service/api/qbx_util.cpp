#include "qbx_util.h"

#include <cstdlib>
#include <string>

namespace {

bool validBus(QbxScsiId id) { return id != kQbxNoDevice && ((id >> 7) & 63) <= kQbxMaxBus; }

// Neutral names per adapter type; types 19 and 20 have a second name for
// sub-type 9.
struct TypeNameRow {
  const wchar_t* name;
  const wchar_t* subType9Name;
};

const TypeNameRow kTypeNames[] = {
    /* 0 */ {L"No Info", nullptr},
    /* 1 */ {L"SW Simulator", nullptr},
    /* 2 */ {L"Hardware", nullptr},
    /* 3 */ {L"Array Ctrl 3", nullptr},
    /* 4 */ {L"Array Ctrl 4", nullptr},
    /* 5 */ {L"Array Ctrl 5", nullptr},
    /* 6 */ {L"Array Ctrl 6", nullptr},
    /* 7 */ {L"Array Ctrl 7", nullptr},
    /* 8 */ {L"Array Ctrl 8", nullptr},
    /* 9 */ {L"Array Ctrl 9", nullptr},
    /* 10 */ {L"Array Ctrl 10", nullptr},
    /* 11 */ {L"Array Ctrl 11", nullptr},
    /* 12 */ {L"Array Ctrl 12", nullptr},
    /* 13 */ {L"Array Ctrl 13", nullptr},
    /* 14 */ {L"Array Ctrl 14", nullptr},
    /* 15 */ {L"Array Ctrl 15", nullptr},
    /* 16 */ {L"Array Ctrl 16", nullptr},
    /* 17 */ {L"Array Ctrl 17", nullptr},
    /* 18 */ {L"Array Ctrl 18", nullptr},
    /* 19 */ {L"Array Ctrl 19", L"Array Ctrl 19 S"},
    /* 20 */ {L"Array Ctrl 20", L"Array Ctrl 20 S"},
    /* 21 */ {L"Array Ctrl 21", nullptr},
};
constexpr uint32_t kTypeCount = sizeof(kTypeNames) / sizeof(kTypeNames[0]);
static_assert(kTypeCount == 22, "adapter types 0 to 21");

// Adapter information kind (1 to 22) to adapter type; sub-type 9 of the
// kinds that have a second model keeps the kind's type (the name differs).
const uint8_t kKindToType[23] = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 2, 2};

}  // namespace

QbxScsiId QbxMakeScsiId(uint32_t bus, uint32_t target, uint32_t lun) {
  if (bus == 255 && target == 255 && lun == 255) return kQbxNoDevice;
  return static_cast<QbxScsiId>((bus & 63) << 7 | (lun & 7) << 4 | (target & 15));
}

uint8_t QbxScsiIdToBus(QbxScsiId id) { return validBus(id) ? static_cast<uint8_t>((id >> 7) & 63) : kQbxNoAddressPart; }
uint8_t QbxScsiIdToTarget(QbxScsiId id) { return validBus(id) ? static_cast<uint8_t>(id & 15) : kQbxNoAddressPart; }
uint8_t QbxScsiIdToLun(QbxScsiId id) { return validBus(id) ? static_cast<uint8_t>((id >> 4) & 7) : kQbxNoAddressPart; }

uint32_t QbxMapTransferModeCode(uint32_t code) { return code >= 1 && code <= 11 ? code : 0; }

uint32_t QbxMapDeviceClassCode(uint32_t code) {
  if (code == 1) return 0;
  if (code == 2) return 2;
  return 1;
}

void QbxAdapterTypeName(uint32_t type, uint32_t subType, wchar_t* out) {
  const wchar_t* name = L"Unknown";
  if (type < kTypeCount) {
    const TypeNameRow& row = kTypeNames[type];
    name = subType == 9 && row.subType9Name != nullptr ? row.subType9Name : row.name;
  }
  QbxWideCopyN(out, name, kQbxAdapterTypeNameChars);
  out[kQbxAdapterTypeNameChars] = 0;
}

uint32_t QbxAdapterTypeFromInfo(uint32_t kind, uint32_t subType) {
  (void)subType;
  return kind >= 1 && kind <= 22 ? kKindToType[kind] : 0;
}

size_t QbxMbToWide(wchar_t* out, const char* in, size_t count) {
  size_t i = 0;
  for (; i < count && in[i] != '\0'; ++i) out[i] = static_cast<unsigned char>(in[i]);
  if (i < count) out[i] = 0;
  return i;
}

size_t QbxWideToMb(char* out, const wchar_t* in, size_t count) {
  size_t i = 0;
  for (; i < count && in[i] != 0; ++i) out[i] = static_cast<char>(in[i]);
  if (i < count) out[i] = '\0';
  return i;
}

size_t QbxWideLen(const wchar_t* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

wchar_t* QbxWideUpper(wchar_t* text) {
  for (wchar_t* p = text; *p != 0; ++p) {
    if (*p >= L'a' && *p <= L'z') *p = *p - L'a' + L'A';
  }
  return text;
}

wchar_t* QbxWideLower(wchar_t* text) {
  for (wchar_t* p = text; *p != 0; ++p) {
    if (*p >= L'A' && *p <= L'Z') *p = *p - L'A' + L'a';
  }
  return text;
}

long QbxWideToLong(const wchar_t* text) {
  std::string narrow;
  for (const wchar_t* p = text; *p != 0; ++p) narrow.push_back(static_cast<char>(*p));
  return std::strtol(narrow.c_str(), nullptr, 10);
}

wchar_t* QbxWideCopyN(wchar_t* out, const wchar_t* in, size_t count) {
  size_t i = 0;
  for (; i < count && in[i] != 0; ++i) out[i] = in[i];
  if (i < count) out[i] = 0;
  return out;
}

wchar_t* QbxWideCopy(wchar_t* out, const wchar_t* in) {
  size_t i = 0;
  for (; in[i] != 0; ++i) out[i] = in[i];
  out[i] = 0;
  return out;
}

wchar_t* QbxWideAppend(wchar_t* out, const wchar_t* in) {
  QbxWideCopy(out + QbxWideLen(out), in);
  return out;
}

wchar_t* QbxWideAppendN(wchar_t* out, const wchar_t* in, size_t count) {
  size_t start = QbxWideLen(out);
  size_t i = 0;
  for (; start + i < count && in[i] != 0; ++i) out[start + i] = in[i];
  out[start + i] = 0;
  return out;
}

int QbxWideCompareN(const wchar_t* a, const wchar_t* b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
    if (a[i] == 0) return 0;
  }
  return 0;
}

int QbxWideCompare(const wchar_t* a, const wchar_t* b) { return QbxWideCompareN(a, b, static_cast<size_t>(-1)); }

void QbxRemoteNameToWide(wchar_t* out, const char* name) {
  QbxMbToWide(out, name != nullptr ? name : "", kQbxRemoteNameChars);
  out[kQbxRemoteNameChars] = 0;
}
