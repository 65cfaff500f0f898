// Which spares protect which arrays and drives, the clustering and diskset
// of arrays, and the legs of nested arrays.
#include <cstdio>
#include <cstring>

#include "channel.h"
#include "controller.h"
#include "device.h"
#include "diskset.h"
#include "model-lists.h"
#include "segment.h"
#include "text-field.h"

namespace {

// A status in which a device is no use as a spare.
bool CannotCover(const KestDevice_C* device) {
  return device->Status() == KEST_STATUS_FAILED || device->Status() == KEST_STATUS_MISSING;
}

}  // namespace

// The link is kept on both sides: the spare lists the arrays it serves, which UpdateSpareCoverage
// walks, and the array lists its spares. Code that drops one side must drop the other.
void KestDevice_C::AssignSpare(KestDevice_C* array) {
  spareRelation.InsertBack(array);
  array->spareRelation.InsertBack(this);
  SetSpare();
}

// Sets protectionSize, the number of free blocks a spare must have in one piece to rebuild a
// member. Size 0 means no spare can help, and CheckSpareCoverage then stops at once, so this has
// to run before the coverage checks, which only read the result.
void KestDevice_C::ComputeProtectionCriteria() {
  protectionSize = 0;
  KestController_C* controller = Controller_P();
  auto note = [controller](uint64_t blocks) {
    if (controller != nullptr) controller->NoteProtectionSize(blocks);
  };
  switch (logicalType) {
    case KEST_RAID10:
    case KEST_RAID50:
    case KEST_RAID_VOLUME:
      // Built of legs: a spare must be able to replace a member of any leg.
      for (long i = 0; i < static_cast<long>(components.NumEntries()); ++i) {
        KestDevice_C* leg = components[i]->Host_P();
        if (leg->LogicalType() == KEST_RAID0) return;  // a striped leg cannot be rebuilt
        // A leg without members has no size to give, and components[0] below needs at least one
        // entry.
        if (leg->components.IsEmpty()) continue;
        const uint64_t blocks = leg->components[0]->BlockCount();
        leg->protectionSize = blocks;
        // The largest leg decides for the whole array: with legs whose members have 1000 and 1200
        // blocks, the array needs 1200 while each leg keeps its own figure.
        if (blocks > protectionSize) protectionSize = blocks;
        note(blocks);
      }
      return;
    case KEST_RAID6:
    case KEST_RAID5:
    case KEST_RAID4:
    case KEST_RAID3:
    case KEST_RAID1:
      if (components.IsEmpty()) return;
      protectionSize = components[0]->BlockCount();
      note(protectionSize);
      return;
    default:
      return;  // without redundancy no spare can rebuild it
  }
}

// Searches the members and, through nested arrays, their members too. Devices are compared by
// object id, not by address.
bool KestDevice_C::IsComponent(const KestDevice_C* device) const {
  for (long i = 0; i < static_cast<long>(components.NumEntries()); ++i) {
    const KestDevice_C* host = components[i]->Host_P();
    if (host->ObjectId() == device->ObjectId()) return true;
    if (host->IsLogical() && host->IsComponent(device)) return true;
  }
  return false;
}

// Marks the free pieces of the spare that could take over a member of this array. A device that
// already holds part of the array is turned down, since its loss would take the spare space with
// it. A piece must be large enough by itself: two free pieces of 600 blocks do not meet a need of
// 1000.
void KestDevice_C::CheckSpareCoverage(KestDevice_C* spare) {
  if (protectionSize == 0 || protectionSize > spare->MaxFreeBlocks() || IsComponent(spare)) return;

  // On a controller with clustered channels a spare serves only devices its
  // cluster node can reach: the same diskset, or any when it is a spare set.
  KestController_C* controller = spare->Controller_P();
  if (spare->Channel_P() != nullptr && controller != nullptr && controller->IsAnyChanClustered()) {
    if (!spare->IsOnClusteredChan() && IsOnClusteredChan()) return;
    const KestDiskset_C* mine = GetMyDiskset();
    const KestDiskset_C* spares = spare->Diskset_P();
    // A spare without a diskset is open to all, like one in a spare set. An array in diskset A so
    // accepts spares from A, from a spare set or from no diskset, and an array without a diskset
    // only the last two.
    const bool sparesForAll = spares == nullptr || spares->IsSpareSet();
    if (mine == nullptr && !sparesForAll) return;
    if (mine != nullptr && !sparesForAll && spares->ObjectId() != mine->ObjectId()) return;
  }

  const PtrArray_TC<KestComputedSegment_C>& pieces = spare->DisplaySegments();
  for (long i = 0; i < static_cast<long>(pieces.NumEntries()); ++i) {
    KestComputedSegment_C* piece = pieces[i];
    // The first invalid piece ends the walk; pieces after it are not looked at.
    if (!piece->IsValid()) break;
    if (piece->SegmentType() == KEST_SEG_FREE && piece->BlockCount() >= protectionSize) piece->SegProtects(this);
  }
}

void KestDevice_C::NoteProtects(KestDevice_C* device) {
  // The id check keeps a device listed once, however many pieces of this spare protect it.
  if (KestIndexById(protectingSpares, device->ObjectId()) < 0) protectingSpares.InsertBack(device);
}

