// Process-wide state shared by every thread: the catalog, the trace and
// the handle table.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "os/qbos_trace.h"
#include "private_root.h"
#include "qbx_handles.h"
#include "qbx_msg_catalog.h"

namespace {

// Two readers fetch a fixed-prefix message while two writers keep reformatting it. The 34
// characters compared end just before the part that the writers change, so a mismatch means a
// reader saw a half-written text.
TEST(ConcurrencyTest, DynamicMessagesWhileOtherThreadsReadTexts) {
  testsupport::PrivateRoot root;
  QbxMsgCatalogFree();
  // Atomic because both readers may set it; the expectation runs on the main thread after the
  // joins.
  std::atomic<bool> bad{false};
  auto reader = [&] {
    for (int i = 0; i < 200; ++i) {
      char text[kQbxStatusTextBytes];
      QbxGetStatusText(QBX_STS_UX_LOCK_OPEN_FAILED, text);
      if (std::strncmp(text, "Failed to open adapter lock file, ", 34) != 0) bad = true;
    }
  };
  auto writer = [] {
    for (int i = 0; i < 200; ++i) QbxMsgFormatDynamic(kQbxMsgLockOpenFormat, kQbxMsgLockOpenSlot, i, "error text");
  };
  std::thread a(reader), b(reader), c(writer), d(writer);
  a.join();
  b.join();
  c.join();
  d.join();
  EXPECT_FALSE(bad.load());
  QbxMsgCatalogFree();
}

TEST(ConcurrencyTest, TraceLinesFromManyThreadsAreWholeLines) {
  testsupport::PrivateRoot root;
  qbos_ResetTrace();
  qbos_SetTraceLevel(2);
  qbos_TraceModuleOn(QBX_TRC_THREAD);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 25; ++i) qbos_Trace(QBX_TRC_THREAD, 1, "-- worker %d line %d\n", t, i);
    });
  }
  for (std::thread& thread : threads) thread.join();
  qbos_ResetTrace();
  std::string text = root.readFile("/tmp/dbg.api");
  size_t lines = 0;
  // Four workers write 25 lines each. Counting tags and newlines separately catches interleaving:
  // a tag cut by another line lowers the first count even when all 100 newlines are there.
  for (size_t at = 0; (at = text.find("THREA -- worker ", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, 100u);
  EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), 100u);
}

TEST(ConcurrencyTest, HandlesRegisteredFromManyThreadsAreDistinct) {
  testsupport::PrivateRoot root;
  QbxFreeAllHandles();
  std::vector<std::unique_ptr<QBXAPI_CONTEXT>> contexts(40);
  for (auto& context : contexts) context = std::make_unique<QBXAPI_CONTEXT>();
  std::vector<uint32_t> handles(40);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Thread t fills slots t, t+4, t+8 and so on, ten each, so no two threads write the same
      // element.
      for (int i = t; i < 40; i += 4) handles[i] = QbxAddHandle(contexts[i].get());
    });
  }
  for (std::thread& thread : threads) thread.join();
  // std::unique only drops adjacent duplicates, hence the sort. Forty distinct values from 4096 to
  // 4135 also leave no gap.
  std::sort(handles.begin(), handles.end());
  EXPECT_EQ(std::unique(handles.begin(), handles.end()), handles.end());
  EXPECT_EQ(handles.front(), 4096u);
  EXPECT_EQ(handles.back(), 4135u);
  EXPECT_EQ(QbxHandleTableCapacity(), 40u);
  QbxFreeAllHandles();
}

}  // namespace
