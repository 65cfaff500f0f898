// KestSegment_C: a stretch of blocks of one device (its host) that is a
// member of an array (its user), reserved, or being deleted. The host owns
// the segments that lie on it; an array only refers to its components.
//
// KestComputedSegment_C: a display segment, one used or free stretch of a
// device in block order with its share of the device and of the system's
// largest device, which the pages draw. A device keeps a pool of them that
// every model pass refills; an entry without a host is unused.
#pragma once

#include <cstdint>

#include "kest-types.h"
#include "managed-object.h"
#include "ptr-array.h"

class KestComputedSegment_C;
class KestDevice_C;

class KestSegment_C : public KestManagedObject_C {
 public:
  KestSegment_C(KestManager_C* manager, KestDevice_C* host, KestDevice_C* user, uint64_t start, uint64_t count,
                KEST_SEGMENT_T type);
  // A display segment still made from this one forgets it.
  ~KestSegment_C() override;

  KestDevice_C* Host_P() const { return host_P; }
  KestDevice_C* User_P() const { return user_P; }
  uint64_t StartBlock() const { return startBlock; }
  uint64_t BlockCount() const { return blockCount; }
  void SetBlockCount(uint64_t blocks) { blockCount = blocks; }
  uint32_t Word() const { return word; }
  void SetWord(uint32_t value) { word = value; }
  KEST_SEGMENT_T SegmentType() const { return segmentType; }
  void SetSegmentType(KEST_SEGMENT_T type) { segmentType = type; }
  KestComputedSegment_C* DisplaySeg_P() const { return displaySeg_P; }

  void SetImpacted() { SetStatus(KEST_STATUS_IMPACTED); }
  void ClrImpacted() { SetStatus(KEST_STATUS_OPTIMAL); }
  bool IsImpacted() const { return Status() == KEST_STATUS_IMPACTED; }

 private:
  friend class KestComputedSegment_C;

  KestDevice_C* host_P;
  KestDevice_C* user_P;
  uint64_t startBlock;
  uint64_t blockCount;
  uint32_t word = 0;
  KEST_SEGMENT_T segmentType;
  KestComputedSegment_C* displaySeg_P = nullptr;
};

class KestComputedSegment_C {
 public:
  KestComputedSegment_C() = default;
  ~KestComputedSegment_C();
  KestComputedSegment_C(const KestComputedSegment_C&) = delete;

  // A free stretch of host.
  void InitFree(uint64_t start, uint64_t count, KestDevice_C* host);
  // The stretch of a segment; the segment and this entry point at each other.
  KestComputedSegment_C& operator=(KestSegment_C& segment);
  KestComputedSegment_C& operator=(const KestComputedSegment_C&) = delete;
  // Records that this free stretch of a spare protects device.
  void SegProtects(KestDevice_C* device);
  bool IsValid() const { return host_P != nullptr; }
  // Unused: no host, nothing protected.
  void Invalidate();
  // The segment this entry was made from is going away.
  void ForgetSource() { source_P = nullptr; }

  uint32_t SegmentId() const { return segmentId; }
  KestDevice_C* Host_P() const { return host_P; }
  KestDevice_C* User_P() const { return user_P; }
  uint64_t StartBlock() const { return startBlock; }
  uint64_t BlockCount() const { return blockCount; }
  uint32_t Word() const { return word; }
  KEST_SEGMENT_T SegmentType() const { return segmentType; }
  // Shares of the system's largest physical device and of the host.
  double RelativeFraction() const { return relativeFraction; }
  double FullFraction() const { return fullFraction; }
  // Pixel widths, set by the page that draws the bars.
  uint32_t FullWidth() const { return fullWidth; }
  void SetFullWidth(uint32_t pixels) { fullWidth = pixels; }
  uint32_t RelativeWidth() const { return relativeWidth; }
  void SetRelativeWidth(uint32_t pixels) { relativeWidth = pixels; }
  KestSegment_C* Source_P() const { return source_P; }
  const PtrArray_TC<KestDevice_C>& ProtectedDevices() const { return protectedDevices; }
  // Unlists a device that is going away.
  void ForgetProtected(const KestDevice_C* device);

 private:
  void fill(uint64_t start, uint64_t count, KestDevice_C* host);

  uint32_t segmentId = 0;
  KestDevice_C* host_P = nullptr;
  KestDevice_C* user_P = nullptr;
  uint64_t startBlock = 0;
  uint64_t blockCount = 0;
  uint32_t word = 0;
  KEST_SEGMENT_T segmentType = KEST_SEG_FREE;
  double relativeFraction = 0;
  double fullFraction = 0;
  uint32_t fullWidth = 0;
  uint32_t relativeWidth = 0;
  KestSegment_C* source_P = nullptr;
  PtrArray_TC<KestDevice_C> protectedDevices{0, 32};
};
