/*
 * Supplies the behaviour a back end inherits for operations it leaves alone. The calls that return
 * a code answer KEST_HANDLER_OK and do nothing, while the void operations go through Refuse and
 * fail the request held by the system's configuration manager. A caller of a void operation
 * therefore learns the outcome from that request, not from the call.
 */
#include "kest-handler.h"

#include "kest-system.h"
#include "stream-properties.h"

// The message is written before the state is stored: a poll that sees the
// failed state then reads the whole text.
void KestHandler_C::Refuse(KestSystem_C* system) {
  // Without a system there is no request to fail, so the refusal leaves no trace.
  if (system == nullptr) return;
  KestSysConfigMgr_C& request = system->ConfigMgr();
  // The text is passed as a resource id, not as literal words.
  request.Message() << ResourceID_C(kRefusalText);
  request.SetFailed();
}

// Gives KestSystem_C::UpdateStatus the same answer as it returns when there is no handler at all.
uint32_t KestHandler_C::UpdateStatus(KestSystem_C*) { return KEST_HANDLER_OK; }
// OK here says only that nothing failed; no entries are fetched and the filter and command are not
// looked at.
uint32_t KestHandler_C::GetEventLog(KestSystem_C*, Language_C, KEST_EVENT_FILTER, KEST_EVENT_CMD) {
  return KEST_HANDLER_OK;
}
uint32_t KestHandler_C::ClrEventLog(KestSystem_C*) { return KEST_HANDLER_OK; }

// From here on only the system argument is used. Device, controller, channel and task pointers are
// not read, so null in them makes no difference to a refusal.
void KestHandler_C::CreateLogical(KestDevice_C*, KestController_C*, KestSystem_C* system) { Refuse(system); }
void KestHandler_C::DeleteLogicals(KestController_C*, KestSystem_C* system) { Refuse(system); }
void KestHandler_C::ManageSpares(KestController_C*, KestDevice_C*, KestSystem_C* system) { Refuse(system); }
void KestHandler_C::PauseChanIO(KestChannel_C*, KestSystem_C* system) { Refuse(system); }
void KestHandler_C::ResumeChanIO(KestChannel_C*, KestSystem_C* system) { Refuse(system); }
void KestHandler_C::AlarmEnable(KestController_C*, KestSystem_C* system) { Refuse(system); }
void KestHandler_C::AlarmDisable(KestController_C*, KestSystem_C* system) { Refuse(system); }
void KestHandler_C::AlarmSilence(KestController_C*, KestSystem_C* system) { Refuse(system); }
void KestHandler_C::AlarmTest(KestController_C*, KestSystem_C* system) { Refuse(system); }
void KestHandler_C::StartBatteryRecalibration(KestController_C*, KestSystem_C* system) { Refuse(system); }
void KestHandler_C::SetLogicalName(KestDevice_C*, const char*, KestSystem_C* system) { Refuse(system); }
void KestHandler_C::SetWriteCache(KestDevice_C*, KEST_WRITE_CACHE, KestSystem_C* system) { Refuse(system); }
void KestHandler_C::SetReadCache(KestDevice_C*, KEST_READ_CACHE, KestSystem_C* system) { Refuse(system); }
void KestHandler_C::HandleTaskRequests(KestTask_C*, KestSystem_C* system) { Refuse(system); }
void KestHandler_C::ModifyLogical(KestDevice_C*, KestSystem_C* system) { Refuse(system); }
void KestHandler_C::RescanHW(KestSystem_C* system) { Refuse(system); }
void KestHandler_C::SilenceEnclosureAlarm(KestDevice_C*, KestSystem_C* system) { Refuse(system); }
void KestHandler_C::BlinkLED(KestDevice_C*, KestSystem_C* system) { Refuse(system); }
void KestHandler_C::InvertedBlinkLED(KestDevice_C*, KestSystem_C* system) { Refuse(system); }
void KestHandler_C::UnblinkAll(KestDevice_C*, KestController_C*, KestSystem_C* system) { Refuse(system); }
// The settings object is left untouched, so its change bits are still set after a refusal.
void KestHandler_C::EventNotificationConfig(KestSystem_C* system, KestEventNotificationMgr_C&) { Refuse(system); }
