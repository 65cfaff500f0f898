/*
 * Exercises the AIF receive slots of one adapter on the simulated machine that the session fixture
 * installs: opening up to the limit, fetching with and without a wait, closing under a blocked
 * reader, and reporting driver errors. The fixture opens mxe0 read-only and gives the tests its
 * context, whose driverChannel holds the slots they open and close. Slot flags are read under the
 * channel's mutex, because a reader thread may be changing them.
 */
#include <atomic>
#include <cstring>
#include <thread>

#include "os/qbux_opensup.h"
#include "qbx_context.h"
#include "session_fixture.h"

namespace apitest {
namespace {

class AifChannel : public SessionTest {
 protected:
  void SetUp() override {
    // The base installs the simulated port and empties the handle table, so it has to run before
    // the adapter is opened.
    SessionTest::SetUp();
    // Every receive slot of these tests is the test's own: no AIF thread.
    QbxDisableAifThreads();
    ASSERT_EQ(openAdapter("mxe0", QBX_ACC_READ_ONLY, &handle_), QBX_STS_OK);
    context_ = QbxLookupHandle(handle_);
  }
  void TearDown() override {
    // Closed while the simulated port is still installed; the base TearDown removes it.
    QbxCloseAdapter(handle_);
    SessionTest::TearDown();
  }

