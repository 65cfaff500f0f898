// The FIB transport: sends one prepared FIB over the context's connection
// and leaves the reply in the same buffer.
#pragma once

#include <cstdint>

#include "fib_record.h"
#include "qbx_status.h"

class QBXAPI_CONTEXT;

using qbx::QbxFib;

// Answers of a context whose connection kind or local transport is unknown.
constexpr QBX_STATUS kQbxStsNoSuchTransport = 59;
constexpr QBX_STATUS kQbxStsNoSuchConnection = 60;

// With throwOnFailure a status other than 1 is thrown, else returned.
QBX_STATUS QbxSendReceiveFib(QBXAPI_CONTEXT* context, QbxFib* fib, bool throwOnFailure);
// The same with a side page beside the FIB (the driver is told its
// address); never throws.
QBX_STATUS QbxSendReceiveFibWithPage(QBXAPI_CONTEXT* context, QbxFib* fib, void* page);
// The synchronous variant of the disk-set layer; throws on every failure.
QBX_STATUS QbxSendReceiveSynchFib(QBXAPI_CONTEXT* context, QbxFib* fib);
// An AIF request (FIB 700) carrying the payload; the whole 512-byte reply
// is copied to 'reply' only on success.
QBX_STATUS QbxSendAifRequest(QBXAPI_CONTEXT* context, const void* payload, uint16_t length, uint8_t* reply,
                             bool throwOnFailure);
// True when the adapter reports its I/O paused.
bool QbxIsAdapterPaused(QBXAPI_CONTEXT* context);

// Public low-level entries.
QBX_STATUS QbxSendRawFib(uint32_t handle, QbxFib* fib);
QBX_STATUS QbxSendRawFibOp(uint32_t handle, const uint32_t words[6]);
