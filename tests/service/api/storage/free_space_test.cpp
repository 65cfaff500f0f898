// Containers from the free space of the caller's disks, the list of
// existing containers and the automatic-rebuild setting, against the
// simulated adapter's disks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clock.h"
#include "storage_fixture.h"

namespace apitest {
namespace {

using namespace qbx;

constexpr uint64_t kGiB = uint64_t{1} << 30;
// Starts and lengths in the scenario text are in sectors, while disk sizes and the extents of the
// calls are in bytes.
constexpr uint64_t kSector = 512;
constexpr uint64_t kFreeStart = 128;  // free space begins at this sector

// A disk whose free pieces are the given lengths, each followed by 1 GiB in
// use (a partition of container 30 + i); the last piece runs to the end.
// The disk holds the 128 sectors ahead of its slice too.
std::string diskWithPieces(const std::string& address, const std::vector<uint64_t>& pieces) {
  // sector is the position on the disk and size the bytes behind the first 128 sectors. For pieces
  // of 4 and 10 GiB the partition starts at sector 128 + 8388608 = 8388736 and the disk has 15 GiB
  // + 64 KiB. The pieces must be multiples of 512 bytes, or the division drops the rest.
  uint64_t sector = kFreeStart, size = 0;
  std::string partitions;
  for (size_t i = 0; i < pieces.size(); ++i) {
    sector += pieces[i] / kSector;
    size += pieces[i];
    // No partition follows the last piece, so it stays open to the end of the disk.
    if (i + 1 == pieces.size()) break;
    partitions += "  partition " + address + " start=" + std::to_string(sector) +
                  " sectors=" + std::to_string(kGiB / kSector) + " container=" + std::to_string(30 + i) + "\n";
    sector += kGiB / kSector;
    size += kGiB;
  }
  return "  disk " + address + " size=" + std::to_string(size + kFreeStart * kSector) + "\n" + partitions;
}

// The start is 0, which no placed extent can have because free space begins at sector 128; tests
// use this to tell whether an extent was written. A wanted length of 0 asks for the largest piece.
// The default node matches the node-id of the scenarios.
DeviceExtent extentOn(uint8_t bus, uint8_t target, uint64_t wanted, uint32_t node = 0x11) {
  return DeviceExtent{DeviceAddress{0, bus, target, 0, 0, node}, 0, wanted};
}

class FreeSpaceTest : public StorageTest {
 protected:
  void SetUp() override { clk::install(&clock_); }
  // The base class shuts down while the fake clock is still installed. The clock is then removed
  // before the fixture, which owns it, is destroyed.
  void TearDown() override {
    StorageTest::TearDown();
    clk::install(nullptr);
  }

  // EXPECT is used because an ASSERT cannot leave a function that returns a value.
  uint32_t age() {
    uint32_t a = 0;
    EXPECT_EQ(QbxGetConfigAge(handle_, &a), QBX_STS_OK);
    return a;
  }

  // Two arguments go both ways: configAge brings the age the caller last saw and receives the new
  // one, and the extents bring disks and wanted lengths and receive the places chosen.
  QBX_STATUS build(uint32_t kind, std::vector<DeviceExtent>& extents, QbxContainerId* result, uint32_t* configAge) {
    return QbxCreateContainerFromFreeSpace(handle_, configAge, "fs", result, kind, 0,
                                           static_cast<uint32_t>(extents.size()), nullptr, extents.data());
  }

