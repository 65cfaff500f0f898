#include "qbx_fib_transport.h"

#include <cstring>

#include "os/qbos_trace.h"
#include "os/qbux_opensup.h"
#include "qbx_context.h"
#include "qbx_entry.h"
#include "qbx_unavailable.h"

namespace {

uint8_t* bytes(QbxFib* fib) { return reinterpret_cast<uint8_t*>(fib); }

using DriverSend = QBX_STATUS (*)(QBXAPI_CONTEXT*, QbxFib*, void*);

// Sends by connection kind and local transport; 'driver' is the local
// driver's way.
QBX_STATUS dispatch(QBXAPI_CONTEXT* context, QbxFib* fib, DriverSend driver, void* page = nullptr) {
  if (context->connectionKind == QBX_CONN_REMOTE) return NetworkSendReceiveFib(context, bytes(fib));
  if (context->connectionKind != QBX_CONN_LOCAL) return kQbxStsNoSuchConnection;
  switch (context->localTransport) {
    case QBX_LOCAL_DRIVER: return driver(context, fib, page);
    case QBX_LOCAL_SIMULATOR: return SimSendReceiveFib(context, bytes(fib));
    default: return kQbxStsNoSuchTransport;
  }
}

QBX_STATUS synchronousDriverSend(QBXAPI_CONTEXT* context, QbxFib* fib, void*) {
  return qbos_LocalSendReceiveSynchFib(context, bytes(fib));
}

}  // namespace

QBX_STATUS QbxSendReceiveFib(QBXAPI_CONTEXT* context, QbxFib* fib, bool throwOnFailure) {
  qbos_Trace(QBX_TRC_FIB, 3, "-> QbxSendReceiveFib %s size %u\n", qbos_FibCommandName(qbx::fibCommand(*fib)),
             qbx::fibSize(*fib));
  QBX_STATUS status = dispatch(context, fib, qbos_SendReceiveFIBWithPage);
  qbos_Trace(QBX_TRC_FIB, 3, "<- QbxSendReceiveFib %u\n", status);
  if (throwOnFailure && status != QBX_STS_OK) QbxThrow("QbxSendReceiveFib", status);
  return status;
}

QBX_STATUS QbxSendReceiveFibWithPage(QBXAPI_CONTEXT* context, QbxFib* fib, void* page) {
  qbos_Trace(QBX_TRC_FIB, 3, "-> QbxSendReceiveFib %s size %u with a side page\n",
             qbos_FibCommandName(qbx::fibCommand(*fib)), qbx::fibSize(*fib));
  QBX_STATUS status = dispatch(context, fib, qbos_SendReceiveFIBWithPage, page);
  qbos_Trace(QBX_TRC_FIB, 3, "<- QbxSendReceiveFib %u\n", status);
  return status;
}

QBX_STATUS QbxSendReceiveSynchFib(QBXAPI_CONTEXT* context, QbxFib* fib) {
  QBX_STATUS status = dispatch(context, fib, synchronousDriverSend);
  if (status != QBX_STS_OK) QbxThrow("QbxSendReceiveSynchFib", status);
  return status;
}

QBX_STATUS QbxSendAifRequest(QBXAPI_CONTEXT* context, const void* payload, uint16_t length, uint8_t* reply,
                             bool throwOnFailure) {
  if (length > qbx::kFibPayloadBytes) QbxThrow("QbxSendAifRequest", QBX_STS_BAD_PARAMETER);
  QbxFib fib;
  qbx::fibPrepare(fib, qbx::kFibTransferStateHost, qbx::AifRequest, length);
  if (payload != nullptr && length > 0) std::memcpy(fib.payload, payload, length);
  QBX_STATUS status = QbxSendReceiveFib(context, &fib, false);
  if (status == QBX_STS_OK && reply != nullptr) std::memcpy(reply, &fib, sizeof fib);
  if (throwOnFailure && status != QBX_STS_OK) QbxThrow("QbxSendAifRequest", status);
  return status;
}

bool QbxIsAdapterPaused(QBXAPI_CONTEXT* context) {
  QbxFib fib;
  qbx::fibPrepare(fib, qbx::kFibTransferStateHost, qbx::IsAdapterPaused, 4);
  QbxSendReceiveFib(context, &fib, true);
  return qbx::fibWord(fib, 0) != 0;
}

QBX_STATUS QbxSendRawFib(uint32_t handle, QbxFib* fib) {
  return QbxPublicEntry(handle, QbxEntryClass::L,
                        [&](QBXAPI_CONTEXT& context) { return QbxSendReceiveFib(&context, fib, true); });
}

QBX_STATUS QbxSendRawFibOp(uint32_t handle, const uint32_t words[6]) {
  (void)words;
  return QbxPublicEntry(handle, QbxEntryClass::L, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (context.connectionKind == QBX_CONN_LOCAL && context.localTransport == QBX_LOCAL_SIMULATOR)
      return QBX_STS_NOT_SUPPORTED;
    return QBX_STS_NOT_ON_THIS_OS;
  });
}
