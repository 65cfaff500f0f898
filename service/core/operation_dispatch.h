// OperationDispatch: runs an EngineOperationBlock through the 38-entry
// engine operation table. The family layer installs its table; until then
// the built-in table answers the operations that need no family (task
// look-ups, the generation stamp) and refuses the rest.
#pragma once

#include <cstdint>

#include "engine_operation_block.h"

using EngineOperationFn = void (*)(EngineOperationBlock* block);

// 255 for a null block or an operation above 37 (status 0xa0004), else 0.
int OperationDispatch(EngineOperationBlock* block);
// Installs a table of kEngineOperationCount entries; null restores the
// built-in one. The caller keeps the table alive.
void OperationTableInstall(const EngineOperationFn* table);
const EngineOperationFn* BuiltinOperationTable();

// The block's argument word at 88 is a reference, not an address: a handler
// binds the buffer it hands over and releases it after the call.
uint32_t EngBindArgument(void* argument);
void* EngArgument(uint32_t ref);
void EngReleaseArgument(uint32_t ref);

// Binds an argument for the life of a scope.
class EngArgumentBinding {
 public:
  EngArgumentBinding(EngineOperationBlock* block, void* argument) : ref_(EngBindArgument(argument)) {
    block->argumentRef = ref_;
  }
  ~EngArgumentBinding() { EngReleaseArgument(ref_); }
  EngArgumentBinding(const EngArgumentBinding&) = delete;
  EngArgumentBinding& operator=(const EngArgumentBinding&) = delete;

 private:
  uint32_t ref_;
};
