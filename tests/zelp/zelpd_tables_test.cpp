// zelpd's call table, its record translations and its user file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "private_root.h"
#include "service_calls.h"
#include "zelp_calls.h"
#include "zelpd_requests.h"
#include "zelpd_users.h"

namespace {

using namespace zelpd;

uint32_t u32(const uint8_t* p, size_t at) { return bytes::getU32(p, at); }
void put32(uint8_t* p, size_t at, uint32_t v) { bytes::putU32(p, at, v); }

TEST(ZelpdCallTable, EveryCallHasOneRowAndChangesAreFullOnly) {
  // The torvn request codes whose access column is 2: changes.
  const std::set<uint32_t> changes = {18, 19, 20, 21, 22, 25, 27, 28, 29, 32, 34, 35, 36, 37, 38, 39, 40, 41,
                                      45, 47, 51, 52, 56, 57, 58, 59, 60};
  std::set<uint16_t> seen;
  for (uint16_t call = 1; call <= zelp::kLastCall; ++call) {
    const RequestRow* row = FindRequestRow(call);
    ASSERT_NE(row, nullptr) << call;
    EXPECT_EQ(row->call, call);
    EXPECT_NE(row->send, nullptr);
    EXPECT_EQ(row->change, changes.count(row->code) == 1) << row->name;
    EXPECT_LE(ZelpCallRecordBytes(call), 1900u) << row->name;
    seen.insert(call);
  }
  EXPECT_EQ(FindRequestRow(0), nullptr);
  EXPECT_EQ(FindRequestRow(zelp::kLastCall + 1), nullptr);
  EXPECT_EQ(FindRequestRow(zelp::kCallDeleteArray)->code, 32u);
}

TEST(ZelpdEvents, OnlyANumberPastTheNextCountsEventsAsMissed) {
  struct Row {
    uint32_t last, next, missed;
  } rows[] = {
      {0, 1, 0},                       // the first event
      {0, 500, 0},                     // the first after registering at the newest
      {7, 8, 0},                       // the next one
      {7, 108, 100},                   // the service's queue moved on past 100
      {108, 1, 0},                     // the service started again
      {zelp::kLastEventSequence, 1, 0},  // the numbering came round
      {9, 9, 0},                       // the same again
  };
  for (const Row& r : rows) EXPECT_EQ(zelp::EventsMissedBetween(r.last, r.next), r.missed) << r.last << " " << r.next;
}

TEST(ZelpdCallTable, TranslationsPutEachFieldWhereTorvnReadsIt) {
  // Create array: job kind 9, the head around the kind, the new array's
  // settings after it, the stamp as the extra word, the member ids; a count
  // beyond 64 is cut.
  std::vector<uint8_t> create(zelp::kCreateArrayBytes, 0);
  create[0] = 0xff;
  create[1] = 8;  // RAID level: RAID-5
  create[2] = 3;  // members
  std::memcpy(&create[4], "data-volume", 11);
  create[37] = 64;  // stripe
  put32(create.data(), 47, 0x840);
  put32(create.data(), 102, 0x1234);
  for (int i = 0; i < 3; ++i) put32(create.data(), 114 + 4 * i, 100 + i);
  IpcCreateArrayRequest request;
  CreateArrayToRequest(create.data(), request);
  // Offsets from record offset 44, where the request starts.
  const uint8_t* settings = reinterpret_cast<const uint8_t*>(&request);
  EXPECT_EQ(+request.kind, 9u);
  EXPECT_EQ(settings[0], 0);                 // priority
  EXPECT_EQ(u32(settings, 1), 0x840u);       // schedule word at 45
  EXPECT_EQ(settings[5], 64);                // first stripe value at 49
  EXPECT_EQ(u32(settings, 56 - 44), 0u);     // start time
  EXPECT_EQ(settings[64 - 44], 2);           // RAID kind: RAID-5
  EXPECT_EQ(settings[64 - 44 + 1], 0);
  EXPECT_EQ(settings[66 - 44], 64);          // stripe in KiB
  EXPECT_EQ(u32(settings, 68 - 44), 0u);     // size: all the members hold
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(settings + 72 - 44)), "data-volume");
  EXPECT_EQ(+request.stamp, 0x1234u);
  EXPECT_EQ(+request.source, 0u);
  EXPECT_EQ(+request.memberCount, 3);
  EXPECT_EQ(+request.members[0], 100u);
  EXPECT_EQ(+request.members[2], 102u);
  create[2] = 200;
  CreateArrayToRequest(create.data(), request);
  EXPECT_EQ(+request.memberCount, 64);
  // Each client level as its kind; a name longer than the field is cut
  // with its terminator kept.
  const std::pair<uint8_t, uint8_t> kinds[] = {{1, 3}, {3, 1}, {8, 2}, {6, 6}, {7, 7}, {9, 0}, {0xfe, 0}};
  for (const auto& k : kinds) {
    create[1] = k.first;
    CreateArrayToRequest(create.data(), request);
    EXPECT_EQ(settings[64 - 44], k.second) << int(k.first);
  }
  std::memcpy(&create[4], "abcdefghijklmnopqrstuvwxyz0123", 30);
  CreateArrayToRequest(create.data(), request);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(settings + 72 - 44)), "abcdefghijklmnopqrstuvwxyz0");

  // Job request: from +8 on as request 18 reads it, its type as the kind.
  std::vector<uint8_t> job(zelp::kJobRequestBytes, 0);
  job[6] = 6;  // verify
  job[8] = 32;  // priority
  put32(job.data(), 9, 0x840);
  put32(job.data(), 64, 0x77);
  put32(job.data(), 69, 0x55);
  put32(job.data(), 73, 0x91);
  job[329] = 1;
  JobRequestToRequest(job.data(), request);
  EXPECT_EQ(+request.kind, 6u);
  EXPECT_EQ(settings[0], 32);
  EXPECT_EQ(u32(settings, 1), 0x840u);
  EXPECT_EQ(+request.stamp, 0x77u);
  EXPECT_EQ(+request.source, 0x55u);
  EXPECT_EQ(+request.members[0], 0x91u);
  EXPECT_EQ(+request.memberCount, 1);
  // An expand's count and members, from behind its own fields, where a
  // rebuild's are; a count beyond 64 is cut.
  std::vector<uint8_t> expand(zelp::kJobRequestBytes, 0);
  expand[6] = 13;
  put32(expand.data(), 69, 0x55);
  expand[73] = 8;  // the RAID code, not a member
  put32(expand.data(), 86, 64 * 1024);
  put32(expand.data(), 91, 2);
  put32(expand.data(), 95, 0x61);
  put32(expand.data(), 99, 0x62);
  JobRequestToRequest(expand.data(), request);
  EXPECT_EQ(+request.kind, 13u);
  EXPECT_EQ(+request.source, 0x55u);
  EXPECT_EQ(+request.memberCount, 2);
  EXPECT_EQ(+request.members[0], 0x61u);
  EXPECT_EQ(+request.members[1], 0x62u);
  EXPECT_EQ(+request.members[2], 0u);
  put32(expand.data(), 91, 500);
  JobRequestToRequest(expand.data(), request);
  EXPECT_EQ(+request.memberCount, 64);

  // Extended array: stamp, count and members.
  std::vector<uint8_t> ext(zelp::kCreateExtArrayBytes, 0);
  put32(ext.data(), 0, 0x99);
  ext[39] = 2;
  put32(ext.data(), 41, 7);
  put32(ext.data(), 45, 8);
  IpcExtArrayRequest extRequest;
  ExtArrayToRequest(ext.data(), extRequest);
  EXPECT_EQ(+extRequest.stamp, 0x99u);
  EXPECT_EQ(+extRequest.memberCount, 2);
  EXPECT_EQ(+extRequest.members[1], 8u);

  // A job description into the job record: a finished task reads status 8.
  IpcJobDescription description{};
  description.tag = 0x4242;
  description.type = 6;
  description.state = 5;  // running
  description.flags = 0x840;
  description.object = 0x31;
  std::vector<uint8_t> record(zelp::kJobInfoBytes, 0xAA);
  put32(record.data(), 73, 0x66);
  JobToRecord(description, 5, record.data());
  EXPECT_EQ(record[2], 5);
  EXPECT_EQ(u32(record.data(), 3), 0x4242u);
  EXPECT_EQ(record[7], 6);
  EXPECT_EQ(u32(record.data(), 10), 0x840u);
  EXPECT_EQ(record[77], 5);
  EXPECT_EQ(u32(record.data(), 78), 0x31u);
  EXPECT_EQ(u32(record.data(), 73), 0x66u);  // the caller's stamp stays
  EXPECT_EQ(record[100], 0);
  description.result = 8;
  JobToRecord(description, 5, record.data());
  EXPECT_EQ(record[77], 8);

  // When and how urgently: the priority, the weekday, and the calendar time
  // of a job that does not start at once.
  struct When {
    uint32_t flags;
    uint32_t calendarTime;
    uint32_t timeOfDay;
  } whens[] = {
      {0x840, 3600, 0},                     // at once
      {0x80040, 1800000000, 1800000000},    // at a moment
      {0x20, 7200, 7200},                   // weekly, two hours after midnight
  };
  for (const When& w : whens) {
    description.flags = w.flags;
    description.calendarTime = w.calendarTime;
    description.priority = 64;
    description.weekday = 3;
    JobToRecord(description, 5, record.data());
    EXPECT_EQ(record[9], 64) << std::hex << w.flags;
    EXPECT_EQ(record[15], 3) << std::hex << w.flags;
    EXPECT_EQ(u32(record.data(), 21), w.timeOfDay) << std::hex << w.flags;
  }
}

