// Two adapter facts other storage modules ask by handle: the system and
// adapter information record, and the adapter's OEM id.
#pragma once

#include <cstdint>

#include "qbx_context.h"
#include "qbx_status.h"

// Copies the context's record; a handle that is not in the table gives
// the default record ("No Information", the build's OEM id and host OS
// type, node identity 0). Always 1.
QBX_STATUS QbxGetAdapterSummary(uint32_t handle, QbxSystemInfo* out);
// The adapter's OEM id (container command 193): 1, or the entry's refusal.
QBX_STATUS QbxGetAdapterOemId(uint32_t handle, uint32_t* oemId);
