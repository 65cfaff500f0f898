// Display segments, spare protection, diskset and cluster rules, and the
// legs of nested arrays, on hand-built trees after an UpdateConfig pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model_fixture.h"

namespace {

using modeltest::ModelTest;

struct Piece {
  uint64_t start;
  uint64_t count;
  KEST_SEGMENT_T type;
};

std::vector<Piece> Pieces(const KestDevice_C* device) {
  std::vector<Piece> pieces;
  for (long i = 0; i < static_cast<long>(device->DisplaySegments().NumEntries()); ++i) {
    const KestComputedSegment_C* s = device->DisplaySegments()[i];
    if (!s->IsValid()) break;
    pieces.push_back({s->StartBlock(), s->BlockCount(), s->SegmentType()});
  }
  return pieces;
}

void ExpectPieces(const KestDevice_C* device, const std::vector<Piece>& expected) {
  std::vector<Piece> got = Pieces(device);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].start, expected[i].start);
    EXPECT_EQ(got[i].count, expected[i].count);
    EXPECT_EQ(got[i].type, expected[i].type);
  }
}

TEST_F(ModelTest, DisplaySegmentsCoverTheDriveInBlockOrder) {
  KestDevice_C* disk = drive(1000);
  KestDevice_C* big = drive(2000);
  KestDevice_C* a = controller->NewLogDevice(KEST_RAID0, 128, KEST_DEVICE_DISK);
  a->NewComponent(disk, 300, 100, 0);  // inserted by start, whatever the order of creation
  a->NewComponent(disk, 0, 100, 0);
  system->UpdateConfig();

  ExpectPieces(disk, {{0, 100, KEST_SEG_MEMBER}, {100, 200, KEST_SEG_FREE}, {300, 100, KEST_SEG_MEMBER},
                      {400, 600, KEST_SEG_FREE}});
  EXPECT_EQ(disk->MaxFreeBlocks(), 600u);
  EXPECT_EQ(disk->NumUsedSegs(), 2u);
  EXPECT_TRUE(disk->IsUsed());
  EXPECT_FALSE(big->IsUsed());
  // Shares of the largest drive of the system and of the drive itself.
  EXPECT_EQ(system->LargestPhyDevice(), 2000u);
  const KestComputedSegment_C* last = disk->DisplaySegments()[3];
  EXPECT_DOUBLE_EQ(last->RelativeFraction(), 0.3);
  EXPECT_DOUBLE_EQ(last->FullFraction(), 0.6);
  EXPECT_EQ(disk->DisplaySegments()[0]->Source_P(), disk->Segments()[0]);
  EXPECT_EQ(disk->Segments()[0]->DisplaySeg_P(), disk->DisplaySegments()[0]);

  // A second pass reuses the pool and gives the same pieces.
  const long pool = static_cast<long>(disk->DisplaySegments().NumEntries());
  system->UpdateConfig();
  EXPECT_EQ(static_cast<long>(disk->DisplaySegments().NumEntries()), pool);
  EXPECT_EQ(disk->MaxFreeBlocks(), 600u);
}

