// The host-RAID families' small commands: the event fetch of the 5-second
// poll, the driver version, array deactivation, the statistics switch and
// statistics reads, the device rescan, unit numbers, the array status,
// utility abort and priority, the drive test, and the remaining commands on
// arrays and drives. Each sends its SCSI request as CMD_SEND_TO_DRIVER on a
// copy of its packet.
//
// Requests of our own (platform/sim/README.md holds the controller's side):
//   MODE SENSE(10) page 0x10, 128 bytes, to the controller: driver
//     information, the version in bytes 66 and 68
//   MODE SENSE(10) page 0, 36 bytes, to an array: its status (0 state,
//     1 running utility, 2 percent done, 3 RAID kind)
//   LOG SENSE page 0x30, 16 bytes, to an object: its statistics (four u32:
//     reads, writes, blocks read, blocks written)
//   0xCD member, C, T, L, source   to the array: a spare (source 0 the
//                                  array's own, 1 the pool) takes the place
//                                  of a member, which is rebuilt onto it
//   0xCE unit                      to the array: its unit number
//   0xCF                           to the array: an array-level change (the
//                                  array is made ready)
//   0xD0                           to the array: format it
//   0xD1 pause, channel            to the adapter's port: pause (1) or
//                                  resume (0) a channel's I/O
//   0xD2 on                        to a drive: its identify light
//   0xD3                           to the array: check its partition
//   0xD5 byte                      to any object: a vendor command
#pragma once

#include <cstdint>

#include "config_records.h"
#include "eng_commands.h"

// Puts the handlers of codes 14, 17, 18, 20, 23, 26, 27, 29 to 33, 37, 42
// to 45, 47 to 49, 56 to 58 into a table.
void EngAddSmallCommands(EngineCommandTable& table);

// CMD_TEST_DRIVE for a drive of an adapter: 0 when it answered.
uint32_t EngTestDrive(uint8_t slot, uint8_t adapter, const DeviceIdentity& drive);
// A spare takes the place of the array's member (CMD_ENGINE_48 for the
// array's own spare, CMD_ENGINE_49 for a pool spare): 0 when the command
// was sent and taken, else 1.
struct EngDriveAddress {
  uint8_t channel, target, lun;
};
uint32_t EngReplaceMember(uint8_t slot, const ArrayRecord& array, uint8_t member, EngDriveAddress spare, bool pool);
// Reads the array's state from the controller into its record.
void EngSendArrayStatusUpdate(uint8_t slot, uint8_t adapter, uint32_t arraySlot);
// A drive that stopped answering its test: a class-6 event with its place.
void PostDeviceLocationEvent(uint8_t slot, uint8_t adapter, uint8_t channel, uint8_t target, uint8_t lun);

// Argument words of commands 48 and 49 (packet argument area).
namespace memberupdate {
constexpr size_t kChannel = 0;
constexpr size_t kTarget = 1;
constexpr size_t kLun = 2;
}  // namespace memberupdate
