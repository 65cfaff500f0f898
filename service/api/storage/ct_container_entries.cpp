// What every configuration change ends with, and the small container
// entries of the container caches, usages and OS exposure.
#include <cstring>
#include <mutex>

#include "os/qbux_ctrprep.h"
#include "qbx_entry.h"
#include "qbx_unavailable.h"
#include "storage/ct_storage.h"

namespace {

using namespace qbx;

constexpr uint32_t kCacheListSelector = 1;  // CT_CACHE_STAT: the containers with a cache
constexpr uint32_t kCacheListMax = qbx::kCtDataBytes / 4;

// Runs an entry on the container's adapter: the partner's when it owns
// the container.
template <class Body>
QBX_STATUS onContainer(uint32_t handle, QbxEntryClass cls, const QbxContainerId* id,
                       QBX_STATUS (*self)(uint32_t, const QbxContainerId*), Body&& body) {
  return QbxPublicEntry(handle, cls, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (id == nullptr) return QBX_STS_BAD_PARAMETER;
    if (context.connectionKind == QBX_CONN_REMOTE) return QBX_STS_NOT_ON_THIS_OS;
    uint32_t owner = QbxFindContainerOwner(&context, id);
    if (owner != 0 && owner != handle) return self(owner, id);
    return body(context, id->containerNumber);
  });
}

}  // namespace

uint32_t CT_MarkConfigChanged(QBXAPI_CONTEXT* context) {
  if (context->connectionKind == QBX_CONN_REMOTE) NetworkMarkConfigStale(context);
  QbxPartitionCache* cache = context->partitionCache.load();
  if (cache != nullptr) cache->age.store(0);
  context->configChanges.fetch_add(1);
  QbxConfigChangeCallback callback;
  {
    std::lock_guard<std::mutex> lock(context->configChangeMutex);
    callback = context->configChangeCallback;
  }
  // Called without the mutex, so that the callback may register anew.
  return callback.function != nullptr ? callback.function(callback.user) : QBX_STS_OK;
}

QBX_STATUS QbxMarkConfigChanged(uint32_t handle) {
  // A stale mark is harmless on a paused adapter: the next reader there
  // rebuilds the cache like anywhere else.
  return QbxPublicEntry(handle, QbxEntryClass::RN, [](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    CT_MarkConfigChanged(&context);
    return QBX_STS_OK;
  });
}

QBX_STATUS QbxRegisterConfigChangeCallback(uint32_t handle, QbxConfigChangeFn function, uintptr_t user) {
  return QbxPublicEntry(handle, QbxEntryClass::H, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    std::lock_guard<std::mutex> lock(context.configChangeMutex);
    context.configChangeCallback = QbxConfigChangeCallback{function, function != nullptr ? user : 0};
    return QBX_STS_OK;
  });
}

uint32_t CT_GetContainerUsage(QBXAPI_CONTEXT* context, uint32_t containerNumber) {
  if (context->connectionKind == QBX_CONN_REMOTE) {
    QBX_STATUS status = NetworkCtrGetUsage(context);
    if (status != QBX_STS_OK) QbxThrow("CT_GetContainerUsage", status);
    return 0;
  }
  return qbos_CtrGetUsage(context, containerNumber);
}

QBX_STATUS CT_ExposeCtrToOs(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint32_t flag) {
  return qbos_ExposeCtrToOs(context, containerNumber, flag);
}

QBX_STATUS CT_TossAllContainerCaches(QBXAPI_CONTEXT* context, uint32_t) {
  // Every cache is written to its disks before it is dropped: a toss
  // alone would lose what the cache still holds.
  uint32_t numbers[kCacheListMax] = {};
  uint32_t count = 0;
  QBX_STATUS status = CT_CacheStat(context, kCacheListSelector, &count, numbers, sizeof numbers);
  if (status != QBX_STS_OK) return status;
  QBX_STATUS result = QBX_STS_OK;
  for (uint32_t i = 0; i < std::min(count, kCacheListMax); ++i) {
    uint32_t number = le32toh(numbers[i]);
    if (CT_ContainerExists(context, number) == 0) continue;
    QBX_STATUS flushed = CT_FlushCache(context, number);
    uint32_t word = 0;
    QBX_STATUS tossed = flushed == QBX_STS_OK ? CT_TossCache(context, number, &word) : flushed;
    if (tossed != QBX_STS_OK) result = tossed;
  }
  return result;
}

QBX_STATUS QbxTossAllContainerCaches(uint32_t handle, uint32_t flag) {
  return QbxPublicEntry(handle, QbxEntryClass::R,
                        [&](QBXAPI_CONTEXT& context) { return CT_TossAllContainerCaches(&context, flag); });
}

QBX_STATUS QbxTossContainerCache(uint32_t handle, const QbxContainerId* id) {
  return onContainer(handle, QbxEntryClass::W, id, QbxTossContainerCache, [](QBXAPI_CONTEXT& context, uint32_t n) {
    uint32_t word = 0;
    return CT_TossCache(&context, n, &word);
  });
}

QBX_STATUS QbxFlushContainerCache(uint32_t handle, const QbxContainerId* id) {
  return onContainer(handle, QbxEntryClass::W, id, QbxFlushContainerCache,
                     [](QBXAPI_CONTEXT& context, uint32_t n) { return CT_FlushCache(&context, n); });
}

QBX_STATUS QbxGetContainerUsage(uint32_t handle, const QbxContainerId* id, uint32_t* usage) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (id == nullptr || usage == nullptr) return QBX_STS_BAD_PARAMETER;
    *usage = CT_GetContainerUsage(&context, id->containerNumber);
    return QBX_STS_OK;
  });
}

QBX_STATUS QbxGetContainerOsUsage(uint32_t handle, const QbxContainerId* id, uint32_t* inUse, uint32_t* dynamic,
                                  uint32_t* partitions, uint32_t* fileSystems) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (id == nullptr) return QBX_STS_BAD_PARAMETER;
    uint32_t values[4];
    CT_GetContainerOsUsage(&context, id->containerNumber, values);
    uint32_t* const outs[4] = {inUse, dynamic, partitions, fileSystems};
    for (int i = 0; i < 4; ++i) {
      if (outs[i] != nullptr) *outs[i] = values[i];
    }
    if (values[1] != 0) return 531;
    if (values[3] != 0) return 529;
    if (values[2] != 0) return 530;
    if (values[0] > 1) return 532;
    return QBX_STS_OK;
  });
}
