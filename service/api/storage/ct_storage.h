// The container-side calls the adapter layer makes. The container layer
// proper (partition cache, configuration engine, pre-checks, disk sets) is
// not part of this build yet: the calls below stand in for it with the
// least each caller needs, each one container command or a fixed answer,
// so that the adapter layer can be built and tested against a controller.
#pragma once

#include <cstdint>

#include "qbx_context.h"
#include "qbx_status.h"

// A device address: {u32 kind, u8 bus, u8 target, u8 LUN, u8 reserved,
// u32 owner adapter or node id}.
struct DeviceAddress {
  uint32_t kind;
  uint8_t bus;
  uint8_t target;
  uint8_t lun;
  uint8_t reserved;
  uint32_t nodeId;
};
static_assert(sizeof(DeviceAddress) == 12, "device address is 12 bytes");

// One container command, one packet each way. param0..2 are sent (0 when
// absent) and receive the reply's words on success; 1 or a status (thrown
// with throwOnFailure): 37 the packet was refused, 38 another code came
// back, 110 more than one packet of data either way.
QBX_STATUS CT_SendCommand(QBXAPI_CONTEXT* context, uint32_t code, uint32_t* param0, uint32_t* param1,
                          uint32_t* param2, const void* inData, uint32_t inSize, void* outData, uint32_t outSize,
                          bool throwOnFailure);

// Configuration changes: the partition cache is stale from now on.
void CT_MarkConfigChanged(QBXAPI_CONTEXT* context);
// Whether the context's partition list holds the container; no partition
// cache is kept in this build, so nothing is held.
uint32_t CT_ContainerHasPartition(QBXAPI_CONTEXT* context, uint32_t containerNumber);

// Packed device ids and device addresses.
uint32_t CT_DeviceAddressToId(QBXAPI_CONTEXT* context, const DeviceAddress* address);
void CT_IdToDeviceAddress(QBXAPI_CONTEXT* context, DeviceAddress* address, uint32_t packedId);
// Cluster numbering: without disk sets both numberings are the adapter's own.
uint32_t QbxClusterToLocalDeviceAddress(QBXAPI_CONTEXT* context, DeviceAddress* address);
uint32_t QbxLocalToClusterDeviceAddress(QBXAPI_CONTEXT* context, DeviceAddress* address);
// The handle of the partner that owns the container, 0 when this adapter does.
uint32_t QbxFindContainerOwner(QBXAPI_CONTEXT* context, const QbxContainerId* id);

// Container queries.
uint32_t CT_GetContainerCount(QBXAPI_CONTEXT* context, uint32_t* param1, uint32_t* param2);
QBX_STATUS CT_LookupContainerUid(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint32_t* uniqueId);

// I/O pause and release.
void CT_PauseIo(QBXAPI_CONTEXT* context, uint32_t timeoutSeconds, uint32_t value1, uint32_t noRescan);
void CT_ReleaseIo(QBXAPI_CONTEXT* context);
// Answer of a release that left the adapter paused.
constexpr QBX_STATUS kQbxStsReleaseFailed = 116;
// Once per read-write context.
void CT_OpenReadWrite(QBXAPI_CONTEXT* context);

// Disks: the slice of a packed device id (-1, or thrown, when none), raw
// reads of a slice (true when read), the device check of the identify jobs.
int32_t CT_GetSliceFromDevt(QBXAPI_CONTEXT* context, uint32_t packedId, bool throwOnFailure, uint32_t* matchFlag);
bool CT_ReadData(QBXAPI_CONTEXT* context, uint32_t slice, uint32_t block, void* out, uint32_t bytes);
QBX_STATUS QbxGetStorageDeviceInfo(uint32_t handle, uint32_t unused, const DeviceAddress* address, void* record);

// SCSI vendor control requests: 1 or a status (71 data too long, 72 the
// reply's status word was not 0); thrown with throwOnFailure.
QBX_STATUS CT_SendScsiCommand(QBXAPI_CONTEXT* context, uint32_t objectWord, uint32_t controlCommand, void* data,
                              uint32_t dataLength, bool throwOnFailure);
// The same with the SCSI method word of the request given.
QBX_STATUS CT_SendScsiMethodCommand(QBXAPI_CONTEXT* context, uint32_t method, uint32_t objectWord,
                                    uint32_t controlCommand, void* data, uint32_t dataLength, bool throwOnFailure);

// Bus information: the bus count and the second word.
struct CtBusInfo {
  uint32_t busCount;
  uint32_t word1;
};
QBX_STATUS CT_GetBusInfo(QBXAPI_CONTEXT* context, CtBusInfo* out);

// Serial number, debug breaks.
void CT_SetSerialNumber(QBXAPI_CONTEXT* context, const uint32_t words[2]);
void CT_ResetSerialNumber(QBXAPI_CONTEXT* context, uint32_t words[2]);
void CT_SendBreakFib(QBXAPI_CONTEXT* context);
void CT_PanicOnTakeABreak(QBXAPI_CONTEXT* context, uint32_t kind);

// Option blocks: 8-byte values by code.
void CT_GetOptionBlock(QBXAPI_CONTEXT* context, uint32_t code, uint8_t out[8]);
QBX_STATUS CT_SetOptionBlock(QBXAPI_CONTEXT* context, uint32_t code, const uint8_t value[8]);
// Answer of an alarm the adapter could not set.
constexpr QBX_STATUS kQbxStsAlarmFailed = 604;

// Adapter parameters: the two named lists and the non-volatile slots.
struct CtNvParam {
  uint32_t index;
  uint32_t value;
};
constexpr uint32_t kCtParamDescriptionBytes = 100;
constexpr uint32_t kCtParamNameChars = 120;
uint32_t CT_GetCommonParamSize(QBXAPI_CONTEXT* context);
uint32_t CT_GetPlatformParamSize(QBXAPI_CONTEXT* context);
uint32_t CT_GetNvParamSize(QBXAPI_CONTEXT* context);
void CT_GetParamInfo(QBXAPI_CONTEXT* context, uint32_t index, uint8_t description[kCtParamDescriptionBytes],
                     char name[kCtParamNameChars + 1]);
void CT_GetAdapterParam(QBXAPI_CONTEXT* context, uint32_t index, uint32_t* value);
void CT_GetNvParam(QBXAPI_CONTEXT* context, uint32_t slot, CtNvParam* out);
void CT_SetNvParam(QBXAPI_CONTEXT* context, uint32_t slot, const CtNvParam& param);

// Waiting for a job's end, with the adapter mutex released meanwhile.
QBX_STATUS CT_WaitForJobCompletion(QBXAPI_CONTEXT* context, uint32_t jobId);

// The adapter's container limit: container numbers up to it are real
// containers; the open leaves it in the system information (limits word 1),
// and an adapter that reports none has the usual 24.
constexpr uint32_t kQbxDefaultContainerLimit = 24;
inline uint32_t QbxContainerLimit(const QBXAPI_CONTEXT& context) {
  return context.systemInfo.limits[1] != 0 ? context.systemInfo.limits[1] : kQbxDefaultContainerLimit;
}

// Mirror splits: CT 30 and 31 {container, value, default serial}.
constexpr uint32_t CT_DefaultSerialNumber = 0x12345689;
void CT_Split(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint32_t value);
void CT_Split2(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint32_t value);
