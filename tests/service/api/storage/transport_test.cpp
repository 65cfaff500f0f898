// The container-command transport against the simulated adapter's
// request log: long replies in chunks, the stop packet, and the size
// limits of one packet.
#include <gtest/gtest.h>

#include <vector>

#include "storage_fixture.h"

namespace apitest {
namespace {

using namespace qbx;

constexpr const char kOneDisk[] = "array-adapter mxe0\n  disk 0:0:0 size=1G\n";

class TransportTest : public StorageTest {
 protected:
  // Each test starts with mxe0 open and one 1G disk behind it, so a request log that matters to a
  // test has to be cleared after this point.
  void SetUp() override { open(kOneDisk); }
};

TEST_F(TransportTest, LongRepliesArriveInChunksFollowedByOneStop) {
  struct Case {
    uint32_t total;
    uint32_t outSize;
    std::vector<uint32_t> chunks;
  } cases[] = {
      {1000, 1000, {0, 1, 2}},  // 432 + 432 + 136
      {432, 1000, {0}},
      {0, 1000, {}},
      {1000, 500, {0, 1, 2}},  // the caller's buffer takes 500 of them
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("total " + std::to_string(c.total) + " into " + std::to_string(c.outSize));
    // The fault makes the adapter announce c.total bytes for a single READ_DATA. With remaining at
    // 1 it is used up by this case and cannot leak into the next one.
    sim::SimCtFault fault;
    fault.code = CT_READ_DATA;
    fault.overrideTotal = true;
    fault.total = c.total;
    fault.remaining = 1;
    adapter().addCtFault(fault);
    adapter().clearRequests();
    // The 64 extra bytes stay 0xEE unless the transport writes past outSize.
    std::vector<uint8_t> buffer(c.outSize + 64, 0xEE);
    uint32_t p0 = 0, p1 = 7;
    ASSERT_EQ(CT_SendCommand(context_, CT_READ_DATA, &p0, &p1, nullptr, nullptr, 0, buffer.data(), c.outSize, false),
              QBX_STS_OK);
    EXPECT_EQ(p0, 208u) << "the first reply's final value";
    std::vector<uint32_t> chunks;
    // Word 6 of a continue request is the chunk index. The first reply carries no chunk itself, so
    // even 432 bytes need one continue, and a total of 0 needs none but still gets its stop.
    for (const auto& r : sent(CT_CONTINUE_DATA)) chunks.push_back(r.words[6]);
    EXPECT_EQ(chunks, c.chunks);
    EXPECT_EQ(sent(CT_STOP_DATA).size(), 1u);
    ASSERT_EQ(sent(CT_READ_DATA).size(), 1u);
    EXPECT_EQ(sent(CT_READ_DATA)[0].words[7], c.outSize) << "the expected output size";
    // With 1000 bytes into 500, all three chunks are still fetched but bytes 500 to 563 must keep
    // 0xEE. The pattern repeats every 251 bytes, which does not divide 432, so byte 432 must be
    // 181 and a chunk stored at the wrong offset shows.
    uint32_t copied = std::min(c.total, c.outSize);
    for (uint32_t i = 0; i < buffer.size(); ++i) {
      ASSERT_EQ(buffer[i], i < copied ? i % 251 : 0xEE) << "byte " << i;
    }
  }
}

TEST_F(TransportTest, OnePacketLimitsRefuseWithoutSending) {
  uint8_t in[433] = {};
  uint8_t out[500] = {};
  adapter().clearRequests();
  // 433 is one byte above what a packet holds, and 432 below is the largest size that passes.
  EXPECT_EQ(CT_SendCommand(context_, CT_SET_SERIAL_NUMBER, nullptr, nullptr, nullptr, in, 433, nullptr, 0, false),
            110u);
  EXPECT_TRUE(adapter().requests().empty()) << "nothing leaves for 433 bytes in";
  EXPECT_EQ(CT_SendCommand(context_, CT_SET_SERIAL_NUMBER, nullptr, nullptr, nullptr, in, 432, nullptr, 0, false),
            QBX_STS_OK);
  EXPECT_EQ(sent(CT_SET_SERIAL_NUMBER).size(), 1u);
  uint32_t age = 0;
  EXPECT_EQ(CT_SendCommand(context_, CT_READ_CONFIG_AGE, &age, nullptr, nullptr, nullptr, 0, out, sizeof out, false),
            110u)
      << "a one-packet reply for a caller that expects 500 bytes";
  EXPECT_EQ(age, 0u) << "a failure gives nothing back";
  EXPECT_EQ(QbxCatchStatus([&] {
              return CT_SendCommand(context_, CT_READ_CONFIG_AGE, nullptr, nullptr, nullptr, nullptr, 0, out,
                                    sizeof out, true);
            }),
            110u)
      << "thrown with throwOnFailure";
  uint32_t object[kCtNameServeObjectWords];
  EXPECT_EQ(CT_GetNameSrvObj(context_, 1, object), 0u) << "an adapter without a name service";
}

}  // namespace
}  // namespace apitest
