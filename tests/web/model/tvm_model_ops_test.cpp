// The service connection's operations that read or fill the model, against
// a stand-in daemon: the create-array record and the tasks of the job list.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "fake_zelpd.h"
#include "model_fixture.h"
#include "tvm-attachments.h"
#include "tvm-connection.h"
#include "zelp_calls.h"

namespace {

using testsupport::FakeZelpd;
using namespace zelp;

class TvmModelOpsTest : public modeltest::ModelTest {
 protected:
  void SetUp() override {
    KEST_ACCESS_MODE mode;
    ASSERT_TRUE(connection.ConnectTorvane("127.0.0.1", "admin", "pw", mode, daemon.Port()));
    connection.m_timestamp.stamp = 0x77;
  }
  std::vector<FakeZelpd::Call> callsOf(uint16_t call) {
    std::vector<FakeZelpd::Call> out;
    for (const FakeZelpd::Call& c : daemon.Calls())
      if (c.call == call) out.push_back(c);
    return out;
  }
  FakeZelpd daemon;
  TVMConnection connection;
};

TEST_F(TvmModelOpsTest, CreateArrayRecord) {
  // Three disks, free and unused, so each is initialized first.
  uint32_t next = 0;
  daemon.SetHandler([&](uint16_t call, std::vector<uint8_t>& r) -> uint32_t {
    if (call != kCallGetNextPhysicalComponent) return 0;
    if (next == 3) return kTvmNoMoreObjects;
    bytes::putU32(r.data(), 0, 11 + next++);
    bytes::putU16(r.data(), 8, 4);
    return 0;
  });
  controller->SetMaxStripe(128);  // 64 KiB at most
  KestDevice_C* planned = array(KEST_RAID5, {drive(1000), drive(1000), drive(1000)});
  const uint32_t members[] = {12, 11, 12};
  const std::string name(40, 'n');
  ASSERT_TRUE(connection.CreateArray(5, 3, 0, 200, 100, members, 0, 0, 0, name.c_str(), planned));
  std::vector<FakeZelpd::Call> create = callsOf(kCallCreateArray);
  ASSERT_EQ(create.size(), 1u);
  const uint8_t* r = create[0].record.data();
  EXPECT_EQ(r[0], 0xff);
  EXPECT_EQ(r[1], 5);
  EXPECT_EQ(r[2], 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 4)), std::string(32, 'n'));
  EXPECT_EQ(r[36], 0);
  EXPECT_EQ(r[37], 64);  // above half the maximum: half the maximum in both bytes
  EXPECT_EQ(r[39], 64);
  EXPECT_EQ(bytes::getU32(r, 41), 3600u);
  EXPECT_EQ(bytes::getU32(r, 47), 0x840u);
  EXPECT_EQ(bytes::getU32(r, 102), 0x77u);
  // In the service's list order; the member listed twice is sent twice.
  EXPECT_EQ(bytes::getU32(r, 114), 11u);
  EXPECT_EQ(bytes::getU32(r, 118), 12u);
  EXPECT_EQ(bytes::getU32(r, 122), 12u);
  EXPECT_EQ(bytes::getU32(r, 464 + 4), 1000u);  // a segment's size
  EXPECT_EQ(callsOf(kCallInitQbxDevice).size(), 3u);
  EXPECT_EQ(connection.m_lastCreateStamp, 0x77u);
}

