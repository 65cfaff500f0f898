// KestDetailMgr_C: the detail pane of one browser session. It remembers the
// tab set and the managed object it showed last, which the status updates
// of the data frame read; the session holds it by value.
#pragma once

#include <cstdint>

class KestFullContent_C;
class KestManagedObject_C;
class KestTabSet_C;
class VStream_C;

class KestDetailMgr_C {
 public:
  KestDetailMgr_C() = default;
  ~KestDetailMgr_C() = default;
  KestDetailMgr_C(const KestDetailMgr_C&) = delete;
  KestDetailMgr_C& operator=(const KestDetailMgr_C&) = delete;

  // Writes the pane inside the detail frame, under the session's lock. The
  // pane has no tab sets yet and writes nothing.
  void RtnContent(VStream_C&, KestFullContent_C&) {}

  // Null before the pane was first shown.
  KestTabSet_C* LastTabSet_P() const { return lastTabSet_P; }
  // The number of that tab set (KEST_TAB_SET_T), 0 before the pane was
  // first shown.
  uint32_t LastTabSetNum() const { return lastTabSetNum; }
  // Null for the sets of the header buttons.
  KestManagedObject_C* LastObject_P() const { return lastObject_P; }
  // Its object id, 0 for none: what the status updates compare, since a
  // rebuilt model no longer has the object.
  uint32_t LastObjectId() const { return lastObjectId; }
  // What the pane shows now.
  void SetShown(KestTabSet_C* tabSet, uint32_t tabSetNum, KestManagedObject_C* object, uint32_t objectId) {
    lastTabSet_P = tabSet;
    lastTabSetNum = tabSetNum;
    lastObject_P = object;
    lastObjectId = objectId;
  }

 private:
  KestTabSet_C* lastTabSet_P = nullptr;
  uint32_t lastTabSetNum = 0;
  KestManagedObject_C* lastObject_P = nullptr;
  uint32_t lastObjectId = 0;
};
