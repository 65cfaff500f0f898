/*
 * Checks the gate that QbxPublicEntry puts around an API body: handle lookup, refusals by entry
 * class and context state, the adapter mutex, and the turning of exceptions into statuses. Tables
 * give the expected answer per class, and a trivial body makes any status other than OK the gate's
 * own. The remaining tests look at the mutex, the inside flag and the call buffer from within a
 * body and after it, including nested entries and competing threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "api_fixture.h"
#include "qbx_entry.h"

namespace {

using apitest::ContextFixture;

// The order here is the row order of every table below; the loops use one index for all of them,
// so a new class needs an entry at the same place in each.
constexpr QbxEntryClass kClasses[] = {QbxEntryClass::R,  QbxEntryClass::RN, QbxEntryClass::RU, QbxEntryClass::W,
                                      QbxEntryClass::WP, QbxEntryClass::WC, QbxEntryClass::L,  QbxEntryClass::H};
const char* const kClassNames[] = {"R", "RN", "RU", "W", "WP", "WC", "L", "H"};

// Expected answer per class (rows) and access mode 0..9 (columns).
const QBX_STATUS kByMode[8][10] = {
    /* R  */ {1, 1, 1, 1, 1, 1, 1, 123, 1, 1},
    /* RN */ {1, 1, 1, 1, 1, 1, 1, 123, 1, 1},
    /* RU */ {1, 1, 1, 1, 1, 1, 1, 123, 1, 1},
    /* W  */ {122, 1, 122, 1, 122, 122, 1, 122, 122, 122},
    /* WP */ {122, 1, 122, 1, 122, 122, 1, 122, 122, 122},
    /* WC */ {122, 1, 122, 1, 122, 122, 1, 122, 1, 1},
    /* L  */ {124, 1, 1, 1, 124, 124, 1, 124, 1, 1},
    /* H  */ {1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
};

// Expected answer of a read-write context per class when paused, and when
// the peer partner came online (with a partner in the adapter list).
const QBX_STATUS kWhenPaused[8] = {129, 1, 1, 129, 1, 1, 129, 1};
// Only RU and H still run after the partner came online; a pause also lets RN, WP and WC through.
const QBX_STATUS kWhenPartnerOnline[8] = {512, 512, 1, 512, 512, 512, 512, 1};

class EntryTest : public ContextFixture {
 protected:
  QBX_STATUS run(QbxEntryClass cls) {
    return QbxPublicEntry(handle_, cls, [](QBXAPI_CONTEXT&) { return QBX_STS_OK; });
  }
};

TEST_F(EntryTest, AccessModeByClassTable) {
  for (size_t c = 0; c < 8; ++c) {
    for (uint32_t mode = 0; mode < 10; ++mode) {
      // Setting the mode on the context directly reaches all ten values with one registered
      // handle.
      context_->accessMode = mode;
      EXPECT_EQ(run(kClasses[c]), kByMode[c][mode]) << "class " << kClassNames[c] << " mode " << mode;
    }
  }
}

TEST_F(EntryTest, PausedAndPartnerByClassTable) {
  for (size_t c = 0; c < 8; ++c) {
    context_->paused = 1;
    EXPECT_EQ(run(kClasses[c]), kWhenPaused[c]) << "paused, class " << kClassNames[c];
    // Cleared before the partner case, so that a pause refusal can't hide the partner's answer.
    context_->paused = 0;
    context_->adapterListCount = 2;
    context_->partnerCameOnline = 1;
    EXPECT_EQ(run(kClasses[c]), kWhenPartnerOnline[c]) << "partner, class " << kClassNames[c];
    // A cluster manager is never refused for the partner.
    for (uint32_t mode : {QBX_MXE_CLUSTER_MANAGER, QBX_MXE_LL_CLUSTER_MANAGER}) {
      context_->accessMode = mode;
      // Only the partner status is excluded, because a class may still be refused for another
      // reason in these modes.
      EXPECT_NE(run(kClasses[c]), QBX_STS_PARTNER_CAME_ONLINE) << "class " << kClassNames[c] << " mode " << mode;
    }
    // The context is shared by all rounds of the loop, so each one must hand the next a
    // read-write, single-adapter state.
    context_->accessMode = QBX_ACC_READ_WRITE;
    context_->partnerCameOnline = 0;
    context_->adapterListCount = 1;
  }
}