// No request writes past its record: more members than the record holds,
// or an expand that adds none, are refused before anything is written or
// sent.
TEST_F(TvmModelOpsTest, RequestsRefuseMembersTheirRecordCannotHold) {
  daemon.SetHandler([](uint16_t call, std::vector<uint8_t>&) -> uint32_t {
    return call == kCallGetNextPhysicalComponent || call == kCallGetNextLogicalComponent ? kTvmNoMoreObjects : 0;
  });
  const std::vector<uint32_t> members(70, 11);
  KestDevice_C* planned = array(KEST_RAID5, {drive(1000), drive(1000), drive(1000)});
  KestDevice_C* unchanged = array(KEST_RAID5, {drive(1000), drive(1000)});
  struct Case {
    const char* what;
    std::function<bool()> request;
    uint16_t call;
    bool sent;
  } cases[] = {
      {"64 members fill the create record", [&] { return connection.CreateArray(5, 64, 0, 32, 32, members.data(), 0, 0, 0, "a", planned); },
       kCallCreateArray, true},
      {"70 members do not",
       [&] { return connection.CreateArray(5, 70, 0, 32, 32, members.data(), 0, 0, 0, "a", planned); }, kCallCreateArray,
       false},
      {"81 member arrays do not fit the extended record",
       [&] { return connection.CreateExtArray(9, 81, 8, 32, members.data(), 0, "a", planned); }, kCallCreateExtArray,
       false},
      {"an expand without new members",
       [&] { return connection.ExpandArray(40, members.data(), 8, 100, 32, 0, 0, unchanged); }, kCallSubmitJob, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = callsOf(c.call).size();
    EXPECT_EQ(c.request(), c.sent);
    EXPECT_EQ(callsOf(c.call).size(), before + (c.sent ? 1 : 0));
    if (!c.sent) EXPECT_EQ(static_cast<unsigned long>(connection.m_lastStatus), 0xa0004u);
  }
  // The expand counts and reads the members of the same list: the new
  // segments, not the components the device already has.
  planned->NewMembers().InsertBack(planned->Components()[0]);
  planned->NewMembers().InsertBack(planned->Components()[1]);
  const uint32_t two[] = {21, 22};
  ASSERT_TRUE(connection.ExpandArray(40, two, 8, 100, 32, 0, 0, planned));
  const std::vector<FakeZelpd::Call> jobs = callsOf(kCallSubmitJob);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(bytes::getU32(jobs[0].record.data(), 91), 2u);
  EXPECT_EQ(bytes::getU32(jobs[0].record.data(), 95), 21u);
  EXPECT_EQ(bytes::getU32(jobs[0].record.data(), 99), 22u);
}

TEST_F(TvmModelOpsTest, TheJobListBecomesTasks) {
  // A running verify (owner record not found) and the test of all spares.
  daemon.SetHandler([&](uint16_t call, std::vector<uint8_t>& r) -> uint32_t {
    switch (call) {
      case kCallGetNextJob: {
        const uint8_t cursor = r[2];
        if (cursor >= 2) return kTvmNoMoreObjects;
        std::fill(r.begin(), r.end(), 0);
        r[2] = cursor + 1;
        bytes::putU32(r.data(), 3, 100 + cursor);
        r[7] = cursor == 0 ? 6 : 7;
        r[9] = cursor == 0 ? 8 : 0;
        bytes::putU32(r.data(), 10, 0x840);
        r[77] = cursor == 0 ? 5 : 3;
        bytes::putU32(r.data(), 78, 55);
        return 0;
      }
      case kCallGetLogicalComponent:
        return kTvmNoMoreObjects;
      case kCallPercentComplete:
        bytes::putU32(r.data(), 4, 42);
        return 0;
      default:
        return 0;
    }
  });
  EXPECT_EQ(connection.TaskCount(), 2u);
  ASSERT_TRUE(connection.LoadActivities(system));
  std::vector<KestTask_C*> tasks;
  for (uint32_t i = 0; i < system->OwnTasks().NumEntries(); ++i) tasks.push_back(system->OwnTasks()[i]);
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(tasks[0]->TaskType(), 400u);
  EXPECT_EQ(tasks[0]->Priority(), KEST_PRIORITY_HIGH);
  EXPECT_EQ(tasks[0]->Progress(), 42u);
  EXPECT_EQ(TVMTaskInfo(tasks[0])->jobTag, 100u);
  EXPECT_EQ(tasks[1]->TaskType(), 1u);
  EXPECT_FALSE(tasks[1]->CanAbort());
  EXPECT_FALSE(tasks[1]->CanChangePriority());
  EXPECT_EQ(TVMTaskInfo(tasks[1])->walkCursor, 2u);

  daemon.SetHandler([](uint16_t, std::vector<uint8_t>&) { return 0xa0003u; });
  EXPECT_EQ(connection.GetPercentComplete(100), -1);
  EXPECT_FALSE(connection.AbortTask(100));
  EXPECT_EQ(static_cast<unsigned long>(connection.m_lastStatus), 0xa0003u);
}

}  // namespace
