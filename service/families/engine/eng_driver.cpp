/*
 * Finds the supported controllers under /proc/scsi, gives them character devices under /dev, and
 * passes family packets to the driver by ioctl. The functions share one state, gD. The scan has to
 * come first, because nodes are made only for controllers already in its table; the Ostrel probe
 * then opens the nodes, and each send looks up its descriptor by controller index. A descriptor of
 * 0 means that nothing is open.
 */
#include "eng_driver.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "byte_fields.h"
#include "clock.h"
#include "config_records.h"
#include "eng_support.h"
#include "event_bus.h"
#include "os/driver_port.h"
#include "os/hostraid_records.h"
#include "service_event_record.h"

namespace {

constexpr char kProcScsi[] = "/proc/scsi/";
constexpr char kDevFolder[] = "/dev/";
constexpr char kDriverText[] = "Ventrail driver";
constexpr char kMajorText[] = "Major: ";
constexpr size_t kEntryTextLimit = 8191;
constexpr size_t kDriverNameBytes = 16;
constexpr uint32_t kNodeMode = 0x2180;  // character device, read and write for the owner
constexpr uint32_t kCharacterDeviceBit = 0x2000;
constexpr int kDriverAttempts = 2;
constexpr uint16_t kDriverFailureCode = 41;
constexpr uint32_t kMsgDriverSense = 2;
// Sense codes that end a request at once: the failure is published as an event and no second
// attempt is made.
constexpr uint8_t kSenseDeviceCheck[] = {0x0D, 0x40, 0x41};

// The controllers each driver file serves (17 models over three files).
constexpr SupportedDevice kSupported[] = {
    {0x71009005, "RVK7100", "rvk7100.o"}, {0x71019005, "RVK7101", "rvk7100.o"},
    {0x71029005, "RVK7102", "rvk7100.o"}, {0x71039005, "RVK7103", "rvk7100.o"},
    {0x71049005, "RVK7104", "rvk7100.o"}, {0x71059005, "RVK7105", "rvk7100.o"},
    {0x71109005, "RVK7110", "rvk7100.o"}, {0x73009005, "RVK7300", "rvk7300.o"},
    {0x73019005, "RVK7301", "rvk7300.o"}, {0x73029005, "RVK7302", "rvk7300.o"},
    {0x73109005, "RVK7310", "rvk7300.o"}, {0x73209005, "RVK7320", "rvk7300.o"},
    {0x20009005, "VTR2000", "vtrl2000.o"}, {0x20019005, "VTR2001", "vtrl2000.o"},
    {0x20109005, "VTR2010", "vtrl2000.o"}, {0x20209005, "VTR2020", "vtrl2000.o"},
    {0x20309005, "VTR2030", "vtrl2000.o"}, {0, "", ""},
};
// Loops over the table stop at the row with id 0, so that row must stay last, and the count here
// has to change when a controller is added.
static_assert(sizeof kSupported / sizeof kSupported[0] == 18, "17 supported devices and the closing row");

struct DriverState {
  ControllerDeviceEntry entries[kMaxControllerDevices] = {};
  uint8_t count = 0;
  bool nodesOpen = false;
  bool globalOpen = false;
  int globalFd = 0;
  uint8_t lindorSlot = 0xff;
  uint8_t ostrelSlot = 0xff;
};
DriverState gD;

// The ordinal directly follows the driver's name: rvk7100 with ordinal 1 gives /dev/rvk71001.
std::string nodePath(const ControllerDeviceEntry& e) {
  char path[41];
  std::snprintf(path, sizeof path, "%s%s%d", kDevFolder, e.driverName, e.ordinal);
  return path;
}

// The global device of the family that uses one: this build has none.
int GlobalDeviceOpenStub() { return 0; }

// A controller's text names the driver and, after that, its major number.
bool majorOf(const std::string& text, uint32_t* major) {
  const size_t driver = text.find(kDriverText);
  if (driver == std::string::npos) return false;
  const size_t at = text.find(kMajorText, driver);
  if (at == std::string::npos) return false;
  *major = static_cast<uint32_t>(std::strtoul(text.c_str() + at + sizeof kMajorText - 1, nullptr, 10));
  return true;
}

// The driver's packet is cleared first, so fields not set here go out as 0. It holds the data
// length but not the buffer, whose pointer DriverIoctl hands over separately.
void fillDriverPacket(uint8_t* d, const FamilyCommandPacket& p) {
  const uint8_t* src = reinterpret_cast<const uint8_t*>(&p);
  std::memset(d, 0, hostraid::kPacketBytes);
  std::memcpy(d + hostraid::kIdentity, src + packetfield::kDeviceIdentity, hostraid::kIdentityBytes);
  d[hostraid::kLocation] = src[packetfield::kLocation0];
  d[hostraid::kKind] = hostraid::kRequestKind;
  uint8_t cdbLength = src[packetfield::kCdbLength];
  // The capped value is used for both the copy and the length field, so the two agree.
  if (cdbLength > 12) cdbLength = 12;
  std::memcpy(d + hostraid::kCdb, src + packetfield::kCdb, cdbLength);
  bytes::putU16(d, hostraid::kCdbLength, cdbLength);
  uint16_t timeout = bytes::getU16(src, packetfield::kTimeout);
  if (timeout < hostraid::kMinimumTimeout) timeout = hostraid::kMinimumTimeout;
  bytes::putU16(d, hostraid::kTimeout, timeout);
  bytes::putU16(d, hostraid::kFlags, p.requestFlags);
  const uint32_t length = bytes::getU32(src, packetfield::kDataLength);
  bytes::putU16(d, hostraid::kDataPhase, length != 0 ? 1 : 0);
  bytes::putU32(d, hostraid::kDataLength, length);
}

bool deviceCheckSense(uint8_t code) {
  for (uint8_t c : kSenseDeviceCheck)
    if (c == code) return true;
  return false;
}

void publishSenseEvent(const FamilyCommandPacket& p, const uint8_t* d) {
  InternalEvent e{};
  InternalEventDetail detail{};
  e.eventType = 6;
  e.severity = 3;
  e.postFlag = 1;
  EvtSetFamilySource(e.source, p.slot);
  e.messageNumber = kMsgDriverSense;
  EvtAddParameter(&e, kParamUnsigned, d[hostraid::kCdb]);
  EvtAddParameter(&e, kParamUnsigned, d[hostraid::kSenseKey]);
  EvtAddParameter(&e, kParamUnsigned, d[hostraid::kSenseCode]);
  detail.familySlot = p.slot;
  detail.adapter = p.adapter;
  detail.eventCode = kDriverFailureCode;
  EventBusPublish(e, &detail);
}

// One request, up to two attempts. Every failure answers a failure status:
// a request that did not reach the controller is never reported as done.
uint32_t sendToDriver(FamilyCommandPacket* p, uint8_t familyId, bool global) {
  const FamilySlotRecord* s = CfgSlot(p->slot);
  if (s == nullptr || s->familyId != familyId) return p->status = kFamilyDriverFailed;
  // If no device is open this is 0, which DriverIoctl turns into a failure without calling the
  // driver.
  const int fd = global ? gD.globalFd : FindControllerFd(kControllerFromProc, p->adapter);
  void* data = EngDataBuffer(bytes::getU32(p, packetfield::kDataBuffer));
  uint8_t d[hostraid::kPacketBytes];
  fillDriverPacket(d, *p);
  // A request that moves data needs a buffer; one without data may go out with a null pointer.
  if (bytes::getU32(d, hostraid::kDataLength) != 0 && data == nullptr) return p->status = kFamilyDriverFailed;
  for (int attempt = 0; attempt < kDriverAttempts; ++attempt) {
    const int failed = global ? GlobalDriverIoctl(d, data) : DriverIoctl(d, fd, data);
    const uint16_t completion = bytes::getU16(d, hostraid::kCompletion);
    // A call that went through ends the loop even if the controller reports an error, which
    // EngScsiStatus then turns into the answer.
    if (failed == 0) {
      p->status = completion != hostraid::kCompletionGood ? EngScsiStatus(d) : kFamilyOk;
      return p->status;
    }
    // A second attempt is made only if the failed call brought back sense data with a nonzero key
    // and a code outside kSenseDeviceCheck.
    if (completion != hostraid::kCompletionSense || d[hostraid::kSenseKey] == 0) break;
    if (deviceCheckSense(d[hostraid::kSenseCode])) {
      publishSenseEvent(*p, d);
      break;
    }
    if (attempt + 1 < kDriverAttempts) clk::sleepSeconds(1);
  }
  return p->status = kFamilyDriverFailed;
}

}  // namespace

