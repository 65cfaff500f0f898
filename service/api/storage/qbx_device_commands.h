// Commands on one physical device and the adapter's buses, through the
// device-control path: identifying a disk (the adapter flashes its light
// for a number of seconds), a test read, and the scrub and format jobs the
// adapter runs on a disk; and the walk of the adapter's buses.
#pragma once

#include <cstdint>

#include "qbx_status.h"
#include "storage/device_records.h"

// Modes of QbxStorageDeviceControl.
enum QBX_DEVICE_CONTROL_MODE : uint32_t {
  QBX_DEVICE_SCRUB = 0,         // verify the disk's media: a device job
  QBX_DEVICE_SCRUB_REPAIR = 1,  // the same, rewriting what it cannot read
  QBX_DEVICE_FORMAT = 2,        // format the disk: a device job
  QBX_DEVICE_TEST = 3,          // read the disk once; fails when it does not answer
  QBX_DEVICE_FORMAT_VERIFY = 5, // format, then verify
  QBX_DEVICE_IDENTIFY = 7,      // flash the disk's light; the job word gives seconds, 0 stops
};

// The device-control command that carries them (8 data bytes: the mode
// and the job word; the job word comes back as the adapter's job id).
constexpr uint32_t kQbxDcStorageControl = 40;
constexpr uint32_t kQbxDcStorageControlBytes = 8;

// A write entry: 7 without an address or with one that names no device
// of this adapter, 92 for another mode, 72 when the adapter refused the
// command (the device does not answer), else the transport's status. job
// may be null where the mode gives nothing back.
QBX_STATUS QbxStorageDeviceControl(uint32_t handle, const DeviceAddress* address, uint32_t mode, uint32_t* job);

// One bus of the adapter as the bus walk reports it.
struct QbxScsiBus {
  uint32_t bus;
  uint32_t highestTarget;  // the adapter's highest target id
  uint32_t owner;          // 1 a plain bus, 2 a shared one
};
// Called once per bus; any answer but 1 stops the walk.
using QbxBusCallback = QBX_STATUS (*)(const QbxScsiBus* bus, void* user);
// A read entry: 1 when a bus was reported, 3 when the adapter has none.
QBX_STATUS QbxEnumerateScsiBuses(uint32_t handle, QbxBusCallback callback, void* user);
