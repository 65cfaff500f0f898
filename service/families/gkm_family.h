// The controller-API family (TALMET): array controllers reached through the
// controller API compiled into the service. Its row of the family table,
// its 70-entry command table and the handler of every command code. Each
// handler checks the configuration records of the family's slot, runs one
// or a few operations of the family's operation layer (gkm_operations.h),
// copies the operation's status into the packet and, on success, updates
// the records, publishes events or starts scheduler tasks. Main thread
// only; the handlers never throw.
#pragma once

#include <cstdint>

#include "family_table.h"
#include "gkm_operations.h"

constexpr const char kGkmCatalog[] = "GKM.MSG";
constexpr const char kGkmInterface[] = "QBXAPI";

// The family's row of the controller-family table.
extern const ControllerFamily kTalmetFamilyRow;

// Family commands (the packet's status is the result).
uint32_t GkmInit(FamilyCommandPacket* packet);
uint32_t GkmSecondPhase(FamilyCommandPacket* packet);
uint32_t GkmShutdown(FamilyCommandPacket* packet);
uint32_t GkmCommand(FamilyCommandPacket* packet);

// The identify table: at most 64 disks flash their light at once.
constexpr uint16_t kGkmIdentifyEntries = 64;
struct GkmIdentifyTable {
  uint16_t count = 0;  // active entries
  GkmIdentifyEntry entries[kGkmIdentifyEntries] = {};
};
const GkmIdentifyTable& GkmIdentifies();

// Adapters counted by the last initialisation or rescan.
uint32_t GkmAdapterCount();

// Forgets the family's state: its tasks' records, the identify table and
// the operation layer's adapters (tests).
void GkmReset();