// The cache record's policy byte and the service's settings: write-back is
// the write cache on, whatever else is off; a policy the service cannot
// hold is refused.
TEST(ZelpdCallTable, TheCachePolicyByteAndTheServicesSettings) {
  struct Read {
    uint32_t on, mode;
    uint8_t policy;
  } reads[] = {{0, 0, 0x23}, {1, 2, 0x24}, {1, 1, 0x23}, {0, 2, 0x23}};
  for (const Read& r : reads) {
    std::vector<uint8_t> settings(64, 0), record(zelp::kCacheInfoBytes, 0xAA);
    put32(settings.data(), 0, r.on);
    put32(settings.data(), 4, r.mode);
    put32(record.data(), 0, 0x51);
    CacheSettingsToRecord(settings.data(), record.data());
    EXPECT_EQ(record[25], r.policy) << r.on << "/" << r.mode;
    EXPECT_EQ(u32(record.data(), 0), 0x51u);  // the object stays
  }
  struct Write {
    uint8_t policy;
    bool held;
    uint32_t on, mode;
  } writes[] = {
      {0x24, true, 1, 2}, {0x23, true, 0, 0}, {0x04, true, 1, 2},
      {0x25, false, 0, 0},  // on while a battery protects it
      {0x14, false, 0, 0},  // read cache off
      {0x26, false, 0, 0},
  };
  for (const Write& w : writes) {
    std::vector<uint8_t> record(zelp::kCacheInfoBytes, 0), settings(64, 0xAA);
    record[25] = w.policy;
    EXPECT_EQ(CacheRecordToSettings(record.data(), settings.data()), w.held) << std::hex << +w.policy;
    if (!w.held) continue;
    EXPECT_EQ(u32(settings.data(), 0), w.on) << std::hex << +w.policy;
    EXPECT_EQ(u32(settings.data(), 4), w.mode) << std::hex << +w.policy;
  }
}

