// The array actions: create an array, change an array's layout, rescan the
// hardware. An action checks the posted values against the controller's
// limits and capabilities, builds the new layout in the session's model
// (its objects marked as requested) and hands it to a background job whose
// handler operation asks the service and ends the request. The sizes
// worked out here are the ones the service is asked for.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "action-lists.h"
#include "controller.h"
#include "device.h"
#include "intra-process-mutex.h"
#include "kest-content.h"
#include "kest-manager.h"
#include "kest-system.h"
#include "model-lists.h"
#include "segment.h"

namespace {

constexpr char kMemberMark = '#';
constexpr char kFieldMark = ',';
constexpr uint32_t kDefaultStripeExponent = 7;
constexpr uint32_t kKeepStripe = 65535;     // a modification's "stripesize" that keeps the stripe
constexpr uint32_t kMostLimitUnit = 30;     // the limit counts units of 2^(unit + 1) blocks
constexpr uint32_t kMostStripeExponent = 63;
constexpr size_t kNameChars = KestDevice_C::kNameBytes - 1;

// How a level bounds its member count from above.
enum MostRule { kNoMost, kCapability, kTwiceCapability, kFixed };

// One RAID level word of the create and modify forms.
struct Level_S {
  const char* word;
  KEST_LOGICAL_T type;
  uint32_t least;    // fewer members: too few (0: no such bound)
  bool even;         // an odd count is refused
  MostRule mostRule;
  uint32_t most;     // for kFixed
  bool equal;        // every member the same size
  bool logical;      // members are arrays
};

constexpr Level_S kLevels[] = {
    {"r0", KEST_RAID0, 2, false, kCapability, 0, true, false},
    {"r1", KEST_RAID1, 0, true, kFixed, 2, true, false},
    {"r5", KEST_RAID5, 3, false, kCapability, 0, true, false},
    {"r10", KEST_RAID10, 4, true, kTwiceCapability, 0, true, false},
    {"r50", KEST_RAID50, 0, false, kNoMost, 0, true, false},
    {"sv", KEST_SIMPLE_VOLUME, 0, false, kFixed, 1, true, false},
    {"spv", KEST_SPANNED_VOLUME, 2, false, kCapability, 0, false, false},
    {"rv", KEST_RAID_VOLUME, 2, false, kNoMost, 0, false, true},
};

// The levels an existing array may take.
constexpr const char* kModifyLevels[] = {"r0", "r10", "r5"};

const Level_S* findLevel(const char* word) {
  for (const Level_S& level : kLevels) {
    if (std::strcmp(level.word, word) == 0) return &level;
  }
  return nullptr;
}

const Level_S* levelOfType(KEST_LOGICAL_T type) {
  for (const Level_S& level : kLevels) {
    if (level.type == type) return &level;
  }
  return nullptr;
}

// The data members of n members of a level (r50 is built apart).
uint32_t dataMembers(KEST_LOGICAL_T type, uint32_t n) {
  switch (type) {
    case KEST_RAID0: return n;
    case KEST_RAID5: return n - 1;
    case KEST_RAID10: return n / 2;
    default: return 1;
  }
}

uint64_t roundDown(uint64_t value, uint64_t granule) { return value - value % granule; }

// The extent an entry keeps once it is trimmed to the controller's limits:
// past the reserved start, its first block on a granule, its end inside the
// usable blocks, its size whole granules. False when nothing of a granule
// is left.
bool trimExtent(const KestController_C* c, uint64_t capacity, uint64_t& offset, uint64_t& size) {
  const uint64_t granule = uint64_t{1} << c->AlignmentExponent();
  if (size == 0) return false;
  if (offset < c->ReservedStartBlocks()) {
    const uint64_t before = c->ReservedStartBlocks() - offset;
    if (size <= before) return false;
    size -= before;
    offset = c->ReservedStartBlocks();
  }
  const uint64_t misalignment = offset % granule;
  if (misalignment != 0) {
    const uint64_t moved = granule - misalignment;
    if (size <= moved || offset > std::numeric_limits<uint64_t>::max() - moved) return false;
    size -= moved;
    offset += moved;
  }
  if (capacity <= c->ReservedEndBlocks() || offset > capacity - c->ReservedEndBlocks() - 1) return false;
  const uint64_t lastUsable = capacity - c->ReservedEndBlocks() - 1;
  if (size - 1 > lastUsable - offset) size = lastUsable - offset + 1;
  size = roundDown(size, granule);
  return size != 0;
}

// Whether [offset, offset + size) meets a segment lying on the device.
bool overlapsSegments(const KestDevice_C* device, uint64_t offset, uint64_t size) {
  const PtrArray_TC<KestSegment_C>& segments = device->Segments();
  for (long i = 0; i < static_cast<long>(segments.NumEntries()); ++i) {
    const KestSegment_C* s = segments[i];
    if (offset < s->StartBlock() + s->BlockCount() && s->StartBlock() < offset + size) return true;
  }
  return false;
}

// An extent inside its member, clear of every segment on it.
KEST_REFUSAL checkPlace(const KestComponent_S& entry) {
  const uint64_t capacity = entry.device->Size();
  if (entry.offset > capacity || entry.size > capacity - entry.offset) return KEST_REFUSE_EXTENT_OUTSIDE;
  if (overlapsSegments(entry.device, entry.offset, entry.size)) return KEST_REFUSE_EXTENT_IN_USE;
  return KEST_REFUSAL_COUNT;
}

// A stripe of 2^exponent blocks within the controller's range. A controller
// whose range reads 0 publishes none, and any stripe it takes is its own
// business.
bool stripeInRange(const KestController_C* c, uint32_t exponent) {
  if (exponent > kMostStripeExponent) return false;
  const uint64_t stripe = uint64_t{1} << exponent;
  return c->MaxStripe() == 0 || (stripe >= c->MinStripe() && stripe <= c->MaxStripe());
}

// The posted capacity limit: a plain non-negative decimal (digits with an
// optional fraction), as a number.
bool readLimit(const char* text, double& value) {
  const char* c = text;
  bool digits = false;
  while (*c >= '0' && *c <= '9') digits = true, ++c;
  if (*c == '.') {
    ++c;
    while (*c >= '0' && *c <= '9') digits = true, ++c;
  }
  if (!digits || *c != '\0') return false;
  // Digits beyond a double's range read as infinite, which limits nothing.
  value = std::strtod(text, nullptr);
  return true;
}

}  // namespace

