// The device-control path: every question the API asks one physical
// device travels as a device-control FIB (command 500, class 3) naming the
// device by its packed id; device addresses and packed ids; the versioned
// device and bus information queries; SMART settings.
#pragma once

#include <cstdint>
#include <set>

#include "qbx_context.h"
#include "qbx_status.h"
#include "storage/device_records.h"

// One device-control request; the data block (at most 456 bytes) comes
// back replaced by the reply's whenever the transport succeeded. 1, 71 the
// block is too long (nothing sent), 72 the reply's control status is not
// 0, or the transport's status; thrown with throwOnFailure.
QBX_STATUS CT_SendScsiCommand(QBXAPI_CONTEXT* context, uint32_t deviceId, uint32_t controlCommand, void* data,
                              uint32_t dataLength, bool throwOnFailure);
// The same with the SCSI method word of the request given.
QBX_STATUS CT_SendScsiMethodCommand(QBXAPI_CONTEXT* context, uint32_t method, uint32_t deviceId,
                                    uint32_t controlCommand, void* data, uint32_t dataLength, bool throwOnFailure);

// Packed device ids: -1 for a class other than 0 or 2, or a target above
// the adapter's highest target id.
int32_t CT_DeviceAddressToId(QBXAPI_CONTEXT* context, const DeviceAddress* address);
// Class 0 with the unpacked bus, target and LUN (255 each for 0xFFFF or a
// bus above 3); the node is the owner of the device's disk set when it
// names one, else this adapter.
void CT_IdToDeviceAddress(QBXAPI_CONTEXT* context, DeviceAddress* address, uint32_t packedId);

// The device information (204 bytes, or 108 with version 0 from older
// firmware); the status of the query.
QBX_STATUS QbxReadDeviceInformation(QBXAPI_CONTEXT* context, uint32_t deviceId, uint8_t reply[qbx::kDeviceInfoBytes]);
bool QbxDeviceInfoHasField(const uint8_t* reply, uint32_t offset);
// The device class of the information: 0, 1 or 2.
uint32_t QbxDeviceInfoClass(const uint8_t* reply);

// The bus information (156 bytes, or 32 from older firmware with the
// version word cleared); 7 for a null context or buffer.
QBX_STATUS CT_GetBusInfo(QBXAPI_CONTEXT* context, uint8_t reply[qbx::kBusInfoBytes]);
bool QbxBusInfoHasField(const uint8_t* reply, uint32_t offset);

// The next device after a packed id (the first one with first set): 1 and
// the id, or the status of the request.
QBX_STATUS CT_NextDevice(QBXAPI_CONTEXT* context, uint32_t afterId, bool first, uint32_t* found);

// The devices one walk has met, the device it starts after among them: a
// device list that comes back to one of them would never end.
using CtWalkSeen = std::set<uint32_t>;
CtWalkSeen CT_DeviceWalkStart(QBXAPI_CONTEXT* context, uint32_t next, const DeviceAddress* address);

// One step of a device walk: the device to read, from the address (next
// 0), after it, or the first one without an address; 1, 7 no address
// where one is needed, 10 no further device (also when the adapter names
// one the walk has met already).
QBX_STATUS CT_DeviceWalkStep(QBXAPI_CONTEXT* context, uint32_t next, const DeviceAddress* address, uint32_t* device,
                             CtWalkSeen* seen = nullptr);
// The address the device information gives: class, bus, target, LUN and
// the node.
DeviceAddress QbxDeviceInfoAddress(const uint8_t* reply, uint32_t nodeId);

// The start of a device walk of a public entry: the bus checks of one
// device read (next 0): 7 no address, 36 no such bus, 28 the bus has
// another owner value.
QBX_STATUS CT_CheckDeviceBus(const QBXAPI_CONTEXT& context, const DeviceAddress* address, uint32_t owner);
// The owner value of a bus (1 plain, 2 shared); 0 beyond the buses.
uint32_t CT_BusOwner(const QBXAPI_CONTEXT& context, uint32_t bus);

// SMART settings of a device (mode page 0x1C), walked first/next like the
// device information: next 0 reads the device at the address.
QBX_STATUS QbxGetDeviceSmartInfo(uint32_t handle, uint32_t next, const DeviceAddress* address, QbxSmartInfo* info);
QBX_STATUS QbxGetDeviceSmartInfoOwner2(uint32_t handle, uint32_t next, const DeviceAddress* address,
                                       QbxSmartInfo* info);
// Starts the device's SMART test: 383 no SMART support, 468 MRIE not 6.
QBX_STATUS QbxTestDeviceSmart(uint32_t handle, const DeviceAddress* address);
// Posts a SMART request for the device (read-write access).
QBX_STATUS QbxRequestDeviceSmart(uint32_t handle, const DeviceAddress* address);
