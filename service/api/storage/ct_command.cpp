// One container command in one packet each way.
#include <algorithm>
#include <cstring>

#include "os/qbos_trace.h"
#include "qbx_fib_transport.h"
#include "storage/ct_packet.h"
#include "storage/ct_storage.h"

namespace {

constexpr QBX_STATUS kStsPacketRefused = 37;
constexpr QBX_STATUS kStsWrongResponse = 38;
constexpr QBX_STATUS kStsPacketTooBig = 110;

QBX_STATUS finish(QBX_STATUS status, bool throwOnFailure) {
  if (throwOnFailure && status != QBX_STS_OK) QbxThrow("CT_SendCommand", status);
  return status;
}

constexpr uint32_t kCtLongOutput = 201;   // the output continues in further packets
constexpr uint32_t kCtTransferDone = 198; // answer of the stop packet
constexpr uint32_t kCtContinueData = 83;
constexpr uint32_t kCtStopData = 84;

// Sends one packet of class 2 and reads the reply back into it.
QBX_STATUS exchange(QBXAPI_CONTEXT* context, qbx::CtPacket& packet, bool throwOnFailure) {
  qbx::QbxFib fib;
  qbx::fibPrepare(fib, qbx::kFibTransferStateHost, qbx::ContainerCommand, qbx::kCtRequestSize);
  std::memcpy(fib.payload, &packet, sizeof packet);
  QBX_STATUS status = QbxSendReceiveFib(context, &fib, throwOnFailure);
  std::memcpy(&packet, fib.payload, sizeof packet);
  return status;
}

QBX_STATUS checkReply(const qbx::CtPacket& reply, uint32_t code) {
  if (le32toh(reply.commandClass) != 0) return kStsPacketRefused;
  if (le32toh(reply.code) != code) {
    QbxDebugPrint("Received wrong response, aborting command\n");
    return kStsWrongResponse;
  }
  return QBX_STS_OK;
}

void giveBack(const qbx::CtPacket& reply, uint32_t* const params[3], void* outData, uint32_t outSize) {
  for (int i = 0; i < 3; ++i) {
    if (params[i] != nullptr) *params[i] = le32toh(reply.param[i]);
  }
  if (outData != nullptr && outSize > 0) std::memcpy(outData, reply.data, std::min(outSize, qbx::kCtDataBytes));
}

// Steps 7-8: the chunks of a long output, then the stop packet.
QBX_STATUS longOutput(QBXAPI_CONTEXT* context, const qbx::CtPacket& first, uint32_t* const params[3],
                      void* outData, uint32_t outSize) {
  uint32_t total = le32toh(first.param[1]);
  uint32_t finalValue = le32toh(first.param[2]);
  uint32_t id = le32toh(first.continuationId);
  uint32_t chunks = (total + qbx::kCtDataBytes - 1) / qbx::kCtDataBytes;
  uint32_t index = 0;
  for (uint32_t i = 0; i < chunks; ++i) {
    index = i;
    qbx::CtPacket packet{};
    packet.commandClass = htole32(qbx::VM_ContainerConfig);
    packet.code = htole32(kCtContinueData);
    packet.continuationId = htole32(id);
    packet.chunkIndex = htole32(i);
    exchange(context, packet, true);
    if (le32toh(packet.commandClass) != 0) return kStsPacketRefused;
    if (le32toh(packet.code) != kCtContinueData) {
      QbxDebugPrint("Received wrong response2, aborting command\n");
      return kStsWrongResponse;
    }
    // Never past the total nor past the caller's buffer.
    uint64_t at = static_cast<uint64_t>(i) * qbx::kCtDataBytes;
    uint64_t bytes = std::min<uint64_t>(qbx::kCtDataBytes, total - at);
    if (outData != nullptr && at < outSize) {
      std::memcpy(static_cast<uint8_t*>(outData) + at, packet.data, std::min<uint64_t>(bytes, outSize - at));
    }
  }
  qbx::CtPacket stop{};
  stop.commandClass = htole32(qbx::VM_ContainerConfig);
  stop.code = htole32(kCtStopData);
  stop.continuationId = htole32(id);
  stop.chunkIndex = htole32(index);
  QBX_STATUS status = exchange(context, stop, true);
  if (status != QBX_STS_OK) return status;
  status = checkReply(stop, kCtStopData);
  if (status != QBX_STS_OK) return status;
  if (le32toh(stop.param[0]) == kCtTransferDone) {
    if (params[0] != nullptr) *params[0] = finalValue;
    return QBX_STS_OK;
  }
  giveBack(stop, params, outData, outSize);
  return QBX_STS_OK;
}

}  // namespace

QBX_STATUS CT_SendCommand(QBXAPI_CONTEXT* context, uint32_t code, uint32_t* param0, uint32_t* param1,
                          uint32_t* param2, const void* inData, uint32_t inSize, void* outData, uint32_t outSize,
                          bool throwOnFailure) {
  qbos_Trace(QBX_TRC_FIB, 4, "-> CT_SendCommand %u\n", code);
  uint32_t* const params[3] = {param0, param1, param2};
  // 1. the input fits one packet
  if (inData != nullptr && inSize > qbx::kCtDataBytes) {
    QbxDebugPrint("Error: count larger then packet size\n");
    return finish(kStsPacketTooBig, throwOnFailure);
  }
  // 2. the request
  qbx::CtPacket packet{};
  packet.commandClass = htole32(qbx::VM_ContainerConfig);
  packet.code = htole32(code);
  for (int i = 0; i < 3; ++i) packet.param[i] = htole32(params[i] != nullptr ? *params[i] : 0);
  packet.outputSize = htole32(outData != nullptr ? outSize : 0);
  if (inData != nullptr && inSize > 0) std::memcpy(packet.data, inData, inSize);
  // 3-4. sent and answered by the same command
  QBX_STATUS status = exchange(context, packet, false);
  if (status == QBX_STS_OK) status = checkReply(packet, code);
  if (status != QBX_STS_OK) return finish(status, throwOnFailure);
  // 5-8. one packet or several
  if (le32toh(packet.param[0]) == kCtLongOutput) {
    status = longOutput(context, packet, params, outData, outData != nullptr ? outSize : 0);
  } else if (outData != nullptr && outSize > qbx::kCtDataBytes) {
    QbxDebugPrint("Error: count larger then packet size\n");
    status = kStsPacketTooBig;
  } else {
    giveBack(packet, params, outData, outSize);
  }
  qbos_Trace(QBX_TRC_FIB, 4, "<- CT_SendCommand %u status %u\n", code, status);
  return finish(status, throwOnFailure);
}