TEST_F(ModelTest, ReservedSegmentsLowerTheUsableSize) {
  struct Case {
    const char* what;
    uint64_t start, end;  // reserved counts
    bool startMade, endMade;
    uint64_t usable;
    std::vector<Piece> pieces;
  };
  const Case cases[] = {
      {"64 at the start", 64, 0, true, false, 936, {{0, 64, KEST_SEG_RESERVED}, {64, 936, KEST_SEG_FREE}}},
      {"both ends", 64, 36, true, true, 900,
       {{0, 64, KEST_SEG_RESERVED}, {64, 900, KEST_SEG_FREE}, {964, 36, KEST_SEG_RESERVED}}},
      {"0 and more than the size make none", 0, 1001, false, false, 1000, {{0, 1000, KEST_SEG_FREE}}},
      {"the whole drive", 1000, 0, true, false, 0, {{0, 1000, KEST_SEG_RESERVED}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KestDevice_C* disk = drive(1000, channel(1));
    EXPECT_EQ(disk->NewReservedStartSeg(c.start) != nullptr, c.startMade);
    EXPECT_EQ(disk->NewReservedEndSeg(c.end) != nullptr, c.endMade);
    system->UpdateConfig();
    EXPECT_EQ(disk->UsableSize(), c.usable);
    EXPECT_EQ(disk->NumUsedSegs(), 0u);
    ExpectPieces(disk, c.pieces);
  }
}

TEST_F(ModelTest, OverlappingOrOverlongSegmentsNeitherWrapNorHideFreeSpace) {
  KestDevice_C* disk = drive(1000);
  // Two reserved stretches that together exceed the drive, and an overlap.
  disk->InsertSeg(new KestSegment_C(&manager, disk, nullptr, 0, 700, KEST_SEG_RESERVED));
  disk->InsertSeg(new KestSegment_C(&manager, disk, nullptr, 100, 200, KEST_SEG_RESERVED));
  disk->InsertSeg(new KestSegment_C(&manager, disk, nullptr, 900, 400, KEST_SEG_RESERVED));
  system->UpdateConfig();
  EXPECT_EQ(disk->UsableSize(), 0u);
  ExpectPieces(disk, {{0, 700, KEST_SEG_RESERVED},
                      {100, 200, KEST_SEG_RESERVED},
                      {700, 200, KEST_SEG_FREE},
                      {900, 400, KEST_SEG_RESERVED}});
  EXPECT_EQ(disk->MaxFreeBlocks(), 200u);
}

TEST_F(ModelTest, SparesProtectWhatTheirFreeExtentCanRebuild) {
  struct Case {
    const char* what;
    KEST_LOGICAL_T type;
    uint64_t member;
    uint64_t spareBlocks;
    bool global;
    uint64_t protectionSize;
    bool protectedBySpare;
  };
  const Case cases[] = {
      {"RAID-5 and a 500-block spare", KEST_RAID5, 500, 500, false, 500, true},
      {"RAID-5 and a 499-block spare", KEST_RAID5, 500, 499, false, 500, false},
      {"RAID-1, global spare", KEST_RAID1, 300, 1000, true, 300, true},
      {"RAID-0 is never protected", KEST_RAID0, 500, 5000, false, 0, false},
      {"RAID-0 with a global spare", KEST_RAID0, 500, 5000, true, 0, false},
      {"spanned volume", KEST_SPANNED_VOLUME, 500, 5000, true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KestController_C* ctl = system->NewController();
    KestChannel_C* ch = ctl->NewChannel(KEST_CHANNEL_SCSI);
    auto disk = [&](uint64_t blocks) {
      KestDevice_C* d = ch->NewDevice(KEST_DEVICE_DISK, 0);
      d->SetSize(blocks);
      return d;
    };
    KestDevice_C* a = ctl->NewLogDevice(c.type, 128, KEST_DEVICE_DISK);
    for (int i = 0; i < 3; ++i) a->NewComponent(disk(c.member), 0, c.member, 0);
    KestDevice_C* s = disk(c.spareBlocks);
    if (c.global) {
      s->SetGlobalSpare();
    } else {
      s->AssignSpare(a);
    }
    system->UpdateConfig();
    EXPECT_EQ(a->ProtectionSize(), c.protectionSize);
    EXPECT_EQ(a->IsProtected(), c.protectedBySpare);
    EXPECT_EQ(ctl->SmallestProtectionSize(), c.protectionSize);
    EXPECT_EQ(s->ProtectingSpares().NumEntries(), c.protectedBySpare ? 1u : 0u);
    if (c.protectedBySpare) {
      const KestComputedSegment_C* piece = a->Protection()[0];
      EXPECT_EQ(piece->Host_P(), s);
      ASSERT_EQ(piece->ProtectedDevices().NumEntries(), 1u);
      EXPECT_EQ(piece->ProtectedDevices()[0], a);
    }
  }
}

TEST_F(ModelTest, RaidTenLegsOfFourHundredGiveProtectionSizeFourHundred) {
  KestDevice_C* top = controller->NewLogDevice(KEST_RAID10, 128, KEST_DEVICE_DISK);
  KestDevice_C* legA = array(KEST_RAID1, {drive(400), drive(400)});
  KestDevice_C* legB = array(KEST_RAID1, {drive(400), drive(400)});
  top->NewComponent(legA, 0, 400, 0);
  top->NewComponent(legB, 0, 400, 0);
  top->SetName("Data");
  KestDevice_C* s = spare(400, top);
  system->UpdateConfig();

  EXPECT_EQ(top->ProtectionSize(), 400u);
  EXPECT_EQ(legA->ProtectionSize(), 400u);
  EXPECT_EQ(legB->ProtectionSize(), 400u);
  EXPECT_TRUE(top->IsProtected());
  EXPECT_TRUE(legA->IsProtected());  // the spare can replace a member of either leg
  EXPECT_EQ(s->ProtectingSpares().NumEntries(), 3u);
  // Only the top array is listed as a top array; the legs follow it.
  ASSERT_EQ(controller->TopArrays().NumEntries(), 1u);
  EXPECT_EQ(controller->TopArrays()[0], top);
  EXPECT_EQ(controller->SecArrays().NumEntries(), 2u);
  // Legs without a name take the array's with their position.
  EXPECT_STREQ(legA->Name_P(), "Data:00");
  EXPECT_STREQ(legB->Name_P(), "Data:01");

  // A RAID-0 leg cannot be rebuilt: the walk stops at it.
  KestDevice_C* striped = controller->NewLogDevice(KEST_RAID50, 128, KEST_DEVICE_DISK);
  KestDevice_C* leg0 = array(KEST_RAID0, {drive(300), drive(300)});
  KestDevice_C* leg1 = array(KEST_RAID5, {drive(300), drive(300), drive(300)});
  striped->NewComponent(leg0, 0, 600, 0);
  striped->NewComponent(leg1, 0, 600, 0);
  system->UpdateConfig();
  EXPECT_EQ(striped->ProtectionSize(), 0u);
  EXPECT_EQ(leg1->ProtectionSize(), 0u);
}

TEST_F(ModelTest, DisksetRulesApplyOnlyOnControllersWithClusteredChannels) {
  struct Case {
    const char* what;
    bool clustered;          // the channel (and so the controller) is clustered
    const char* spareSet;    // diskset of the spare (nullptr: none)
    bool spareSetIsSpares;   // that diskset is a spare set
    const char* memberSet;   // diskset of the array's members
    bool covers;
  };
  const Case cases[] = {
      {"no cluster: disksets do not matter", false, "DS1", false, nullptr, true},
      {"cluster: members in no diskset", true, "DS1", false, nullptr, false},
      {"cluster: spare in a spare set", true, "SPARES", true, nullptr, true},
      {"cluster: spare in no diskset", true, nullptr, false, nullptr, true},
      {"cluster: same diskset", true, "DS1", false, "DS1", true},
      {"cluster: another diskset", true, "DS2", false, "DS1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KestController_C* ctl = system->NewController();
    ctl->SetClusterCapable();
    KestChannel_C* ch = ctl->NewChannel(KEST_CHANNEL_SCSI);
    if (c.clustered) ch->SetClustered();
    auto disk = [&](const char* set) {
      KestDevice_C* d = ch->NewDevice(KEST_DEVICE_DISK, 0);
      d->SetSize(500);
      if (set != nullptr) ctl->NewDiskset(set, true)->AddDevice(d);
      return d;
    };
    KestDevice_C* a = ctl->NewLogDevice(KEST_RAID5, 128, KEST_DEVICE_DISK);
    for (int i = 0; i < 3; ++i) a->NewComponent(disk(c.memberSet), 0, 500, 0);
    KestDevice_C* s = disk(c.spareSet);
    if (c.spareSetIsSpares) s->Diskset_P()->SetSpareSet();
    s->AssignSpare(a);
    system->UpdateConfig();
    EXPECT_EQ(ctl->IsAnyChanClustered(), c.clustered);
    EXPECT_EQ(a->IsOnClusteredChan(), c.clustered);
    EXPECT_EQ(a->IsProtected(), c.covers);
  }
}

TEST_F(ModelTest, AnArrayTakesTheDisksetOfItsFirstMemberThatIsNoSpare) {
  KestDiskset_C* one = controller->NewDiskset("one", true);
  KestDiskset_C* two = controller->NewDiskset("two", false);
  KestDevice_C* spareMember = drive(100);
  spareMember->SetSpare();
  two->AddDevice(spareMember);
  KestDevice_C* member = drive(100);
  one->AddDevice(member);
  KestDevice_C* a = array(KEST_RAID1, {spareMember, member});
  EXPECT_EQ(a->GetMyDiskset(), one);
  KestDevice_C* allSpares = array(KEST_RAID1, {spareMember});
  EXPECT_EQ(allSpares->GetMyDiskset(), two);
  KestDevice_C* none = controller->NewLogDevice(KEST_RAID1, 0, KEST_DEVICE_DISK);
  EXPECT_EQ(none->GetMyDiskset(), nullptr);
  // Through a leg.
  KestDevice_C* top = controller->NewLogDevice(KEST_RAID10, 128, KEST_DEVICE_DISK);
  top->NewComponent(a, 0, 100, 0);
  EXPECT_EQ(top->GetMyDiskset(), one);
}

TEST_F(ModelTest, SimpleVolumeBecomesSpannedWithASecondComponent) {
  KestDevice_C* v = controller->NewLogDevice(KEST_SIMPLE_VOLUME, 0, KEST_DEVICE_DISK);
  EXPECT_STREQ(v->Vendor_P(), "VELMORA");
  v->NewComponent(drive(100), 0, 100, 0);
  EXPECT_EQ(v->LogicalType(), KEST_SIMPLE_VOLUME);
  EXPECT_STREQ(v->Product_P(), "Simple Volume");
  v->NewComponent(drive(100), 0, 100, 0);
  EXPECT_EQ(v->LogicalType(), KEST_SPANNED_VOLUME);
  EXPECT_STREQ(v->Product_P(), "Spanned Volume");
}

TEST_F(ModelTest, LegNamesFromTheArrayAndTheirPosition) {
  struct Case {
    const char* what;
    const char* arrayName;
    uint32_t maxNameLength;
    int legs;  // the last leg is checked
    const char* expected;
  };
  const Case cases[] = {
      {"12th leg of a 15-letter name", "ABCDEFGHIJKLMNO", 15, 12, "ABCDEFGHIJKL:11"},
      {"second leg of Data", "Data", 15, 2, "Data:01"},
      {"101st leg has no number", "Data", 15, 101, "Data:"},
      {"a name length below 3 keeps only the suffix", "Data", 2, 1, ":00"},
      {"a long name length still fits the field", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcde", 200, 1,
       "ABCDEFGHIJKLMNOPQRSTUVWXYZab:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    controller->SetMaxNameLength(c.maxNameLength);
    KestDevice_C* top = controller->NewLogDevice(KEST_RAID10, 128, KEST_DEVICE_DISK);
    top->SetName(c.arrayName);
    top->WriteCacheOnBattery();
    top->BuildMethodQuick();
    KestDevice_C* leg = nullptr;
    for (int i = 0; i < c.legs; ++i) leg = top->NewSecondLevelArray(1000, 64);
    EXPECT_STREQ(leg->Name_P(), c.expected);
    EXPECT_EQ(leg->LogicalType(), KEST_RAID1);
    EXPECT_TRUE(leg->IsCreateRequest());
    EXPECT_EQ(leg->Size(), 1000u);
    EXPECT_EQ(leg->WriteCache(), KEST_WRITE_CACHE_ON_BATTERY);
    EXPECT_EQ(leg->BuildMethod(), KestDevice_C::kBuildQuick);
    const KestSegment_C* segment = top->Components()[top->Components().NumEntries() - 1];
    EXPECT_EQ(segment->Host_P(), leg);
    EXPECT_TRUE(segment->IsCreateRequest());
    EXPECT_FALSE(segment->IsStatusChange());
  }
  KestDevice_C* r50 = controller->NewLogDevice(KEST_RAID50, 128, KEST_DEVICE_DISK);
  EXPECT_EQ(r50->NewSecondLevelArray(100, 64)->LogicalType(), KEST_RAID50);
}

TEST_F(ModelTest, DeletingAnArrayLeavesNothingThatPointsAtIt) {
  KestDevice_C* d1 = drive(500);
  KestDevice_C* d2 = drive(500);
  KestDevice_C* a = array(KEST_RAID1, {d1, d2});
  KestDevice_C* shared = spare(1000, a);
  KestDevice_C* b = array(KEST_RAID1, {drive(500), drive(500)});
  shared->AssignSpare(b);
  KestDevice_C* only = spare(1000, a);
  a->NewDeletedSegment(drive(500), 0, 100);
  system->UpdateConfig();
  ASSERT_TRUE(a->IsProtected());
  const uint32_t id = a->ObjectId();

  controller->DeleteLogDevice(a);
  EXPECT_EQ(manager.GetObject(id), nullptr);
  EXPECT_TRUE(only->SpareRelation().IsEmpty());
  EXPECT_FALSE(only->IsSpare());  // an ordinary drive again
  EXPECT_TRUE(shared->IsSpare());  // still serves the other array
  EXPECT_TRUE(d1->Segments().IsEmpty());
  EXPECT_EQ(controller->LogDevices().NumEntries(), 1u);
  for (const KestDevice_C* s : {shared, only}) {
    for (long i = 0; i < static_cast<long>(s->ProtectingSpares().NumEntries()); ++i) {
      EXPECT_NE(s->ProtectingSpares()[i]->ObjectId(), id);
    }
  }
  system->UpdateConfig();
  EXPECT_FALSE(d1->IsUsed());
  EXPECT_TRUE(b->IsProtected());
}

TEST_F(ModelTest, DeletingANestedArrayDeletesItsLegs) {
  KestDevice_C* top = controller->NewLogDevice(KEST_RAID10, 128, KEST_DEVICE_DISK);
  KestDevice_C* leg = top->NewSecondLevelArray(400, 64);
  leg->NewComponent(drive(400), 0, 400, 0);
  const uint32_t legId = leg->ObjectId();
  controller->DeleteLogDevice(top);
  EXPECT_EQ(manager.GetObject(legId), nullptr);
  EXPECT_TRUE(controller->LogDevices().IsEmpty());
}

TEST(ShiftedSizes, AreWidenedBeforeTheShift) {
  EXPECT_EQ(KestWidenShift(0x12345, 20), 0x12345ull << 20);
  EXPECT_EQ(KestWidenShift(0xFFFFFFFFu, 11), 0xFFFFFFFFull << 11);
}

}  // namespace
