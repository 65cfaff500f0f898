// The configuration engine: what the container operations ask of the
// adapter beyond the single container commands. Containers are built from
// free-space extents with CT_CREATE_CONTAINER (179), whose request carries
// the extents as slices and sectors; secondary containers with the set
// commands (171, 172). The device side of CT 179 is the simulated
// adapter's (platform/sim/README.md).
//
// CT_CREATE_CONTAINER: p0 the new number, p1 the firmware container kind,
// p2 the chunk in sectors; data:
//   0  u32 count of extents (at most 35)
//   4  u32 alternate build (passed through)
//   8  u32 size in sectors (0: the extents as given)
//   12 count x {u32 slice, u32 start sector, u32 sectors}
// The CT status 1 is success; any other is thrown as 41.
#pragma once

#include <cstdint>
#include <vector>

#include "qbx_context.h"
#include "qbx_status.h"
#include "os/qbux_ctrprep.h"
#include "storage/device_records.h"

constexpr uint32_t kCtEngineExtentsMax = 35;  // extents one CT_CREATE_CONTAINER carries
constexpr uint32_t kCtSecondaryMembersMax = 48;

// Builds the container of a creation operation from the extents; the
// operations follow the API's container types: 1 mirror, 2 stripe, 3
// volume, 4 RAID-5, 13 a stripe set over mirror pairs, 15 a stripe set over
// RAID-5 sets of three, 26 a mirror. Throws its status.
void CT_BuildContainer(QBXAPI_CONTEXT* context, uint32_t number, uint32_t operation, const DeviceExtent* extents,
                       uint32_t count, uint32_t chunkBytes, uint32_t alternate);
// The explicit-size form: a mirror of 'size' MiB cut from the extents.
void CT_CreateNewContainer(QBXAPI_CONTEXT* context, uint32_t number, uint32_t size, const DeviceExtent* extents,
                           uint32_t count, uint32_t chunkBytes, uint32_t alternate);
// A stripe set (kind 2) or volume set (kind 3) over containers; throws
// 210 when the adapter refuses it.
void CT_CreateSecondaryContainer(QBXAPI_CONTEXT* context, uint32_t number, uint32_t kind, const uint32_t* members,
                                 uint32_t count, uint32_t chunkBytes);

// The steps around a change of a container's access (CT 51, 52).
QBX_STATUS CT_BeginAccessChange(QBXAPI_CONTEXT* context, uint32_t number, QbxRemovalToken* saved);
QBX_STATUS CT_EndAccessChange(QBXAPI_CONTEXT* context, uint32_t number, uint32_t failed, const QbxRemovalToken& saved);
// Before a container is hidden, moved, absorbed or destroyed, and after.
QBX_STATUS CT_PrepareCtrForRemoval(QBXAPI_CONTEXT* context, uint32_t number, uint32_t permanent, uint32_t force,
                                   QbxRemovalToken* saved);
QBX_STATUS CT_CtrRemovalComplete(QBXAPI_CONTEXT* context, uint32_t number, uint32_t failed,
                                 const QbxRemovalToken& saved);

// The containers with a member partition on a device.
std::vector<uint32_t> CT_CollectDeviceContainers(QBXAPI_CONTEXT* context, uint32_t packedId);

// 1 when every extent lies in the disk set of the first one (or none is in
// one), else 461.
QBX_STATUS CT_CheckExtentsDiskSet(QBXAPI_CONTEXT* context, uint32_t count, const DeviceExtent* extents);
// The sources of a secondary container: all of one type (else 421), mirrors
// with no more than 48 member partitions in all (else 24).
QBX_STATUS CT_CheckSourceList(uint32_t handle, const QbxContainerId* sources, uint32_t count);
// Whether the bus is a shared channel.
bool QbxAdapterHasFeatureBit(QBXAPI_CONTEXT* context, const uint8_t* bus);
// 1 when the container's partition block marks it (its flag word is 1).
uint32_t QbxContainerWord22IsOne(QBXAPI_CONTEXT* context, const QbxContainerId* id);
inline uint32_t QbxContainerIdUid(const QbxContainerId* id) { return id->uniqueId; }
// CT_WRITE_NAME: 1, else the wrapper's status.
QBX_STATUS CT_WriteContainerName(QBXAPI_CONTEXT* context, uint32_t number, const char* name);

// Throws a status other than 1.
inline void CT_ThrowUnlessOk(QBX_STATUS status, const char* where) {
  if (status != QBX_STS_OK) QbxThrow(where, status);
}

// Chunk sizes of create requests: 16, 32 or 64 (KiB) or the same in bytes,
// 0 for the adapter's default; anything else throws 26.
uint32_t CT_NormaliseChunk(uint32_t chunk);
