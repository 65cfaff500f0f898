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
//   eighth values), 64-99 the new array as the add-array job reads it
//   (the RAID kind of its level, its stripe in KiB, size 0, the name's
//   first 27 characters), 100 its stamp, 105 no source, 109 its member
//   ids (at most 64), 365 their count; the constant 3600 at its +41 and the
//   per-member segment entries have no place in request 18 and are not
//   carried;
// - the 581-byte job request record becomes request 18 of its job type:
//   placed at the payload's start it already has the stamp (+64), target
//   (+69), members (+73) and count (+329) where request 18 reads them;
// - the 362-byte extended-array record becomes request 57: stamp, member
//   count and member ids (level, name and stripe have no place there);
// - the job description of requests 23 and 24 becomes the 590-byte job
//   record (walk cursor, tag, type, priority, schedule word, weekday, time,
//   status, target); +77 is the job's status, +21 the service's calendar
//   time (0 for a job that starts at once);
// - the 64-byte cache record (+0 object, +4 stamp, +8 component type, +25
//   policy: high nibble 0x10 read cache off, 0x20 on; low nibble 3 write
//   cache off, 4 on, 5 on while a battery protects it) and the service's
//   cache settings (+0 on, +4 mode: 1 write-through, 2 write-back) meet in
//   the policy byte: write-back is "on", write-through and off are "off"
//   (a write-through cache holds no write back), and the service's caches
//   always read-cache. A policy the service cannot hold (the battery's
//   condition, the read cache off) is refused, not turned into another.
void CreateArrayToRequest(const uint8_t* record, IpcCreateArrayRequest& request);
void JobRequestToRequest(const uint8_t* record, IpcCreateArrayRequest& request);
void ExtArrayToRequest(const uint8_t* record, IpcExtArrayRequest& request);
void JobToRecord(const IpcJobDescription& job, uint32_t cursor, uint8_t* record);
// The policy byte of the service's settings into the cache record (its
// object, stamp and type stay).
void CacheSettingsToRecord(const uint8_t* settings, uint8_t* record);
// The settings the record's policy asks for; false when the service cannot
// hold that policy.
bool CacheRecordToSettings(const uint8_t* record, uint8_t* settings);

}  // namespace zelpd