const SupportedDevice* SupportedDeviceTable() { return kSupported; }

const ControllerDeviceEntry* ControllerDevice(int index) {
  return index >= 0 && index < gD.count ? &gD.entries[index] : nullptr;
}
uint8_t DriverControllerCount() { return gD.count; }

// Only the two family slots survive. Nothing is closed here, so CloseDeviceNodes and
// CloseGlobalDevice must run first or the open descriptors are forgotten.
void ResetControllerDevices() {
  const uint8_t lindor = gD.lindorSlot, ostrel = gD.ostrelSlot;
  gD = DriverState{};
  gD.lindorSlot = lindor;
  gD.ostrelSlot = ostrel;
}

// Only the first four characters are compared, ignoring case, so RVK7999 is accepted through
// rvk7100.o although no row names it.
bool IsSupportedDriver(const std::string& name) {
  if (name.size() < 4) return false;
  for (const SupportedDevice* d = kSupported; d->pciId != 0; ++d) {
    if (std::strlen(d->driverFile) < 4) continue;
    bool same = true;
    for (size_t i = 0; i < 4 && same; ++i)
      same = std::tolower(static_cast<unsigned char>(name[i])) == std::tolower(static_cast<unsigned char>(d->driverFile[i]));
    if (same) return true;
  }
  return false;
}

