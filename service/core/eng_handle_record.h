// EngHandleRecord: the back-end record behind every published family object.
// It ties a client object to the configuration record behind it; the
// request handlers accept it only with its magic and the expected type.
#pragma once

#include <cstdint>

constexpr uint32_t kEngHandleMagic = 0x54414230;  // "TAB0"
constexpr uint32_t kNotApplicable = 0xffffffff;

struct EngHandleRecord {
  uint32_t magic = kEngHandleMagic;
  uint32_t slot = 0;
  uint32_t adapter = 0;
  uint32_t channel = kNotApplicable;
  uint32_t arrayId = kNotApplicable;
  uint32_t target = kNotApplicable;
  uint32_t spareIndex = kNotApplicable;
  uint32_t memberIndex = kNotApplicable;
  uint32_t lun = kNotApplicable;
  uint32_t objectType = 0;
  uint32_t owner = 0;
  void* engineRecord = nullptr;
};
