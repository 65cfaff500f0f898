// Controllers, channels, batteries and disksets.
#include <gtest/gtest.h>

#include <string>

#include "model_fixture.h"

namespace {

using modeltest::ModelTest;

TEST_F(ModelTest, ANewControllerAndItsFamilies) {
  EXPECT_EQ(controller->CtlrFlags(), 0x61A0u);
  EXPECT_TRUE(controller->IsGlobalSpares());
  EXPECT_TRUE(controller->IsDedicatedSpares());
  EXPECT_TRUE(controller->HasAlarm());
  EXPECT_TRUE(controller->IsCacheSupport());
  EXPECT_TRUE(controller->CanLimitCapacity());
  EXPECT_TRUE(controller->IsSmartSupported());
  EXPECT_TRUE(controller->AreSparesSupported());
  EXPECT_TRUE(controller->IsContainer());
  EXPECT_EQ(controller->BuildCaps(), 7u);
  EXPECT_EQ(controller->MinSpareSize(), 2048u);
  EXPECT_EQ(controller->MinArraySize(), 20480u);
  EXPECT_EQ(controller->CountLimit(), 64u);
  EXPECT_EQ(controller->SecondCountLimit(), 30u);
  EXPECT_EQ(controller->AlignmentExponent(), 7u);
  EXPECT_EQ(controller->MaxTopArrays(), 24u);
  EXPECT_EQ(controller->Location(), 0xFFu);
  EXPECT_EQ(controller->ControllerNum(), 0u);
  // Controllers are numbered from 0 in the order the system creates them, so the fixture's own is
  // 0 and the next one is 1.
  EXPECT_EQ(system->NewController()->ControllerNum(), 1u);

  KestController_C* kyrrin = system->NewController();
  // Choosing this family takes dedicated spares away and lowers the second count limit from 30 to
  // 1. The family set below gets the same limit but keeps dedicated spares.
  kyrrin->SetKyrrin();
  EXPECT_TRUE(kyrrin->IsKyrrin());
  EXPECT_FALSE(kyrrin->IsDedicatedSpares());
  EXPECT_EQ(kyrrin->SecondCountLimit(), 1u);
  KestController_C* ventrail = system->NewController();
  ventrail->SetVentrail();
  EXPECT_TRUE(ventrail->IsDedicatedSpares());
  EXPECT_EQ(ventrail->SecondCountLimit(), 1u);
  ventrail->ClrGlobalSpares();
  ventrail->ClrDedicatedSpares();
  EXPECT_FALSE(ventrail->AreSparesSupported());
}

TEST_F(ModelTest, ControllerTextsAreCutToTheirFields) {
  controller->SetText(KestController_C::kModelText, "A model name longer than twenty");
  controller->SetText(KestController_C::kIdentifierText, "ffffffff");
  // The version texts lie in a row from kVersion1Text, and Version_P counts them from 0, so this
  // one is read back as Version_P(3).
  controller->SetText(static_cast<KestController_C::Text>(KestController_C::kVersion1Text + 3), "2.1");
  EXPECT_STREQ(controller->Model_P(), "A model name longer");  // 19 characters
  EXPECT_STREQ(controller->Identifier_P(), "ffffffff");
  EXPECT_STREQ(controller->Version_P(3), "2.1");
  // A version that was not set is an empty string, while an index past the last one gives null, so
  // a caller must be ready for both.
  EXPECT_STREQ(controller->Version_P(0), "");
  EXPECT_EQ(controller->Version_P(4), nullptr);
  EXPECT_FALSE(controller->IsVendorSet());
  controller->SetText(KestController_C::kVendorText, "Vendor");
  EXPECT_TRUE(controller->IsVendorSet());
}

TEST_F(ModelTest, ChannelsTheirSpeedsAndTheSerialList) {
  // The rates are multiples of 1048576: 0x30002 gives 300 * 1048576 = 314572800. The type 0x7 has
  // no speed of its own and answers 0 for width and rate instead of failing.
  struct Case {
    uint32_t type;
    uint32_t width;
    uint64_t rate;
    bool serial, sataOrSas;
  };
  const Case cases[] = {
      {0x0, 8, 5242880, false, false},        {0x41, 16, 671088640, false, false},
      {0x10002, 16, 139460608, false, false}, {0x20000, 1, 104857600, true, false},
      {0x30002, 1, 314572800, true, true},    {0x40002, 1, 1048576000, true, false},
      {0x50001, 1, 314572800, true, true},    {0x7, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.type);
    KestChannel_C* ch = controller->NewChannel(static_cast<KEST_CHANNEL_T>(c.type));
    EXPECT_EQ(ch->BusWidth(), c.width);
    EXPECT_EQ(ch->MaxTransferRate(), c.rate);
    EXPECT_EQ(ch->IsSerial(), c.serial);
    EXPECT_EQ(ch->IsSATAorSAS(), c.sataOrSas);
    EXPECT_EQ(ch->HostId(), 7u);
  }

  KestController_C* sata = system->NewController();
  KestChannel_C* first = sata->NewChannel(static_cast<KEST_CHANNEL_T>(0x30001));
  sata->NewChannel(static_cast<KEST_CHANNEL_T>(0x30001));
  KestChannel_C* third = sata->NewChannel(static_cast<KEST_CHANNEL_T>(0x30001));
  // A device on a later serial channel appears in two lists: its own channel's Devices and the
  // first channel's SerialDevices. The first channel therefore counts 2, its own device and the
  // third channel's, while the third counts 1.
  first->NewDevice(KEST_DEVICE_DISK, 0);
  KestDevice_C* device = third->NewDevice(KEST_DEVICE_DISK, 0);
  EXPECT_EQ(third->ChannelNum(), 2u);
  ASSERT_EQ(third->Devices().NumEntries(), 1u);
  ASSERT_EQ(first->SerialDevices().NumEntries(), 1u);
  EXPECT_EQ(first->SerialDevices()[0], device);
  EXPECT_EQ(first->NumDevices(), 2u);
  EXPECT_EQ(third->NumDevices(), 1u);
}

TEST_F(ModelTest, ClusteringFollowsTheControllersCapability) {
  KestChannel_C* ch = channel();
  ch->SetClustered();
  EXPECT_FALSE(ch->IsClustered());
  controller->SetClusterCapable();
  ch->SetClustered();
  EXPECT_TRUE(ch->IsClustered());
  controller->ClrClusterCapable();
  // Taking the capability from the controller is enough; nothing is cleared on the channel itself.
  EXPECT_FALSE(ch->IsClustered());

  ch->SetIOPaused();
  EXPECT_EQ(ch->Status(), KEST_STATUS_WARNING);
  ch->ClrIOPaused();
  EXPECT_EQ(ch->Status(), KEST_STATUS_OPTIMAL);
  EXPECT_FALSE(ch->IsIOPaused());
}

TEST_F(ModelTest, DevicesSortByAddressAndLun) {
  KestChannel_C* ch = channel();
  auto add = [&](uint32_t address, uint32_t lun) {
    KestDevice_C* d = ch->NewDevice(KEST_DEVICE_DISK, 0);
    // kNoAddress is not passed on, so the sort meets a device whose address was never set.
    if (address != KestDevice_C::kNoAddress) d->SetDeviceAddress(address);
    d->SetLun(lun);
    return d;
  };
  KestDevice_C* none = add(KestDevice_C::kNoAddress, 0);
  KestDevice_C* d5 = add(5, 0);
  KestDevice_C* d2l1 = add(2, 1);
  KestDevice_C* d2 = add(2, 0);
  ch->SortById();
  // The address decides first and the LUN breaks a tie: (2,0), (2,1), (5,0). The device without an
  // address was added first and must still end last.
  const KestDevice_C* expected[] = {d2, d2l1, d5, none};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ch->Devices()[i], expected[i]) << i;
}

