// The one table of zelpd: each service call of libzelp, the torvn request
// it becomes, whether it changes the configuration, and how its record is
// carried. A guest's requests go to torvn at access level 2 (queries only),
// a full user's at level 3 (changes too); zelpd refuses a guest's change
// itself and torvn would again.
#pragma once

#include <cstddef>
#include <cstdint>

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
// Where a client record and the payload torvn reads differ, the record is
// rebuilt: the create-array record into request 18's payload (job kind 9
// at +24, members at +73), the job request record into request 18 (its job
// type at +24), the extended-array record into request 57's (member count
// at +4, members at +8), and request 23/24's job answer into the 590-byte
// job record.
constexpr size_t kTorvnPayloadBytes = 1900;
void CreateArrayToPayload(const uint8_t* record, uint8_t* payload);
void JobRequestToPayload(const uint8_t* record, uint8_t* payload);
void ExtArrayToPayload(const uint8_t* record, uint8_t* payload);
void JobAnswerToRecord(const uint8_t* payload, uint8_t* record);

}  // namespace zelpd
