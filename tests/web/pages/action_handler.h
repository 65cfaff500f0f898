// A back end for the action tests: the page test back end (logins, the
// script's model) whose configuration operations write one line each into
// a log the test reads, describing what they were handed as the service
// would be asked for it, and end the request in success, or failed with a
// text when the test names the operation as failing. Operations run with
// the model lock held, as the service-backed handler's do.
#pragma once

#include <cstdio>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "intra-process-mutex.h"
#include "kest-model.h"
#include "page_handler.h"

namespace pagestest {

// Stands in for the service's configuration operations: each one is written down as a line of text
// and ended in success or failure as the test wishes. An operation builds its line from the
// model's objects with the model lock held, finishLocked appends it to the process-wide log, and
// the names in failing decide how the request ends. Tests read the lines through Calls and start
// afresh with Clear. The model lock is taken before the log's mutex, and the mutex is held just
// for the copy, append or lookup, so code that needs both has to keep that order.
struct ActionLog_S {
  std::mutex mutex;
  std::vector<std::string> calls;
  std::set<std::string> failing;  // operations that end their request failed

  void Clear() {
    std::lock_guard<std::mutex> lock(mutex);
    calls.clear();
    // The failing names go as well, so a test has to name them after freshSession, which calls
    // Clear; a name put in earlier is lost and the operation succeeds.
    failing.clear();
  }
  std::vector<std::string> Calls() {
    // The copy lets a test compare the lines without holding the mutex.
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }
};

// A static inside an inline function is one object for the whole program, so the test and every
// handler instance reach the same log, whichever source file they come from.
inline ActionLog_S& Actions() {
  static ActionLog_S log;
  return log;
}

// A device as the log names it: a disk by its address ("d3"), an array by
// its name.
inline std::string NameOf(const KestDevice_C* d) {
  if (d == nullptr) return "none";
  // The channel is not part of a disk's name: the fixture's second-channel disk at address 1 reads
  // "d1", just like disk 1 of the first channel.
  return d->IsPhysical() ? "d" + std::to_string(d->DeviceAddress()) : std::string(d->Name_P());
}

// Writes disks as name@start+count, joined by commas, and calls itself for a member that is an
// array. Two whole disks under a mirrored leg read "leg(2000000/128:d7@0+2000000,d8@0+2000000)".
// Each segment must have a host, which is used without a check.
inline std::string SegmentsOf(const PtrArray_TC<KestSegment_C>& segments) {
  std::string out;
  for (long i = 0; i < static_cast<long>(segments.NumEntries()); ++i) {
    const KestSegment_C* s = segments[i];
    const KestDevice_C* host = s->Host_P();
    if (!out.empty()) out += ",";
    if (host->IsLogical()) {
      // A leg is written by its size, stripe and members rather than by name; the segment's own
      // start and count do not appear.
      out += "leg(" + std::to_string(host->Size()) + "/" + std::to_string(host->StripeSize()) + ":" +
             SegmentsOf(host->Components()) + ")";
    } else {
      out += NameOf(host) + "@" + std::to_string(s->StartBlock()) + "+" + std::to_string(s->BlockCount());
    }
  }
  return out;
}

class ActionHandler_C : public PageHandler_C {
 public:
  void CreateLogical(KestDevice_C* d, KestController_C*, KestSystem_C* system) override {
    finish(system, "create", [&] {
      // The fixed buffer takes just the numbers, at most 143 characters at their widest. The name
      // and member list have no such bound and are appended as strings, so they are not cut.
      char head[160];
      std::snprintf(head, sizeof head, "create %#x size=%llu stripe=%llu write=%u read=%u method=%u priority=%u ",
                    static_cast<unsigned>(d->LogicalType()), static_cast<unsigned long long>(d->Size()),
                    static_cast<unsigned long long>(d->StripeSize()), static_cast<unsigned>(d->WriteCache()),
                    static_cast<unsigned>(d->ReadCache()), static_cast<unsigned>(d->BuildMethod()),
                    static_cast<unsigned>(d->BuildPriority()));
      return std::string(head) + d->Name_P() + " [" + SegmentsOf(d->Components()) + "]";
    });
  }
  void ModifyLogical(KestDevice_C* d, KestSystem_C* system) override {
    // The new level is written in decimal, while create writes it in hex: a RAID-5 is 32 here and
    // 0x20 there. The first bracket holds the whole planned layout, kept members included.
    finish(system, "modify", [&] { return std::string("modify " + NameOf(d) + " " + std::to_string(d->NewRaidType()) + " stripe=" +
               std::to_string(d->NewStripe()) + " priority=" + std::to_string(d->BuildPriority()) + " [" +
               SegmentsOf(d->NewMembers()) + "] removed [" + SegmentsOf(d->RemovedMembers()) + "]"); });
  }
  void DeleteLogicals(KestController_C* c, KestSystem_C* system) override {
    // The arrays to delete are not passed in. They are found by their marks, so the marks must
    // still be set when this runs.
    finish(system, "delete", [&] { return std::string("delete" + marked(c, &KestManagedObject_C::IsDeleteRequest)); });
  }
  void ManageSpares(KestController_C* c, KestDevice_C* d, KestSystem_C* system) override {
    // Disks to add and disks to remove come from two different marks, and either list may be
    // empty: with no marks at all the line ends in "add remove".
    finish(system, "spares", [&] { return std::string("spares for " + NameOf(d) + " add" + marked(c, &KestManagedObject_C::IsSpareRequest) + " remove" +
               marked(c, &KestManagedObject_C::IsDeleteRequest)); });
  }
  void PauseChanIO(KestChannel_C* channel, KestSystem_C* system) override {
    // Operations that touch the model themselves take the lock here and call finishLocked, since
    // finish would take it again.
    MutexGrabber_C model(system->ModelLock());
    channel->SetIOPaused();
    finishLocked(system, "pause", "pause " + std::to_string(channel->ChannelNum()));
  }
  void ResumeChanIO(KestChannel_C* channel, KestSystem_C* system) override {
    MutexGrabber_C model(system->ModelLock());
    channel->ClrIOPaused();
    finishLocked(system, "resume", "resume " + std::to_string(channel->ChannelNum()));
  }
  void AlarmEnable(KestController_C* c, KestSystem_C* system) override {
    MutexGrabber_C model(system->ModelLock());
    // The flag follows the outcome: an operation named as failing leaves the alarm setting as it
    // was.
    if (finishLocked(system, "alarmEnable", "alarmEnable")) c->SetAlarmEnabled();
  }
  void AlarmDisable(KestController_C* c, KestSystem_C* system) override {
    MutexGrabber_C model(system->ModelLock());
    if (finishLocked(system, "alarmDisable", "alarmDisable")) c->ClrAlarmEnabled();
  }
  void AlarmSilence(KestController_C*, KestSystem_C* system) override { finish(system, "alarmSilence", [&] { return std::string("alarmSilence"); }); }
  void AlarmTest(KestController_C*, KestSystem_C* system) override { finish(system, "alarmTest", [&] { return std::string("alarmTest"); }); }
  void StartBatteryRecalibration(KestController_C*, KestSystem_C* system) override {
    finish(system, "recondition", [&] { return std::string("recondition"); });
  }
  void SetLogicalName(KestDevice_C* d, const char* name, KestSystem_C* system) override {
    finish(system, "rename", [&] { return std::string("rename " + NameOf(d) + " to " + name); });
  }
  void SetWriteCache(KestDevice_C* d, KEST_WRITE_CACHE setting, KestSystem_C* system) override {
    finish(system, "write", [&] { return std::string("write " + NameOf(d) + " " + std::to_string(setting)); });
  }
  void SetReadCache(KestDevice_C* d, KEST_READ_CACHE setting, KestSystem_C* system) override {
    finish(system, "read", [&] { return std::string("read " + NameOf(d) + " " + std::to_string(setting)); });
  }
  void HandleTaskRequests(KestTask_C* task, KestSystem_C* system) override {
    MutexGrabber_C model(system->ModelLock());
    std::string line = "tasks";
    // A null task means that no new task is asked for and that just the marks on existing tasks
    // count.
    if (task != nullptr) {
      line += " new " + std::to_string(task->TaskType()) + "/" + std::to_string(task->Priority()) + "/" +
              std::to_string(task->StartTime()) + " on " + std::to_string(task->OwnerId());
    }
    const PtrArray_TC<KestTask_C>& tasks = system->TaskList();
    for (long i = 0; i < static_cast<long>(tasks.NumEntries()); ++i) {
      const KestTask_C* t = tasks[i];
      if (t->IsAbortRequest()) line += " abort " + std::to_string(t->TaskId());
      // A task can carry both marks and then adds both an abort and a priority part. The priority
      // written is the requested one, not the present one.
      if (t->IsPriorityRequest())
        line += " priority " + std::to_string(t->TaskId()) + ":" + std::to_string(t->RequestedPriority());
    }
    finishLocked(system, "tasks", line);
  }
  void SilenceEnclosureAlarm(KestDevice_C* d, KestSystem_C* system) override {
    finish(system, "encSilence", [&] { return std::string("encSilence " + NameOf(d)); });
  }
  void BlinkLED(KestDevice_C* d, KestSystem_C* system) override { finish(system, "blink", [&] { return std::string("blink " + NameOf(d)); }); }
  void InvertedBlinkLED(KestDevice_C* d, KestSystem_C* system) override {
    finish(system, "invBlink", [&] { return std::string("invBlink " + NameOf(d)); });
  }
  void UnblinkAll(KestDevice_C* d, KestController_C* c, KestSystem_C* system) override {
    finish(system, "unblink", [&] { return std::string("unblink " + NameOf(d) + " on " + std::to_string(c->ControllerNum())); });
  }
  void EventNotificationConfig(KestSystem_C* system, KestEventNotificationMgr_C& s) override {
    MutexGrabber_C model(system->ModelLock());
    std::string line = "notify " + std::to_string(s.SystemLogFilter()) + "/" + std::to_string(s.PopupFilter()) +
                       "/" + (s.IsPopupSoundOn() ? "sound" : "quiet") + " " + s.SmtpServerAddr() + ":" +
                       std::to_string(s.SmtpServerPort()) + " " + s.BounceMail();
    // Every recipient slot is written, used or not, so a slot keeps its place in the line.
    for (uint32_t i = 0; i < KestEventNotificationMgr_C::kRecipients; ++i)
      line += std::string(" ") + s.EmailAddr(i) + "/" + std::to_string(s.EmailFilter(i));
    finishLocked(system, "notify", line);
  }

