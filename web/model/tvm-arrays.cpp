// Array and spare requests: records laid out as the service reads them,
// each sent as one request with the last configuration stamp.
#include <cstring>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "controller.h"
#include "device.h"
#include "kest-debug.h"
#include "segment.h"
#include "tvm-attachments.h"
#include "tvm-connection.h"
#include "tvm-records.h"
#include "tvm-status.h"

namespace {

using bytes::getU16;
using bytes::getU32;
using bytes::putU16;
using bytes::putU32;

const std::string kDashes(72, '-');

// Component record fields read here.
constexpr size_t kTypeAt = 0;
constexpr size_t kInUseAt = 19;       // u32, 1: already in use
constexpr size_t kArrayUseAt = 46;    // bits 0-2: used by arrays
constexpr uint16_t kDeviceType = 4;
constexpr uint16_t kArrayType = 6;
constexpr uint16_t kSpareType = 10;
constexpr uint16_t kExtArrayType = 12;

// Create-array record: member ids from 114, one segment entry per member
// from 464 to the record's end, which bounds the members to 64.
constexpr size_t kCreateRecordBytes = zelp::kCreateArrayBytes;
constexpr size_t kNameBytes = 33;
constexpr size_t kCreateMembersAt = 114;
constexpr size_t kCreateSegmentsAt = 464;
constexpr size_t kSegmentEntryBytes = 20;
// With 64 entries of 20 bytes the segments take bytes 464 to 1743, and 64 ids of 4 bytes from 114
// end at 369, before the segments start.
constexpr size_t kMaxCreateMembers = (kCreateRecordBytes - kCreateSegmentsAt) / kSegmentEntryBytes;
static_assert(kMaxCreateMembers == 64, "the create record holds 64 segment entries");
static_assert(kCreateMembersAt + 4 * kMaxCreateMembers <= kCreateSegmentsAt, "member ids end before the segments");
// Extended-array record.
constexpr size_t kExtRecordBytes = zelp::kCreateExtArrayBytes;
constexpr size_t kExtMembersAt = 41;
constexpr size_t kMaxExtMembers = (kExtRecordBytes - kExtMembersAt) / 4;
// Expand job record: member ids from 95 to the record's end.
constexpr size_t kExpandCountAt = zelp::jobreq::kExpandCount;
constexpr size_t kExpandMembersAt = zelp::jobreq::kExpandMembers;
constexpr size_t kMaxExpandMembers = (kTvmJobRequestBytes - kExpandMembersAt) / 4;
// The status a request the connection refuses itself leaves: a refused
// argument.
constexpr uint32_t kRefusedArgument = 0xa0004;
// The RAID levels whose members are sub-arrays.
constexpr uint8_t kTwoLevelA = 6;
constexpr uint8_t kTwoLevelB = 7;
constexpr uint32_t kStartNow = 0x840;

// A null name leaves the field empty. strncpy writes no closing zero when the name has 33
// characters or more, which is why the last byte is set separately.
void putName(uint8_t* at, const char* name) {
  std::memset(at, 0, kNameBytes);
  if (name != nullptr) std::strncpy(reinterpret_cast<char*>(at), name, kNameBytes);
  at[kNameBytes - 1] = 0;  // at most 32 characters
}

// The stripe values a controller takes: half its maximum at most, half its
// minimum at least (its limits are in 512-byte units, the values in KiB).
void clampStripes(const KestDevice_C* device, uint8_t& first, uint8_t& second) {
  const KestController_C* c = device != nullptr ? device->Controller_P() : nullptr;
  if (c == nullptr) return;
  const uint32_t most = c->MaxStripe() / 2, least = c->MinStripe() / 2;
  // Only first is tested. When it reaches the upper limit or falls below the lower one, both
  // values become that limit; otherwise second stays as it came. With a maximum of 256 units and a
  // minimum of 32, 200 becomes 128 and 8 becomes 16.
  if (first >= most) first = second = static_cast<uint8_t>(most);
  else if (first < least) first = second = static_cast<uint8_t>(least);
}

// A disk needs initializing first when neither the service nor an array
// uses it.
bool needsInitializing(const uint8_t* record) {
  return getU32(record, kInUseAt) != 1 && (record[kArrayUseAt] & 0x7) == 0;
}

// The controller of the first segment's host decides whether members are
// initialized before an array is made of them.
bool membersInitialized(const KestDevice_C* device) {
  const PtrArray_TC<KestSegment_C>& components = device->Components();
  // With no segments, or no controller behind the first host, the answer is true; otherwise it is
  // true only for a container controller.
  if (components.NumEntries() == 0) return true;
  const KestDevice_C* host = components[0]->Host_P();
  const KestController_C* c = host != nullptr ? host->Controller_P() : nullptr;
  return c == nullptr || c->IsContainer();
}

// A request whose members do not fit its record is refused before the
// record is written.
bool membersFit(uint32_t count, size_t most, const char* what, KestTVMErrorMap_C& status) {
  // The callers' loops rely on this bound to stay inside their records. The status is set by hand
  // because no request reaches the service that could leave one.
  if (count <= most) return true;
  odebug << what << ": " << count << " members, the request holds " << most << std::endl;
  status = kRefusedArgument;
  return false;
}

uint32_t handleOf(const KestDevice_C* device) {
  const KestTVMDevInfo_C* info = TVMDevInfo(device);
  return info != nullptr ? info->physicalHandle : 0;
}

void putSegment(uint8_t* entry, const KestSegment_C* s) {
  // A null segment leaves the entry as the caller zeroed it.
  if (s == nullptr) return;
  putU32(entry, 0, static_cast<uint32_t>(s->StartBlock()));
  putU32(entry, 4, static_cast<uint32_t>(s->BlockCount()));
  putU32(entry, 8, s->Word());
  putU32(entry, 12, s->SegmentType());
}

// For a two-level array: the segment on the disk with that handle inside one
// of the sub-arrays the new array is built from.
const KestSegment_C* subArraySegment(const KestDevice_C* device, uint32_t disk) {
  // Looks two levels down, because the device's own segments lie on sub-arrays and not on disks.
  // The result is null when no sub-array uses the disk, and putSegment then writes nothing.
  const PtrArray_TC<KestSegment_C>& components = device->Components();
  for (uint32_t i = 0; i < components.NumEntries(); ++i) {
    const KestDevice_C* sub = components[i]->Host_P();
    if (sub == nullptr) continue;
    const PtrArray_TC<KestSegment_C>& inner = sub->Components();
    for (uint32_t j = 0; j < inner.NumEntries(); ++j) {
      if (handleOf(inner[j]->Host_P()) == disk) return inner[j];
    }
  }
  return nullptr;
}

}  // namespace

