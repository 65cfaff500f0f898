// The property tabs' value texts over a hand-built model: a drive's status
// line, device and channel types as tables, enclosure summaries and parts,
// the battery's state, charge and run time, the filter list, object ids.
#include <gtest/gtest.h>

#include <string>

#include "enclosure.h"
#include "kest-system.h"
#include "object_page.h"
#include "property-texts.h"

namespace pagestest {
namespace {

using PropertyTexts = ObjectPageTest;

// The markup expected around a value that the page shows in red, such as a failed part or a
// missing one.
std::string red(const std::string& text) { return "<span class=\"detRedS\">" + text + "</span>"; }

// Builds the status line up part by part. In the expected strings a number in angle brackets
// stands for the text with that resource number, so the checks don't depend on any wording.
TEST_F(PropertyTexts, StatusLineWithMissingMembersBlinkAndTask) {
  KestDevice_C* d = drive(1000);
  // A fresh drive has no missing members, blinking or task, so the line is the status text alone.
  EXPECT_EQ(Out([&](VStream_C& s) { page_.RtnPropertyPageStatus(s, d); }), "<308>");
  d->SetStatus(KEST_STATUS_DEGRADED);
  d->SetNumMissingComponents(2);
  d->SetBlinking();
  auto* task = new KestTask_C(d, KEST_TASK_T(402), KEST_PRIORITY_LOW, 0);
  // The task is added before its progress is set; the later call through the same pointer still
  // shows in the line.
  d->AddTask(task, true);
  task->SetProgress(30);
  // The parts come in a fixed order: status, number of missing members, the blinking text, then
  // after a comma the task with its 30%.
  EXPECT_EQ(Out([&](VStream_C& s) { page_.RtnPropertyPageStatus(s, d); }),
            "<317> (2 missing) (<608>), <433> 30% done");
  // A text without its mark: the number, then the whole text.
  LanguageDB_C::AddGlobalString(Language_C("en", "US"), 673, " gone");
  // Opens the page again after the text was changed, so that the next line is written with the new
  // one.
  Open();
  // The gap in "2 gone" comes from the text itself, which starts with a space; the number is
  // simply put in front.
  EXPECT_EQ(Out([&](VStream_C& s) { page_.RtnPropertyPageStatus(s, d); }), "<317> (2 gone) (<608>), <433> 30% done");
}

// An enclosure changes the result in two ways. A processor, type 3, takes another text altogether:
// 298 without one, 296 with one, 297 with an SES one. A disk or tape keeps its own text and gets
// "(exposes ...)" after it.
TEST_F(PropertyTexts, DeviceTypes) {
  // What follows the type of a spare: a small icon and text 153 in parentheses, held to the type
  // by a non-breaking space.
  const std::string spare = "&nbsp;(<img border='0px' width='12px' height='12px' src='kest/images/small-spare.gif'/>"
                            "<153>)";
  struct Case {
    const char* what;
    // Kept as a plain number and cast later, so that the table can hold types up to 14, the one
    // shown as unknown.
    uint32_t type;
    int enclosure;  // 0 none, 1 an enclosure, 2 an SES one
    bool isSpare;
    std::string expected;
  } cases[] = {
      {"disk", 0, 0, false, "<292>"},
      {"spare disk", 0, 0, true, "<292>" + spare},
      {"tape", 1, 0, false, "<294>"},
      {"printer", 2, 0, false, "<295>"},
      {"processor", 3, 0, false, "<298>"},
      {"enclosure processor", 3, 1, false, "<296>"},
      {"SES processor", 3, 2, false, "<297>"},
      {"write-once", 4, 0, false, "<299>"},
      {"communications", 9, 0, false, "<304>"},
      {"type 10", 10, 0, false, "<305>"},
      {"type 11", 11, 0, false, "<305>"},
      {"type 12", 12, 0, false, "<306>"},
      {"enclosure services", 13, 2, false, "<297>"},
      {"unknown", 14, 0, false, "<307>"},
      {"disk exposing an SES enclosure", 0, 2, false, "<292>(exposes <297>)"},
      {"tape exposing an enclosure", 1, 1, false, "<294>(exposes <296>)"},
  };
  for (const Case& c : cases) {
    // Each row gets a new device on the channel, so a spare mark or an enclosure doesn't carry
    // over to the next row.
    KestDevice_C* d = channel()->NewDevice(KEST_DEVICE_T(c.type), c.enclosure);
    if (c.isSpare) d->SetSpare();
    EXPECT_EQ(Out([&](VStream_C& s) { RtnDeviceType(s, d); }), c.expected) << c.what;
  }
}

// Both halves of the number count: 0x20000 and 0x20002 give 253, but 0x20001 gives nothing. A type
// without a text writes an empty string, not a text for "unknown" as the device types do.
TEST_F(PropertyTexts, ChannelTypes) {
  struct Case {
    uint32_t type;
    const char* expected;
  } cases[] = {
      {0, "<251>"},       {2, "<251>"},       {9, "<251>"},       {0x11, "<251>"},    {0x21, "<251>"},
      {0x41, "<251>"},    {0x10001, "<252>"}, {0x10002, "<252>"}, {0x20000, "<253>"}, {0x20002, "<253>"},
      {0x30001, "<254>"}, {0x30002, "<254>"}, {0x40001, "<255>"}, {0x40002, "<255>"}, {0x50001, "<256>"},
      {1, ""},            {6, ""},            {7, ""},            {0x20001, ""},
  };
  for (const Case& c : cases) {
    KestChannel_C* ch = controller->NewChannel(KEST_CHANNEL_T(c.type));
    // A failure names the type in hexadecimal, the way most of the table is written.
    EXPECT_EQ(Out([&](VStream_C& s) { RtnChanType(s, ch); }), c.expected) << std::hex << c.type;
  }
}

// Fan and power supply summaries follow flags set on the enclosure, while the temperature summary
// changes with the sensor itself. The part pointers are kept so that one part can be taken through
// all its states.
TEST_F(PropertyTexts, EnclosureSummariesAndParts) {
  KestDevice_C* processor = channel()->NewDevice(KEST_DEVICE_PROCESSOR, 1);
  KestDevEnclosure_C* e = processor->Enclosure_P();
  // Without parts: 562 whatever the flags say.
  e->SetFanMalfunction();
  e->SetPsuWarning();
  EXPECT_EQ(Out([&](VStream_C& s) { page_.RtnFanSummary(s, e); }), "<562>");
  EXPECT_EQ(Out([&](VStream_C& s) { page_.RtnPsuSummary(s, e); }), "<562>");
  EXPECT_EQ(Out([&](VStream_C& s) { page_.RtnTempSummary(s, e); }), "<562>");
  KestFan_C* fan = e->NewFan(KEST_FAN_OPERATIONAL);
  KestPowerSupply_C* psu = e->NewPSU(KEST_PSU_OPERATIONAL_ON);
  KestTempSensor_C* sensor = e->NewTempSensor(30, KEST_TEMP_NORMAL);
  // Clears the flags set above for the check without parts; they would otherwise still hold when
  // the first summary with parts is read.
  e->ClrFanMalfunction();
  e->ClrPsuWarning();
  EXPECT_EQ(Out([&](VStream_C& s) { page_.RtnFanSummary(s, e); }), "<560>");
  // A warning and a malfunction are set on different kinds of part, which also shows that neither
  // flag leaks into the other's summary.
  e->SetFanWarning();
  e->SetPsuMalfunction();
  EXPECT_EQ(Out([&](VStream_C& s) { page_.RtnFanSummary(s, e); }), red("<513>"));
  EXPECT_EQ(Out([&](VStream_C& s) { page_.RtnPsuSummary(s, e); }), red("<561>"));
  const struct {
    KEST_TEMP_SENSOR_STATUS status;
    std::string summary;
  } temps[] = {{KEST_TEMP_NORMAL, "<512>"}, {KEST_TEMP_WARNING, red("<513>")}, {KEST_TEMP_CRITICAL, red("<514>")}};
  // With a single sensor, the enclosure's summary and the sensor's own status must read the same,
  // so one expected text serves both checks.
  for (const auto& t : temps) {
    sensor->SetStatus(t.status);
    EXPECT_EQ(Out([&](VStream_C& s) { page_.RtnTempSummary(s, e); }), t.summary);
    EXPECT_EQ(Out([&](VStream_C& s) { page_.RtnTempStatus(s, sensor); }), t.summary);
  }
  const struct {
    KEST_FAN_STATUS status;
    std::string text;
  } fans[] = {{KEST_FAN_OPERATIONAL, "<520>"},
              {KEST_FAN_MALFUNCTION, red("<561>")},
              {KEST_FAN_NOT_INSTALLED, red("<522>")},
              {KEST_FAN_UNKNOWN, red("<237>")}};
  for (const auto& f : fans) {
    fan->SetStatus(f.status);
    EXPECT_EQ(Out([&](VStream_C& s) { page_.RtnFanStatus(s, fan); }), f.text) << f.status;
  }
  // A state above 4 is unknown.
  const std::string psus[] = {"<563>", red("<564>"), red("<565>"), red("<566>"), red("<522>"), red("<237>"),
                              red("<237>")};
  // The state is the index into psus, so 1 expects a red 564; states 5 and 6 both end in text 237.
  for (uint32_t state = 0; state < 7; ++state) {
    psu->SetStatus(KEST_PSU_STATUS(state));
    EXPECT_EQ(Out([&](VStream_C& s) { page_.RtnPsuStatus(s, psu); }), psus[state]) << state;
  }
}

TEST_F(PropertyTexts, BatteryStateChargeAndRunTime) {
  // A reference, so the setters below change the controller's own battery and not a copy.
  KestBattery_C& battery = controller->Battery();
  // Indexed by state. State 2 is the one shown in red, and 8 falls to text 237, which the fan and
  // power supply checks also expect for an unknown state.
  const std::string states[] = {"<349>", "<350>", red("<309>"), "<352>", "<355>", "<351>", "<677>", "<78>", "<237>"};
  for (uint32_t state = 0; state < 9; ++state) {
    battery.SetStatus(KEST_BATTERY_STATUS_T(state));
    EXPECT_EQ(Out([&](VStream_C& s) { page_.RtnBatteryStatus(s, &battery); }), states[state]) << state;
  }
  // Charge is rounded and capped: 499 of 1000 is 49.9 and shows 50%, 1200 of 1000 shows 100%. The
  // time is remaining capacity over draw, so 90 at 60 is 1.5 hours, or 1:30, and isn't capped by
  // the full capacity. A full capacity or draw of 0 gives 0% and 0:00 without a division.
  struct Case {
    uint32_t remaining, full, draw;
    const char* charge;
    const char* time;
  } cases[] = {
      {499, 1000, 60, "50%", "8:18&nbsp;<676>"},  // 8.3166 hours
      {1200, 1000, 600, "100%", "2:00&nbsp;<676>"},
      {500, 0, 0, "0%", "0:00&nbsp;<676>"},
      {90, 100, 60, "90%", "1:30&nbsp;<676>"},
      {0xffffffffu, 1, 1, "100%", "4294967295:00&nbsp;<676>"},
  };
  for (const Case& c : cases) {
    battery.SetRemainingCapacity(c.remaining);
    battery.SetFullCapacity(c.full);
    battery.SetCurrentDraw(c.draw);
    EXPECT_EQ(Out([&](VStream_C& s) { page_.RtnBatteryChargePercent(s, &battery); }), c.charge) << c.remaining;
    EXPECT_EQ(Out([&](VStream_C& s) { page_.RtnBatteryTimeRemaining(s, &battery); }), c.time) << c.remaining;
  }
}

TEST_F(PropertyTexts, NotificationFilterListReadOnlyAndNot) {
  // Builds the four options, values 0 to 3 with texts 689 to 692. A selected value outside that
  // range, such as -1, marks none of them.
  auto options = [](int selected) {
    std::string out;
    for (int v = 0; v < 4; ++v) {
      out += "\r\n    <option value=\"" + std::to_string(v) + "\"" + (v == selected ? " selected" : "") + "><" +
             std::to_string(689 + v) + "></option>";
    }
    return out;
  };
  // With full access the list has a change handler, and the warning filter selects value 2.
  system->SetAccessMode(KEST_ACCESS_FULL);
  EXPECT_EQ(Out([&](VStream_C& s) { page_.RtnEventNotificationFilter(s, &page_, "emailFilter0", KEST_NOTIFY_WARNING); }),
            "<select name=\"emailFilter0\" onMouseDown=\"return CancelBubble(event)\" onChange=\"return "
            "EnShowCA();\">" +
                options(2) + "\r\n</select>");
  system->SetAccessMode(KEST_ACCESS_GUEST);
  // An assertion that stops the test here, since the disabled list expected next makes sense just
  // for a read-only system.
  ASSERT_TRUE(system->IsReadOnly());
  // Checks two things at once: a read-only list is disabled and has no change handler, and the
  // filter value 7, which no option has, leaves all options unselected.
  EXPECT_EQ(Out([&](VStream_C& s) {
              page_.RtnEventNotificationFilter(s, &page_, "popupfilter", KEST_EVENT_NOTIFICATION_FILTER_T(7));
            }),
            "<select name=\"popupfilter\" onMouseDown=\"return CancelBubble(event)\" disabled>" + options(-1) +
                "\r\n</select>");
  // The options are written four spaces in, so the writer must have taken its indentation back
  // after both lists.
  EXPECT_EQ(page_.Indent(), 0u);
}

// The posted segIndex is one more than the segment shown: 3 in the form data appears as 2. Without
// it, the object id stands alone.
TEST_F(PropertyTexts, ObjectIdWithThePostedSegment) {
  KestDevice_C* d = drive(1000);
  const std::string id = std::to_string(d->ObjectId());
  EXPECT_EQ(Out([&](VStream_C& s) { RtnObjectId(s, &page_, d); }), " (" + id + ")");
  Open("en-US", kOtherAgent, "segIndex=3");
  EXPECT_EQ(Out([&](VStream_C& s) { RtnObjectId(s, &page_, d); }), " (" + id + ", segment: 2)");
}

}  // namespace
}  // namespace pagestest
