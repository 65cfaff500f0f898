// The process-wide API handle table: 32-bit handles, from 4096 upward and
// never reused while the process lives, each naming one QBXAPI_CONTEXT.
// The table's one mutex is held only inside these calls.
#pragma once

#include <cstdint>
#include <wchar.h>

#include "qbx_context.h"
#include "qbx_status.h"

constexpr uint32_t kQbxFirstHandle = 4096;
constexpr uint32_t kQbxHandleGrowth = 10;       // pairs added when the table is full
constexpr int64_t kQbxIdleCloseSeconds = 180;    // idle time after which a context may be reaped

// Registers a context; 0 when the table cannot grow (nothing registered).
uint32_t QbxAddHandle(QBXAPI_CONTEXT* context);
QBXAPI_CONTEXT* QbxLookupHandle(uint32_t handle);
void QbxRemoveHandle(uint32_t handle);
QBXAPI_CONTEXT* QbxTakeHandle(uint32_t handle);
void QbxMarkConfigStaleByHandle(uint32_t handle);
// Forgets every pair and starts numbering at 4096 again; contexts are not touched.
QBX_STATUS QbxFreeAllHandles();
QBX_STATUS QbxTouchHandle(uint32_t handle);
QBX_STATUS QbxGetRegistrationId(uint32_t handle, uint32_t* out);
QBX_STATUS QbxSetIdleClose(uint32_t handle, uint32_t value, uint32_t wordA, uint32_t wordB, uint32_t registrationId,
                           QbxIdleCallback callback);
// The handle of the first context idle for more than 180 s, or 0 when none.
uint32_t QbxFindIdleHandle();
// Closes the first idle context and answers its registration id; -1 when none
// qualifies (qbx_idle_reap.cpp, which needs the adapter close).
int64_t QbxReapIdleHandle();
QBX_STATUS QbxCloseAdapter(uint32_t handle);

// Pairs allocated and in use (for tests and trace lines).
uint32_t QbxHandleTableCapacity();
uint32_t QbxHandleTableCount();

// Adapter list queries (handle-only entries).
QBX_STATUS QbxGetAdapterHandleByIndex(uint32_t handle, uint32_t index, uint32_t* outHandle);
QBX_STATUS QbxGetAdapterIdByIndex(uint32_t handle, uint32_t index, uint32_t* outId);
QBX_STATUS QbxGetHandleForAdapterId(uint32_t handle, uint32_t adapterId, uint32_t* outHandle);
QBX_STATUS QbxGetIndexForAdapterId(uint32_t handle, uint32_t adapterId, uint32_t* outIndex);
QBX_STATUS QbxGetAdapterIdList(uint32_t handle, uint32_t* outCount, uint32_t* outIds, uint32_t arrayBytes);
uint32_t QbxGetPartnerHandleForContainerId(const QBXAPI_CONTEXT* context, const QbxContainerId* id);
uint32_t QbxGetAdapterHandleForId(const QBXAPI_CONTEXT* context, uint32_t adapterId);

struct QbxAdapterNames {
  wchar_t hostName[kQbxHostNameChars];
  wchar_t adapterName[kQbxAdapterNameChars];
};
void QbxGetAdapterNames(uint32_t handle, QbxAdapterNames* out);
uint32_t QbxGetScsiMethod(uint32_t handle);
inline uint32_t QbxMapAdapterId(uint32_t id) { return id; }