// The record must be the physical component record of this same device, since the decision is read
// from it.
void TVMConnection::initializeIfRequired(uint32_t deviceId, const uint8_t* record) {
  if (needsInitializing(record)) InitQBXDevice(deviceId, true);
}

// Fills the create record by walking the physical component list: each disk found among the
// members is initialized if needed, then its id and its segment go into the same slot. The members
// are disk handles, as MemberDisks collects them. A null device is allowed; the segment entries
// then stay zero.
bool TVMConnection::CreateArray(uint8_t raidLevel, uint32_t memberCount, uint8_t third, uint8_t stripe,
                                uint8_t stripe2, const uint32_t* members, uint8_t seventh, uint8_t eighth,
                                uint8_t ninth, const char* name, KestDevice_C* device) {
  odebug << "CREATE ARRAY" << std::endl << kDashes << std::endl;
  m_lastStatus.Clear();
  // The count has to be checked before it is narrowed to a byte for record[2] and before the loop
  // below writes one slot per member.
  if (!membersFit(memberCount, kMaxCreateMembers, "CREATE ARRAY", m_lastStatus)) return false;
  uint8_t record[kCreateRecordBytes] = {};
  clampStripes(device, stripe, stripe2);
  record[0] = 0xff;
  record[1] = raidLevel;
  record[2] = static_cast<uint8_t>(memberCount);
  record[3] = third;
  putName(record + 4, name);
  record[37] = stripe;
  record[39] = stripe2;
  record[40] = ninth;
  putU32(record, 41, 3600);
  record[45] = seventh;
  record[46] = eighth;
  putU32(record, 47, kStartNow);
  if (!GetPhysicalComponents()) return false;

  // Without a planned array there is no controller to ask, so the members are initialized where
  // their records call for it.
  const bool initialize = device == nullptr || membersInitialized(device);
  size_t placed = 0;
  for (_component_list* n = m_physCompList; n != nullptr; n = n->next) {
    if (getU16(n->record, kTypeAt) != kDeviceType) continue;
    odebug << "DEVICE: " << reinterpret_cast<const char*>(n->record + 49) << " "
           << reinterpret_cast<const char*>(n->record + 58) << " " << reinterpret_cast<const char*>(n->record + 75)
           << " SCSIID:" << getU16(n->record, 23) << " Capacity:" << getU32(n->record, 36)
           << " Partition: " << static_cast<unsigned>(n->record[29]) << std::endl;
    // placed is bounded as well as i, so that ids matched more than once cannot run past the slots
    // of memberCount.
    for (uint32_t i = 0; i < memberCount && placed < memberCount; ++i) {
      if (members[i] != n->index) continue;
      if (initialize) initializeIfRequired(members[i], n->record);
      // i is the place in members, placed the place in the record. With members 30 and 10 and a
      // list that gives 10 first, slot 0 gets id 10 together with the segment of i = 1, so id and
      // segment stay paired.
      putU32(record, kCreateMembersAt + 4 * placed, members[i]);
      uint8_t* entry = record + kCreateSegmentsAt + kSegmentEntryBytes * placed;
      if (device != nullptr) {
        const bool twoLevel = raidLevel == kTwoLevelA || raidLevel == kTwoLevelB;
        const PtrArray_TC<KestSegment_C>& components = device->Components();
        // A plain array has its segments in the order of the members, so i finds the right one. In
        // a two-level array the components are sub-arrays, and the disk has to be looked up by its
        // handle.
        putSegment(entry, twoLevel ? subArraySegment(device, members[i])
                                   : (i < components.NumEntries() ? components[i] : nullptr));
      }
      ++placed;
    }
  }
  odebug << "Creating..., please wait" << std::endl;
  // The value is the number of disks in one sub-array: 12 disks over 3 sub-arrays give 4. The test
  // for an empty list also guards the division.
  if (raidLevel == kTwoLevelB && device != nullptr && device->Components().NumEntries() != 0) {
    record[38] = static_cast<uint8_t>(memberCount / device->Components().NumEntries());
  }
  // The stamp goes in after the list was read and the disks were initialized, so the record
  // carries the value held at the moment of sending. m_lastCreateStamp keeps that same value.
  putU32(record, 102, m_timestamp.stamp);
  m_lastCreateStamp = m_timestamp.stamp;
  if (!traced("amCreateArray", [&] { return amCreateArray(m_socket, kTvmService, record); })) return false;
  odebug << "ARRAY WAS CREATED SUCCESSFULLY!!!  WOOHOO!" << std::endl << kDashes << std::endl;
  return true;
}

