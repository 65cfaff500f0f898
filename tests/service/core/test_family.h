// A family for tests only: it fills the configuration records of family
// slot 0 with one adapter, one channel, two devices and one array of two
// members, publishes them as client objects, and answers every engine
// operation from a table while recording the blocks it was given.
#pragma once

#include <cstdint>
#include <vector>

#include "config_records.h"
#include "eng_handle_record.h"
#include "engine_operation_block.h"
#include "object_manager.h"

namespace testfamily {

constexpr uint8_t kSlot = 0;
constexpr uint8_t kFamilyId = 2;
constexpr uint16_t kArrayId = 5;

struct Published {
  uint32_t adapter = 0;
  uint32_t channel = 0;
  uint32_t devices[2] = {};
  uint32_t array = 0;
  uint32_t members[2] = {};
};

// What the info callbacks report, changeable by a test.
struct Health {
  uint32_t deviceState[2] = {3, 3};  // 3: good
  uint8_t adapterState = 0;
  uint32_t arrayState = 2;
};

// Fills the records and publishes; returns the handles.
Published Install();
// Purges and publishes again under the same owner; optionally without keys.
Published Republish(bool withKeys = true);
Health& health();
uint32_t owner();

// Engine operations: each answers answer[op] (0 by default) and is recorded.
struct OperationCall {
  EngineOperationBlock block;
  uint32_t argumentWord0;  // first word of the bound argument, 0 when none
};
std::vector<OperationCall>& calls();
uint32_t& answer(uint16_t operation);
// Words operation 29 (read cache settings) writes into its argument.
uint32_t& cacheSetting();
void InstallOperations();

}  // namespace testfamily
