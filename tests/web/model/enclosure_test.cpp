// Enclosure warnings under the two application switches, change flags on
// the enclosure's device, and the slots.
#include <gtest/gtest.h>

#include <vector>

#include "model_fixture.h"

namespace {

using modeltest::ModelTest;

class EnclosureTest : public ModelTest {
 protected:
  void SetUp() override {
    device = channel()->NewDevice(KEST_DEVICE_PROCESSOR, 1);
    enclosure = device->Enclosure_P();
    // A fatal failure in SetUp keeps the test body from running, so the tests can use the
    // enclosure without checking it.
    ASSERT_NE(enclosure, nullptr);
  }
  // The two switches are static and outlive the test. Clearing them here turns them off again even
  // when a failed assertion has ended the test early.
  void TearDown() override {
    KestAppLinks_C::ClrNotInstalledFanOK();
    KestAppLinks_C::ClrOneGoodPsu();
  }

  KestDevice_C* device = nullptr;
  KestDevEnclosure_C* enclosure = nullptr;
};

TEST_F(EnclosureTest, WarningsUnderTheApplicationSwitches) {
  struct Case {
    const char* what;
    std::vector<KEST_FAN_STATUS> fans;
    std::vector<KEST_PSU_STATUS> supplies;
    bool fanOK, oneGoodPsu;  // the switches
    bool fanWarning, fanMalfunction, psuWarning, psuMalfunction;
    KEST_PRIMARY_STATUS status;
  };
  // A malfunction raises the warning as well, yet the status goes no further than
  // KEST_STATUS_WARNING. The switches excuse only some states: one supply that is on makes up for
  // a missing one but not for a malfunctioning one, and a missing fan is excused while a
  // malfunctioning fan beside it is not.
  const Case cases[] = {
      {"fan not installed, switch off", {KEST_FAN_NOT_INSTALLED}, {}, false, false, true, false, false, false,
       KEST_STATUS_WARNING},
      {"fan not installed, switch on", {KEST_FAN_NOT_INSTALLED}, {}, true, false, false, false, false, false,
       KEST_STATUS_OPTIMAL},
      {"unknown fan, switch on", {KEST_FAN_UNKNOWN}, {}, true, false, false, false, false, false, KEST_STATUS_OPTIMAL},
      {"malfunctioning fan, switch on", {KEST_FAN_MALFUNCTION, KEST_FAN_NOT_INSTALLED}, {}, true, false, true, true,
       false, false, KEST_STATUS_WARNING},
      {"one supply on, one missing, switch on", {}, {KEST_PSU_OPERATIONAL_ON, KEST_PSU_NOT_INSTALLED}, false, true,
       false, false, false, false, KEST_STATUS_OPTIMAL},
      {"one supply on, one missing, switch off", {}, {KEST_PSU_OPERATIONAL_ON, KEST_PSU_NOT_INSTALLED}, false,
       false, false, false, true, false, KEST_STATUS_WARNING},
      {"a supply switched off, switch off", {}, {KEST_PSU_OPERATIONAL_OFF}, false, false, false, false, true, false,
       KEST_STATUS_WARNING},
      {"malfunction while off, switch on", {}, {KEST_PSU_OPERATIONAL_ON, KEST_PSU_MALFUNCTION_OFF}, false, true,
       false, false, true, true, KEST_STATUS_WARNING},
      {"malfunction while on, switch off", {}, {KEST_PSU_MALFUNCTION_ON}, false, false, false, false, true, true,
       KEST_STATUS_WARNING},
      {"no good supply, switch on", {}, {KEST_PSU_UNKNOWN}, false, true, false, false, true, false,
       KEST_STATUS_WARNING},
      {"everything fine", {KEST_FAN_OPERATIONAL}, {KEST_PSU_OPERATIONAL_ON}, false, false, false, false, false, false,
       KEST_STATUS_OPTIMAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets an enclosure of its own, since fans and supplies would otherwise add up from
    // case to case.
    KestDevice_C* d = channel()->NewDevice(KEST_DEVICE_PROCESSOR, 1);
    KestDevEnclosure_C* e = d->Enclosure_P();
    for (KEST_FAN_STATUS f : c.fans) e->NewFan(f);
    for (KEST_PSU_STATUS p : c.supplies) e->NewPSU(p);
    // Both branches are needed, because a switch keeps its value from the case before.
    if (c.fanOK) {
      KestAppLinks_C::SetNotInstalledFanOK();
    } else {
      KestAppLinks_C::ClrNotInstalledFanOK();
    }
    if (c.oneGoodPsu) {
      KestAppLinks_C::SetOneGoodPsu();
    } else {
      KestAppLinks_C::ClrOneGoodPsu();
    }
    // No case expects this status, so a pass proves that SyncStatus has written its own result
    // over it.
    d->SetStatus(KEST_STATUS_FAILED);
    e->SyncStatus();
    EXPECT_EQ(e->IsFanWarning(), c.fanWarning);
    EXPECT_EQ(e->IsFanMalfunction(), c.fanMalfunction);
    EXPECT_EQ(e->IsPsuWarning(), c.psuWarning);
    EXPECT_EQ(e->IsPsuMalfunction(), c.psuMalfunction);
    EXPECT_FALSE(e->IsTempWarning());
    EXPECT_EQ(d->Status(), c.status);
  }
}

TEST_F(EnclosureTest, ChangesReachTheDeviceOnce) {
  KestTempSensor_C* sensor = enclosure->NewTempSensor(30, KEST_TEMP_NORMAL);
  enclosure->NewTempSensor(31, KEST_TEMP_NORMAL);
  KestFan_C* fan = enclosure->NewFan(KEST_FAN_OPERATIONAL);
  KestPowerSupply_C* supply = enclosure->NewPSU(KEST_PSU_OPERATIONAL_ON);
  enclosure->AllocSlots(2);
  EXPECT_EQ(sensor->Index(), 0u);
  EXPECT_EQ(enclosure->TempSensors()[1]->Index(), 1u);
  EXPECT_EQ(enclosure->GetWorstTemp(), KEST_TEMP_NORMAL);

  enclosure->SyncStatus();
  EXPECT_EQ(device->ChangeFlags(), 0u);  // nothing changed yet

  struct Case {
    const char* what;
    void (*change)(KestDevEnclosure_C*);
    uint32_t flags;
    bool tempWarning;
  };
  // The flags are compared as a whole, so a case also fails when a further bit is set. A critical
  // sensor marks both the temperature and the slot status; a move from 31 to 35 that stays normal
  // marks the temperature alone.
  const Case cases[] = {
      {"a sensor turns critical", [](KestDevEnclosure_C* e) { e->TempSensors()[0]->SetCritical(); },
       KestDevice_C::kTempChange | KestDevice_C::kSlotStatusChange, true},
      {"only the temperature moves", [](KestDevEnclosure_C* e) { e->TempSensors()[1]->SetTemp(35); },
       KestDevice_C::kTempChange, false},
      {"a fan fails", [](KestDevEnclosure_C* e) { e->Fans()[0]->SetMalfunction(); }, KestDevice_C::kFanStatusChange,
       false},
      {"a supply fails", [](KestDevEnclosure_C* e) { e->PowerSupplies()[0]->SetMalfunctionOn(); },
       KestDevice_C::kPsuStatusChange, false},
      {"a drive is inserted", [](KestDevEnclosure_C* e) { e->Slots()[1]->SetDeviceInserted(); },
       KestDevice_C::kSlotStatusChange, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Changes are kept in two places: the enclosure holds the cause, and SyncStatus carries it to
    // the device. Both must be cleared, because with the cause left in place the next SyncStatus
    // would mark the device again.
    enclosure->ClrAllChanges();
    device->ClrStatusChange();
    c.change(enclosure);
    enclosure->SyncStatus();
    EXPECT_EQ(device->ChangeFlags(), c.flags);
    EXPECT_EQ(enclosure->IsTempWarning(), c.tempWarning);
    // Shown once: after the changes are cleared the next pass marks nothing.
    enclosure->ClrAllChanges();
    device->ClrStatusChange();
    enclosure->SyncStatus();
    EXPECT_EQ(device->ChangeFlags(), 0u);
    // Undo, so that each case starts from a healthy enclosure.
    sensor->SetNormal();
    // These calls can raise change flags of their own, which the next case clears before it
    // starts.
    fan->SetOperational();
    supply->SetOperationalOn();
  }
  enclosure->TempSensors()[1]->SetWarning();
  EXPECT_EQ(enclosure->GetWorstTemp(), KEST_TEMP_WARNING);
  sensor->SetCritical();
  // The worst sensor wins whatever its index: sensor 1 is still at warning when sensor 0 turns
  // critical.
  EXPECT_EQ(enclosure->GetWorstTemp(), KEST_TEMP_CRITICAL);
  enclosure->SyncStatus();
  EXPECT_TRUE(device->IsTempStatusChange());
  EXPECT_FALSE(device->IsEncDescriptionChange());
}

TEST_F(EnclosureTest, SlotsHoldDrivesByIndex) {
  KestDevice_C* disk = drive(100);
  disk->SetDeviceAddress(4);
  enclosure->AllocSlots(3);
  enclosure->AddDeviceToSlot(disk, 3);  // equal to the slot count: ignored
  enclosure->SetSlotId(9, 3);
  enclosure->RemoveDeviceFromSlot(3);
  // With 3 slots the valid indexes are 0 to 2, so the three calls above must leave each slot as it
  // was created and the drive without an enclosure.
  for (long i = 0; i < 3; ++i) {
    const KestEnclosureSlot_C* slot = enclosure->Slots()[i];
    EXPECT_EQ(slot->Device_P(), nullptr);
    EXPECT_EQ(slot->Flags(), 0u);
    EXPECT_EQ(slot->SlotId(), KestEnclosureSlot_C::kNoSlotId);
  }
  EXPECT_EQ(disk->Enclosure_P(), nullptr);

  // Adding links both ways: the slot points to the drive and the drive to the enclosure. The slot
  // id is not part of this and takes a second call, here with the drive's address 4.
  enclosure->AddDeviceToSlot(disk, 2);
  enclosure->SetSlotId(disk->DeviceAddress(), 2);
  const KestEnclosureSlot_C* slot = enclosure->Slots()[2];
  EXPECT_EQ(slot->Device_P(), disk);
  EXPECT_TRUE(slot->IsDeviceInserted());
  EXPECT_TRUE(slot->IsDeviceInsertedChange());
  EXPECT_EQ(slot->SlotId(), 4u);
  EXPECT_EQ(disk->Enclosure_P(), enclosure);
  // A drive in a slot has an Enclosure_P too, so a non-null pointer alone does not show that a
  // device exposes the enclosure.
  EXPECT_FALSE(disk->ExposesEnclosure());
  enclosure->RemoveDeviceFromSlot(2);
  EXPECT_FALSE(slot->IsDeviceInserted());

  KestEnclosureSlot_C* flags = enclosure->Slots()[0];
  EXPECT_TRUE(flags->IsPreparedForOperation());
  flags->ClrPreparedForOperation();
  EXPECT_FALSE(flags->IsPreparedForOperation());
  EXPECT_TRUE(flags->IsPreparedForOperationChange());
  EXPECT_FALSE(flags->IsDeviceInsertedChange());
  flags->ClrReadyForInsertOrRemoval();
  // New slots had a flag word of 0 although IsPreparedForOperation was true, so this state is
  // stored inverted: clearing it sets a bit. The two clearing calls together leave 0x6.
  EXPECT_EQ(flags->Flags(), 0x6u);
  EXPECT_FALSE(enclosure->IsSES());
  // The second argument makes the difference: the fixture's device was created with 1, this one
  // with 2.
  EXPECT_TRUE(channel()->NewDevice(KEST_DEVICE_PROCESSOR, 2)->Enclosure_P()->IsSES());
}

}  // namespace