// The members are logical indexes here, because an extended array joins arrays and not disks. They
// are matched against the logical component list and stored in that list's order, with no segments
// and no initializing.
bool TVMConnection::CreateExtArray(uint8_t raidLevel, uint32_t memberCount, uint8_t third, uint8_t stripe,
                                   const uint32_t* members, uint8_t sixth, const char* name, KestDevice_C* device) {
  (void)third;  // the extended-array record has no place for it
  odebug << "CREATE EXTENDED ARRAY" << std::endl << kDashes << std::endl;
  if (!membersFit(memberCount, kMaxExtMembers, "CREATE EXTENDED ARRAY", m_lastStatus)) return false;
  uint8_t record[kExtRecordBytes] = {};
  // clampStripes works on two values but this record stores one, so the second is thrown away.
  uint8_t unused = stripe;
  clampStripes(device, stripe, unused);
  record[4] = raidLevel;
  putName(record + 5, name);
  record[38] = stripe;
  record[39] = static_cast<uint8_t>(memberCount);
  record[40] = sixth;
  if (!GetLogicalComponents()) return false;
  size_t placed = 0;
  // The break below gives a list entry one slot at most, and the test on placed ends the walk once
  // the slots are filled.
  for (_component_list* n = m_logCompList; n != nullptr && placed < memberCount; n = n->next) {
    for (uint32_t i = 0; i < memberCount; ++i) {
      if (members[i] == n->index) {
        putU32(record, kExtMembersAt + 4 * placed++, n->index);
        break;
      }
    }
  }
  odebug << "Creating Extended Array...  please wait" << std::endl;
  putU32(record, 0, m_timestamp.stamp);
  if (!traced("amCreateExtArray", [&] { return amCreateExtArray(m_socket, kTvmService, record); })) return false;
  odebug << "EXTENDED ARRAY WAS CREATED SUCCESSFULLY" << std::endl << kDashes << std::endl;
  return true;
}