// Two numbers are given out: index runs on over all directories and is what a packet's adapter
// field is matched with, while ordinal starts at 0 in each directory and becomes the minor number.
// After a directory with two controllers, the next one starts with index 2 and ordinal 0. An entry
// that cannot be read or names no major number uses up neither.
void ScanDriverDirectory(const std::string& name) {
  if (!IsSupportedDriver(name)) return;
  const std::string folder = std::string(kProcScsi) + name;
  std::vector<std::string> entries;
  if (drvport::port().listDirectory(folder, entries) < 0) return;
  int32_t ordinal = 0;
  for (const std::string& entry : entries) {
    std::string text;
    if (drvport::port().readFile(folder + "/" + entry, text) < 0) continue;
    if (text.size() > kEntryTextLimit) text.resize(kEntryTextLimit);
    uint32_t major = 0;
    if (!majorOf(text, &major) || gD.count >= kMaxControllerDevices) continue;
    ControllerDeviceEntry& e = gD.entries[gD.count];
    e = ControllerDeviceEntry{};
    e.index = gD.count;
    e.kind = kControllerFromProc;
    e.major = major;
    e.ordinal = ordinal++;
    bytes::putText(e.driverName, kDriverNameBytes, name.c_str());
    ++gD.count;
  }
}

// A table that already has entries is not scanned again; finding new controllers takes a
// ResetControllerDevices first.
int ScanProcScsi() {
  if (gD.count != 0) return 1;
  std::vector<std::string> names;
  if (drvport::port().listDirectory(kProcScsi, names) < 0) return 0;
  for (const std::string& name : names) ScanDriverDirectory(name);
  return gD.count != 0 ? 1 : 0;
}

