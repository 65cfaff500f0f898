// Adapter parameters by name: the common and platform parameter lists and
// the non-volatile slots that override their values.
#pragma once

#include <cstdint>

#include "qbx_status.h"

constexpr uint32_t kQbxPlatformParamBit = 0x80;  // index bit of a platform parameter
constexpr uint32_t kQbxFreeNvSlot = 255;

enum QBX_PARAM_OP : uint32_t {
  QBX_PARAM_SET = 0,
  QBX_PARAM_GET = 1,
  QBX_PARAM_OP_2 = 2,
  QBX_PARAM_OP_3 = 3,
  QBX_PARAM_CLEAR_ALL = 4,
};

QBX_STATUS QbxAdapterParameter(uint32_t handle, uint32_t operation, const char* name, uint32_t* value);
