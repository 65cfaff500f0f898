// Container and partition information of simulated containers.
#include <gtest/gtest.h>

#include "storage_fixture.h"

namespace apitest {
namespace {

using namespace qbx;

// Containers 1 and 2 share the first two disks, and container 2 has a third member that is
// missing. Number 3 is left out on purpose, so that lookups and walks meet a gap.
constexpr const char kContainers[] =
    "array-adapter mxe0\n"
    "  disk 0:0:0 size=64M\n  disk 0:1:0 size=64M\n  disk 0:2:0 size=64M\n"
    "  container 1 type=mirror sub-kind=2 members=0:0:0,0:1:0 size=1M label=data\n"
    "  container 2 type=raid5 members=0:0:0,0:1:0 missing=1 size=2M chunk=64K flags=0x40\n"
    "  container 4 type=pass-through members=0:2:0\n";

class ContainerInfoTest : public StorageTest {
 protected:
  void SetUp() override { open(kContainers); }

  QBX_STATUS info(uint32_t number, std::vector<uint8_t>& buffer, uint32_t size = kQbxContainerInfoBytes) {
    // The 0xEE fill makes a field that the call leaves unwritten show up as a wrong value. The
    // buffer is exactly as large as the size passed on.
    buffer.assign(size, 0xEE);
    QbxContainerId id;
    QbxMakeContainerId(*context_, &id, number);
    return QbxGetContainerInfo(handle_, 0, &id, buffer.data(), size);
  }
};

TEST_F(ContainerInfoTest, AMirrorAndARaid5WithAMissingMember) {
  std::vector<uint8_t> b;
  ASSERT_EQ(info(1, b), QBX_STS_OK);
  EXPECT_EQ(headOf(b).id.containerNumber, 1u);
  // The simulated unique id is 0x1000 plus the container number.
  EXPECT_EQ(headOf(b).id.uniqueId, 0x1001u);
  EXPECT_EQ(headOf(b).type, static_cast<uint32_t>(QBX_CT_MIRROR));
  EXPECT_EQ(headOf(b).levelDetail, 1u) << "sub-kind 2";
  EXPECT_EQ(uint64_t{headOf(b).size}, 1u << 20);
  EXPECT_EQ(std::string(headOf(b).label), "data");
  EXPECT_EQ(headOf(b).members, 2u);
  for (size_t i = 0; i < 2; ++i) {
    DeviceExtent m = memberOf(b, i);
    EXPECT_EQ(m.device.target, i);
    // Both halves of the mirror begin at sector 128, which is byte 65536 of their disks.
    EXPECT_EQ(uint64_t{m.start}, 128u * 512);
    EXPECT_EQ(uint64_t{m.length}, 1u << 20);
  }
  EXPECT_NE(std::string(headOf(b).osName).find("/dev/sd"), std::string::npos) << headOf(b).osName;

  ASSERT_EQ(info(2, b), QBX_STS_OK);
  EXPECT_EQ(headOf(b).type, static_cast<uint32_t>(QBX_CT_RAID5));
  EXPECT_EQ(headOf(b).chunk, 65536u);
  EXPECT_EQ(headOf(b).writable, 0u) << "write-protected";
  EXPECT_EQ(headOf(b).members, 3u);
  // The missing member comes first and the present disks move up by one, so target 0 is found at
  // index 1. It is marked by kind 1, by 255 in bus, target and lun, and by a length of 0.
  DeviceExtent missing = memberOf(b, 0);
  EXPECT_EQ(missing.device.kind, 1u);
  EXPECT_EQ(missing.device.bus, 255u);
  EXPECT_EQ(missing.device.target, 255u);
  EXPECT_EQ(missing.device.lun, 255u);
  EXPECT_EQ(uint64_t{missing.length}, 0u);
  EXPECT_EQ(memberOf(b, 1).device.target, 0u);
  // One of the three members' worth of space goes to parity, which leaves 2 MiB / 2 = 1 MiB on
  // each.
  EXPECT_EQ(uint64_t{memberOf(b, 1).length}, 1u << 20) << "2 MiB over two data members";

  EXPECT_EQ(info(4, b), QBX_STS_OK);
  EXPECT_EQ(headOf(b).type, static_cast<uint32_t>(QBX_CT_PASS_THROUGH));
  EXPECT_EQ(headOf(b).chunk, 0u);
}

TEST_F(ContainerInfoTest, SizesAndTheWalkOverContainers) {
  std::vector<uint8_t> b;
  EXPECT_EQ(info(1, b, 503), QBX_STS_BUFFER_TOO_SMALL);
  EXPECT_EQ(info(2, b, 504), QBX_STS_BUFFER_TOO_SMALL) << "three members need 580 bytes";
  // The exact size is enough; only a smaller buffer is refused.
  EXPECT_EQ(info(2, b, 580), QBX_STS_OK);
  EXPECT_EQ(info(3, b), 11u);
  std::vector<uint32_t> numbers;
  b.assign(kQbxContainerInfoBytes, 0);
  // With 1 as the second argument the call answers the container after the given id, and a null id
  // starts at the first. Status 17 ends the walk.
  QBX_STATUS status = QbxGetContainerInfo(handle_, 1, nullptr, b.data(), kQbxContainerInfoBytes);
  // The bound of 8 keeps a walk that fails to advance from looping forever.
  while (status == QBX_STS_OK && numbers.size() < 8) {
    numbers.push_back(headOf(b).id.containerNumber);
    // The id is copied out because the next call overwrites the buffer it is read from.
    QbxContainerId from = headOf(b).id;
    status = QbxGetContainerInfo(handle_, 1, &from, b.data(), kQbxContainerInfoBytes);
  }
  EXPECT_EQ(status, 17u);
  EXPECT_EQ(numbers, (std::vector<uint32_t>{1, 2, 4}));
}

TEST_F(ContainerInfoTest, ThePartitionWalk) {
  std::vector<std::string> seen;
  QbxPartitionInfo p{};
  QBX_STATUS status = QbxGetQbxPartitionInfo(handle_, 1, nullptr, &p);
  while (status == QBX_STS_OK && seen.size() < 20) {
    // A container number of 0xFFFFFFFF means that no container owns the partition; it is written
    // as "-".
    std::string primary = p.primary.containerNumber == 0xFFFFFFFFu ? "-" : std::to_string(p.primary.containerNumber);
    seen.push_back(std::to_string(p.address.target) + " k" + std::to_string(p.kind) + " c" + primary);
    QbxPartitionInfo key = p;
    status = QbxGetQbxPartitionInfo(handle_, 1, &key, &p);
  }
  // The partition walk ends with 13, where the container walk ends with 17.
  EXPECT_EQ(status, 13u);
  // Each of the first two disks shows a partition for container 1, one for container 2 and a rest
  // of kind 0 that belongs to none.
  EXPECT_EQ(seen, (std::vector<std::string>{"0 k1 c1", "0 k1 c2", "0 k0 c-", "1 k1 c1", "1 k1 c2", "1 k0 c-",
                                            "2 k1 c4"}))
      << "the pass-through container takes the whole disk";
  QbxPartitionInfo key{};
  key.address = DeviceAddress{0, 0, 1, 0, 0, 0};
  ASSERT_EQ(QbxGetQbxPartitionInfo(handle_, 0, &key, &p), QBX_STS_OK) << "start 0: the disk's first partition";
  EXPECT_EQ(uint64_t{p.start}, 128u * 512);
  EXPECT_EQ(p.primaryKind, 1u) << "a mirror in the API's numbering";
  // Without a walk there is no default start, so a null key is an error here, while the walk takes
  // it as the beginning.
  EXPECT_EQ(QbxGetQbxPartitionInfo(handle_, 0, nullptr, &p), QBX_STS_BAD_PARAMETER);
}

// Has no scenario of its own in SetUp, because the test opens one with two linked adapters.
class PartnerContainerTest : public StorageTest {};

// A container this adapter does not report is looked for on the linked
// cluster partner, by itself and in the walk; this adapter's own comes
// first where both have the number.
TEST_F(PartnerContainerTest, TheReadAndTheWalkAskTheLinkedPartner) {
  open("array-adapter mxe0 node-id=0x11\n  disk 0:0:0 size=64M\n  container 1 members=0:0:0 size=1M label=ours\n"
       "array-adapter mxe1 node-id=0x22\n  disk 0:0:0 size=64M\n"
       "  container 1 members=0:0:0 size=1M label=shadow\n  container 2 members=0:0:0 size=1M label=theirs\n");
  uint32_t partner = 0;
  ASSERT_EQ(openAdapter("mxe1", QBX_ACC_READ_WRITE, &partner), QBX_STS_OK);
  // The link is made by hand and in one direction: mxe0 knows the handle of mxe1, which must
  // therefore be open.
  context_->partnerHandle = partner;
  std::vector<std::string> walk;
  std::vector<uint8_t> b(kQbxContainerInfoBytes);
  QBX_STATUS status = QbxGetContainerInfo(handle_, 1, nullptr, b.data(), kQbxContainerInfoBytes);
  while (status == QBX_STS_OK && walk.size() < 8) {
    const ContainerInfoHead& head = headOf(b);
    walk.push_back(std::to_string(head.id.containerNumber) + " " + std::string(head.label) + " " +
                   std::to_string(head.id.adapterId));
    QbxContainerId from = head.id;
    status = QbxGetContainerInfo(handle_, 1, &from, b.data(), kQbxContainerInfoBytes);
  }
  EXPECT_EQ(status, 17u);
  // The adapter id tells who answered: 17 is 0x11, this adapter, and 34 is 0x22, the partner. The
  // partner's container 1, "shadow", must not appear.
  EXPECT_EQ(walk, (std::vector<std::string>{"1 ours 17", "2 theirs 34"}));
  const struct {
    uint32_t number;
    QBX_STATUS status;
    const char* label;
  } rows[] = {{1, QBX_STS_OK, "ours"}, {2, QBX_STS_OK, "theirs"}, {3, 11, ""}};
  for (const auto& r : rows) {
    // The id names this adapter (0x11) in every row, even for container 2, which only the partner
    // has.
    QbxContainerId id{r.number, 0x1000 + r.number, 0x11};
    ASSERT_EQ(QbxGetContainerInfo(handle_, 0, &id, b.data(), kQbxContainerInfoBytes), r.status) << r.number;
    if (r.status == QBX_STS_OK) EXPECT_EQ(std::string(headOf(b).label), r.label) << r.number;
  }
  // Unlinked before the close, so that the context does not keep the number of a closed handle.
  context_->partnerHandle = 0;
  QbxCloseAdapter(partner);
}

using PartitionWalkEventTest = ConfigEventTest;

// A configuration event while the walk rebuilds the partition cache leaves
// the cache stale for the next reader. One while a partition is answered,
// whose container the adapter has no unique id for, sends the walk to the
// cache for one, which rebuilds it under the partition being answered.
TEST_F(PartitionWalkEventTest, AConfigurationEventDuringTheWalkIsNotLostAndFreesNothingItReads) {
  // The partition names container 5, but the scenario configures no such container.
  openWithEvents("array-adapter mxe0\n  disk 0:0:0 size=64M\n"
                 "  partition 0:0:0 start=128 sectors=1000 container=5 flags=0 secondary=7 secondary-kind=3\n");
  events_->armed = true;
  QbxPartitionInfo p{};
  ASSERT_EQ(QbxGetQbxPartitionInfo(handle_, 1, nullptr, &p), QBX_STS_OK);
  ASSERT_TRUE(events_->raised.load()) << "the event came during the rebuild";
  // An age of 0 marks the cache stale. Had the rebuild stamped it as fresh after the event, the
  // next reader would have been given the old data.
  EXPECT_EQ(context_->partitionCache.load()->age.load(), 0u) << "the change the event announced is not lost";

  QbxPartitionInfo key = p, again{};
  // Brings the stale cache up to date before the event is armed again, so that the event falls
  // into the answer below and not into this rebuild.
  CT_PartitionSnapshot(context_);
  command("fail mxe0 ct=165 status=12 count=1");  // no unique id from the adapter
  // Cleared so that the check below cannot pass on the first event.
  events_->raised = false;
  events_->armed = true;
  ASSERT_EQ(QbxGetQbxPartitionInfo(handle_, 0, &key, &again), QBX_STS_OK);
  ASSERT_TRUE(events_->raised.load()) << "the event came while the partition was answered";
  EXPECT_EQ(again.kind, 2u) << "a partition whose container is not configured";
  EXPECT_EQ(again.primary.containerNumber, 5u);
  // The scenario's secondary-kind 3 becomes 2 in the API's numbering.
  EXPECT_EQ(again.secondaryKind, 2u) << "a stripe above it";
  // The partition's 1000 sectors are 512000 bytes; a cache freed under the answer could have
  // spoiled this value.
  EXPECT_EQ(uint64_t{again.length}, 1000u * 512);
}

}  // namespace
}  // namespace apitest
