// Disk initialisation on simulated disks, and the adapter's partition
// limit.
#include <gtest/gtest.h>

#include "storage_fixture.h"

namespace apitest {
namespace {

using namespace qbx;

// Drives QbxInitializeDevice and the partition limit check against an adapter described by
// scenario text, then compares the returned status with the requests the simulated adapter logged.
// The helper addresses a disk by its target alone, on bus 0 and with the open context's adapter id
// as the node, so a scenario has to be open before it is called. The log is cleared ahead of the
// step whose requests are counted, as earlier requests would be counted too.
class DiskInitTest : public StorageTest {
 protected:
  QBX_STATUS initialise(uint8_t target, uint32_t override, uint32_t force = 0) {
    DeviceAddress d{0, 0, target, 0, 0, context_->adapterId()};
    return QbxInitializeDevice(handle_, override, &d, force);
  }
};

TEST_F(DiskInitTest, ASignedDiskNeedsTheOverrideAndItsPartitionsAReconfiguration) {
  open("array-adapter mxe0\n  disk 0:0:0 size=64M\n  disk 0:1:0 size=64M\n  disk 0:2:0 size=64M signature=0\n"
       "  container 1 members=0:0:0 size=1M\n");
  // The rows share one open adapter, so what a row changes stays for the rows after it. The
  // refusals of disks 0 and 1 therefore stand ahead of the rows that override them.
  struct Case {
    uint8_t target;
    uint32_t override;
    QBX_STATUS status;
    size_t mbrs, reconfigurations;
  } cases[] = {
      {0, 0, 20, 0, 0},                 // signed and in use
      {1, 0, 20, 0, 0},                 // signed, bare
      {1, 1, QBX_STS_OK, 1, 0},         // override: a new table, nothing to reconfigure
      {2, 0, QBX_STS_OK, 1, 0},         // never signed
      {0, 1, QBX_STS_OK, 1, 1},         // override on a disk with partitions: reconfigured after
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("disk " + std::to_string(c.target) + " override " + std::to_string(c.override));
    adapter().clearRequests();
    EXPECT_EQ(initialise(c.target, c.override), c.status);
    EXPECT_EQ(sent(CT_WRITE_MBR).size(), c.mbrs);
    // A refused row logs no MBR write, so there is no first record to look into.
    if (c.mbrs != 0) {
      EXPECT_EQ(sent(CT_WRITE_MBR)[0].words[2], c.target) << "p0 is the disk's slice";
    }
    EXPECT_EQ(sent(CT_RECONFIG).size(), c.reconfigurations);
  }
  // The same call on disk 1 with the override succeeded in the table above, so 145 comes from the
  // job and not from the signature.
  command("start-job mxe0 5 description=3 object=1");
  EXPECT_EQ(initialise(1, 1), 145u) << "a job runs on the disk";
  uint32_t readOnly = 0;
  ASSERT_EQ(openAdapter("mxe0", QBX_ACC_READ_ONLY, &readOnly), QBX_STS_OK);
  // The override is set so that the disk's signature cannot be the reason for the refusal; what is
  // reported is the access the handle was opened with.
  DeviceAddress d{0, 0, 1, 0, 0, 0};
  EXPECT_EQ(QbxInitializeDevice(readOnly, 1, &d, 0), QBX_STS_NEEDS_READ_WRITE);
  QbxCloseAdapter(readOnly);
}

std::string partitionsWithoutDiskSpace(int count) {
  std::string text;
  // Each entry has its own container number, 0 to count - 1, and takes a place in the partition
  // table without a disk extent.
  for (int i = 0; i < count; ++i) text += "  partition none container=" + std::to_string(i) + "\n";
  return text;
}

TEST_F(DiskInitTest, TheAdapterHoldsAtMost256Partitions) {
  open("array-adapter mxe0\n" + partitionsWithoutDiskSpace(256) + "  disk 0:0:0 size=64M signature=0\n");
  // The check gives no status of its own here: a refusal leaves the inner lambda early and
  // QbxCatchStatus turns it into the value compared below.
  auto limit = [&](uint32_t more) {
    return QbxCatchStatus([&]() -> QBX_STATUS {
      CT_CheckPartitionLimit(context_, more);
      return QBX_STS_OK;
    });
  };
  // A full table is still legal: 256 + 0 passes, 256 + 1 is refused with 528.
  EXPECT_EQ(limit(0), QBX_STS_OK);
  EXPECT_EQ(limit(1), 528u);
  adapter().clearRequests();
  EXPECT_EQ(QbxCatchStatus([&]() -> QBX_STATUS {
              CT_AddLevel(context_, 3);
              return QBX_STS_OK;
            }),
            528u);
  EXPECT_TRUE(sent(CT_ADD_LEVEL).empty()) << "refused before the command";
}

// The limit is on the adapter's own table: free space between its
// partitions and the partner adapter's entries are no partitions of it.
TEST_F(DiskInitTest, OnlyThisAdaptersPartitionsCountTowardsTheLimit) {
  const std::string partner = "array-adapter mxe1\n  disk 0:0:0 size=64M\n  container 1 members=0:0:0 size=1M\n";
  // In the second row 254 entries plus the two on the disk make 256, so nothing more fits, however
  // many gaps lie around those two. In the third, 255 own entries leave room for one, although the
  // linked partner has a container as well.
  const struct {
    const char* what;
    int own;
    std::string more;
    bool linkPartner;
    uint32_t fits;  // the most new partitions the limit still lets in
  } cases[] = {
      {"own partitions beside a disk's free space", 256, "  disk 0:0:0 size=64M\n", false, 0},
      {"free space in pieces", 254,
       "  disk 0:0:0 size=64M\n  partition 0:0:0 start=2048 sectors=1024 container=300\n"
       "  partition 0:0:0 start=8192 sectors=1024 container=301\n",
       false, 0},
      {"the partner's container and free space", 255, partner, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    open("array-adapter mxe0\n" + partitionsWithoutDiskSpace(c.own) + c.more);
    uint32_t other = 0;
    if (c.linkPartner) {
      ASSERT_EQ(openAdapter("mxe1", QBX_ACC_READ_WRITE, &other), QBX_STS_OK);
      // The configuration is marked changed after the link is set, so that the limit is not judged
      // on what was known before the partner was there.
      context_->partnerHandle = other;
      CT_MarkConfigChanged(context_);
    }
    auto limit = [&](uint32_t more) {
      return QbxCatchStatus([&]() -> QBX_STATUS {
        CT_CheckPartitionLimit(context_, more);
        return QBX_STS_OK;
      });
    };
    EXPECT_EQ(limit(c.fits), QBX_STS_OK);
    EXPECT_EQ(limit(c.fits + 1), 528u);
    // The link goes before the partner's handle is closed, so the context does not keep a closed
    // handle. TearDown ends this row's scenario for the next open; gtest calls it again after the
    // test, so it must bear a second run.
    context_->partnerHandle = 0;
    if (other != 0) QbxCloseAdapter(other);
    TearDown();
  }
}

}  // namespace
}  // namespace apitest