// ---- the request's first steps -----------------------------------------------------

KestSysConfigMgr_C& KestFullContent_C::BeginRequest(KEST_REQUEST_TYPE type) {
  KestSysConfigMgr_C& request = system_P->ConfigMgr();
  request.StartRequest(type, &streamProperties);
  request.SetRejected();
  return request;
}

void KestFullContent_C::Refuse(KEST_REFUSAL reason) {
  system_P->ConfigMgr().Message() << ResourceID_C(kKestRefusals[reason].resource);
}

KestController_C* KestFullContent_C::PostedController() {
  KestController_C* controller = manager_P->GetController(GetFormNum("ctlrObj", 0));
  if (controller == nullptr) Refuse(KEST_REFUSE_NO_CONTROLLER);
  return controller;
}

bool KestFullContent_C::PostedArrayName(std::string& name) {
  // The name kept is printable ASCII: the controllers hold no more, and a
  // character of several bytes cut at the field's end shows here too.
  name = KestTrimmedName(GetFormStr("aname", ""), kNameChars);
  return KestIsPrintableAscii(name.c_str());
}

// ---- member lists ---------------------------------------------------------------

bool KestFullContent_C::BuildComponentList(const char* name, KestController_C* controller, bool logical) {
  // A copy of its own: a posted list may be of any length.
  const std::string list = GetFormStr(name, "");
  if (list.empty() || list[0] != kMemberMark) return true;
  const char* at = list.c_str() + 1;
  const char* const end = list.c_str() + list.size();
  for (;;) {
    const char* idEnd = static_cast<const char*>(std::memchr(at, kFieldMark, end - at));
    const char* entryEnd = static_cast<const char*>(std::memchr(at, kMemberMark, end - at));
    if (entryEnd == nullptr) entryEnd = end;
    if (idEnd == nullptr || idEnd > entryEnd) idEnd = entryEnd;
    uint64_t id = 0;
    if (!KestParseListNumber(at, idEnd, id)) {
      Refuse(KEST_REFUSE_LIST_NUMBER);
      return false;
    }
    KestDevice_C* device = id > std::numeric_limits<uint32_t>::max() ? nullptr
                           : logical                                 ? controller->GetLogDevice(id)
                                                                     : controller->GetPhyDevice(id);
    if (device == nullptr) {
      Refuse(logical ? KEST_REFUSE_NO_MEMBER_ARRAY : KEST_REFUSE_NO_MEMBER_DEVICE);
      return false;
    }
    const char* offsetEnd = idEnd < entryEnd
                                ? static_cast<const char*>(std::memchr(idEnd + 1, kFieldMark, entryEnd - idEnd - 1))
                                : nullptr;
    if (offsetEnd == nullptr) {
      Refuse(KEST_REFUSE_ENTRY_INCOMPLETE);
      return false;
    }
    KestComponent_S entry{device, static_cast<uint32_t>(id), 0, 0, 0.0};
    if (!KestParseListNumber(idEnd + 1, offsetEnd, entry.offset) ||
        !KestParseListNumber(offsetEnd + 1, entryEnd, entry.size)) {
      Refuse(KEST_REFUSE_LIST_NUMBER);
      return false;
    }
    componentList.InsertBack(entry);
    if (entryEnd == end) return true;
    at = entryEnd + 1;
  }
}

