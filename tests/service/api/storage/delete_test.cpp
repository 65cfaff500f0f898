// Deleting containers: the operations over the usage classes a container
// has on the host, busy containers, the jobs a delete stops, a job that
// never ends, and the containers of a device.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "clock.h"
#include "storage_fixture.h"

namespace apitest {
namespace {

using namespace qbx;

// One container per usage class the host can give it, and a busy one.
constexpr const char kClasses[] =
    "array-adapter mxe0\n"
    "  disk 0:0:0 size=64M\n  disk 0:1:0 size=64M\n"
    "  container 1 type=mirror members=0:0:0,0:1:0 size=1M\n"              // valid: 12
    "  container 2 type=mirror members=0:0:0,0:1:0 size=1M locked=yes\n"   // open: 13
    "  container 3 type=volume members=0:0:0 size=1M deleted=yes\n"        // 14
    "  container 4 type=volume members=0:1:0 size=1M unmapped=yes\n"       // 16
    "  container 30 type=volume members=0:1:0 size=1M\n"                   // hidden: 0
    "  container 5 type=volume members=0:0:0 size=1M\n"                    // valid, reconfiguring
    "  job 1 description=101 object=5 rate=0\n";

// Has no SetUp of its own: a test has to call reopen() before it uses handle_ or context_, and may
// call it again to get back containers it has deleted.
class DeleteTest : public StorageTest {
 protected:
  void reopen(const char* scenario) {
    if (handle_ != 0) QbxCloseAdapter(handle_);
    // Reset before open(), so that the closed handle is not kept should the open fail.
    handle_ = 0;
    open(scenario);
  }
  QBX_STATUS remove(uint32_t number, uint32_t operation) {
    QbxContainerId id = idOf(number);
    return QbxContainer(handle_, &id, operation, nullptr);
  }
  bool exists(uint32_t number) { return CT_ContainerExists(context_, number) != 0; }
};

TEST_F(DeleteTest, OperationsOverTheUsageClasses) {
  // op is indexed by operation - 10. For container 2, operation 12 reads op[2] and expects
  // QBX_STS_UX_DISK_OPEN; 13 is the one operation that gets past an open or a reconfiguring
  // container.
  struct Row {
    const char* what;
    uint32_t number;
    uint32_t usage;
    QBX_STATUS op[4];  // operations 10, 11, 12, 13
  } rows[] = {
      {"valid", 1, QBX_CU_UX_VALID, {1, 1, 1, 1}},
      {"open on the host", 2, QBX_CU_UX_OPEN, {93, 93, QBX_STS_UX_DISK_OPEN, 1}},
      {"its disk deleted", 3, QBX_CU_UX_DELETED, {1, 1, 1, 1}},
      {"unmapped", 4, QBX_CU_UX_UNMAPPED, {1, 1, 1, 1}},
      {"hidden", 30, QBX_CU_NONE, {1, 1, 1, 1}},
      {"reconfiguring", 5, QBX_CU_UX_VALID, {145, 145, 145, 1}},
  };
  for (uint32_t op = 10; op <= 13; ++op) {
    // A fresh scenario for each operation, because the deletes that succeeded took away containers
    // the next operation needs. Within one pass the rows do not disturb each other, as each has
    // its own container.
    reopen(kClasses);
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.what) + ", operation " + std::to_string(op));
      // Checked first, so that a row whose container is not in the class it stands for fails here
      // and not with a puzzling status.
      ASSERT_EQ(CT_GetContainerUsage(context_, row.number), row.usage);
      QBX_STATUS expected = row.op[op - 10];
      adapter().clearRequests();
      EXPECT_EQ(remove(row.number, op), expected);
      // A refused delete must leave the container in place.
      EXPECT_EQ(exists(row.number), expected != QBX_STS_OK);
      // A deleted container's start is cleared first, unless nothing on
      // the host knows it.
      if (expected == QBX_STS_OK) {
        EXPECT_EQ(sent(CT_ZERO_CONTAINER_SPACE).empty(), row.usage == QBX_CU_NONE);
      }
    }
  }
}

TEST_F(DeleteTest, DestroyedByUniqueIdOrByNumberOnOlderAdapters) {
  reopen(kClasses);
  ASSERT_EQ(remove(1, 12), QBX_STS_OK);
  ASSERT_EQ(sent(CT_DESTROY_CONTAINER).size(), 1u);
  EXPECT_EQ(sent(CT_DESTROY_CONTAINER)[0].words[2], 0x1001u);
  EXPECT_EQ(sent(CT_DESTROY_CONTAINER)[0].words[4], 2u) << "named by its unique id";
  // At this command level the destroy names the container by its plain number: 3 in words[2] and 0
  // in words[4], where container 1 went out as 0x1001 with 2.
  context_->storage.commandLevel = 2;
  adapter().clearRequests();
  ASSERT_EQ(remove(3, 12), QBX_STS_OK);
  EXPECT_EQ(sent(CT_DESTROY_CONTAINER)[0].words[2], 3u);
  EXPECT_EQ(sent(CT_DESTROY_CONTAINER)[0].words[4], 0u);
  EXPECT_EQ(remove(40, 12), 11u);
}

