/*
 * Exercises an in-process mutex with real threads and with a threads library that cannot be
 * loaded, and a signal object whose waits do not block. MutexGrabber_C obtains the mutex when
 * constructed and releases it when destroyed, so a guarded section lasts as long as its grabber.
 * What Alloc returns is owned by the caller.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "intra-process-mutex.h"

namespace {

TEST(IntraProcessMutex, SectionsOfManyThreadsRunOneAfterTheOther) {
  std::unique_ptr<IntraProcessMutex_C> mutex(IntraProcessMutex_C::Alloc());
  ASSERT_NE(mutex, nullptr);
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  long counter = 0;  // guarded only by the mutex
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        MutexGrabber_C grab(*mutex);
        // fetch_add returns the count before the addition, so anything but 0 means that another
        // thread was in the section.
        if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
        ++counter;
        inside.fetch_sub(1);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counter, long{kThreads} * kRounds);
  EXPECT_EQ(overlaps.load(), 0);
}

TEST(IntraProcessMutex, GrabberLeftByExceptionReleases) {
  std::unique_ptr<IntraProcessMutex_C> mutex(IntraProcessMutex_C::Alloc());
  try {
    MutexGrabber_C grab(*mutex);
    throw std::runtime_error("leaving the scope");
  } catch (const std::runtime_error&) {
  }
  auto other = std::async(std::launch::async, [&] { MutexGrabber_C grab(*mutex); });
  bool finished = other.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // The future's destructor waits for the thread, so a mutex still held would hang the test
  // instead of failing it.
  if (!finished) mutex->Release();  // let the thread end before failing
  EXPECT_TRUE(finished);
}

TEST(IntraProcessMutex, WithoutThreadsLibraryEveryOperationReturnsAtOnce) {
  UnixIntraProcessMutex_C mutex("libtorvane-missing-threads.so.0");
  EXPECT_FALSE(mutex.IsBound());
  mutex.Obtain();
  mutex.Obtain();  // would wait for ever on a real semaphore
  mutex.Release();
  MutexGrabber_C grab(mutex);
}

TEST(IntraProcessMutex, BoundFromTheThreadsLibrary) {
  UnixIntraProcessMutex_C mutex;
  EXPECT_TRUE(mutex.IsBound());
}

TEST(IntraProcessSignal, WaitReturnsAtOnceAndNeverSignals) {
  std::unique_ptr<IntraProcessSignal_C> signal(IntraProcessSignal_C::Alloc());
  ASSERT_NE(signal, nullptr);
  signal->Signal();
  EXPECT_TRUE(signal->Wait(0));
  // Even the longest timeout returns true at once, though the signal never reads as signalled.
  EXPECT_TRUE(signal->Wait(~0ul));
  EXPECT_FALSE(signal->IsSignaled());
  signal->Reset();
  EXPECT_FALSE(signal->IsSignaled());
}

}  // namespace