class ZelpdUsersTest : public ::testing::Test {
 protected:
  std::string file() const { return root.dir() + "/etc/zelpd.users"; }
  testsupport::PrivateRoot root;
};

TEST_F(ZelpdUsersTest, PasswordsCheckAgainstSaltedHashesInAnOwnerOnlyFile) {
  std::string reason;
  ASSERT_TRUE(AddUser(file(), "admin", "s3cret", Access::Full, reason)) << reason;
  ASSERT_TRUE(AddUser(file(), "viewer", "s3cret", Access::Guest, reason)) << reason;
  struct Case {
    const char* user;
    const char* password;
    Access access;
  } cases[] = {
      {"admin", "s3cret", Access::Full},    {"viewer", "s3cret", Access::Guest}, {"admin", "S3cret", Access::Refused},
      {"admin", "", Access::Refused},       {"nobody", "s3cret", Access::Refused}, {"adm:in", "x", Access::Refused},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckUser(file(), c.user, c.password), c.access) << c.user;

  struct stat st{};
  ASSERT_EQ(stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = root.readFile("/etc/zelpd.users");
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  // The same password gives two different hashes: each line has its salt.
  size_t first = text.find(":$6$"), second = text.find(":$6$", first + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_NE(text.substr(first, 40), text.substr(second, 40));

  // Replacing a user keeps one line for it; bad names and passwords are refused.
  ASSERT_TRUE(AddUser(file(), "admin", "other", Access::Guest, reason));
  EXPECT_EQ(CheckUser(file(), "admin", "other"), Access::Guest);
  EXPECT_EQ(CheckUser(file(), "admin", "s3cret"), Access::Refused);
  EXPECT_FALSE(AddUser(file(), "bad name", "x", Access::Full, reason));
  EXPECT_FALSE(AddUser(file(), "line\nbreak", "x", Access::Full, reason));
  EXPECT_FALSE(AddUser(file(), "ok", "", Access::Full, reason));
  EXPECT_EQ(CheckUser(root.dir() + "/missing", "admin", "other"), Access::Refused);
}

// A user file that is there but cannot be read is left as it is: the new
// user never replaces the users it holds.
TEST_F(ZelpdUsersTest, AnUnreadableUserFileIsRefusedAndLeftAsItIs) {
  std::string reason;
  const std::string kept = root.dir() + "/etc/kept.users";
  ASSERT_TRUE(AddUser(kept, "admin", "s3cret", Access::Full, reason)) << reason;
  const std::string before = root.readFile("/etc/kept.users");
  ASSERT_EQ(symlink(kept.c_str(), file().c_str()), 0);
  const std::string directory = root.dir() + "/etc/a-folder.users";
  testsupport::makeDirs(directory);
  struct Case {
    const char* what;
    std::string path;
    const char* reason;
  } cases[] = {
      {"a link to a user file", file(), "it is a link"},
      {"a folder", directory, "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reason.clear();
    EXPECT_FALSE(AddUser(c.path, "intruder", "pw", Access::Full, reason));
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
  }
  struct stat st{};
  ASSERT_EQ(lstat(file().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(root.readFile("/etc/kept.users"), before);
  EXPECT_EQ(CheckUser(kept, "admin", "s3cret"), Access::Full);
  EXPECT_FALSE(root.exists("/etc/zelpd.users.new"));
}

}  // namespace
