// The short actions of the property tabs and task views: a channel's I/O
// paused and resumed, the controller's alarm and battery, the enclosure
// alarm, drive identification, the notification settings and task
// requests. Most ask the handler at once, which ends the request; pause,
// resume and task requests run as background jobs. The handler's
// operations take the model lock themselves, so it is held only while an
// action reads or changes the model.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "action-lists.h"
#include "browser-application.h"
#include "channel.h"
#include "clock.h"
#include "controller.h"
#include "device.h"
#include "html-markup.h"
#include "intra-process-mutex.h"
#include "kest-content.h"
#include "kest-handler.h"
#include "kest-manager.h"
#include "kest-system.h"
#include "model-lists.h"
#include "segment.h"

namespace {

// What an alarm action needs of the alarm before it asks.
enum AlarmNeed { kAnyAlarm, kAlarmOff, kAlarmOn };

// The task a task word makes on a physical and on a logical device (0: none).
struct TaskKind_S {
  const char* word;
  uint32_t physical;
  uint32_t logical;
};
constexpr TaskKind_S kTaskKinds[] = {
    {"verify", 500, 400},
    {"verifyfix", 501, 401},
    {"clear", 502, 403},
    {"rebuild", 0, 402},
};

constexpr const char kNoNewTask[] = "0";
constexpr uint32_t kMostPriority = KEST_PRIORITY_HIGH;
constexpr unsigned long kPriorityBase = 10;  // a "prior" entry of 10 + p asks priority p
constexpr size_t kEntryWordChars = 5;        // "abort", "prior"
constexpr int64_t kHourSeconds = 3600, kMinuteSeconds = 60, kDaySeconds = 86400;
constexpr int64_t kWeekSeconds = 7 * kDaySeconds;
constexpr uint32_t kNoon = 12, kLastHour = 23, kLastMinute = 59, kLastDay = 6;

// The notification form's fields.
constexpr size_t kMostAddressChars = 64;
constexpr uint32_t kMostPort = KestEventNotificationMgr_C::kMaxSmtpPort;
constexpr unsigned long kMostFilter = KEST_NOTIFY_ALL;
constexpr const char* kAddressFields[] = {"smtpserver", "bouncemail", "email0", "email1", "email2"};

bool isDiskOfOrdinaryMedia(const KestDevice_C* device) {
  return device->DeviceKind() == KEST_DEVICE_DISK && device->MediaKind() == KEST_MEDIA_FIXED;
}

KEST_EVENT_NOTIFICATION_FILTER_T filterOf(unsigned long value) {
  return static_cast<KEST_EVENT_NOTIFICATION_FILTER_T>(value > kMostFilter ? 0 : value);
}

std::string numbered(const char* word, uint32_t i) { return word + std::to_string(i); }

// The start of a task scheduled for a weekday, an hour of a half of the day
// and a minute: the next such time from now, to the second of now. Counted
// in 64 bits.
int64_t scheduledStart(unsigned long hourPosted, unsigned long minutePosted, unsigned long dayPosted,
                       unsigned long half) {
  int64_t hour = static_cast<int64_t>(hourPosted);
  if (half == 0 && hour == kNoon) hour = 0;
  if (half == 1 && hour != kNoon) hour += kNoon;
  hour = std::min<int64_t>(hour, kLastHour);
  const int64_t minute = std::min<int64_t>(static_cast<int64_t>(minutePosted), kLastMinute);
  const int64_t day = std::min<int64_t>(static_cast<int64_t>(dayPosted), kLastDay);
  const std::time_t now = clk::now();
  const std::tm local = clk::localTime(now);
  const int64_t t = hour * kHourSeconds + minute * kMinuteSeconds;
  const int64_t c = local.tm_hour * kHourSeconds + local.tm_min * kMinuteSeconds;
  int64_t start = static_cast<int64_t>(now) + (t - c);
  const int64_t weekday = local.tm_wday;
  if (weekday == day && t <= c) start += kWeekSeconds;
  else if (weekday < day) start += (day - weekday) * kDaySeconds;
  else if (weekday > day) start += (7 - (weekday - day)) * kDaySeconds;
  return start;
}

// The task number of an entry named word + digits; false for any other
// name (a number beyond 32 bits names no task: 0).
bool entryTask(const char* name, const char* word, uint32_t& task) {
  if (std::strncmp(name, word, kEntryWordChars) != 0) return false;
  const char* digits = name + kEntryWordChars;
  uint64_t n = 0;
  if (!KestParseListNumber(digits, digits + std::strlen(digits), n)) return false;
  task = n <= std::numeric_limits<uint32_t>::max() ? static_cast<uint32_t>(n) : 0;
  return true;
}

}  // namespace

