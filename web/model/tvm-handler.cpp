// The service-backed handler: construction, connection, the lock, the wait
// for the service's events, the reporting pattern and the operations that
// send one request each.
#include "tvm-handler.h"

#include "channel.h"
#include "controller.h"
#include "device.h"
#include "intra-process-mutex.h"
#include "kest-debug.h"
#include "kest-system.h"
#include "model-lists.h"
#include "tvm-records.h"
#include "tvm-status.h"
#include "zelp_socket.h"

namespace {

// HbaAlarm actions.
constexpr uint32_t kAlarmOn = 0, kAlarmOff = 1, kAlarmSilence = 2, kAlarmTest = 3;
// BlinkLight kinds.
constexpr uint32_t kBlinkOne = 1, kBlinkStop = 2;
constexpr int kLeaveAlarm = -1;
// The service's events the operations wait for.
constexpr uint32_t kConfigChangedEvent = 5;
// Seconds a paused channel stays paused before the handler resumes it.
constexpr uint32_t kPauseSeconds = 5;

// Under the model lock: the object's id while the tree still holds it, and
// one word of its attachment; 0 (and the word untouched) when the object or
// its attachment is gone.
template <typename T, typename INFO>
uint32_t AttachedWord(KestSystem_C* system, T* object, INFO* (*infoOf)(const T*), uint32_t INFO::*field,
                      uint32_t& word) {
  MutexGrabber_C model(system->ModelLock());
  const uint32_t id = tvmlist::IdOf(system, object);
  const INFO* info = id != 0 ? infoOf(object) : nullptr;
  if (info == nullptr) return 0;
  word = info->*field;
  return id;
}

uint8_t WritePolicy(int write) { return static_cast<uint8_t>(write == KEST_WRITE_CACHE_OFF ? 3 : write == KEST_WRITE_CACHE_ON ? 4 : 5); }
uint8_t ReadPolicy(int read) { return read == KEST_READ_CACHE_ON ? 0x20 : 0x10; }

}  // namespace

void DoCheck(ZELPTcpSocket_C* socket, uint32_t seconds) {
  if (socket != nullptr) socket->Check(seconds);
}

KestTvmHandler_C::KestTvmHandler_C(const char* eventDatabase)
    : eventDB_P(new EventMessage_C(eventDatabase)), lock_P(IntraProcessMutex_C::Alloc()) {
  connection.m_eventLock = lock_P.get();
}

KestTvmHandler_C::~KestTvmHandler_C() = default;

// ---- connection -------------------------------------------------------------

uint32_t KestTvmHandler_C::Connect(const char* host, const char* user, const char* password, KEST_ACCESS_MODE& access,
                                   uint32_t port, KEST_TRANSPORT_MODE) {
  odebug << "Connecting to Torvane" << std::endl;
  bool ok;
  {
    MutexGrabber_C lock(*lock_P);
    ok = connection.ConnectTorvane(host, user, password, access, port);
  }
  connected = ok;
  if (ok) return KEST_HANDLER_OK;
  odebug << "FAILED TO CONNECT TO TORVANE!" << std::endl;
  return KEST_HANDLER_FAILED;
}

uint32_t KestTvmHandler_C::Disconnect(KestSystem_C*) {
  MutexGrabber_C lock(*lock_P);
  connection.DisconnectTorvane();
  return KEST_HANDLER_OK;
}

uint32_t KestTvmHandler_C::SyncConfig(KestSystem_C* system) {
  system->DeleteConfig();
  return Populate(system);
}

void KestTvmHandler_C::EventNotificationConfig(KestSystem_C* system, KestEventNotificationMgr_C&) {
  bool ok;
  {
    MutexGrabber_C model(system->ModelLock());
    MutexGrabber_C lock(*lock_P);
    ok = connection.SetNotifierConfig(system);
  }
  if (ok) system->ConfigMgr().SetSuccess();
  else system->ConfigMgr().SetFailed();
}

// ---- waits and reporting ------------------------------------------------------

ZELPTcpSocket_C* KestTvmHandler_C::socket() {
  MutexGrabber_C lock(*lock_P);
  return connection.m_socket;
}

void KestTvmHandler_C::prepareWait() {
  // Events that arrived before the request must not end its wait.
  DoCheck(socket(), 0);
  MutexGrabber_C lock(*lock_P);
  connection.m_event.eventType = kNoEvent;
  connection.m_eventTypesSeen = 0;
}

void KestTvmHandler_C::WaitForConfigChange(uint32_t eventType) {
  ZELPTcpSocket_C* s = socket();
  for (uint32_t round = 0; round < kWaitRounds; ++round) {
    DoCheck(s, 1);
    MutexGrabber_C lock(*lock_P);
    // The expected event may have been followed by another in the same
    // round: the buffer holds only the last.
    const bool seen = eventType < 32 && (connection.m_eventTypesSeen & (1u << eventType)) != 0;
    if (connection.m_event.eventType == eventType || seen) break;
  }
  for (uint32_t round = 0; round < kSettleRounds; ++round) {
    {
      MutexGrabber_C lock(*lock_P);
      connection.m_event.eventType = kNoEvent;
    }
    DoCheck(s, 1);
  }
}

