// UISERVERLOG: one record of "torvn.log" (421 bytes, little-endian, no
// file header).
//
//  off size field
//    0   4  magic 0x5A5A
//    4  12  zero
//   16   4  record number (1 for the first record of a new file)
//   20   1  event category of the service event
//   21   1  severity 1..3
//   22   4  time of writing, seconds since 1970
//   26  64  host name, zero-padded
//   90 203  copy of the service event from its source field on
//           (source 90, catalog 106, message number 122, count 126)
//  293 128  zero
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kLogMagic = 0x5A5A;
constexpr size_t kLogRecordBytes = 421;

#pragma pack(push, 1)
struct UISERVERLOG {
  uint32_t magic;
  uint8_t zero4[12];
  uint32_t number;
  uint8_t category;
  uint8_t severity;
  uint32_t writtenAt;
  char hostName[64];
  char source[16];
  char catalog[16];
  uint32_t messageNumber;
  uint32_t parameterCount;
  uint8_t parameters[163];
  uint8_t zero293[128];
};
#pragma pack(pop)

static_assert(sizeof(UISERVERLOG) == kLogRecordBytes, "UISERVERLOG is 421 bytes");
static_assert(offsetof(UISERVERLOG, number) == 16, "log record layout");
static_assert(offsetof(UISERVERLOG, category) == 20, "log record layout");
static_assert(offsetof(UISERVERLOG, severity) == 21, "log record layout");
static_assert(offsetof(UISERVERLOG, writtenAt) == 22, "log record layout");
static_assert(offsetof(UISERVERLOG, hostName) == 26, "log record layout");
static_assert(offsetof(UISERVERLOG, source) == 90, "log record layout");
static_assert(offsetof(UISERVERLOG, catalog) == 106, "log record layout");
static_assert(offsetof(UISERVERLOG, messageNumber) == 122, "log record layout");
static_assert(offsetof(UISERVERLOG, parameterCount) == 126, "log record layout");
static_assert(offsetof(UISERVERLOG, zero293) == 293, "log record layout");