KestManagedObject_C* KestFullContent_C::PostedObject() { return manager_P->GetObject(GetFormNum("kestId", 0)); }

// ---- channels --------------------------------------------------------------------

void KestFullContent_C::PauseChanIO() {
  KestSysConfigMgr_C& request = BeginRequest(KEST_REQUEST_PAUSE_IO);
  MutexGrabber_C model(system_P->ModelLock());
  KestManagedObject_C* object = PostedObject();
  if (object == nullptr || object->ObjectType() != KEST_OBJ_CHANNEL) return Refuse(KEST_REFUSE_NOT_CHANNEL);
  auto* channel = static_cast<KestChannel_C*>(object);
  if (channel->IsIOPaused()) return Refuse(KEST_REFUSE_ALREADY_PAUSED);
  request.SetAccepted();
  StartPauseIOThread(channel);
}

void KestFullContent_C::ResumeChanIO() {
  KestSysConfigMgr_C& request = BeginRequest(KEST_REQUEST_RESUME_IO);
  MutexGrabber_C model(system_P->ModelLock());
  KestManagedObject_C* object = PostedObject();
  if (object == nullptr || object->ObjectType() != KEST_OBJ_CHANNEL) return Refuse(KEST_REFUSE_NOT_CHANNEL);
  auto* channel = static_cast<KestChannel_C*>(object);
  if (!channel->IsIOPaused()) return Refuse(KEST_REFUSE_NOT_PAUSED);
  request.SetAccepted();
  StartResumeIOThread(channel);
}

// ---- the controller's alarm and battery ---------------------------------------------

namespace {

// The posted controller and whether it passes the alarm's test; the
// refusal when it does not.
KEST_REFUSAL alarmRefusal(const KestController_C* controller, AlarmNeed need) {
  if (controller == nullptr) return KEST_REFUSE_NO_CONTROLLER;
  if (need == kAlarmOff && controller->IsAlarmEnabled()) return KEST_REFUSE_ALARM_ENABLED;
  if (need == kAlarmOn && !controller->IsAlarmEnabled()) return KEST_REFUSE_ALARM_DISABLED;
  return KEST_REFUSAL_COUNT;
}

}  // namespace

void KestFullContent_C::RunControllerAction(KEST_REQUEST_TYPE type, uint32_t need,
                                             void (KestHandler_C::*operation)(KestController_C*, KestSystem_C*)) {
  BeginRequest(type);
  KestController_C* controller = nullptr;
  {
    MutexGrabber_C model(system_P->ModelLock());
    controller = manager_P->GetController(GetFormNum("kestId", 0));
    KEST_REFUSAL refusal = alarmRefusal(controller, static_cast<AlarmNeed>(need));
    if (refusal == KEST_REFUSAL_COUNT && type == KEST_REQUEST_BATTERY_RECAL && !controller->Battery().IsInstalled())
      refusal = KEST_REFUSE_NO_BATTERY;
    if (refusal != KEST_REFUSAL_COUNT) return Refuse(refusal);
  }
  (manager_P->Handler_P()->*operation)(controller, system_P);
}

void KestFullContent_C::AlarmEnable() {
  RunControllerAction(KEST_REQUEST_ALARM_ENABLE, kAlarmOff, &KestHandler_C::AlarmEnable);
}

