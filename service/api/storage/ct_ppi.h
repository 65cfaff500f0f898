// The adapter's table of expected disks (the PPI table), cached per
// context and re-read when its age changes, and the sorted list of the
// disks it flags missing without repeats and without disks that came back.
#pragma once

#include <cstdint>
#include <vector>

#include "qbx_context.h"
#include "qbx_status.h"
#include "storage/ppi_records.h"

struct QbxPpiTable {
  uint32_t header[qbx::kPpiHeaderWords] = {};
  std::vector<qbx::PpiEntry> entries;
  bool valid = false;
  CMutexHandle* mutex = nullptr;  // guards the fields above
};

struct QbxMissingDiskList {
  std::vector<qbx::PpiEntry> entries;
};

// The six header words; stored only when the adapter answers 218. Never
// throws: 1 or the send's status.
QBX_STATUS CT_GetPpiHeader(QBXAPI_CONTEXT* context, uint32_t words[qbx::kPpiHeaderWords]);
// Re-reads the table into the context's cache: 1 read, 6 nothing to read
// or the adapter refused, 91 out of memory, 512 a partner is busy.
QBX_STATUS CT_GetPpiTable(QBXAPI_CONTEXT* context);
// The cached entries flagged missing, in table order.
void CT_CollectMissingPpiEntries(QBXAPI_CONTEXT* context, std::vector<qbx::PpiEntry>& out);
// Drops entries without a device, repeated devices and devices that answer
// again, then sorts by device id.
void CT_FilterMissingDisks(QBXAPI_CONTEXT* context, const std::vector<qbx::PpiEntry>& in,
                           std::vector<qbx::PpiEntry>& out);
// Rebuilds the missing-disk list (re-reading the table when its age
// changed): 1, or 91 (the list is then empty).
QBX_STATUS CT_GetMissingDiskList(QBXAPI_CONTEXT* context);
// The sorted missing disks of the last rebuild (copies).
std::vector<qbx::PpiEntry> CT_MissingDisks(QBXAPI_CONTEXT* context);
// Frees the PPI cache and the missing-disk list.
void CT_FreePpiCaches(QBXAPI_CONTEXT* context);
