// The task viewer, the new-task tab and its schedule fields over
// hand-built models, with texts that show their numbers: the viewer's box
// by the number of active tasks, the text of an object without any, the
// owners, controls for full access and texts for a guest; the kinds of task
// each device is offered and when the tab can be chosen; the weekday the
// schedule offers at a fixed clock and its hour units by language.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "clock.h"
#include "object_page.h"
#include "tab-classes.h"
#include "task-schedule.h"

namespace {

using pagestest::ObjectPageTest;

// Builds its tasks and devices over the fixture's model, renders a tab with TabContent and
// compares the written markup, either whole or by counting a piece in it. The helper task() puts a
// task on any kind of owner, and the tests then change the access mode, controller family or
// device status before they render again. TaskScheduleTest derives from this class to render the
// schedule fields alone under a fixed clock and time zone. A number in angle brackets in an
// expected text is a text's number, so a failure shows which text was chosen.
class TaskTabTest : public ObjectPageTest {
 protected:
  std::string content(KestTab_C& tab, KestManagedObject_C* object) { return TabContent(tab, object); }
  // A task of the kind on the owner, listed up to the system.
  KestTask_C* task(KestManagedObject_C* owner, uint32_t kind, uint32_t progress, uint32_t priority = 2) {
    // Kind and priority come in as plain numbers and are cast, so a case can name kinds such as
    // 400 or 500 by the number alone. In the expected rows priority 0 shows text 111, 1 shows 110
    // and 2, the default, shows 109.
    KestTask_C* t = new KestTask_C(owner, KEST_TASK_T(kind), KEST_TASK_PRIORITY(priority), 0);
    // The true is what lets a task of a drive or channel turn up in the viewer of the whole
    // system, on which the owner test relies. RemTask takes the same flag to undo it.
    owner->AddTask(t, true);
    // Progress also carries the end state: passing KestTask_C::kFinished here gives a task that
    // stays listed but is not active.
    t->SetProgress(progress);
    return t;
  }
  static size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    // The search goes on one character after each hit, not after the whole part, so overlapping
    // hits would count too. The markup pieces counted here cannot overlap themselves.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
};

// One task's row as the viewer writes it for full access: the abort box,
// the owner, the kind, the progress cell the updates find and the
// priority, which a drive's task keeps (the lists are an array's).
TEST_F(TaskTabTest, TheViewerWritesOneRowPerActiveTask) {
  // The abort checkbox appears only with full access, so the mode is set before rendering and not
  // left to the fixture.
  system->SetAccessMode(KEST_ACCESS_FULL);
  KestDevice_C* disk = drive(1000);
  // Address 5 has to come out as the two digits 05 in the owner cell.
  disk->SetDeviceAddress(5);
  KestTask_C* t = task(disk, 500, 40, 1);
  // The finished task must leave no trace: the comparison below covers the whole output and has
  // room for one row only.
  task(disk, 501, KestTask_C::kFinished);
  TabTaskViewer_C tab;
  const std::string id = std::to_string(t->TaskId());
  // The task's id ties the parts of a row together: the checkbox is named abort plus the id and
  // the progress cell has the id tstat plus the same number. The row itself carries the owner's
  // object id. These ids vary from run to run, so they are put into the expected text at run time.
  EXPECT_EQ(content(tab, disk),
            "\r\n    <div>"
            "\r\n        <table id=\"taskTable\" border=\"1px\" cellpadding=\"2px\" cellspacing=\"0px\">"
            "\r\n            <tr><td class=\"detSelTitleS\"><nobr><466></nobr></td><td class=\"detSelTitleS\"><nobr><467>"
            "</nobr></td><td class=\"detSelTitleS\"><nobr><437></nobr></td><td class=\"detSelTitleS\"><nobr><343>"
            "</nobr></td><td class=\"detSelTitleS\"><nobr><434></nobr></td></tr>"
            "\r\n            <tr kestId='" +
                std::to_string(disk->ObjectId()) +
                "' onmouseover='if (this.myIcon) this.myIcon.HiOn();' onmouseout='if (this.myIcon) "
                "this.myIcon.HiOff();'><td class=\"detSelTextS\"><nobr><input type=\"checkbox\" name='abort" +
                id +
                "' value=\"yes\" onClick=\"return AbortClick(this);\"/></nobr></td><td class=\"detSelTextS\"><nobr>"
                "<472>:&nbsp;0-0, <475>:&nbsp;05</nobr></td><td class=\"detSelTextS\"><nobr><431></nobr></td>"
                "<td class=\"detSelTextS\"><nobr id='tstat" +
                id +
                "'>40% done</nobr></td><td class=\"detSelTextS\"><110></td></tr>"
                "\r\n        </table>"
                "\r\n    </div>"
                "\r\n    <input type=\"hidden\" name=\"abortCnt\" value=\"0\"/>"
                "\r\n    <input type=\"hidden\" name=\"priorCnt\" value=\"0\"/>");
}

// Seven active tasks fit the box; the eighth makes it scroll.
TEST_F(TaskTabTest, EightActiveTasksScroll) {
  KestDevice_C* disk = drive(1000);
  TabTaskViewer_C tab;
  for (int i = 0; i < 7; ++i) task(disk, 500, 10);
  // The disk now lists eight tasks but only seven are active. The plain div expected next shows
  // that finished tasks do not count towards the limit.
  task(disk, 500, KestTask_C::kFinished);
  std::string out = content(tab, disk);
  // A position of 0 ties the match to the start of the output, so it is the outer box that is
  // checked and not some div further in.
  EXPECT_EQ(out.find("\r\n    <div>\r\n"), 0u);
  EXPECT_EQ(count(out, "<tr kestId="), 7u);
  task(disk, 500, 10);
  out = content(tab, disk);
  EXPECT_EQ(out.find("\r\n    <div style=\"height: 200px; overflow: scroll;\" divHeight='200'>\r\n"), 0u) << out;
  EXPECT_EQ(count(out, "<tr kestId="), 8u);
}

// Without an active task (none, or only finished ones) the object's kind
// gives the text; the system shows in the classes of the header sets.
TEST_F(TaskTabTest, WithoutActiveTasksTheKindSaysSo) {
  KestDevice_C* disk = drive(1000);
  KestDevice_C* mirror = array(KEST_RAID1, {disk, drive(1000)});
  // The disk has a task, though a finished one, so its case covers a list that is not empty but
  // has nothing to show.
  task(disk, 500, KestTask_C::kFinished);
  TabTaskViewer_C tab;
  struct Case {
    // A null object stands for the system. Its case is the one that expects the detStdTextS class
    // in place of detSelTextS.
    KestManagedObject_C* object;
    const char* cls;
    unsigned text;
  } cases[] = {
      {nullptr, "detStdTextS", 462},    {controller, "detSelTextS", 463}, {channel(0), "detSelTextS", 464},
      {disk, "detSelTextS", 461},       {mirror, "detSelTextS", 461},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(content(tab, c.object), "\r\n    <p style=\"width: 325px;\" class=\"" + std::string(c.cls) + "\"><" +
                                          std::to_string(c.text) + "></p>");
  }
  // A segment belongs to its array, so it is reached through the mirror's components. It has a
  // text of its own, 465, and does not share the 461 of drives and arrays.
  KestSegment_C* segment = mirror->Components()[0];
  EXPECT_EQ(content(tab, segment), "\r\n    <p style=\"width: 325px;\" class=\"detSelTextS\"><465></p>");
}

// The owner cell by the owner's kind: the target as two digits and the LUN
// when there is one; an array by its name, as text.
TEST_F(TaskTabTest, OwnersByTheirKind) {
  KestChannel_C* second = channel(1);
  KestDevice_C* at5 = drive(1000, second);
  at5->SetDeviceAddress(5);
  KestDevice_C* at12 = drive(1000, second);
  at12->SetDeviceAddress(12);
  // Only this drive gets a LUN, so it reads 12:03 while the drive at address 5 reads 05 with no
  // colon after it.
  at12->SetLun(3);
  KestDevice_C* named = array(KEST_RAID1, {drive(1000), drive(1000)});
  // The name is made of characters that mean something in HTML; each has to arrive as an entity,
  // or the name could break the row's markup.
  named->SetName("<b>\"'&");
  struct Case {
    KestManagedObject_C* owner;
    std::string text;
  } cases[] = {
      {at5, "<472>:&nbsp;0-1, <475>:&nbsp;05"},
      {at12, "<472>:&nbsp;0-1, <475>:&nbsp;12:03"},
      {named, "&lt;b&gt;&quot;&#39;&amp;"},
      {controller, "<470>:&nbsp;0"},
      {second, "<29>:&nbsp;0-1"},
      {system, "<469>"},
  };
  TabTaskViewer_C tab;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Progress 0 still counts as active, since the row has to be found below.
    KestTask_C* t = task(c.owner, 400, 0);
    // Rendering for no object gives the system's view, where a task of any of these owners is
    // listed. This is also why the cells have the detStdTextS class.
    const std::string out = content(tab, nullptr);
    // A row of the system's own task carries 0 and not the system's object id; every other owner's
    // row carries its id.
    const std::string kestId = c.owner == system ? "0" : std::to_string(c.owner->ObjectId());
    EXPECT_NE(out.find("<tr kestId='" + kestId + "'"), std::string::npos) << out;
    EXPECT_NE(out.find("<td class=\"detStdTextS\"><nobr>" + c.text + "</nobr></td>"), std::string::npos) << out;
    // The task goes before the next owner's turn, so each pass sees a single row and a match
    // cannot come from an earlier owner.
    c.owner->RemTask(t, true);
  }
}

