// Disk sets on simulated adapters with shared buses: the disk-set FIB and
// its statuses, the list with its side page, serials and dates, the
// cluster bus map and address numbering, the open's cluster step, and the
// disk-set operations.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "clock.h"
#include "storage/ds_operations.h"
#include "storage/ds_transport.h"
#include "storage_fixture.h"

namespace apitest {
namespace {

using namespace qbx;

// mxe0 (node 0x11) has bus 1 on a shared channel; bus 0 is private.
std::string pairScenario(const std::string& sets = "", const std::string& more = "") {
  // Disk and disk-set lines belong to the adapter line above them. That is why sets is placed
  // before the mxe1 line and ends up on mxe0, while more follows it and ends up on mxe1.
  return "array-adapter mxe0 node-id=0x11 channels=2 shared-buses=1\n"
         "  disk 0:0:0 size=1G\n  disk 1:0:0 size=1G\n  disk 1:1:0 size=1G\n  disk 1:2:0 size=1G\n"
         "  disk 1:3:0 size=1G\n" +
         sets + "array-adapter mxe1 node-id=0x22 channels=2 shared-buses=1\n" + more;
}

// n disk sets without members named stem1 .. stemN.
std::string manySets(uint32_t n, const std::string& stem) {
  // Serials run from 0x1001 upwards and are written in decimal, so the first set reads
  // serial=4097. Tests that check a list count on this order.
  std::string text;
  for (uint32_t i = 1; i <= n; ++i) {
    text += "  disk-set " + stem + std::to_string(i) + " serial=" + std::to_string(0x1000 + i) + "\n";
  }
  return text;
}

// Runs on a fake clock, because making a serial sleeps for a second and stamps the current time.
// With the fake one the sleep costs no real time and can be measured. No scenario is opened in
// SetUp: each test that needs one opens its own, and keyOf and createSet work on whichever is
// open.
class DiskSetTest : public StorageTest {
 protected:
  void SetUp() override { clk::install(&clock_); }
  // The base class tears down while the fake clock is still installed. The clock is taken out
  // last, but it must be taken out: clock_ dies with the fixture, and the installed pointer would
  // otherwise outlive it.
  void TearDown() override {
    StorageTest::TearDown();
    clk::install(nullptr);
  }

  // The disk-set FIBs of one sub-command sent since the log was cleared.
  size_t diskSetFibs(uint32_t sub, const char* name = "mxe0") {
    size_t n = 0;
    for (const sim::SimRequestRecord& r : adapter(name).requests()) {
      // A record counts when it is a FIB, its header carries ClusterCommand and its first word is
      // the sub-command. The header is wrapped in a FIB with an empty body because fibCommand
      // takes a whole one.
      if (r.request == QBXCTL_SENDFIB && fibCommand(QbxFib{r.header, {}}) == ClusterCommand && r.words[0] == sub) ++n;
    }
    return n;
  }

  // The node is fixed to 0x11, mxe0's id in the pair scenario, so these addresses do not fit a
  // disk of mxe1.
  static DeviceAddress at(uint8_t bus, uint8_t target) { return DeviceAddress{0, bus, target, 0, 0, 0x11}; }

  // The creator is taken from the open adapter, so a set whose creator is another node needs its
  // key written out, as the search over the local adapters does.
  DiskSetKey keyOf(uint64_t serial) { return DiskSetKey{serial, DS_ContextNodeId(*context_)}; }

  QBX_STATUS createSet(const std::vector<DeviceAddress>& devices, const char* name, DiskSetKey* key) {
    DsCreateRequest r{};
    r.count = static_cast<uint32_t>(devices.size());
    // The count keeps the full number while the copy stops at the array's end. An oversized list
    // thus reaches the operation's own count check without writing past the request.
    for (size_t i = 0; i < devices.size() && i < kDsDisksMax; ++i) r.devices[i] = devices[i];
    std::strncpy(r.name, name, sizeof r.name - 1);
    return QbxDiskSetOperation(handle_, key, DS_OP_CREATE, &r);
  }

