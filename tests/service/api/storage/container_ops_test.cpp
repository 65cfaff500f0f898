// The container operation dispatcher: refused operations, the mirror
// delay, moves, user flags, scrubs and the cache options.
#include <gtest/gtest.h>

#include "storage_fixture.h"

namespace apitest {
namespace {

using namespace qbx;

constexpr const char kContainers[] =
    "array-adapter mxe0\n"
    "  disk 0:0:0 size=64M\n  disk 0:1:0 size=64M\n"
    "  container 1 type=mirror members=0:0:0,0:1:0 size=1M\n"
    "  container 2 type=volume members=0:0:0 size=1M\n"
    "  container 40 type=volume members=0:1:0 size=1M\n"
    // No container 9 any more, but a partition still names it.
    "  partition 0:1:0 start=60000 sectors=100 container=9\n";

class ContainerOpsTest : public StorageTest {
 protected:
  void SetUp() override { open(kContainers); }
  QBX_STATUS op(uint32_t number, uint32_t operation, void* argument = nullptr) {
    QbxContainerId id = idOf(number);
    return QbxContainer(handle_, &id, operation, argument);
  }
};

TEST_F(ContainerOpsTest, RefusedAndUnavailableOperations) {
  EXPECT_EQ(op(1, 24), 92u);
  EXPECT_EQ(op(1, 27), 92u);
  EXPECT_EQ(QbxContainer(handle_, nullptr, 17, nullptr), QBX_STS_NOT_IMPLEMENTED) << "no container is looked at";
  QbxContainerId absent = idOf(33);
  adapter().clearRequests();
  EXPECT_EQ(QbxContainer(handle_, &absent, 17, nullptr), QBX_STS_NOT_IMPLEMENTED);
  EXPECT_TRUE(sentCodes().empty());
  EXPECT_EQ(op(1, 16), QBX_STS_NOT_IMPLEMENTED);
}

TEST_F(ContainerOpsTest, MirrorDelayMoveAndUserFlags) {
  uint32_t delay = 100;
  EXPECT_EQ(op(1, 4, &delay), QBX_STS_OK);
  delay = 101;
  EXPECT_EQ(op(1, 4, &delay), 226u);
  EXPECT_EQ(op(7, 4, &delay), 11u);
  ASSERT_EQ(sent(CT_MIRROR_DELAY).size(), 1u);
  EXPECT_EQ(sent(CT_MIRROR_DELAY)[0].words[3], 100u);

  QbxContainerId named = idOf(9), free = idOf(12);
  EXPECT_EQ(op(2, 14, &named), 23u) << "a partition still names 9";
  EXPECT_TRUE(sent(CT_MOVE_CONTAINER).empty());
  ASSERT_EQ(op(2, 14, &free), QBX_STS_OK);
  EXPECT_FALSE(CT_ContainerExists(context_, 2));
  EXPECT_TRUE(CT_ContainerExists(context_, 12));
  EXPECT_NE(captured().find("add-single-device"), std::string::npos) << "the host sees the new number";

  uint16_t bits = 0x5;
  ASSERT_EQ(op(1, 19, &bits), QBX_STS_OK);
  bits = 0x1;
  ASSERT_EQ(op(1, 20, &bits), QBX_STS_OK);
  ASSERT_EQ(sent(CT_WRITE_USER_FLAGS).size(), 2u);
  EXPECT_EQ(sent(CT_WRITE_USER_FLAGS)[1].words[3], 0x4u) << "only the bits given change";
}

TEST_F(ContainerOpsTest, ScrubsAndTheMemberFlag) {
  ASSERT_EQ(op(1, 21), QBX_STS_OK);
  EXPECT_EQ(sent(CT_SCRUB).size(), 1u) << "a single-level mirror";
  EXPECT_EQ(op(2, 23), 180u) << "a volume has nothing to scrub";
  EXPECT_EQ(op(1, 26), 405u) << "no failed member to enable";
  // A member marked dead carries its flag: no scrub, but a re-enable.
  CT_SetDevicePartitionsDeadAll(context_, 1);
  EXPECT_EQ(op(1, 21), 526u);
  EXPECT_EQ(op(1, 26), QBX_STS_OK);
  EXPECT_EQ(op(1, 21), QBX_STS_OK);
}

TEST_F(ContainerOpsTest, CacheOptions) {
  QbxContainerId mirror = idOf(1), hidden = idOf(40), none = idOf(7);
  const uint32_t options[2] = {0xFF, 0xFF};
  ASSERT_EQ(QbxSetContainerCacheOptions(handle_, &mirror, options), QBX_STS_OK);
  EXPECT_EQ(sent(CT_CACHE_SET).size(), 1u);
  EXPECT_EQ(QbxSetContainerCacheOptions(handle_, &hidden, options), 401u);
  EXPECT_EQ(QbxSetContainerCacheOptions(handle_, &none, options), 11u);
}

}  // namespace
}  // namespace apitest
