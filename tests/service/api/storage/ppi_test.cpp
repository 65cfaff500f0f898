// The missing-disk list from the simulated adapter's table of expected
// disks.
#include <gtest/gtest.h>

#include "storage_fixture.h"

namespace apitest {
namespace {

using namespace qbx;

class PpiTest : public StorageTest {
 protected:
  std::vector<uint32_t> missingDevices() {
    EXPECT_EQ(CT_GetMissingDiskList(context_), QBX_STS_OK);
    std::vector<uint32_t> devices;
    for (const PpiEntry& e : CT_MissingDisks(context_)) devices.push_back(e.device);
    return devices;
  }
};

TEST_F(PpiTest, MissingDisksOnceEachSortedWithoutTheOnesThatCameBack) {
  open("array-adapter mxe0\n  disk 0:0:0 size=1M\n  disk 0:1:0 size=1M\n"
       "  ppi none\n"                        // no device
       "  ppi 0:5:0\n"                       // missing
       "  ppi 0:5:0\n"                       // the same disk again
       "  ppi 0:1:0\n"                       // plugged in again: it answers
       "  ppi 0:2:0 missing=no\n"            // not missing
       "  ppi 0:6:0 kind=2 group=2\n"        // a kind not reported opens a group of two
       "  ppi 0:7:0\n"                       //   skipped with it
       "  ppi 0:3:0 kind=3\n");              // a missing hot spare
  EXPECT_EQ(missingDevices(), (std::vector<uint32_t>{3, 5})) << "by device id";
}

TEST_F(PpiTest, ATableOfUnknownDevicesGivesAnEmptyList) {
  open("array-adapter mxe0\n  disk 0:0:0 size=1M\n  ppi none\n  ppi none\n");
  EXPECT_TRUE(missingDevices().empty());
}

TEST_F(PpiTest, TheTableIsReadAgainOnlyWhenItsAgeChanged) {
  open("array-adapter mxe0 ppi-age=4\n  disk 0:0:0 size=1M\n  ppi 0:3:0\n");
  adapter().clearRequests();
  EXPECT_EQ(missingDevices(), (std::vector<uint32_t>{3}));
  EXPECT_EQ(sent(CT_GET_PPI_HEADER).size(), 1u);
  EXPECT_TRUE(sent(CT_GET_PPI_TABLE).empty()) << "the open read it at age 4";
  command("set mxe0 ppi-age=5");
  EXPECT_EQ(missingDevices(), (std::vector<uint32_t>{3}));
  EXPECT_EQ(sent(CT_GET_PPI_TABLE).size(), 1u);
}

}  // namespace
}  // namespace apitest
