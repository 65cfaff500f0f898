// Adapter information: the replies of RequestAdapterInfo (FIB 703) and of
// the supplemental request (FIB 706) as the adapter writes them into the
// FIB payload (little-endian), and the 632-byte record handed to the
// enumeration callback (host byte order).
#pragma once

#include <cstddef>
#include <cstdint>
#include <wchar.h>

namespace qbx {

// Reply payload of RequestAdapterInfo, 88 bytes.
//   offset size field             meaning
//   0      4    monitorRevision   adapter monitor revision
//   4      4    kind              adapter kind (1..22), with subKind gives the type
//   8      4    subKind
//   12     4    processorMhz
//   16     4    memoryKiB
//   20     4    bufferKiB
//   24     4    serialNumber
//   28     2    reserved0         must be zero
//   30     1    channelCount      buses on the adapter
//   31     1    maxTargets        targets per bus
//   32     16   firmware          version, build, BIOS version, BIOS build
//   48     4    clusterMode       0 none, 1 clustered, 2 clustered when enabled
//   52     4    clusterEnable     non-zero: clustering is enabled
//   56     8    nodeId            low word, high word
//   64     4    batteryPlatform
//   68     4    featureA
//   72     4    featureB
//   76     4    reserved1         must be zero
//   80     4    capabilities      capability flags (kCap...)
//   84     4    subType           adapter sub-type and mode word
#pragma pack(push, 1)
struct QbxAdapterInfoReply {
  uint32_t monitorRevision;
  uint32_t kind;
  uint32_t subKind;
  uint32_t processorMhz;
  uint32_t memoryKiB;
  uint32_t bufferKiB;
  uint32_t serialNumber;
  uint16_t reserved0;
  uint8_t channelCount;
  uint8_t maxTargets;
  uint32_t firmware[4];
  uint32_t clusterMode;
  uint32_t clusterEnable;
  uint32_t nodeId[2];
  uint32_t batteryPlatform;
  uint32_t featureA;
  uint32_t featureB;
  uint32_t reserved1;
  uint32_t capabilities;
  uint32_t subType;
};
#pragma pack(pop)
static_assert(sizeof(QbxAdapterInfoReply) == 88, "adapter information reply");
static_assert(offsetof(QbxAdapterInfoReply, channelCount) == 30, "channel count");
static_assert(offsetof(QbxAdapterInfoReply, maxTargets) == 31, "max targets");
static_assert(offsetof(QbxAdapterInfoReply, clusterMode) == 48, "cluster mode");
static_assert(offsetof(QbxAdapterInfoReply, featureA) == 68, "feature word A");
static_assert(offsetof(QbxAdapterInfoReply, featureB) == 72, "feature word B");
static_assert(offsetof(QbxAdapterInfoReply, capabilities) == 80, "capability flags");
static_assert(offsetof(QbxAdapterInfoReply, subType) == 84, "sub-type");

// Capability flags of the reply.
constexpr uint32_t kCapAlarm = 0x800;           // option block 190 holds the alarm state
constexpr uint32_t kCapSharedBusA = 0x2000;     // with kCapSharedBusB: bus 1 is shared
constexpr uint32_t kCapSharedBusB = 0x4000;
constexpr uint32_t kCapSupplement = 0x10000;    // the adapter answers FIB 706

// Reply payload of the supplemental request, 156 bytes.
//   offset size field        meaning
//   0      4    version      1
//   4      24   reserved     must be zero
//   28     4    word7        supplemental feature word
//   32     32   typeName     adapter type name, ASCII, NUL-padded (at most 17 used)
//   64     92   reserved     must be zero
#pragma pack(push, 1)
struct QbxSupplementReply {
  uint32_t version;
  uint32_t reserved0[6];
  uint32_t word7;
  char typeName[32];
  uint8_t reserved1[92];
};
#pragma pack(pop)
static_assert(sizeof(QbxSupplementReply) == 156, "supplemental information reply");
static_assert(offsetof(QbxSupplementReply, word7) == 28, "supplement word 7");
static_assert(offsetof(QbxSupplementReply, typeName) == 32, "supplement type name");

constexpr uint32_t kHostNameChars = 52;      // 51 and a terminator
constexpr uint32_t kDeviceNameChars = 17;    // 16 and a terminator
constexpr uint32_t kTypeNameChars = 18;      // 17 and a terminator
constexpr uint32_t kSupplementCopyBytes = 120;

// The adapter information record of enumeration, 632 bytes. Wide
// characters are 4 bytes.
//   offset size field           meaning
//   0      208  hostName        local host name
//   208    68   deviceName      adapter device name ("mxe0")
//   276    88   info            copy of the RequestAdapterInfo reply
//   364    120  supplement      first 120 bytes of the supplemental reply
//   484    72   typeName        adapter type name
//   556    4    adapterType     type code of the adapter type table
//   560    4    availability    QBX_AVL_ value from the lock-file query
//   564    4    clustered       1 when clustered
//   568    4    featureA        reply word at 68
//   572    4    featureB        reply word at 72
//   576    4    maxTargets      reply byte at 31
//   580    4    channelCount    reply byte at 30
//   584    4    subType         reply word at 84
//   588    4    supplementWord7 supplemental word 7, 0 without a supplement
//   592    40   reserved        zero
static_assert(sizeof(wchar_t) == 4, "wide characters are 4 bytes");
struct QbxAdapterInfo {
  wchar_t hostName[kHostNameChars];
  wchar_t deviceName[kDeviceNameChars];
  QbxAdapterInfoReply info;
  uint8_t supplement[kSupplementCopyBytes];
  wchar_t typeName[kTypeNameChars];
  uint32_t adapterType;
  uint32_t availability;
  uint32_t clustered;
  uint32_t featureA;
  uint32_t featureB;
  uint32_t maxTargets;
  uint32_t channelCount;
  uint32_t subType;
  uint32_t supplementWord7;
  uint8_t reserved[40];
};
static_assert(sizeof(QbxAdapterInfo) == 632, "adapter information record");
static_assert(offsetof(QbxAdapterInfo, deviceName) == 208, "device name");
static_assert(offsetof(QbxAdapterInfo, info) == 276, "reply copy");
static_assert(offsetof(QbxAdapterInfo, typeName) == 484, "type name");
static_assert(offsetof(QbxAdapterInfo, adapterType) == 556, "adapter type");
static_assert(offsetof(QbxAdapterInfo, availability) == 560, "availability");
static_assert(offsetof(QbxAdapterInfo, clustered) == 564, "clustered");
static_assert(offsetof(QbxAdapterInfo, supplementWord7) == 588, "supplement word 7");

}  // namespace qbx