  clk::FakeClock clock_;
};

// Disk A: 4 GiB and 10 GiB + 4 KiB free; disk B: 20 GiB.
TEST_F(FreeSpaceTest, AMirrorTakesTheLargestPieceOfEachDiskEvenedOut) {
  open("array-adapter mxe0 node-id=0x11\n" + diskWithPieces("0:0:0", {4 * kGiB, 10 * kGiB + 4096}) +
       diskWithPieces("0:1:0", {20 * kGiB}));
  std::vector<DeviceExtent> extents = {extentOn(0, 0, 0), extentOn(0, 1, 0)};
  uint32_t configAge = age();
  QbxContainerId result{};
  // Requests from opening the adapter and reading the age are dropped, so the order checked below
  // is that of the build alone.
  adapter().clearRequests();
  ASSERT_EQ(build(1, extents, &result, &configAge), QBX_STS_OK);
  // The 4 GiB piece and the 1 GiB in use lie ahead of it, so it starts at sector 128 + 10485760 =
  // 10485888.
  EXPECT_EQ(uint64_t{extents[0].start}, (kFreeStart + (4 * kGiB + kGiB) / kSector) * kSector) << "the later, larger piece";
  EXPECT_EQ(uint64_t{extents[1].start}, kFreeStart * kSector);
  // Disk A offers 10 GiB + 4096 bytes and disk B 20 GiB. Both halves must be equal, so the odd
  // 4096 bytes go unused and B gives up half of its piece.
  EXPECT_EQ(uint64_t{extents[0].length}, 10 * kGiB);
  EXPECT_EQ(uint64_t{extents[1].length}, 10 * kGiB);
  EXPECT_EQ(configAge, adapter().configAge());
  EXPECT_TRUE(sentInOrder({CT_CREATE_CONTAINER, CT_GEN_MIRROR})) << "a primary on A, then its mirror onto B";
  bool mirrored = false;
  // Number and type must match on the same container; a mirror under another number does not
  // count.
  for (const sim::SimContainer& c : adapter().containers()) mirrored |= c.number == result.containerNumber && c.type == "mirror";
  EXPECT_TRUE(mirrored);
}

TEST_F(FreeSpaceTest, AWantedLengthTakesTheSmallestPieceLargeEnough) {
  open("array-adapter mxe0 node-id=0x11\n" + diskWithPieces("0:0:0", {5 * kGiB, 2 * kGiB, 1 * kGiB}));
  // Each piece is followed by 1 GiB in use, so the pieces of 5, 2 and 1 GiB start 0, 6 and 9 GiB
  // behind the first free sector.
  const uint64_t pieceStart[] = {kFreeStart, kFreeStart + 6 * kGiB / kSector, kFreeStart + 9 * kGiB / kSector};
  // 1 GiB and 2 GiB fit a piece exactly, 3 GiB fits only the 5 GiB piece, 6 GiB fits none, and 0
  // takes the largest. The order on the disk does not matter: the first piece would also hold 1
  // GiB but is passed over.
  const struct {
    uint64_t wanted;
    QBX_STATUS status;
    int piece;
  } rows[] = {{1 * kGiB, 1, 2}, {3 * kGiB, 1, 0}, {2 * kGiB, 1, 1}, {6 * kGiB, 290, -1}, {0, 1, 0}};
  for (const auto& r : rows) {
    // Placing only computes. The 5 GiB piece is found whole again in the last row although the
    // second row has already used 3 GiB of it.
    DeviceExtent e = extentOn(0, 0, r.wanted);
    // CT_PlaceExtentsOnFreeSpace hands back no status of its own; QbxCatchStatus turns its failure
    // into one that can be compared.
    QBX_STATUS status = QbxCatchStatus([&]() -> QBX_STATUS {
      CT_PlaceExtentsOnFreeSpace(context_, 1, &e);
      return QBX_STS_OK;
    });
    EXPECT_EQ(status, r.status) << r.wanted;
    if (r.piece >= 0) {
      EXPECT_EQ(uint64_t{e.start}, pieceStart[r.piece] * kSector) << r.wanted;
      EXPECT_EQ(uint64_t{e.length}, r.wanted != 0 ? r.wanted : 5 * kGiB) << r.wanted;
    }
  }
}

TEST_F(FreeSpaceTest, KindsAndCountsAreRefusedBeforeAnythingIsPlaced) {
  open("array-adapter mxe0 node-id=0x11\n" + diskWithPieces("0:0:0", {kGiB}) + diskWithPieces("0:1:0", {kGiB}) +
       diskWithPieces("0:2:0", {kGiB}));
  // Kinds 9, 0 and 23 are refused as such. Kind 1 gets a single disk, kind 4 only two, and kind 13
  // three, which do not make pairs.
  const struct {
    uint32_t kind;
    std::vector<DeviceExtent> extents;
    QBX_STATUS status;
  } rows[] = {
      {9, {extentOn(0, 0, 0)}, 66},
      {0, {extentOn(0, 0, 0)}, 66},
      {23, {extentOn(0, 0, 0)}, 66},
      {1, {extentOn(0, 0, 0)}, 334},
      {4, {extentOn(0, 0, 0), extentOn(0, 1, 0)}, 211},
      {13, {extentOn(0, 0, 0), extentOn(0, 1, 0), extentOn(0, 2, 0)}, 335},
      {2, {extentOn(0, 0, 0), extentOn(0, 0, 0, 0x99)}, 66},  // one disk twice, whatever the adapter word
  };
  // The row is copied because build takes its extents as writable and the table is const.
  for (auto r : rows) {
    // The age is read afresh for each row, so a refusal cannot come from a stale age.
    uint32_t configAge = age();
    QbxContainerId result{};
    adapter().clearRequests();
    EXPECT_EQ(build(r.kind, r.extents, &result, &configAge), r.status) << r.kind;
    EXPECT_TRUE(sent(CT_CREATE_CONTAINER).empty()) << r.kind;
    EXPECT_EQ(uint64_t{r.extents[0].start}, 0u) << "the caller's extents are not written";
  }
  // A configuration age that moved on.
  std::vector<DeviceExtent> two = {extentOn(0, 0, 0), extentOn(0, 1, 0)};
  // One less than the current age is what a caller would hold that missed the latest change.
  uint32_t stale = age() - 1;
  QbxContainerId result{};
  EXPECT_EQ(build(1, two, &result, &stale), 330u);
  EXPECT_TRUE(sent(CT_CREATE_CONTAINER).empty());
}

TEST_F(FreeSpaceTest, AStripeOfMirrorsIsBuiltLevelByLevel) {
  open("array-adapter mxe0 node-id=0x11\n" + diskWithPieces("0:0:0", {2 * kGiB}) +
       diskWithPieces("0:1:0", {2 * kGiB}) + diskWithPieces("0:2:0", {2 * kGiB}) +
       diskWithPieces("0:3:0", {3 * kGiB}));
  // The extents work in pairs, 0 with 1 and 2 with 3: the first of each pair carries a primary and
  // the second its mirror.
  std::vector<DeviceExtent> extents = {extentOn(0, 0, 0), extentOn(0, 1, 0), extentOn(0, 2, 0), extentOn(0, 3, 0)};
  uint32_t configAge = age();
  QbxContainerId result{};
  adapter().clearRequests();
  ASSERT_EQ(build(13, extents, &result, &configAge), QBX_STS_OK);
  EXPECT_EQ(sent(CT_CREATE_CONTAINER).size(), 2u) << "a primary on extents 0 and 2";
  EXPECT_EQ(sent(CT_CREATE_STRIPE_SET).size(), 1u);
  EXPECT_TRUE(sentInOrder({CT_CREATE_CONTAINER, CT_CREATE_CONTAINER, CT_CREATE_STRIPE_SET, CT_GEN_MIRROR2}))
      << "then the stripe set and its mirror onto the disks of extents 1 and 3";
  // The smallest piece sets the length for all, so the 3 GiB disk gives only 2 GiB.
  for (const DeviceExtent& e : extents) EXPECT_EQ(uint64_t{e.length}, 2 * kGiB) << "evened out";
}

TEST_F(FreeSpaceTest, TheListOfContainersMustFitItsBuffer) {
  open("array-adapter mxe0\n  container 0\n  container 3\n  container 7\n");
  QbxContainerId records[3] = {};
  uint32_t configAge = 0, count = 0;
  // 36 bytes are exactly three records of 12.
  ASSERT_EQ(QbxListContainers(handle_, &configAge, 36, &count, records), QBX_STS_OK);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(configAge, adapter().configAge());
  EXPECT_EQ(records[1].containerNumber, 3u);
  EXPECT_EQ(records[2].containerNumber, 7u);
  EXPECT_EQ(records[2].uniqueId, 0u);
  // The age moves on while the list is read: it is read again, with the
  // new age.
  uint32_t before = adapter().configAge();
  command("fail mxe0 age-after=2");
  // The records and the age handed out must belong together, so a list read across a change cannot
  // be returned with either age.
  ASSERT_EQ(QbxListContainers(handle_, &configAge, 36, &count, records), QBX_STS_OK);
  EXPECT_EQ(configAge, before + 1);
  EXPECT_EQ(count, 3u);
  // The array has room for three records but only 24 bytes are announced. The 99s show that count
  // and age are left alone when the call fails.
  QbxContainerId two[3] = {};
  count = 99;
  configAge = 99;
  EXPECT_EQ(QbxListContainers(handle_, &configAge, 24, &count, two), QBX_STS_BUFFER_TOO_SMALL);
  EXPECT_EQ(two[1].containerNumber, 3u) << "the records written so far stay";
  EXPECT_EQ(count, 99u);
  EXPECT_EQ(configAge, 99u);
}

TEST_F(FreeSpaceTest, TheFailoverSettingIsPassedThrough) {
  open("array-adapter mxe0\n");
  uint32_t value = 7;
  // The setting is written by one form of the call and read by the other, in both directions, to
  // show that index 0 and the plain form reach the same adapter.
  ASSERT_EQ(QbxSetFailoverOption(handle_, 5), QBX_STS_OK);
  ASSERT_EQ(QbxGetFailoverOptionByIndex(handle_, 0, &value), QBX_STS_OK);
  EXPECT_EQ(value, 5u);
  ASSERT_EQ(QbxSetFailoverOptionByIndex(handle_, 0, 0), QBX_STS_OK);
  ASSERT_EQ(QbxGetFailoverOption(handle_, &value), QBX_STS_OK);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(QbxGetFailoverOptionByIndex(handle_, 1, &value), QBX_STS_NO_SUCH_ADAPTER);
  command("fail mxe0 ct=169 status=2 count=1");
  // The variable starts at 9, so the 0 checked below must have been written by the failing call.
  value = 9;
  EXPECT_EQ(QbxGetFailoverOption(handle_, &value), 470u);
  EXPECT_EQ(value, 0u) << "a failed read leaves 0";
  command("fail mxe0 ct=168 status=2 count=1");
  EXPECT_EQ(QbxSetFailoverOption(handle_, 1), 469u);
}

}  // namespace
}  // namespace apitest
