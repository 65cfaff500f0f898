// The six tabs of an enclosure's set over hand-built models: the identity
// and the summaries, the fan and power-supply lists with their scrolling
// threshold and empty rows, the sensors with their unit choice and
// readings, the slots with their SCSI IDs, the speaker with its button,
// and a device the model gave no enclosure.
#include <initializer_list>
#include <string>

#include "kest-model.h"
#include "tab_fixture.h"

namespace {

// Fixture with one processor device on the first channel and the enclosure the model made for it.
// Tests add parts through the enclosure pointer and render through the device, so both must refer
// to the same model objects. Expected markup is compared as whole strings, so spacing, quote style
// and attribute order all count.
class EnclosureTabTest : public tabstest::TabTest {
 protected:
  // The initializers run in the order the members are declared, so device must stay declared
  // before enclosure, which is read from it. The 1 asks for a device with an enclosure; the last
  // test passes 0 to get one without.
  EnclosureTabTest() : device(channel(0)->NewDevice(KEST_DEVICE_PROCESSOR, 1)), enclosure(device->Enclosure_P()) {
    system->SetAccessMode(KEST_ACCESS_FULL);
    // Both quote characters, the ampersand and the angle bracket sit in one vendor, and the
    // product is a tag, so an unescaped identity would show up in the general tab's comparison.
    device->SetVendor("SIM\"'&<");
    device->SetProduct("<b>Bay</b>");
    device->SetRevision("1.0");
  }
  // The frame of a list: its division of a style, an inner centring for
  // the fans and slots, the table, the rows and the ends.
  static std::string list(const std::string& style, bool inner, const std::string& rows) {
    // The style is inserted as it stands, so the caller decides between the fitting and the
    // scrolling form. The inner flag adds an opening and a closing CENTER together; the supply
    // list passes false.
    return line(4) + "<CENTER>" + line(4) + "<div style=\"" + style + "\">" + (inner ? line(8) + "<CENTER>" : "") +
           line(8) + "<table width=\"95%\" border=\"1px\" cellspacing=\"0px\" cellpadding=\"2px\">" + rows + line(8) +
           "</table>" + (inner ? line(8) + "</CENTER>" : "") + line(4) + "</div>" + line(4) + "</CENTER>";
  }
  // The number becomes the placeholder the rendered texts have here: head(4, 518) gives a cell
  // over four columns holding <518> between two non-breaking spaces.
  static std::string head(int span, unsigned text) {
    return "<td align=\"center\" colspan=\"" + std::to_string(span) +
           "\" class=\"detSelTitleS\"><nobr>&nbsp;<" + std::to_string(text) + ">&nbsp;</nobr></td>";
  }
  KestDevice_C* device;
  // Points at the enclosure that device holds rather than a copy, so a fan added here appears in
  // the next content(tab, device).
  KestDevEnclosure_C* enclosure;
};

// The identity as text, two rows of two title columns and two spacers and
// the revision's of four; the summaries in the cells their updates replace.
TEST_F(EnclosureTabTest, TheGeneralTabShowsTheIdentityAndSummaries) {
  // A broken fan and a warning sensor give two red summaries, while no supply is added, so that
  // summary keeps the plain <562>. Both parts are added before SyncStatus so that the call finds
  // them.
  enclosure->NewFan(KEST_FAN_MALFUNCTION);
  enclosure->NewTempSensor(40, KEST_TEMP_WARNING);
  enclosure->SyncStatus();
  TabEnclosureGen_C tab;
  EXPECT_TRUE(enabled(tab, device));
  // Two title columns and two of these spacers make four, the same as the revision's single title
  // over four, so the three values line up in the fifth column.
  const std::string spacer = "<td class=\"detSelTextS\">&nbsp;</td>";
  // These ids stand in double quotes, while the state cells in the list tabs use single quotes.
  // The comparison is exact, so the two forms can't be exchanged.
  auto summary = [](unsigned label, const char* id, const std::string& text) {
    return line(8) + "<tr><td colspan=\"2\" class=\"detSelTitleS\"><nobr><" + std::to_string(label) +
           ">:&nbsp;</nobr></td><td class=\"detSelTextS\"><nobr id=\"" + id + "\">" + text + "</nobr></td></tr>";
  };
  EXPECT_EQ(content(tab, device),
            line(4) + "<table cellpadding=\"2px\" cellspacing=\"0px\" border=\"0px\" style=\"margin-bottom: 20px;\">" +
                line(8) + "<tr><td colspan=\"2\" class=\"detSelTitleS\"><nobr><507>:&nbsp;</nobr></td>" + spacer +
                spacer + "<td class=\"detSelTextS\"><nobr>SIM&quot;&#39;&amp;&lt;</nobr></td></tr>" + line(8) +
                "<tr><td colspan=\"2\" class=\"detSelTitleS\"><nobr><505>:&nbsp;</nobr></td>" + spacer + spacer +
                "<td class=\"detSelTextS\"><nobr>&lt;b&gt;Bay&lt;/b&gt;</nobr></td></tr>" + line(8) +
                "<tr><td colspan=\"4\" class=\"detSelTitleS\"><nobr><559>:&nbsp;</nobr></td>"
                "<td class=\"detSelTextS\"><nobr>1.0</nobr></td></tr>" +
                line(4) + "</table>" + line(4) + "<table cellpadding=\"2px\" cellspacing=\"0px\" border=\"0px\">" +
                line(8) + "<tr><td colspan=\"4\" class=\"detSelTitleS\"><nobr><510>:&nbsp;</nobr></td></tr>" +
                summary(517, "fanSummary", "<span class=\"detRedS\"><561></span>") + summary(524, "psuSummary", "<562>") +
                summary(534, "tempSummary", "<span class=\"detRedS\"><513></span>") + line(4) + "</table>");
}

// Fans and supplies: numbered from 0 with their states; five fit, six
// scroll; an empty list has one row across eight columns.
TEST_F(EnclosureTabTest, TheFanAndSupplyListsScrollFromSixAndSayWhenEmpty) {
  // The row number is also the end of the cell's id, so row 2 has the id fan2 and an update can
  // address a single state.
  auto fan = [](int i, const char* state) {
    return line(12) + "<tr><td colspan=\"4\" align=\"center\" class=\"detSelTextS\">" + std::to_string(i) +
           "</td><td colspan=\"4\" align=\"left\" class=\"detSelTextS\"><nobr id='fan" + std::to_string(i) + "'>" +
           state + "</nobr></td></tr>";
  };
  // Unlike the fan row, the state cell here has no align attribute, which is why the two lists
  // don't share one row helper.
  auto supply = [](int i, const char* state) {
    return line(12) + "<tr><td colspan=\"4\" align=\"center\" class=\"detSelTextS\">" + std::to_string(i) +
           "</td><td colspan=\"4\" class=\"detSelTextS\"><nobr id='psu" + std::to_string(i) + "'>" + state +
           "</nobr></td></tr>";
  };
  // The height is the same in both forms; only the overflow setting tells a list that fits from
  // one that scrolls.
  const std::string fits = "width:98%; height:180px";
  const std::string scrolls = "width:98%; height:180px; overflow:auto";
  TabEnclosureFans_C fans;
  TabEnclosurePSU_C supplies;
  const std::string fanHead = line(12) + "<tr>" + head(4, 518) + head(4, 519) + "</tr>";
  const std::string supplyHead = line(12) + "<tr>" + head(4, 525) + head(4, 519) + "</tr>";
  // The empty lists have to be checked before the loop below, because parts are only added to this
  // enclosure and none are taken away again.
  EXPECT_EQ(content(fans, device),
            list(fits, true, fanHead + line(12) +
                                 "<tr><td colspan=\"8\" align=\"center\" class=\"detStdTextS\"><nobr><523></nobr></td></tr>"));
  EXPECT_EQ(content(supplies, device),
            list(fits, false, supplyHead + line(12) +
                                  "<tr><td colspan=\"8\" align=\"center\" class=\"detSelTextS\"><nobr><568></nobr></td></tr>"));
  std::string fanRows, supplyRows;
  // The first four states differ from each other; the last two repeat a working fan just to bring
  // the list to five and six rows.
  const KEST_FAN_STATUS fanStates[] = {KEST_FAN_OPERATIONAL, KEST_FAN_MALFUNCTION, KEST_FAN_NOT_INSTALLED,
                                       KEST_FAN_UNKNOWN, KEST_FAN_OPERATIONAL, KEST_FAN_OPERATIONAL};
  // Only the working state is plain text; the other three are wrapped in the red span.
  const char* fanTexts[] = {"<520>", "<span class=\"detRedS\"><561></span>", "<span class=\"detRedS\"><522></span>",
                            "<span class=\"detRedS\"><237></span>", "<520>", "<520>"};
  // Being off is enough for red: a working supply that is off gives a red <564>, while one that is
  // on gives a plain <563>.
  const KEST_PSU_STATUS supplyStates[] = {KEST_PSU_OPERATIONAL_ON, KEST_PSU_MALFUNCTION_OFF, KEST_PSU_NOT_INSTALLED,
                                          KEST_PSU_UNKNOWN, KEST_PSU_OPERATIONAL_OFF, KEST_PSU_OPERATIONAL_ON};
  const char* supplyTexts[] = {"<563>", "<span class=\"detRedS\"><566></span>", "<span class=\"detRedS\"><522></span>",
                               "<span class=\"detRedS\"><237></span>", "<span class=\"detRedS\"><564></span>", "<563>"};
  // Each pass adds one fan and one supply and compares the whole lists again, so earlier rows must
  // stay unchanged. At i = 4 there are five rows and the plain style; at i = 5 there are six and
  // the scrolling one.
  for (int i = 0; i < 6; ++i) {
    enclosure->NewFan(fanStates[i]);
    enclosure->NewPSU(supplyStates[i]);
    fanRows += fan(i, fanTexts[i]);
    supplyRows += supply(i, supplyTexts[i]);
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(content(fans, device), list(i < 5 ? fits : scrolls, true, fanHead + fanRows));
    EXPECT_EQ(content(supplies, device), list(i < 5 ? fits : scrolls, false, supplyHead + supplyRows));
  }
}

// The sensors: the unit choice with Fahrenheit checked, the readings as the
// model holds them (-5 too), six fit and seven scroll; without a sensor no
// choice and one row.
TEST_F(EnclosureTabTest, TheTemperatureTabShowsReadingsAndTheUnitChoice) {
  // The choice goes inside a small table that is written even when there are no sensors; an empty
  // choice leaves just its row tags.
  auto frame = [](const std::string& choice, const std::string& style, const std::string& rows) {
    return line(4) + "<CENTER>" + line(4) +
           "<table width=\"95%\" border=\"0px\" cellspacing=\"0px\" cellpadding=\"0px\" style=\"margin-bottom: 8px\">" +
           line(4) + "<tr><td align=\"left\" colspan=\"4\">" + line(8) +
           "<table border=\"0px\" cellspacing=\"0px\" cellpadding=\"0px\" style=\"margin-bottom: 8px\"><tr>" + choice +
           line(8) + "</tr></table>" + line(4) + "</td></tr>" + line(4) + "<tr><td align=\"left\" colspan=\"9\">" +
           line(8) + "<div style=\"" + style + "\">" + line(12) +
           "<table id=\"TempTable\" width=\"95%\" border=\"1px\" cellspacing=\"0px\" cellpadding=\"2px\">" + line(16) +
           "<tr><td align=\"center\" colspan=\"2\" class=\"detSelTitleS\">&nbsp;<533>&nbsp;</td>"
           "<td align=\"center\" colspan=\"3\" class=\"detSelTitleS\">&nbsp;<534>&nbsp;</td>"
           "<td align=\"center\" colspan=\"3\" class=\"detSelTitleS\">&nbsp;<519>&nbsp;</td></tr>" +
           rows + line(12) + "</table>" + line(8) + "</div>" + line(4) + "</td></tr>" + line(4) + "</table>" +
           line(4) + "</CENTER>";
  };
  // The label cell beside each radio button calls the same function with the same argument as the
  // button, 0 for degC and 1 for degF, so a click on the text counts too.
  const std::string choice =
      line(12) + "<td><input type=\"radio\" name=\"degreeType\" value=\"degC\" onClick=\"return SetDegreeView(0);\"/></td>" +
      line(12) + "<td onClick=\"return SetDegreeView(0);\"><nobr class=\"detSelClickS\"><531>&nbsp;</nobr></td>" +
      line(12) +
      "<td><input type=\"radio\" checked name=\"degreeType\" value=\"degF\" onClick=\"return SetDegreeView(1);\"/></td>" +
      line(12) + "<td onClick=\"return SetDegreeView(1);\"><nobr class=\"detSelClickS\"><532>&nbsp;</nobr></td>";
  // A sensor has two cells to update, the reading and the state, with the row number ending both
  // ids: tempval3 and tempstat3 belong to row 3.
  auto sensor = [](int i, const std::string& reading, const char* state) {
    const std::string n = std::to_string(i);
    return line(16) + "<tr><td colspan=\"2\" align=\"center\" class=\"detSelTextS\"><nobr>" + n +
           "</nobr></td><td colspan=\"3\" align=\"center\" class=\"detSelTextS\"><nobr id='tempval" + n + "'>" +
           reading + "</nobr></td><td colspan=\"3\" align=\"left\" class=\"detSelTextS\"><nobr id='tempstat" + n +
           "'>" + state + "</nobr></td></tr>";
  };
  const std::string fits = "width:100%; height:180px";
  const std::string scrolls = "width:100%; height:180px; overflow:auto";
  TabEnclosureTemp_C tab;
  // Checked while the enclosure has no sensor yet, as the loop below fills the same one.
  EXPECT_EQ(content(tab, device),
            frame("", fits,
                  line(16) + "<tr><td colspan=\"9\" align=\"center\" class=\"detSelTextS\"><nobr><537></nobr></td></tr>"));
  // The states don't follow from the readings: 150 is normal here while 77 warns. The tab must
  // therefore show the state given to the sensor and not work one out from the number.
  const int readings[] = {-5, 77, 120, 0, 32, 150, 99};
  const KEST_TEMP_SENSOR_STATUS states[] = {KEST_TEMP_NORMAL, KEST_TEMP_WARNING, KEST_TEMP_CRITICAL, KEST_TEMP_NORMAL,
                                            KEST_TEMP_NORMAL, KEST_TEMP_NORMAL, KEST_TEMP_NORMAL};
  const char* texts[] = {"<512>", "<span class=\"detRedS\"><513></span>", "<span class=\"detRedS\"><514></span>",
                         "<512>", "<512>", "<512>", "<512>"};
  std::string rows;
  for (int i = 0; i < 7; ++i) {
    enclosure->NewTempSensor(readings[i], states[i]);
    rows += sensor(i, std::to_string(readings[i]), texts[i]);
    // Rows are collected from the first pass on, but only the two sizes around the threshold are
    // compared: six rows at i = 5 and seven at i = 6.
    if (i < 5) continue;
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(content(tab, device), frame(choice, i < 6 ? fits : scrolls, rows));
  }
}

// The slots: the ID of the device in a slot, else the slot's own, two
// digits at least; none when neither is set (all ones or the model's unset
// address); inserted and prepared in the cells their updates replace.
TEST_F(EnclosureTabTest, TheSlotTabShowsEachSlotsIdAndState) {
  TabEnclosureDevices_C tab;
  const std::string fits = "width:auto; height:180px";
  const std::string heads = line(12) + "<tr>" + head(3, 539) + head(3, 540) + head(3, 682) + head(3, 683) + "</tr>";
  // No slots are allocated yet, so this is the empty form, and its single row is red, unlike the
  // empty rows of the other lists.
  EXPECT_EQ(content(tab, device),
            list(fits, true, heads + line(12) +
                                 "<tr><td colspan=\"9\" align=\"center\" class=\"detRedS\"><nobr><541></nobr></td></tr>"));
  KestDevice_C* three = drive(1000);
  three->SetDeviceAddress(3);
  // This device is present but its address counts as not set, which separates having a device in
  // the slot from having an ID to show.
  KestDevice_C* unset = drive(1000);
  unset->SetDeviceAddress(KestDevice_C::kNoAddress);
  // The slots must exist before they are filled. In the calls below the second argument is the
  // slot's index, from 0 to 6, and the first is the device or the ID.
  enclosure->AllocSlots(7);
  enclosure->AddDeviceToSlot(three, 0);
  enclosure->SetSlotId(12, 1);
  // Slot 2 has a device without an address and an ID of its own, so it falls back to 5, shown as
  // 05, and still counts as inserted.
  enclosure->AddDeviceToSlot(unset, 2);
  enclosure->SetSlotId(5, 2);
  // The same device again, now in a slot whose own ID is left as allocated: nothing is left to
  // show but <569>, though the slot is inserted.
  enclosure->AddDeviceToSlot(unset, 3);
  enclosure->SetSlotId(KestDevice_C::kNoAddress, 4);
  enclosure->SetSlotId(9, 5);
  // Slots start out prepared, as the untouched slot 6 shows in the expected rows, so one has to be
  // cleared to see the other answer.
  enclosure->Slots()[5]->ClrPreparedForOperation();
  // Slot 3 keeps the slot's all-ones id, slot 6 has nothing at all.
  auto slot = [](int i, const std::string& id, bool inserted, bool prepared) {
    // Inserted and prepared are separate cells with ids of their own, slotI and slotA, and vary
    // independently: slot 1 is prepared without a device.
    const std::string n = std::to_string(i);
    return line(12) + "<tr><td colspan=\"3\" align=\"center\" class=\"detSelTextS\"><nobr>" + n +
           "</nobr></td><td colspan=\"3\" align=\"center\" class=\"detSelTextS\"><nobr>&nbsp;" + id +
           "&nbsp;</nobr></td><td colspan=\"3\" align=\"left\" class=\"detSelTextS\"><nobr id='slotI" + n + "'>" +
           (inserted ? "<227>" : "<226>") +
           "</nobr></td><td colspan=\"3\" align=\"left\" class=\"detSelTextS\"><nobr id='slotA" + n + "'>" +
           (prepared ? "<227>" : "<226>") + "</nobr></td></tr>";
  };
  // Slot 0 shows the device's address 3 as 03, and slot 1, which is empty, its own 12. Seven rows
  // scroll and the empty list above does not; the exact threshold isn't pinned here.
  EXPECT_EQ(content(tab, device),
            list("width:auto; height:180px; overflow:auto", true,
                 heads + slot(0, "03", true, true) + slot(1, "12", false, true) + slot(2, "05", true, true) +
                     slot(3, "<569>", true, true) + slot(4, "<569>", false, true) + slot(5, "09", false, false) +
                     slot(6, "<569>", false, true)));
}

// The speaker: present with its button, hidden from a guest; absent
// without one; the script's texts in both cases.
TEST_F(EnclosureTabTest, TheSpeakerTabOffersTheSilenceButton) {
  // Stops just inside the answer cell, so that the same start serves for <553> with a speaker and
  // <554> without one.
  const std::string start = line(4) + "<table cellpadding=\"2px\" cellspacing=\"0px\" border=\"0px\">" + line(8) +
                            "<tr><td colspan=\"4\" class=\"detSelTitleS\"><nobr><552>&nbsp;</nobr></td>"
                            "<td colspan=\"2\" class=\"detSelTextS\">";
  const std::string texts = line(4) + "<div class=\"absOffS\">" + line(8) + "<div class=\"absOffS\"><557></div>" +
                            line(8) + "<div class=\"absOffS\"><557></div>" + line(8) +
                            "<div class=\"absOffS\"><558></div>" + line(8) + "<div class=\"absOffS\"><558></div>" +
                            line(8) + "<div class=\"absOffS\"><558></div>" + line(4) + "</div>";
  TabEnclosureSpeaker_C tab;
  // Has to come before SetHasSpeaker. Access is full at this point, so the button is missing
  // because there is no speaker and not because of a guest.
  EXPECT_EQ(content(tab, device), start + "<554></td></tr>" + line(4) + "</table>" + texts);
  enclosure->SetHasSpeaker();
  for (KEST_ACCESS_MODE access : {KEST_ACCESS_FULL, KEST_ACCESS_GUEST}) {
    system->SetAccessMode(access);
    const std::string out = content(tab, device);
    // A guest still gets the button's markup; only the class of its division changes, from relS to
    // relOffS. The check for <555> below therefore holds for both access modes.
    const std::string button = start + "<553></td></tr>" + line(8) + "<tr><td colspan=\"2\"><div id=\"speakerBtn\" class=\"" +
                               (access == KEST_ACCESS_FULL ? "relS" : "relOffS") + "\">";
    EXPECT_EQ(out.substr(0, button.size()), button) << out;
    EXPECT_NE(out.find("<nobr><555></nobr>"), std::string::npos);
    // Only the start and the end are fixed exactly, which leaves the button's own markup between
    // them free to change.
    const std::string end = "</div></td></tr>" + line(4) + "</table>" + texts;
    EXPECT_EQ(out.substr(out.size() - end.size()), end) << out;
    EXPECT_EQ(out.find("encSilence"), std::string::npos);
  }
}

// A device of the set that the model gave no enclosure shows what an empty
// enclosure shows; other objects get nothing.
TEST_F(EnclosureTabTest, ADeviceWithoutAnEnclosureShowsEmptyLists) {
  KestDevice_C* bare = channel(0)->NewDevice(KEST_DEVICE_PROCESSOR, 0);
  // A fresh device, since the fixture's has a vendor, product and revision that the bare one
  // lacks, and the general tab would differ by them.
  KestDevice_C* empty = channel(0)->NewDevice(KEST_DEVICE_PROCESSOR, 1);
  TabEnclosureGen_C gen;
  TabEnclosureFans_C fans;
  TabEnclosurePSU_C supplies;
  TabEnclosureTemp_C temperatures;
  TabEnclosureDevices_C slots;
  TabEnclosureSpeaker_C speaker;
  // The list's type is spelled out because the six pointers have different types, from which no
  // common element type can be deduced.
  for (KestTab_C* tab : std::initializer_list<KestTab_C*>{&gen, &fans, &supplies, &temperatures, &slots, &speaker}) {
    EXPECT_TRUE(enabled(*tab, bare));
    // The two outputs can be equal although the devices differ, because the ids in these tabs come
    // from fixed names and row numbers and not from the object's id.
    EXPECT_EQ(content(*tab, bare), content(*tab, empty));
    EXPECT_EQ(content(*tab, controller), "");
    EXPECT_EQ(content(*tab, nullptr), "");
  }
  // The comparison above would also hold if both outputs were blank, so this pins one real text:
  // the fan summary reads <562>, as the supply summary does when there are no supplies.
  EXPECT_NE(content(gen, bare).find("<nobr id=\"fanSummary\"><562></nobr>"), std::string::npos);
}

}  // namespace
