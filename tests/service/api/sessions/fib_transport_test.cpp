/*
 * Sends FIBs through the API's transport to a simulated adapter and checks both ends: the header
 * that arrives at the machine, and the status, exception or error text that comes back to the
 * caller. The fixture opens mxe0 in low-level read-write mode. Driver failures are planted with
 * control commands that name the request to fail and its errno. The last argument of
 * QbxSendReceiveFib selects whether a failure is returned or thrown as a QBX_STATUS.
 */
#include <cstring>

#include "qbx_context.h"
#include "qbx_fib_transport.h"
#include "qbx_unavailable.h"
#include "session_fixture.h"

namespace apitest {
namespace {

class FibTransport : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    ASSERT_EQ(openAdapter("mxe0", QBX_ACC_LL_READ_WRITE, &handle_), QBX_STS_OK);
    context_ = QbxLookupHandle(handle_);
  }
  void TearDown() override {
    QbxCloseAdapter(handle_);
    SessionTest::TearDown();
  }

  // The header of the last FIB the adapter received.
  qbx::QbxFibHeader lastHeader() {
    // The header is copied out while the machine is locked. At least one FIB must have been sent
    // before, since back() on an empty list is undefined.
    std::lock_guard<std::mutex> guard(port_->machine().lock());
    return port_->machine().adapterByName("mxe0")->requests().back().header;
  }

  uint32_t handle_ = 0;
  QBXAPI_CONTEXT* context_ = nullptr;
};

TEST_F(FibTransport, AFibCrossesThePortWithTheDriverHeader) {
  QbxFib fib;
  qbx::fibPrepare(fib, qbx::kFibTransferStateHost, qbx::IsAdapterPaused, 0);
  // Two header fields are filled with junk to tell them apart: driverArea0 has to arrive as it was
  // set, reserved has to arrive as 0.
  std::memset(fib.header.driverArea0, 0xAB, sizeof fib.header.driverArea0);
  fib.header.reserved = htole32(0xDEADBEEF);
  ASSERT_EQ(QbxSendRawFib(handle_, &fib), QBX_STS_OK);
  qbx::QbxFibHeader h = lastHeader();
  EXPECT_EQ(le32toh(h.transferState), qbx::kFibTransferStateDriver);
  EXPECT_EQ(le16toh(h.command), qbx::IsAdapterPaused);
  EXPECT_EQ(h.structType, qbx::TFib);
  EXPECT_EQ(h.flags, 0);
  EXPECT_EQ(le16toh(h.size), 0) << "a size of 0 is sent unchanged";
  EXPECT_EQ(le16toh(h.senderSize), qbx::kFibSenderSize);
  EXPECT_EQ(h.reserved, 0u);
  EXPECT_EQ(h.driverArea0[0], 0xAB) << "the driver's bytes are not touched";
  EXPECT_EQ(qbx::fibWord(fib, 0), 0u) << "the reply came back in place";
}

TEST_F(FibTransport, AFailingDriverRequestIsStatus479WithItsNameAndErrno) {
  // The fault is given no count and holds for all three sends below, until clear-faults.
  command("fail mxe0 request=SENDFIB errno=5");
  QbxFib fib;
  qbx::fibPrepare(fib, qbx::kFibTransferStateHost, qbx::IsAdapterPaused, 4);
  EXPECT_EQ(QbxSendReceiveFib(context_, &fib, false), QBX_STS_UX_IOCTL_FAILED) << "returned, not thrown";
  bool thrown = false;
  try {
    QbxSendReceiveFib(context_, &fib, true);
  } catch (QBX_STATUS status) {
    thrown = status == QBX_STS_UX_IOCTL_FAILED;
  }
  EXPECT_TRUE(thrown);
  EXPECT_EQ(QbxSendRawFib(handle_, &fib), QBX_STS_UX_IOCTL_FAILED);
  // The errno is padded to a fixed width: 5 gets three spaces after the comma, 22 below gets two.
  EXPECT_EQ(statusText(QBX_STS_UX_IOCTL_FAILED),
            "The driver could not execute the requested IOCTL SENDFIB,   5=Input/output error.");

  command("clear-faults mxe0");
  command("fail mxe0 request=QBXCTL_MINIPORT_REV_CHECK errno=22");
  bool checked = false;
  try {
    qbos_CheckDriverCompatibility(context_);
  } catch (QBX_STATUS status) {
    checked = status == QBX_STS_UX_IOCTL_FAILED;
  }
  EXPECT_TRUE(checked);
  EXPECT_EQ(statusText(QBX_STS_UX_IOCTL_FAILED),
            "The driver could not execute the requested IOCTL QBXCTL_MINIPORT_REV_CHECK,  22=Invalid argument.");
}

