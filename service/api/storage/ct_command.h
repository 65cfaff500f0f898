// The container-command sender: every container command of the API goes
// through CT_SendCommand.
#pragma once

#include <cstdint>

#include "qbx_context.h"
#include "qbx_status.h"

// Sends one container command and copies the reply's three parameters back
// through the pointers given (an absent pointer travels as 0). Up to 432
// bytes go in; a reply longer than one packet is fetched in chunks and
// copied no further than outSize. 1, or a status (thrown with
// throwOnFailure): 37 the adapter refused the packet, 38 the reply names
// another command, 110 more than 432 bytes in, or a one-packet reply for a
// caller that expects more than 432 bytes; otherwise the transport's.
QBX_STATUS CT_SendCommand(QBXAPI_CONTEXT* context, uint32_t code, uint32_t* param0, uint32_t* param1,
                          uint32_t* param2, const void* inData, uint32_t inSize, void* outData, uint32_t outSize,
                          bool throwOnFailure);

// The same for a packet of another command class (enclosure management):
// with vmStatus given, a reply the adapter refused hands its status word
// there and the call succeeds.
QBX_STATUS CT_SendClassCommand(QBXAPI_CONTEXT* context, uint32_t commandClass, uint32_t code, uint32_t* param0,
                               uint32_t* param1, uint32_t* param2, const void* inData, uint32_t inSize, void* outData,
                               uint32_t outSize, bool throwOnFailure, uint32_t* vmStatus);

// The adapter's object record of a type (22 words): 1 when one came back,
// else 0. A failed send is thrown.
constexpr uint32_t kCtNameServeObjectWords = 22;
uint32_t CT_GetNameSrvObj(QBXAPI_CONTEXT* context, uint32_t objectType, uint32_t out[kCtNameServeObjectWords]);
