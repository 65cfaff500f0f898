// The enclosure-management pass-through against simulated enclosure
// processors.
#include <gtest/gtest.h>

#include "storage_fixture.h"

namespace apitest {
namespace {

using namespace qbx;

// Sends enclosure requests through QbxEnclosureManagement to two simulated processors and checks
// the transfer kind, the answer and the status. Small answers come back inside the request
// structure and are read by byte offset, while larger transfers use a separate caller's buffer.
// The ordinary disk in the scenario must not be counted as a processor.
constexpr const char kEnclosures[] =
    "array-adapter mxe0\n  disk 0:0:0 size=64M\n"
    "  disk 0:4:0 type=3 managed=no inquiry=SAF-TE\n  disk 0:5:0 type=3 managed=no inquiry=SAF-TE\n";

class EnclosureTest : public StorageTest {
 protected:
  void SetUp() override { open(kEnclosures); }
  // The target is the processor's place in the list, not its bus address: 0 is the one at 0:4:0
  // and 1 the one at 0:5:0. The other fields start as zero, so a transfer has to set dataSize
  // itself.
  static EnclosureMgtRequest request(uint32_t command, uint32_t sub, uint32_t target = 0) {
    EnclosureMgtRequest r{};
    r.command = command;
    r.subCommand = sub;
    r.target = target;
    return r;
  }
  // The offset counts from the start of the request, not of its data. Copying the bytes avoids
  // reading a uint32_t through a pointer of another type.
  static uint32_t word(const EnclosureMgtRequest& r, uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&r) + offset, 4);
    return v;
  }
};

TEST_F(EnclosureTest, EachTransferKind) {
  EnclosureMgtRequest count = request(1, 0);
  ASSERT_EQ(QbxEnclosureManagement(handle_, &count, nullptr, 0), QBX_STS_OK);
  EXPECT_EQ(count.transferKind, 0u);
  EXPECT_EQ(word(count, 36), 2u) << "two processors";

  // The kind expected in each case is a bit of the sub-command: 576 is 512 + 64, 1155 is 1024 +
  // 128 + 3, 0x4001 contains 16384 and 0x8002 contains 32768.
  EnclosureMgtRequest record = request(2, 576, 1);
  ASSERT_EQ(QbxEnclosureManagement(handle_, &record, nullptr, 0), QBX_STS_OK);
  EXPECT_EQ(record.transferKind, 64u);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&record);
  EXPECT_EQ(bytes[68], 0u);
  EXPECT_EQ(bytes[69], 5u) << "the second processor's target";
  EXPECT_EQ(word(record, 72), context_->adapterId()) << "the node id after a kind-64 answer";

  EnclosureMgtRequest slots = request(3, 1155, 0);
  ASSERT_EQ(QbxEnclosureManagement(handle_, &slots, nullptr, 0), QBX_STS_OK);
  EXPECT_EQ(slots.transferKind, 128u);
  EXPECT_EQ(word(slots, 144), context_->adapterId()) << "the first slot's owner";

  // The filler differs from the expected pattern at the first byte already, so a buffer that was
  // not written fails at once.
  std::vector<uint8_t> buffer(1000, 0xEE);
  EnclosureMgtRequest in = request(2, 0x4001, 0);
  in.dataSize = 1000;
  ASSERT_EQ(QbxEnclosureManagement(handle_, &in, buffer.data(), buffer.size()), QBX_STS_OK);
  EXPECT_EQ(in.transferKind, 16384u);
  for (uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(buffer[i], i & 0xFF) << i;
  EnclosureMgtRequest out = request(2, 0x8002, 0);
  // 200 bytes fit into the buffer of 1000 and pass. 2000 would make the call read beyond it, so
  // the size is checked against what the caller gave.
  out.dataSize = 200;
  EXPECT_EQ(QbxEnclosureManagement(handle_, &out, buffer.data(), buffer.size()), QBX_STS_OK);
  EXPECT_EQ(out.transferKind, 32768u);
  out.dataSize = 2000;
  EXPECT_EQ(QbxEnclosureManagement(handle_, &out, buffer.data(), buffer.size()), QBX_STS_BAD_PARAMETER)
      << "no more than the caller's buffer";
  EXPECT_EQ(QbxEnclosureManagement(handle_, &in, nullptr, 0), QBX_STS_BAD_PARAMETER) << "no buffer";
}

TEST_F(EnclosureTest, RefusalsAndEnclosureStatuses) {
  adapter().clearRequests();
  // An unknown command and an unknown sub-command are recognised before sending, yet they give the
  // same 264 and 265 as the enclosure's own statuses 18 and 19 below.
  EnclosureMgtRequest bad = request(102, 0);
  EXPECT_EQ(QbxEnclosureManagement(handle_, &bad, nullptr, 0), 264u);
  bad = request(2, 32771);
  EXPECT_EQ(QbxEnclosureManagement(handle_, &bad, nullptr, 0), 265u);
  EXPECT_TRUE(adapter().requests().empty()) << "nothing sent";
  EnclosureMgtRequest absent = request(2, 576, 7);
  EXPECT_EQ(QbxEnclosureManagement(handle_, &absent, nullptr, 0), 262u) << "no processor 7";
  struct Case {
    uint32_t enclosure;
    QBX_STATUS status;
  } cases[] = {{16, 262}, {17, 263}, {18, 264}, {19, 265}, {20, 266}, {21, 257}, {22, 369}, {23, 515}, {30, 257}};
  // The failure is set for one request, so a row does not meet the one set before it. The ct value
  // joins command and sub-command, 2 << 16 | 279, and must match the request sent. Status 30 is
  // not among the mapped ones and ends as 257, like 21.
  for (const Case& c : cases) {
    command("fail mxe0 ct=" + std::to_string(2 << 16 | 279) + " vm-status=" + std::to_string(c.enclosure) +
            " count=1");
    EnclosureMgtRequest r = request(2, 279, 0);
    EXPECT_EQ(QbxEnclosureManagement(handle_, &r, nullptr, 0), c.status) << c.enclosure;
  }
  uint32_t readOnly = 0;
  ASSERT_EQ(openAdapter("mxe0", QBX_ACC_READ_ONLY, &readOnly), QBX_STS_OK);
  // Access is judged by the kind of request: on the same read-only handle this write is refused
  // while the read after it goes through.
  EnclosureMgtRequest write = request(6, 4096, 0);
  EXPECT_EQ(QbxEnclosureManagement(readOnly, &write, nullptr, 0), QBX_STS_NEEDS_READ_WRITE);
  EnclosureMgtRequest read = request(2, 576, 0);
  EXPECT_EQ(QbxEnclosureManagement(readOnly, &read, nullptr, 0), QBX_STS_OK) << "reading needs no write access";
  QbxCloseAdapter(readOnly);
}

}  // namespace
}  // namespace apitest
