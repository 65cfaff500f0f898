/*
 * Drives the handle table through adding, looking up, taking and removing contexts, and then the
 * queries that start from a handle, such as adapter lists, idle close and stale configuration. The
 * table is shared between the tests, so the fixture empties it before and after each one;
 * numbering would otherwise carry on from the last test. The contexts belong to the fixture's
 * vector, in the order they were made, which lets a test match handles[i] with contexts_[i].
 * TearDown empties the table before that vector is destroyed, so no entry outlives its context.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "clock.h"
#include "private_root.h"
#include "qbx_entry.h"
#include "qbx_handles.h"

namespace {

class HandlesTest : public ::testing::Test {
 protected:
  void SetUp() override { QbxFreeAllHandles(); }
  void TearDown() override { QbxFreeAllHandles(); }

  QBXAPI_CONTEXT* make() {
    contexts_.push_back(std::make_unique<QBXAPI_CONTEXT>());
    return contexts_.back().get();
  }

  testsupport::PrivateRoot root_;
  std::vector<std::unique_ptr<QBXAPI_CONTEXT>> contexts_;
};

TEST_F(HandlesTest, NumbersStartAt4096GrowPastTheFirstBlockAndAreNeverReused) {
  std::vector<uint32_t> handles;
  // Ten handles fill the first block, from 4096 to 4105. The eleventh makes the capacity grow to
  // 20, and the lookups that follow show that the earlier entries survived the move.
  for (int i = 0; i < 10; ++i) handles.push_back(QbxAddHandle(make()));
  EXPECT_EQ(handles.front(), 4096u);
  EXPECT_EQ(handles.back(), 4105u);
  EXPECT_EQ(QbxHandleTableCapacity(), 10u);
  handles.push_back(QbxAddHandle(make()));
  EXPECT_EQ(handles.back(), 4106u);
  EXPECT_EQ(QbxHandleTableCapacity(), 20u);
  for (size_t i = 0; i < handles.size(); ++i) {
    EXPECT_EQ(QbxLookupHandle(handles[i]), contexts_[i].get()) << "handle " << handles[i];
    EXPECT_EQ(contexts_[i]->apiHandle, handles[i]);
  }
  // A freed number is not handed out again.
  QbxRemoveHandle(handles[3]);
  EXPECT_EQ(QbxAddHandle(make()), 4107u);
  // After freeing everything numbering starts over.
  QbxFreeAllHandles();
  EXPECT_EQ(QbxHandleTableCount(), 0u);
  EXPECT_EQ(QbxAddHandle(make()), 4096u);
}

TEST_F(HandlesTest, RemovingFromTheMiddleKeepsEveryOtherHandle) {
  std::vector<uint32_t> handles;
  for (int i = 0; i < 5; ++i) handles.push_back(QbxAddHandle(make()));
  QbxRemoveHandle(handles[1]);
  QbxRemoveHandle(handles[1]);  // absent now: nothing happens
  EXPECT_EQ(QbxHandleTableCount(), 4u);
  EXPECT_EQ(QbxLookupHandle(handles[1]), nullptr);
  // The gap at index 1 must not shift the answers for the handles after it.
  for (int i : {0, 2, 3, 4}) EXPECT_EQ(QbxLookupHandle(handles[i]), contexts_[i].get());
  // Taking a handle hands back its context and removes the entry in one step, so a second take
  // finds nothing.
  EXPECT_EQ(QbxTakeHandle(handles[4]), contexts_[4].get());
  EXPECT_EQ(QbxLookupHandle(handles[4]), nullptr);
  EXPECT_EQ(QbxTakeHandle(handles[4]), nullptr);
}

TEST_F(HandlesTest, StaleHandleAnswersItsStatusEverywhere) {
  QBXAPI_CONTEXT* context = make();
  uint32_t handle = QbxAddHandle(context);
  QbxRemoveHandle(handle);
  // Preset to 77 to show that a failed query clears its result.
  uint32_t out = 77;
  EXPECT_EQ(QbxTouchHandle(handle), QBX_STS_INVALID_HANDLE);
  EXPECT_EQ(QbxGetRegistrationId(handle, &out), QBX_STS_INVALID_HANDLE);
  EXPECT_EQ(out, 0u);
  EXPECT_EQ(QbxGetAdapterHandleByIndex(handle, 0, &out), QBX_STS_INVALID_HANDLE);
  // The function passed in would answer OK, so the status shows that its result was not used for a
  // stale handle.
  EXPECT_EQ(QbxPublicEntry(handle, QbxEntryClass::H, [](QBXAPI_CONTEXT&) { return QBX_STS_OK; }),
            QBX_STS_INVALID_HANDLE);
  QbxAdapterNames names;
  // This call returns no status, so empty names are the only sign that the handle was not found.
  QbxGetAdapterNames(handle, &names);
  EXPECT_EQ(names.hostName[0], 0);
  EXPECT_EQ(names.adapterName[0], 0);
}

TEST_F(HandlesTest, AdapterListQueries) {
  QBXAPI_CONTEXT* context = make();
  uint32_t handle = QbxAddHandle(context);
  context->adapterList[0] = {handle, 11, 0};
  // Handle 5000 is never added to the table; these queries answer from the context's own list and
  // don't check that the listed handle is open.
  context->adapterList[1] = {5000, 22, 1};
  context->adapterListCount = 2;
  uint32_t out = 0;
  EXPECT_EQ(QbxGetAdapterHandleByIndex(handle, 1, &out), QBX_STS_OK);
  EXPECT_EQ(out, 5000u);
  EXPECT_EQ(QbxGetAdapterHandleByIndex(handle, 2, &out), QBX_STS_NO_SUCH_ADAPTER);
  EXPECT_EQ(out, 0u);
  EXPECT_EQ(QbxGetAdapterIdByIndex(handle, 0, &out), QBX_STS_OK);
  EXPECT_EQ(out, 11u);
  EXPECT_EQ(QbxGetHandleForAdapterId(handle, 22, &out), QBX_STS_OK);
  EXPECT_EQ(out, 5000u);
  EXPECT_EQ(QbxGetHandleForAdapterId(handle, 33, &out), QBX_STS_NO_SUCH_ADAPTER);
  EXPECT_EQ(QbxGetIndexForAdapterId(handle, 22, &out), QBX_STS_OK);
  EXPECT_EQ(out, 1u);

  uint32_t ids[2] = {0xAA, 0xAA};
  uint32_t count = 0xBB;
  // Four bytes hold one of the two ids. The list is written whole or not at all, and the count is
  // left alone too, so a caller can't learn the needed size from this failure.
  EXPECT_EQ(QbxGetAdapterIdList(handle, &count, ids, 4), QBX_STS_BUFFER_TOO_SMALL);
  EXPECT_EQ(count, 0xBBu);
  EXPECT_EQ(ids[0], 0xAAu) << "too small: nothing written";
  EXPECT_EQ(QbxGetAdapterIdList(handle, &count, ids, sizeof ids), QBX_STS_OK);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(ids[1], 22u);

  // The third field, the adapter id, decides: 22 leads to the partner's handle, while this
  // adapter's own id, an id that is not listed and a null pointer all give 0.
  QbxContainerId own{1, 2, 11}, partner{1, 2, 22}, nobody{1, 2, 99};
  EXPECT_EQ(QbxGetPartnerHandleForContainerId(context, &own), 0u);
  EXPECT_EQ(QbxGetPartnerHandleForContainerId(context, &partner), 5000u);
  EXPECT_EQ(QbxGetPartnerHandleForContainerId(context, &nobody), 0u);
  EXPECT_EQ(QbxGetPartnerHandleForContainerId(context, nullptr), 0u);
}

TEST_F(HandlesTest, IdleAfterMoreThan180Seconds) {
  clk::FakeClockGuard fake(100000);
  QBXAPI_CONTEXT* context = make();
  uint32_t handle = QbxAddHandle(context);
  EXPECT_EQ(QbxFindIdleHandle(), 0u) << "not registered for idle close";
  EXPECT_EQ(QbxSetIdleClose(handle, 1, 2, 3, 44, nullptr), QBX_STS_OK);
  // The limit itself, 180000 ms, does not count as idle; one second more does.
  fake.clock().advance(180000);
  EXPECT_EQ(QbxFindIdleHandle(), 0u) << "exactly 180 s is not idle";
  fake.clock().advance(1000);
  EXPECT_EQ(QbxFindIdleHandle(), handle);
  // A touch counts as use and restarts the 180 seconds, but the registration and its id 44 stay.
  EXPECT_EQ(QbxTouchHandle(handle), QBX_STS_OK);
  EXPECT_EQ(QbxFindIdleHandle(), 0u);
  uint32_t id = 0;
  EXPECT_EQ(QbxGetRegistrationId(handle, &id), QBX_STS_OK);
  EXPECT_EQ(id, 44u);
}

// Holds only the validity word, the one part of a cache this test touches. The cast below works as
// long as that word comes first in QbxPartitionCache.
struct PartitionCacheHead {
  uint32_t valid;
};

TEST_F(HandlesTest, MarkConfigStaleClearsTheCacheValidity) {
  QBXAPI_CONTEXT* context = make();
  uint32_t handle = QbxAddHandle(context);
  PartitionCacheHead cache{1};
  context->partitionCache = reinterpret_cast<QbxPartitionCache*>(&cache);
  // An unknown handle is ignored and leaves this context's cache valid.
  QbxMarkConfigStaleByHandle(handle + 100);
  EXPECT_EQ(cache.valid, 1u);
  QbxMarkConfigStaleByHandle(handle);
  EXPECT_EQ(cache.valid, 0u);
  // The cache is a local variable, so the context must not keep its address beyond the end of the
  // test, when TearDown frees the handles.
  context->partitionCache = nullptr;
}

}  // namespace