void KestFullContent_C::AlarmDisable() {
  RunControllerAction(KEST_REQUEST_ALARM_DISABLE, kAlarmOn, &KestHandler_C::AlarmDisable);
}

void KestFullContent_C::AlarmSilence() {
  RunControllerAction(KEST_REQUEST_ALARM_SILENCE, kAnyAlarm, &KestHandler_C::AlarmSilence);
}

void KestFullContent_C::AlarmTest() {
  RunControllerAction(KEST_REQUEST_ALARM_TEST, kAnyAlarm, &KestHandler_C::AlarmTest);
}

void KestFullContent_C::StartBatteryRecalibration() {
  RunControllerAction(KEST_REQUEST_BATTERY_RECAL, kAnyAlarm, &KestHandler_C::StartBatteryRecalibration);
}

// ---- devices ---------------------------------------------------------------------

void KestFullContent_C::SilenceEnclosureAlarm() {
  BeginRequest(KEST_REQUEST_ENC_SILENCE);
  KestDevice_C* device = nullptr;
  {
    MutexGrabber_C model(system_P->ModelLock());
    KestManagedObject_C* object = PostedObject();
    if (object == nullptr || object->ObjectType() != KEST_OBJ_PHYSICAL) return Refuse(KEST_REFUSE_NO_OBJECT);
    device = static_cast<KestDevice_C*>(object);
    if (!device->ExposesEnclosure()) return Refuse(KEST_REFUSE_NO_ENCLOSURE);
  }
  manager_P->Handler_P()->SilenceEnclosureAlarm(device, system_P);
}

void KestFullContent_C::BlinkLED() {
  BeginRequest(KEST_REQUEST_BLINK_LED);
  // The disks to blink: the device itself, or every disk an array lies on,
  // through its legs too.
  std::vector<KestDevice_C*> disks;
  {
    MutexGrabber_C model(system_P->ModelLock());
    KestManagedObject_C* object = PostedObject();
    if (object == nullptr) return Refuse(KEST_REFUSE_NO_OBJECT);
    const KEST_OBJECT_T type = object->ObjectType();
    if (type == KEST_OBJ_PHYSICAL && isDiskOfOrdinaryMedia(static_cast<KestDevice_C*>(object))) {
      disks.push_back(static_cast<KestDevice_C*>(object));
    } else if (type == KEST_OBJ_LOGICAL) {
      KestForEach(static_cast<KestDevice_C*>(object)->Components(), [&](KestSegment_C* segment) {
        KestDevice_C* host = segment->Host_P();
        if (host->IsPhysical()) disks.push_back(host);
        else KestForEach(host->Components(), [&](KestSegment_C* inner) {
          if (inner->Host_P()->IsPhysical()) disks.push_back(inner->Host_P());
        });
      });
    }
    // An array without disks has nothing to blink either.
    if (disks.empty()) return Refuse(KEST_REFUSE_CANNOT_BLINK);
  }
  // Each call ends the request; the last one's outcome stands.
  for (KestDevice_C* disk : disks) manager_P->Handler_P()->BlinkLED(disk, system_P);
}

void KestFullContent_C::InvertedBlinkLED() {
  BeginRequest(KEST_REQUEST_INV_BLINK_LED);
  KestDevice_C* device = nullptr;
  {
    MutexGrabber_C model(system_P->ModelLock());
    KestManagedObject_C* object = PostedObject();
    if (object == nullptr) return Refuse(KEST_REFUSE_NO_OBJECT);
    if (object->ObjectType() != KEST_OBJ_PHYSICAL) return Refuse(KEST_REFUSE_CANNOT_BLINK);
    device = static_cast<KestDevice_C*>(object);
    if (!isDiskOfOrdinaryMedia(device)) return Refuse(KEST_REFUSE_CANNOT_BLINK);
  }
  manager_P->Handler_P()->InvertedBlinkLED(device, system_P);
}