// A guest sees the texts in place of the controls; so does everyone for a
// task the service does not let abort or change.
TEST_F(TaskTabTest, AGuestSeesTextsInPlaceOfControls) {
  KestDevice_C* mirror = array(KEST_RAID1, {drive(1000), drive(1000)});
  // One task for each priority, 0 to 2, so that each text and later each list must occur exactly
  // once.
  for (uint32_t priority = 0; priority < 3; ++priority) task(mirror, 400, 20, priority);
  TabTaskViewer_C tab;
  system->SetAccessMode(KEST_ACCESS_GUEST);
  std::string out = content(tab, mirror);
  EXPECT_EQ(count(out, "<td class=\"detSelTextS\"><nobr><468></nobr></td>"), 3u);
  EXPECT_EQ(count(out, "<select"), 0u);
  EXPECT_EQ(count(out, "<input type=\"checkbox\""), 0u);
  for (const char* text : {"<td class=\"detSelTextS\"><111></td>", "<td class=\"detSelTextS\"><110></td>",
                           "<td class=\"detSelTextS\"><109></td>"}) {
    EXPECT_EQ(count(out, text), 1u) << text;
  }
  // Full access, each priority's list: the current one, then the two
  // changes.
  system->SetAccessMode(KEST_ACCESS_FULL);
  // The same three tasks are rendered again; only the access mode has changed, so the controls
  // that now appear are due to it alone.
  out = content(tab, mirror);
  EXPECT_EQ(count(out, "<input type=\"checkbox\""), 3u);
  // The current priority keeps its plain value and comes first, while a change is written as 10
  // plus the new priority with its text between asterisks. For a task at priority 1 that gives 1,
  // then 10 and 12, so a posted value tells a change from an untouched list.
  for (const char* list : {"<option value=\"0\"><111></option><option value=\"11\">*<110>*</option><option "
                           "value=\"12\">*<109>*</option>",
                           "<option value=\"1\"><110></option><option value=\"10\">*<111>*</option><option "
                           "value=\"12\">*<109>*</option>",
                           "<option value=\"2\"><109></option><option value=\"10\">*<111>*</option><option "
                           "value=\"11\">*<110>*</option>"}) {
    EXPECT_EQ(count(out, list), 1u) << list;
  }
  // A task of a physical drive keeps its priority; one the service will not
  // abort shows 468.
  KestDevice_C* disk = drive(1000);
  KestTask_C* t = task(disk, 500, 30);
  // Access is still full here, so the 468 below comes from the task itself and not from the mode.
  t->ClrCanAbort();
  out = content(tab, disk);
  EXPECT_NE(out.find("<td class=\"detSelTextS\"><nobr><468></nobr></td>"), std::string::npos);
  EXPECT_NE(out.find("<td class=\"detSelTextS\"><109></td></tr>"), std::string::npos);
}

