// KestTvmHandler_C: the back end of the device model that talks to the I/O
// service. Each session owns one: it connects through its embedded service
// connection, builds a system's model from the service's lists (Populate),
// refreshes states (UpdateStatus), runs the configuration operations and
// reports their outcome through the system's configuration request, and
// reads the service's event log with its texts from the event text
// database.
//
// Threads. A session's request threads (connect, build, refresh, event
// log), the page generator's worker threads (the long operations) and the
// event callback, which runs on whichever thread services the socket, all
// use one handler. The handler's lock covers its connection: every remote
// call, the lists and record buffers, the last status and the event buffer
// the callback writes. It is never held while the socket is serviced
// (DoCheck) and never while a wait runs, so a poll waits at most for one
// remote exchange. Locks are always taken model lock first, handler lock
// second.
//
// The model lock (KestSystem_C::ModelLock) is held by the callers of
// Populate, UpdateStatus, SyncConfig and Disconnect. The worker operations
// take it themselves around each step that reads or changes the model and
// let it go while they wait for the service's event; after a wait they find
// their objects again by id, since a refresh may have rebuilt the tree.
// GetEventLog, SaveEventLog and ClrEventLog touch only the system's
// event-log page, which the session's page lock already keeps to one
// request at a time; they take only the handler lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "event_message.h"
#include "kest-handler.h"
#include "tvm-attachments.h"
#include "tvm-connection.h"

#include "intra-process-mutex.h"

class ZELPTcpSocket_C;

// Services the socket for that many seconds (0: only what is queued): the
// service's events reach the connection's event callback meanwhile.
void DoCheck(ZELPTcpSocket_C* socket, uint32_t seconds);

class KestTvmHandler_C : public KestHandler_C {
 public:
  // Rounds of one second a configuration operation waits for its event,
  // then rounds that let the events it causes arrive.
  static constexpr uint32_t kWaitRounds = 30;
  static constexpr uint32_t kSettleRounds = 5;
  // The event buffer's type while nothing is expected.
  static constexpr uint16_t kNoEvent = 0xFFFF;
  // Attempts of a build that the service's changes keep interrupting.
  static constexpr uint32_t kPopulateAttempts = 5;
  // Text of the lead-in of an event-log row whose text cannot be made.
  static constexpr unsigned kUnknownEventText = 244;

  // Loads the event text database (a bare name is looked for in the data
  // directory); throws EventMessageError_C when it cannot be loaded, with
  // nothing left behind.
  explicit KestTvmHandler_C(const char* eventDatabase = EventMessage_C::kDatabaseName);
  ~KestTvmHandler_C() override;

  uint32_t Connect(const char* host, const char* user, const char* password, KEST_ACCESS_MODE& access, uint32_t port,
                   KEST_TRANSPORT_MODE transport) override;
  uint32_t Disconnect(KestSystem_C* system) override;
  uint32_t Populate(KestSystem_C* system) override;
  uint32_t UpdateStatus(KestSystem_C* system) override;
  uint32_t SyncConfig(KestSystem_C* system) override;
  void CreateLogical(KestDevice_C* device, KestController_C* controller, KestSystem_C* system) override;
  void DeleteLogicals(KestController_C* controller, KestSystem_C* system) override;
  void ManageSpares(KestController_C* controller, KestDevice_C* device, KestSystem_C* system) override;
  uint32_t GetEventLog(KestSystem_C* system, Language_C language, KEST_EVENT_FILTER filter,
                       KEST_EVENT_CMD command) override;
  uint32_t ClrEventLog(KestSystem_C* system) override;
  void PauseChanIO(KestChannel_C* channel, KestSystem_C* system) override;
  void ResumeChanIO(KestChannel_C* channel, KestSystem_C* system) override;
  void AlarmEnable(KestController_C* controller, KestSystem_C* system) override;
  void AlarmDisable(KestController_C* controller, KestSystem_C* system) override;
  void AlarmSilence(KestController_C* controller, KestSystem_C* system) override;
  void AlarmTest(KestController_C* controller, KestSystem_C* system) override;
  void StartBatteryRecalibration(KestController_C* controller, KestSystem_C* system) override;
  void SetLogicalName(KestDevice_C* device, const char* name, KestSystem_C* system) override;
  void SetWriteCache(KestDevice_C* device, KEST_WRITE_CACHE setting, KestSystem_C* system) override;
  void SetReadCache(KestDevice_C* device, KEST_READ_CACHE setting, KestSystem_C* system) override;
  void HandleTaskRequests(KestTask_C* task, KestSystem_C* system) override;
  void ModifyLogical(KestDevice_C* device, KestSystem_C* system) override;
  void RescanHW(KestSystem_C* system) override;
  void SilenceEnclosureAlarm(KestDevice_C* device, KestSystem_C* system) override;
  void BlinkLED(KestDevice_C* device, KestSystem_C* system) override;
  void UnblinkAll(KestDevice_C* device, KestController_C* controller, KestSystem_C* system) override;
  void EventNotificationConfig(KestSystem_C* system, KestEventNotificationMgr_C& settings) override;
  // The same page as GetEventLog, for the page that saves the log.
  virtual uint32_t SaveEventLog(KestSystem_C* system, Language_C language, KEST_EVENT_FILTER filter,
                                KEST_EVENT_CMD command);

