// The device, alarm, notification and task actions in process: sequences
// of posts on one session with the answers and the back end's calls, the
// notification form's checks (nothing kept when one is refused), and the
// task requests with their schedule at a fixed clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "action_fixture.h"
#include "clock.h"

namespace {

using pagestest::ActionTest;
using pagestest::Actions;
using pagestest::Refused;
using pagestest::TextOf;

using Form = pagestest::ActionForm;

struct Step {
  const char* what;
  std::function<Form(const ActionTest&)> form;
  std::string answer;
  std::vector<std::string> calls;
};

class DeviceActionsTest : public ActionTest {
 public:
  static Form on(const char* word, const std::string& id) { return {{"requestType", word}, {"kestId", id}}; }
  // The steps in order on one session.
  void run(const std::vector<Step>& steps) {
    const std::string key = freshSession();
    for (const Step& s : steps) {
      SCOPED_TRACE(s.what);
      Actions().Clear();
      EXPECT_EQ(act(key, s.form(*this)), s.answer);
      EXPECT_EQ(Actions().Calls(), s.calls);
    }
  }
};

TEST_F(DeviceActionsTest, ChannelsAlarmsAndTheBattery) {
  run({
      {"pause a controller", [](const ActionTest& t) { return on("pauseIO", t.machine.Id(t.machine.controller)); },
       Refused(KEST_REFUSE_NOT_CHANNEL), {}},
      {"resume a running channel", [](const ActionTest& t) { return on("resumeIO", t.machine.Id(t.machine.channel)); },
       Refused(KEST_REFUSE_NOT_PAUSED), {}},
      {"pause", [](const ActionTest& t) { return on("pauseIO", t.machine.Id(t.machine.channel)); }, "request^success",
       {"pause 0"}},
      {"pause again", [](const ActionTest& t) { return on("pauseIO", t.machine.Id(t.machine.channel)); },
       Refused(KEST_REFUSE_ALREADY_PAUSED), {}},
      {"resume", [](const ActionTest& t) { return on("resumeIO", t.machine.Id(t.machine.channel)); }, "request^success",
       {"resume 0"}},
      {"an alarm of no controller", [](const ActionTest& t) { return on("alarmTest", t.machine.Id(t.machine.channel)); },
       Refused(KEST_REFUSE_NO_CONTROLLER), {}},
      {"disable a disabled alarm", [](const ActionTest& t) { return on("alarmDisable", t.machine.Id(t.machine.controller)); },
       Refused(KEST_REFUSE_ALARM_DISABLED), {}},
      {"enable", [](const ActionTest& t) { return on("alarmEnable", t.machine.Id(t.machine.controller)); },
       "request^success", {"alarmEnable"}},
      {"enable twice", [](const ActionTest& t) { return on("alarmEnable", t.machine.Id(t.machine.controller)); },
       Refused(KEST_REFUSE_ALARM_ENABLED), {}},
      {"silence", [](const ActionTest& t) { return on("alarmSilence", t.machine.Id(t.machine.controller)); },
       "request^success", {"alarmSilence"}},
      {"test", [](const ActionTest& t) { return on("alarmTest", t.machine.Id(t.machine.controller)); },
       "request^success", {"alarmTest"}},
      {"disable", [](const ActionTest& t) { return on("alarmDisable", t.machine.Id(t.machine.controller)); },
       "request^success", {"alarmDisable"}},
      {"recondition", [](const ActionTest& t) { return on("batteryRecal", t.machine.Id(t.machine.controller)); },
       "request^success", {"recondition"}},
      {"recondition no battery", [](const ActionTest& t) {
         t.machine.controller->Battery().SetNotInstalled();
         return on("batteryRecal", t.machine.Id(t.machine.controller));
       }, Refused(KEST_REFUSE_NO_BATTERY), {}},
  });
}

TEST_F(DeviceActionsTest, IdentificationAndTheEnclosureAlarm) {
  run({
      {"blink a RAID-10", [](const ActionTest& t) { return on("blinkLED", t.machine.Id(t.machine.raid10)); },
       "request^success", {"blink d3", "blink d4", "blink d5", "blink d6"}},
      {"blink a RAID-5", [](const ActionTest& t) { return on("blinkLED", t.machine.Id(t.machine.raid5)); },
       "request^success", {"blink d0", "blink d1", "blink d2"}},
      {"blink a disk", [](const ActionTest& t) { return on("blinkLED", t.machine.Disk(7)); }, "request^success",
       {"blink d7"}},
      {"the last blink's outcome stands", [](const ActionTest& t) {
         Actions().failing.insert("blink");
         return on("blinkLED", t.machine.Id(t.machine.legs[0]));
       }, "request^failed^The service refused blink.The service refused blink.", {"blink d3", "blink d4"}},
      {"blink a processor", [](const ActionTest& t) { return on("blinkLED", t.machine.Id(t.machine.processor)); },
       Refused(KEST_REFUSE_CANNOT_BLINK), {}},
      {"blink another media", [](const ActionTest& t) { return on("blinkLED", t.machine.Id(t.machine.removable)); },
       Refused(KEST_REFUSE_CANNOT_BLINK), {}},
      {"blink a channel", [](const ActionTest& t) { return on("blinkLED", t.machine.Id(t.machine.channel)); },
       Refused(KEST_REFUSE_CANNOT_BLINK), {}},
      {"blink nothing", [](const ActionTest&) { return on("blinkLED", "99999"); }, Refused(KEST_REFUSE_NO_OBJECT), {}},
      {"inverted blink of a disk", [](const ActionTest& t) { return on("invBlinkLED", t.machine.Disk(8)); },
       "request^success", {"invBlink d8"}},
      {"inverted blink of an array", [](const ActionTest& t) { return on("invBlinkLED", t.machine.Id(t.machine.raid5)); },
       Refused(KEST_REFUSE_CANNOT_BLINK), {}},
      {"unblink from a disk", [](const ActionTest& t) { return on("unblinkAll", t.machine.Disk(8)); },
       "request^success", {"unblink d8 on 0"}},
      {"unblink from an array", [](const ActionTest& t) { return on("unblinkAll", t.machine.Id(t.machine.raid5)); },
       "request^success", {"unblink data5 on 0"}},
      {"unblink from a controller", [](const ActionTest& t) { return on("unblinkAll", t.machine.Id(t.machine.controller)); },
       Refused(KEST_REFUSE_CANNOT_BLINK), {}},
      {"unblink from nothing", [](const ActionTest&) { return on("unblinkAll", "0"); }, Refused(KEST_REFUSE_NO_OBJECT), {}},
      {"silence a disk's enclosure", [](const ActionTest& t) { return on("encSilence", t.machine.Disk(7)); },
       Refused(KEST_REFUSE_NO_ENCLOSURE), {}},
      {"silence an array's enclosure", [](const ActionTest& t) { return on("encSilence", t.machine.Id(t.machine.raid5)); },
       Refused(KEST_REFUSE_NO_OBJECT), {}},
      {"silence the enclosure", [](const ActionTest& t) { return on("encSilence", t.machine.Id(t.machine.processor)); },
       "request^success", {"encSilence d6"}},
  });
}

// The notification form: unchanged values end in success without the
// back end; changes reach it whole; an address or port the form refuses
// keeps every setting as it was.
TEST_F(DeviceActionsTest, TheNotificationFormIsCheckedWhole) {
  const Form unchanged = {{"requestType", "enConfig"}, {"syslogfilter", "3"}, {"popupfilter", "1"},
                          {"popupsound", "yes"},       {"smtpport", "25"},    {"emailFilter0", "0"},
                          {"emailFilter1", "0"},       {"emailFilter2", "0"}};
  auto with = [unchanged](const Form& more) { return pagestest::Merged(unchanged, more); };
  auto without = [](Form f, const std::string& name) {
    for (size_t i = 0; i < f.size(); ++i) {
      if (f[i].first == name) f.erase(f.begin() + static_cast<long>(i));
    }
    return f;
  };
  const std::string full(64, 'a');
  const std::string line = "notify 3/1/sound mail.example:2525 bounce@example ops@example/2 " + full + "/3 /0";
  const Form changed = with({{"smtpserver", "mail.example"}, {"smtpport", "2525"}, {"bouncemail", "bounce@example"},
                             {"email0", "ops@example"}, {"emailFilter0", "2"}, {"email1", full}, {"emailFilter1", "3"}});
  run({
      {"unchanged", [=](const ActionTest&) { return unchanged; }, "request^success", {}},
      {"changed", [=](const ActionTest&) { return changed; }, "request^success", {line}},
      {"the same again", [=](const ActionTest&) { return changed; }, "request^success", {}},
      {"an absent filter keeps the held one", [=](const ActionTest&) {
         return without(with({{"smtpserver", "mail.example"}, {"smtpport", "2525"}, {"bouncemail", "bounce@example"},
                              {"email0", "ops@example"}, {"emailFilter0", "2"}, {"email1", "new@example"}}),
                        "emailFilter1");
       }, "request^success", {"notify 3/1/sound mail.example:2525 bounce@example ops@example/2 new@example/3 /0"}},
      {"CR in the server", [=](const ActionTest&) { return with({{"smtpserver", "mail\r.example"}, {"syslogfilter", "1"}}); },
       Refused(KEST_REFUSE_ADDRESS), {}},
      {"LF in a recipient", [=](const ActionTest&) { return with({{"email2", "a@b\nRCPT TO:<x@y>"}}); },
       Refused(KEST_REFUSE_ADDRESS), {}},
      {"DEL in the bounce address", [=](const ActionTest&) { return with({{"bouncemail", "a\x7f@b"}}); },
       Refused(KEST_REFUSE_ADDRESS), {}},
      {"65 characters", [=](const ActionTest&) { return with({{"email1", std::string(65, 'b')}}); },
       Refused(KEST_REFUSE_ADDRESS), {}},
      {"port 0", [=](const ActionTest&) { return with({{"smtpport", "0"}}); }, Refused(KEST_REFUSE_PORT), {}},
      {"port of letters", [=](const ActionTest&) { return with({{"smtpport", "smtp"}}); }, Refused(KEST_REFUSE_PORT), {}},
      {"port 65535", [=](const ActionTest&) { return with({{"smtpport", "65535"}}); }, Refused(KEST_REFUSE_PORT), {}},
      {"port 65534 and a filter of 4", [=](const ActionTest&) { return with({{"smtpport", "65534"}, {"popupfilter", "4"}}); },
       "request^success", {"notify 3/0/sound :65534  /0 /0 /0"}},
  });
}

class TaskActionsTest : public DeviceActionsTest {
 public:
  Form task(const std::string& type, const std::string& id, Form more = {}) const {
    Form f = {{"requestType", "taskReq"}, {"taskType", type}, {"kestId", id}};
    f.insert(f.end(), more.begin(), more.end());
    return f;
  }
  std::string taskId(int i) const { return std::to_string(machine.tasks[i]->TaskId()); }
  uint32_t systemTasks() const { return system_P->TaskList().NumEntries(); }
};

TEST_F(TaskActionsTest, NewTasksAbortsAndPriorities) {
  const std::string key = freshSession();
  const std::string disk = machine.Disk(7), raid5 = machine.Id(machine.raid5), raid10 = machine.Id(machine.raid10);
  const uint32_t tasks = systemTasks();
  struct Case {
    const char* what;
    Form form;
    std::string answer;
    std::vector<std::string> calls;
  } cases[] = {
      {"verify a disk now", task("verify", disk), "request^success", {"tasks new 500/2/0 on " + disk}},
      {"verify and fix an array", task("verifyfix", raid5, {{"taskPriority", "0"}}), "request^success",
       {"tasks new 401/0/0 on " + raid5}},
      {"clear an array", task("clear", raid5), "request^success", {"tasks new 403/2/0 on " + raid5}},
      {"rebuild an array", task("rebuild", raid10), "request^success", {"tasks new 402/2/0 on " + raid10}},
      {"rebuild a disk", task("rebuild", disk), Refused(KEST_REFUSE_TASK_KIND), {}},
      {"an unknown word", task("scrub", disk), Refused(KEST_REFUSE_TASK_KIND), {}},
      {"a channel", task("verify", machine.Id(machine.channel)), Refused(KEST_REFUSE_TASK_OBJECT_KIND), {}},
      {"nothing", task("verify", "99999"), Refused(KEST_REFUSE_NO_TASK_OBJECT), {}},
      {"priority 3", task("verify", disk, {{"taskPriority", "3"}}), Refused(KEST_REFUSE_PRIORITY_RANGE), {}},
      {"a controller takes no new task", task("verify", machine.Id(machine.controller)), "request^success", {"tasks"}},
      {"no new task and no entries", task("0", "0"), "request^success", {"tasks"}},
      {"an abort", task("0", "0", {{"abortCnt", "1"}, {"abort" + taskId(0), "yes"}, {"abort" + taskId(1), "no"}}),
       "request^success", {"tasks abort " + taskId(0)}},
      {"priorities", task("0", "0", {{"priorCnt", "2"}, {"prior" + taskId(1), "12"}, {"prior" + taskId(2), "1"},
                                     {"prior" + taskId(3), "10"}}),
       "request^success", {"tasks priority " + taskId(1) + ":2 priority " + taskId(3) + ":0"}},
      {"names that are no entries", task("0", "0", {{"priorCnt", "12"}, {"priorX", "11"}, {"abortCnt", "1"}, {"abort", "yes"}}),
       "request^success", {"tasks"}},
      {"a missing task to abort, after a new task", task("verify", disk, {{"abortCnt", "1"}, {"abort" + taskId(0), "yes"},
                                                                         {"abort99999", "yes"}}),
       "request^rejected^" + TextOf(496) + "<br/>", {}},
      {"a missing task's priority", task("0", "0", {{"priorCnt", "1"}, {"prior" + taskId(1), "12"}, {"prior99999", "11"}}),
       "request^rejected^" + TextOf(497) + "<br/>", {}},
      {"a priority of 13", task("0", "0", {{"priorCnt", "1"}, {"prior" + taskId(1), "13"}}),
       "request^rejected^" + TextOf(498) + "<br/>", {}},
      {"a task number beyond 32 bits", task("0", "0", {{"abortCnt", "1"}, {"abort4294967296" , "yes"}}),
       "request^rejected^" + TextOf(496) + "<br/>", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Actions().Clear();
    // The back end lists nothing of its own: the marks and new tasks of
    // earlier cases go.
    for (long i = 0; i < static_cast<long>(system_P->TaskList().NumEntries()); ++i) {
      KestTask_C* t = system_P->TaskList()[i];
      t->ClrAbortRequest();
      t->SetPriority(t->Priority());
    }
    const uint32_t before = systemTasks();
    const std::string answer = act(key, c.form);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(Actions().Calls(), c.calls);
    if (answer.rfind("request^rejected", 0) == 0) {
      // No new task stays behind, and no mark.
      EXPECT_EQ(systemTasks(), before);
      for (long i = 0; i < static_cast<long>(system_P->TaskList().NumEntries()); ++i) {
        EXPECT_FALSE(system_P->TaskList()[i]->IsAbortRequest());
        EXPECT_FALSE(system_P->TaskList()[i]->IsPriorityRequest());
      }
    }
  }
  EXPECT_GE(systemTasks(), tasks);
}

// Twelve tasks change their priority in one request.
TEST_F(TaskActionsTest, TwelvePriorityChangesInOneRequest) {
  const std::string key = freshSession();
  Form form = task("0", "0", {{"priorCnt", "12"}});
  std::string expected = "tasks";
  for (int i = 0; i < pagestest::kActionTasks; ++i) {
    const int priority = i % 2 == 0 ? 0 : 2;
    form.push_back({"prior" + taskId(i), std::to_string(10 + priority)});
    expected += " priority " + taskId(i) + ":" + std::to_string(priority);
  }
  EXPECT_EQ(act(key, form), "request^success");
  EXPECT_EQ(Actions().Calls(), std::vector<std::string>{expected});
}

// The schedule at a fixed clock: Wednesday 3 January 2024, 11:30:20 UTC.
TEST_F(TaskActionsTest, TheScheduleFindsTheNextSuchTime) {
  const char* zone = std::getenv("TZ");
  const std::string savedZone = zone != nullptr ? zone : "";
  setenv("TZ", "UTC", 1);
  tzset();
  struct Case {
    const char* what;
    const char* hour;
    const char* minute;
    const char* day;
    const char* half;
    uint32_t start;
  } cases[] = {
      {"12 before noon today", "12", "0", "3", "0", 1704844820},
      {"12 after noon today", "12", "0", "3", "1", 1704283220},
      {"5 after noon", "5", "0", "3", "1", 1704301220},
      {"hour 30", "30", "0", "3", "0", 1704322820},
      {"now's minute today", "11", "30", "3", "0", 1704886220},
      {"a later weekday", "9", "0", "5", "0", 1704445220},
      {"an earlier weekday", "9", "0", "1", "0", 1704704420},
      {"minute 75 of day 9", "11", "75", "9", "1", 1704585560},
  };
  {
    // The session lives on the same clock.
    clk::FakeClockGuard clock(1704281420);
    const std::string key = freshSession();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      Actions().Clear();
      EXPECT_EQ(act(key, task("verify", machine.Disk(7),
                              {{"taskstart", "later"}, {"taskhour", c.hour}, {"taskmin", c.minute},
                               {"taskday", c.day}, {"timeunits", c.half}})),
                "request^success");
      EXPECT_EQ(Actions().Calls(), std::vector<std::string>{"tasks new 500/2/" + std::to_string(c.start) + " on " +
                                                            machine.Disk(7)});
    }
  }
  if (zone != nullptr) setenv("TZ", savedZone.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

}  // namespace