// The kinds of task each device is offered, by its redundancy, state, use
// and controller family.
TEST_F(TaskTabTest, TheNewTaskListFollowsTheDevice) {
  // kNone means an array without a controller. The other three choose which family the case's
  // controller is set to.
  enum Family { kContainer, kVentrail, kKyrrin, kNone };
  struct Case {
    const char* what;
    bool logical;
    bool redundant;
    KEST_PRIMARY_STATUS status;
    bool used;
    Family family;
    // The option values in the order written, joined by single blanks. The leading 0 is the entry
    // that stands for no choice yet, and it is there even when nothing can be started.
    const char* offered;
  } cases[] = {
      {"free drive", false, false, KEST_STATUS_OPTIMAL, false, kContainer, "0 verify verifyfix clear"},
      {"member drive", false, false, KEST_STATUS_OPTIMAL, true, kContainer, "0 verify"},
      {"free drive, kyrrin", false, false, KEST_STATUS_OPTIMAL, false, kKyrrin, "0 verify verifyfix"},
      {"optimal mirror", true, true, KEST_STATUS_OPTIMAL, false, kContainer, "0 verify verifyfix clear"},
      {"quick-built mirror", true, true, KEST_STATUS_QUICK_BUILT, false, kContainer, "0 verifyfix clear"},
      {"uninitialised, container", true, true, KEST_STATUS_UNINITIALIZED, false, kContainer, "0 verifyfix clear"},
      {"uninitialised, ventrail", true, true, KEST_STATUS_UNINITIALIZED, false, kVentrail, "0 clear"},
      {"degraded, ventrail", true, true, KEST_STATUS_DEGRADED, false, kVentrail, "0 rebuild clear"},
      {"degraded, container", true, true, KEST_STATUS_DEGRADED, false, kContainer, "0 clear"},
      {"optimal mirror in use", true, true, KEST_STATUS_OPTIMAL, true, kContainer, "0 verify verifyfix"},
      {"stripe, kyrrin", true, false, KEST_STATUS_OPTIMAL, false, kKyrrin, "0"},
      {"stripe, no controller", true, false, KEST_STATUS_OPTIMAL, false, kNone, "0 clear"},
  };
  TabNewTask_C tab;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a system of its own, so the family, status and memberships of one case cannot
    // reach the next.
    KestSystem_C* other = manager.NewSystem(c.what);
    KestController_C* owner = other->NewController();
    switch (c.family) {
      case kContainer: owner->SetContainer(); break;
      case kVentrail: owner->SetVentrail(); break;
      case kKyrrin: owner->SetKyrrin(); break;
      case kNone: break;
    }
    KestChannel_C* on = owner->NewChannel(KEST_CHANNEL_SCSI);
    KestDevice_C* device = on->NewDevice(KEST_DEVICE_DISK, 0);
    device->SetSize(1000);
    // Declared outside the branch below so that the array lives until the tab has been rendered;
    // no controller would delete it.
    std::unique_ptr<KestDevice_C> loose;  // an array no controller holds
    if (c.logical) {
      const KEST_LOGICAL_T level = c.redundant ? KEST_RAID1 : KEST_RAID0;
      if (c.family == kNone) {
        // The cast gives the null its pointer type and so picks the constructor that takes a
        // controller. A later test casts to a channel to build a bare disk.
        loose.reset(new KestDevice_C(static_cast<KestController_C*>(nullptr), level, KEST_DEVICE_DISK));
        device = loose.get();
      } else {
        device = owner->NewLogDevice(level, 128, KEST_DEVICE_DISK);
      }
      device->SetSize(1000);
      // A redundant case differs from a stripe in two ways: the level, RAID1 against RAID0, and a
      // protection size of 1000 against 0.
      device->SetProtectionSize(c.redundant ? 1000 : 0);
    }
    device->SetStatus(c.status);
    // In use: a member of an array.
    if (c.used) owner->NewLogDevice(KEST_RAID0, 128, KEST_DEVICE_DISK)->NewComponent(device, 0, 1000, 0);
    // This comes after the component has been added, so that the device's segments are brought up
    // to date with its membership before the tab looks at it.
    device->UpdateSegments();
    const std::string out = content(tab, device);
    std::string offered;
    // The searched text is 15 characters long, so at + 15 is the first character of the value and
    // the next quote ends it.
    for (size_t at = out.find("<option value=\""); at != std::string::npos; at = out.find("<option value=\"", at + 1)) {
      const size_t end = out.find('"', at + 15);
      const std::string value = out.substr(at + 15, end - at - 15);
      // The page has more lists after the task types, and this is where those begin. An array's
      // priorities start with 2. A drive's priority is a hidden field, so there the next list is
      // the weekdays, which start with a second 0. The first 0 is kept because nothing has been
      // collected yet.
      if (value == "2" || value == "1" || (value == "0" && !offered.empty())) break;  // the priorities
      offered += (offered.empty() ? "" : " ") + value;
    }
    EXPECT_EQ(offered, c.offered) << out;
  }
}

