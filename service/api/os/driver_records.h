// Requests of the array-controller driver and their argument records. All
// records are little-endian 32-bit words; the host is little-endian, so the
// words are stored as they are and converted with htole32/le32toh where a
// value is set or read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qbx {

// Driver request codes, issued on an adapter's open device node.
enum DriverRequest : uint32_t {
  QBXCTL_SENDFIB = 0x42008,                // arg: the 512-byte FIB, reply in place; data: a side page
  QBXCTL_SEND_RAW_SRB = 0x4204C,           // arg: 116-byte raw SCSI request
  QBXCTL_OPEN_GET_ADAPTER_FIB = 0x420D0,   // arg: u32 that receives a channel handle
  QBXCTL_GET_NEXT_ADAPTER_FIB = 0x420D4,   // arg: QbxGetNextAifRequest, data: 512 bytes
  QBXCTL_CLOSE_GET_ADAPTER_FIB = 0x420D8,  // arg: the channel handle by value
  QBXCTL_MINIPORT_REV_CHECK = 0x420EC,     // arg: QbxRevCheck, reply in place
  QBXCTL_PCI_LOCATION = 0x4211C,           // arg: QbxPciLocation, filled by the driver
  QBXCTL_DELETE_DISK = 0x163,              // arg: {0, container number, removal token}
  QBXCTL_QUERY_DISK = 0x173,               // arg: 48-byte container query record
};

// A FIB sent with a side page (the disk-set list) names the page by its
// 32-bit address at this byte of the FIB; the driver's port writes it.
constexpr uint32_t kFibSidePageAddress = 316;

// Revision check, request and reply in one 12-byte buffer.
//   offset size field      request                     reply
//   0      4    word0      component number (4)        accepted (0 = refused)
//   4      4    version    asker's version             driver version
//   8      4    build      asker's build               driver build
struct QbxRevCheck {
  uint32_t word0;
  uint32_t version;
  uint32_t build;
};
static_assert(sizeof(QbxRevCheck) == 12, "revision check record");
static_assert(offsetof(QbxRevCheck, build) == 8, "revision check build");

// PCI location, filled by the driver.
//   offset size field
//   0      4    bus
//   4      4    slot
struct QbxPciLocation {
  uint32_t bus;
  uint32_t slot;
};
static_assert(sizeof(QbxPciLocation) == 8, "PCI location record");

// Get-next request of an adapter-initiated FIB channel.
//   offset size field
//   0      4    channel handle (from the open request)
//   4      4    wait           always 0: the API does its own waiting
//   8      4    buffer         32-bit address of the 512-byte buffer; the
//                              port passes the buffer itself as 'data'
struct QbxGetNextAifRequest {
  uint32_t channel;
  uint32_t wait;
  uint32_t buffer;
};
static_assert(sizeof(QbxGetNextAifRequest) == 12, "get-next record");
static_assert(offsetof(QbxGetNextAifRequest, buffer) == 8, "get-next buffer");

// Short names of the driver requests, as the driver-failure message shows
// them (and as simulated faults name them).
struct DriverRequestName {
  uint32_t code;
  const char* name;
};
inline constexpr DriverRequestName kDriverRequestNames[] = {
    {QBXCTL_SENDFIB, "SENDFIB"},
    {QBXCTL_SEND_RAW_SRB, "QBXCTL_SEND_RAW_SRB"},
    {QBXCTL_OPEN_GET_ADAPTER_FIB, "OPEN_GET_ADAPTER_FIB"},
    {QBXCTL_GET_NEXT_ADAPTER_FIB, "GET_NEXT_ADAPTER_FIB"},
    {QBXCTL_CLOSE_GET_ADAPTER_FIB, "CLOSE_GET_ADAPTER_FIB"},
    {QBXCTL_MINIPORT_REV_CHECK, "QBXCTL_MINIPORT_REV_CHECK"},
    {QBXCTL_PCI_LOCATION, "PCI_LOCATION"},
    {QBXCTL_DELETE_DISK, "DELETE_DISK"},
    {QBXCTL_QUERY_DISK, "QUERY_DISK"},
};

inline const char* driverRequestName(uint32_t code) {
  for (const auto& row : kDriverRequestNames) {
    if (row.code == code) return row.name;
  }
  return "UNKNOWN";
}

}  // namespace qbx
