// The FIB (firmware interface block): every exchange with an array
// controller is one 512-byte FIB, sent to the adapter and overwritten in
// place by its reply. Little-endian; set and read the header through the
// helpers below.
//
//   offset size field          meaning
//   0      4    transferState  33 from every sender; 0x100001 on the driver path
//   4      2    command        FIB command (QbxFibCommand)
//   6      1    structType     1 (TFib)
//   7      1    flags          0
//   8      2    size           payload bytes; the header is not counted
//   10     2    senderSize     512, written on the driver path
//   12     8    driverArea0    owned by the driver, never written here
//   20     4    reserved       0, written on the driver path
//   24     8    driverArea1    owned by the driver, never written here
//   32     480  payload        command-specific; the reply replaces it
#pragma once

#include <endian.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qbx {

constexpr uint32_t kFibBytes = 512;
constexpr uint32_t kFibHeaderBytes = 32;
constexpr uint32_t kFibPayloadBytes = kFibBytes - kFibHeaderBytes;  // 480

constexpr uint32_t kFibTransferStateHost = 33;           // set by every sender
constexpr uint32_t kFibTransferStateDriver = 0x100001;   // set just before the driver request
constexpr uint32_t kFibTransferStateDiscovery = 1;       // discovery's own FIBs
constexpr uint16_t kFibSenderSize = 512;

enum QbxFibCommand : uint16_t {
  TestCommandResponse = 1,
  TestAdapterCommand = 2,
  LastTestCommand = 100,
  ReinitHostNormCommandQueue = 101,
  ReinitHostHighCommandQueue = 102,
  ReinitHostHighRespQueue = 103,
  ReinitHostNormRespQueue = 104,
  ReinitAdapNormCommandQueue = 105,
  ReinitAdapHighCommandQueue = 107,
  ReinitAdapHighRespQueue = 108,
  ReinitAdapNormRespQueue = 109,
  InterfaceShutdown = 110,
  DmaCommandFib = 120,
  StartProfile = 121,
  TermProfile = 122,
  SpeedTest = 123,
  TakeABreakPt = 124,
  RequestPerfData = 125,
  SetInterruptDefTimer = 126,
  SetInterruptDefCount = 127,
  GetInterruptDefStatus = 128,
  LastCommCommand = 129,
  NuFileSystem = 300,
  UFS = 301,
  HostFileSystem = 302,
  LastFileSystemCommand = 303,
  ContainerCommand = 500,
  ClusterCommand = 550,
  ScsiPortCommand = 600,
  AifRequest = 700,
  CheckRevision = 701,
  QbxHostShutdown = 702,
  RequestAdapterInfo = 703,
  IsAdapterPaused = 704,
  RequestSupplementInfo = 706,  // the supplemental adapter information; no name of its own
  LastMiscCommand = 707,
};

enum QbxStructType : uint8_t {
  TFib = 1,
  TQe = 2,
  TCtPerf = 3,
};

#pragma pack(push, 1)
struct QbxFibHeader {
  uint32_t transferState;
  uint16_t command;
  uint8_t structType;
  uint8_t flags;
  uint16_t size;
  uint16_t senderSize;
  uint8_t driverArea0[8];
  uint32_t reserved;
  uint8_t driverArea1[8];
};

struct QbxFib {
  QbxFibHeader header;
  uint8_t payload[kFibPayloadBytes];
};
#pragma pack(pop)

static_assert(sizeof(QbxFibHeader) == kFibHeaderBytes, "FIB header");
static_assert(offsetof(QbxFibHeader, command) == 4, "FIB command");
static_assert(offsetof(QbxFibHeader, structType) == 6, "FIB structure type");
static_assert(offsetof(QbxFibHeader, flags) == 7, "FIB flags");
static_assert(offsetof(QbxFibHeader, size) == 8, "FIB size");
static_assert(offsetof(QbxFibHeader, senderSize) == 10, "FIB sender size");
static_assert(offsetof(QbxFibHeader, reserved) == 20, "FIB reserved word");
static_assert(sizeof(QbxFib) == kFibBytes, "FIB");
static_assert(offsetof(QbxFib, payload) == kFibHeaderBytes, "FIB payload");

// Header fields in the FIB's byte order.
inline uint32_t fibTransferState(const QbxFib& f) { return le32toh(f.header.transferState); }
inline uint16_t fibCommand(const QbxFib& f) { return le16toh(f.header.command); }
inline uint16_t fibSize(const QbxFib& f) { return le16toh(f.header.size); }

// Clears the whole FIB and sets the header a host sender builds.
inline void fibPrepare(QbxFib& f, uint32_t transferState, uint16_t command, uint16_t size) {
  std::memset(&f, 0, sizeof f);
  f.header.transferState = htole32(transferState);
  f.header.command = htole16(command);
  f.header.structType = TFib;
  f.header.size = htole16(size);
}

// Payload words, little-endian, by word index; indexes beyond the payload
// read 0 and are not written.
inline uint32_t fibWord(const QbxFib& f, uint32_t index) {
  if (index >= kFibPayloadBytes / 4) return 0;
  uint32_t v;
  std::memcpy(&v, f.payload + index * 4, 4);
  return le32toh(v);
}
inline void fibSetWord(QbxFib& f, uint32_t index, uint32_t value) {
  if (index >= kFibPayloadBytes / 4) return;
  uint32_t v = htole32(value);
  std::memcpy(f.payload + index * 4, &v, 4);
}

}  // namespace qbx
