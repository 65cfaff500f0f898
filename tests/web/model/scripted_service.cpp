/*
 * Answers the daemon's calls from lists that a test fills in, so that a whole configuration can be
 * served without hardware. The builders at the end append zero-filled records with the basic
 * fields set and return them for further changes. Each call then reaches answer, which counts it,
 * applies a scripted refusal if there is one, and otherwise fills the caller's record in place. A
 * client walks a list by sending back the cursor from the previous answer until it gets
 * kNoMoreObjects. Counting and answering happen under one mutex.
 */
#include "scripted_service.h"

#include <cstring>

#include "byte_fields.h"
#include "zelp_calls.h"

namespace testsupport {

namespace {

using namespace zelp;
// Ends a walk, and also answers a lookup whose index, tag or key is not in the script.
constexpr uint32_t kNoMoreObjects = 0x40006;
constexpr size_t kWalkRecordAt = 8;    // cursor and size lead a component call
constexpr size_t kRelationAt = 4;      // the cursor leads a relation call
constexpr size_t kJobCursorAt = 2, kJobTagAt = 3;

// The entry after the one with that index (the first for 0), or null.
template <typename T>
const T* next(const std::vector<T>& list, uint32_t cursor, uint32_t (*indexOf)(const T&)) {
  if (cursor == 0) return list.empty() ? nullptr : &list[0];
  // Stops before the last entry, which has no successor; writing the bound as i + 1 also keeps it
  // right for an empty list.
  for (size_t i = 0; i + 1 < list.size(); ++i)
    if (indexOf(list[i]) == cursor) return &list[i + 1];
  return nullptr;
}

}  // namespace

// The handler keeps a pointer to this object, so the service must stay alive and in place for as
// long as the daemon may receive calls.
ScriptedService::ScriptedService(FakeZelpd& daemon) {
  daemon.SetHandler([this](uint16_t call, std::vector<uint8_t>& r) { return answer(call, r); });
}

uint32_t ScriptedService::CallCount(uint16_t call) {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_[call];
}

// The record is both request and reply: cursors and keys are read from it before the answer is
// written over them. It must already be large enough for the reply, as most cases write without
// checking its size.
uint32_t ScriptedService::answer(uint16_t call, std::vector<uint8_t>& r) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++calls_[call];
  // An entry holds a status and a count. A count of 2 refuses two calls and lets the third
  // through; a count of 0 refuses for good. The status is copied first because erasing the entry
  // invalidates the iterator. Refused calls are counted as well.
  auto refused = refuse.find(call);
  if (refused != refuse.end()) {
    const uint32_t status = refused->second.first;
    if (refused->second.second > 0 && --refused->second.second == 0) refuse.erase(refused);
    return status;
  }
  uint8_t* p = r.data();
  switch (call) {
    case kCallGetTimeStamp:
      bytes::putU32(p, 0, stamp);
      return 0;
    case kCallGetNextPhysicalComponent:
    case kCallGetNextLogicalComponent: {
      const auto& list = call == kCallGetNextPhysicalComponent ? physical : logical;
      const Component* c = next<Component>(list, bytes::getU32(p, 0), [](const Component& x) { return x.index; });
      if (c == nullptr) return kNoMoreObjects;
      bytes::putU32(p, 0, c->index);
      std::memcpy(p + kWalkRecordAt, c->record.data(), c->record.size());
      return 0;
    }
    case kCallGetPhysicalComponent:
    case kCallGetLogicalComponent: {
      const auto& list = call == kCallGetPhysicalComponent ? physical : logical;
      // Unlike the walk above, this looks for the index itself, so the cursor field stays as the
      // caller sent it.
      for (const Component& c : list) {
        if (c.index != bytes::getU32(p, 0)) continue;
        std::memcpy(p + kWalkRecordAt, c.record.data(), c.record.size());
        return 0;
      }
      return kNoMoreObjects;
    }
    case kCallGetNextPhysicalConnection:
    case kCallGetNextLogicalConnection: {
      const auto& list = call == kCallGetNextPhysicalConnection ? physicalRelations : logicalRelations;
      // Relations are numbered from 1 in list order.
      const uint32_t cursor = bytes::getU32(p, 0);
      // Number n sits at position n - 1, so the cursor is already the position of the next
      // relation. With two relations, cursor 0 gives the first and returns 1, 1 gives the second
      // and returns 2, and 2 ends the walk.
      if (cursor >= list.size()) return kNoMoreObjects;
      bytes::putU32(p, 0, cursor + 1);
      bytes::putU32(p, kRelationAt + 4, list[cursor][0]);
      bytes::putU32(p, kRelationAt + 8, list[cursor][1]);
      return 0;
    }
    case kCallGetCacheInfo:
      p[25] = cachePolicy;
      return 0;
    case kCallGetNextJob: {
      // Read before the copy, which overwrites the cursor byte with the job's own data; the new
      // cursor is written after it for the same reason. One byte limits a walk to 255 jobs, as the
      // next value would wrap to 0 and start over.
      const uint8_t cursor = p[kJobCursorAt];
      if (cursor >= jobs.size()) return kNoMoreObjects;
      std::memcpy(p, jobs[cursor].data(), std::min(r.size(), jobs[cursor].size()));
      p[kJobCursorAt] = static_cast<uint8_t>(cursor + 1);
      return 0;
    }
    // Reports only whether a job with this tag is still listed; the record goes back unchanged.
    case kCallGetJob: {
      const uint32_t tag = bytes::getU32(p, kJobTagAt);
      for (const auto& job : jobs)
        if (bytes::getU32(job.data(), kJobTagAt) == tag) return 0;
      return kNoMoreObjects;
    }
    case kCallPercentComplete: {
      auto it = percent.find(bytes::getU32(p, 0));
      if (it == percent.end()) return kNoMoreObjects;
      bytes::putU32(p, 4, it->second);
      return 0;
    }
    // A call without a script succeeds and returns its record as it was sent.
    default:
      return 0;
  }
}

