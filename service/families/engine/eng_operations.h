// The engine operation layer: the 38 operations that the request handlers
// and the named operations run through OperationDispatch. Each checks its
// block against the configuration records and the scheduler, sends its
// family command in a freshly zeroed packet and writes a ServiceStatus into
// the block: a family status s other than 0 becomes s | 0xc0000 (the check
// and pass-through operations pass it back as it is).
#pragma once

#include <cstdint>

#include "engine_operation_block.h"
#include "operation_dispatch.h"

// Status words of the operations (besides the service's own).
namespace opstatus {
constexpr uint32_t kNoTask = 0xa0001;
constexpr uint32_t kNotSupported = 0xa0002;
constexpr uint32_t kNoSuchTask = 0xa0006;
constexpr uint32_t kNoArgument = 0xa0009;
constexpr uint32_t kNoTaskSlot = 0xa000a;
constexpr uint32_t kNoSpares = 0xa000b;
constexpr uint32_t kAllocation = 0xa000f;
constexpr uint32_t kFamilyFailure = 0xc0000;  // ORed with the family status
constexpr uint32_t kRunningUnbound = 0xc0002;
constexpr uint32_t kNotADevice = 0xc0024;
constexpr uint32_t kNotASpare = 0xc0026;
}  // namespace opstatus

// The five-byte device address of the device operations (argument at 88).
struct EngDeviceAddress {
  uint8_t slot, adapter, channel, target, lun;
};

// The table indexed by operation code (codes 0 and 10 share the entry that
// refuses); the task look-ups of the service core stay as they are.
const EngineOperationFn* EngineOperationTable();

// Installs the operation table and the task run functions: the engine
// families' part of the service's start.
void EngServiceStart();