TEST_F(FibTransport, AifRequestsCopyTheReplyOnlyOnSuccess) {
  uint8_t reply[512];
  std::memset(reply, 0x5A, sizeof reply);
  // Two 32-bit words, so the header that reaches the adapter must give a size of 8.
  const uint32_t payload[2] = {htole32(1), htole32(2)};
  // The simulated adapter refuses AIF requests it does not model.
  EXPECT_EQ(QbxSendAifRequest(context_, payload, sizeof payload, reply, false), QBX_STS_UX_IOCTL_FAILED);
  EXPECT_EQ(reply[0], 0x5A) << "untouched after a failure";
  // The request did reach the adapter; it was refused there and not on the way.
  EXPECT_EQ(le16toh(lastHeader().command), qbx::AifRequest);
  EXPECT_EQ(le16toh(lastHeader().size), sizeof payload);
}

TEST_F(FibTransport, TransportsOtherThanTheDriver) {
  QbxFib fib;
  qbx::fibPrepare(fib, qbx::kFibTransferStateHost, qbx::IsAdapterPaused, 4);
  // An unknown local transport (7) gives 59 and an unknown connection kind (5) gives 60. The last
  // row shows that the kind is judged even when the local transport is a valid one.
  const struct {
    uint32_t kind;
    uint32_t transport;
    QBX_STATUS expected;
  } cases[] = {
      {QBX_CONN_LOCAL, QBX_LOCAL_SIMULATOR, QBX_STS_NOT_ON_THIS_OS},
      {QBX_CONN_LOCAL, 7, 59},
      {QBX_CONN_REMOTE, QBX_LOCAL_DRIVER, QBX_STS_NOT_ON_THIS_OS},
      {5, QBX_LOCAL_DRIVER, 60},
  };
  for (const auto& c : cases) {
    context_->connectionKind = c.kind;
    context_->localTransport = c.transport;
    EXPECT_EQ(QbxSendReceiveFib(context_, &fib, false), c.expected) << c.kind << "/" << c.transport;
  }
  // Restored both for the call below, which must fail with a valid transport too, and for the
  // close in TearDown.
  context_->connectionKind = QBX_CONN_LOCAL;
  context_->localTransport = QBX_LOCAL_DRIVER;
  bool notImplemented = false;
  try {
    QbxSendReceiveSynchFib(context_, &fib);
  } catch (QBX_STATUS status) {
    notImplemented = status == QBX_STS_NOT_IMPLEMENTED;
  }
  EXPECT_TRUE(notImplemented);
}

TEST_F(FibTransport, RawFibsNeedALowLevelOrWriteMode) {
  uint32_t reader = 0;
  ASSERT_EQ(openAdapter("mxe1", QBX_ACC_READ_ONLY, &reader), QBX_STS_OK);
  QbxFib fib;
  qbx::fibPrepare(fib, qbx::kFibTransferStateHost, qbx::IsAdapterPaused, 4);
  EXPECT_EQ(QbxSendRawFib(reader, &fib), QBX_STS_NEEDS_RW_OR_LL_READ);
  // A number far beyond the handle just given out stands for one that was never opened.
  EXPECT_EQ(QbxSendRawFib(reader + 1000, &fib), QBX_STS_INVALID_HANDLE);
  EXPECT_EQ(QbxCloseAdapter(reader), QBX_STS_OK);
}

}  // namespace
}  // namespace apitest
