// The lifecycle of the two host-RAID families: their rows' init, second
// phase and shutdown, the discovery and start commands they share, and the
// 5-second event-poll task.
#pragma once

#include <cstdint>

#include "family_command_packet.h"
#include "family_table.h"
#include "task_slot.h"

uint32_t LindorInit(FamilyCommandPacket* packet);
uint32_t OstrelInit(FamilyCommandPacket* packet);
uint32_t LindorSecondPhase(FamilyCommandPacket* packet);
uint32_t OstrelSecondPhase(FamilyCommandPacket* packet);
uint32_t EngDiscover(FamilyCommandPacket* packet);
uint32_t EngStartProcesses(FamilyCommandPacket* packet);
uint32_t LindorShutdown(FamilyCommandPacket* packet);
uint32_t OstrelShutdown(FamilyCommandPacket* packet);
uint32_t EngEventPollRun(TaskSlot* task);
uint32_t EngStatisticsRun(TaskSlot* task);

// The rows of the two families in the family table.
ControllerFamily LindorFamilyRow();
ControllerFamily OstrelFamilyRow();
// Their 70-entry command tables.
const FamilyFunction* LindorCommands();
const FamilyFunction* OstrelCommands();

// Seconds between two event polls of a family.
constexpr uint32_t kEventPollSeconds = 5;