// The returned reference points into the list, so it is valid only until the next component is
// added there. The index is kept beside the record as well, because some builders reuse byte 10
// for another field and the walks still need it.
std::vector<uint8_t>& ScriptedService::add(std::vector<Component>& list, uint16_t type, uint32_t index) {
  list.push_back({index, std::vector<uint8_t>(kComponentBytes, 0)});
  std::vector<uint8_t>& r = list.back().record;
  bytes::putU16(r.data(), 0, type);
  bytes::putU32(r.data(), 10, index);
  return r;
}

std::vector<uint8_t>& ScriptedService::System(const char* name) {
  std::vector<uint8_t>& r = add(physical, 1, 1);
  // The name starts at byte 10 and replaces the index that add wrote there.
  bytes::putText(reinterpret_cast<char*>(r.data() + 10), 65, name);
  return r;
}

std::vector<uint8_t>& ScriptedService::Controller(uint32_t index, uint8_t family, uint32_t cacheKb) {
  std::vector<uint8_t>& r = add(physical, 2, index);
  r[15] = family;
  bytes::putU32(r.data(), 98, cacheKb);
  return r;
}

std::vector<uint8_t>& ScriptedService::Channel(uint32_t handle, uint16_t busType) {
  std::vector<uint8_t>& r = add(physical, 3, handle);
  bytes::putU16(r.data(), 16, busType);
  return r;
}

std::vector<uint8_t>& ScriptedService::Disk(uint32_t handle, uint16_t target, uint32_t sizeMb) {
  std::vector<uint8_t>& r = add(physical, 4, handle);
  bytes::putU16(r.data(), 23, target);
  bytes::putU32(r.data(), 30, sizeMb);
  // Megabytes become 512-byte blocks: 100 gives 204800. From 0x200000 MB on, the product no longer
  // fits in 32 bits, so the field is set to all ones instead of a wrapped size.
  bytes::putU32(r.data(), 36, sizeMb < 0x200000 ? sizeMb * 2048 : 0xFFFFFFFFu);
  bytes::putU32(r.data(), 40, 1);  // online
  std::memcpy(r.data() + 49, "VENDOR", 6);
  std::memcpy(r.data() + 58, "PRODUCT", 7);
  std::memcpy(r.data() + 75, "0001", 4);
  return r;
}

std::vector<uint8_t>& ScriptedService::Enclosure(uint32_t handle, uint32_t channelNumber, uint8_t target) {
  std::vector<uint8_t>& r = add(physical, 11, handle);
  bytes::putU32(r.data(), 30, channelNumber);
  r[34] = target;
  // The inquiry data starts at byte 111, with vendor, product and revision at 8, 16 and 32 as in a
  // SCSI INQUIRY reply. The texts fill their fields exactly and have no terminator.
  std::memcpy(r.data() + 111 + 8, "ENCLVEND", 8);
  std::memcpy(r.data() + 111 + 16, "SAFTE PROCESSOR ", 16);
  std::memcpy(r.data() + 111 + 32, "0123", 4);
  return r;
}

std::vector<uint8_t>& ScriptedService::Array(uint32_t index, uint32_t raidCode, uint32_t drives, uint8_t migration,
                                             uint32_t capacityMb) {
  std::vector<uint8_t>& r = add(logical, 6, index);
  bytes::putU32(r.data(), 47, drives);
  bytes::putU32(r.data(), 55, raidCode);
  bytes::putU32(r.data(), 59, 3);  // optimal
  r[70] = migration;
  bytes::putU32(r.data(), 78, capacityMb);
  bytes::putU32(r.data(), 86, 64);  // 64 KiB stripes
  // Gives the array a second number that differs from its index, 1003 for index 3, so that a
  // mix-up of the two shows.
  bytes::putU32(r.data(), 98, index + 1000);
  return r;
}

std::vector<uint8_t>& ScriptedService::Segment(uint32_t index, uint32_t disk, uint32_t start, uint32_t length) {
  std::vector<uint8_t>& r = add(logical, 7, index);
  // The disk's handle takes the place of the index at byte 10, so a segment's own index is found
  // only in its list entry and in the cursor.
  bytes::putU32(r.data(), 10, disk);
  bytes::putU32(r.data(), 16, start);
  bytes::putU32(r.data(), 20, length);
  return r;
}

std::vector<uint8_t>& ScriptedService::Spare(uint32_t index, uint32_t disk, uint32_t arrayNumber) {
  std::vector<uint8_t>& r = add(logical, 10, index);
  // As in a segment, byte 10 names the disk and not the spare itself.
  bytes::putU32(r.data(), 10, disk);
  bytes::putU32(r.data(), 24, arrayNumber);
  return r;
}

}  // namespace testsupport
