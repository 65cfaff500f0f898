// The container operation dispatcher: refused operations, the mirror
// delay, moves, user flags, scrubs and the cache options; the adapter's
// verify, and the marking of a changed configuration with its callback.
#include <gtest/gtest.h>

#include <atomic>

#include "clock.h"
#include "fib_record.h"
#include "qbx_jobs.h"
#include "storage_fixture.h"

namespace apitest {
namespace {

using namespace qbx;

// Runs container operations by number against a simulated adapter and checks two things each time:
// the status that comes back and the requests that reached the adapter. SetUp opens the scenario
// below for each test, op() turns a container number into an id and dispatches the operation, and
// sent() then gives the recorded requests of one command. Counts cover the requests since the last
// clearRequests(), so a test that wants to see what a single call sent clears the log just before
// it. The later tests leave op() for the public entry points: cache options, the verify job and
// the configuration callback.
constexpr const char kContainers[] =
    "array-adapter mxe0\n"
    "  disk 0:0:0 size=64M\n  disk 0:1:0 size=64M\n"
    "  container 1 type=mirror members=0:0:0,0:1:0 size=1M\n"
    "  container 2 type=volume members=0:0:0 size=1M\n"
    "  container 40 type=volume members=0:1:0 size=1M\n"
    // No container 9 any more, but a partition still names it.
    "  partition 0:1:0 start=60000 sectors=100 container=9\n";

class ContainerOpsTest : public StorageTest {
 protected:
  void SetUp() override { open(kContainers); }
  // The type behind argument depends on the operation: a uint32_t for 4, a container id for 14, a
  // uint16_t for 19 and 20. It travels as void*, so the compiler does not catch a mismatch.
  QBX_STATUS op(uint32_t number, uint32_t operation, void* argument = nullptr) {
    QbxContainerId id = idOf(number);
    return QbxContainer(handle_, &id, operation, argument);
  }
};

TEST_F(ContainerOpsTest, RefusedAndUnavailableOperations) {
  EXPECT_EQ(op(1, 24), 92u);
  EXPECT_EQ(op(1, 27), 92u);
  EXPECT_EQ(QbxContainer(handle_, nullptr, 17, nullptr), QBX_STS_NOT_IMPLEMENTED) << "no container is looked at";
  QbxContainerId absent = idOf(33);
  // Cleared here so that the empty sentCodes() below speaks for this one call and not for earlier
  // traffic.
  adapter().clearRequests();
  EXPECT_EQ(QbxContainer(handle_, &absent, 17, nullptr), QBX_STS_NOT_IMPLEMENTED);
  EXPECT_TRUE(sentCodes().empty());
  EXPECT_EQ(op(1, 16), QBX_STS_NOT_IMPLEMENTED);
}

TEST_F(ContainerOpsTest, MirrorDelayMoveAndUserFlags) {
  uint32_t delay = 100;
  EXPECT_EQ(op(1, 4, &delay), QBX_STS_OK);
  delay = 101;
  EXPECT_EQ(op(1, 4, &delay), 226u);
  // delay still holds 101, yet the answer is 11 and not 226: a missing container is reported ahead
  // of a bad value.
  EXPECT_EQ(op(7, 4, &delay), 11u);
  // One request for three calls: both refused ones ended before anything was sent.
  ASSERT_EQ(sent(CT_MIRROR_DELAY).size(), 1u);
  EXPECT_EQ(sent(CT_MIRROR_DELAY)[0].words[3], 100u);

  QbxContainerId named = idOf(9), free = idOf(12);
  EXPECT_EQ(op(2, 14, &named), 23u) << "a partition still names 9";
  EXPECT_TRUE(sent(CT_MOVE_CONTAINER).empty());
  ASSERT_EQ(op(2, 14, &free), QBX_STS_OK);
  EXPECT_FALSE(CT_ContainerExists(context_, 2));
  EXPECT_TRUE(CT_ContainerExists(context_, 12));
  EXPECT_NE(captured().find("add-single-device"), std::string::npos) << "the host sees the new number";

  uint16_t bits = 0x5;
  ASSERT_EQ(op(1, 19, &bits), QBX_STS_OK);
  bits = 0x1;
  ASSERT_EQ(op(1, 20, &bits), QBX_STS_OK);
  ASSERT_EQ(sent(CT_WRITE_USER_FLAGS).size(), 2u);
  // Operation 19 sets bits and 20 clears them: 0x5 set, then 0x1 cleared, leaves 0x4. The request
  // carries the resulting flags, not the mask the caller passed.
  EXPECT_EQ(sent(CT_WRITE_USER_FLAGS)[1].words[3], 0x4u) << "only the bits given change";
}

TEST_F(ContainerOpsTest, ScrubsAndTheMemberFlag) {
  ASSERT_EQ(op(1, 21), QBX_STS_OK);
  EXPECT_EQ(sent(CT_SCRUB).size(), 1u) << "a single-level mirror";
  EXPECT_EQ(op(2, 23), 180u) << "a volume has nothing to scrub";
  EXPECT_EQ(op(1, 26), 405u) << "no failed member to enable";
  // A member marked dead carries its flag: no scrub, but a re-enable.
  CT_SetDevicePartitionsDeadAll(context_, 1);
  EXPECT_EQ(op(1, 21), 526u);
  EXPECT_EQ(op(1, 26), QBX_STS_OK);
  // Works again only because operation 26 took the dead mark away; the same call answered 526
  // before it.
  EXPECT_EQ(op(1, 21), QBX_STS_OK);
}

TEST_F(ContainerOpsTest, CacheOptions) {
  QbxContainerId mirror = idOf(1), hidden = idOf(40), none = idOf(7);
  const uint32_t options[2] = {0xFF, 0xFF};
  ASSERT_EQ(QbxSetContainerCacheOptions(handle_, &mirror, options), QBX_STS_OK);
  EXPECT_EQ(sent(CT_CACHE_SET).size(), 1u);
  EXPECT_EQ(QbxSetContainerCacheOptions(handle_, &hidden, options), 401u);
  EXPECT_EQ(QbxSetContainerCacheOptions(handle_, &none, options), 11u);
}

// The adapter's verify job is looked for in the job list only when the
// adapter says (CT 175) that its verify runs.
TEST_F(ContainerOpsTest, TheVerifyJobIsLookedForWhenTheAdapterSaysOneRuns) {
  // The waits between polls run on this clock, which makes the elapsed time checked below exact.
  clk::FakeClockGuard clock;
  auto jobListReads = [&] {
    size_t n = 0;
    for (const sim::SimRequestRecord& r : adapter().requests()) {
      if (r.request == QBXCTL_SENDFIB && fibCommand(QbxFib{r.header, {}}) == AifRequest && r.words[0] == 100) ++n;
    }
    return n;
  };
  QbxJobInfo job;
  // A pattern other than zero, so that the 14 zero words checked below must have been written by
  // the call.
  std::memset(&job, 0xEE, sizeof job);
  adapter().clearRequests();
  ASSERT_EQ(QbxGetVerifyJob(handle_, &job), QBX_STS_OK);
  EXPECT_EQ(sent(CT_QUERY_COMMAND_175).size(), 1u);
  EXPECT_EQ(jobListReads(), 0u) << "no verify runs: nothing more is asked";
  EXPECT_EQ(std::vector<uint32_t>(job.w, job.w + 14), std::vector<uint32_t>(14, 0));

  uint32_t id = 0;
  ASSERT_EQ(QbxStartVerify(handle_, &id), QBX_STS_OK);
  EXPECT_EQ(QbxStartVerify(handle_, &id), 505u) << "it runs already";
  adapter().clearRequests();
  int64_t before = clk::monotonicMilliseconds();
  ASSERT_EQ(QbxGetVerifyJob(handle_, &job), QBX_STS_OK);
  EXPECT_EQ(job.w[0], id);
  EXPECT_EQ(job.w[1], 19u);
  EXPECT_EQ(job.w[9], static_cast<uint32_t>(QBX_JOB_RUNNING));
  EXPECT_EQ(jobListReads(), 5u);
  // Five reads have four gaps between them, 800 ms in all; there is no wait before the first or
  // after the last.
  EXPECT_EQ(clk::monotonicMilliseconds() - before, 4 * 200) << "five polls 200 ms apart";

  // A failed CT 175 query must not pass for "no verify runs", which answers QBX_STS_OK and a
  // zeroed record.
  command("fail mxe0 ct=175 status=3 count=1");
  EXPECT_EQ(QbxGetVerifyJob(handle_, &job), 520u);
}

struct ConfigChanges {
  std::atomic<uint32_t> calls{0};
  uint32_t answer = 7;
};
// user is the address of a ConfigChanges, so that object has to outlive the registration.
uint32_t onConfigChange(uintptr_t user) {
  auto* changes = reinterpret_cast<ConfigChanges*>(user);
  ++changes->calls;
  return changes->answer;
}

// Every mark of a changed configuration, the public one and those of the
// changing container commands, calls the registered callback.
TEST_F(ContainerOpsTest, AChangedConfigurationCallsTheRegisteredCallback) {
  ConfigChanges changes;
  ASSERT_EQ(QbxRegisterConfigChangeCallback(handle_, onConfigChange, reinterpret_cast<uintptr_t>(&changes)),
            QBX_STS_OK);
  // Fills the partition cache first, so that there is an entry whose age the mark can set to 0.
  CT_PartitionSnapshot(context_);
  ASSERT_EQ(QbxMarkConfigChanged(handle_), QBX_STS_OK);
  EXPECT_EQ(changes.calls.load(), 1u);
  EXPECT_EQ(context_->partitionCache.load()->age.load(), 0u) << "the cache is read again by the next reader";
  CT_Reconfig(context_, 0);
  EXPECT_EQ(changes.calls.load(), 2u);
  QbxContainerId mirror = idOf(1);
  ASSERT_EQ(QbxContainer(handle_, &mirror, 18, nullptr), QBX_STS_OK) << "add a level";
  EXPECT_EQ(changes.calls.load(), 3u);
  // This is also the fourth call of the callback, which the count after the unregistering relies
  // on. QbxMarkConfigChanged answered QBX_STS_OK with the same callback in place.
  EXPECT_EQ(CT_MarkConfigChanged(context_), 7u) << "the callback's answer";
  ASSERT_EQ(QbxRegisterConfigChangeCallback(handle_, nullptr, 0), QBX_STS_OK);
  ASSERT_EQ(QbxMarkConfigChanged(handle_), QBX_STS_OK);
  EXPECT_EQ(changes.calls.load(), 4u) << "no callback any more";
  EXPECT_EQ(QbxMarkConfigChanged(0x7777), QBX_STS_INVALID_HANDLE);
  EXPECT_EQ(QbxRegisterConfigChangeCallback(0x7777, onConfigChange, 0), QBX_STS_INVALID_HANDLE);
}

}  // namespace
}  // namespace apitest
