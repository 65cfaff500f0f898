// What every configuration change ends with.
#include "qbx_unavailable.h"
#include "storage/ct_storage.h"

void CT_MarkConfigChanged(QBXAPI_CONTEXT* context) {
  if (context->connectionKind == QBX_CONN_REMOTE) NetworkMarkConfigStale(context);
  QbxPartitionCache* cache = context->partitionCache.load();
  if (cache != nullptr) cache->age.store(0);
  context->configChanges.fetch_add(1);
}
