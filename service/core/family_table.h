// The controller-family table: every controller family the daemon drives is
// one row with its probe, second phase, refresh and a table of 70 commands.
// At start-up each present family gets a dense slot number; every later
// operation on a family is a FamilyCommandPacket sent to its slot.
#pragma once

#include <cstddef>
#include <cstdint>

#include "family_command_packet.h"

// Slot byte of a row whose family is absent.
constexpr uint8_t kNoFamilySlot = 0xff;
// Family id of the row that closes the table.
constexpr uint8_t kClosingFamilyId = 0xff;

using FamilyFunction = uint32_t (*)(FamilyCommandPacket* packet);

struct ControllerFamily {
  uint8_t familyId;
  uint8_t slot;                     // assigned at start-up
  const char* name;
  const char* catalog;              // message catalog file name
  const char* interfaceName;        // driver name, source of its events
  FamilyFunction initialise;        // probe: leaves status 0 when present
  FamilyFunction secondPhase;
  FamilyFunction sendToDriver;      // engine-driven rows only
  FamilyFunction refresh;
  uint32_t commandCount;            // kFamilyCommandCount
  const FamilyFunction* commands;   // null closes the table
};

// Replaces the built-in rows (ended by a row whose commands are null) until
// called again with null; for tests that bring their own family.
void FamilyTableUseRows(const ControllerFamily* rows);

// Probes every row and registers the present families in slot order.
void StartFamilies();
// Forgets every registration (at stop, and between tests).
void ResetFamilies();

// Sends one packet to the family of its slot; the command's result, or the
// code when refused (status 2 then).
uint32_t FamilyCommand(FamilyCommandPacket* packet);

// Discover every present family (republishing after each success), start
// them, shut them down: each in slot order.
void FamilyDiscoverAll();
void FamilyStartAll();
void FamilyShutdownAll();

uint8_t FamilyPresentCount();
// Rows of the static table (for loading every family's catalog).
int FamilyStaticRowCount();
const ControllerFamily* FamilyStaticRow(int index);
// Run-time row field when set, else the static row of the same index; ""
// when neither exists.
const char* FamilyInterfaceName(uint8_t slot);
const char* FamilyCatalogName(uint8_t slot);
const char* FamilyName(uint8_t slot);
// Family id of the present family in a slot; -1 when the slot is empty.
int FamilyIdOfSlot(uint8_t slot);

// Rescan-pending flag of every row: a rescan of all sets them, and each
// family back-end clears its own when its discovery ends (its adapters
// show the flag meanwhile).
void FamilyMarkRescanPending();
void FamilyClearRescanPending(uint8_t slot);
bool FamilyRescanPending(uint8_t slot);