void KestDevice_C::UpdateSpareCoverage(KestController_C* controller) {
  if (CannotCover(this)) return;
  for (long i = 0; i < static_cast<long>(spareRelation.NumEntries()); ++i) {
    KestDevice_C* array = spareRelation[i];
    array->CheckSpareCoverage(this);
    for (long c = 0; c < static_cast<long>(array->components.NumEntries()); ++c) {
      KestDevice_C* host = array->components[c]->Host_P();
      // Size 0 marks a host that no spare can rebuild; the first one met ends the walk over this
      // array's members.
      if (host->ProtectionSize() == 0) break;
      host->CheckSpareCoverage(this);
    }
  }
  if (IsGlobalSpare() && controller != nullptr) {
    const PtrArray_TC<KestDevice_C>& arrays = controller->LogDevices();
    for (long i = 0; i < static_cast<long>(arrays.NumEntries()); ++i) arrays[i]->CheckSpareCoverage(this);
  }
}

// One disk outside a clustered channel, at any depth, is enough for true, and a disk with no
// channel counts as such.
bool KestDevice_C::hasUnclusteredMember() const {
  for (long i = 0; i < static_cast<long>(components.NumEntries()); ++i) {
    const KestDevice_C* host = components[i]->Host_P();
    if (host->IsPhysical()) {
      if (host->Channel_P() == nullptr || !host->Channel_P()->IsClustered()) return true;
    } else if (host->hasUnclusteredMember()) {
      return true;
    }
  }
  return false;
}

void KestDevice_C::UpdateClusterInfo() {
  ClrOnClusteredChan();
  if (IsPhysical()) {
    if (channel_P != nullptr && channel_P->IsClustered()) SetOnClusteredChan();
    return;
  }
  if (controller_P != nullptr && controller_P->IsAnyChanClustered() && !hasUnclusteredMember()) SetOnClusteredChan();
}

// Walks the members in order: the first that is not a spare decides; while
// only spares are met, the last one's diskset stands.
void KestDevice_C::walkDiskset(KestDiskset_C*& found, bool& decided) const {
  for (long i = 0; i < static_cast<long>(components.NumEntries()) && !decided; ++i) {
    const KestDevice_C* host = components[i]->Host_P();
    if (host->IsLogical()) {
      // The nested walk shares found and decided by reference, so a decision inside a leg also
      // ends the loops above it. A spare in diskset A followed by an ordinary disk in B gives B.
      host->walkDiskset(found, decided);
      continue;
    }
    found = host->Diskset_P();
    decided = !host->IsSpare();
  }
}

KestDiskset_C* KestDevice_C::GetMyDiskset() const {
  // The device's own diskset is the answer for a disk, and for an array whose walk meets no disk.
  KestDiskset_C* found = diskset_P;
  bool decided = false;
  if (IsLogical()) walkDiskset(found, decided);
  return found;
}

void KestDevice_C::SetDiskset(const char* text) {
  if (!IsPhysical() || channel_P == nullptr || channel_P->Controller_P() == nullptr) return;
  diskset_P = channel_P->Controller_P()->NewDiskset(text, true);
}

void KestDevice_C::NameFromParent(KestDevice_C* array) {
  // A leg not yet among the array's components takes the next position: with two legs attached,
  // the new one becomes ":02".
  long position = static_cast<long>(array->components.NumEntries());
  for (long i = 0; i < static_cast<long>(array->components.NumEntries()); ++i) {
    if (array->components[i]->Host_P()->ObjectId() == ObjectId()) {
      position = i;
      break;
    }
  }
  // The leg's name is the array's, cut so that ":NN" still fits within the
  // controller's name length and the name field.
  constexpr uint32_t kSuffix = 3;
  const uint32_t maxLength = Controller_P() != nullptr ? Controller_P()->MaxNameLength() : kNameBytes - 1;
  // Comparing before subtracting keeps the unsigned value from wrapping. With a limit of 15, 12
  // characters are kept and ":02" fills the rest.
  uint32_t keep = maxLength > kSuffix ? maxLength - kSuffix : 0;
  if (keep > kNameBytes - 1 - kSuffix) keep = kNameBytes - 1 - kSuffix;
  char text[kNameBytes];
  const size_t length = strnlen(array->Name_P(), keep);
  std::memcpy(text, array->Name_P(), length);
  if (position < 100) {
    std::snprintf(text + length, sizeof text - length, ":%02ld", position);
  } else {
    std::snprintf(text + length, sizeof text - length, ":");
  }
  SetName(text);
}

// The leg takes over the parent's cache and build settings and joins it as a component of legSize
// blocks. Without a controller the result is null, which the caller must check.
KestDevice_C* KestDevice_C::NewSecondLevelArray(uint64_t legSize, uint32_t stripe) {
  KestController_C* controller = Controller_P();
  if (controller == nullptr) return nullptr;
  KestDevice_C* leg = controller->NewLogDevice(logicalType == KEST_RAID50 ? KEST_RAID50 : KEST_RAID1, stripe,
                                               deviceKind);
  leg->SetCreateRequest();
  leg->SetSize(legSize);
  leg->NameFromParent(this);
  leg->writeCache = writeCache;
  leg->readCache = readCache;
  leg->buildMethod = buildMethod;
  leg->buildPriority = buildPriority;
  KestSegment_C* segment = NewComponent(leg, 0, legSize, stripe);
  segment->SetCreateRequest();
  segment->ClrStatusChange();
  return leg;
}

// Undoes the coverage from the protected device's side: each piece forgets this device, and the
// spare that holds the piece drops it from protectingSpares. The device's own list is emptied
// last, because the loop reads it.
void KestDevice_C::forgetProtection() {
  for (long i = 0; i < static_cast<long>(protection.NumEntries()); ++i) {
    KestComputedSegment_C* piece = protection[i];
    piece->ForgetProtected(this);
    if (piece->Host_P() != nullptr) KestRemoveById(piece->Host_P()->protectingSpares, ObjectId());
  }
  protection.RemoveAll();
}