  clk::FakeClock clock_;
};

TEST_F(DiskSetTest, AnInputOf472BytesIsSentAnd473IsRefusedBeforeAnyFib) {
  open(pairScenario());
  // One byte more than the limit, so that even the calls with an excessive size name memory that
  // exists.
  uint8_t data[kDsDataMax + 1] = {'h', 'o', 's', 't'};
  adapter().clearRequests();
  EXPECT_EQ(DS_SendReceiveFIB(context_, DS_CMD_SET_HOST_NAME, data, kDsDataMax, nullptr, 0), QBX_STS_OK);
  EXPECT_EQ(diskSetFibs(DS_CMD_SET_HOST_NAME), 1u);
  EXPECT_EQ(DS_SendReceiveFIB(context_, DS_CMD_SET_HOST_NAME, data, kDsDataMax + 1, nullptr, 0), 423u);
  EXPECT_EQ(DS_SendReceiveFIB(context_, DS_CMD_GET_INFO, nullptr, 0, data, kDsDataMax + 1), 423u);
  // The one FIB is the accepted send from before. The oversized input and the oversized reply
  // buffer were both turned away without adding one.
  EXPECT_EQ(diskSetFibs(DS_CMD_SET_HOST_NAME) + diskSetFibs(DS_CMD_GET_INFO), 1u) << "nothing more left";
}

// Both variants' maps of the firmware's disk-set status; the synchronous
// one knows fewer of them.
TEST_F(DiskSetTest, FirmwareStatusesOfBothVariants) {
  // The two columns part at 9, 17 and 24: the plain variant has 582, 459 and 550 for them, the
  // synchronous one falls back to 427. Statuses neither variant knows, such as 2 and 0xFFFF, give
  // 427 in both.
  const struct {
    uint32_t firmware;
    QBX_STATUS plain, synchronous;
  } rows[] = {{1, 1, 1},       {7, 12, 12},     {9, 582, 427},   {12, 426, 426}, {17, 459, 427}, {19, 536, 536},
              {21, 537, 537},  {22, 538, 538},  {23, 539, 539},  {24, 550, 427}, {2, 427, 427},  {0xFFFF, 427, 427}};
  for (const auto& r : rows) {
    EXPECT_EQ(DS_FirmwareStatus(r.firmware, false), r.plain) << r.firmware;
    EXPECT_EQ(DS_FirmwareStatus(r.firmware, true), r.synchronous) << r.firmware;
  }
}

TEST_F(DiskSetTest, TheAdaptersStatusReachesTheCallerWithItsReply) {
  open(pairScenario("  disk-set alpha serial=0x77 members=1:0:0\n"));
  // With count=1 the failure hits one request, so the second query succeeds. Status 24 arrives as
  // 550, the plain variant's value; the synchronous map would have made it 427.
  command("fail mxe0 ds=11 status=24 count=1");
  DiskSetInfo info;
  DiskSetKey key = keyOf(0x77);
  EXPECT_EQ(QbxGetDiskSetInfo(handle_, &key, &info), 550u);
  EXPECT_EQ(QbxGetDiskSetInfo(handle_, &key, &info), QBX_STS_OK);
  EXPECT_STREQ(info.name, "alpha");
  EXPECT_EQ(info.attachState, kDsAttached);
  EXPECT_EQ(info.channelKind, kDsChannelShared);
  // The synchronous send has no way to the adapter on this system.
  EXPECT_EQ(QbxCatchStatus([&] { return DS_SendReceiveSynchFIB(context_, DS_CMD_GET_INFO, nullptr, 0, nullptr, 0); }),
            QBX_STS_NOT_IMPLEMENTED);
}

TEST_F(DiskSetTest, SixteenSetsComeInTheReplyAndSeventeenOnTheSidePage) {
  // 16 and 17 lie on either side of the change from reply to side page. Checking the first and the
  // last entry shows a list that was cut or shifted there: for 17 the last serial must be 0x1011.
  for (uint32_t n : {16u, 17u, 64u}) {
    open(pairScenario(manySets(n, "set")));
    DiskSetListEntry list[kDsListEntries];
    uint32_t count = 0;
    ASSERT_EQ(DS_ListDiskSets(context_, list, &count), QBX_STS_OK) << n;
    ASSERT_EQ(count, n);
    EXPECT_EQ(list[0].key.serial, 0x1001u) << n;
    EXPECT_EQ(list[n - 1].key.serial, 0x1000u + n) << n;
    EXPECT_EQ(list[n - 1].key.creatorNode, 0x11u) << n;
    // The next round opens a new scenario, so this handle is closed by hand. It is set to 0 so
    // that the closed handle is not used again.
    QbxCloseAdapter(handle_);
    handle_ = 0;
  }
}

TEST_F(DiskSetTest, SerialsCarryTheTimeAndTheirYearsUnpackAroundTheCentury) {
  // 2024-03-05 06:07:08 UTC; the serial is made of the local time.
  clock_.set(1709618828);
  // The local time is read before the serial is made, since making it moves the clock on by a
  // second. The fields compared below therefore show that the stamp holds the time before the
  // sleep.
  std::tm t = clk::localNow();
  int64_t before = clock_.monotonicMilliseconds();
  uint64_t serial = DS_MakeSerial();
  EXPECT_EQ(clock_.monotonicMilliseconds() - before, 1000) << "one second asleep";
  EXPECT_EQ(serial & 0xFFFF, 170u << 8 | 192u) << "the generic OEM's mark";
  DiskSetDate date = DS_UnpackStamp(serial);
  EXPECT_EQ(date.year, 1900 + t.tm_year);
  EXPECT_EQ(date.month, t.tm_mon + 1);
  EXPECT_EQ(date.day, t.tm_mday);
  EXPECT_EQ(date.hour, t.tm_hour);
  EXPECT_EQ(date.minute, t.tm_min);
  EXPECT_EQ(date.second, t.tm_sec);
  // The sleep is what keeps two serials made in a row apart: the second call finds the clock a
  // second later.
  EXPECT_NE(DS_MakeSerial(), serial);
  // The year sits in the byte from bit 24 as two digits. 96 is read as 2096 and 97 as 1997, so the
  // turn lies between these two.
  EXPECT_EQ(DS_UnpackStamp(uint64_t{96} << 24).year, 2096);
  EXPECT_EQ(DS_UnpackStamp(uint64_t{97} << 24).year, 1997);
}

TEST_F(DiskSetTest, TheBusMapNumbersAddressesBothWays) {
  open("array-adapter mxe0 channels=3 bus-map=5,255,7\n");
  // One entry more than the adapter has buses. The count goes in as the room in the array and
  // comes back as the number of buses, 3, which leaves map[3] to show how an unfilled entry looks.
  ClusterBusEntry map[4];
  uint32_t count = 4;
  char text[64] = {};
  ASSERT_EQ(QbxGetClusterInfo(handle_, text, nullptr, nullptr, &count, map), QBX_STS_OK);
  EXPECT_EQ(count, 3u);
  EXPECT_STREQ(text, "mxe0");
  EXPECT_EQ(map[0].bytes[0], 5u);
  EXPECT_EQ(map[3].bytes[0], 0xFFu) << "an entry the reply leaves reads all ones";
  EXPECT_EQ(map[3].bytes[7], 0xFFu);
  // Local bus 0 maps to 5 and bus 2 to 7. Bus 1 holds 255 and so has no cluster number, and bus 3
  // lies past the map; both give 433. The way back searches the map by value: 7 is found at index
  // 2, 5 at index 0, and 6 nowhere. The translated column is compared on success alone.
  const struct {
    bool toCluster;
    uint8_t bus;
    QBX_STATUS status;
    uint8_t translated;
  } rows[] = {{true, 0, 1, 5}, {true, 2, 1, 7}, {true, 1, 433, 0}, {true, 3, 433, 0},
              {false, 7, 1, 2}, {false, 5, 1, 0}, {false, 6, 433, 0}};
  for (const auto& r : rows) {
    DeviceAddress in{0, r.bus, 3, 0, 0, 0x11}, out{};
    QBX_STATUS status = r.toCluster ? QbxLocalToClusterDeviceAddress(handle_, &in, &out)
                                    : QbxClusterToLocalDeviceAddress(handle_, &in, &out);
    EXPECT_EQ(status, r.status) << int(r.bus);
    if (status == QBX_STS_OK) {
      EXPECT_EQ(out.bus, r.translated) << int(r.bus);
      EXPECT_EQ(out.target, 3u);
    }
  }
}

// A bus count beyond what device ids can address is bounded at the open,
// so that no table sized by it outgrows memory.
TEST_F(DiskSetTest, AHugeBusCountIsBoundedAtTheOpen) {
  open("array-adapter mxe0 channels=3 bus-count=0xFFFFFFFF bus-map=5,255,7\n");
  EXPECT_EQ(context_->systemInfo.busCount, kQbxBusesMax);
  DeviceAddress in{0, 0, 3, 0, 0, 0x11}, out{};
  // Bounding the bus count must leave the map itself usable, so bus 0 still translates to 5.
  ASSERT_EQ(QbxLocalToClusterDeviceAddress(handle_, &in, &out), QBX_STS_OK);
  EXPECT_EQ(out.bus, 5u);
  in.bus = 60;
  EXPECT_EQ(QbxLocalToClusterDeviceAddress(handle_, &in, &out), 433u) << "beyond the bus map the adapter gives";
  StorageDeviceInfo info;
  DeviceAddress far{0, 64, 0, 0, 0, 0x11};
  EXPECT_EQ(QbxGetStorageDeviceInfo(handle_, 0, &far, &info), 36u);
}

TEST_F(DiskSetTest, AClusteredAdapterOpensOnlyWhereClusteringIsAllowed) {
  // Mode 1 is refused by itself, mode 2 only together with cluster-enable=1, so mxe0 and mxe2 fail
  // and mxe1 opens.
  start("array-adapter mxe0 cluster-mode=1\narray-adapter mxe1 cluster-mode=2\n"
        "array-adapter mxe2 cluster-mode=2 cluster-enable=1\n");
  // The switches hold for the whole process. They are reset here against leftovers of an earlier
  // test and again at the end, because the permission granted below would otherwise stay on for
  // later tests.
  QbxResetProcessSwitches();
  QbxDisableAifThreads();
  uint32_t handle = 0;
  EXPECT_EQ(openAdapter("mxe0", QBX_ACC_READ_WRITE, &handle), QBX_STS_CLUSTERING_NOT_SUPPORTED);
  EXPECT_EQ(openAdapter("mxe2", QBX_ACC_READ_WRITE, &handle), QBX_STS_CLUSTERING_NOT_SUPPORTED);
  ASSERT_EQ(openAdapter("mxe1", QBX_ACC_READ_WRITE, &handle), QBX_STS_OK) << "mode 2 without clustering enabled";
  EXPECT_FALSE(DS_ClusterSupported(handle));
  QbxCloseAdapter(handle);
  QbxAllowClusterOnAnyHostOs();
  ASSERT_EQ(openAdapter("mxe0", QBX_ACC_READ_WRITE, &handle), QBX_STS_OK);
  EXPECT_TRUE(DS_ClusterSupported(handle));
  QbxCloseAdapter(handle);
  QbxResetProcessSwitches();
  // Handle 0 belongs to no open adapter; the question is answered with false rather than with an
  // error.
  EXPECT_FALSE(DS_ClusterSupported(0));
}

// A disk set the partner owns: its attach state is the partner's view, 0
// when the partner cannot tell.
TEST_F(DiskSetTest, APartnersDiskSetShowsThePartnersView) {
  // Both adapters list a set with serial 0x88 and creator 0x11, so one key finds it on either
  // side. The owner 0x22 is mxe1's node, which makes mxe1 the one to ask about the attach state.
  open(pairScenario("  disk-set beta serial=0x88 owner=0x22 members=1:1:0\n",
                    "  disk-set beta serial=0x88 creator=0x11 attached=no\n"));
  uint32_t partner = 0;
  ASSERT_EQ(openAdapter("mxe1", QBX_ACC_READ_WRITE, &partner), QBX_STS_OK);
  DiskSetKey key = keyOf(0x88);
  DiskSetInfo info;
  ASSERT_EQ(QbxGetDiskSetInfo(handle_, &key, &info), QBX_STS_OK);
  EXPECT_EQ(info.attachState, kDsNotAttached) << "no partner linked";
  context_->partnerHandle = partner;
  ASSERT_EQ(QbxGetDiskSetInfo(handle_, &key, &info), QBX_STS_OK);
  EXPECT_EQ(info.ownerNode, 0x22u);
  EXPECT_EQ(info.attachState, kDsNotAttached) << "the partner's view";
  // The failure is set on mxe1 alone and without a count. This adapter's own query still works, so
  // the call succeeds and just the attach state falls to 0.
  command("fail mxe1 ds=11 status=7");
  ASSERT_EQ(QbxGetDiskSetInfo(handle_, &key, &info), QBX_STS_OK);
  EXPECT_EQ(info.attachState, 0u) << "the partner's view could not be read";
  // Unlinked before the close, so that the context is not left with a handle that no longer
  // exists.
  context_->partnerHandle = 0;
  QbxCloseAdapter(partner);
}

// A change of a disk set the partner owns is made there, and this adapter
// hears of it.
TEST_F(DiskSetTest, AChangeOfThePartnersDiskSetIsMadeByThePartner) {
  // Both sides know beta under the same key, so the two names can be compared afterwards to see
  // where the rename was carried out.
  open(pairScenario("  disk-set beta serial=0x88 owner=0x22 members=1:1:0\n",
                    "  disk 1:1:0 size=1G\n  disk-set beta serial=0x88 creator=0x11 members=1:1:0\n"));
  uint32_t partner = 0;
  ASSERT_EQ(openAdapter("mxe1", QBX_ACC_READ_WRITE, &partner), QBX_STS_OK);
  context_->partnerHandle = partner;
  DiskSetKey key = keyOf(0x88);
  DsRenameRequest rename{0, "theirs"};
  ASSERT_EQ(QbxDiskSetOperation(handle_, &key, DS_OP_RENAME, &rename), QBX_STS_OK);
  // The new name shows on the partner alone. This adapter keeps the old one and receives a single
  // notice in its place.
  EXPECT_EQ(adapter("mxe1").diskSets()[0].name, "theirs");
  EXPECT_EQ(adapter("mxe0").diskSets()[0].name, "beta");
  EXPECT_EQ(adapter("mxe0").diskSetNotices(), std::vector<uint32_t>{4});
  // A third node's disk set is refused.
  command("fail mxe1 ds=11 status=7");
  // Without the link, the owner 0x22 is neither this adapter nor a partner that can be asked, so
  // the rename that worked above now ends in 434.
  context_->partnerHandle = 0;
  EXPECT_EQ(QbxDiskSetOperation(handle_, &key, DS_OP_RENAME, &rename), 434u);
  QbxCloseAdapter(partner);
}

TEST_F(DiskSetTest, CreationChecksItsDisksAndTheNumberOfSets) {
  // Thirty sets plus alpha make 31, which leaves room for exactly one more before the limit of 32.
  open(pairScenario(manySets(30, "s") + "  disk-set alpha serial=0x77 members=1:0:0\n"));
  DiskSetKey key{};
  // The list repeats one address that can be used, as the creation of gamma with 1:1:0 shows
  // later, so it is the length that brings the refusal.
  std::vector<DeviceAddress> tooMany(kDsDisksMax + 1, at(1, 1));
  EXPECT_EQ(createSet(tooMany, "x", &key), 24u);
  // The disk already in use stands second, so checking the first disk alone would miss it.
  EXPECT_EQ(createSet({at(1, 1), at(1, 0)}, "x", &key), 428u) << "1:0:0 is in alpha";
  EXPECT_EQ(createSet({at(0, 0)}, "x", &key), 510u) << "bus 0 is private";
  EXPECT_EQ(createSet({at(1, 1)}, "alpha", &key), 511u);
  adapter().clearRequests();
  // The 32nd disk set is made: two serials a second apart, one disk
  // created with, one added.
  int64_t before = clock_.monotonicMilliseconds();
  ASSERT_EQ(createSet({at(1, 1), at(1, 2)}, "gamma", &key), QBX_STS_OK);
  EXPECT_EQ(clock_.monotonicMilliseconds() - before, 2000);
  EXPECT_NE(key.serial, 0u);
  EXPECT_EQ(key.creatorNode, 0x11u);
  EXPECT_EQ(diskSetFibs(DS_CMD_CREATE), 1u);
  EXPECT_EQ(diskSetFibs(DS_CMD_ADD_DISK), 1u);
  ASSERT_EQ(adapter().diskSets().size(), 32u);
  const sim::SimDiskSet& made = adapter().diskSets().back();
  EXPECT_EQ(made.name, "gamma");
  EXPECT_EQ(made.members.size(), 2u);
  DiskSetInfo info;
  ASSERT_EQ(QbxGetDiskSetInfo(handle_, &key, &info), QBX_STS_OK);
  EXPECT_EQ(info.memberCount, 2u);
  EXPECT_EQ(info.created.year, DS_UnpackStamp(key.serial).year);
  // The 33rd is refused before anything is sent.
  adapter().clearRequests();
  // 1:3:0 is on the shared bus and in no set, and the name is new, so nothing but the number of
  // sets is left to refuse.
  EXPECT_EQ(createSet({at(1, 3)}, "delta", &key), 519u);
  EXPECT_EQ(diskSetFibs(DS_CMD_CREATE), 0u);
}

TEST_F(DiskSetTest, RemovingEveryDiskIsRefusedAndOneFewerProceeds) {
  open(pairScenario("  disk-set alpha serial=0x77 members=1:0:0,1:1:0\n"));
  DiskSetKey key = keyOf(0x77);
  // The request names both members. It must fail as a whole: had the first disk been taken out
  // before the check, the set would be left with one member.
  DsRemoveRequest all{};
  all.count = 2;
  all.devices[0] = at(1, 0);
  all.devices[1] = at(1, 1);
  EXPECT_EQ(QbxDiskSetOperation(handle_, &key, DS_OP_REMOVE_DISKS, &all), 439u);
  EXPECT_EQ(adapter().diskSets()[0].members.size(), 2u);
  DsRemoveRequest one{};
  one.count = 1;
  one.devices[0] = at(1, 1);
  ASSERT_EQ(QbxDiskSetOperation(handle_, &key, DS_OP_REMOVE_DISKS, &one), QBX_STS_OK);
  // The request also carries the result back. It starts out zeroed, so 0 means that no bit was set
  // for the disk.
  EXPECT_EQ(one.resultBits, 0u);
  ASSERT_EQ(adapter().diskSets()[0].members.size(), 1u);
  EXPECT_EQ(adapter().diskSets()[0].members[0].target, 0u);
  // Adding it back: the count limit and a disk already in a set.
  DsAddRequest add{};
  add.count = 1;
  // 1:0:0 never left alpha and is refused with 428, while 1:1:0, removed a moment ago, can be
  // added again.
  add.devices[0] = at(1, 0);
  EXPECT_EQ(QbxDiskSetOperation(handle_, &key, DS_OP_ADD_DISKS, &add), 428u);
  add.devices[0] = at(1, 1);
  ASSERT_EQ(QbxDiskSetOperation(handle_, &key, DS_OP_ADD_DISKS, &add), QBX_STS_OK);
  EXPECT_EQ(adapter().diskSets()[0].members.size(), 2u);
}

TEST_F(DiskSetTest, DeletingASharedSetThatHoldsContainersNeedsTheUnconditionalSwitch) {
  open(pairScenario("  disk-set alpha serial=0x77 members=1:0:0\n  container 1 members=1:0:0\n"));
  DiskSetKey key = keyOf(0x77);
  // Neither switch is set. The same request is used again at the end, where it succeeds because
  // that set holds no containers.
  DsDeleteRequest plain{0, 0};
  adapter().clearRequests();
  EXPECT_EQ(QbxDiskSetOperation(handle_, &key, DS_OP_DELETE, &plain), 534u);
  EXPECT_EQ(adapter().diskSets().size(), 1u);
  EXPECT_EQ(diskSetFibs(DS_CMD_DETACH) + diskSetFibs(DS_CMD_DELETE), 0u) << "nothing changed";
  // The refusal has to come before any container is touched, so the container must still be there
  // along with the set.
  EXPECT_NE(adapter().containers().size(), 0u);
  // Unconditionally: the containers leave the host, the disk set is
  // detached and deleted.
  DsDeleteRequest unconditional{1, 0};
  // The first field set to 1 is the unconditional switch. One detach and one delete show that a
  // shared, attached set is let go before it is deleted.
  ASSERT_EQ(QbxDiskSetOperation(handle_, &key, DS_OP_DELETE, &unconditional), QBX_STS_OK);
  EXPECT_EQ(diskSetFibs(DS_CMD_DETACH), 1u);
  EXPECT_EQ(diskSetFibs(DS_CMD_DELETE), 1u);
  EXPECT_TRUE(adapter().diskSets().empty());
  // An empty disk set goes at once.
  DiskSetKey empty{};
  // The key starts as zeros and is filled in by the creation, which makes it usable for the delete
  // that follows.
  ASSERT_EQ(createSet({at(1, 2)}, "empty", &empty), QBX_STS_OK);
  ASSERT_EQ(QbxDiskSetOperation(handle_, &empty, DS_OP_DELETE, &plain), QBX_STS_OK);
  EXPECT_TRUE(adapter().diskSets().empty());
}

TEST_F(DiskSetTest, OwnershipMovesAndTheDispatcherRefusesWhatItCannotRun) {
  // The set starts without an owner and detached, and the steps must run in this order: take,
  // attach, detach, release. Each test of a refusal sits at the point where the state forbids the
  // operation.
  open(pairScenario("  disk-set alpha serial=0x77 members=1:0:0 owner=none attached=no\n"));
  DiskSetKey key = keyOf(0x77);
  DsOwnershipRequest take{0, 0, 0};
  ASSERT_EQ(QbxDiskSetOperation(handle_, &key, DS_OP_TAKE, &take), QBX_STS_OK);
  EXPECT_FALSE(adapter().diskSets()[0].ownerless);
  EXPECT_EQ(adapter().diskSets()[0].generation, 2u);
  ASSERT_EQ(QbxDiskSetOperation(handle_, &key, DS_OP_ATTACH, nullptr), QBX_STS_OK);
  EXPECT_TRUE(adapter().diskSets()[0].attached);
  DsOwnershipRequest release{0, 0, 0};
  // An attached set cannot be given up. The same request passes once the detach in between has
  // been done.
  EXPECT_EQ(QbxDiskSetOperation(handle_, &key, DS_OP_RELEASE, &release), 451u) << "still attached";
  ASSERT_EQ(QbxDiskSetOperation(handle_, &key, DS_OP_DETACH, nullptr), QBX_STS_OK);
  ASSERT_EQ(QbxDiskSetOperation(handle_, &key, DS_OP_RELEASE, &release), QBX_STS_OK);
  EXPECT_TRUE(adapter().diskSets()[0].ownerless);
  DsRenameRequest rename{0, "omega"};
  EXPECT_EQ(QbxDiskSetOperation(handle_, &key, DS_OP_RENAME, &rename), 434u) << "owned by nobody";
  // The rename refused a moment ago goes through unchanged after the set is taken, so ownership
  // was the only obstacle.
  ASSERT_EQ(QbxDiskSetOperation(handle_, &key, DS_OP_TAKE, &take), QBX_STS_OK);
  ASSERT_EQ(QbxDiskSetOperation(handle_, &key, DS_OP_RENAME, &rename), QBX_STS_OK);
  EXPECT_EQ(adapter().diskSets()[0].name, "omega");
  // DS_OP_NONE is a known number with nothing to run, and 15 is no valid number, hence two
  // different statuses. A null request is refused for the take, whereas attach and detach above
  // accept it.
  EXPECT_EQ(QbxDiskSetOperation(handle_, &key, DS_OP_NONE, &take), QBX_STS_NOT_IMPLEMENTED);
  EXPECT_EQ(QbxDiskSetOperation(handle_, &key, 15, &take), QBX_STS_BAD_PARAMETER);
  EXPECT_EQ(QbxDiskSetOperation(handle_, &key, DS_OP_TAKE, nullptr), QBX_STS_BAD_PARAMETER);
  DiskSetKey unknown = keyOf(0x99);
  EXPECT_EQ(QbxDiskSetOperation(handle_, &unknown, DS_OP_ATTACH, nullptr), 425u);
}

// Initialising a disk set's disks writes each member's own table: the MBR
// write names the member's slice, on a shared bus as on a private one.
TEST_F(DiskSetTest, EveryPathThatInitialisesMembersWritesTheirOwnTables) {
  // No disk carries a table yet; 0:2:0's packed id (2) is the slice of
  // 1:1:0, its bus 1 neighbours' ids (128 up) are no slice at all.
  const std::string disks =
      "array-adapter mxe0 node-id=0x11 channels=2 shared-buses=1\n"
      "  disk 0:0:0 size=1G signature=0\n  disk 1:0:0 size=1G signature=0\n  disk 1:1:0 size=1G signature=0\n"
      "  disk 1:2:0 size=1G signature=0\n  disk 1:3:0 size=1G signature=0\n  disk 0:2:0 size=1G signature=0\n"
      "  disk-set alpha serial=0x77 members=1:0:0,1:1:0\n"
      "  disk-set private serial=0x78 shared=no members=0:2:0\n";
  // Each row runs on a freshly opened scenario in which no disk has a signature, so the disks that
  // carry one afterwards are those the operation initialised.
  const struct {
    const char* what;
    // The table is built before any scenario is open. The lambdas therefore capture nothing and
    // receive the handle and the node id when their row runs.
    std::function<QBX_STATUS(uint32_t handle, uint64_t node)> run;
    std::vector<std::string> written;
  } cases[] = {
      {"create", [](uint32_t handle, uint64_t node) {
         DsCreateRequest r{};
         r.initialise = 1;
         r.count = 2;
         r.devices[0] = at(1, 2);
         r.devices[1] = at(1, 3);
         std::strncpy(r.name, "gamma", sizeof r.name - 1);
         DiskSetKey key{};
         (void)node;
         return QbxDiskSetOperation(handle, &key, DS_OP_CREATE, &r);
       }, {"1:2:0", "1:3:0"}},
      {"add", [](uint32_t handle, uint64_t node) {
         DsAddRequest r{};
         r.initialise = 1;
         r.count = 1;
         r.devices[0] = at(1, 2);
         DiskSetKey key{0x77, node};
         return QbxDiskSetOperation(handle, &key, DS_OP_ADD_DISKS, &r);
       }, {"1:2:0"}},
      {"remove", [](uint32_t handle, uint64_t node) {
         DsRemoveRequest r{};
         r.initialise = 1;
         r.count = 1;
         r.devices[0] = at(1, 1);
         DiskSetKey key{0x77, node};
         return QbxDiskSetOperation(handle, &key, DS_OP_REMOVE_DISKS, &r);
       }, {"1:1:0"}},
      {"delete with its containers", [](uint32_t handle, uint64_t node) {
         // The first switch stays off and the second is on. The row uses the private set, whose
         // member's bus is 0, to cover the unshared case beside the shared ones.
         DsDeleteRequest r{0, 1};
         DiskSetKey key{0x78, node};
         return QbxDiskSetOperation(handle, &key, DS_OP_DELETE, &r);
       }, {"0:2:0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    open(disks);
    EXPECT_EQ(c.run(handle_, DS_ContextNodeId(*context_)), QBX_STS_OK);
    // The list is built in the order in which the adapter holds its disks, so the expected names
    // of a row have to stand in that order too.
    std::vector<std::string> written;
    for (const sim::SimDisk& d : adapter().disks()) {
      if (d.signature == 0x21956)
        written.push_back(std::to_string(d.bus) + ":" + std::to_string(d.target) + ":" + std::to_string(d.lun));
    }
    EXPECT_EQ(written, c.written) << "the members' tables and no other";
    // Ends this row's scenario but leaves the fake clock installed, which this class's own
    // TearDown would take away before the remaining rows.
    StorageTest::TearDown();
  }
}

// A new name is read as far as its terminator: one that ends right before
// memory that cannot be read is taken whole, and nothing behind it.
TEST_F(DiskSetTest, ANameIsReadOnlyUpToItsEnd) {
  open(pairScenario("  disk-set alpha serial=0x77 members=1:0:0\n"));
  const long page = sysconf(_SC_PAGESIZE);
  // Two pages are mapped and the second is made unreadable, so a read past the first page's end
  // faults instead of going unnoticed.
  void* pages = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  ASSERT_EQ(mprotect(static_cast<char*>(pages) + page, page, PROT_NONE), 0);
  // Three bytes before the boundary leave room for 'a', 'b' and the terminator, which becomes the
  // last readable byte. A copy of a fixed length would run into the protected page.
  char* name = static_cast<char*>(pages) + page - 3;
  std::memcpy(name, "ab", 3);
  DiskSetKey key = keyOf(0x77);
  EXPECT_EQ(QbxSetDiskSetInfo(handle_, &key, name, 0), QBX_STS_OK);
  EXPECT_EQ(adapter().diskSets()[0].name, "ab");
  munmap(pages, 2 * page);
  // A name of 40 characters keeps its first 31.
  const std::string longName(40, 'n');
  EXPECT_EQ(QbxSetDiskSetInfo(handle_, &key, longName.c_str(), 0), QBX_STS_OK);
  EXPECT_EQ(adapter().diskSets()[0].name, std::string(31, 'n'));
}

// A stripe set's members move to hidden numbers; the disk set lists the
// set, not them.
TEST_F(DiskSetTest, HiddenMembersOfASecondaryContainerAreNotTheDiskSetsOwn) {
  open(pairScenario("  disk-set alpha serial=0x77 members=1:0:0,1:1:0\n"
                    "  container 0 type=volume members=1:0:0 size=4M\n"
                    "  container 1 type=volume members=1:1:0 size=4M\n"));
  // Each source is a volume on its own member of alpha, so both belonged to the disk set before
  // they were combined.
  QbxContainerId sources[2] = {idOf(0), idOf(1)};
  QbxContainerId set{};
  ASSERT_EQ(CT_GenerateSecondary(handle_, &set, 2, "set", 2, sources, 0), QBX_STS_OK);
  std::vector<uint8_t> info;
  ASSERT_EQ(infoOf(63, info), QBX_STS_OK) << "a member at 63";
  ASSERT_EQ(infoOf(62, info), QBX_STS_OK) << "a member at 62";
  // The flag makes no difference here: in either setting the new set is listed once, and the
  // members at 63 and 62 do not appear.
  for (bool all : {false, true}) {
    uint32_t count = 0;
    QbxContainerId ids[kDsDisksMax];
    ASSERT_EQ(DS_GetDiskSetContainers(context_, keyOf(0x77), &count, ids, all), QBX_STS_OK);
    std::vector<uint32_t> numbers;
    for (uint32_t i = 0; i < count; ++i) numbers.push_back(ids[i].containerNumber);
    EXPECT_EQ(numbers, std::vector<uint32_t>{set.containerNumber}) << all;
  }
}

TEST_F(DiskSetTest, EveryLocalAdapterIsAskedInTurn) {
  // The set is on mxe1 alone, so the search has to go past the open mxe0. The key called none
  // differs from it just in the serial.
  open(pairScenario("", "  disk-set far serial=0x55\n"));
  DiskSetKey far{0x55, 0x22}, none{0x56, 0x22};
  uint32_t found = 0;
  EXPECT_EQ(QbxFindAdapterByDiskSet(&far, &found), QBX_STS_OK);
  // Adapters are counted from 0, so mxe1 is number 1.
  EXPECT_EQ(found, 1u);
  EXPECT_EQ(QbxFindAdapterByDiskSet(&none, &found), 425u);
  ASSERT_EQ(QbxBroadcastHostName(), QBX_STS_OK);
  EXPECT_FALSE(adapter("mxe0").hostName().empty());
  EXPECT_EQ(adapter("mxe1").hostName(), adapter("mxe0").hostName());
  EXPECT_EQ(QbxHandleTableCount(), 1u) << "only the fixture's adapter stays open";
}

TEST_F(DiskSetTest, TheDefaultLabelIsTheFirstFreeNumberOfTheStem) {
  char text[32];
  uint32_t size = sizeof text;
  // With no name taken the first label is number 1, with Untitled-1 taken it is 2. When all 64 are
  // taken there is none left, which gives 424 and an empty text.
  const struct {
    uint32_t taken;
    QBX_STATUS status;
    const char* label;
  } rows[] = {{0, 1, "Untitled-1"}, {1, 1, "Untitled-2"}, {64, 424, ""}};
  for (const auto& r : rows) {
    open(pairScenario(manySets(r.taken, "Untitled-")));
    // The size is passed by pointer and may be changed by the call, and the text would keep the
    // previous label, so both are set afresh for each row.
    size = sizeof text;
    std::memset(text, 0, sizeof text);
    EXPECT_EQ(QbxGetDefaultDiskSetLabel(handle_, &size, text), r.status) << r.taken;
    EXPECT_STREQ(text, r.label);
    QbxCloseAdapter(handle_);
    handle_ = 0;
  }
  open(pairScenario());
  // The label Untitled-1 with its terminator would just fit into 11 bytes. The call refuses all
  // the same, because it asks for the stem's 9 characters plus 3, which is 12.
  size = 11;
  EXPECT_EQ(QbxGetDefaultDiskSetLabel(handle_, &size, text), QBX_STS_BUFFER_TOO_SMALL) << "the stem and 3 do not fit";
}

}  // namespace
}  // namespace apitest
