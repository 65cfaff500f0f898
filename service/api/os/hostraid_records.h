// The request of the host-RAID driver: one ioctl, 0xAAAA, on a controller's
// device node, whose argument is a 656-byte packet carrying one SCSI
// command (little-endian, byte-packed). The data-phase buffer is named by a
// 32-bit address at 88; the driver port fills it in from the buffer it is
// given.
//
//  off  size  field
//    0     4  0
//    4    52  device identity: u32 path length, then the path bytes
//   56     1  location byte
//   57     1  request kind, always 3
//   58     2  0
//   60    12  CDB
//   72     2  CDB length
//   74     2  time-out in seconds, at least 60
//   76     2  request flags
//   78     2  completion status, written by the driver: 0 good; 0x80 the
//             command ended with sense data
//   80     2  data phase: 1 when a data buffer is given, else 0
//   82     6  0
//   88     4  data buffer address
//   92     4  data length
//   96   512  0
//  608    48  sense data, fixed format, written by the driver: sense key at
//             610, additional sense code at 620, its qualifier at 621
#pragma once

#include <cstddef>
#include <cstdint>

namespace hostraid {

constexpr uint32_t kDriverIoctl = 0xAAAA;
constexpr size_t kPacketBytes = 656;
constexpr uint8_t kRequestKind = 3;
constexpr uint16_t kCompletionGood = 0;
constexpr uint16_t kCompletionSense = 0x80;
constexpr uint16_t kMinimumTimeout = 60;
// Offsets of the packet's fields.
constexpr size_t kIdentity = 4;
constexpr size_t kLocation = 56;
constexpr size_t kKind = 57;
constexpr size_t kCdb = 60;
constexpr size_t kCdbLength = 72;
constexpr size_t kTimeout = 74;
constexpr size_t kFlags = 76;
constexpr size_t kCompletion = 78;
constexpr size_t kDataPhase = 80;
constexpr size_t kDataAddress = 88;
constexpr size_t kDataLength = 92;
constexpr size_t kSense = 608;
constexpr size_t kSenseKey = 610;
constexpr size_t kSenseCode = 620;
constexpr size_t kSenseQualifier = 621;
constexpr size_t kSenseBytes = 48;
constexpr size_t kIdentityBytes = 52;

}  // namespace hostraid
