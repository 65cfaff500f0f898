// Object icons and status texts over a hand-built model: each table by its
// values and one it does not know, the worst member of a controller, task
// progress in two languages at fixed times, and whole icon blocks byte for
// byte for two browsers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "enclosure.h"
#include "images.h"
#include "object_page.h"

namespace pagestest {
namespace {

using Icons = ObjectPageTest;

// Builds the exact tag a page writes for an image, so the expected blocks below can be put
// together from file names. Attributes come in single quotes except the class, which is in double
// quotes; the comparison is byte for byte, so the mix has to stay.
std::string img(const char* file, const char* cls) {
  return std::string("<img border='0px' src='kest/images/") + file + "' class=\"" + cls + "\"/>";
}

// A task of type on owner, listed like the handler lists it, at progress
// (or scheduled to start at a time).
KestTask_C* taskOn(KestManagedObject_C* owner, uint32_t type, uint32_t progress, unsigned long start = 0) {
  // The task is handed to its owner here. Tests that need it gone call RemTask with true, which
  // also deletes it, so the pointer must not be used after that.
  auto* task = new KestTask_C(owner, KEST_TASK_T(type), KEST_PRIORITY_LOW, start);
  owner->AddTask(task, true);
  // A start of 0 stands for a task that runs now. With any other start the progress argument is
  // ignored.
  if (start == 0) task->SetProgress(progress);
  return task;
}

// Checks three lookups on the same status together. The priorities rank what a controller shows
// for its members: 10 for failed, 9 for degraded, 8 for both kinds of warning, 1 for missing or
// offline, 0 for the rest. The unknown 0x77 gives the same results as 0x401.
TEST_F(Icons, PrimaryStatusImageTextAndPriority) {
  struct Case {
    uint32_t status;
    const KestImage_C* image;
    const char* text;
    uint32_t priority;
  } cases[] = {
      {0x0, &imgIconOptimal, "<308>", 0},     {0x1, &imgIconFailed, "<309>", 10},
      {0x2, &imgIconWarning, "<310>", 8},     {0x3, &imgIconPhantom, "<311>", 1},
      {0x8004, &imgIconFlash, "<312>", 0},    {0x101, &imgIconSmartWarn, "<313>", 8},
      {0x201, &imgIconUninitialized, "<500>", 0}, {0x202, &imgIconEmpty, "<501>", 0},
      {0x203, &imgIconOffline, "<316>", 1},   {0x204, &imgIconDegraded, "<317>", 9},
      {0x401, &imgIconEmpty, "<237>", 0},     {0x77, &imgIconEmpty, "<237>", 0},
  };
  KestDevice_C* d = drive(1000);
  for (const Case& c : cases) {
    d->SetStatus(KEST_PRIMARY_STATUS(c.status));
    // Compares addresses, so the page must return the shared image object itself; a copy with
    // equal contents would fail.
    EXPECT_EQ(&page_.GetObjPrimaryStatusImg(d), c.image) << std::hex << c.status;
    EXPECT_EQ(Out([&](VStream_C& s) { page_.RtnObjPrimaryStatus(s, d); }), c.text) << std::hex << c.status;
    EXPECT_EQ(page_.GetStatusPriority(d), c.priority) << std::hex << c.status;
  }
}

TEST_F(Icons, RaidTypeBadgeAndText) {
  struct Case {
    uint32_t type;
    const KestImage_C* badge;
    const char* text;
  } cases[] = {
      {1, &imgIcon0, "<36>"},        {2, &imgIcon1, "<37>"},        {32, &imgIcon5, "<38>"},
      {512, &imgIcon10, "<39>"},     {1024, &imgIcon50, "<40>"},    {2048, &imgIconV, "<41>"},
      {4096, &imgIconV, "<42>"},     {8192, &imgIconV, "<43>"},     {16384, &imgIconV, "<44>"},
      {4, &imgIconEmpty, "<45>"},    {0x80000000u, &imgIconEmpty, "<45>"},
  };
  KestDevice_C* a = array(KEST_RAID5, {drive(1000), drive(1000)});
  for (const Case& c : cases) {
    // The type is set directly on one array of two drives, so a row needs no member count that
    // fits its type. Both 4 and the top bit alone, 0x80000000, end in the empty badge and the
    // fallback text.
    a->SetLogicalType(KEST_LOGICAL_T(c.type));
    EXPECT_EQ(&page_.GetLogicalImg(a), c.badge) << c.type;
    EXPECT_EQ(Out([&](VStream_C& s) { page_.RtnLogicalType(s, a); }), c.text) << c.type;
  }
}

// The task table: the text, the overlay on the object it runs on, and the
// image of an array while it runs.
TEST_F(Icons, TaskTextOverlayAndArrayImage) {
  // In every row a task shows in one place at most: as an overlay (400 gives the verify overlay
  // over the plain array) or as another array image (402 gives the rebuild image and an empty
  // overlay). Types 1, 100 and the unknown 999 change neither.
  struct Case {
    uint32_t type;
    const char* text;
    const KestImage_C* overlay;
    const KestImage_C* arrayImage;
  } cases[] = {
      {1, "<483>", &imgIconEmpty, &imgIconArray},        {100, "<484>", &imgIconEmpty, &imgIconArray},
      {400, "<431>", &imgIconVerify, &imgIconArray},     {401, "<432>", &imgIconVerifyFix, &imgIconArray},
      {402, "<433>", &imgIconEmpty, &imgIconRebuild},    {403, "<459>", &imgIconClear, &imgIconArray},
      {404, "<485>", &imgIconEmpty, &imgIconBuild},      {405, "<486>", &imgIconEmpty, &imgIconBuild},
      {406, "<25>", &imgIconEmpty, &imgIconModify},      {500, "<431>", &imgIconVerify, &imgIconArray},
      {501, "<432>", &imgIconVerifyFix, &imgIconArray},  {502, "<459>", &imgIconClear, &imgIconArray},
      {503, "<487>", &imgIconFormat, &imgIconArray},     {999, "<237>", &imgIconEmpty, &imgIconArray},
  };
  KestDevice_C* a = array(KEST_RAID1, {drive(1000), drive(1000)});
  EXPECT_EQ(&page_.GetObjActiveTaskImg(a), &imgIconEmpty) << "no task";
  EXPECT_EQ(&page_.GetObjMainImg(a), &imgIconArray) << "no task";
  for (const Case& c : cases) {
    KestTask_C* task = taskOn(a, c.type, 40);
    EXPECT_EQ(Out([&](VStream_C& s) { page_.RtnTaskType(s, task); }), c.text) << c.type;
    EXPECT_EQ(&page_.GetObjActiveTaskImg(a), c.overlay) << c.type;
    EXPECT_EQ(&page_.GetObjMainImg(a), c.arrayImage) << c.type;
    // Needed before the next row, so that the array carries one task at a time and the images can
    // come from that task alone.
    a->RemTask(task, true);  // and deletes it
  }
}

TEST_F(Icons, MainImageByKindOfObject) {
  // Systems, controllers and disk sets; anything else is unknown.
  EXPECT_EQ(&page_.GetObjMainImg(system), &imgSysIcon);
  EXPECT_EQ(&page_.GetObjMainImg(controller), &imgIconCtlr);
  EXPECT_EQ(&page_.GetObjMainImg(controller->NewDiskset("set", true)), &imgIconDiskset);
  EXPECT_EQ(&page_.GetObjMainImg(manager.NewGroup("g")), &imgIconUnknown);

  // The types 0x10001 and 0x10002 have an image each, while 0x30001 and 0x30002 share one. The
  // values 0x0 and 0x50001 fall back to the general channel image.
  const struct {
    uint32_t type;
    const KestImage_C* image;
  } channels[] = {
      {0x11, &imgIconU160},      {0x21, &imgIconU320},   {0x10001, &imgIconAta100}, {0x10002, &imgIconAta133},
      {0x30001, &imgIconSata},   {0x30002, &imgIconSata}, {0x0, &imgIconChannel},   {0x50001, &imgIconChannel},
  };
  for (const auto& c : channels) {
    EXPECT_EQ(&page_.GetObjMainImg(controller->NewChannel(KEST_CHANNEL_T(c.type))), c.image) << std::hex << c.type;
  }

  // The flags matter for some types only. Being removable wins over blinking on a disk, and an
  // enclosure changes the image of a processor but not that of a disk.
  struct Device {
    const char* what;
    uint32_t type;
    bool removable, blinking, enclosure;
    const KestImage_C* image;
  } devices[] = {
      {"disk", 0, false, false, false, &imgIconDrive},
      {"blinking disk", 0, false, true, false, &imgIconDriveBlink},
      {"removable disk, blinking", 0, true, true, false, &imgIconRemovable},
      {"tape", 1, false, false, false, &imgIconTape},
      {"printer", 2, false, false, false, &imgIconUnknown},
      {"processor", 3, false, false, false, &imgIconProcessor},
      {"enclosure processor", 3, false, false, true, &imgIconEnclosure},
      {"write-once", 4, false, false, false, &imgIconUnknown},
      {"CD-ROM", 5, false, false, false, &imgIconCDROM},
      {"scanner", 6, false, false, false, &imgIconScanner},
      {"optical", 7, false, false, false, &imgIconUnknown},
      {"disk exposing an enclosure", 0, false, false, true, &imgIconDrive},
  };
  for (const Device& c : devices) {
    // Each row makes its own device, so a media kind or blinking set for one row cannot carry over
    // to the next.
    KestDevice_C* d = channel()->NewDevice(KEST_DEVICE_T(c.type), c.enclosure ? 1 : 0);
    if (c.removable) d->SetMediaKind(KEST_MEDIA_T(1));
    if (c.blinking) d->SetBlinking();
    EXPECT_EQ(&page_.GetObjMainImg(d), c.image) << c.what;
  }
}

// The controller's hidden overlays: the worst of its arrays unless that is
// less than a warning, then a disk's SMART warning; a task of a member.
TEST_F(Icons, ChildStatusAndTaskOfAController) {
  // Example: statuses 3 and 0 have priorities 1 and 0, so the worst array is below a warning's 8
  // and the disks are looked at; a SMART warning there has 8 and replaces the missing image. With
  // 0x204 the arrays already reach 9 and the disk's warning is not shown.
  struct Case {
    const char* what;
    // The order of the two counts in a tie: 2 and 0x101 both have priority 8, and the image of the
    // first is kept.
    uint32_t first, second;  // statuses of two arrays
    bool smartDisk;
    const KestImage_C* image;
  } cases[] = {
      {"all optimal", 0, 0, false, &imgIconEmpty},
      {"all optimal, a disk's SMART warning", 0, 0, true, &imgIconSmartWarn},
      {"degraded and a SMART warning: not walked", 0x204, 0, true, &imgIconDegraded},
      {"failed and degraded", 0x204, 1, false, &imgIconFailed},
      {"missing, below a warning: the disk shows", 3, 0, true, &imgIconSmartWarn},
      {"missing alone", 0, 3, false, &imgIconPhantom},
      {"a warning ties a SMART warning: the first array", 2, 0x101, true, &imgIconWarning},
      {"priority 0 never replaces none", 0x401, 0x202, false, &imgIconEmpty},
  };
  for (const Case& c : cases) {
    // A new controller for each row keeps the arrays and disks of earlier rows out of the result.
    KestController_C* ctlr = system->NewController();
    KestChannel_C* ch = ctlr->NewChannel(KEST_CHANNEL_SCSI);
    KestDevice_C* disks[3];
    // The loop variable is a reference to the pointer, so the assignment fills the array, which
    // starts out uninitialized.
    for (KestDevice_C*& d : disks) {
      d = ch->NewDevice(KEST_DEVICE_DISK, 0);
      d->SetSize(1000);
    }
    KestDevice_C* a = ctlr->NewLogDevice(KEST_RAID1, 128, KEST_DEVICE_DISK);
    KestDevice_C* b = ctlr->NewLogDevice(KEST_RAID1, 128, KEST_DEVICE_DISK);
    a->SetStatus(KEST_PRIMARY_STATUS(c.first));
    b->SetStatus(KEST_PRIMARY_STATUS(c.second));
    // The warning sits on the second of three disks, so looking at the first disk alone would not
    // find it.
    if (c.smartDisk) disks[1]->SetStatus(KEST_STATUS_SMART_WARNING);
    EXPECT_EQ(&page_.GetChildStatusImg(ctlr), c.image) << c.what;
  }

  // Tasks: the controller's own does not count, a member's does while it
  // runs (100 still runs), a scheduled one does not.
  KestDevice_C* d = drive(1000);
  EXPECT_EQ(&page_.GetChildTaskImg(controller), &imgIconEmpty);
  // This task stays on the controller for the rest of the test, so the checks below run with it
  // present.
  taskOn(controller, 400, 10);
  EXPECT_EQ(&page_.GetChildTaskImg(controller), &imgIconEmpty) << "its own task";
  taskOn(d, 400, 0, 2000000000);
  EXPECT_EQ(&page_.GetChildTaskImg(controller), &imgIconEmpty) << "scheduled";
  // The scheduled task is still on the same disk, so the search has to get past it to this one.
  // The result is one general image for a running task, not the verify overlay that type 400 gives
  // on the object itself.
  KestTask_C* running = taskOn(d, 400, 100);
  EXPECT_EQ(running->Progress(), 100u);
  EXPECT_EQ(&page_.GetChildTaskImg(controller), &imgIconActiveTask) << "a disk's task at 100";
}

// Progress of a running task, and the weekday and time a scheduled one
// starts at: 12-hour clock in English only.
TEST_F(Icons, TaskProgressRunningAndScheduled) {
  const char* tz = std::getenv("TZ");
  // Copied before setenv, which may invalidate the text getenv points to. After that the old
  // pointer is only tested for null.
  const std::string oldTz = tz != nullptr ? tz : "";
  setenv("TZ", "UTC0", 1);
  // Makes the C library take over the changed TZ, so the local times below do not depend on the
  // machine's zone.
  tzset();
  // Thursday 1 January 1970 00:05 and 13:30 in UTC.
  const unsigned long fiveAfterMidnight = 5 * 60;
  const unsigned long halfPastOne = 13 * 3600 + 30 * 60;
  // Start times are seconds since 1970. 300 is 0:05, written 12:05 with <429> in English and 0:05
  // in German; 48600 is 13:30, written 1:30 with <430>. The row at 12:59 checks that the hour
  // after noon stays 12 and does not become 0.
  struct Case {
    const char* language;
    unsigned long start;  // 0: running
    uint32_t progress;
    const char* expected;
  } cases[] = {
      {"en-US", 0, 45, "45% done"},
      {"en-US", 0, 100, "100% done"},
      {"de-DE", 0, 7, "7 % erledigt"},
      {"en-US", fiveAfterMidnight, 0, "<454> 12:05 <429>"},
      {"en-US", halfPastOne, 0, "<454> 1:30 <430>"},
      {"en-US", 12 * 3600 + 59 * 60, 0, "<454> 12:59 <430>"},
      {"de-DE", halfPastOne, 0, "<454de> 13:30 <2de>"},
      {"de-DE", fiveAfterMidnight, 0, "<454de> 0:05 <2de>"},
  };
  KestDevice_C* d = drive(1000);
  for (const Case& c : cases) {
    Open(c.language);
    KestTask_C* task = taskOn(d, 400, c.progress, c.start);
    EXPECT_EQ(Out([&](VStream_C& s) { page_.RtnTaskProgress(s, task); }), c.expected) << c.language << " " << c.start;
    // The status is the task's type text, a space and the same progress text as above; the first
    // letter of the language picks the English or German type text.
    EXPECT_EQ(Out([&](VStream_C& s) { page_.RtnTaskStatus(s, task); }),
              std::string(c.language[0] == 'e' ? "<431> " : "<431de> ") + c.expected);
    d->RemTask(task, true);  // and deletes it
  }
  // A progress text without its mark is written whole, without the number.
  LanguageDB_C::AddGlobalString(Language_C("en", "US"), 482, "running");
  // Comes after the table, whose English rows still need the text with its mark.
  Open("en-US");
  KestTask_C* task = taskOn(d, 400, 45);
  EXPECT_EQ(Out([&](VStream_C& s) { page_.RtnTaskProgress(s, task); }), "running");
  // EXPECT checks do not end the test, so this is reached even when a row fails. A variable that
  // was not set is removed again, because an empty TZ is not the same as none.
  if (tz != nullptr) {
    setenv("TZ", oldTz.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

// Whole icon blocks of a controller and a disk, in a Gecko-based browser
// and another one; the model's texts come back escaped, once.
TEST_F(Icons, IconBlocksByteForByte) {
  controller->SetText(KestController_C::kModelText, "<R&D>");
  controller->SetMemorySize(128ull << 20);
  // Sizes count 512-byte blocks: 72 times 2^21 blocks is 72 GiB, written as 72.0 GB.
  KestDevice_C* d = drive(72ull << 21);  // 72 GiB
  d->SetVendor("<b>\"'&");
  d->SetProduct("<script>");
  // A spare's line shows <126> in place of vendor and product, so the markup in those names first
  // appears after ClrSpare below.
  d->SetSpare();
  const std::string kDiskText = "72.0 GB <126> <475>=00";
  const std::string ctlrImages = img("icon-controller.gif", "absS") + img("icon-empty.gif", "absOffS") +
                                 img("icon-empty.gif", "absOffS") + img("icon-optimal.gif", "absS");
  // The layers of a disk in the order they are written. Those with absOffS start hidden, among
  // them the selection, delete and darken images.
  const std::string diskImages = img("icon-drive.gif", "absS") + img("icon-hotspare.gif", "absS") +
                                 img("icon-drive-spare-sel.gif", "absOffS") + img("icon-drive-delete.gif", "absOffS") +
                                 img("icon-drive-rsel.gif", "absOffS") + img("icon-darken.gif", "absOffS") +
                                 img("icon-empty.gif", "absS") + img("icon-optimal.gif", "absS");
  // Ends inside the width attribute; each case adds its number and then the scripts text, which
  // begins with the unit.
  const std::string top = "\r\n    <img class='iconTopS' border='0px' src='kest/images/icon-empty.gif' width=\"";
  const std::string scripts =
      "px\" height=\"20px\" onClick=\"return this.myOwner.eClick(event);\" onMouseOver=\"return "
      "this.myOwner.eMouseOver(event);\" onMouseOut=\"return this.myOwner.eMouseOut(event);\" "
      "onContextMenu=\"return false;\"/>";
  const std::string plainBkgd = "px;'><img border='0px' src='kest/images/empty1.gif' style=\"width: 1px; height: "
                                "1px;\"/></div>";
  // The browsers differ in the background: a Gecko-based one gets 298 by 18 pixels, 2 less each
  // way, with a bkgdColor attribute and no image inside. The controller's box has the full width
  // and visible text; the disk's is 28 pixels wide, with its text hidden and repeated in a
  // tooltip.
  struct Case {
    const char* agent;
    KestManagedObject_C* object;
    unsigned long left, width;
    std::string expected;
  } cases[] = {
      {kOtherAgent, controller, 5, 300,
       "<div style='position: absolute; left: 5px; top: 0px; width: 300px; height: 20px;'>"
       "\r\n    <div class='absOffS' style='width: 300px;'>1</div>"
       "\r\n    <div class='iconBkgdS' style='border-color: #ffffff; height: 20px; width: 300" +
           plainBkgd + "\r\n    <div class='absS' style='width: 28px; height: 20px;'>" + ctlrImages + "</div>" +
           "\r\n    <div class='stdTextS' style='position: absolute; left: 28px; top: 2px; visibility: inherit; "
           "color: #000000;'><span>&nbsp;</span><nobr><b>&lt;R&amp;D&gt;</b>, 128 MB</nobr></div>" +
           top + "300" + scripts + "\r\n</div>"},
      {kGeckoAgent, controller, 5, 300,
       "<div style='position: absolute; left: 5px; top: 0px; width: 300px; height: 20px;'>"
       "\r\n    <div class='absOffS' style='width: 300px;'>1</div>"
       "\r\n    <div class='iconBkgdS' style='border-color: #ffffff; height: 18px; width: 298px;' "
       "bkgdColor='#ffffff'></div>"
       "\r\n    <div class='absS' style='width: 28px; height: 20px;'>" +
           ctlrImages + "</div>" +
           "\r\n    <div class='stdTextS' style='position: absolute; left: 28px; top: 2px; visibility: inherit; "
           "color: #000000;'><span>&nbsp;</span><nobr><b>&lt;R&amp;D&gt;</b>, 128 MB</nobr></div>" +
           top + "300" + scripts + "\r\n</div>"},
      {kOtherAgent, d, 0, 339,
       "<div style='position: absolute; left: 0px; top: 0px; width: 28px; height: 20px;'>"
       "\r\n    <div class='absOffS' style='width: 339px;'>2</div>"
       "\r\n    <div class='iconBkgdS' style='border-color: #e6edfa; height: 20px; width: 339" +
           plainBkgd + "\r\n    <div class='absS' style='width: 28px; height: 20px;'>" + diskImages + "</div>" +
           "\r\n    <div class='stdTextS' style='position: absolute; left: 28px; top: 2px; visibility: hidden; "
           "color: #333366;'><span>&nbsp;</span><nobr>" +
           kDiskText + "</nobr></div>" + top + "339" + scripts +
           "\r\n    <div class='tipS' style='left: 0px;'><nobr>" + kDiskText +
           "</nobr><img border='0px' width='11px' height='10px' src='kest/images/tooltip-bubble.gif' "
           "class='tipBubbleS'/></div>"
           "\r\n</div>"},
  };
  for (const Case& c : cases) {
    Open("en-US", c.agent);
    EXPECT_EQ(Out([&](VStream_C& s) { page_.RtnIcon(s, c.object, c.left, 0, c.width); }), c.expected) << c.agent;
    // RtnIcon has to undo whatever indentation it adds, or the next output on the page would be
    // shifted.
    EXPECT_EQ(page_.Indent(), 0u);
  }
  // A disk that is no spare names its vendor and product, escaped once, in
  // the line and in its tooltip alike.
  d->ClrSpare();
  const std::string escaped = "72.0 GB &lt;b&gt;&quot;&#39;&amp; &lt;script&gt; <475>=00";
  const std::string block = Out([&](VStream_C& s) { page_.RtnIcon(s, d, 0, 0, 339); });
  // The closing tags tell the two copies apart: the line is followed by the end of its div, the
  // tooltip by its bubble image.
  EXPECT_NE(block.find("<nobr>" + escaped + "</nobr></div>"), std::string::npos) << block;
  EXPECT_NE(block.find("<nobr>" + escaped + "</nobr><img"), std::string::npos) << block;
  EXPECT_EQ(block.find("<script>"), std::string::npos) << block;
  // A second escaping would turn &lt; into &amp;lt;, so finding that text means the names were
  // escaped twice.
  EXPECT_EQ(block.find("&amp;lt;"), std::string::npos) << block;
}

}  // namespace
}  // namespace pagestest