uint64_t KestFullContent_C::FlattenComponents(KestController_C* controller, uint32_t, bool equal) {
  uint64_t acc = equal ? std::numeric_limits<uint64_t>::max() : 0;
  for (long i = 0; i < static_cast<long>(componentList.NumEntries()); ++i) {
    KestComponent_S& entry = componentList[i];
    if (!trimExtent(controller, entry.device->Size(), entry.offset, entry.size)) entry.size = 0;
    acc = equal ? std::min(acc, entry.size) : acc + entry.size;
  }
  for (long i = 0; i < static_cast<long>(componentList.NumEntries()); ++i) {
    KestComponent_S& entry = componentList[i];
    if (equal) entry.size = acc;
    else entry.share = acc != 0 ? static_cast<double>(entry.size) / static_cast<double>(acc) : 0.0;
  }
  return componentList.IsEmpty() ? 0 : acc;
}

uint64_t KestFullContent_C::LimitCapacity(uint64_t capacity, uint64_t minimum) {
  if (std::strcmp(GetFormStr("captype", ""), "limit") != 0) return capacity;
  double value = 0;
  const char* posted = GetFormStr("caplimit", nullptr);
  if (posted != nullptr && !readLimit(posted, value)) return capacity;
  const uint32_t unit = static_cast<uint32_t>(GetFormNum("caplimitunits", 0));
  if (unit > kMostLimitUnit) return capacity;
  // Compared before it becomes a count: a limit beyond the capacity limits
  // nothing, whatever its size.
  const double blocks = std::ldexp(value, static_cast<int>(unit) + 1);
  if (!(blocks < static_cast<double>(capacity))) return capacity;
  const uint64_t limit = static_cast<uint64_t>(blocks);
  if (limit <= minimum && capacity > minimum) return minimum;
  return std::min(capacity, limit);
}

