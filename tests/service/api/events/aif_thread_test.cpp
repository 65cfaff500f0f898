// The AIF thread of an opened adapter and the disk identify workers, on
// the real clock (both poll their channel or the adapter).
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "event_fixture.h"
#include "os/qbux_identify.h"
#include "qbx_adapter_control.h"
#include "qbx_aif_thread.h"
#include "qbx_entry.h"

namespace apitest {
namespace {

constexpr int64_t kPatienceMs = 5000;

// Waits on the real clock until the condition holds or the patience ends.
template <class Condition>
bool eventually(Condition&& condition) {
  int64_t start = clk::monotonicMilliseconds();
  while (!condition()) {
    if (clk::monotonicMilliseconds() - start > kPatienceMs) return false;
    clk::sleepMilliseconds(10);
  }
  return true;
}

struct Heard {
  std::mutex mutex;
  std::vector<std::pair<uint32_t, uint32_t>> events;  // bit, record word 0
  std::atomic<uint32_t> keep{1};                       // answer of the callback

  size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return events.size();
  }
  uint32_t bitAt(size_t i) {
    std::lock_guard<std::mutex> lock(mutex);
    return i < events.size() ? events[i].first : 0;
  }
};

uint32_t hear(uint32_t, uint32_t bit, void* record, uintptr_t user) {
  auto* heard = reinterpret_cast<Heard*>(user);
  std::lock_guard<std::mutex> lock(heard->mutex);
  heard->events.emplace_back(bit, record != nullptr ? static_cast<uint32_t*>(record)[0] : 0);
  return heard->keep.load();
}

class ThreadTest : public AdapterTest {
 protected:
  void SetUp() override {
    start(kEventMachine);
    QbxOpenSteps steps{};
    steps.startAifThread = QbxAifThreadStartStep;
    steps.stopAifThread = QbxAifThreadStopStep;
    steps.createIdentifyJobs = QbxBlinkCreateList;
    steps.deleteIdentifyJobs = QbxBlinkDeleteList;
    QbxSetOpenSteps(steps);
    openWith(QBX_ACC_READ_WRITE);
  }

  void raise(const std::string& words) { command("raise-aif mxe0 " + words); }

  uint32_t reads(uint32_t packedId) {
    std::lock_guard<std::mutex> guard(port_->machine().lock());
    return adapter().readsOf(packedId);
  }

  Heard heard_;
};

TEST_F(ThreadTest, TheThreadDeliversEventsAndAppliesTheirEffects) {
  ASSERT_EQ(context_->aif.started.load(), 1u);
  ASSERT_EQ(QbxRegisterEventCallback(handle_, 0xFFFFFFFF, hear, reinterpret_cast<uintptr_t>(&heard_)), QBX_STS_OK);
  ASSERT_EQ(heard_.count(), 1u) << "the registration itself";
  uint32_t changes = context_->configChanges.load();
  command("raise-event mxe0 3");
  ASSERT_TRUE(eventually([&] { return heard_.count() == 2; }));
  EXPECT_EQ(heard_.bitAt(1), 0x4u);
  EXPECT_GT(context_->configChanges.load(), changes) << "configuration marked stale";
  command("raise-event mxe0 9");
  ASSERT_TRUE(eventually([&] { return context_->paused.load() == 1; }));
  command("raise-event mxe0 10");
  ASSERT_TRUE(eventually([&] { return context_->paused.load() == 0; }));
}

TEST_F(ThreadTest, ACallbackAnsweringZeroHearsNoMoreOfThatBit) {
  heard_.keep = 0;
  ASSERT_EQ(QbxRegisterEventCallback(handle_, 0x4 | 0x20, hear, reinterpret_cast<uintptr_t>(&heard_)), QBX_STS_OK);
  command("raise-event mxe0 3");
  ASSERT_TRUE(eventually([&] { return heard_.count() == 1; }));
  command("raise-event mxe0 3");
  command("raise-event mxe0 4 3");
  ASSERT_TRUE(eventually([&] { return heard_.count() == 2; }));
  clk::sleepMilliseconds(300);
  EXPECT_EQ(heard_.count(), 2u);
  EXPECT_EQ(heard_.bitAt(1), 0x20u);
  // The thread changes the registration under its own lock.
  EXPECT_EQ(QbxGetEventRegistration(*context_).mask, 0u);
}

struct Progress {
  std::mutex mutex;
  std::vector<uint32_t> done;
};

void onProgress(uint32_t, const QbxJobInfo* record, uintptr_t user) {
  auto* p = reinterpret_cast<Progress*>(user);
  std::lock_guard<std::mutex> lock(p->mutex);
  p->done.push_back(record->w[10]);
}

TEST_F(ThreadTest, AJobProgressAifWithThreeEntriesIsAppliedInOrder) {
  Progress progress;
  QbxJobTableAdd(context_->jobTable, QbxJobCallback{0, onProgress, 0, 0, reinterpret_cast<uintptr_t>(&progress)});
  // AIF command 2, a spare word, three entries of 9 words, padding: the
  // FIB's size (four bytes a word) counts its header and the head.
  std::string words = "2 0";
  for (uint32_t done : {100u, 200u, 300u}) words += " 1 2 0 0 102 1000 " + std::to_string(done) + " 0 0";
  words += " 0 0 0 0 0 0 0 0";
  raise(words);
  ASSERT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> lock(progress.mutex);
    return progress.done.size() == 3;
  }));
  std::lock_guard<std::mutex> lock(progress.mutex);
  EXPECT_EQ(progress.done, (std::vector<uint32_t>{100, 200, 300}));
}

