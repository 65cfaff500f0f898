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
KEST_PENDING_TAB(TabCtlrBattery_C, 342, "InitBattery")
KEST_PENDING_TAB(TabCtlrDetails_C, 358, defJSInit_P)
KEST_PENDING_TAB(TabChanInfo_C, 248, defJSInit_P)
KEST_PENDING_TAB(TabDeviceInfo_C, 322, defJSInit_P)
KEST_PENDING_TAB(TabDriveInfo_C, 265, defJSInit_P)
KEST_PENDING_TAB(TabPhyCapacity_C, 157, "InitPhyCap")
KEST_PENDING_TAB(TabPhyCluster_C, 275, defJSInit_P)
KEST_PENDING_TAB(TabSMART_C, 155, defJSInit_P)
KEST_PENDING_TAB(TabPhyLED_C, 609, "InitPhyLED")
KEST_PENDING_TAB(TabLogDriveInfo_C, 373, "InitLogDrive")
KEST_PENDING_TAB(TabLogCache_C, 152, defJSInit_P)
KEST_PENDING_TAB(TabLogCluster_C, 275, defJSInit_P)
KEST_PENDING_TAB(TabLogLED_C, 609, "InitPhyLED")
KEST_PENDING_TAB(TabEnclosureGen_C, 504, defJSInit_P)
KEST_PENDING_TAB(TabEnclosureFans_C, 517, defJSInit_P)
KEST_PENDING_TAB(TabEnclosurePSU_C, 524, defJSInit_P)
KEST_PENDING_TAB(TabEnclosureTemp_C, 530, defJSInit_P)
KEST_PENDING_TAB(TabEnclosureDevices_C, 538, "InitEncSlots")
KEST_PENDING_TAB(TabEnclosureSpeaker_C, 551, "InitEncSpeaker")

#undef KEST_PENDING_TAB
