#include "qbx_adapter_params.h"

#include <cstring>

#include "qbx_entry.h"
#include "storage/ct_storage.h"

namespace {

constexpr QBX_STATUS kStsOperationNotValid = 92;
constexpr QBX_STATUS kStsNoSuchParameter = 312;
constexpr QBX_STATUS kStsNoFreeSlot = 313;

struct Found {
  bool found = false;
  uint32_t index = 0;
  uint32_t value = 0;
};

bool sameName(const char* a, const char* b) { return std::strncmp(a, b, kCtParamNameChars) == 0; }

// Walks one list; indices of the platform list carry bit 0x80.
bool searchList(QBXAPI_CONTEXT* context, const char* name, uint32_t size, uint32_t indexBit, Found& out) {
  for (uint32_t i = 0; i < size; ++i) {
    uint8_t description[kCtParamDescriptionBytes];
    char candidate[kCtParamNameChars + 1];
    CT_GetParamInfo(context, i | indexBit, description, candidate);
    if (!sameName(candidate, name)) continue;
    out.found = true;
    out.index = i | indexBit;
    QBX_STATUS status = CT_GetAdapterParam(context, out.index, &out.value);
    if (status != QBX_STS_OK) QbxThrow("CT_GetAdapterParam", status);
    return true;
  }
  return false;
}

Found findParameter(QBXAPI_CONTEXT* context, const char* name) {
  Found f;
  if (!searchList(context, name, CT_GetCommonParamSize(context), 0, f))
    searchList(context, name, CT_GetPlatformParamSize(context), kQbxPlatformParamBit, f);
  return f;
}

// The name of the parameter a slot holds.
void nameOfIndex(QBXAPI_CONTEXT* context, uint32_t index, char name[kCtParamNameChars + 1]) {
  uint8_t description[kCtParamDescriptionBytes];
  CT_GetParamInfo(context, index, description, name);
}

bool writeMode(const QBXAPI_CONTEXT& context) {
  uint32_t m = context.accessMode;
  return m == 1 || m == 3 || m == 6;
}

// The first slot for which 'take' answers true; -1 when none does.
template <class Take>
int32_t firstSlot(QBXAPI_CONTEXT& context, Take&& take) {
  uint32_t slots = CT_GetNvParamSize(&context);
  for (uint32_t s = 0; s < slots; ++s) {
    CtNvParam slot{};
    CT_GetNvParam(&context, s, &slot);
    if (take(slot)) return static_cast<int32_t>(s);
  }
  return -1;
}

QBX_STATUS setParameter(QBXAPI_CONTEXT& context, const char* name, uint32_t value) {
  Found f = findParameter(&context, name);
  if (!f.found) return kStsNoSuchParameter;
  int32_t s = firstSlot(context, [&](const CtNvParam& slot) { return slot.index == kQbxFreeNvSlot || slot.index == f.index; });
  if (s < 0) return kStsNoFreeSlot;
  CT_SetNvParam(&context, static_cast<uint32_t>(s), CtNvParam{f.index, value});
  return QBX_STS_OK;
}

QBX_STATUS getParameter(QBXAPI_CONTEXT& context, const char* name, uint32_t* value) {
  Found f = findParameter(&context, name);
  *value = 0;
  if (!f.found) return kStsNoSuchParameter;
  // The first used slot whose parameter has the same name gives the value.
  firstSlot(context, [&](const CtNvParam& slot) {
    if (slot.index == kQbxFreeNvSlot) return false;
    char slotName[kCtParamNameChars + 1];
    nameOfIndex(&context, slot.index, slotName);
    if (!sameName(slotName, name)) return false;
    *value = slot.value;
    return true;
  });
  return QBX_STS_OK;
}

QBX_STATUS clearAll(QBXAPI_CONTEXT& context) {
  uint32_t slots = CT_GetNvParamSize(&context);
  for (uint32_t s = 0; s < slots; ++s) CT_SetNvParam(&context, s, CtNvParam{kQbxFreeNvSlot, 0});
  return QBX_STS_OK;
}

}  // namespace

QBX_STATUS QbxAdapterParameter(uint32_t handle, uint32_t operation, const char* name, uint32_t* value) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    bool named = name != nullptr && value != nullptr;
    switch (operation) {
      case QBX_PARAM_SET:
        if (!writeMode(context)) return QBX_STS_NEEDS_READ_WRITE;
        return named ? setParameter(context, name, *value) : QBX_STS_BAD_PARAMETER;
      case QBX_PARAM_GET:
        return named ? getParameter(context, name, value) : QBX_STS_BAD_PARAMETER;
      case QBX_PARAM_OP_2:
        if (!writeMode(context)) return QBX_STS_NEEDS_READ_WRITE;
        return QBX_STS_NOT_IMPLEMENTED;
      case QBX_PARAM_OP_3:
        return QBX_STS_NOT_IMPLEMENTED;
      case QBX_PARAM_CLEAR_ALL:
        return clearAll(context);
      default:
        return kStsOperationNotValid;
    }
  });
}
