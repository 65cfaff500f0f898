// One container command in one packet each way.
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

}  // namespace

QBX_STATUS CT_SendCommand(QBXAPI_CONTEXT* context, uint32_t code, uint32_t* param0, uint32_t* param1,
                          uint32_t* param2, const void* inData, uint32_t inSize, void* outData, uint32_t outSize,
                          bool throwOnFailure) {
  qbos_Trace(QBX_TRC_FIB, 4, "-> CT_SendCommand %u\n", code);
  // Longer transfers take the continuation protocol of the container layer.
  if (inSize > qbx::kCtDataBytes || (outData != nullptr && outSize > qbx::kCtDataBytes)) {
    QbxDebugPrint("Error: count larger then packet size\n");
    return finish(kStsPacketTooBig, throwOnFailure);
  }
  qbx::QbxFib fib;
  qbx::fibPrepare(fib, qbx::kFibTransferStateHost, qbx::ContainerCommand, qbx::kCtRequestSize);
  qbx::CtPacket packet{};
  packet.commandClass = htole32(qbx::VM_ContainerConfig);
  packet.code = htole32(code);
  uint32_t* params[3] = {param0, param1, param2};
  for (int i = 0; i < 3; ++i) packet.param[i] = htole32(params[i] != nullptr ? *params[i] : 0);
  packet.outputSize = htole32(outSize);
  if (inData != nullptr && inSize > 0) std::memcpy(packet.data, inData, inSize);
  std::memcpy(fib.payload, &packet, sizeof packet);

  QBX_STATUS status = QbxSendReceiveFib(context, &fib, false);
  if (status != QBX_STS_OK) return finish(status, throwOnFailure);
  std::memcpy(&packet, fib.payload, sizeof packet);
  if (le32toh(packet.commandClass) != 0) return finish(kStsPacketRefused, throwOnFailure);
  if (le32toh(packet.code) != code) {
    QbxDebugPrint("Received wrong response, aborting command\n");
    return finish(kStsWrongResponse, throwOnFailure);
  }
  for (int i = 0; i < 3; ++i) {
    if (params[i] != nullptr) *params[i] = le32toh(packet.param[i]);
  }
  if (outData != nullptr && outSize > 0) std::memcpy(outData, packet.data, outSize);
  qbos_Trace(QBX_TRC_FIB, 4, "<- CT_SendCommand %u ct status %u\n", code, le32toh(packet.param[0]));
  return QBX_STS_OK;
}
