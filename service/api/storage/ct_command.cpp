// The container-command transport: one command and its reply, carried in a
// FIB of command 500, with the continuation packets of a reply longer than
// one packet; and the name-serve query.
#include "storage/ct_command.h"

#include <algorithm>
#include <cstring>

#include "os/qbos_trace.h"
#include "qbx_fib_transport.h"
#include "storage/ct_packet.h"

namespace {

using namespace qbx;

constexpr QBX_STATUS kStsPacketRefused = 37;
constexpr QBX_STATUS kStsWrongResponse = 38;
constexpr QBX_STATUS kStsPacketTooBig = 110;

constexpr char kTooLargeText[] = "Error: count larger then packet size fcount:%d tcount:%d\n";

QBX_STATUS finish(QBX_STATUS status, bool throwOnFailure) {
  if (throwOnFailure && status != QBX_STS_OK) QbxThrow("CT_SendCommand", status);
  return status;
}

CtPacket packetOf(uint32_t code, uint32_t continuationId, uint32_t chunkIndex, uint32_t commandClass = VM_ContainerConfig) {
  CtPacket packet{};
  packet.commandClass = htole32(commandClass);
  packet.code = htole32(code);
  packet.continuationId = htole32(continuationId);
  packet.chunkIndex = htole32(chunkIndex);
  return packet;
}

// Sends one packet and reads the reply back into it.
QBX_STATUS exchange(QBXAPI_CONTEXT* context, CtPacket& packet, bool throwOnFailure) {
  QbxFib fib;
  fibPrepare(fib, kFibTransferStateHost, ContainerCommand, kCtRequestSize);
  std::memcpy(fib.payload, &packet, sizeof packet);
  QBX_STATUS status = QbxSendReceiveFib(context, &fib, throwOnFailure);
  std::memcpy(&packet, fib.payload, sizeof packet);
  return status;
}

QBX_STATUS checkReply(const CtPacket& reply, uint32_t code, const char* wrongText) {
  if (le32toh(reply.commandClass) != 0) return kStsPacketRefused;
  if (le32toh(reply.code) != code) {
    QbxDebugPrint(wrongText);
    return kStsWrongResponse;
  }
  return QBX_STS_OK;
}

// The reply's parameters and at most one packet of data, never more than
// the caller's buffer takes.
void giveBack(const CtPacket& reply, uint32_t* const params[3], void* outData, uint32_t outSize) {
  for (int i = 0; i < 3; ++i) {
    if (params[i] != nullptr) *params[i] = le32toh(reply.param[i]);
  }
  if (outData != nullptr && outSize > 0) std::memcpy(outData, reply.data, std::min(outSize, kCtDataBytes));
}

// The chunks of a long output, then the stop packet. A total larger than
// the caller's buffer fills the buffer and no more.
QBX_STATUS longOutput(QBXAPI_CONTEXT* context, const CtPacket& first, uint32_t* const params[3], void* outData,
                      uint32_t outSize) {
  uint32_t total = le32toh(first.param[1]);
  uint32_t finalValue = le32toh(first.param[2]);
  uint32_t id = le32toh(first.continuationId);
  uint32_t chunks = static_cast<uint32_t>((static_cast<uint64_t>(total) + kCtDataBytes - 1) / kCtDataBytes);
  uint32_t index = 0;
  for (uint32_t i = 0; i < chunks; ++i) {
    index = i;
    CtPacket packet = packetOf(CT_CONTINUE_DATA, id, i);
    exchange(context, packet, true);
    QBX_STATUS status = checkReply(packet, CT_CONTINUE_DATA, "Received wrong response2, aborting command\n");
    if (status != QBX_STS_OK) return status;
    uint64_t at = static_cast<uint64_t>(i) * kCtDataBytes;
    uint64_t bytes = std::min<uint64_t>(kCtDataBytes, total - at);
    if (outData != nullptr && at < outSize) {
      std::memcpy(static_cast<uint8_t*>(outData) + at, packet.data, std::min<uint64_t>(bytes, outSize - at));
    }
  }
  CtPacket stop = packetOf(CT_STOP_DATA, id, index);
  QBX_STATUS status = exchange(context, stop, true);
  if (status != QBX_STS_OK) return status;
  status = checkReply(stop, CT_STOP_DATA, "Received wrong response, aborting command\n");
  if (status != QBX_STS_OK) return status;
  if (le32toh(stop.param[0]) == kCtTransferDone) {
    if (params[0] != nullptr) *params[0] = finalValue;
    return QBX_STS_OK;
  }
  giveBack(stop, params, outData, outSize);
  return QBX_STS_OK;
}

}  // namespace