  uint32_t handle_ = 0;
  QBXAPI_CONTEXT* context_ = nullptr;
  uint8_t buffer_[512] = {0};
};

TEST_F(AifChannel, ThreeSlotsAndNoFourth) {
  QbxAifReceiveSlot* slots[3];
  for (auto& slot : slots) {
    slot = qbos_OpenAIFReceiveChannel(context_);
    ASSERT_NE(slot, nullptr);
  }
  EXPECT_EQ(qbos_OpenAIFReceiveChannel(context_), nullptr) << "a fourth is refused";
  EXPECT_EQ(slots[1]->slotId, slots[0]->slotId + 1);
  {
    std::lock_guard<std::mutex> guard(port_->machine().lock());
    EXPECT_EQ(port_->machine().adapterByName("mxe0")->openChannels(), 3u) << "the refusal opened nothing";
  }
  qbos_CloseAIFReceiveChannel(context_, slots[1]);
  // The same entry comes back, so slots[] still names three open slots for the loop below to
  // close.
  EXPECT_EQ(qbos_OpenAIFReceiveChannel(context_), slots[1]) << "a closed slot is free again";
  for (auto* slot : slots) qbos_CloseAIFReceiveChannel(context_, slot);

  // Slot ids go on across the channels of other adapters.
  uint32_t other = 0;
  ASSERT_EQ(openAdapter("mxe1", QBX_ACC_READ_ONLY, &other), QBX_STS_OK);
  // Reopening slots[1] used up no id: the next adapter's first slot follows slots[2] directly. Ids
  // wrap at 10000, so 9999 is followed by 0.
  EXPECT_EQ(QbxLookupHandle(other)->driverChannel->slots[0].slotId, (slots[2]->slotId + 1) % 10000);
  EXPECT_EQ(QbxCloseAdapter(other), QBX_STS_OK);
}

TEST_F(AifChannel, FetchesOneFibAtATime) {
  QbxAifReceiveSlot* slot = qbos_OpenAIFReceiveChannel(context_);
  ASSERT_NE(slot, nullptr);
  // With 0 as the third argument an empty channel answers at once; with 1 the call waits for a
  // FIB.
  EXPECT_EQ(qbos_GetAIF(context_, slot, 0, buffer_), QBX_AIF_NONE);
  command("raise-aif mxe0 1 3 0x55");
  command("raise-aif mxe0 2");
  ASSERT_EQ(qbos_GetAIF(context_, slot, 0, buffer_), QBX_AIF_STORED);
  QbxFib fib;
  std::memcpy(&fib, buffer_, sizeof fib);
  EXPECT_EQ(qbx::fibCommand(fib), qbx::AifRequest);
  // The values after the adapter name fill the payload words from 0 on, so the third one, 0x55, is
  // word 2.
  EXPECT_EQ(qbx::fibWord(fib, 2), 0x55u);
  ASSERT_EQ(qbos_GetAIF(context_, slot, 1, buffer_), QBX_AIF_STORED);
  std::memcpy(&fib, buffer_, sizeof fib);
  EXPECT_EQ(qbx::fibWord(fib, 0), 2u);
  qbos_CloseAIFReceiveChannel(context_, slot);
  EXPECT_EQ(qbos_GetAIF(context_, slot, 0, buffer_), QBX_AIF_NO_SLOT);
  EXPECT_EQ(qbos_GetAIF(context_, nullptr, 0, buffer_), QBX_AIF_NO_SLOT);
}

TEST_F(AifChannel, ClosingEndsAWaitingReader) {
  QbxAifReceiveSlot* slot = qbos_OpenAIFReceiveChannel(context_);
  ASSERT_NE(slot, nullptr);
  std::atomic<int> result{-1};
  std::thread reader([&] {
    uint8_t buffer[512];
    result = qbos_GetAIF(context_, slot, 1, buffer);
  });
  // Let the reader start polling the empty channel.
  for (int i = 0; i < 200; ++i) {
    {
      QbxMutexHold hold(context_->driverChannel->mutex);
      if (slot->busy) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  qbos_CloseAIFReceiveChannel(context_, slot);
  // This join would hang if closing the slot did not end the reader's wait.
  reader.join();
  EXPECT_EQ(result.load(), QBX_AIF_CLOSING);
  {
    QbxMutexHold hold(context_->driverChannel->mutex);
    EXPECT_FALSE(slot->inUse);
    EXPECT_FALSE(slot->busy);
  }
}

TEST_F(AifChannel, DriverRefusalsAreStatusesNotThrowsForThreads) {
  command("fail mxe0 request=OPEN_GET_ADAPTER_FIB errno=12");
  // Starts as a non-null junk pointer, so the null seen after the failure must have been written
  // by the call.
  QbxAifReceiveSlot* slot = reinterpret_cast<QbxAifReceiveSlot*>(1);
  EXPECT_EQ(qbos_OpenAIFReceiveChannelStatus(context_, &slot), QBX_STS_UX_IOCTL_FAILED);
  EXPECT_EQ(slot, nullptr);
  EXPECT_NE(statusText(QBX_STS_UX_IOCTL_FAILED).find("OPEN_GET_ADAPTER_FIB,  12="), std::string::npos);
  command("clear-faults mxe0");
  ASSERT_EQ(qbos_OpenAIFReceiveChannelStatus(context_, &slot), QBX_STS_OK);
  ASSERT_NE(slot, nullptr);
  command("fail mxe0 request=CLOSE_GET_ADAPTER_FIB errno=5");
  bool thrown = false;
  try {
    qbos_CloseAIFReceiveChannel(context_, slot);
  } catch (QBX_STATUS status) {
    thrown = status == QBX_STS_UX_IOCTL_FAILED;
  }
  EXPECT_TRUE(thrown);
  QbxMutexHold hold(context_->driverChannel->mutex);
  EXPECT_FALSE(slot->inUse) << "the slot is free all the same";
}

TEST_F(AifChannel, TheSimulatorTransportHasNoReceiveChannels) {
  context_->localTransport = QBX_LOCAL_SIMULATOR;
  QbxAifReceiveSlot* slot = nullptr;
  EXPECT_EQ(qbos_OpenAIFReceiveChannelStatus(context_, &slot), QBX_STS_NOT_IMPLEMENTED);
  // Put back before TearDown, which closes the adapter through the same context.
  context_->localTransport = QBX_LOCAL_DRIVER;
}

}  // namespace
}  // namespace apitest