// arrayId is an index in the logical component list, as GetArrayIndex returns it, and not the
// array's number. The stamp is the one already held, so DeleteLogicals calls GetTimestamp just
// before.
bool TVMConnection::DeleteArray(uint32_t arrayId, bool flag) {
  uint8_t record[10] = {};
  putU32(record, 0, arrayId);
  putU32(record, 4, m_timestamp.stamp);
  putU16(record, 8, flag ? 1 : 0);
  if (!traced("amDeleteArray", [&] { return amDeleteArray(m_socket, kTvmService, record); })) return false;
  odebug << "Array Deleted" << std::endl;
  return true;
}

bool TVMConnection::ReactivateArray(uint32_t arrayId) {
  uint8_t record[8] = {};
  putU32(record, 0, arrayId);
  putU32(record, 4, m_timestamp.stamp);
  if (!traced("amReactivateArray", [&] { return amReactivateArray(m_socket, kTvmService, record); })) return false;
  odebug << "Array Reactivated" << std::endl;
  return true;
}

// The name takes 33 bytes from offset 4, so the stamp follows directly at 37.
bool TVMConnection::RenameArray(uint32_t arrayId, const char* name) {
  uint8_t record[41] = {};
  putU32(record, 0, arrayId);
  putName(record + 4, name);
  putU32(record, 37, m_timestamp.stamp);
  return traced("amChangeAlias", [&] { return amChangeAlias(m_socket, kTvmService, record); });
}