// When the new-task tab can be chosen.
TEST_F(TaskTabTest, WhenANewTaskCanBeStarted) {
  KestDevice_C* disk = drive(1000);
  KestDevice_C* mirror = array(KEST_RAID1, {drive(1000), drive(1000)});
  mirror->SetProtectionSize(1000);
  KestDevice_C* stripe = array(KEST_RAID0, {drive(1000)});
  // No controller holds this stripe, so the test itself deletes it at the end. It shows that a
  // failed status does not bar an array without a controller.
  KestDevice_C* unowned = new KestDevice_C(static_cast<KestController_C*>(nullptr), KEST_RAID0, KEST_DEVICE_DISK);
  std::unique_ptr<KestDevice_C> loose(new KestDevice_C(static_cast<KestChannel_C*>(nullptr), KEST_DEVICE_DISK));
  struct Case {
    const char* what;
    KestManagedObject_C* object;
    // Runs after the defaults have been restored, so a case states only what departs from a
    // container controller, full access and optimal devices.
    std::function<void()> set;
    bool enabled;
  } cases[] = {
      {"disk, container", disk, [&] { controller->SetContainer(); }, true},
      {"disk, ventrail", disk, [&] { controller->SetVentrail(); }, false},
      {"disk, kyrrin", disk, [&] { controller->SetKyrrin(); }, false},
      {"disk, guest", disk, [&] { controller->SetContainer(); system->SetAccessMode(KEST_ACCESS_GUEST); }, false},
      {"missing disk", disk, [&] { disk->SetStatus(KEST_STATUS_MISSING); }, false},
      {"disk without channel", loose.get(), [] {}, false},
      {"mirror", mirror, [] {}, true},
      {"mirror degraded, container", mirror, [&] { mirror->SetStatus(KEST_STATUS_DEGRADED); }, false},
      {"mirror degraded, ventrail", mirror, [&] { controller->SetVentrail(); mirror->SetStatus(KEST_STATUS_DEGRADED); },
       true},
      {"mirror quick-built", mirror, [&] { mirror->SetStatus(KEST_STATUS_QUICK_BUILT); }, true},
      {"mirror uninitialised, container", mirror, [&] { mirror->SetStatus(KEST_STATUS_UNINITIALIZED); }, true},
      {"mirror uninitialised, ventrail", mirror,
       [&] { controller->SetVentrail(); mirror->SetStatus(KEST_STATUS_UNINITIALIZED); }, false},
      {"mirror failed", mirror, [&] { mirror->SetStatus(KEST_STATUS_FAILED); }, false},
      {"stripe, kyrrin", stripe, [&] { controller->SetKyrrin(); }, false},
      {"stripe, container", stripe, [] {}, true},
      {"failed stripe without controller", unowned, [&] { unowned->SetStatus(KEST_STATUS_FAILED); }, true},
      {"controller", controller, [] {}, false},
      {"channel", channel(0), [] {}, false},
      {"system", system, [] {}, false},
      {"nothing", nullptr, [] {}, false},
  };
  TabNewTask_C tab;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    controller->SetContainer();
    system->SetAccessMode(KEST_ACCESS_FULL);
    // The devices are shared by all cases, so a status such as missing or failed has to be taken
    // back before the next one.
    for (KestDevice_C* d : {disk, mirror, stripe}) d->SetStatus(KEST_STATUS_OPTIMAL);
    c.set();
    tab.SetFlags(0x10);
    tab.CheckEnable(page_, c.object);
    EXPECT_EQ(tab.IsEnabled(), c.enabled);
    // Bit 0 is the tab's disabled mark and the only one CheckEnable may change. Starting from
    // 0x10, an enabled tab ends at 0x10 and a disabled one at 0x11; both give 0x10 once the bit is
    // masked out.
    EXPECT_EQ(tab.Flags() & ~1u, 0x10u);
  }
  delete unowned;
}