void KestFullContent_C::UnblinkAll() {
  BeginRequest(KEST_REQUEST_UNBLINK_ALL);
  KestDevice_C* device = nullptr;
  {
    MutexGrabber_C model(system_P->ModelLock());
    KestManagedObject_C* object = PostedObject();
    if (object == nullptr) return Refuse(KEST_REFUSE_NO_OBJECT);
    if (object->ObjectType() != KEST_OBJ_PHYSICAL && object->ObjectType() != KEST_OBJ_LOGICAL)
      return Refuse(KEST_REFUSE_CANNOT_BLINK);
    device = static_cast<KestDevice_C*>(object);
  }
  // A disk's controller is its channel's, an array's its own.
  manager_P->Handler_P()->UnblinkAll(device, device->Controller_P(), system_P);
}

// ---- notification settings --------------------------------------------------------

bool KestFullContent_C::CheckNotificationForm() {
  // Every address reaches the notifier's configuration and a mail's
  // dialogue: no line breaks or control characters, none longer than the
  // form's field. Nothing is kept when one is refused.
  for (const char* field : kAddressFields) {
    const char* value = GetFormStr(field, "");
    if (std::strlen(value) > kMostAddressChars || KestHasControlCharacter(value)) {
      Refuse(KEST_REFUSE_ADDRESS);
      return false;
    }
  }
  const unsigned long port = GetFormNum("smtpport", KestEventNotificationMgr_C::kDefaultSmtpPort);
  if (port == 0 || port > kMostPort) {
    Refuse(KEST_REFUSE_PORT);
    return false;
  }
  return true;
}

void KestFullContent_C::EventNotificationConfig() {
  KestSysConfigMgr_C& request = BeginRequest(KEST_REQUEST_EN_CONFIG);
  KestEventNotificationMgr_C& settings = system_P->EventNotificationMgr();
  {
    MutexGrabber_C model(system_P->ModelLock());
    if (!CheckNotificationForm()) return;
    settings.ClrChangeFlags();
    settings.SetSystemLogFilter(filterOf(GetFormNum("syslogfilter", 0)));
    settings.SetPopupFilter(filterOf(GetFormNum("popupfilter", 0)));
    if (std::strcmp(GetFormStr("popupsound", ""), "yes") == 0) settings.SetPopupSoundOn();
    else settings.ClrPopupSoundOn();
    settings.SetSmtpServerAddr(GetFormStr("smtpserver", ""));
    settings.SetSmtpServerPort(static_cast<uint32_t>(GetFormNum("smtpport", KestEventNotificationMgr_C::kDefaultSmtpPort)));
    settings.SetBounceMail(GetFormStr("bouncemail", ""));
    for (uint32_t i = 0; i < KestEventNotificationMgr_C::kRecipients; ++i) {
      settings.SetEmailAddr(i, GetFormStr(numbered("email", i).c_str(), ""));
      // A form without a recipient's filter leaves the filter held.
      const char* filter = GetFormStr(numbered("emailFilter", i).c_str(), nullptr);
      if (filter != nullptr) settings.SetEmailFilter(i, filterOf(KestReadNumber(filter)));
    }
    if (settings.ChangeFlags() == 0) return request.SetSuccess();
  }
  manager_P->Handler_P()->EventNotificationConfig(system_P, settings);
  MutexGrabber_C model(system_P->ModelLock());
  settings.ClrChangeFlags();
}

// ---- tasks -----------------------------------------------------------------------