TEST_F(ModelTest, CapabilitiesBatteryAndDisksets) {
  controller->SetRaidCapability(KEST_RAID10, 4, 16);
  controller->SetRaidCapability(KEST_RAID10, 2, 32);
  controller->SetRaidCapability(KEST_LOGICAL_NONE, 1, 1);
  // Two calls for one level leave one entry, which holds the 2 and 32 of the later call, and
  // KEST_LOGICAL_NONE adds none.
  ASSERT_EQ(controller->RaidCapabilities().NumEntries(), 1u);
  EXPECT_EQ(controller->GetRaidCapability(KEST_RAID10)->firstCount, 2u);
  EXPECT_EQ(controller->GetRaidCapability(KEST_RAID10)->secondCount, 32u);
  EXPECT_EQ(controller->GetRaidCapability(KEST_RAID5), nullptr);

  KestBattery_C& battery = controller->Battery();
  EXPECT_FALSE(battery.IsInstalled());
  battery.SetNotSupported();
  EXPECT_FALSE(controller->IsBatteryChange());  // unchanged
  battery.SetCharging();
  battery.SetFullCapacity(100);
  battery.SetFullCapacity(100);
  EXPECT_TRUE(battery.IsInstalled());
  EXPECT_EQ(battery.ChangeFlags(), KEST_BATTERY_STATUS_CHANGE | KEST_BATTERY_FULL_CAPACITY_CHANGE);
  EXPECT_TRUE(controller->IsBatteryChange());
  battery.ClrChange();
  battery.SetNotInstalled();
  EXPECT_FALSE(battery.IsInstalled());

  KestDiskset_C* set = controller->NewDiskset("a diskset name of 25 char", false);
  EXPECT_STREQ(set->Name_P(), "a diskset name of 2");
  // The stored name is cut to 19 characters, so this name meets the existing diskset and no second
  // one is made. The true given here does not change ownership, as IsOwned below shows.
  EXPECT_EQ(controller->NewDiskset("a diskset name of 2", true), set);
  EXPECT_EQ(controller->GetDiskset("a diskset name of 25 char"), set);  // compared as stored
  EXPECT_FALSE(set->IsOwned());

  // A drive that only names the diskset loses it with the diskset.
  KestDevice_C* listed = drive(100);
  KestDevice_C* named = drive(100);
  set->AddDevice(listed);
  set->AddDevice(listed);
  EXPECT_EQ(set->Devices().NumEntries(), 1u);
  // Naming the set links the drive to it without entering the drive in the set's list, which still
  // holds one entry.
  named->SetDiskset("a diskset name of 2");
  EXPECT_EQ(named->Diskset_P(), set);
  EXPECT_EQ(set->Devices().NumEntries(), 1u);
  // The second drive is not in the set's list, so clearing the listed drives alone would leave it
  // pointing to a diskset that is gone. The set must not be used after this call.
  controller->DelDiskset(set);
  EXPECT_EQ(listed->Diskset_P(), nullptr);
  EXPECT_EQ(named->Diskset_P(), nullptr);
  EXPECT_TRUE(controller->Disksets().IsEmpty());
}

}  // namespace
