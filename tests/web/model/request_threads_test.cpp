// Where a worker thread and the polling requests of a session meet: the
// request state and its message, and the system's tree under its lock.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "model_fixture.h"

namespace {

using modeltest::ModelTest;
using modeltest::TestHandler_C;
using modeltest::Written;

constexpr int kRounds = 5000;
constexpr long kMaxPolls = 2000000;  // a lost outcome would keep the poll going

// One poll of the data frame: reports accepted once, a final state once.
// Returns true when it reported the outcome.
bool Poll(KestSysConfigMgr_C& request, std::string& outcome) {
  switch (request.RequestState()) {
    case KEST_REQUEST_ACCEPTED:
      request.SetPending();
      return false;
    case KEST_REQUEST_SUCCESS:
    case KEST_REQUEST_FAILED:
      outcome = Written(request.Message());
      request.EndRequest();
      return true;
    default:
      return false;
  }
}

TEST(RequestThreads, AWorkerEndingWhilePollsArriveIsReportedOnce) {
  KestSysConfigMgr_C request;
  int reported = 0;
  for (int round = 0; round < kRounds; ++round) {
    request.StartRequest(KEST_REQUEST_TYPE_NONE, nullptr);
    request.SetAccepted();
    const std::string expected = "round " + std::to_string(round);
    std::atomic<bool> go{false};
    std::thread worker([&request, &expected, &go, round] {
      while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
      request.Message() << expected.c_str();
      if (round % 2 == 0) {
        request.SetSuccess();
      } else {
        request.SetFailed();
      }
    });
    // The worker ends about when the first poll reports the accepted state,
    // earlier or later by a few steps from round to round.
    go.store(true, std::memory_order_release);
    for (volatile int spin = round % 300; spin > 0; --spin) {
    }
    std::string outcome;
    long polls = 0;
    while (!Poll(request, outcome) && ++polls < kMaxPolls) std::this_thread::yield();
    worker.join();
    ASSERT_LT(polls, kMaxPolls) << "the outcome of round " << round << " was lost";
    EXPECT_EQ(outcome, expected);
    ++reported;
  }
  EXPECT_EQ(reported, kRounds);
  EXPECT_FALSE(request.IsActive());
}

// A worker's operation changes a drive under the model lock while the
// session's polls refresh and rebuild the derived state of the tree.
class LockingHandler_C : public TestHandler_C {
 public:
  void BlinkLED(KestDevice_C* device, KestSystem_C* system) override {
    {
      MutexGrabber_C lock(system->ModelLock());
      if (device->IsBlinking()) {
        device->ClrBlinking();
      } else {
        device->SetBlinking();
      }
      device->SetStatus(device->Status() == KEST_STATUS_OPTIMAL ? KEST_STATUS_WARNING : KEST_STATUS_OPTIMAL);
    }
    system->ConfigMgr().SetSuccess();
  }
  uint32_t UpdateStatus(KestSystem_C* system) override {
    KestDevice_C* device = system->Controllers()[0]->Channels()[0]->Devices()[0];
    if (device->IsBlinkChange()) ++blinkChanges;
    device->ClrStatusChange();
    return 0;
  }
  int blinkChanges = 0;  // read by the polls only
};

TEST_F(ModelTest, WorkerChangesAndPollsMeetUnderTheModelLock) {
  auto* handler = new LockingHandler_C;
  manager.Attach(handler);
  KestDevice_C* disk = drive(1000);
  KestDevice_C* a = array(KEST_RAID1, {disk, drive(1000)});
  spare(1000, a);
  system->SetSkipUpdate();

  KestSysConfigMgr_C& request = system->ConfigMgr();
  constexpr int kOperations = 300;
  for (int i = 0; i < kOperations; ++i) {
    request.StartRequest(KEST_REQUEST_TYPE_NONE, nullptr);
    request.SetAccepted();
    std::thread worker([&] { handler->BlinkLED(disk, system); });
    std::string outcome;
    long polls = 0;
    while (!Poll(request, outcome) && ++polls < kMaxPolls) {
      system->UpdateStatus();
      system->SetSkipUpdate();  // no handler synchronisation, only the model's passes
      system->UpdateConfig();
    }
    worker.join();
    ASSERT_LT(polls, kMaxPolls);
  }
  system->UpdateStatus();
  EXPECT_GT(handler->blinkChanges, 0);
  EXPECT_EQ(disk->IsBlinking(), kOperations % 2 == 1);
  EXPECT_TRUE(a->IsProtected());
}

}  // namespace
