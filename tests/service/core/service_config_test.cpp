#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "private_root.h"
#include "service_config.h"

namespace {

// Loads text as torvn.ini and reads every key with the built-in values first.
class ServiceConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetSettings(); }
  void TearDown() override { ResetSettings(); }
  int load(const std::string& text) {
    root.writeFile("/torvn.ini", text);
    return ReadServiceConfigurationFile(root.path("/torvn.ini").c_str());
  }
  testsupport::PrivateRoot root;
};

struct IniCase {
  const char* name;
  const char* text;
  bool (*check)(const ServiceSettings& s);
};

const IniCase kCases[] = {
    {"empty file takes every default", "",
     [](const ServiceSettings& s) {
       return s.capabilityMask == 0 && s.recreatePriority == 32 && s.verifyIfDirty == 1 &&
              s.pauseEnabled == 0 && s.logSizeBytes == 3 * kMegabyte && s.statisticsIntervalSeconds == 1 &&
              s.warnAfterFirstPfa == 1 && s.removablePollingSeconds == 0 && s.spareTestSet &&
              std::strcmp(s.spareTestSchedule, "YES, H") == 0 && s.preferredEnclosure == 0 &&
              s.enabledEnclosures == kEnclosureSafTe && s.safTePollingSeconds == 5 &&
              s.autoReconstructOnInsert == 1 && s.autoReconstructWithPartition == 0 && s.systemLogging == 3;
     }},
    {"RAID 5 and 10 switched off", "[CAPABILITIES]\nEnableRAID5=No\nEnableRAID10 = n\n",
     [](const ServiceSettings& s) { return s.capabilityMask == (kCapabilityNoRaid5 | kCapabilityNoRaid10); }},
    {"key without its section line takes the default", "EnableRAID5=NO\n",
     [](const ServiceSettings& s) { return s.capabilityMask == 0; }},
    {"key in another section is still found", "[SYSTEM]\n[CAPABILITIES]\n[TASKS]\nPauseEnabled=yes\n",
     [](const ServiceSettings& s) { return s.pauseEnabled == 1; }},
    {"last line without a line end", "[SYSTEM]\nServerLogSizeInMegabytes=10",
     [](const ServiceSettings& s) { return s.logSizeBytes == 10 * kMegabyte; }},
    {"log size out of range gives 3 MB", "[SYSTEM]\r\nServerLogSizeInMegabytes=25\r\n",
     [](const ServiceSettings& s) { return s.logSizeBytes == 3 * kMegabyte; }},
    {"log size 0 gives 3 MB", "[SYSTEM]\nServerLogSizeInMegabytes=0\n",
     [](const ServiceSettings& s) { return s.logSizeBytes == 3 * kMegabyte; }},
    {"removable polling below 15 gives 15", "[TASKS]\nRemovableDevicePollingPeriodInSeconds=5\n",
     [](const ServiceSettings& s) { return s.removablePollingSeconds == 15; }},
    {"removable polling 0 is off", "[TASKS]\nRemovableDevicePollingPeriodInSeconds=0\n",
     [](const ServiceSettings& s) { return s.removablePollingSeconds == 0; }},
    {"removable polling 60", "[TASKS]\nRemovableDevicePollingPeriodInSeconds=60\n",
     [](const ServiceSettings& s) { return s.removablePollingSeconds == 60; }},
    {"recreate priority high and low", "[ARRAYOPERATIONS]\nRecreatePriority=high\n",
     [](const ServiceSettings& s) { return s.recreatePriority == 8; }},
    {"recreate priority other", "[ARRAYOPERATIONS]\nRecreatePriority=whatever\n",
     [](const ServiceSettings& s) { return s.recreatePriority == 32; }},
    {"system logging above 7 gives 7", "[SYSTEM]\nSystemLogging=12\n",
     [](const ServiceSettings& s) { return s.systemLogging == 7; }},
    {"malformed number reads as 0", "[SYSTEM]\nStatisticsCollectionIntervalInSecs=abc\n",
     [](const ServiceSettings& s) { return s.statisticsIntervalSeconds == 0; }},
    {"spare test schedule kept whole", "[TASKS]\nTestAllSpares=Yes, D 03:00\n",
     [](const ServiceSettings& s) { return s.spareTestSet && std::strcmp(s.spareTestSchedule, "Yes, D 03:00") == 0; }},
    {"preferred interface SAF-TE", "[ENCLOSUREMANAGER]\nPreferredEnclosureInterface=  SAF-TE\n",
     [](const ServiceSettings& s) { return s.preferredEnclosure == kEnclosureSafTe; }},
    {"preferred interface unknown", "[ENCLOSUREMANAGER]\nPreferredEnclosureInterface=SAF-TEX\n",
     [](const ServiceSettings& s) { return s.preferredEnclosure == 0; }},
    {"enabled interfaces list", "[ENCLOSUREMANAGER]\nEnabledEnclosureInterfaces=DEC-FAULT, SAF-TE,FOO\n",
     [](const ServiceSettings& s) { return s.enabledEnclosures == (kEnclosureSafTe | kEnclosureDecFault); }},
    {"enabled interfaces none", "[ENCLOSUREMANAGER]\nEnabledEnclosureInterfaces=NONE\n",
     [](const ServiceSettings& s) { return s.enabledEnclosures == 0; }},
    // A key that is a prefix of another must not read the other's line.
    {"longer key first does not answer the shorter",
     "[ENCLOSUREMANAGER]\nAutomaticReconstructsInPlaceDeviceInsertWithPartition=Y\n"
     "AutomaticReconstructsInPlaceDeviceInsert=N\n",
     [](const ServiceSettings& s) { return s.autoReconstructWithPartition == 1 && s.autoReconstructOnInsert == 0; }},
    {"shorter key absent takes its own default",
     "[ENCLOSUREMANAGER]\nAutomaticReconstructsInPlaceDeviceInsertWithPartition=N\n",
     [](const ServiceSettings& s) { return s.autoReconstructWithPartition == 0 && s.autoReconstructOnInsert == 1; }},
    {"keys compare without case", "[capabilities]\nenableraid5=no\n",
     [](const ServiceSettings& s) { return s.capabilityMask == kCapabilityNoRaid5; }},
    {"empty value leaves the setting", "[SYSTEM]\nPauseEnabled=\nSystemLogging=\n",
     [](const ServiceSettings& s) { return s.pauseEnabled == 0 && s.systemLogging == 3; }},
    {"ctrl-Z after CR LF ends the text", "[SYSTEM]\r\nPauseEnabled=Y\r\x1a",
     [](const ServiceSettings& s) { return s.pauseEnabled == 1; }},
    {"init parameter 1 selects the built-in text", "[CAPABILITIES]\nInitParameter=1\n",
     [](const ServiceSettings& s) { return s.initParameter != nullptr; }},
};