// A resume holds the adapter's locks while it waits for the adapter to
// leave its pause; the thread goes on applying what the adapter reports.
TEST_F(ThreadTest, AJobProgressIsAppliedWhileAResumeWaits) {
  command("set mxe0 resume=never");
  QBX_STATUS resumed = 0;
  std::thread resumer([&] { resumed = QbxPauseResumeIo(handle_, 0); });
  ASSERT_TRUE(eventually([&] { return context_->paused.load() == 1; }));
  clk::sleepMilliseconds(200);  // the resume is polling the adapter now
  Progress progress;
  QbxJobTableAdd(context_->jobTable, QbxJobCallback{0, onProgress, 0, 0, reinterpret_cast<uintptr_t>(&progress)});
  const int64_t raised = clk::monotonicMilliseconds();
  raise("2 0 1 2 0 0 102 1000 400 0 0 0 0 0 0 0 0 0 0");
  bool applied = eventually([&] {
    std::lock_guard<std::mutex> lock(progress.mutex);
    return !progress.done.empty();
  });
  const int64_t took = clk::monotonicMilliseconds() - raised;
  command("set mxe0 paused=no");  // lets the resume end
  resumer.join();
  EXPECT_EQ(resumed, QBX_STS_OK);
  ASSERT_TRUE(applied);
  EXPECT_LT(took, 1000) << "the thread waited for the resume";
  std::lock_guard<std::mutex> lock(progress.mutex);
  EXPECT_EQ(progress.done.front(), 400u);
}

TEST_F(ThreadTest, AWaitForAJobEndsWhenTheThreadHearsItsEnd) {
  command("start-job mxe0 8 description=101 object=3 total=1000 rate=2000 step=1000");
  int64_t start = clk::monotonicMilliseconds();
  // The waiter holds the adapter mutex of its entry; the thread needs it to
  // translate the job's end, so the wait must let it go meanwhile.
  EXPECT_EQ(QbxWaitForJobs(handle_, 8, nullptr, nullptr), QBX_STS_OK);
  EXPECT_LT(clk::monotonicMilliseconds() - start, static_cast<int64_t>(kQbxSemaWaitMs));
  QbxJobInfo info;
  EXPECT_EQ(QbxGetJobInfo(handle_, 8, &info), 111u);
  EXPECT_EQ(QbxWaitForJobs(handle_, 0, nullptr, nullptr), QBX_STS_BAD_PARAMETER);
}

TEST_F(ThreadTest, ClosingStopsAWaitingThread) {
  ASSERT_EQ(context_->aif.started.load(), 1u);
  ASSERT_TRUE(eventually([&] { return context_->aif.inFetch.load() == 1; }));
  EXPECT_EQ(QbxCloseAdapter(handle_), QBX_STS_OK);
  handle_ = 0;
  std::lock_guard<std::mutex> guard(port_->machine().lock());
  EXPECT_EQ(adapter().openChannels(), 0u) << "the thread's channel is closed";
}

TEST_F(ThreadTest, AnIdentifyJobDoesItsReadsAndEnds) {
  QbxIdentifyJobs* list = context_->identifyJobObject;
  ASSERT_NE(list, nullptr);
  DeviceAddress disk{0, 0, 1, 0, 0, adapterId()};  // packed id 1
  EXPECT_EQ(qbos_StartDeviceBlink(list, context_, &disk, 0), QBX_STS_OK) << "no job, nothing to stop";
  EXPECT_EQ(qbos_IsDeviceBlinking(list, &disk), 0u);
  ASSERT_EQ(qbos_StartDeviceBlink(list, context_, &disk, 1), QBX_STS_OK);
  ASSERT_EQ(qbos_StartDeviceBlink(list, context_, &disk, 1), QBX_STS_OK) << "the same disk: one job";
  EXPECT_EQ(qbos_IsDeviceBlinking(list, &disk), 1u);
  // Cycles 1: two cycles of three reads, about a second each; each of the
  // three starts also read the disk's partition entries once when it
  // checked the device.
  ASSERT_TRUE(eventually([&] { return qbos_IsDeviceBlinking(list, &disk) == 0; }));
  EXPECT_EQ(reads(1), 2 * kQbxIdentifyReadsPerCycle + 3);
  DeviceAddress missing{0, 0, 9, 0, 0, adapterId()};
  EXPECT_EQ(QbxCatchStatus([&] { return qbos_StartDeviceBlink(list, context_, &missing, 1); }), 72u)
      << "the device's information query fails";
}

