#include "qbx_handles.h"

#include <mutex>
#include <new>
#include <vector>

#include "clock.h"
#include "os/qbos_trace.h"

namespace {

struct HandlePair {
  uint32_t handle;
  QBXAPI_CONTEXT* context;
};

struct HandleTable {
  std::vector<HandlePair> pairs;  // insertion order, but a removal moves the last pair in
  uint32_t capacity = 0;
  uint32_t next = kQbxFirstHandle;
  CMutexHandle* mutex = nullptr;
};

HandleTable table;
// Only makes the first-use creation of the table mutex (and its removal by
// QbxFreeAllHandles) safe when several threads start at once.
std::mutex tableMutexSetup;

CMutexHandle* tableMutex() {
  std::lock_guard<std::mutex> lock(tableMutexSetup);
  if (table.mutex == nullptr) table.mutex = qbos_CreateMutex(nullptr);
  return table.mutex;
}

// The last pair with the handle (a handle standing twice: the last wins).
QBXAPI_CONTEXT* findLocked(uint32_t handle) {
  QBXAPI_CONTEXT* found = nullptr;
  for (const HandlePair& pair : table.pairs) {
    if (pair.handle == handle) found = pair.context;
  }
  return found;
}

QBXAPI_CONTEXT* removeLocked(uint32_t handle) {
  for (size_t i = 0; i < table.pairs.size(); ++i) {
    if (table.pairs[i].handle != handle) continue;
    QBXAPI_CONTEXT* context = table.pairs[i].context;
    table.pairs[i] = table.pairs.back();
    table.pairs.pop_back();
    return context;
  }
  return nullptr;
}

// Runs a read of one context under the table mutex; 9 for an unknown handle.
template <class Read>
QBX_STATUS withContext(uint32_t handle, Read&& read) {
  return QbxCatchStatus([&]() -> QBX_STATUS {
    QbxMutexHold hold(tableMutex());
    QBXAPI_CONTEXT* context = findLocked(handle);
    if (context == nullptr) return QBX_STS_INVALID_HANDLE;
    return read(*context);
  });
}

}  // namespace

uint32_t QbxAddHandle(QBXAPI_CONTEXT* context) {
  QbxMutexHold hold(tableMutex());
  if (table.pairs.size() >= table.capacity) {
    try {
      table.pairs.reserve(table.capacity + kQbxHandleGrowth);
    } catch (const std::bad_alloc&) {
      return 0;
    }
    table.capacity += kQbxHandleGrowth;
  }
  uint32_t handle = table.next++;
  table.pairs.push_back({handle, context});
  context->apiHandle = handle;
  qbos_Trace(QBX_TRC_DEBUG, 4, "<> QbxAddHandle: handle=%u, count=%zu\n", handle, table.pairs.size());
  return handle;
}

QBXAPI_CONTEXT* QbxLookupHandle(uint32_t handle) {
  QbxMutexHold hold(tableMutex());
  return findLocked(handle);
}

void QbxRemoveHandle(uint32_t handle) {
  QbxMutexHold hold(tableMutex());
  removeLocked(handle);
}

QBXAPI_CONTEXT* QbxTakeHandle(uint32_t handle) {
  QbxMutexHold hold(tableMutex());
  return removeLocked(handle);
}

void QbxMarkConfigStaleByHandle(uint32_t handle) {
  QbxMutexHold hold(tableMutex());
  QBXAPI_CONTEXT* context = findLocked(handle);
  // The partition cache begins with its validity word, which the storage
  // layer's readers test from other threads.
  QbxPartitionCache* cache = context != nullptr ? context->partitionCache.load() : nullptr;
  if (cache != nullptr) __atomic_store_n(reinterpret_cast<uint32_t*>(cache), 0u, __ATOMIC_SEQ_CST);
}

QBX_STATUS QbxFreeAllHandles() {
  std::lock_guard<std::mutex> lock(tableMutexSetup);
  std::vector<HandlePair>().swap(table.pairs);
  table.capacity = 0;
  table.next = kQbxFirstHandle;
  if (table.mutex != nullptr) {
    qbos_DestroyMutex(table.mutex);
    table.mutex = nullptr;
  }
  return QBX_STS_OK;
}

QBX_STATUS QbxTouchHandle(uint32_t handle) {
  return withContext(handle, [](QBXAPI_CONTEXT& context) {
    context.lastTouch = clk::now();
    return QBX_STS_OK;
  });
}

QBX_STATUS QbxGetRegistrationId(uint32_t handle, uint32_t* out) {
  *out = 0;
  return withContext(handle, [out](QBXAPI_CONTEXT& context) {
    *out = context.registrationId;
    return QBX_STS_OK;
  });
}

