// The one table of zelpd: each service call of libzelp, the torvn request
// it becomes, whether it changes the configuration, and how its record is
// carried. A guest's requests go to torvn at access level 2 (queries only),
// a full user's at level 3 (changes too); zelpd refuses a guest's change
// itself and torvn would again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ipc_operations.h"

namespace zelpd {

constexpr uint32_t kGuestLevel = 2;
constexpr uint32_t kFullLevel = 3;

struct RequestRow;
// Sends the call to torvn: the wire record in, the answer copied back into
// it. Returns the service status (0xe0001 when torvn cannot be reached).
using RequestSender = uint32_t (*)(const RequestRow& row, uint32_t level, uint8_t* wire);

struct RequestRow {
  uint16_t call;         // zelp::ZelpCall
  const char* name;      // the client operation, for the log
  uint32_t code;         // torvn request code
  bool change;           // changes the configuration: full access only
  RequestSender send;
};

// The row of a call, null for an unknown call.
const RequestRow* FindRequestRow(uint16_t call);

// ---- record translations (tested on their own) --------------------------
// Where a client record and the request torvn reads differ, the record is
// rebuilt into the client library's request:
// - the 1744-byte create-array record becomes request 18 of job kind 9,
//   laid out as request 18 reads a job (record offsets): 44 priority 0, 45
//   the schedule word (its +47), 49-52 its bytes 37-40 (stripe values,
//   members per sub-array, ninth value), 53-54 its bytes 45-46 (seventh and
//   eighth values), 64-99 its bytes 0-35 (0xff, level, count, third value,
//   the name's 32 characters), 100 its stamp, 105 no source, 109 its member
//   ids (at most 64), 365 their count; the constant 3600 at its +41 and the
//   per-member segment entries have no place in request 18 and are not
//   carried;
// - the 581-byte job request record becomes request 18 of its job type:
//   placed at the payload's start it already has the stamp (+64), target
//   (+69), members (+73) and count (+329) where request 18 reads them;
// - the 362-byte extended-array record becomes request 57: stamp, member
//   count and member ids (level, name and stripe have no place there);
// - the job description of requests 23 and 24 becomes the 590-byte job
//   record (walk cursor, tag, type, schedule word, status, target); +77 is
//   the job's status.
void CreateArrayToRequest(const uint8_t* record, IpcCreateArrayRequest& request);
void JobRequestToRequest(const uint8_t* record, IpcCreateArrayRequest& request);
void ExtArrayToRequest(const uint8_t* record, IpcExtArrayRequest& request);
void JobToRecord(const IpcJobDescription& job, uint32_t cursor, uint8_t* record);

}  // namespace zelpd