// The form for a drive and for an array, and the objects that only get a
// text.
TEST_F(TaskTabTest, TheNewTaskFormOfADriveAndOfAnArray) {
  KestDevice_C* disk = drive(1000);
  controller->SetContainer();
  TabNewTask_C tab;
  const std::string forDrive = content(tab, disk);
  // The start is matched up to the first option and the next check picks up at the end of the
  // list. The kinds in between are left to the test of the offered tasks.
  EXPECT_EQ(forDrive.find("\r\n    <table border=\"0px\" cellpadding=\"0px\" cellspacing=\"0px\">"
                          "\r\n        <tr>"
                          "\r\n            <td class=\"detSelTextS\"><437>&nbsp;</td>"
                          "\r\n            <td class=\"detSelTextS\"><select name=\"taskType\" onChange=\"return "
                          "TaskChange();\" onMouseDown=\"return CancelBubble(event)\">"
                          "\r\n                <option value=\"0\">&lt;<457>&gt;</option>"),
            0u)
      << forDrive;
  EXPECT_NE(forDrive.find("</select></td>"
                          "\r\n            <td><img border='0px' src='kest/images/empty1.gif' width=\"15px\" "
                          "height=\"1px\"/></td>"
                          "\r\n            <td>&nbsp;</td>"
                          "\r\n            <td><input type=\"hidden\" name=\"taskPriority\" value=\"2\"/></td>"
                          "\r\n        </tr>"
                          "\r\n    </table>"
                          "\r\n    <div id=\"taskSchedule\" style=\"visibility: hidden;\">"
                          "\r\n        <table id=\"clrWarn\" border=\"0px\" cellpadding=\"2px\" cellspacing=\"0px\"><tr>"
                          "<td valign=\"top\"><img border='0px' width='11px' height='10px' "
                          "src='kest/images/small-warning.gif'/>&nbsp;</td><td id=\"clrWarnText\" width=\"325px\" "
                          "class=\"detRedS\"><460></td></tr></table>"
                          "\r\n        <table border=\"0px\" cellpadding=\"0px\" cellspacing=\"0px\" style=\"margin-top: "
                          "8px\">"),
            std::string::npos)
      << forDrive;
  const std::string end = "\r\n        </table>\r\n    </div>";
  // The last match has to lie exactly at the end of the output, so nothing may follow the closing
  // div.
  EXPECT_EQ(forDrive.rfind(end), forDrive.size() - end.size());
  KestDevice_C* mirror = array(KEST_RAID1, {drive(1000), drive(1000)});
  // No option is marked as selected, so a browser preselects the first, value 2. That is the same
  // priority a drive's form sends in its hidden field.
  EXPECT_NE(content(tab, mirror).find("\r\n            <td class=\"detSelTextS\"><434>&nbsp;</td>"
                                      "\r\n            <td><select name=\"taskPriority\" onMouseDown=\"return "
                                      "CancelBubble(event)\"><option value=\"2\"><109></option><option value=\"1\">"
                                      "<110></option><option value=\"0\"><111></option></select></td>"),
            std::string::npos);
  struct Case {
    KestManagedObject_C* object;
    const char* text;
  } cases[] = {
      {controller, "\r\n    Start a controller task"},
      {channel(0), "\r\n    Start a channel task"},
      {mirror->Components()[0], "\r\n    Start a physical drive task, segment selected"},
      {system, ""},
  };
  // These are whole outputs: the tab writes a single line for a controller, channel or segment,
  // and nothing at all for the system.
  for (const Case& c : cases) EXPECT_EQ(content(tab, c.object), c.text);
}