// Submits the expansion as a job. The number of members is not a parameter: it is the number of
// the device's new segments, so members must hold one handle for each of them. ModifyLogical
// builds it from the same list. A null device counts as having no new members and is refused.
bool TVMConnection::ExpandArray(uint32_t arrayId, const uint32_t* members, uint8_t third, uint32_t fourth,
                                uint64_t size, uint8_t flag, uint8_t seventh, KestDevice_C* device) {
  (void)flag;  // the expand record has no place for it
  // The members are the device's new segments, the list the caller read the
  // ids from; an expand that adds nothing is no request.
  const uint32_t newSegments = device != nullptr ? device->NewMembers().NumEntries() : 0;
  if (newSegments == 0 || members == nullptr) {
    odebug << "MORPH: no new members" << std::endl;
    m_lastStatus = kRefusedArgument;
    return false;
  }
  if (!membersFit(newSegments, kMaxExpandMembers, "MORPH", m_lastStatus)) return false;
  if (!GetPhysicalComponents()) return false;
  // The disk's record from the list just read tells whether it needs initializing; an id that is
  // not in the list is passed over.
  for (uint32_t i = 0; i < newSegments; ++i) {
    for (_component_list* n = m_physCompList; n != nullptr; n = n->next) {
      if (n->index == members[i]) initializeIfRequired(members[i], n->record);
    }
  }
  odebug << "Initiaing morph..." << std::endl << "Done with task requests" << std::endl;
  // The new size follows the stripe limits of the array's controller.
  const KestController_C* c = device != nullptr ? device->Controller_P() : nullptr;
  uint64_t kib = size;
  if (c != nullptr) {
    if (kib >= c->MaxStripe() / 2) kib = c->MaxStripe() / 2;
    else if (kib < c->MinStripe()) kib = c->MinStripe() / 2;
  }
  uint8_t record[kTvmJobRequestBytes] = {};
  record[zelp::jobreq::kType] = zelp::jobreq::kExpandType;
  putU32(record, zelp::jobreq::kSchedule, zelp::jobreq::kStartNow);
  putU32(record, zelp::jobreq::kStamp, m_timestamp.stamp);
  putU32(record, zelp::jobreq::kTarget, arrayId);
  // The expand job's own fields follow the target.
  record[zelp::jobreq::kArguments] = third;
  putU32(record, 82, fourth);
  // The size arrives in KiB and the job record takes bytes: 64 is stored as 65536.
  putU32(record, 86, static_cast<uint32_t>(kib * 1024));
  record[90] = seventh;
  putU32(record, kExpandCountAt, newSegments);
  // Unlike CreateArray, this keeps the ids in the caller's order.
  for (uint32_t i = 0; i < newSegments; ++i) putU32(record, kExpandMembersAt + 4 * i, members[i]);
  odebug << "MORPH!" << std::endl;
  return traced("tvmSubmitJob", [&] { return tvmSubmitJob(m_socket, kTvmService, record); });
}

// Returns the array's index in the logical list, or 0 when one of the four lists cannot be read or
// no array fits. DeleteLogicals and ManageSpares take 0 as "not there", so no other meaning may be
// given to it.
uint32_t TVMConnection::GetArrayIndex(uint32_t arrayId, uint32_t controllerIndex) {
  // Array numbers repeat across controllers: the array is the one with the
  // number whose members hang from the controller. Spares carry the number
  // of the array they serve and are never the array themselves.
  if (!GetPhysicalComponents() || !GetPhysicalConnections() || !GetLogicalComponents() || !GetLogicalConnections())
    return 0;
  // The candidates are gathered first, so the walk over the logical list has ended before
  // ControllerOfArray works with the connection.
  std::vector<uint32_t> candidates;
  for (_component_list* n = m_logCompList; n != nullptr; n = n->next) {
    const uint16_t type = getU16(n->record, kTypeAt);
    if ((type == kArrayType && getU32(n->record, arrayinfo::kArrayNumber) == arrayId) ||
        (type == kExtArrayType && getU32(n->record, extarrayinfo::kArrayNumber) == arrayId))
      candidates.push_back(n->index);
  }
  uint32_t index = 0;
  for (uint32_t candidate : candidates) {
    uint32_t owner = 0;
    // If two controllers both have an array 1, both are candidates, and only the one whose owner
    // is controllerIndex gives its index.
    if (tvmlist::ControllerOfArray(*this, candidate, owner) && owner == controllerIndex) index = candidate;
  }
  return index;
}

// This form goes by the number alone and matches spare records too. It does not tell equal numbers
// on two controllers apart; where the controller matters, use the form that takes its index.
uint32_t TVMConnection::GetArrayIndex(uint32_t arrayId) {
  if (!GetLogicalComponents()) return 0;
  uint32_t index = 0;
  for (_component_list* n = m_logCompList; n != nullptr; n = n->next) {
    const uint16_t type = getU16(n->record, kTypeAt);
    const bool match = (type == kSpareType && getU32(n->record, 24) == arrayId) ||
                       (type == kArrayType && getU32(n->record, 98) == arrayId) ||
                       (type == kExtArrayType && getU32(n->record, 77) == arrayId);
    if (match) index = n->index;
  }
  return index;
}