  // Waits up to kWaitRounds seconds for an event of that type, then
  // kSettleRounds seconds more. Takes no lock while it waits.
  void WaitForConfigChange(uint32_t eventType);

  bool IsConnected() const { return connected; }
  // For tests and measurements: the embedded connection (use it under
  // Lock() while other threads may use the handler).
  TVMConnection& Connection() { return connection; }
  IntraProcessMutex_C& Lock() { return *lock_P; }
  const EventMessage_C& EventTexts() const { return *eventDB_P; }

 private:
  // While it lives, an operation that waits for the service's events owns
  // the socket's servicing and the event buffer.
  class WaitScope {
   public:
    explicit WaitScope(KestTvmHandler_C& handler) : handler_(handler) { ++handler_.waiters; }
    ~WaitScope() { --handler_.waiters; }
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;

   private:
    KestTvmHandler_C& handler_;
  };

  // ---- reporting (every configuration operation) ----
  void reportSuccess(KestSystem_C* system);
  // The status's text into the request's message.
  void writeFailureText(KestSystem_C* system, const KestTVMErrorMap_C& status);
  // Failed or partial success, after the text (a poll that sees the state
  // reads the whole message).
  void reportFailure(KestSystem_C* system, const KestTVMErrorMap_C& status, bool partial, bool withText = true);
  // The connection's last status, taken under the lock.
  KestTVMErrorMap_C lastStatus();
  // Delivers what is queued, then marks the event buffer as waiting.
  void prepareWait();
  void resetChangeCount();
  // The socket the waits service (null when never connected).
  ZELPTcpSocket_C* socket();
  // One remote call under the lock; on failure its status in *failure.
  template <typename CALL>
  bool request(CALL call, KestTVMErrorMap_C* failure = nullptr) {
    MutexGrabber_C lock(*lock_P);
    const bool ok = call();
    if (!ok && failure != nullptr) *failure = connection.m_lastStatus;
    return ok;
  }

  // ---- operations ----
  void alarm(KestController_C* controller, KestSystem_C* system, uint32_t action, int enabledAfter);
  // write or read < 0: the device's current setting.
  void setCache(KestDevice_C* device, int write, int read, KestSystem_C* system);
  void handleNewTask(KestTask_C* task, KestSystem_C* system, uint32_t& done, uint32_t& failed);
  void handleTaskChanges(KestSystem_C* system, uint32_t& done, uint32_t& failed);
  void reloadTasks(KestSystem_C* system);
  uint32_t eventLog(KestSystem_C* system, const Language_C& language, KEST_EVENT_FILTER filter, KEST_EVENT_CMD command);
  std::string eventText(const UISERVERLOG& record, const Language_C& language);

  TVMConnection connection;
  std::atomic<bool> connected{false};
  std::unique_ptr<EventMessage_C> eventDB_P;
  std::unique_ptr<IntraProcessMutex_C> lock_P;
  std::atomic<int> waiters{0};
};