void KestTvmHandler_C::resetChangeCount() {
  MutexGrabber_C lock(*lock_P);
  connection.m_configChangeCount = 0;
}

KestTVMErrorMap_C KestTvmHandler_C::lastStatus() {
  MutexGrabber_C lock(*lock_P);
  return connection.m_lastStatus;
}

void KestTvmHandler_C::reportSuccess(KestSystem_C* system) { system->ConfigMgr().SetSuccess(); }

void KestTvmHandler_C::writeFailureText(KestSystem_C* system, const KestTVMErrorMap_C& status) {
  VStream_C& message = system->ConfigMgr().Message();
  message << status;
  message.Terminate();
  odebug << "Got Error, string: " << (message.Buffer_P() != nullptr ? message.Buffer_P() : "") << std::endl;
}

void KestTvmHandler_C::reportFailure(KestSystem_C* system, const KestTVMErrorMap_C& status, bool partial,
                                     bool withText) {
  if (withText) writeFailureText(system, status);
  // The state last: a poll that sees it reads the whole message.
  KestSysConfigMgr_C& request = system->ConfigMgr();
  if (partial) request.SetPartialSuccess();
  else request.SetFailed();
}

// ---- operations of one request ---------------------------------------------------

void KestTvmHandler_C::alarm(KestController_C* controller, KestSystem_C* system, uint32_t action, int enabledAfter) {
  uint32_t index = 0;
  const uint32_t id = AttachedWord(system, controller, TVMCtrlInfo, &KestTVMCtrlInfo_C::index, index);
  KestTVMErrorMap_C failure;
  const bool ok = id != 0 && request([&] { return connection.HbaAlarm(index, action); }, &failure);
  MutexGrabber_C model(system->ModelLock());
  if (enabledAfter != kLeaveAlarm) {
    if (KestController_C* c = tvmlist::FindController(system, id)) {
      // A failed change leaves the alarm as it was before.
      const bool enabled = ok ? enabledAfter != 0 : enabledAfter == 0;
      if (enabled) c->SetAlarmEnabled();
      else c->ClrAlarmEnabled();
    }
  }
  if (ok) reportSuccess(system);
  else reportFailure(system, failure, false);
}

void KestTvmHandler_C::AlarmEnable(KestController_C* controller, KestSystem_C* system) {
  alarm(controller, system, kAlarmOn, 1);
}
void KestTvmHandler_C::AlarmDisable(KestController_C* controller, KestSystem_C* system) {
  alarm(controller, system, kAlarmOff, 0);
}
void KestTvmHandler_C::AlarmSilence(KestController_C* controller, KestSystem_C* system) {
  alarm(controller, system, kAlarmSilence, kLeaveAlarm);
}
void KestTvmHandler_C::AlarmTest(KestController_C* controller, KestSystem_C* system) {
  alarm(controller, system, kAlarmTest, kLeaveAlarm);
}

void KestTvmHandler_C::StartBatteryRecalibration(KestController_C* controller, KestSystem_C* system) {
  uint32_t index = 0;
  const bool known = AttachedWord(system, controller, TVMCtrlInfo, &KestTVMCtrlInfo_C::index, index) != 0;
  KestTVMErrorMap_C failure;
  if (known && request([&] { return connection.ReconditionBattery(index); }, &failure)) reportSuccess(system);
  else reportFailure(system, failure, false);
}

void KestTvmHandler_C::SilenceEnclosureAlarm(KestDevice_C* device, KestSystem_C* system) {
  uint32_t handle = 0;
  const bool known = AttachedWord(system, device, TVMDevInfo, &KestTVMDevInfo_C::physicalHandle, handle) != 0;
  if (known && request([&] { return connection.EnclosureControl(handle); })) reportSuccess(system);
  else reportFailure(system, KestTVMErrorMap_C(), false, false);
}

void KestTvmHandler_C::SetLogicalName(KestDevice_C* device, const char* name, KestSystem_C* system) {
  uint32_t index = 0;
  const uint32_t id = AttachedWord(system, device, TVMDevInfo, &KestTVMDevInfo_C::logicalIndex, index);
  KestTVMErrorMap_C failure;
  const bool ok = id != 0 && request([&] { return connection.RenameArray(index, name); }, &failure);
  MutexGrabber_C model(system->ModelLock());
  if (!ok) {
    reportFailure(system, failure, false);
    return;
  }
  if (KestDevice_C* d = tvmlist::FindDevice(system, id)) {
    d->SetName(name);
    d->SetNameChange();
  }
  reportSuccess(system);
}