// The records of the disk and, for an array's own spare, of the array are requested first. Their
// content is not used, only whether the requests succeed, so a failure ends the call before the
// disk is initialized or assigned.
bool TVMConnection::CreateSpare(uint32_t arrayId, uint32_t deviceId, bool global, bool initialize) {
  uint8_t scratch[kTvmComponentBytes] = {};
  uint32_t size = sizeof scratch;
  putU32(scratch, 6, m_timestamp.stamp);
  if (!traced("tvmGetPhysicalComponent",
              [&] { return tvmGetPhysicalComponent(m_socket, kTvmService, deviceId, scratch, &size); })) {
    return false;
  }
  if (!global) {
    // The first answer went into the same scratch record, so the stamp is written again before the
    // second request.
    putU32(scratch, 6, m_timestamp.stamp);
    if (!traced("tvmGetLogicalComponent",
                [&] { return tvmGetLogicalComponent(m_socket, kTvmService, arrayId, scratch, &size); })) {
      return false;
    }
  }
  // GetDevInfo has to succeed first, because m_physRecord is read as this disk's record.
  // ManageSpares asks for initializing on container controllers only.
  if (initialize && GetDevInfo(deviceId)) initializeIfRequired(deviceId, m_physRecord);
  uint8_t record[12] = {};
  putU32(record, 0, deviceId);
  // A pool spare belongs to no single array, so its array field is 0.
  putU32(record, 4, global ? 0 : arrayId);
  putU32(record, 8, m_timestamp.stamp);
  bool ok;
  if (global) {
    odebug << "Creating Global Spare with Drive " << deviceId << std::endl;
    ok = traced("amAddPoolSpare", [&] { return amAddPoolSpare(m_socket, kTvmService, record); });
  } else {
    odebug << "Creating Spare for Array " << arrayId << "with Drive " << deviceId << std::endl;
    ok = traced("amCreateSpare", [&] { return amCreateSpare(m_socket, kTvmService, record); });
  }
  odebug << (ok ? "Spare created! " : "Cannot create spare") << std::endl;
  return ok;
}

// For a pool spare the array index is ignored. Both kinds share one record layout but go out
// through different calls.
bool TVMConnection::DeleteSpare(uint32_t arrayIndex, uint32_t deviceId, bool pool) {
  uint8_t record[12] = {};
  putU32(record, 0, deviceId);
  putU32(record, 4, pool ? 0 : arrayIndex);
  putU32(record, 8, m_timestamp.stamp);
  const bool ok = pool ? traced("amDelPoolSpare", [&] { return amDelPoolSpare(m_socket, kTvmService, record); })
                       : traced("amDeleteSpare", [&] { return amDeleteSpare(m_socket, kTvmService, record); });
  odebug << (ok ? "Spare deleted!" : "Cannot Delete spare!") << std::endl;
  return ok;
}

bool TVMConnection::DownADrive(uint32_t deviceId) {
  uint8_t record[8] = {};
  putU32(record, 0, deviceId);
  putU32(record, 4, m_timestamp.stamp);
  return traced("amDownADrive", [&] { return amDownADrive(m_socket, kTvmService, record); });
}

// The answer comes back in the same record: the word at 8 is sent as 0 and read after the call.
// False can mean either a failed request or a zero answer.
bool TVMConnection::CheckPartition(uint32_t first, uint32_t second) {
  uint8_t record[16] = {};
  putU32(record, 0, first);
  putU32(record, 4, second);
  putU32(record, 12, m_timestamp.stamp);
  if (!traced("tvmCheckPartition", [&] { return tvmCheckPartition(m_socket, kTvmService, record); })) return false;
  return getU32(record, 8) != 0;
}

bool TVMConnection::InitQBXDevice(uint32_t deviceId, bool flag) {
  uint8_t record[10] = {};
  // The stamp comes first in this record and the device id second, the reverse of the record in
  // DownADrive.
  putU32(record, 0, m_timestamp.stamp);
  putU32(record, 4, deviceId);
  putU16(record, 8, flag ? 1 : 0);
  return traced("amInitQbxDevice", [&] { return amInitQbxDevice(m_socket, kTvmService, record); });
}
