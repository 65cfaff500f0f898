// What the engine keeps of a job inside its scheduler task: the job's
// arguments in the stored packet's argument area, the device word of device
// jobs, and the reference from a packet to its task (a slot index, never an
// address: packets are stored in the task database).
#pragma once

#include <cstddef>
#include <cstdint>

#include "family_command_packet.h"
#include "task_slot.h"

// Job arguments: the first 68 bytes of the packet's argument area (packet
// offset 380), copied from the job description.
//    0  u16 array id
//    2  rebuild: member index; verify: first byte; zero: argument byte;
//       device jobs: adapter
//    3  rebuild: 1 enables the rebuild; verify: second byte; device: channel
//    4  device jobs: target, 5 LUN
//    6  u16 device jobs: their argument
constexpr size_t kJobArgumentBytes = 68;
namespace jobargs {
constexpr size_t kArrayId = 0;
constexpr size_t kMember = 2;
constexpr size_t kRebuildEnable = 3;
constexpr size_t kVerifyFirst = 2;
constexpr size_t kVerifySecond = 3;
constexpr size_t kZeroArgument = 2;
constexpr size_t kDeviceAddress = 2;  // adapter, channel, target, LUN
constexpr size_t kDeviceArgument = 6;
}  // namespace jobargs

inline uint8_t* JobArgumentsOf(FamilyCommandPacket* packet) { return packet->arguments; }
inline uint8_t* JobArgumentsOf(TaskSlot* task) {
  return task->packet + offsetof(FamilyCommandPacket, arguments);
}

// Device word of a device job (packet offset 32): LUN, channel, target,
// adapter from the low byte up. The scheduler ignores the low byte, so a job
// on a target holds all its LUNs.
inline uint32_t JobDeviceWord(uint8_t adapter, uint8_t channel, uint8_t target, uint8_t lun) {
  return static_cast<uint32_t>(lun) | static_cast<uint32_t>(channel) << 8 | static_cast<uint32_t>(target) << 16 |
         static_cast<uint32_t>(adapter) << 24;
}

// A packet names its task by slot index + 1 (0: none).
inline uint32_t EngTaskRef(const TaskSlot* task) { return task != nullptr ? task->index + 1u : 0u; }
TaskSlot* EngTaskOfPacket(const FamilyCommandPacket* packet);