class TaskScheduleTest : public TaskTabTest {
 protected:
  void SetUp() override {
    // The offered weekday depends on local time. With the zone fixed to UTC, the instants below
    // fall on the same day on every machine; tzset makes the C library read the changed variable.
    setenv("TZ", "UTC", 1);
    tzset();
    TaskTabTest::SetUp();
  }
  std::string schedule() {
    return Out([&](VStream_C& s) {
      unsigned long indent = 4;
      unsigned long step = 4;
      // Both numbers are passed as variables because the indentation is moved while the nested
      // tables are written. It has to be back at 4, or whatever a tab writes next would be
      // shifted.
      RtnTaskSchedule(s, indent, step);
      EXPECT_EQ(indent, 4u);
    });
  }
  static constexpr std::time_t kSaturdayNoon = 1700308800;  // 2023-11-18 12:00 UTC
};

// The whole form on a Saturday in English: Sunday offered first, the
// schedule hidden, the hour units as a list with a.m. chosen.
TEST_F(TaskScheduleTest, OnASaturdaySundayComesFirst) {
  clk::FakeClockGuard clock(kSaturdayNoon);
  std::string days;
  // Day 0 is Sunday with text 450 and day 6 Saturday with text 456. The clock stands on day 6, so
  // the day after wraps round to 0, and only that option is selected.
  for (int d = 0; d < 7; ++d) {
    days += "\r\n                            <option value=\"" + std::to_string(d) + "\"" + (d == 0 ? " selected" : "") + "><" +
            std::to_string(450 + d) + "></option>";
  }
  EXPECT_EQ(schedule(),
            "\r\n    <table border=\"0px\" cellpadding=\"0px\" cellspacing=\"0px\" style=\"margin-top: 8px\">"
            "\r\n        <tr><td class=\"detSelTextS\"><input type=\"radio\" name=\"taskstart\" value=\"now\" checked "
            "onClick=\"return ClickNow();\"/></td><td class=\"detSelClickS\" onClick=\"return ClickNow();\"><nobr>"
            "&nbsp;<435></nobr></td></tr>"
            "\r\n    </table>"
            "\r\n    <table border=\"0px\" cellpadding=\"0px\" cellspacing=\"0px\">"
            "\r\n        <tr>"
            "\r\n            <td class=\"detSelTextS\"><input type=\"radio\" name=\"taskstart\" value=\"schedule\" "
            "onClick=\"return ClickSched();\"/></td>"
            "\r\n            <td class=\"detSelClickS\" onClick=\"return ClickSched();\"><nobr>&nbsp;<436></nobr></td>"
            "\r\n            <td><img border='0px' src='kest/images/empty1.gif' width=\"15px\" height=\"1px\"/></td>"
            "\r\n            <td>"
            "\r\n                <table id=\"detSched\" style=\"visibility: hidden;\" border=\"0px\" cellpadding=\"0px\" "
            "cellspacing=\"0px\">"
            "\r\n                    <tr>"
            "\r\n                        <td><select name=\"taskday\" onMouseDown=\"return CancelBubble(event)\">" +
                days +
                "\r\n                        </select></td>"
                "\r\n                        <td><img border='0px' src='kest/images/empty1.gif' width=\"15px\" "
                "height=\"1px\"/></td>"
                "\r\n                        <td><input type=\"text\" name=\"taskhour\" size=\"2\" maxlength=\"2\" "
                "value=\"12\" onChange=\"return ClickTime();\"/></td>"
                "\r\n                        <td>&nbsp;:&nbsp;</td>"
                "\r\n                        <td><input type=\"text\" name=\"taskmin\" size=\"2\" maxlength=\"2\" "
                "value=\"00\" onChange=\"return ClickTime();\"/></td>"
                "\r\n                        <td><img border='0px' src='kest/images/empty1.gif' width=\"5px\" "
                "height=\"1px\"/></td>"
                "\r\n                        <td><select name=\"timeunits\" onChange=\"return ClickTime();\" "
                "onMouseDown=\"return CancelBubble(event)\">"
                "\r\n                            <option value=\"0\" selected><429></option>"
                "\r\n                            <option value=\"1\"><430></option>"
                "\r\n                            <option value=\"2\"><458></option>"
                "\r\n                        </select></td>"
                "\r\n                    </tr>"
                "\r\n                </table>"
                "\r\n            </td>"
                "\r\n        </tr>"
                "\r\n    </table>");
}

