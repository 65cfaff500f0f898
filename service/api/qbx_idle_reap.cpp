// Idle reaping closes a context, so it lives apart from the table: only a
// program that also has the adapter close links it.
#include "qbx_handles.h"

int64_t QbxReapIdleHandle() {
  uint32_t handle = QbxFindIdleHandle();
  if (handle == 0) return -1;
  uint32_t registrationId = 0;
  QbxGetRegistrationId(handle, &registrationId);
  // The table mutex is free again here: the close takes it itself.
  QbxCloseAdapter(handle);
  return registrationId;
}
