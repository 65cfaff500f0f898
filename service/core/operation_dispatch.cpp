#include "operation_dispatch.h"

#include <cstring>

#include "object_manager.h"
#include "scheduler.h"
#include "service_status.h"

namespace {

constexpr uint32_t kNoSuchTask = 0xa0006;
constexpr uint32_t kNotSupportedOp = 0xa0002;
constexpr int kArgumentSlots = 16;  // nested named operations stay far below this

void* gArguments[kArgumentSlots];

void refuse(EngineOperationBlock* b) { b->status = svcstatus::kBadParameter; }
void nothing(EngineOperationBlock* b) { b->status = svcstatus::kOk; }
void unsupported(EngineOperationBlock* b) { b->status = kNotSupportedOp; }

void readStamp(EngineOperationBlock* b) {
  auto* out = static_cast<uint32_t*>(EngArgument(b->argumentRef));
  if (out != nullptr) *out = ObjGenerationStamp();
  b->status = svcstatus::kOk;
}

void getTask(EngineOperationBlock* b) {
  const TaskSlot* t = SchedFindTaskByTag(b->taskTag);
  auto* out = static_cast<TaskSlot*>(EngArgument(b->argumentRef));
  if (t == nullptr) {
    b->status = kNoSuchTask;
    return;
  }
  if (out != nullptr) std::memcpy(out, t, sizeof *t);
  b->status = svcstatus::kOk;
}

void nextTask(EngineOperationBlock* b) {
  auto* out = static_cast<TaskSlot*>(EngArgument(b->argumentRef));
  static TaskSlot scratch;
  uint8_t index = static_cast<uint8_t>(b->cursor > 255 ? 255 : b->cursor);
  if (SchedNextVisibleTask(&index, out != nullptr ? out : &scratch) != 0) {
    b->status = kNoSuchTask;
    return;
  }
  b->cursor = index;
  b->status = svcstatus::kOk;
}

void deleteTask(EngineOperationBlock* b) {
  TaskSlot* t = SchedFindTaskByTag(b->taskTag);
  if (t == nullptr) {
    b->status = kNoSuchTask;
    return;
  }
  if (t->state == kTaskRunning) {
    b->status = svcstatus::kBadParameter;
    return;
  }
  b->status = SchedDeleteTask(t);
}

EngineOperationFn gBuiltin[kEngineOperationCount];
const EngineOperationFn* gTable = nullptr;

const EngineOperationFn* builtin() {
  if (gBuiltin[0] == nullptr) {
    for (EngineOperationFn& f : gBuiltin) f = refuse;
    gBuiltin[2] = nothing;
    gBuiltin[25] = nothing;
    gBuiltin[18] = unsupported;
    gBuiltin[kOpReadStamp] = readStamp;
    gBuiltin[kOpGetTask] = getTask;
    gBuiltin[kOpNextTask] = nextTask;
    gBuiltin[kOpDeleteTask] = deleteTask;
  }
  return gBuiltin;
}

}  // namespace

int OperationDispatch(EngineOperationBlock* block) {
  if (block == nullptr) return 255;
  if (block->operation >= kEngineOperationCount) {
    block->status = svcstatus::kBadParameter;
    return 255;
  }
  const EngineOperationFn* table = gTable != nullptr ? gTable : builtin();
  table[block->operation](block);
  return 0;
}

void OperationTableInstall(const EngineOperationFn* table) { gTable = table; }
const EngineOperationFn* BuiltinOperationTable() { return builtin(); }

uint32_t EngBindArgument(void* argument) {
  if (argument == nullptr) return 0;
  for (int i = 0; i < kArgumentSlots; ++i) {
    if (gArguments[i] == nullptr) {
      gArguments[i] = argument;
      return static_cast<uint32_t>(i + 1);
    }
  }
  return 0;
}

void* EngArgument(uint32_t ref) { return ref >= 1 && ref <= kArgumentSlots ? gArguments[ref - 1] : nullptr; }

void EngReleaseArgument(uint32_t ref) {
  if (ref >= 1 && ref <= kArgumentSlots) gArguments[ref - 1] = nullptr;
}
