// Segments of a device and the display segments made from them.
#include <cstdint>

#include "device.h"
#include "model-lists.h"
#include "segment.h"

// The list stays sorted by start block, which UpdateSegments() needs for its single pass. The
// strict comparison puts a segment behind those with the same start: with starts 0, 100 and 300, a
// new one at 100 goes to index 2.
void KestDevice_C::InsertSeg(KestSegment_C* segment) {
  long at = static_cast<long>(segments.NumEntries());
  for (long i = 0; i < at; ++i) {
    if (segments[i]->StartBlock() > segment->StartBlock()) {
      at = i;
      break;
    }
  }
  segments.Insert(at, segment);
}

void KestDevice_C::RemoveSeg(KestSegment_C* segment) {
  long at = KestIndexById(segments, segment->ObjectId());
  if (at >= 0) segments.Remove(at);
}

KestSegment_C* KestDevice_C::NewReservedStartSeg(uint64_t count) {
  if (count == 0 || count > size) return nullptr;
  auto* segment = new KestSegment_C(Manager_P(), this, nullptr, 0, count, KEST_SEG_RESERVED);
  InsertSeg(segment);
  return segment;
}

KestSegment_C* KestDevice_C::NewReservedEndSeg(uint64_t count) {
  // Past this test size - count cannot wrap: a size of 1000 and a count of 100 give a segment
  // starting at block 900.
  if (count == 0 || count > size) return nullptr;
  auto* segment = new KestSegment_C(Manager_P(), this, nullptr, size - count, count, KEST_SEG_RESERVED);
  InsertSeg(segment);
  return segment;
}

// The new segment is in two lists: components keeps the order of the calls, while the host's list
// is in block order. The host owns it and deletes it in its destructor.
KestSegment_C* KestDevice_C::NewComponent(KestDevice_C* host, uint64_t start, uint64_t count, uint64_t) {
  auto* segment = new KestSegment_C(Manager_P(), host, this, start, count, KEST_SEG_MEMBER);
  components.InsertBack(segment);
  host->InsertSeg(segment);
  if (logicalType == KEST_SIMPLE_VOLUME && components.NumEntries() > 1) SetLogicalType(KEST_SPANNED_VOLUME);
  return segment;
}

KestSegment_C* KestDevice_C::NewDeletedSegment(KestDevice_C* host, uint64_t start, uint64_t count) {
  auto* segment = new KestSegment_C(Manager_P(), host, this, start, count, KEST_SEG_DELETED);
  deletedSegments.InsertBack(segment);
  host->InsertSeg(segment);
  return segment;
}

// Entries that UpdateSegments() invalidated are reused before the pool grows. The caller has to
// fill the entry at once, because one that stays invalid is handed out again.
KestComputedSegment_C* KestDevice_C::GetNextValidCompSeg() {
  for (long i = 0; i < static_cast<long>(displaySegments.NumEntries()); ++i) {
    if (!displaySegments[i]->IsValid()) return displaySegments[i];
  }
  auto* entry = new KestComputedSegment_C;
  displaySegments.InsertBack(entry);
  return entry;
}

void KestDevice_C::InsertFreeSegment(uint64_t start, uint64_t count) {
  GetNextValidCompSeg()->InitFree(start, count, this);
}

void KestDevice_C::InsertUsedSegment(KestSegment_C* segment) { *GetNextValidCompSeg() = *segment; }

// The display segments cover the device in block order, free and occupied
// stretches alternating. Segments the service reports overlapping, or
// reaching past the end, neither wrap the arithmetic nor hide free space:
// the cursor is the end of what is covered so far, and the usable size
// stops at 0.
void KestDevice_C::UpdateSegments() {
  for (long i = 0; i < static_cast<long>(displaySegments.NumEntries()); ++i) displaySegments[i]->Invalidate();
  numUsedSegs = 0;
  protectingSpares.RemoveAll();
  maxFreeBlocks = 0;
  usableSize = size;

  auto addFree = [this](uint64_t start, uint64_t count) {
    InsertFreeSegment(start, count);
    if (count > maxFreeBlocks) maxFreeBlocks = count;
  };
  uint64_t cursor = 0;
  // With a size of 1000 and segments 100+200 and 250+100, this adds free 0-99, both segments with
  // no gap between them (250 lies before the cursor at 300), and after the loop free 350-999, so
  // maxFreeBlocks becomes 650.
  for (long i = 0; i < static_cast<long>(segments.NumEntries()); ++i) {
    KestSegment_C* segment = segments[i];
    if (segment->SegmentType() == KEST_SEG_RESERVED) {
      usableSize = segment->BlockCount() < usableSize ? usableSize - segment->BlockCount() : 0;
    } else if (segment->SegmentType() == KEST_SEG_MEMBER || segment->SegmentType() == KEST_SEG_DELETED) {
      ++numUsedSegs;
    }
    if (segment->StartBlock() > cursor) {
      addFree(cursor, segment->StartBlock() - cursor);
      cursor = segment->StartBlock();
    }
    InsertUsedSegment(segment);
    const uint64_t start = segment->StartBlock();
    const uint64_t end = segment->BlockCount() > UINT64_MAX - start ? UINT64_MAX : start + segment->BlockCount();
    // The cursor only moves forward. After a segment 0+500, one at 100+50 leaves it at 500; taking
    // 150 would show occupied blocks as free.
    if (end > cursor) cursor = end;
  }
  if (cursor < size) addFree(cursor, size - cursor);
}