KestDevice_C* KestFullContent_C::CreateNewTopArray(KestController_C* controller, KEST_LOGICAL_T type,
                                                   uint32_t stripeExponent, uint32_t data, bool equal) {
  const uint64_t granule = uint64_t{1} << controller->AlignmentExponent();
  // 1. The capacity of the members as they are, then as the user limits it.
  uint64_t total = FlattenComponents(controller, stripeExponent, equal);
  const uint64_t smallest = total;
  if (equal) total *= data;
  const uint64_t limited = LimitCapacity(total, controller->MinArraySize());
  // 2. A limit shrinks every member: equal members alike, the others by
  //    their shares, each to whole granules and at least the limit in all.
  if (limited != total && equal) {
    uint64_t per = roundDown(limited / data, granule);
    if (per * data < limited) per += granule;
    per = std::min(per, smallest);
    for (long i = 0; i < static_cast<long>(componentList.NumEntries()); ++i) componentList[i].size = per;
    total = per * data;
  } else if (limited != total) {
    std::vector<uint64_t> room(componentList.NumEntries());
    total = 0;
    for (long i = 0; i < static_cast<long>(componentList.NumEntries()); ++i) {
      KestComponent_S& entry = componentList[i];
      room[i] = entry.size;
      entry.size = std::min(roundDown(static_cast<uint64_t>(entry.share * static_cast<double>(limited)), granule),
                            room[i]);
      total += entry.size;
    }
    if (total < limited) {
      total = 0;
      for (long i = 0; i < static_cast<long>(componentList.NumEntries()); ++i) {
        KestComponent_S& entry = componentList[i];
        entry.size = std::min(entry.size + granule, room[i]);
        total += entry.size;
      }
    }
  }
  // 3. The array, with the posted settings.
  KestDevice_C* array = controller->NewLogDevice(type, uint64_t{1} << stripeExponent, KEST_DEVICE_DISK);
  array->SetCreateRequest();
  array->SetSize(total);
  array->SetName(KestTrimmedName(GetFormStr("aname", ""), kNameChars).c_str());
  const char* write = GetFormStr("wrcache", "");
  if (std::strcmp(write, "ena") == 0) array->WriteCacheOn();
  else if (std::strcmp(write, "enb") == 0) array->WriteCacheOnBattery();
  else array->WriteCacheOff();
  if (std::strcmp(GetFormStr("rdcache", ""), "yes") == 0) array->ReadCacheOn();
  else array->ReadCacheOff();
  const char* method = GetFormStr("inittype", "");
  if (std::strcmp(method, "clear") == 0) array->BuildMethodClear();
  else if (std::strcmp(method, "quick") == 0) array->BuildMethodQuick();
  else array->BuildMethodNormal();
  const char* priority = GetFormStr("initpriority", "");
  if (std::strcmp(priority, "high") == 0) array->BuildPriorityHigh();
  else if (std::strcmp(priority, "low") == 0) array->BuildPriorityLow();
  else if (std::strcmp(priority, "medium") == 0) array->BuildPriorityMedium();
  return array;
}

void KestFullContent_C::CreateNewComponents(KestDevice_C* array, uint32_t first, uint32_t last) {
  for (uint32_t i = first; i <= last && componentList.IsValid(i); ++i) {
    const KestComponent_S& entry = componentList[i];
    array->NewComponent(entry.device, entry.offset, entry.size, array->StripeSize())->SetCreateRequest();
  }
}

// ---- capacity functions -------------------------------------------------------------

namespace {

uint64_t perMember(uint64_t per, uint32_t exponent) {
  const uint64_t granule = exponent < 64 ? uint64_t{1} << exponent : 0;
  if (granule == 0) return 1;
  per = roundDown(per, granule);
  return per != 0 ? per : 1;
}

}  // namespace

uint64_t KestFullContent_C::SetRaid0Capacity(uint64_t total, uint32_t exponent) {
  const uint64_t n = componentList.NumEntries();
  const uint64_t per = perMember(n != 0 ? total / n : total, exponent);
  for (long i = 0; i < static_cast<long>(n); ++i) componentList[i].size = per;
  return per * n;
}

