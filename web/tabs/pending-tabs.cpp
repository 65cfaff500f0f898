// The tabs whose content is not written yet: each has its caption and
// script init function and stays disabled, so that no window offers it.
#include "tab-classes.h"

#define KEST_PENDING_TAB(NAME, CAPTION, INIT)                                                                    \
  NAME::NAME() : KestTab_C(ResourceID_C(CAPTION), INIT) {}                                                        \
  void NAME::RtnContent(VStream_C&, KestFullContent_C&, KestManagedObject_C*, unsigned long&, unsigned long&) {} \
  void NAME::CheckEnable(KestFullContent_C&, KestManagedObject_C*) { SetDisabled(); }

KEST_PENDING_TAB(TabEventViewer_C, 233, "InitEvView")
KEST_PENDING_TAB(TabNotification_C, 234, "InitEvNot")
KEST_PENDING_TAB(TabTaskViewer_C, 144, "InitViewTask")
KEST_PENDING_TAB(TabNewTask_C, 156, "InitNewTask")

#undef KEST_PENDING_TAB
