// The request dispatcher: takes one record off the request queue, checks
// the client's access level against the request code's row, runs the
// operation and sends the reply.
#pragma once

#include <cstdint>

#include "ipc_records.h"

using RequestHandler = uint32_t (*)(IpcRequestRecord& record);

// Access level "none": every client may send the request.
constexpr int32_t kLevelAny = -1;

struct RequestRow {
  uint32_t code;
  int32_t level;            // the client's level must be above this
  RequestHandler handler;
};

// The served row of a code, or null.
const RequestRow* FindRequestRow(uint32_t code);

// Checks and runs one record in place: status, reply code and payload are
// set as the reply carries them.
void DispatchRequest(IpcRequestRecord& record);

// 3 when the queue is empty, 1 on another receive failure, 0 after a
// request was answered (or dropped because no reply was wanted).
int RequestDispatcher(IpcSharedHeader* header);