uint64_t KestFullContent_C::SetRaid1Capacity(uint64_t total, uint32_t exponent) {
  const uint64_t per = perMember(total, exponent);
  for (long i = 0; i < static_cast<long>(componentList.NumEntries()); ++i) componentList[i].size = per;
  return per;
}

uint64_t KestFullContent_C::SetRaid5Capacity(uint64_t total, uint32_t exponent) {
  const uint64_t n = componentList.NumEntries();
  const uint64_t per = perMember(n > 1 ? total / (n - 1) : total, exponent);
  for (long i = 0; i < static_cast<long>(n); ++i) componentList[i].size = per;
  return n > 1 ? per * (n - 1) : per;
}

// ---- create ------------------------------------------------------------------------

KEST_REFUSAL KestFullContent_C::CheckMemberCount(KestController_C* controller, KEST_LOGICAL_T type, uint32_t n) {
  const Level_S* level = levelOfType(type);
  if (level == nullptr) return KEST_REFUSE_UNKNOWN_LEVEL;
  if (n < level->least) return KEST_REFUSE_TOO_FEW_MEMBERS;
  if (level->even && n % 2 != 0) return KEST_REFUSE_ODD_MEMBERS;
  const KestRaidCapability_S* capability = controller->GetRaidCapability(type);
  switch (level->mostRule) {
    case kCapability:
      if (capability != nullptr && n > capability->secondCount) return KEST_REFUSE_TOO_MANY_MEMBERS;
      break;
    case kTwiceCapability:
      if (capability != nullptr && n / 2 > capability->secondCount) return KEST_REFUSE_TOO_MANY_MEMBERS;
      break;
    case kFixed:
      if (n > level->most) return KEST_REFUSE_TOO_MANY_MEMBERS;
      break;
    case kNoMost:
      break;
  }
  return KEST_REFUSAL_COUNT;
}

bool KestFullContent_C::CheckCreateMembers(KestController_C* controller, uint32_t stripeExponent, bool spanned) {
  // 1. Each extent inside its member and in free space, a granule at
  //    least once aligned; each member once (only a spanned volume may use
  //    two pieces of one disk, and never overlapping ones).
  const long n = static_cast<long>(componentList.NumEntries());
  for (long i = 0; i < n; ++i) {
    const KestComponent_S& entry = componentList[i];
    const KEST_REFUSAL place = checkPlace(entry);
    if (place != KEST_REFUSAL_COUNT) {
      Refuse(place);
      return false;
    }
    uint64_t offset = entry.offset, size = entry.size;
    if (!trimExtent(controller, entry.device->Size(), offset, size)) {
      Refuse(KEST_REFUSE_EXTENT_TOO_SMALL);
      return false;
    }
    for (long j = 0; j < i; ++j) {
      const KestComponent_S& other = componentList[j];
      if (other.device != entry.device) continue;
      const bool overlap = entry.offset < other.offset + other.size && other.offset < entry.offset + entry.size;
      if (!spanned || overlap) {
        Refuse(spanned ? KEST_REFUSE_EXTENT_IN_USE : KEST_REFUSE_LISTED_TWICE);
        return false;
      }
    }
  }
  // 3. The stripe within the controller's range.
  if (!stripeInRange(controller, stripeExponent)) {
    Refuse(KEST_REFUSE_STRIPE_RANGE);
    return false;
  }
  // 4. A capacity limit the user gave: a plain decimal of a known unit.
  if (std::strcmp(GetFormStr("captype", ""), "limit") == 0) {
    double value = 0;
    const char* posted = GetFormStr("caplimit", nullptr);
    if (posted != nullptr && !readLimit(posted, value)) {
      Refuse(KEST_REFUSE_LIMIT_NUMBER);
      return false;
    }
    if (GetFormNum("caplimitunits", 0) > kMostLimitUnit) {
      Refuse(KEST_REFUSE_LIMIT_UNIT);
      return false;
    }
  }
  return true;
}