QBX_STATUS QbxSetIdleClose(uint32_t handle, uint32_t value, uint32_t wordA, uint32_t wordB, uint32_t registrationId,
                           QbxIdleCallback callback) {
  return withContext(handle, [&](QBXAPI_CONTEXT& context) {
    context.idleCloseEnabled = 1;
    context.idleValue = value;
    context.idleCallback = callback;
    context.systemInfo.idleWordA = wordA;
    context.systemInfo.idleWordB = wordB;
    context.lastTouch = clk::now();
    context.registrationId = registrationId;
    if (context.connectionKind == QBX_CONN_LOCAL && context.localTransport == QBX_LOCAL_DRIVER) {
      context.aif.pollingSlot = nullptr;
    }
    return QBX_STS_OK;
  });
}

uint32_t QbxFindIdleHandle() {
  QbxMutexHold hold(tableMutex());
  const int64_t now = clk::now();
  for (const HandlePair& pair : table.pairs) {
    if (pair.context->idleCloseEnabled != 0 && now - pair.context->lastTouch > kQbxIdleCloseSeconds) return pair.handle;
  }
  return 0;
}

uint32_t QbxHandleTableCapacity() {
  QbxMutexHold hold(tableMutex());
  return table.capacity;
}

uint32_t QbxHandleTableCount() {
  QbxMutexHold hold(tableMutex());
  return static_cast<uint32_t>(table.pairs.size());
}

// ---- adapter list queries ----

QBX_STATUS QbxGetAdapterHandleByIndex(uint32_t handle, uint32_t index, uint32_t* outHandle) {
  *outHandle = 0;
  return withContext(handle, [&](QBXAPI_CONTEXT& context) {
    if (index >= context.adapterListCount) return QBX_STS_NO_SUCH_ADAPTER;
    *outHandle = context.adapterList[index].handle;
    return QBX_STS_OK;
  });
}

QBX_STATUS QbxGetAdapterIdByIndex(uint32_t handle, uint32_t index, uint32_t* outId) {
  *outId = 0;
  return withContext(handle, [&](QBXAPI_CONTEXT& context) {
    if (index >= context.adapterListCount) return QBX_STS_NO_SUCH_ADAPTER;
    *outId = context.adapterList[index].adapterId;
    return QBX_STS_OK;
  });
}

QBX_STATUS QbxGetIndexForAdapterId(uint32_t handle, uint32_t adapterId, uint32_t* outIndex) {
  return withContext(handle, [&](QBXAPI_CONTEXT& context) {
    for (uint32_t i = 0; i < context.adapterListCount; ++i) {
      if (context.adapterList[i].adapterId == adapterId) {
        *outIndex = i;
        return QBX_STS_OK;
      }
    }
    return QBX_STS_NO_SUCH_ADAPTER;
  });
}

QBX_STATUS QbxGetHandleForAdapterId(uint32_t handle, uint32_t adapterId, uint32_t* outHandle) {
  *outHandle = 0;
  uint32_t index = 0;
  QBX_STATUS status = QbxGetIndexForAdapterId(handle, adapterId, &index);
  if (status != QBX_STS_OK) return status;
  return QbxGetAdapterHandleByIndex(handle, index, outHandle);
}

QBX_STATUS QbxGetAdapterIdList(uint32_t handle, uint32_t* outCount, uint32_t* outIds, uint32_t arrayBytes) {
  return withContext(handle, [&](QBXAPI_CONTEXT& context) {
    if (arrayBytes < 4 * context.adapterListCount) return QBX_STS_BUFFER_TOO_SMALL;
    *outCount = context.adapterListCount;
    for (uint32_t i = 0; i < context.adapterListCount; ++i) outIds[i] = context.adapterList[i].adapterId;
    return QBX_STS_OK;
  });
}

uint32_t QbxGetAdapterHandleForId(const QBXAPI_CONTEXT* context, uint32_t adapterId) {
  for (uint32_t i = 0; i < context->adapterListCount && i < kQbxAdapterListMax; ++i) {
    if (context->adapterList[i].adapterId == adapterId) return context->adapterList[i].handle;
  }
  return 0;
}

uint32_t QbxGetPartnerHandleForContainerId(const QBXAPI_CONTEXT* context, const QbxContainerId* id) {
  if (id == nullptr || id->adapterId == context->adapterId()) return 0;
  return QbxGetAdapterHandleForId(context, id->adapterId);
}

void QbxGetAdapterNames(uint32_t handle, QbxAdapterNames* out) {
  out->hostName[0] = 0;
  out->adapterName[0] = 0;
  withContext(handle, [out](QBXAPI_CONTEXT& context) {
    wcsncpy(out->hostName, context.systemInfo.hostName, kQbxHostNameChars);
    out->hostName[kQbxHostNameChars - 1] = 0;
    wcsncpy(out->adapterName, context.systemInfo.adapterName, kQbxAdapterNameChars);
    out->adapterName[kQbxAdapterNameChars - 1] = 0;
    return QBX_STS_OK;
  });
}

uint32_t QbxGetScsiMethod(uint32_t handle) {
  uint32_t method = 0;
  withContext(handle, [&method](QBXAPI_CONTEXT& context) {
    method = context.scsiMethod;
    return QBX_STS_OK;
  });
  return method;
}
