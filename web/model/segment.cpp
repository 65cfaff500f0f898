#include "segment.h"

#include "channel.h"
#include "controller.h"
#include "device.h"
#include "kest-system.h"

KestSegment_C::KestSegment_C(KestManager_C* manager, KestDevice_C* host, KestDevice_C* user, uint64_t start,
                             uint64_t count, KEST_SEGMENT_T type)
    : KestManagedObject_C(manager, KEST_OBJ_SEGMENT),
      host_P(host),
      user_P(user),
      startBlock(start),
      blockCount(count),
      segmentType(type) {}

KestSegment_C::~KestSegment_C() {
  if (displaySeg_P != nullptr && displaySeg_P->Source_P() == this) displaySeg_P->ForgetSource();
}

KestComputedSegment_C::~KestComputedSegment_C() {
  if (source_P != nullptr && source_P->displaySeg_P == this) source_P->displaySeg_P = nullptr;
}

// The shares need the host's channel: a logical device shows no bar.
void KestComputedSegment_C::fill(uint64_t start, uint64_t count, KestDevice_C* host) {
  if (source_P != nullptr && source_P->displaySeg_P == this) source_P->displaySeg_P = nullptr;
  source_P = nullptr;
  host_P = host;
  startBlock = start;
  blockCount = count;
  fullWidth = 0;
  relativeWidth = 0;
  protectedDevices.RemoveAll();
  relativeFraction = 0;
  fullFraction = 0;
  KestChannel_C* channel = host != nullptr ? host->Channel_P() : nullptr;
  if (channel == nullptr) return;
  KestController_C* controller = channel->Controller_P();
  KestSystem_C* system = controller != nullptr ? controller->System_P() : nullptr;
  const uint64_t largest = system != nullptr ? system->LargestPhyDevice() : 0;
  // A size of 0 gives a share of 0, not a division by zero.
  if (largest != 0) relativeFraction = static_cast<double>(count) / static_cast<double>(largest);
  if (host->Size() != 0) fullFraction = static_cast<double>(count) / static_cast<double>(host->Size());
}

void KestComputedSegment_C::InitFree(uint64_t start, uint64_t count, KestDevice_C* host) {
  fill(start, count, host);
  segmentId = 0;
  user_P = nullptr;
  word = 0;
  segmentType = KEST_SEG_FREE;
}

KestComputedSegment_C& KestComputedSegment_C::operator=(KestSegment_C& segment) {
  fill(segment.StartBlock(), segment.BlockCount(), segment.Host_P());
  segmentId = segment.ObjectId();
  user_P = segment.User_P();
  word = segment.Word();
  segmentType = segment.SegmentType();
  // One display segment per segment: an entry shown for it before lets go,
  // or it would keep the segment's address after the segment is deleted.
  if (segment.displaySeg_P != nullptr && segment.displaySeg_P != this) segment.displaySeg_P->ForgetSource();
  source_P = &segment;
  segment.displaySeg_P = this;
  return *this;
}

void KestComputedSegment_C::Invalidate() {
  host_P = nullptr;
  protectedDevices.RemoveAll();
  // An entry left invalid by a rebuild shows nothing: its segment may be
  // another entry's now, and may be deleted before this entry is.
  if (source_P != nullptr && source_P->displaySeg_P == this) source_P->displaySeg_P = nullptr;
  source_P = nullptr;
}

void KestComputedSegment_C::SegProtects(KestDevice_C* device) {
  PtrArray_TC<KestComputedSegment_C>& protection = device->Protection();
  for (long i = 0; i < static_cast<long>(protection.NumEntries()); ++i) {
    if (protection[i] == this) return;
  }
  protection.InsertBack(this);
  protectedDevices.InsertBack(device);
  if (host_P != nullptr) host_P->NoteProtects(device);
}

void KestComputedSegment_C::ForgetProtected(const KestDevice_C* device) {
  for (long i = static_cast<long>(protectedDevices.NumEntries()) - 1; i >= 0; --i) {
    if (protectedDevices[i] == device) protectedDevices.Remove(i);
  }
}