void KestFullContent_C::BuildRaid50(KestController_C* controller, uint32_t stripeExponent, uint32_t legs) {
  const uint32_t n = componentList.NumEntries();
  KestDevice_C* top = CreateNewTopArray(controller, KEST_RAID50, stripeExponent, n - legs, true);
  const uint32_t per = n / legs;
  uint32_t first = 0, last = per - 1;
  for (uint32_t i = 0; i < legs; ++i) {
    const uint32_t d = last - first;
    const uint64_t legSize = d * componentList[0].size;
    const uint64_t legStripe = controller->IsR50VariableStripe() ? d * top->StripeSize() : top->StripeSize();
    CreateNewComponents(top->NewSecondLevelArray(legSize, static_cast<uint32_t>(legStripe)), first, last);
    first = last + 1;
    last = i + 2 == legs ? n - 1 : first + per - 1;
  }
  device_P = top;
}

void KestFullContent_C::BuildRaid10(KestController_C* controller, uint32_t stripeExponent) {
  const uint32_t n = componentList.NumEntries();
  KestDevice_C* top = CreateNewTopArray(controller, KEST_RAID10, stripeExponent, n / 2, true);
  for (uint32_t k = 0; k < n / 2; ++k) {
    KestDevice_C* leg =
        top->NewSecondLevelArray(componentList[0].size, static_cast<uint32_t>(top->StripeSize()));
    CreateNewComponents(leg, 2 * k, 2 * k + 1);
  }
  device_P = top;
}

void KestFullContent_C::CreateArray() {
  KestSysConfigMgr_C& request = BeginRequest(KEST_REQUEST_CREATE_ARRAY);
  MutexGrabber_C model(system_P->ModelLock());
  // 1. The controller, the level and the members.
  KestController_C* controller = PostedController();
  if (controller == nullptr) return;
  componentList.RemoveAll();
  device_P = nullptr;
  controller_P = nullptr;
  const uint32_t stripeExponent = static_cast<uint32_t>(GetFormNum("stripesize", kDefaultStripeExponent));
  const char* word = GetFormStr("rtype", "");
  const bool logical = std::strcmp(word, "rv") == 0;
  if (!BuildComponentList("comps", controller, logical)) return;
  const uint32_t n = componentList.NumEntries();
  if (n == 0) return Refuse(KEST_REFUSE_NO_MEMBERS);
  // 2. The name.
  std::string name;
  if (!PostedArrayName(name)) return Refuse(KEST_REFUSE_NAME_NOT_ASCII);
  if (name.empty()) return Refuse(KEST_REFUSE_NAME_EMPTY);
  if (!IsUniqueArrayName(name.c_str())) return Refuse(KEST_REFUSE_NAME_USED);
  // 3. The member counts of the level.
  const Level_S* level = findLevel(word);
  if (level == nullptr) return Refuse(KEST_REFUSE_UNKNOWN_LEVEL);
  uint32_t legs = 0;
  if (level->type == KEST_RAID50) {
    // Refused before anything is divided by it.
    legs = static_cast<uint32_t>(GetFormNum("numr5", 0));
    if (legs == 0) return Refuse(KEST_REFUSE_NO_LEGS);
    if (legs > n / 3) return Refuse(KEST_REFUSE_TOO_FEW_MEMBERS);
    if (!controller->IsR50UnequalComps() && n % legs != 0) return Refuse(KEST_REFUSE_UNEVEN_LEGS);
  } else {
    const KEST_REFUSAL count = CheckMemberCount(controller, level->type, n);
    if (count != KEST_REFUSAL_COUNT) return Refuse(count);
  }
  // 4. The places of the members, the stripe and the limit.
  if (!CheckCreateMembers(controller, stripeExponent, level->type == KEST_SPANNED_VOLUME)) return;
  // 5. Accepted: the planned array in the model, then the job.
  request.SetAccepted();
  if (level->type == KEST_RAID50) {
    BuildRaid50(controller, stripeExponent, legs);
  } else if (level->type == KEST_RAID10) {
    BuildRaid10(controller, stripeExponent);
  } else {
    KestDevice_C* array =
        CreateNewTopArray(controller, level->type, stripeExponent, dataMembers(level->type, n), level->equal);
    CreateNewComponents(array, 0, level->type == KEST_SIMPLE_VOLUME ? 0 : n - 1);
    device_P = array;
  }
  request.SetRequestObjectId(device_P->ObjectId());
  StartCreateThread(device_P, controller);
}

