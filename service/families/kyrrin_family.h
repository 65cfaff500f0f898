// The engine-process family (KYRRIN): I2O controllers owned by the engine
// program, reached through the engine I/O object. The family keeps a
// snapshot of the engine's configuration, rebuilds its slot's
// configuration records from it and carries every command out as engine
// commands.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config_records.h"
#include "family_table.h"
#include "kyrrin_snapshot.h"
#include "qvr_commands.h"
#include "qvr_transfer_buffer.h"

constexpr uint8_t kKyrrinFamilyId = 11;
constexpr const char kKyrrinCatalog[] = "KYRRIN.MSG";
constexpr const char kKyrrinInterface[] = "QVRI2O";

// The family's row of the controller-family table.
extern const ControllerFamily kKyrrinFamilyRow;

// The slot of the family once its initialisation succeeded (kNoFamilySlot
// before).
uint8_t KyrrinSlot();
QvrEngineSnapshot& KyrrinSnapshot();

// Family commands (the packet's status is the result).
uint32_t KyrrinInit(FamilyCommandPacket* packet);
uint32_t KyrrinSecondPhase(FamilyCommandPacket* packet);
uint32_t KyrrinCommand(FamilyCommandPacket* packet);

// Rebuilds the snapshot and the slot's records: 0 or status 10.
uint32_t KyrrinBuildConfiguration(uint8_t slot);
// Rediscovers the family's slot and republishes the engine objects.
uint32_t KyrrinRepublish();
// Engine rescan of every controller: 0 or the engine's failure.
uint32_t QvrRescan();
// Reads a controller's information record again into the snapshot and its
// adapter record: 0 or the engine's failure.
uint32_t KyrrinRefreshAdapter(size_t adapter);

// The array record and snapshot array of an array id of the family's slot.
ArrayRecord* KyrrinArrayRecord(uint8_t adapter, uint16_t arrayId);
// Enters a running task for an array's utility unless one exists; the
// task's tag (0 when none could be made).
uint32_t KyrrinStartUtilityTask(uint8_t adapter, uint16_t arrayId, uint8_t utility, uint8_t priority);

// The engine's answer to a pass-through (SCSI status, 0, u16 data bytes,
// the data) copied out of its reply into an answer area; false when the
// reply is short or claims more data than a pass-through may bring.
constexpr size_t kKyrrinPassThroughAnswerBytes = kQvrPassThroughReplyHead + kQvrPassThroughDataMax;
bool KyrrinReadPassThroughAnswer(QvrTransferBuffer& reply, uint8_t* answer);

// Settings file of the engine's event logger: the poll delay is capped at
// 15 seconds. Returns true when the file was rewritten.
bool KyrrinCapPollDelay();

// Forgets the family's state (tests).
void KyrrinReset();