TEST_F(EntryTest, UnknownAndStaleHandlesAnswerNine) {
  // The fixture registers a single handle in an emptied table, so the next number belongs to no
  // context.
  EXPECT_EQ(QbxPublicEntry(handle_ + 1, QbxEntryClass::H, [](QBXAPI_CONTEXT&) { return QBX_STS_OK; }),
            QBX_STS_INVALID_HANDLE);
  QbxRemoveHandle(handle_);
  bool ran = false;
  EXPECT_EQ(QbxPublicEntry(handle_, QbxEntryClass::R, [&](QBXAPI_CONTEXT&) {
              ran = true;
              return QBX_STS_OK;
            }),
            QBX_STS_INVALID_HANDLE);
  // A stale handle must be turned away before the body runs, not merely have its result replaced.
  EXPECT_FALSE(ran);
}

// Throws a bare status three calls down; the callers in between neither catch nor check it.
QBX_STATUS innermost() { throw QBX_STS_UX_IOCTL_FAILED; }
QBX_STATUS middle() { return innermost(); }
QBX_STATUS outer() { return middle(); }

TEST_F(EntryTest, StatusThrownDeepIsTheResultAndLocksAreFree) {
  // One buffer is allocated before the entry and a larger one inside it, yet none may be left once
  // the entry returns, even by a throw.
  QbxCallBufferAlloc(*context_, 64);
  QBX_STATUS result = QbxPublicEntry(handle_, QbxEntryClass::W, [&](QBXAPI_CONTEXT& context) {
    QbxCallBufferAlloc(context, 128);
    EXPECT_EQ(context.adapterMutex->owner(), qbos_CurrentThreadId());
    return outer();
  });
  EXPECT_EQ(result, QBX_STS_UX_IOCTL_FAILED);
  EXPECT_EQ(qbos_IsMutexLocked(context_->adapterMutex), 0u);
  EXPECT_EQ(context_->insideFlag.load(), 0u);
  EXPECT_EQ(context_->callBuffer.data, nullptr);
}

// An exception that is no status reaches the caller unchanged, so the mutex has to be released
// while the stack unwinds.
TEST_F(EntryTest, OtherExceptionsPassThroughAndReleaseTheMutex) {
  EXPECT_THROW(QbxPublicEntry(handle_, QbxEntryClass::R, [](QBXAPI_CONTEXT&) -> QBX_STATUS { throw std::runtime_error("x"); }),
               std::runtime_error);
  EXPECT_EQ(qbos_IsMutexLocked(context_->adapterMutex), 0u);
}

// An allocation that fails inside an entry (a count from the adapter too
// large for memory) is the entry's status 91, with the locks free.
TEST_F(EntryTest, AFailedAllocationIsAStatus) {
  // The bodies fail in different ways: the first throws bad_alloc itself, while the second asks
  // for more elements than a vector can hold, which the standard library reports as length_error.
  // Both must end as the same status.
  const std::function<QBX_STATUS()> bodies[] = {
      []() -> QBX_STATUS { throw std::bad_alloc(); },
      []() -> QBX_STATUS { return static_cast<QBX_STATUS>(std::vector<uint64_t>(SIZE_MAX / 4).size()); },
  };
  for (const auto& body : bodies) {
    EXPECT_EQ(QbxPublicEntry(handle_, QbxEntryClass::R, [&](QBXAPI_CONTEXT&) { return body(); }),
              QBX_STS_OUT_OF_MEMORY);
    EXPECT_EQ(qbos_IsMutexLocked(context_->adapterMutex), 0u);
  }
}