// ---- modify ------------------------------------------------------------------------

void KestFullContent_C::ModifyCleanup(KestDevice_C* array) {
  PtrArray_TC<KestSegment_C>& removed = array->RemovedMembers();
  // Backwards, so that a segment listed twice gets the kind it had first.
  for (long i = static_cast<long>(removed.NumEntries()) - 1; i >= 0; --i) {
    removed[i]->ClrReqStatus();
    if (static_cast<size_t>(i) < removedKinds.size()) removed[i]->SetSegmentType(removedKinds[i]);
  }
  PtrArray_TC<KestSegment_C>& added = array->NewMembers();
  for (long i = 0; i < static_cast<long>(added.NumEntries()); ++i) {
    KestSegment_C* segment = added[i];
    if (segment->ReqStatus() != KEST_REQ_CREATE) continue;
    segment->Host_P()->RemoveSeg(segment);
    delete segment;
  }
  removed.RemoveAll();
  added.RemoveAll();
  removedKinds.clear();
  array->SetNewStripe(0);
  array->SetNewRaidType(KEST_LOGICAL_NONE);
}

bool KestFullContent_C::AddModifyMembers(KestDevice_C* array, uint64_t memberSize) {
  PtrArray_TC<KestSegment_C>& members = array->NewMembers();
  const uint64_t granule = uint64_t{1} << array->Controller_P()->AlignmentExponent();
  for (long i = 0; i < static_cast<long>(componentList.NumEntries()); ++i) {
    const KestComponent_S& entry = componentList[i];
    // 1. One member per disk, the kept ones counted.
    for (long j = 0; j < static_cast<long>(members.NumEntries()); ++j) {
      if (members[j]->Host_P() == entry.device) {
        Refuse(KEST_REFUSE_LISTED_TWICE);
        return false;
      }
    }
    // 2. Inside the disk and in free space.
    const KEST_REFUSAL place = checkPlace(entry);
    if (place != KEST_REFUSAL_COUNT) {
      Refuse(place);
      return false;
    }
    // 3. From the next granule on, room for a member of the size the others have.
    const uint64_t misalignment = entry.offset % granule;
    const uint64_t moved = misalignment != 0 ? granule - misalignment : 0;
    const uint64_t usable = entry.size > moved ? entry.size - moved : 0;
    if (usable < memberSize) {
      Refuse(KEST_REFUSE_MEMBER_TOO_SMALL);
      return false;
    }
    if (usable < granule) {
      Refuse(KEST_REFUSE_EXTENT_TOO_SMALL);
      return false;
    }
    auto* segment = new KestSegment_C(manager_P, entry.device, array, entry.offset + moved, memberSize, KEST_SEG_MEMBER);
    segment->SetReqStatus(KEST_REQ_CREATE);
    entry.device->InsertSeg(segment);
    members.InsertBack(segment);
  }
  return true;
}