int CreateDeviceNodes() {
  std::vector<std::string> dev;
  if (drvport::port().listDirectory(kDevFolder, dev) < 0) return 0;
  int created = 0;
  for (uint8_t i = 0; i < gD.count; ++i) {
    ControllerDeviceEntry& e = gD.entries[i];
    const std::string path = nodePath(e);
    drvport::NodeStatus st;
    // A node left from before is replaced; anything else at the path is
    // not ours to remove, and that controller is passed over.
    if (drvport::port().stat(path, st) == 0) {
      if ((st.mode & kCharacterDeviceBit) == 0 || drvport::port().unlink(path) != 0) continue;
    }
    // The ordinal goes into the low eight bits below the major number: major 254 with ordinal 1
    // gives 65025.
    const uint64_t device = static_cast<uint64_t>(e.major) * 256 + static_cast<uint64_t>(e.ordinal);
    if (drvport::port().makeNode(path, kNodeMode, device) != 0) continue;
    ++created;
    const int fd = drvport::port().open(path, 0);
    // If the open fails, opened stays 0 and FindControllerFd passes this controller over.
    e.fd = fd > 0 ? fd : 0;
    e.opened = fd > 0 ? 1 : 0;
  }
  if (created > 0) gD.nodesOpen = true;
  return created > 0 ? 1 : 0;
}

int OpenDeviceNodes() { return gD.nodesOpen ? 1 : CreateDeviceNodes(); }

// The descriptors are closed, but the nodes stay under /dev until CreateDeviceNodes replaces them.
void CloseDeviceNodes() {
  for (ControllerDeviceEntry& e : gD.entries) {
    if (e.opened == 1 && e.fd > 0) drvport::port().close(e.fd);
    e.opened = 0;
    e.fd = 0;
  }
  gD.nodesOpen = false;
}

int FindControllerFd(uint32_t kind, uint8_t index) {
  for (const ControllerDeviceEntry& e : gD.entries)
    if (e.kind == kind && e.index == index && e.opened == 1) return e.fd;
  return 0;
}

int DriverIoctl(uint8_t* driverPacket, int fd, void* data) {
  if (fd <= 0) return 1;
  return drvport::port().ioctl(fd, hostraid::kDriverIoctl, driverPacket, data) == 0 ? 0 : 1;
}

int GlobalDriverIoctl(uint8_t* driverPacket, void* data) { return DriverIoctl(driverPacket, gD.globalFd, data); }

// Since the stub answers 0, this returns 0 and LindorProbe reports its family as absent.
int OpenGlobalDevice() {
  if (gD.globalOpen) return 1;
  const int fd = GlobalDeviceOpenStub();
  if (fd == 0) return 0;
  gD.globalFd = fd;
  gD.globalOpen = true;
  return 1;
}

void CloseGlobalDevice() {
  if (gD.globalOpen) drvport::port().close(gD.globalFd);
  gD.globalOpen = false;
  gD.globalFd = 0;
}

uint32_t LindorProbe(FamilyCommandPacket* packet) {
  if (OpenGlobalDevice() == 0) return packet->status = kFamilyAbsent;
  gD.lindorSlot = packet->slot;
  return packet->status = kFamilyOk;
}

// With an empty controller table no node is made and the family counts as absent, so the scan must
// have run. The slot is remembered only on success.
uint32_t OstrelProbe(FamilyCommandPacket* packet) {
  if (OpenDeviceNodes() == 0) return packet->status = kFamilyAbsent;
  gD.ostrelSlot = packet->slot;
  return packet->status = kFamilyOk;
}

uint8_t LindorSlot() { return gD.lindorSlot; }
uint8_t OstrelSlot() { return gD.ostrelSlot; }
void RememberOstrelSlot(uint8_t slot) { gD.ostrelSlot = slot; }
void RememberLindorSlot(uint8_t slot) { gD.lindorSlot = slot; }

// Lindor requests go through the single global descriptor, Ostrel requests through that of the
// controller named by the packet's adapter field.
uint32_t LindorSendToDriver(FamilyCommandPacket* packet) { return sendToDriver(packet, kLindorFamilyId, true); }
uint32_t OstrelSendToDriver(FamilyCommandPacket* packet) { return sendToDriver(packet, kOstrelFamilyId, false); }