// Sunday offers Monday; any English page gets the list, a German one a
// 24-hour clock in a hidden field.
TEST_F(TaskScheduleTest, TheDayAfterAndTheUnitsByLanguage) {
  // One day of 86400 seconds later it is Sunday noon, day 0, so Monday, day 1, has to be the
  // selected one.
  clk::FakeClockGuard clock(kSaturdayNoon + 86400);
  struct Case {
    const char* language;
    bool list;
  } cases[] = {{"en-GB", true}, {"en", true}, {"de-DE", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    Open(c.language);
    const std::string out = schedule();
    EXPECT_NE(out.find("<option value=\"1\" selected>"), std::string::npos);
    // The search text runs on to the 45 because the hour units also have a selected option of
    // value 0, with text 429. Cut off before that, it would match the units of an English page and
    // not just Sunday's 450.
    EXPECT_EQ(out.find("<option value=\"0\" selected><45"), std::string::npos);
    EXPECT_EQ(out.find("<select name=\"timeunits\""), c.list ? out.find("<select name=\"timeunits\"") : std::string::npos);
    // The hidden field sends 2, the same value as the third entry of the English list, so both
    // pages post the field under one name.
    EXPECT_EQ(out.find("<input type=\"hidden\" name=\"timeunits\" value=\"2\"/>") != std::string::npos, !c.list)
        << out;
    EXPECT_EQ(out.find("<option value=\"0\" selected><429") != std::string::npos, c.list);
  }
}

}  // namespace
