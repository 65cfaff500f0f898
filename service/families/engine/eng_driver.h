// Access to the host-RAID driver: the controllers it serves are found in
// /proc/scsi, get a character device node each and are opened read-only;
// one SCSI request at a time reaches a controller through the driver's one
// ioctl with a 656-byte packet. Every call goes through the driver port.
#pragma once

#include <cstdint>
#include <string>

#include "family_command_packet.h"

// One supported device: PCI id (device << 16 | vendor), model name, and the
// driver file that serves it. Only the driver file gates discovery.
struct SupportedDevice {
  uint32_t pciId;
  char model[8];
  char driverFile[16];
};
// The table ends with a row whose PCI id is 0.
const SupportedDevice* SupportedDeviceTable();

constexpr int kMaxControllerDevices = 32;
constexpr uint32_t kControllerFromProc = 1;

struct ControllerDeviceEntry {
  uint32_t kind;
  int32_t ordinal;         // position in its driver's directory: the node's minor
  uint32_t opened;
  uint32_t major;
  uint8_t index;
  int32_t fd;              // 0 when not open
  uint16_t identityLength;
  uint8_t identity[52];
  char driverName[16];
};

const ControllerDeviceEntry* ControllerDevice(int index);
uint8_t DriverControllerCount();
// Zeroes the table (service start-up, before any family starts).
void ResetControllerDevices();

bool IsSupportedDriver(const std::string& name);
void ScanDriverDirectory(const std::string& name);
// 1 when at least one controller is known; scans once.
int ScanProcScsi();
int CreateDeviceNodes();
int OpenDeviceNodes();
void CloseDeviceNodes();
int FindControllerFd(uint32_t kind, uint8_t index);
// 0 when the driver took the request, 1 when the ioctl failed. The packet's
// data address is filled in from `data` by the port.
int DriverIoctl(uint8_t* driverPacket, int fd, void* data);
int GlobalDriverIoctl(uint8_t* driverPacket, void* data);
int OpenGlobalDevice();
void CloseGlobalDevice();

// Probes of the family rows: status 0 and the slot remembered, or 7.
uint32_t LindorProbe(FamilyCommandPacket* packet);
uint32_t OstrelProbe(FamilyCommandPacket* packet);
uint8_t LindorSlot();
uint8_t OstrelSlot();
void RememberOstrelSlot(uint8_t slot);
void RememberLindorSlot(uint8_t slot);

// CMD_SEND_TO_DRIVER of the two families.
uint32_t LindorSendToDriver(FamilyCommandPacket* packet);
uint32_t OstrelSendToDriver(FamilyCommandPacket* packet);

constexpr uint8_t kOstrelFamilyId = 1;
constexpr uint8_t kLindorFamilyId = 2;