 private:
  // The devices of the controller (arrays, then disks) that carry a mark.
  static std::string marked(KestController_C* c, bool (KestManagedObject_C::*is)() const) {
    // Each name brings its own leading space, so the result can be put straight after a word and
    // is empty when nothing is marked. The mark to look for is passed as a member function.
    std::string out;
    const PtrArray_TC<KestDevice_C>& arrays = c->LogDevices();
    for (long i = 0; i < static_cast<long>(arrays.NumEntries()); ++i)
      if ((arrays[i]->*is)()) out += " " + NameOf(arrays[i]);
    for (long ch = 0; ch < static_cast<long>(c->Channels().NumEntries()); ++ch) {
      const PtrArray_TC<KestDevice_C>& disks = c->Channels()[ch]->Devices();
      for (long i = 0; i < static_cast<long>(disks.NumEntries()); ++i)
        if ((disks[i]->*is)()) out += " " + NameOf(disks[i]);
    }
    return out;
  }
  // The line is made with the model lock held.
  void finish(KestSystem_C* system, const char* operation, const std::function<std::string()>& line) {
    // The callable runs after the lock is taken. A line built by the caller and passed as a string
    // would read the model unlocked.
    MutexGrabber_C model(system->ModelLock());
    finishLocked(system, operation, line());
  }
  // True when the operation succeeded.
  bool finishLocked(KestSystem_C* system, const char* operation, const std::string& line) {
    bool fail = false;
    {
      std::lock_guard<std::mutex> lock(Actions().mutex);
      // The line is logged before the outcome is set, so a failed operation leaves its line too,
      // and a test that has seen the outcome finds the log complete.
      Actions().calls.push_back(line);
      // The lookup uses the short operation name, such as "encSilence", not the line.
      fail = Actions().failing.count(operation) != 0;
    }
    KestSysConfigMgr_C& request = system->ConfigMgr();
    if (!fail) {
      request.SetSuccess();
      return true;
    }
    // The text is in place before the request counts as failed.
    request.Message() << "The service refused " << operation << ".";
    request.SetFailed();
    return false;
  }
};

// ActionTest::SetUp installs this as the session's handler factory. Handlers have no data members
// here, so several of them can serve one test.
inline KestHandler_C* MakeActionHandler() { return new ActionHandler_C; }

}  // namespace pagestest
