// KestSystem_C: one host running the storage service, with its controllers
// (and everything below them), its own tasks, the state of its configuration
// request, its notification settings and the page of the server event log
// the event view shows.
//
// The tree below a system is where the page requests of a session and the
// worker threads of its long operations meet: a request refreshes or
// rebuilds the tree while a worker's handler operation changes objects in
// it. Both sides hold the system's model lock while they read or change the
// tree (never while they wait on the service); UpdateConfig, UpdateStatus
// and the manager's connect and disconnect take it themselves, and the
// handler operations they call run with it held.
#pragma once

#include <cstdint>
#include <string>

#include "config-request.h"
#include "event-notification.h"
#include "intra-process-mutex.h"
#include "managed-object.h"
#include "ptr-array.h"

class KestAuthentication_C;
class KestController_C;
class KestSysGroup_C;

// One event of the event-log page.
struct KestEventLogMsg_S {
  std::string text;
  uint32_t severity = 0;  // 1 critical, 2 warning, 3 informational
  uint32_t time = 0;      // seconds since 1970, 0 when none
};

// The page of the server event log that the handler read last, with the
// paging values it passes to and from the service.
struct KestEventLogPage_S {
  static constexpr uint32_t kEvents = 100;
  KestEventLogMsg_S events[kEvents];
  uint16_t count = 0;  // filled slots
  uint32_t total = 0;
  uint32_t start = 0;
  uint32_t remaining = 0;
};

class KestSystem_C : public KestManagedObject_C {
 public:
  static constexpr uint32_t kNameBytes = 128;  // at most 127 characters

  KestSystem_C(KestManager_C* manager, const char* name);
  ~KestSystem_C() override;

  // A new controller numbered by the controllers before it.
  KestController_C* NewController();
  // Makes a freshly built or refreshed tree consistent: asks the handler to
  // synchronise (unless the tree is fresh), then recomputes the display
  // segments, spare protection, clustering, names of second-level arrays
  // and the display order of the arrays. Takes the model lock.
  void UpdateConfig();
  // The handler's status refresh, under the model lock.
  uint32_t UpdateStatus();
  // Deletes the controllers (with everything below) and the system's tasks.
  void DeleteConfig();
  // The task with that id in the system's task list, or null.
  KestTask_C* GetTask(uint32_t taskId) const;

  bool IsReadOnly() const { return accessMode != KEST_ACCESS_FULL; }
  bool SkipUpdate() const { return (flags & kSkipUpdate) != 0; }
  void SetSkipUpdate() { flags |= kSkipUpdate; }
  void ClrSkipUpdate() { flags &= ~kSkipUpdate; }

  const char* Name_P() const { return name; }
  void SetName(const char* text);
  uint32_t Port() const { return port; }
  void SetPort(uint32_t value) { port = value; }
  KEST_ACCESS_MODE AccessMode() const { return accessMode; }
  void SetAccessMode(KEST_ACCESS_MODE mode) { accessMode = mode; }
  KestAuthentication_C* Authentication_P() const { return authentication_P; }
  void SetAuthentication(KestAuthentication_C* auth) { authentication_P = auth; }
  // Blocks of the largest physical device on any channel (UpdateConfig).
  uint64_t LargestPhyDevice() const { return largestPhyDevice; }

  PtrArray_TC<KestController_C>& Controllers() { return controllers; }
  const PtrArray_TC<KestController_C>& Controllers() const { return controllers; }
  PtrArray_TC<KestSysGroup_C>& Groups() { return groups; }
  KestSysConfigMgr_C& ConfigMgr() { return configMgr; }
  KestEventNotificationMgr_C& EventNotificationMgr() { return notificationMgr; }
  const KestEventNotificationMgr_C& EventNotificationMgr() const { return notificationMgr; }
  KestEventLogPage_S& EventLogPage() { return eventLog; }
  const KestEventLogPage_S& EventLogPage() const { return eventLog; }

  // The lock over this system's tree (see the head of this file). Not
  // recursive.
  IntraProcessMutex_C& ModelLock() { return *modelLock_P; }

 private:
  static constexpr uint32_t kSkipUpdate = 0x1;

  void updateConfigLocked();

  uint32_t flags = 0;
  PtrArray_TC<KestSysGroup_C> groups{0, 4};
  PtrArray_TC<KestController_C> controllers{0, 4};
  KestAuthentication_C* authentication_P = nullptr;
  char name[kNameBytes];
  uint32_t port = 0;
  KEST_ACCESS_MODE accessMode = KEST_ACCESS_DEFAULT;
  uint64_t largestPhyDevice = 0;
  KestSysConfigMgr_C configMgr;
  KestEventNotificationMgr_C notificationMgr;
  KestEventLogPage_S eventLog;
  IntraProcessMutex_C* modelLock_P;
};