QBX_STATUS CT_SendClassCommand(QBXAPI_CONTEXT* context, uint32_t commandClass, uint32_t code, uint32_t* param0,
                               uint32_t* param1, uint32_t* param2, const void* inData, uint32_t inSize, void* outData,
                               uint32_t outSize, bool throwOnFailure, uint32_t* vmStatus) {
  qbos_Trace(QBX_TRC_FIB, 4, "-> CT_SendCommand %u\n", code);
  uint32_t* const params[3] = {param0, param1, param2};
  if (vmStatus != nullptr) *vmStatus = 0;
  if (inSize > kCtDataBytes) {
    QbxDebugPrint(kTooLargeText, inSize, outSize);
    return finish(kStsPacketTooBig, throwOnFailure);
  }
  CtPacket packet = packetOf(code, 0, 0, commandClass);
  for (int i = 0; i < 3; ++i) packet.param[i] = htole32(params[i] != nullptr ? *params[i] : 0);
  packet.outputSize = htole32(outSize);
  if (inData != nullptr && inSize > 0) std::memcpy(packet.data, inData, inSize);
  QBX_STATUS status = exchange(context, packet, false);
  if (status == QBX_STS_OK && vmStatus != nullptr && le32toh(packet.commandClass) != 0) {
    // The caller judges the packet's own status.
    *vmStatus = le32toh(packet.commandClass);
    return finish(QBX_STS_OK, throwOnFailure);
  }
  if (status == QBX_STS_OK) status = checkReply(packet, code, "Received wrong response, aborting command\n");
  if (status != QBX_STS_OK) return finish(status, throwOnFailure);
  if (le32toh(packet.param[0]) == kCtLongOutput) {
    status = longOutput(context, packet, params, outData, outData != nullptr ? outSize : 0);
  } else if (outSize > kCtDataBytes) {
    QbxDebugPrint(kTooLargeText, inSize, outSize);
    status = kStsPacketTooBig;
  } else {
    giveBack(packet, params, outData, outSize);
  }
  qbos_Trace(QBX_TRC_FIB, 4, "<- CT_SendCommand %u status %u\n", code, status);
  return finish(status, throwOnFailure);
}

QBX_STATUS CT_SendCommand(QBXAPI_CONTEXT* context, uint32_t code, uint32_t* param0, uint32_t* param1,
                          uint32_t* param2, const void* inData, uint32_t inSize, void* outData, uint32_t outSize,
                          bool throwOnFailure) {
  return CT_SendClassCommand(context, VM_ContainerConfig, code, param0, param1, param2, inData, inSize, outData,
                             outSize, throwOnFailure, nullptr);
}

uint32_t CT_GetNameSrvObj(QBXAPI_CONTEXT* context, uint32_t objectType, uint32_t out[kCtNameServeObjectWords]) {
  constexpr uint32_t kNameServeQuery = 3;
  QbxFib fib;
  fibPrepare(fib, kFibTransferStateHost, ContainerCommand, kCtNameServeSize);
  fibSetWord(fib, 0, VM_NameServe);
  fibSetWord(fib, 1, kNameServeQuery);
  fibSetWord(fib, 2, objectType);
  QbxSendReceiveFib(context, &fib, true);
  if (fibWord(fib, 0) != 0) {
    QbxDebugPrint("CT_GetNameSrvObj: Bad status in response packet\n");
    return 0;
  }
  if (fibWord(fib, 1) != kNameServeQuery) {
    QbxDebugPrint("CT_GetNameSrvObj: Requested type = %d, Received type = %d\n", objectType, fibWord(fib, 1));
    return 0;
  }
  if (fibWord(fib, 2) == 0) {
    QbxDebugPrint("CT_GetNameSrvObj: No objects of type %d returned from adapter\n", objectType);
    return 0;
  }
  for (uint32_t i = 0; i < kCtNameServeObjectWords; ++i) out[i] = fibWord(fib, 3 + i);
  return 1;
}
