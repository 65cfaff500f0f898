// Container expansion: the file systems of this OS are never told, so the
// hooks answer fixed values.
#include "os/qbos_trace.h"
#include "os/qbux_ctrprep.h"
#include "qbx_unavailable.h"

void qbos_ExposeExtendedContainer(QBXAPI_CONTEXT*, const QbxContainerId*) {
  qbos_Trace(QBX_TRC_MISC, 4, "%s:%s\n", kQbxModCtrExpand, "qbos_ExposeExtendedContainer");
}

uint32_t qbos_DoesFileSystemNotTakeUpFullContainer(QBXAPI_CONTEXT*, uint32_t) {
  qbos_Trace(QBX_TRC_MISC, 4, "%s:%s\n", kQbxModCtrExpand, "qbos_DoesFileSystemNotTakeUpFullContainer");
  return 0;
}

int64_t qbos_GetMaxExtensionForFileSys(QBXAPI_CONTEXT*, uint32_t, uint64_t* value) {
  qbos_Trace(QBX_TRC_MISC, 4, "%s:%s\n", kQbxModCtrExpand, "qbos_GetMaxExtensionForFileSys");
  if (value != nullptr) *value = 0;
  return -1;
}
