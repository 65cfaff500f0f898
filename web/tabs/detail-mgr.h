// KestDetailMgr_C: the detail pane of one browser session. It remembers the
// tab set and the managed object it showed last, which the status updates
// of the data frame read; the session holds it by value.
#pragma once

class KestManagedObject_C;
class KestTabSet_C;

class KestDetailMgr_C {
 public:
  KestDetailMgr_C() = default;
  ~KestDetailMgr_C() = default;
  KestDetailMgr_C(const KestDetailMgr_C&) = delete;
  KestDetailMgr_C& operator=(const KestDetailMgr_C&) = delete;

  // Null before the pane was first shown.
  KestTabSet_C* LastTabSet_P() const { return lastTabSet_P; }
  // Null for the sets of the header buttons.
  KestManagedObject_C* LastObject_P() const { return lastObject_P; }

 private:
  KestTabSet_C* lastTabSet_P = nullptr;
  KestManagedObject_C* lastObject_P = nullptr;
};