bool KestFullContent_C::SetModifyLayout(KestController_C* controller, KestDevice_C* array) {
  // 1. The new level, by the members it will have.
  const char* word = GetFormStr("rtype", "");
  const Level_S* level = nullptr;
  for (const char* allowed : kModifyLevels) {
    if (std::strcmp(word, allowed) == 0) level = findLevel(word);
  }
  if (level == nullptr) {
    Refuse(KEST_REFUSE_NEW_LEVEL);
    return false;
  }
  const KEST_REFUSAL count = CheckMemberCount(controller, level->type, array->NewMembers().NumEntries());
  if (count != KEST_REFUSAL_COUNT) {
    Refuse(count);
    return false;
  }
  array->SetNewRaidType(level->type);
  // 2. The stripe: kept, or a new one within the controller's range. The
  //    Kyrrin family keeps it whatever is posted.
  const uint32_t s = static_cast<uint32_t>(GetFormNum("stripesize", kKeepStripe));
  uint64_t stripe = array->StripeSize();
  if (!controller->IsKyrrin() && s != kKeepStripe) {
    if (!stripeInRange(controller, s)) {
      Refuse(KEST_REFUSE_STRIPE_RANGE);
      return false;
    }
    stripe = uint64_t{1} << s;
  }
  array->SetNewStripe(stripe);
  return true;
}

void KestFullContent_C::ModifyLogical() {
  KestSysConfigMgr_C& request = BeginRequest(KEST_REQUEST_MODIFY_LOGICAL);
  MutexGrabber_C model(system_P->ModelLock());
  // 1. The controller and an array of its own that no other array holds.
  KestController_C* controller = PostedController();
  if (controller == nullptr) return;
  KestDevice_C* array = controller->GetLogDevice(GetFormNum("expandObj", 0));
  if (array == nullptr) return Refuse(KEST_REFUSE_NO_ARRAY);
  if (!array->Segments().IsEmpty()) return Refuse(KEST_REFUSE_ARRAY_IS_MEMBER);
  // 2. The segments that leave, marked as leaving.
  array->RemovedMembers().RemoveAll();
  removedKinds.clear();
  for (uint32_t id : KestIdList(GetFormStr("delcomps", ""))) {
    KestSegment_C* segment = controller->GetPhySegment(id);
    if (segment == nullptr) {
      ModifyCleanup(array);
      return Refuse(KEST_REFUSE_NO_SEGMENT);
    }
    removedKinds.push_back(segment->SegmentType());
    segment->SetSegmentType(KEST_SEG_DELETED);
    array->RemovedMembers().InsertBack(segment);
  }
  // 3. The members that stay (those of the legs for a two-level array),
  //    and the size every member has.
  array->NewMembers().RemoveAll();
  uint64_t memberSize = 0;
  auto keep = [&](KestSegment_C* segment) {
    memberSize = segment->BlockCount();
    if (segment->SegmentType() == KEST_SEG_DELETED) return;
    array->NewMembers().InsertBack(segment);
    segment->ClrReqStatus();
  };
  KestForEach(array->Components(), [&](KestSegment_C* segment) {
    KestDevice_C* host = segment->Host_P();
    if (host != nullptr && host->IsLogical()) KestForEach(host->Components(), keep);
    else keep(segment);
  });
  if (memberSize == 0) {
    ModifyCleanup(array);
    return Refuse(KEST_REFUSE_NO_MEMBER_SIZE);
  }
  // 4. The members that join, each as large as the others.
  componentList.RemoveAll();
  if (!BuildComponentList("newcomps", controller, false) || !AddModifyMembers(array, memberSize) ||
      !SetModifyLayout(controller, array)) {
    return ModifyCleanup(array);
  }
  // 5. Accepted.
  const char* priority = GetFormStr("initpriority", "");
  if (std::strcmp(priority, "high") == 0) array->BuildPriorityHigh();
  else if (std::strcmp(priority, "low") == 0) array->BuildPriorityLow();
  else if (std::strcmp(priority, "medium") == 0) array->BuildPriorityMedium();
  request.SetAccepted();
  array->SetModifyRequest();
  device_P = array;
  request.SetRequestObjectId(array->ObjectId());
  StartModifyThread();
}

// ---- rescan --------------------------------------------------------------------------

void KestFullContent_C::RescanHW() {
  KestSysConfigMgr_C& request = system_P->ConfigMgr();
  request.StartRequest(KEST_REQUEST_RESCAN_HW, &streamProperties);
  request.SetAccepted();
  StartRescanThread();
}