bool KestFullContent_C::MakeRequestedTask() {
  const char* word = GetFormStr("taskType", kNoNewTask);
  if (std::strcmp(word, kNoNewTask) == 0) return true;
  // 1. The object, the priority and the start.
  KestManagedObject_C* object = PostedObject();
  if (object == nullptr) {
    Refuse(KEST_REFUSE_NO_TASK_OBJECT);
    return false;
  }
  const unsigned long priority = GetFormNum("taskPriority", KEST_PRIORITY_HIGH);
  if (priority > kMostPriority) {
    Refuse(KEST_REFUSE_PRIORITY_RANGE);
    return false;
  }
  int64_t start = 0;
  if (std::strcmp(GetFormStr("taskstart", "now"), "now") != 0) {
    start = scheduledStart(GetFormNum("taskhour", 0), GetFormNum("taskmin", 0), GetFormNum("taskday", 0),
                           GetFormNum("timeunits", 0));
    start = std::clamp<int64_t>(start, 1, std::numeric_limits<uint32_t>::max());
  }
  // 2. The kind of task the object takes; a controller takes none.
  const KEST_OBJECT_T type = object->ObjectType();
  if (type == KEST_OBJ_CONTROLLER) return true;
  if (type != KEST_OBJ_PHYSICAL && type != KEST_OBJ_LOGICAL) {
    Refuse(KEST_REFUSE_TASK_OBJECT_KIND);
    return false;
  }
  uint32_t kind = 0;
  for (const TaskKind_S& k : kTaskKinds) {
    if (std::strcmp(k.word, word) == 0) kind = type == KEST_OBJ_PHYSICAL ? k.physical : k.logical;
  }
  if (kind == 0) {
    Refuse(KEST_REFUSE_TASK_KIND);
    return false;
  }
  task_P = new KestTask_C(object, static_cast<KEST_TASK_T>(kind), static_cast<KEST_TASK_PRIORITY>(priority),
                          static_cast<unsigned long>(start));
  object->AddTask(task_P, true);
  return true;
}

bool KestFullContent_C::MarkTaskEntries() {
  if (GetFormNum("abortCnt", 0) == 0 && GetFormNum("priorCnt", 0) == 0) return true;
  KestSysConfigMgr_C& request = system_P->ConfigMgr();
  auto refuse = [&](KEST_REFUSAL reason) {
    Refuse(reason);
    request.Message() << HtmlMarkup_NS::br;
    return false;
  };
  FormVarArray_C& vars = request_P->FormVars();
  for (long i = 0; i < static_cast<long>(vars.NumEntries()); ++i) {
    const char* value = vars[i].value != nullptr ? vars[i].value : "";
    uint32_t number = 0;
    if (entryTask(vars[i].name, "abort", number)) {
      if (std::strcmp(value, "yes") != 0) continue;
      KestTask_C* task = number != 0 ? system_P->GetTask(number) : nullptr;
      if (task == nullptr) return refuse(KEST_REFUSE_NO_ABORT_TASK);
      task->SetAbortRequest();
    } else if (entryTask(vars[i].name, "prior", number)) {
      const unsigned long asked = KestReadNumber(value);
      if (asked < kPriorityBase) continue;
      KestTask_C* task = number != 0 ? system_P->GetTask(number) : nullptr;
      if (task == nullptr) return refuse(KEST_REFUSE_NO_PRIORITY_TASK);
      if (asked - kPriorityBase > kMostPriority) return refuse(KEST_REFUSE_PRIORITY_RANGE);
      task->SetPriorityRequest(static_cast<KEST_TASK_PRIORITY>(asked - kPriorityBase));
    }
  }
  return true;
}

void KestFullContent_C::HandleTaskRequest() {
  KestSysConfigMgr_C& request = BeginRequest(KEST_REQUEST_TASK_REQ);
  MutexGrabber_C model(system_P->ModelLock());
  task_P = nullptr;
  if (!MakeRequestedTask()) return;
  if (!MarkTaskEntries()) {
    // Nothing of the request stays: no marks, and no new task that no job
    // would ever hand to the service.
    KestForEach(system_P->TaskList(), [](KestTask_C* task) {
      task->ClrAbortRequest();
      task->SetPriority(task->Priority());
    });
    if (task_P != nullptr) task_P->Owner_P()->RemTask(task_P, true);
    task_P = nullptr;
    return;
  }
  request.SetAccepted();
  StartHandleTaskThread();
}