TEST_F(ThreadTest, AStartWithNoCyclesEndsTheJobAfterItsCurrentCycle) {
  QbxIdentifyJobs* list = context_->identifyJobObject;
  DeviceAddress disk{0, 0, 0, 0, 0, adapterId()};
  ASSERT_EQ(qbos_StartDeviceBlink(list, context_, &disk, 2), QBX_STS_OK);
  ASSERT_EQ(qbos_StartDeviceBlink(list, context_, &disk, 0), QBX_STS_OK);
  ASSERT_TRUE(eventually([&] { return qbos_IsDeviceBlinking(list, &disk) == 0; }));
  EXPECT_EQ(reads(0), kQbxIdentifyReadsPerCycle + 2) << "and one read of its partition entries per start";
}

TEST_F(ThreadTest, StoppingAllJobsEndsEveryWorker) {
  QbxIdentifyJobs* list = context_->identifyJobObject;
  DeviceAddress disks[] = {{0, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0}, {0, 1, 2, 0, 0, 0}};
  for (const DeviceAddress& d : disks) ASSERT_EQ(qbos_StartDeviceBlink(list, context_, &d, kQbxIdentifyForever), QBX_STS_OK);
  ASSERT_TRUE(eventually([&] { return reads(0) > 0 && reads(1) > 0 && reads((1u << 7) | 2u) > 0; }));
  // The close holds the adapter mutex while it stops every job.
  context_->identifyJobObject = nullptr;
  {
    CAdapterMutexGuard hold(context_->adapterMutex, context_->insideFlag, true);
    QbxBlinkStopAll(list);
  }
  uint32_t after = reads(0);
  clk::sleepMilliseconds(1200);
  EXPECT_EQ(reads(0), after) << "no worker reads after the stop";
  ASSERT_EQ(QbxBlinkCreateList(*context_), QBX_STS_OK);
}

// A thread that never reaches its first fetch fails the open with 490
// after the 5-second bound, and leaves no thread, handle or channel behind.
using ThreadStartTest = SessionTest;

QBX_STATUS failingCaches(QBXAPI_CONTEXT&) { return QBX_STS_GENERAL_FAILURE; }

TEST_F(ThreadStartTest, AnOpenFailingAfterTheThreadStartedStopsTheThread) {
  QbxOpenSteps saved = QbxGetOpenSteps();
  QbxOpenSteps failing{};
  failing.loadStorageCaches = failingCaches;
  QbxSetOpenSteps(failing);
  uint32_t handle = 0;
  EXPECT_EQ(openAdapter("mxe0", QBX_ACC_READ_WRITE, &handle), QBX_STS_GENERAL_FAILURE);
  QbxSetOpenSteps(saved);
  EXPECT_EQ(QbxHandleTableCount(), 0u);
  EXPECT_EQ(port_->openDescriptors(), 0u);
  std::lock_guard<std::mutex> guard(port_->machine().lock());
  EXPECT_EQ(port_->machine().adapterByName("mxe0")->openChannels(), 0u) << "the thread's channel is closed";
}

TEST_F(ThreadStartTest, AThreadThatNeverGetsReadyFailsTheOpen) {
  command("fail mxe0 request=OPEN_GET_ADAPTER_FIB errno=5");
  uint32_t handle = 0;
  int64_t start = clk::monotonicMilliseconds();
  EXPECT_EQ(openAdapter("mxe0", QBX_ACC_READ_WRITE, &handle), QBX_STS_UX_SEMA_WAIT);
  int64_t waited = clk::monotonicMilliseconds() - start;
  EXPECT_GE(waited, static_cast<int64_t>(kQbxSemaWaitMs) - 100);
  EXPECT_LT(waited, 20000) << "the ready wait is cut to 5 s";
  EXPECT_EQ(QbxHandleTableCount(), 0u);
  EXPECT_EQ(port_->openDescriptors(), 0u);
}

}  // namespace
}  // namespace apitest
