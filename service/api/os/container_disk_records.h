// Driver records of the container disks the SCSI layer shows: the
// query-disk and delete-disk requests and the raw SCSI request.
// Little-endian 32-bit words.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qbx {

// Query-disk record, request and reply in the same 48 bytes.
//   offset size field        sent
//   0      4    container    the container number
//   4      4    bus          -1
//   8      4    target       -1
//   12     4    lun          -1
//   16     4    valid        0
//   20     4    locked       0   (the disk is open or mounted)
//   24     4    deleted      0
//   28     4    instance     -1  (SCSI host number)
//   32     10   deviceName   zero
//   42     2    padding      zero
//   44     4    unmapped     0
struct QbxQueryDisk {
  uint32_t container;
  int32_t bus;
  int32_t target;
  int32_t lun;
  uint32_t valid;
  uint32_t locked;
  uint32_t deleted;
  int32_t instance;
  char deviceName[10];
  uint8_t padding[2];
  uint32_t unmapped;
};
static_assert(sizeof(QbxQueryDisk) == 48, "query-disk record");
static_assert(offsetof(QbxQueryDisk, instance) == 28, "instance");
static_assert(offsetof(QbxQueryDisk, deviceName) == 32, "device name");
static_assert(offsetof(QbxQueryDisk, unmapped) == 44, "unmapped");

// Delete-disk record (12 bytes): {0, container number, removal token}.
struct QbxDeleteDisk {
  uint32_t zero;
  uint32_t container;
  uint32_t token;
};
static_assert(sizeof(QbxDeleteDisk) == 12, "delete-disk record");

// Raw SCSI request: the request in bytes 0-63, the driver's reply in 64-115.
//   0 function (0)  4 bus  8 target  12 LUN  16 time-out (0)
//   20 flags: 0x40 data from the device, 0x80 to it, 0 none
//   24 64  28 0  32 command block length (<= 16)  36 command block (16)
//   52 data segment count  56 data address  60 data byte count
//   64 firmware status (0 = sent)  68 request status  72 not read
//   76 bytes transferred  80 sense byte count  84 sense bytes (32)
struct QbxRawSrb {
  uint32_t function;
  uint32_t bus;
  uint32_t target;
  uint32_t lun;
  uint32_t timeout;
  uint32_t flags;
  uint32_t word24;
  uint32_t word28;
  uint32_t cdbLength;
  uint8_t cdb[16];
  uint32_t segmentCount;
  uint32_t dataAddress;
  uint32_t dataBytes;
  uint32_t firmwareStatus;
  uint32_t requestStatus;
  uint32_t word72;
  uint32_t transferred;
  uint32_t senseCount;
  uint8_t sense[32];
};
static_assert(sizeof(QbxRawSrb) == 116, "raw SCSI request");
static_assert(offsetof(QbxRawSrb, cdb) == 36, "command block");
static_assert(offsetof(QbxRawSrb, segmentCount) == 52, "segments");
static_assert(offsetof(QbxRawSrb, firmwareStatus) == 64, "reply");
static_assert(offsetof(QbxRawSrb, sense) == 84, "sense");

constexpr uint32_t kRawSrbFromDevice = 0x40;
constexpr uint32_t kRawSrbToDevice = 0x80;
constexpr uint32_t kRawSrbCdbMax = 16;
constexpr uint32_t kRawSrbSenseMax = 32;

}  // namespace qbx
