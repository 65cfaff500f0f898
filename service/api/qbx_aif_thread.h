// The per-adapter thread that receives adapter-initiated FIBs and applies
// them inside the API: stale configuration, the paused and partner-busy
// flags, the job table, and the registered event callback.
//
// The thread polls its receive channel on the system clock; a test that
// installs the fake clock and opens adapters switches the threads off
// (QbxDisableAifThreads), or the thread's polls would never rest.
#pragma once

#include <cstdint>

#include "qbx_context.h"
#include "qbx_status.h"

// 1, or throws 489 (semaphores), 493 (thread creation), 490 (no ready
// signal within 5 s).
QBX_STATUS QbxStartAifThread(QBXAPI_CONTEXT* context);
void QbxStopAifThread(QBXAPI_CONTEXT* context);
// The thread body; runs until a fetch yields nothing more.
void QbxAifThread(QBXAPI_CONTEXT* context);
// 1 an AIF was stored, 0 the thread must end.
uint32_t QbxFetchAif(QBXAPI_CONTEXT* context, uint8_t* fib);
uint32_t QbxFetchDriverAif(QBXAPI_CONTEXT* context, uint8_t* fib);

void AIF_FibThreadProcessing(QBXAPI_CONTEXT* context, QBXAPI_CONTEXT* source, const uint8_t* fib);
void QbxTranslateAndDeliverEvent(QBXAPI_CONTEXT* context, QBXAPI_CONTEXT* source, const uint32_t* event,
                                 uint32_t words);
uint32_t QbxDeliverApiEvent(QBXAPI_CONTEXT* context, QBXAPI_CONTEXT* source, uint32_t bit, uint32_t* record);

// Public entries.
QBX_STATUS QbxRunAifThread(uint32_t handle);
QBX_STATUS QbxStopAifThreadByHandle(uint32_t handle);
QBX_STATUS QbxStopAifReception(uint32_t handle);

// The forms the adapter open and close call.
QBX_STATUS QbxAifThreadStartStep(QBXAPI_CONTEXT& context);
void QbxAifThreadStopStep(QBXAPI_CONTEXT& context);
