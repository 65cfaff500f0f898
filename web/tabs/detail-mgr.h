// KestDetailMgr_C: the detail pane of one browser session. It builds the
// session's twelve tab sets and their tabs once, and for every request of
// the detail frame applies what the last window posted back (the display
// options, the active tab and its page state), chooses the set and window
// kind for the header button or object the request names, and has the set
// write itself. The session holds it by value.
#pragma once

#include <cstdint>

#include "ptr-array.h"
#include "tabs.h"

class KestFullContent_C;
class KestManagedObject_C;
class KestManager_C;
class KestSession_C;
class VStream_C;

class KestDetailMgr_C : public PtrArray_TC<KestTabSet_C> {
 public:
  static constexpr uint32_t kTabSets = 12;

  // The header buttons the detail frame is asked for with ("hdrBtn").
  enum HeaderButton : uint32_t {
    kSystemButton = 0,
    kOptionsButton = 1,
    kAboutButton = 2,
    kEventsButton = 4,
    kTasksButton = 5,
    kObjectButton = 6,
    kObjectEventsButton = 7,
    kObjectTasksButton = 8,
  };

  // Builds the sets and their tabs.
  KestDetailMgr_C();
  // Deletes the sets, which delete their tabs.
  ~KestDetailMgr_C();
  KestDetailMgr_C(const KestDetailMgr_C&) = delete;
  KestDetailMgr_C& operator=(const KestDetailMgr_C&) = delete;

  // The first set of that number, null when none has it.
  KestTabSet_C* GetTabSet(KEST_TAB_SET_T number) const;
  void SetActiveTab(KEST_TAB_SET_T number, unsigned long tabNum, unsigned long flags);

  // Writes the detail window of the request, under the session's lock.
  void RtnContent(VStream_C& s, KestFullContent_C& page);

  // What the pane showed last. The object is kept by its id: a rebuilt
  // model no longer has the object the pane was written for.
  KestTabSet_C* LastTabSet_P() const { return lastTabSet_P; }
  // Its number, 0 before the pane was first shown or when nothing was.
  uint32_t LastTabSetNum() const { return lastTabSet_P != nullptr ? lastTabSet_P->TabSetNum() : lastTabSetNum; }
  // 0 for none.
  uint32_t LastObjectId() const { return lastObjectId; }
  // The object of that id in manager's model now; null for none.
  KestManagedObject_C* LastObject_P(const KestManager_C* manager) const;
  // The segment a drive's pane was opened for, 0 for none.
  uint32_t ShownSegmentId() const { return shownSegmentId; }
  // What the pane shows now, for tests of the status updates.
  void SetShown(KestTabSet_C* tabSet, uint32_t tabSetNum, KestManagedObject_C* object, uint32_t objectId);

 private:
  // Step 1 of RtnContent: the posted display options.
  void applyOptions(KestFullContent_C& page);
  // The set an object opens, null for a kind without one.
  KestTabSet_C* setOf(KestManagedObject_C* object) const;

  KestTabSet_C* lastTabSet_P = nullptr;
  uint32_t lastTabSetNum = 0;
  uint32_t lastObjectId = 0;
  uint32_t shownSegmentId = 0;
};
