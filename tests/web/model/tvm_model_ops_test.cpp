// The service connection's operations that read or fill the model, against
// a stand-in daemon: the create-array record and the tasks of the job list.
#include <gtest/gtest.h>

#include <cstring>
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