constexpr const char kScrubbing[] =
    "array-adapter mxe0\n"
    "  disk 0:0:0 size=64M\n  disk 0:1:0 size=64M\n"
    "  container 1 type=mirror members=0:0:0,0:1:0 size=1M\n"
    "  job 7 description=300 object=1 rate=0\n";

TEST_F(DeleteTest, ARunningScrubIsStoppedBeforeTheContainerGoes) {
  clk::FakeClock clock;
  // Installed before the scenario is opened, so that the wait for the stopped job runs on
  // simulated time.
  clk::install(&clock);
  reopen(kScrubbing);
  EXPECT_EQ(remove(1, 12), 145u) << "a job runs";
  EXPECT_TRUE(exists(1));
  adapter().clearRequests();
  ASSERT_EQ(remove(1, 13), QBX_STS_OK);
  EXPECT_FALSE(exists(1));
  // The stop (AIF request 110) comes before the destroy.
  int stopAt = -1, destroyAt = -1, at = 0;
  for (const sim::SimRequestRecord& r : adapter().requests()) {
    if (r.request == QBXCTL_SENDFIB && fibCommand(QbxFib{r.header, {}}) == AifRequest && r.words[0] == 110) stopAt = at;
    if (r.request == QBXCTL_SENDFIB && fibCommand(QbxFib{r.header, {}}) == ContainerCommand &&
        r.words[1] == CT_DESTROY_CONTAINER)
      destroyAt = at;
    ++at;
  }
  // Needed beside the next check: a stop that was never sent would leave stopAt at -1, and any
  // destroy would then compare as later.
  EXPECT_GE(stopAt, 0);
  EXPECT_GT(destroyAt, stopAt);
  // The clock is a local of this test, while the fixture's TearDown runs after it is gone.
  clk::install(nullptr);
}

TEST_F(DeleteTest, AJobThatNeverEndsAnswersTheBoundWhileOtherEntriesRun) {
  reopen(
      "array-adapter mxe0\n"
      "  disk 0:0:0 size=64M\n"
      "  container 1 type=volume members=0:0:0 size=1M\n"
      "  job 7 description=300 object=1 rate=0 stoppable=no\n");
  // No fake clock is installed here, so the delete really waits up to 1.5 seconds. The 300 ms
  // pause below falls inside that time.
  context_->storage.jobWaitLimitMs = 1500;
  std::atomic<bool> deleting{true};
  // A plain variable is enough: the other thread writes it, and it is read only after join().
  QBX_STATUS status = 0;
  std::thread deleter([&] {
    status = remove(1, 13);
    deleting = false;
  });
  // Entries of another thread get the adapter while the delete waits.
  clk::sleepMilliseconds(300);
  uint32_t during = 0;
  while (deleting) {
    uint32_t age = 0;
    // deleting is tested again after the call, so that an entry that was held up until the delete
    // had finished does not count.
    if (QbxGetConfigAge(handle_, &age) == QBX_STS_OK && deleting) ++during;
    clk::sleepMilliseconds(20);
  }
  deleter.join();
  EXPECT_EQ(status, kQbxStsJobStillRunning);
  EXPECT_GT(during, 0u);
  EXPECT_TRUE(exists(1)) << "the container stays";
}

TEST_F(DeleteTest, TheContainersOfADevice) {
  reopen(kClasses);
  // The lambda itself returns QBX_STS_OK, so 137 can only be a status raised inside
  // PCK_RemoveDeviceContainers and caught by QbxCatchStatus.
  EXPECT_EQ(QbxCatchStatus([&] {
              PCK_RemoveDeviceContainers(context_, 0, 0, 0);
              return QBX_STS_OK;
            }),
            137u);
  EXPECT_TRUE(exists(1));
  // Disk 0:1:0 carries 1, 2 (open on the host: only a forced delete), 4 and 30.
  EXPECT_EQ(QbxCatchStatus([&] {
              PCK_RemoveDeviceContainers(context_, 1, 1, 1);
              return QBX_STS_OK;
            }),
            QBX_STS_OK);
  // 1 and 2 are mirrors with a second member on disk 0:0:0; they go as a whole.
  for (uint32_t gone : {1u, 2u, 4u, 30u}) EXPECT_FALSE(exists(gone)) << gone;
  // 3 and 5 lie on disk 0:0:0 alone, so the removal must not touch them.
  EXPECT_TRUE(exists(3));
  EXPECT_TRUE(exists(5));
}

}  // namespace
}  // namespace apitest
