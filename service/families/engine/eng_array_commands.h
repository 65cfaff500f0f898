// The host-RAID families' commands on arrays, spares and drives: each sends
// one vendor command to the controller as a CMD_SEND_TO_DRIVER request on a
// copy of its packet and, after a change of configuration, reports it.
//
// Vendor CDBs (12 bytes, byte 0 the operation; platform/sim/README.md
// describes the controller's side):
//   0xC1 delete the array                        to the array
//   0xC2 create an array (data out, below)       to the adapter's port
//   0xC3 verify, byte 1: 1 repairs               to the array
//   0xC4 rebuild, byte 1: the member index       to the array
//   0xC5 / 0xC6 add / remove a dedicated spare,  to the array
//        bytes 1..3 channel, target, LUN
//   0xC7 / 0xC8 add / remove a pool spare,       to the adapter's port
//        bytes 1..3 channel, target, LUN
//   0xC9 reactivate the array                    to the array
//   0xCA zero the array, byte 1: the argument    to the array
//   0xCB rename (data out: 32-byte name)         to the array
//   0xCC take a member drive down, bytes 1..3    to the array
// and the specified ones: 0x98 (code 34, a 512-byte vendor read) and the
// client's own CDB (code 52, pass-through).
//
// Create data: code 9's argument area, the ArrayCreateData of an add-array
// job (engine_operation_block.h), sent as it is.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config_records.h"
#include "eng_commands.h"
#include "engine_operation_block.h"

constexpr size_t kCreateMaxMembers = kArrayCreateMaxMembers;
constexpr size_t kCreateDataBytes = sizeof(ArrayCreateData);

enum VendorCommand : uint8_t {
  kCdbDeleteArray = 0xC1,
  kCdbCreateArray = 0xC2,
  kCdbVerify = 0xC3,
  kCdbRebuild = 0xC4,
  kCdbAddDedicatedSpare = 0xC5,
  kCdbRemoveDedicatedSpare = 0xC6,
  kCdbAddPoolSpare = 0xC7,
  kCdbRemovePoolSpare = 0xC8,
  kCdbReactivate = 0xC9,
  kCdbZero = 0xCA,
  kCdbRename = 0xCB,
  kCdbDownDrive = 0xCC,
  kCdbVendorRead = 0x98,
};

// Puts the handlers of codes 5 to 13, 16, 22, 34, 39, 46 and 52 into a table.
void EngAddArrayCommands(EngineCommandTable& table);

// Writes a member's failure into the array's configuration on the
// controller (0xCC with the member's channel, target and LUN), so that the
// controller holds the member failed; the family status of the request.
uint32_t EngWriteMemberDown(uint8_t slot, const ArrayRecord& array, const MemberEntry& member);
