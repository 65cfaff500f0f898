// KestHandler_C: the back end of the device model. The manager, the pages
// and the page generator's worker threads ask it for a connection, a model
// build, a status refresh and every configuration operation. Operations a
// back end does not override fail the system's current configuration request
// with a fixed text, so a back end may offer a subset and the pages still
// report the refusal in words.
//
// KestHandlerAttachment_C is the base of the per-object data a back end
// hangs on managed objects and tasks; the object owns it.
#pragma once

#include <cstdint>

#include "kest-types.h"
#include "language.h"

class KestChannel_C;
class KestController_C;
class KestDevice_C;
class KestEventNotificationMgr_C;
class KestManagedObject_C;
class KestManager_C;
class KestSystem_C;
class KestTask_C;

class KestHandlerAttachment_C {
 public:
  explicit KestHandlerAttachment_C(uint32_t id) : id_(id) {}
  virtual ~KestHandlerAttachment_C() = default;
  KestHandlerAttachment_C(const KestHandlerAttachment_C&) = delete;
  KestHandlerAttachment_C& operator=(const KestHandlerAttachment_C&) = delete;

  // The back end's identifier of the object, as given to the constructor.
  uint32_t Id() const { return id_; }
  // The object or task it is attached to (set by their Attach).
  KestManagedObject_C* Object_P() const { return object_P; }
  KestTask_C* Task_P() const { return task_P; }
  void SetObject(KestManagedObject_C* object) { object_P = object; }
  void SetTask(KestTask_C* task) { task_P = task; }

 private:
  uint32_t id_;
  KestManagedObject_C* object_P = nullptr;
  KestTask_C* task_P = nullptr;
};

class KestHandler_C {
 public:
  // The text a refused operation writes into the request's message.
  static constexpr unsigned kRefusalText = 395;

  KestHandler_C() = default;
  virtual ~KestHandler_C() = default;
  KestHandler_C(const KestHandler_C&) = delete;
  KestHandler_C& operator=(const KestHandler_C&) = delete;

  // The access mode is passed in as asked for and may be lowered.
  virtual uint32_t Connect(const char* host, const char* user, const char* password, KEST_ACCESS_MODE& access,
                           uint32_t port, KEST_TRANSPORT_MODE transport) = 0;
  virtual uint32_t Disconnect(KestSystem_C* system) = 0;
  // Builds the system's tree; 0 when built.
  virtual uint32_t Populate(KestSystem_C* system) = 0;
  virtual uint32_t UpdateStatus(KestSystem_C* system);
  // Brings the system's tree up to date with the service.
  virtual uint32_t SyncConfig(KestSystem_C* system) = 0;

  // Configuration operations: each reports through the system's request
  // state and message.
  virtual void CreateLogical(KestDevice_C* device, KestController_C* controller, KestSystem_C* system);
  virtual void DeleteLogicals(KestController_C* controller, KestSystem_C* system);
  virtual void ManageSpares(KestController_C* controller, KestDevice_C* device, KestSystem_C* system);
  virtual uint32_t GetEventLog(KestSystem_C* system, Language_C language, KEST_EVENT_FILTER filter,
                               KEST_EVENT_CMD command);
  virtual uint32_t ClrEventLog(KestSystem_C* system);
  virtual void PauseChanIO(KestChannel_C* channel, KestSystem_C* system);
  virtual void ResumeChanIO(KestChannel_C* channel, KestSystem_C* system);
  virtual void AlarmEnable(KestController_C* controller, KestSystem_C* system);
  virtual void AlarmDisable(KestController_C* controller, KestSystem_C* system);
  virtual void AlarmSilence(KestController_C* controller, KestSystem_C* system);
  virtual void AlarmTest(KestController_C* controller, KestSystem_C* system);
  virtual void StartBatteryRecalibration(KestController_C* controller, KestSystem_C* system);
  virtual void SetLogicalName(KestDevice_C* device, const char* name, KestSystem_C* system);
  virtual void SetWriteCache(KestDevice_C* device, KEST_WRITE_CACHE setting, KestSystem_C* system);
  virtual void SetReadCache(KestDevice_C* device, KEST_READ_CACHE setting, KestSystem_C* system);
  virtual void HandleTaskRequests(KestTask_C* task, KestSystem_C* system);
  virtual void ModifyLogical(KestDevice_C* device, KestSystem_C* system);
  virtual void RescanHW(KestSystem_C* system);
  virtual void SilenceEnclosureAlarm(KestDevice_C* device, KestSystem_C* system);
  virtual void BlinkLED(KestDevice_C* device, KestSystem_C* system);
  virtual void InvertedBlinkLED(KestDevice_C* device, KestSystem_C* system);
  virtual void UnblinkAll(KestDevice_C* device, KestController_C* controller, KestSystem_C* system);
  virtual void EventNotificationConfig(KestSystem_C* system, KestEventNotificationMgr_C& settings);

  // The manager this handler is attached to (KestManager_C::Attach).
  KestManager_C* Manager_P() const { return manager_P; }

 protected:
  // Fails the system's request with the refusal text.
  static void Refuse(KestSystem_C* system);

 private:
  friend class KestManager_C;
  KestManager_C* manager_P = nullptr;
};