TEST_F(EntryTest, NestedEntryOnTheSameThreadLocksOnce) {
  QBX_STATUS inner = 0;
  QBX_STATUS outerResult = QbxPublicEntry(handle_, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) {
    inner = QbxPublicEntry(handle_, QbxEntryClass::W, [&](QBXAPI_CONTEXT&) {
      // The lock count stays 1 although two entries are active: the inner one sees that its thread
      // already owns the mutex and doesn't take it again.
      EXPECT_EQ(context.adapterMutex->lockCount(), 1u);
      return QBX_STS_OK;
    });
    // The nested entry left the outer entry's flag and lock alone.
    EXPECT_EQ(context.insideFlag.load(), 1u);
    EXPECT_EQ(context.adapterMutex->owner(), qbos_CurrentThreadId());
    return QBX_STS_OK;
  });
  EXPECT_EQ(inner, QBX_STS_OK);
  EXPECT_EQ(outerResult, QBX_STS_OK);
  EXPECT_EQ(qbos_IsMutexLocked(context_->adapterMutex), 0u);
}

// These two modes skip the adapter mutex, but the inside flag is still set for the body and
// cleared afterwards.
TEST_F(EntryTest, LowLevelReadOnlyAndUtilityTakeNoMutex) {
  for (uint32_t mode : {QBX_ACC_LL_READ_ONLY, QBX_ACC_UTILITY}) {
    context_->accessMode = mode;
    QbxPublicEntry(handle_, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) {
      EXPECT_EQ(qbos_IsMutexLocked(context.adapterMutex), 0u) << "mode " << mode;
      EXPECT_EQ(context.insideFlag.load(), 1u);
      return QBX_STS_OK;
    });
    EXPECT_EQ(context_->insideFlag.load(), 0u);
  }
}

// Holds the adapter mutex on another thread for a while.
class MutexHolder {
 public:
  // Returns only once the other thread owns the mutex; otherwise a test could start timing while
  // the lock is still free.
  MutexHolder(CMutexHandle* mutex, int holdMs) {
    thread_ = std::thread([this, mutex, holdMs] {
      qbos_WaitForMutex(mutex);
      taken_ = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
      qbos_ReleaseMutex(mutex);
    });
    while (!taken_) std::this_thread::yield();
  }
  // Joining waits until the holder has released the mutex, so after the scope it is free again.
  ~MutexHolder() { thread_.join(); }

 private:
  std::thread thread_;
  std::atomic<bool> taken_{false};
};

// The same status is returned by both classes, so only the elapsed time shows where the pause was
// tested. The numbers fit together: the mutex is held for 300 ms and the read must answer within
// 200, which leaves the write about 100 ms or more to wait.
TEST_F(EntryTest, PausedReadRefusesBeforeLockingAndWriteAfter) {
  context_->paused = 1;
  using Clock = std::chrono::steady_clock;
  {
    MutexHolder holder(context_->adapterMutex, 300);
    auto start = Clock::now();
    EXPECT_EQ(run(QbxEntryClass::R), QBX_STS_ADAPTER_PAUSED);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(200)) << "a read entry must not wait for the lock";
    start = Clock::now();
    EXPECT_EQ(run(QbxEntryClass::W), QBX_STS_ADAPTER_PAUSED);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100)) << "a write entry tests inside the lock";
  }
  EXPECT_EQ(qbos_IsMutexLocked(context_->adapterMutex), 0u);
  // The context is still paused here; RN and WP are classes that a pause doesn't stop.
  EXPECT_EQ(run(QbxEntryClass::RN), QBX_STS_OK);
  EXPECT_EQ(run(QbxEntryClass::WP), QBX_STS_OK);
}

TEST_F(EntryTest, BodiesOfOneAdapterRunOneAtATime) {
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  auto worker = [&] {
    for (int i = 0; i < 5; ++i) {
      QbxPublicEntry(handle_, QbxEntryClass::R, [&](QBXAPI_CONTEXT&) {
        // fetch_add returns the count before the increment, so anything but 0 means another body
        // was already inside. The 1 ms sleep widens the window in which an overlap would show.
        if (inside.fetch_add(1) != 0) overlaps++;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        inside.fetch_sub(1);
        return QBX_STS_OK;
      });
    }
  };
  std::thread a(worker), b(worker);
  a.join();
  b.join();
  EXPECT_EQ(overlaps.load(), 0);
}

}  // namespace
