// The 32 property tabs, by tab set. Each has a constructor without
// arguments that gives its caption and script init function, writes its
// content with RtnContent, and, where it says so, decides itself whether it
// can be selected (CheckEnable); without that line it keeps the base
// version and is always enabled.
#pragma once

#include "tabs.h"

#define KEST_TAB_CLASS(NAME, ...)                                                                                 \
  class NAME : public KestTab_C {                                                                                  \
   public:                                                                                                         \
    NAME();                                                                                                        \
    void RtnContent(VStream_C& s, KestFullContent_C& page, KestManagedObject_C* object, unsigned long& indent,    \
                    unsigned long& step) override;                                                                 \
    __VA_ARGS__                                                                                                    \
  };
#define KEST_OWN_CHECK_ENABLE void CheckEnable(KestFullContent_C& page, KestManagedObject_C* object) override;

// Set 1, connection (built, never chosen), and set 2, the display options.
KEST_TAB_CLASS(TabConnect_C)
KEST_TAB_CLASS(TabGroups_C, KEST_OWN_CHECK_ENABLE)
KEST_TAB_CLASS(TabOptGeneral_C)
// Set 3, about.
KEST_TAB_CLASS(TabThisApp_C)
KEST_TAB_CLASS(TabTechSupport_C, KEST_OWN_CHECK_ENABLE)
KEST_TAB_CLASS(TabSales_C, KEST_OWN_CHECK_ENABLE)
// Set 11, events.
KEST_TAB_CLASS(TabEventViewer_C)
KEST_TAB_CLASS(TabNotification_C, KEST_OWN_CHECK_ENABLE)
// Set 12, tasks.
KEST_TAB_CLASS(TabTaskViewer_C)
KEST_TAB_CLASS(TabNewTask_C, KEST_OWN_CHECK_ENABLE)
// Set 4, the system.
KEST_TAB_CLASS(TabSysInfo_C)
// Set 9, a controller.
KEST_TAB_CLASS(TabCtlrInfo_C)
KEST_TAB_CLASS(TabCtlrAlarm_C, KEST_OWN_CHECK_ENABLE)
KEST_TAB_CLASS(TabCtlrBattery_C, KEST_OWN_CHECK_ENABLE)
KEST_TAB_CLASS(TabCtlrDetails_C, KEST_OWN_CHECK_ENABLE)
// Sets 8 and 6, a channel and a device that is no disk.
KEST_TAB_CLASS(TabChanInfo_C)
KEST_TAB_CLASS(TabDeviceInfo_C)
// Set 5, a disk drive.
KEST_TAB_CLASS(TabDriveInfo_C)
KEST_TAB_CLASS(TabPhyCapacity_C, KEST_OWN_CHECK_ENABLE)
KEST_TAB_CLASS(TabPhyCluster_C, KEST_OWN_CHECK_ENABLE)
KEST_TAB_CLASS(TabSMART_C, KEST_OWN_CHECK_ENABLE)
KEST_TAB_CLASS(TabPhyLED_C, KEST_OWN_CHECK_ENABLE)
// Set 7, a logical drive.
KEST_TAB_CLASS(TabLogDriveInfo_C)
KEST_TAB_CLASS(TabLogCache_C, KEST_OWN_CHECK_ENABLE)
KEST_TAB_CLASS(TabLogCluster_C, KEST_OWN_CHECK_ENABLE)
KEST_TAB_CLASS(TabLogLED_C, KEST_OWN_CHECK_ENABLE)
// Set 10, a device that exposes an enclosure.
KEST_TAB_CLASS(TabEnclosureGen_C)
KEST_TAB_CLASS(TabEnclosureFans_C)
KEST_TAB_CLASS(TabEnclosurePSU_C)
KEST_TAB_CLASS(TabEnclosureTemp_C)
KEST_TAB_CLASS(TabEnclosureDevices_C)
KEST_TAB_CLASS(TabEnclosureSpeaker_C)

#undef KEST_OWN_CHECK_ENABLE
#undef KEST_TAB_CLASS
