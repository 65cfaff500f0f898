// The enclosure-management request record (368 bytes), sent as a
// container-command packet of class 12 and answered in place. u32 words.
//
//   offset size field         meaning
//   0      4    command       below 102
//   4      4    subCommand    below 32771; its bits 0xC0C0 select the transfer, bits 0x40E0
//                             mark a command that only reads
//   8      4    target        the enclosure processor's index (parameter 0)
//   12     4    param1        parameter 1
//   16     4    param2        parameter 2
//   20     8    further       not sent
//   28     4    dataSize      bytes moved through the caller's buffer (transfers 16384, 32768)
//   32     4    transferKind  written by the call: 0, 64, 128, 16384 or 32768
//   36     332  data          the answer area; bytes 68-70 of the record: the processor's bus,
//                             target and LUN (command 2/576); byte 72: the adapter's id after a
//                             transfer of kind 64
// The transfers 16384 and 32768 move the caller's buffer, which is an
// argument of the call: a word of the record is never taken as an address.
#pragma once

#include <cstddef>
#include <cstdint>

struct EnclosureMgtRequest {
  uint32_t command;
  uint32_t subCommand;
  uint32_t target;
  uint32_t param1;
  uint32_t param2;
  uint32_t further[2];
  uint32_t dataSize;
  uint32_t transferKind;
  uint8_t data[332];
};
static_assert(sizeof(EnclosureMgtRequest) == 368, "enclosure request");
static_assert(offsetof(EnclosureMgtRequest, dataSize) == 28, "data size");
static_assert(offsetof(EnclosureMgtRequest, transferKind) == 32, "transfer kind");
static_assert(offsetof(EnclosureMgtRequest, data) == 36, "data");

constexpr uint32_t kEnclosureDataBytes = 332;
constexpr uint32_t kEnclosureAddressAt = 68;  // record byte of the processor's bus, target, LUN
constexpr uint32_t kEnclosureNodeAt = 72;     // record byte of the adapter's id after kind 64
constexpr uint32_t kEnclosureProcessorsMax = 64;

// The adapter's processors: command 1 answers their count in the first data
// word; command 2 sub-command 576 a processor's bus, target and LUN at
// kEnclosureAddressAt.
constexpr uint32_t kEnclosureCountCommand = 1;
constexpr uint32_t kEnclosureAddressCommand = 2;
constexpr uint32_t kEnclosureAddressSub = 576;

enum EnclosureTransfer : uint32_t {
  kEnclosureTransferNone = 0,     // 4 bytes answered into the record
  kEnclosureTransferShort = 64,   // 132 bytes
  kEnclosureTransferLong = 128,   // 332 bytes
  kEnclosureTransferIn = 16384,   // dataSize bytes answered into the caller's buffer
  kEnclosureTransferOut = 32768,  // dataSize bytes sent from the caller's buffer
};