TEST_F(ServiceConfigTest, KeysAndRulesTable) {
  for (const IniCase& c : kCases) {
    ResetSettings();
    ASSERT_EQ(load(c.text), 0) << c.name;
    EXPECT_TRUE(c.check(Settings())) << c.name;
  }
}

TEST_F(ServiceConfigTest, MissingFileChangesNothing) {
  Settings().pauseEnabled = 1;
  EXPECT_EQ(ReadServiceConfigurationFile(root.path("/absent.ini").c_str()), 1);
  EXPECT_EQ(Settings().pauseEnabled, 1);
}

TEST_F(ServiceConfigTest, FullBufferStillGetsItsLineEnd) {
  std::string text = "[SYSTEM]\nPauseEnabled=Y\n";
  text += std::string(kIniFileMax - text.size() - 6, '#') + "\nab=cd";
  ASSERT_EQ(text.size(), kIniFileMax);
  root.writeFile("/big.ini", text);
  char buffer[kIniBufferSize];
  ASSERT_EQ(IniLoadFile(root.path("/big.ini").c_str(), buffer), 0);
  char value[kIniValueMax + 1];
  EXPECT_EQ(ReadIniValue(buffer, "[SYSTEM]", "ab", "x", value, sizeof value), 2);
  EXPECT_STREQ(value, "cd");
}

TEST_F(ServiceConfigTest, LongValueIsCut) {
  std::string text = "[S]\nk=" + std::string(400, 'v') + "\n";
  char value[kIniValueMax + 1];
  EXPECT_EQ(ReadIniValue(text.c_str(), "[S]", "k", "d", value, sizeof value), 255);
  EXPECT_EQ(std::strlen(value), 255u);
}

TEST(IniPrimitives, KeyEqualsAndFindChar) {
  EXPECT_EQ(IniKeyEquals("Ab c", "aB\tc", 4), 0);
  EXPECT_EQ(IniKeyEquals("abc", "abd", 3), 1);
  EXPECT_EQ(IniKeyEquals("x", "y", 0), 0);
  EXPECT_EQ(IniFindLine("k", "", 1), nullptr);
  const char* text = "a=1\nkey2=2\nkey=3\n";
  EXPECT_EQ(IniFindLine("key", text, 3), text + 11);
  EXPECT_EQ(IniFindChar("ab\n=c", '='), nullptr);
  EXPECT_STREQ(IniFindChar("ab=c", '='), "=c");
}

}  // namespace
