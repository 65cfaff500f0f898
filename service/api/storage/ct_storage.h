// The container (storage) side of the controller API as the adapter layer
// sees it: the container-command sender and wrappers, the partition cache,
// the device-control path, disk sets, the missing-disk table and the steps
// the adapter open and close run for the storage layer.
#pragma once

#include <cstdint>

#include "qbx_context.h"
#include "qbx_status.h"
#include "storage/ct_command.h"
#include "storage/ct_config_engine.h"
#include "storage/ct_device_control.h"
#include "storage/ct_partition_cache.h"
#include "storage/ct_ppi.h"
#include "storage/ct_prechecks.h"
#include "storage/ct_wrappers.h"
#include "storage/device_records.h"
#include "storage/ds_transport.h"
#include "storage/qbx_storage.h"

// Every operation that changes the configuration ends here: the partition
// cache is stale (the next reader rebuilds it), the change is counted and
// the registered configuration-change callback is called; its answer is
// returned (1 without one). A remote context throws 514.
uint32_t CT_MarkConfigChanged(QBXAPI_CONTEXT* context);

// A storage read waits while the cluster partner that came online after
// the open is busy: 512 for contexts outside the cluster-manager modes
// with a partner.
bool CT_PartnerBusy(const QBXAPI_CONTEXT& context);
constexpr QBX_STATUS kQbxStsPartnerBusy = QBX_STS_PARTNER_CAME_ONLINE;

// The adapter's container limit: numbers below it are exposed to the
// host, numbers from it on are hidden slots; an adapter that reports none
// has the usual 24.
constexpr uint32_t kQbxDefaultContainerLimit = 24;
inline uint32_t QbxContainerLimit(const QBXAPI_CONTEXT& context) {
  return context.storage.hostContainerLimit != 0 ? context.storage.hostContainerLimit : kQbxDefaultContainerLimit;
}

// Steps of the adapter open and close (installed as the open's defaults).
QBX_STATUS CT_ReadScsiMethodStep(QBXAPI_CONTEXT& context);
QBX_STATUS CT_ReadStorageFactsStep(QBXAPI_CONTEXT& context);
QBX_STATUS CT_LoadStorageCachesStep(QBXAPI_CONTEXT& context);
void CT_FreeStorageCachesStep(QBXAPI_CONTEXT& context);
