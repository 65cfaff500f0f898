// The simulated SAF-TE processor: its scenario object, its pages, the
// control commands that change it, and its answers to malformed commands.
#include "safte_processor.h"

#include <gtest/gtest.h>

#include "machine.h"

namespace sim {
namespace {

// The table holds one fault per text and compares the full message. Objects inside an enclosure
// are numbered from 0 without gaps, so a first fan called 1 is refused.
TEST(SafteProcessor, ScenarioErrorsNameTheirLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"enclosure\n", "line 1: an enclosure needs a name of its own"},
      {"enclosure e\nenclosure e\n", "line 2: an enclosure needs a name of its own"},
      {"enclosure e colour=red\n", "line 1: an enclosure has no attribute 'colour'"},
      {"enclosure e\n  fan 1\n", "line 2: fan 1 is out of order: the next is 0"},
      {"enclosure e\n  fan 0 speed=3\n", "line 2: a fan has no attribute 'speed'"},
      {"enclosure e\n  fan 0 status=spinning\n", "line 2: 'spinning' is not a state"},
      {"enclosure e\n  fan x\n", "line 2: a fan is named by its number"},
      {"enclosure e\n  lamp 0\n", "line 2: an enclosure holds no 'lamp'"},
      {"enclosure e vendor=ABCDEFGHI\n", "line 1: vendor is longer than 8 characters"},
      {"enclosure e diagnostic=maybe\n", "line 1: diagnostic is pass or fail"},
  };
  for (const auto& c : cases) {
    Machine m;
    std::string error;
    EXPECT_FALSE(m.load(c.text, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  std::string sixteen = "enclosure e\n";
  for (int i = 0; i <= 15; ++i) sixteen += "  temperature " + std::to_string(i) + "\n";
  Machine m;
  std::string error;
  EXPECT_FALSE(m.load(sixteen, error));
  EXPECT_EQ(error, "line 17: an enclosure has at most 15 of temperature");
}

// Loads one enclosure, then changes it by commands given straight to the Machine, with no socket
// between. The same pointer is used throughout, and each statusPage() call shows the state after
// the latest command.
TEST(SafteProcessor, PagesFollowTheScenarioAndTheControlChannel) {
  Machine m;
  std::string error;
  ASSERT_TRUE(m.load("enclosure encA warning=40 critical=45\n"
                     "  fan 0\n"
                     "  fan 1 status=absent\n"
                     "  power-supply 0 status=off\n"
                     "  slot 0 id=3\n"
                     "  slot 1 id=4 device=no\n"
                     "  temperature 0 degrees=20\n",
                     error))
      << error;
  SafteProcessor* e = m.enclosureByName("encA");
  ASSERT_NE(e, nullptr);
  // Both fans count although fan 1 is absent: the page gives what the enclosure has room for, not
  // what is fitted. The warning limit of 40 appears as it was set, without the 10 added to
  // readings in the status page.
  EXPECT_EQ(e->configurationPage()[0], 2);
  EXPECT_EQ(e->configurationPage()[2], 2);
  EXPECT_EQ(e->configurationPage()[6], 40);
  // fans, supply, slot ids, door, speaker, the sensor (+10), warning bits,
  // the slot table.
  const std::vector<uint8_t> quiet = {0, 2, 1, 3, 4, 0, 0, 30, 0, 0, 0, 0, 0, 5, 0, 0, 0, 4};
  EXPECT_EQ(e->statusPage(), quiet);
  std::string reply;
  // 46 is above both the warning limit of 40 and the critical limit of 45, so both warning bytes
  // change, and the reading becomes 46 + 10 = 56.
  ASSERT_TRUE(m.command("enclosure encA temperature 0 degrees=46", reply)) << reply;
  std::vector<uint8_t> hot = quiet;
  hot[6] = 1;     // the alarm sounds
  hot[7] = 56;
  hot[8] = 0x01;  // sensor 0 above 40
  hot[9] = 0x80;  // the enclosure above 45
  EXPECT_EQ(e->statusPage(), hot);
  ASSERT_TRUE(m.command("enclosure encA door status=unlocked", reply)) << reply;
  ASSERT_TRUE(m.command("enclosure encA slot 1 device=yes", reply)) << reply;
  EXPECT_EQ(e->statusPage()[5], 1);
  // Byte 17 ends the entry of slot 1 and goes from 4 to 5 once a device is in it.
  EXPECT_EQ(e->statusPage()[17], 5);
  ASSERT_TRUE(m.command("enclosure-show encA", reply));
  EXPECT_NE(reply.find("alarm=sounding"), std::string::npos) << reply;
  EXPECT_NE(reply.find("temperature 0 degrees=46"), std::string::npos) << reply;
  // In order: an unknown enclosure, a fan past the last, a fan without its number, an attribute
  // the door lacks, and a word that is not key=value.
  for (const char* bad : {"enclosure encB fan 0 status=failed", "enclosure encA fan 2 status=failed",
                          "enclosure encA fan status=failed", "enclosure encA door colour=red",
                          "enclosure encA slot 0 ready"}) {
    EXPECT_FALSE(m.command(bad, reply)) << bad;
  }
}

TEST(SafteProcessor, AnswersAndRefusesCommands) {
  Machine m;
  std::string error;
  ASSERT_TRUE(m.load("enclosure e\n  slot 0\n", error)) << error;
  SafteProcessor& e = *m.enclosureByName("e");
  uint8_t data[64] = {};
  // Byte 4 is the allocation length. 54 is just enough for the ten characters of identification
  // that start at byte 44.
  const uint8_t inquiry[6] = {0x12, 0, 0, 0, 54, 0};
  SafteReply r = e.scsi(inquiry, 6, data, sizeof data);
  EXPECT_TRUE(r.good);
  EXPECT_EQ(r.bytes, 54u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data) + 44, 10), "SAF-TE1.00");
  // Sense key 5 is ILLEGAL REQUEST; code 0x20 stands for an unknown operation and 0x24 for a bad
  // field in the command. The last case passes three bytes of a ten-byte command.
  const struct {
    const char* what;
    std::vector<uint8_t> cdb;
    uint8_t key, code;
  } refused[] = {
      {"an unknown operation", {0x5A, 0, 0, 0, 0, 0}, 5, 0x20},
      {"READ BUFFER of buffer 9", {0x3C, 1, 9, 0, 0, 0, 0, 0, 64, 0}, 5, 0x24},
      {"READ BUFFER mode 2", {0x3C, 2, 0, 0, 0, 0, 0, 0, 64, 0}, 5, 0x24},
      {"a short READ BUFFER", {0x3C, 1, 0}, 5, 0x24},
  };
  for (const auto& c : refused) {
    r = e.scsi(c.cdb.data(), static_cast<uint32_t>(c.cdb.size()), data, sizeof data);
    EXPECT_FALSE(r.good) << c.what;
    EXPECT_EQ(r.senseKey, c.key) << c.what;
    EXPECT_EQ(r.code, c.code) << c.what;
  }
  const uint8_t write[10] = {0x3B, 1, 0, 0, 0, 0, 0, 0, 16, 0};
  // The enclosure has slot 0 alone, so a request for slot 7 must fail.
  uint8_t badSlot[16] = {0x15, 7, 2};
  EXPECT_FALSE(e.scsi(write, 10, badSlot, 16).good);
  uint8_t badAction[16] = {0x99};
  EXPECT_FALSE(e.scsi(write, 10, badAction, 16).good);
  std::string reply;
  ASSERT_TRUE(m.command("enclosure e set answers=no", reply)) << reply;
  // The same INQUIRY that succeeded above now gets sense key 2, NOT READY.
  r = e.scsi(inquiry, 6, data, sizeof data);
  EXPECT_EQ(r.senseKey, 2);
  EXPECT_EQ(r.code, 0x04);
  ASSERT_TRUE(m.command("enclosure-log e", reply));
  // The log writes the command in hex, so the length 54 appears as 36.
  EXPECT_NE(reply.find("cdb=1200000036"), std::string::npos) << reply;
}

}  // namespace
}  // namespace sim