void KestTvmHandler_C::setCache(KestDevice_C* device, int write, int read, KestSystem_C* system) {
  uint32_t index = 0;
  bool known = false;
  {
    MutexGrabber_C model(system->ModelLock());
    const KestTVMDevInfo_C* info = tvmlist::IdOf(system, device) != 0 ? TVMDevInfo(device) : nullptr;
    known = info != nullptr;
    if (known) {
      index = info->logicalIndex;
      if (write < 0) write = device->WriteCache();
      if (read < 0) read = device->ReadCache();
    }
  }
  // The same policy byte for every kind of array record; the record's type
  // tells the service which kind it names.
  const uint8_t policy = static_cast<uint8_t>(ReadPolicy(read) | WritePolicy(write));
  KestTVMErrorMap_C failure;
  const bool ok = known && request(
                               [&] {
                                 return connection.GetLogInfo(index) &&
                                        connection.SetCacheInfo(index, policy,
                                                                KestTvmRecord_C(connection.m_logRecord).Type());
                               },
                               &failure);
  if (ok) reportSuccess(system);
  else reportFailure(system, failure, false);
}

void KestTvmHandler_C::SetWriteCache(KestDevice_C* device, KEST_WRITE_CACHE setting, KestSystem_C* system) {
  setCache(device, static_cast<int>(setting), -1, system);
}

void KestTvmHandler_C::SetReadCache(KestDevice_C* device, KEST_READ_CACHE setting, KestSystem_C* system) {
  setCache(device, -1, static_cast<int>(setting), system);
}

void KestTvmHandler_C::BlinkLED(KestDevice_C* device, KestSystem_C* system) {
  uint32_t handle = 0;
  const uint32_t id = AttachedWord(system, device, TVMDevInfo, &KestTVMDevInfo_C::physicalHandle, handle);
  const bool ok = id != 0 && request([&] { return connection.BlinkLight(handle, kBlinkOne, 0); });
  MutexGrabber_C model(system->ModelLock());
  if (KestDevice_C* d = tvmlist::FindDevice(system, id)) {
    if (ok) d->SetBlinking();
    else d->ClrBlinking();
  }
  if (ok) reportSuccess(system);
  else reportFailure(system, KestTVMErrorMap_C(), false, false);
}

void KestTvmHandler_C::UnblinkAll(KestDevice_C*, KestController_C* controller, KestSystem_C* system) {
  struct Blinking {
    uint32_t id;
    uint32_t handle;
  };
  std::vector<Blinking> blinking;
  {
    MutexGrabber_C model(system->ModelLock());
    if (tvmlist::IdOf(system, controller) != 0) {
      tvmlist::ForEachDisk(controller, [&](KestDevice_C* d) {
        const KestTVMDevInfo_C* info = TVMDevInfo(d);
        if (info != nullptr && d->IsBlinking() && d->DeviceKind() == KEST_DEVICE_DISK &&
            d->MediaKind() == KEST_MEDIA_FIXED)
          blinking.push_back({d->ObjectId(), info->physicalHandle});
      });
    }
  }
  bool allDone = true;
  std::vector<uint32_t> stopped;
  for (const Blinking& b : blinking) {
    if (request([&] { return connection.BlinkLight(b.handle, kBlinkStop, 0); })) stopped.push_back(b.id);
    else allDone = false;
  }
  MutexGrabber_C model(system->ModelLock());
  for (uint32_t id : stopped)
    if (KestDevice_C* d = tvmlist::FindDevice(system, id)) d->ClrBlinking();
  if (allDone) reportSuccess(system);
  else reportFailure(system, KestTVMErrorMap_C(), false, false);
}

void KestTvmHandler_C::PauseChanIO(KestChannel_C* channel, KestSystem_C* system) {
  const WaitScope scope(*this);
  uint32_t handle = 0;
  const uint32_t id = AttachedWord(system, channel, TVMChanInfo, &KestTVMChanInfo_C::handle, handle);
  KestTVMErrorMap_C failure;
  // The request names the channel by its own handle.
  if (id == 0 || !request([&] { return connection.PauseIO(handle); }, &failure)) {
    reportFailure(system, failure, false);
    return;
  }
  {
    MutexGrabber_C model(system->ModelLock());
    if (KestChannel_C* c = tvmlist::FindChannel(system, id)) c->SetIOPaused();
    reportSuccess(system);
  }
  DoCheck(socket(), kPauseSeconds);
  KestChannel_C* paused = nullptr;
  {
    MutexGrabber_C model(system->ModelLock());
    paused = tvmlist::FindChannel(system, id);
  }
  ResumeChanIO(paused, system);
}

void KestTvmHandler_C::ResumeChanIO(KestChannel_C* channel, KestSystem_C* system) {
  MutexGrabber_C model(system->ModelLock());
  if (tvmlist::IdOf(system, channel) != 0) channel->ClrIOPaused();
  reportSuccess(system);
}

void KestTvmHandler_C::RescanHW(KestSystem_C* system) {
  const WaitScope scope(*this);
  prepareWait();
  KestTVMErrorMap_C failure;
  if (!request([&] { return connection.RescanSCSI(); }, &failure)) {
    reportFailure(system, failure, false);
    return;
  }
  WaitForConfigChange(kConfigChangedEvent);
  reportSuccess(system);
}
