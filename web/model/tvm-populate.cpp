// Populate: the whole tree of one system from the service's four lists.
// The physical list gives the controllers and channels, then the devices
// (through the physical relations to their channels), then the enclosures;
// the logical list gives, controller by controller, the arrays, extended
// arrays, their segments and spares, and the migration layouts. The job
// list gives the tasks. A configuration change reported meanwhile discards
// the tree and starts again.
#include <cstdio>
#include <string>
#include <vector>

#include "channel.h"
#include "controller.h"
#include "device.h"
#include "diskset.h"
#include "enclosure.h"
#include "intra-process-mutex.h"
#include "kest-debug.h"
#include "kest-system.h"
#include "model-lists.h"
#include "segment.h"
#include "tvm-handler.h"
#include "tvm-records.h"
#include "tvm-status.h"

namespace {

using tvmstatus::GetArrayStatus;
using tvmstatus::GetBatteryStatus;
using tvmstatus::GetDriveStatus;
using tvmstatus::GetExtArrayStatus;
using tvmstatus::GetSegmentStatus;

// The record's family byte.
constexpr uint8_t kFamilyKyrrin = 11;
constexpr uint8_t kFamilyVentrail = 1;
// Device classes that make a device: a disk, the other SCSI kinds and 31.
constexpr uint16_t kDiskClass = 0;
bool IsKnownClass(uint16_t c) { return c <= 11 || c == 31; }
// The enclosure kind of an enclosure processor found through the service.
constexpr int kSafteEnclosure = 0x1;
// Array RAID codes (u32 at 55) and extended-array codes (u32 at 150).
constexpr uint32_t kSkippedExtArray = 19;  // u32 at 51
// The type a cache query names.
constexpr uint32_t kArrayComponent = 6;
constexpr uint32_t kExtArrayComponent = 12;
// Extended-array migration byte that marks the layout being left.
constexpr uint8_t kLeavingLayout = 1;

// Maps an array record's RAID code to the model's type. Code 9 needs the drive count as well: one
// drive gives a simple volume, two or more a spanned one. A count of 0 does not get this far,
// because arrays() skips such records. Codes without a case fall to 0x80000000.
KEST_LOGICAL_T ArrayTypeOf(uint32_t code, uint32_t drives) {
  switch (code) {
    case 1: return KEST_RAID0;
    case 3: return KEST_RAID1;
    case 8: return KEST_RAID5;
    case 9: return drives == 1 ? KEST_SIMPLE_VOLUME : KEST_SPANNED_VOLUME;
    case 0xFE: return static_cast<KEST_LOGICAL_T>(0x8000);
    default: return static_cast<KEST_LOGICAL_T>(0x80000000u);
  }
}

// Extended arrays have a code set of their own, so the two mappers are not interchangeable: 8 is
// RAID 5 in ArrayTypeOf but has no match here. Codes 13 to 17 all collapse into one RAID volume
// type, and the exact code is not kept.
KEST_LOGICAL_T ExtArrayTypeOf(uint32_t code) {
  if (code == 6) return KEST_RAID10;
  if (code == 7) return KEST_RAID50;
  if (code >= 13 && code <= 17) return KEST_RAID_VOLUME;
  if (code == 0xFE) return static_cast<KEST_LOGICAL_T>(0x8000);
  return static_cast<KEST_LOGICAL_T>(0x80000000u);
}

KEST_CHANNEL_T ChannelTypeOf(uint16_t bus) {
  // Indexed directly by the record's bus type, so position matters and a new entry may only go at
  // the end. There are 16 entries: bus 8 gives 3, bus 15 gives 0x30001, and 16 or above fails the
  // bound check and gives 0.
  static const uint32_t kTypes[] = {0,     0,   0x10001, 0x10001, 0x20000, 0, 2, 0,
                                    3,     4,   0,       8,       9,       0x11, 0x21, 0x30001};
  return static_cast<KEST_CHANNEL_T>(bus < sizeof kTypes / sizeof kTypes[0] ? kTypes[bus] : 0);
}

// Migration bytes that let an array or extended array into the tree. 0 means no migration is under
// way; 2 and 3 are kept as the migration role. Anything else, including kLeavingLayout (1), makes
// the caller skip the record.
bool IsRole(uint8_t migration) { return migration == 0 || migration == 2 || migration == 3; }

// Gives the digits without a prefix; callers write the "0x" themselves. A 32-bit value needs at
// most eight digits, so 16 bytes are enough.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

// Reads ten bytes from the offset: three 16-bit numbers at +0, +2 and +4, then a 32-bit build at
// +6. Values 5, 2, 0 and 1234 become "5.2 - 0 (Build #1234)".
std::string VersionText(const KestTvmRecord_C& r, size_t at) {
  char text[96];
  std::snprintf(text, sizeof text, "%ld.%ld - %ld (Build #%ld)", static_cast<long>(r.U16(at)),
                static_cast<long>(r.U16(at + 2)), static_cast<long>(r.U16(at + 4)), static_cast<long>(r.U32(at + 6)));
  return text;
}

// The index counts from kVersion1Text, so the four version texts must stay consecutive in the
// enum. A first number of 0xFFFF marks a version that is not there, and its text is then left
// unset.
void SetVersion(KestController_C* c, uint32_t index, const KestTvmRecord_C& r, size_t at) {
  if (r.U16(at) == 0xFFFF) return;
  c->SetText(static_cast<KestController_C::Text>(KestController_C::kVersion1Text + index), VersionText(r, at).c_str());
}

// One policy byte carries two independent settings: the high half is the read cache, the low half
// the write cache. 0x24 turns both on; 0x15 turns reading off and lets writing depend on the
// battery. A half with an unlisted value leaves that setting of the device as it was.
void SetCacheFromPolicy(KestDevice_C* device, uint8_t policy) {
  switch (policy & 0xF0) {
    case 0x10: device->ReadCacheOff(); break;
    case 0x20: device->ReadCacheOn(); break;
    default: break;
  }
  switch (policy & 0x0F) {
    case 3: device->WriteCacheOff(); break;
    case 4: device->WriteCacheOn(); break;
    case 5: device->WriteCacheOnBattery(); break;
    default: break;
  }
}

// One build of one system.
class Builder {
 public:
  // Keeps a reference to the connection and a plain pointer to the system and owns neither, so
  // both must outlive the builder. Populate makes a fresh one for each attempt, which resets
  // current_ and result_.
  Builder(TVMConnection& c, KestSystem_C* system) : c_(c), system_(system) {}

  uint32_t Run();

 private:
  void physicalPass();
  void devicePass();
  void enclosurePass();
  void logicalPass(KestController_C* controller);

  void newController(const _component_list* n);
  void GetControllerDetails(KestController_C* controller, const KestTvmRecord_C& r);
  KestChannel_C* GetChannelType(KestController_C* controller, const KestTvmRecord_C& r);
  KestDevice_C* GetOtherDeviceType(KestChannel_C* channel, const KestTvmRecord_C& r);
  void fillDevice(KestDevice_C* device, const KestTvmRecord_C& r);
  void GetEnclosure(KestChannel_C* channel, KestDevice_C* device, const KestTvmRecord_C& r);
  KestDevice_C* GetArrayType(KestController_C* controller, const _component_list* n);
  bool ExtArrayIsOnController(uint32_t controllerIndex, uint32_t arrayIndex);
  KestDevice_C* GetExtArrayType(KestController_C* controller, const _component_list* n);
  void GetComponents(KestController_C* controller, const _component_list* n);
  void GetComponentArrays(KestController_C* controller, KestDevice_C* device, uint32_t arrayIndex);
  void GetMorphComponents(KestController_C* controller);
  KestDevice_C* GetSpare(KestController_C* controller, const _component_list* n);

  void arrays(KestController_C* controller, bool& morph);
  void extArrays(KestController_C* controller, bool& morph);
  void partsAndSpares(KestController_C* controller);
  void readCache(KestDevice_C* device, uint32_t index, uint32_t type);
  // The channel (of any controller) a physical node hangs from.
  KestChannel_C* channelOf(const _component_list* n, const KestTvmRecord_C& r, bool matchNumber);
  // A GetLogInfo that checks the array lies on the controller, through its
  // first member's disk.
  bool onController(uint32_t memberIndex, uint32_t controllerIndex, bool& known);

  TVMConnection& c_;
  KestSystem_C* system_;
  // The controller made last by physicalPass. Channel records carry no controller of their own
  // here, so this is what ties them to one.
  KestController_C* current_ = nullptr;
  // Turns to failed at the first query that matters and is not set back, while the build goes on,
  // so the caller can get a partly filled tree together with a failure.
  uint32_t result_ = KEST_HANDLER_OK;
};

// The order is fixed. Devices and enclosures look up channels made by physicalPass, and the
// logical pass looks up disks made by devicePass.
uint32_t Builder::Run() {
  physicalPass();
  devicePass();
  enclosurePass();
  KestForEach(system_->Controllers(), [this](KestController_C* controller) { logicalPass(controller); });
  return result_;
}

// ---- physical side ---------------------------------------------------------

void Builder::physicalPass() {
  // Depends on list order: a channel goes to the nearest controller before it in the list. With
  // controller A, channel, channel, controller B, channel, A gets two channels and B one.
  for (_component_list* n = c_.m_physCompList; n != nullptr; n = n->next) {
    const KestTvmRecord_C r(n->record);
    switch (r.Type()) {
      case kTvmSystem:
        system_->SetName(r.Text(10, sizeof(SystemComponentRecord::hostName)).c_str());
        c_.GetNotifierConfig(system_);
        break;
      case kTvmController:
        newController(n);
        break;
      case kTvmChannel: {
        // A channel listed ahead of the first controller has nothing to hang from and is dropped.
        if (current_ == nullptr) break;
        KestChannel_C* channel = GetChannelType(current_, r);
        channel->SetHostId(r.U8(channelinfo::kNumber));
        auto* info = new KestTVMChanInfo_C();
        // The handle kept here is what channelOf later looks for in the physical relations. A
        // channel without this info is passed over there, and its devices would not be shown.
        info->handle = r.Handle();
        channel->Attach(info);
        if (r.U8(channelinfo::kClustered) != 0) {
          // One clustered channel is enough to mark the whole controller as cluster capable. The
          // channel's own mark decides in devicePass whether its disks go into disksets.
          current_->SetClusterCapable();
          channel->SetClustered();
        }
        break;
      }
      default:
        break;
    }
  }
}

// Makes a controller from its record. The family must be set before GetControllerDetails runs,
// since that method branches on it, and current_ changes last, once the controller is complete.
void Builder::newController(const _component_list* n) {
  const KestTvmRecord_C r(n->record);
  KestController_C* c = system_->NewController();
  const uint8_t family = r.U8(tvmfield::kCtlrFamily);
  if (family == kFamilyKyrrin) {
    c->SetKyrrin();
    c->ClrBuildCapClear();
    c->ClrBuildCapQuick();
  } else if (family == kFamilyVentrail) {
    c->SetVentrail();
    c->ClrCanLimitCapacity();
    c->ClrBuildCapNormal();
    c->ClrBuildCapQuick();
    // The SMART bit is consulted for this family alone; the other two branches leave the setting
    // as NewController made it.
    if ((r.U32(tvmfield::kCtlrSmartBits) & 0x20) == 0) c->SetNoSmart();
  } else {
    c->SetContainer();
  }
  c->SetText(KestController_C::kVendorText, r.Text(tvmfield::kCtlrVendor, 16).c_str());
  c->SetText(KestController_C::kModelText, r.Text(tvmfield::kCtlrModel, 20).c_str());
  c->SetText(KestController_C::kIdentifierText, r.Text(tvmfield::kCtlrIdentifier, 32).c_str());
  // KB to bytes, widened before the shift: 131072 KB becomes 134217728 bytes, and 4194304 KB would
  // already overflow 32 bits.
  c->SetMemorySize(KestWidenShift(r.U32(adapterinfo::kCacheKb), 10));
  // Stripe limits are doubled just as the array stripes are, from KB to 512-byte blocks, so that
  // they can be compared: 64 becomes 128.
  c->SetMinStripe(static_cast<uint32_t>(r.U16(adapterinfo::kStripeMin)) * 2);
  c->SetMaxStripe(static_cast<uint32_t>(r.U16(adapterinfo::kStripeMax)) * 2);
  // Provisional: GetChannelType sets this back to 0 when a parallel channel of this controller
  // turns up.
  c->SetReportedCount(r.U32(tvmfield::kCtlrReportedCount));
  c->SetLocation(r.U8(tvmfield::kCtlrLocation));
  auto* info = new KestTVMCtrlInfo_C();
  // The component index identifies the controller in later ownership checks: onController compares
  // it with the owner of a member's disk.
  info->index = n->index;
  info->family = family;
  c->Attach(info);
  // The field is signed, and the casts carry its sign into 64 bits: 0xFFFFFFFF becomes
  // 0xFFFFFFFFFFFFFFFF, not 4294967295.
  c->SetSecondSize(static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(r.U32(tvmfield::kCtlrSecondSize)))));
  GetControllerDetails(c, r);
  // Bit 0x8 says whether there is a battery at all. Without it the state byte is not read; with
  // it, inactive is the starting state that GetBatteryStatus then works from.
  if ((r.U32(adapterinfo::kBatteryBits) & 0x8) == 0) {
    c->Battery().SetNotInstalled();
    c->Battery().SetNotSupported();
  } else {
    c->Battery().SetInactive();
    GetBatteryStatus(c, r.U8(adapterinfo::kBatteryState), r);
  }
  // Bit 0x1 is the presence of an alarm, bit 0x2 whether it is enabled. The second counts only
  // together with the first: a value of 2 gives no alarm and not enabled.
  const uint32_t alarm = r.U32(adapterinfo::kAlarmBits);
  if ((alarm & 0x1) == 0) {
    c->ClrHasAlarm();
    c->ClrAlarmEnabled();
  } else {
    c->SetHasAlarm();
    if ((alarm & 0x2) != 0) c->SetAlarmEnabled();
    else c->ClrAlarmEnabled();
  }
  current_ = c;
}

void Builder::GetControllerDetails(KestController_C* c, const KestTvmRecord_C& r) {
  if (c->IsContainer()) {
    const uint16_t bus = r.U16(tvmfield::kCtlrHostBusType);
    // A reference into the controller, so the chain below writes straight to it. Record values 1
    // and 9 both become 1, 2 to 6 stay, 7 becomes 8 and 8 becomes 10. Values above 9 match no
    // branch and leave the word untouched.
    uint32_t& busType = c->HostBus().words[0];
    if (bus == 0) busType = 0;
    else if (bus == 1 || bus == 9) busType = 1;
    else if (bus >= 2 && bus <= 6) busType = bus;
    else if (bus == 7) busType = 8;
    else if (bus == 8) busType = 10;
    c->HostBus().words[1] = r.U32(tvmfield::kCtlrHostBusWord);
    SetVersion(c, 0, r, tvmfield::kCtlrVersion1);
    SetVersion(c, 1, r, tvmfield::kCtlrVersion2);
    SetVersion(c, 2, r, tvmfield::kCtlrVersion3);
  } else if (c->IsVentrail()) {
    SetVersion(c, 1, r, tvmfield::kCtlrVersion2);
    SetVersion(c, 2, r, tvmfield::kCtlrVersion3);
  } else if (c->IsKyrrin()) {
    // This family reports its version as ready text rather than numbers, so it bypasses SetVersion
    // and its 0xFFFF check. It lands in the same second slot that the other families use.
    c->SetText(static_cast<KestController_C::Text>(KestController_C::kVersion1Text + 1),
               r.Text(tvmfield::kCtlrKyrrinVersion, 32).c_str());
  }
  char pair[48];
  std::snprintf(pair, sizeof pair, "%ld.%ld", static_cast<long>(r.U16(adapterinfo::kVersionMajor)),
                static_cast<long>(r.U16(adapterinfo::kVersionMinor)));
  // The fourth version slot is filled for all three families with a plain pair such as "4.2".
  c->SetText(static_cast<KestController_C::Text>(KestController_C::kVersion1Text + 3), pair);

  // Capabilities: the level, its option bits and the most members.
  const uint32_t caps = r.U32(adapterinfo::kRaidCapabilities);
  const uint32_t battery = r.U32(adapterinfo::kBatteryBits);
  const uint32_t options = r.U32(adapterinfo::kOptionBits);
  // The word of capabilities says which levels exist, while the battery and option words supply
  // each level's flags. A capability word of 0x21 has bits 0 and 5 set and so gives RAID 0 and
  // RAID 10.
  auto bit = [](uint32_t word, int n) { return (word & (1u << n)) != 0; };
  auto add = [&](KEST_LOGICAL_T level, uint32_t most, uint32_t opts) { c->SetRaidCapability(level, opts, most); };
  if (bit(caps, 0)) {
    // The flag a source bit turns into differs by level, so these expressions cannot be shared:
    // battery bit 0 gives 1 here, 2 for RAID 1, 0x20 for RAID 5, 0x200 for RAID 10 and 0x400 for
    // RAID 50.
    add(KEST_RAID0, r.U8(tvmfield::kCtlrMaxRaid0),
        (bit(battery, 0) ? 1u : 0u) | (bit(options, 0) ? 0x20u : 0u) | (bit(options, 1) ? 0x200u : 0u));
  }
  if (bit(caps, 1)) {
    // The member limit is fixed at 2 for a mirror; the other RAID levels read theirs from the
    // record.
    add(KEST_RAID1, 2,
        (bit(battery, 0) ? 2u : 0u) | (bit(options, 2) ? 1u : 0u) | (bit(options, 3) ? 0x20u : 0u) |
            (bit(options, 4) ? 0x200u : 0u));
  }
  if (bit(caps, 5)) {
    add(KEST_RAID10, r.U8(tvmfield::kCtlrMaxRaid10),
        (bit(battery, 0) ? 0x200u : 0u) | (bit(options, 7) ? 1u : 0u) | (bit(options, 8) ? 0x20u : 0u));
  }
  if (bit(caps, 4)) {
    // With battery bit 0 and option bit 6 set and option bit 5 clear, the flags come to 0x20 |
    // 0x200 = 0x220.
    add(KEST_RAID5, r.U8(tvmfield::kCtlrMaxRaid5),
        (bit(battery, 0) ? 0x20u : 0u) | (bit(options, 5) ? 1u : 0u) | (bit(options, 6) ? 0x200u : 0u));
  }
  if (bit(caps, 6)) {
    add(KEST_RAID50, r.U8(tvmfield::kCtlrMaxRaid0),
        (bit(battery, 0) ? 0x400u : 0u) | (bit(options, 9) ? 1u : 0u) | (bit(options, 10) ? 0x20u : 0u) |
            (bit(options, 11) ? 0x200u : 0u));
  }
  if (bit(caps, 7)) {
    // A simple volume has one member by definition, and battery bit 1 grants its three flags
    // together or not at all. The spanned volume is offered only when the controller reports a
    // non-zero limit for it.
    add(KEST_SIMPLE_VOLUME, 1, bit(battery, 1) ? 0x221u : 0u);
    if (r.U8(tvmfield::kCtlrMaxVolume) != 0) add(KEST_SPANNED_VOLUME, r.U8(tvmfield::kCtlrMaxVolume), 0);
  }
  // Four separate capability bits lead to the same level, so they are tested together and the
  // level is added once.
  if (bit(caps, 8) || bit(caps, 9) || bit(caps, 11) || bit(caps, 12))
    add(KEST_RAID_VOLUME, r.U8(tvmfield::kCtlrMaxVolume), 0);
  if ((r.U32(adapterinfo::kFeatureBits) & 0x2000) == 0) c->ClrCacheSupport();
}

// Can change the controller as well as add to it: one channel with a bus type from 1 to 14 clears
// the reported count, whatever the other channels are. Types 0 and 15 upwards leave it alone.
KestChannel_C* Builder::GetChannelType(KestController_C* controller, const KestTvmRecord_C& r) {
  const uint16_t bus = r.U16(channelinfo::kBusType);
  // A parallel channel: the count the controller reports is no port count.
  if (bus >= 1 && bus <= 14) controller->SetReportedCount(0);
  return controller->NewChannel(ChannelTypeOf(bus));
}

// Fills the fields that disks and other devices have in common; what applies to disks alone is
// added by devicePass afterwards.
void Builder::fillDevice(KestDevice_C* d, const KestTvmRecord_C& r) {
  d->SetDeviceAddress(r.U16(deviceinfo::kTarget));
  d->SetVendor(r.Text(deviceinfo::kVendor, 9).c_str());
  d->SetProduct(r.Text(deviceinfo::kProduct, 17).c_str());
  d->SetRevision(r.Text(deviceinfo::kRevision, 5).c_str());
  // The service reports the size in MiB: 2048 blocks each, in 64 bits.
  d->SetSize(KestWidenShift(r.U32(deviceinfo::kSizeMb), 11));
  // The usable size is a separate field taken as it is, without the shift used for the size above,
  // and so can be smaller than the full size.
  d->SetUsableSize(r.U32(deviceinfo::kSizeBlocks));
  d->NewReservedStartSeg(r.U32(deviceinfo::kReservedStart));
  d->NewReservedEndSeg(r.U32(deviceinfo::kReservedEnd));
  d->SetLun(r.U16(deviceinfo::kLun));
  auto* info = new KestTVMDevInfo_C();
  // Logical records name a disk by this handle. Segments and spares are matched to their disks
  // through it, so it must be attached before the logical pass.
  info->physicalHandle = r.Handle();
  d->Attach(info);
}

KestDevice_C* Builder::GetOtherDeviceType(KestChannel_C* channel, const KestTvmRecord_C& r) {
  const uint16_t cls = r.U16(deviceinfo::kClass);
  // The check comes before the cast to the enum and before a device is made, so an unknown class
  // such as 12 leaves nothing behind on the channel. devicePass does not use the returned null.
  if (!IsKnownClass(cls)) return nullptr;
  KestDevice_C* d = channel->NewDevice(static_cast<KEST_DEVICE_T>(cls), 0);
  fillDevice(d, r);
  return d;
}

// Searches the channels of all controllers for one whose handle is related to the node, and takes
// the first that fits. With matchNumber the channel number in the record must agree too, which is
// how an enclosure related to several channels gets the right one. Gives null when none fits.
KestChannel_C* Builder::channelOf(const _component_list* n, const KestTvmRecord_C& r, bool matchNumber) {
  for (long i = 0; i < static_cast<long>(system_->Controllers().NumEntries()); ++i) {
    KestController_C* controller = system_->Controllers()[i];
    for (long j = 0; j < static_cast<long>(controller->Channels().NumEntries()); ++j) {
      KestChannel_C* channel = controller->Channels()[j];
      const KestTVMChanInfo_C* info = TVMChanInfo(channel);
      if (info == nullptr || tvmlist::Find(c_.m_physConnList, info->handle, n->index) == nullptr) continue;
      // Reads an enclosure field, so matchNumber may be true only for enclosure records; for a
      // device record these bytes mean something else.
      if (matchNumber && r.U32(tvmfield::kEncChannel) != channel->ChannelNum()) continue;
      return channel;
    }
  }
  return nullptr;
}

void Builder::devicePass() {
  for (_component_list* n = c_.m_physCompList; n != nullptr; n = n->next) {
    const KestTvmRecord_C r(n->record);
    if (r.Type() != kTvmDevice) continue;
    KestChannel_C* channel = channelOf(n, r, false);
    if (channel == nullptr) continue;  // a disk on no channel is not shown
    // Devices other than disks stop here: they get no media kind, drive status, spare mark or
    // diskset.
    if (r.U16(deviceinfo::kClass) != kDiskClass) {
      GetOtherDeviceType(channel, r);
      continue;
    }
    KestDevice_C* d = channel->NewDevice(KEST_DEVICE_DISK, 0);
    fillDevice(d, r);
    d->SetMediaKind(KEST_MEDIA_FIXED);
    GetDriveStatus(d, r);
    if ((r.U8(deviceinfo::kFlags) & 0x4) != 0) d->SetGlobalSpare();
    // The bits are independent: 0x84 means SMART is enabled and the disk is blinking.
    const uint8_t bits = r.U8(deviceinfo::kBits);
    if ((bits & 0x4) != 0) d->SetSmartEnabled();
    if ((bits & 0x80) != 0) d->SetBlinking();
    // Disksets exist for clustered channels alone, and that mark was set in physicalPass. What
    // follows applies to shared disks, where it matters which side owns the set.
    if (!channel->IsClustered()) continue;
    KestDiskset_C* set = channel->Controller_P()->NewDiskset(r.Text(deviceinfo::kDiskSetName, 32).c_str(), true);
    set->AddDevice(d);
    // Ownership is recorded on the set rather than on the disk. Just the value 1 means this side;
    // any other value clears the mark.
    const uint8_t owner = r.U8(deviceinfo::kClusterOwner);
    if (owner == 1) {
      odebug << " LOCAL " << "clusterOwner = " << static_cast<int>(owner) << std::endl;
      set->SetOwned();
    } else {
      odebug << " NOT LOCAL " << "clusterOwner = " << static_cast<int>(owner) << std::endl;
      set->ClrOwned();
    }
  }
}

void Builder::GetEnclosure(KestChannel_C* channel, KestDevice_C* d, const KestTvmRecord_C& r) {
  d->SetDeviceAddress(r.U8(tvmfield::kEncTarget));
  // Vendor, product and revision of the inquiry data.
  d->SetVendor(r.Text(tvmfield::kEncInquiry + 8, 8).c_str());
  // Offsets and lengths follow the standard SCSI inquiry layout: 8 bytes of vendor at 8, 16 of
  // product at 16, 4 of revision at 32.
  d->SetProduct(r.Text(tvmfield::kEncInquiry + 16, 16).c_str());
  d->SetRevision(r.Text(tvmfield::kEncInquiry + 32, 4).c_str());
  // The handle names the enclosure in its alarm and blink requests.
  auto* info = new KestTVMDevInfo_C();
  info->physicalHandle = r.Handle();
  d->Attach(info);
  tvmstatus::ReadEnclosureParts(d, channel, r, true);
}

void Builder::enclosurePass() {
  for (_component_list* n = c_.m_physCompList; n != nullptr; n = n->next) {
    const KestTvmRecord_C r(n->record);
    if (r.Type() != kTvmEnclosure) continue;
    KestChannel_C* channel = channelOf(n, r, true);
    if (channel == nullptr) continue;
    KestDevice_C* d = channel->NewDevice(KEST_DEVICE_PROCESSOR, kSafteEnclosure);
    GetEnclosure(channel, d, r);
    // The enclosure was appended behind the disks that devicePass had already added, so the
    // channel is put back in order.
    channel->SortById();
  }
}

// ---- logical side ----------------------------------------------------------

bool Builder::onController(uint32_t memberIndex, uint32_t controllerIndex, bool& known) {
  // Separates "no" from "cannot tell": known stays false when either lookup fails, and the result
  // is then false as well. Callers that treat the two differently must look at known.
  known = false;
  if (!c_.GetLogInfo(memberIndex)) return false;
  uint32_t owner = 0;
  // GetLogInfo leaves its answer in the connection's m_logRecord, so the handle is read from there
  // at once, before another query can replace it.
  if (!tvmlist::ControllerOfDisk(c_, KestTvmRecord_C(c_.m_logRecord).U32(memberinfo::kDeviceHandle), owner))
    return false;
  known = true;
  return owner == controllerIndex;
}

KestDevice_C* Builder::GetArrayType(KestController_C* controller, const _component_list* n) {
  const KestTVMCtrlInfo_C* ctlr = TVMCtrlInfo(controller);
  // One member is enough to place the array, as the first relation under it leads to a disk and
  // the disk to its controller.
  const _connection_list* first = tvmlist::FindByParent(c_.m_logConnList, n->index);
  if (ctlr != nullptr && first != nullptr) {
    bool known = false;
    const bool here = onController(KestTvmChild(first), ctlr->index, known);
    // The array is refused only when it is known to lie on another controller. If it has no
    // relation, or the lookup fails, it is kept. Extended arrays are treated the other way round
    // and need a positive match.
    if (known && !here) return nullptr;
  }
  const KestTvmRecord_C r(n->record);
  const uint32_t drives = r.U32(arrayinfo::kMemberCount);
  KestDevice_C* d = controller->NewLogDevice(ArrayTypeOf(r.U32(arrayinfo::kRaidCode), drives),
                                             static_cast<uint64_t>(r.U32(arrayinfo::kStripeKb)) * 2, KEST_DEVICE_DISK);
  // MiB to 512-byte blocks in 64 bits: 1000 MiB gives 2048000 blocks, and from 2097152 MiB (2 TiB)
  // the count no longer fits 32 bits.
  d->SetSize(KestWidenShift(r.U32(arrayinfo::kCapacityMb), 11));
  d->SetUsableSize(d->Size());
  auto* info = new KestTVMDevInfo_C();
  // The key by which the array is found again: GetSpare compares a spare's parent with it, and an
  // extended array's members are looked up by component index too.
  info->logicalIndex = n->index;
  d->Attach(info);
  return d;
}

// An extended array has no disks directly beneath it, so this goes down two levels: from it to its
// member arrays, and from each of these to its segments, whose disks give the controller. The
// first match ends the search; failed lookups count as no match. Each step down costs service
// queries.
bool Builder::ExtArrayIsOnController(uint32_t controllerIndex, uint32_t arrayIndex) {
  for (const _connection_list* a = c_.m_logConnList; a != nullptr; a = a->next) {
    if (KestTvmParent(a) != arrayIndex) continue;
    const uint32_t member = KestTvmChild(a);
    for (const _connection_list* s = c_.m_logConnList; s != nullptr; s = s->next) {
      if (KestTvmParent(s) != member) continue;
      bool known = false;
      if (onController(KestTvmChild(s), controllerIndex, known)) return true;
    }
  }
  return false;
}

KestDevice_C* Builder::GetExtArrayType(KestController_C* controller, const _component_list* n) {
  const KestTVMCtrlInfo_C* ctlr = TVMCtrlInfo(controller);
  if (ctlr == nullptr || !ExtArrayIsOnController(ctlr->index, n->index)) return nullptr;
  const KestTvmRecord_C r(n->record);
  KestDevice_C* d = controller->NewLogDevice(ExtArrayTypeOf(r.U32(extarrayinfo::kRaidCode)),
                                             static_cast<uint64_t>(r.U32(extarrayinfo::kStripeKb)) * 2,
                                             KEST_DEVICE_DISK);
  d->SetSize(KestWidenShift(r.U32(extarrayinfo::kCapacityMb), 11));
  d->SetUsableSize(d->Size());
  auto* info = new KestTVMDevInfo_C();
  info->logicalIndex = n->index;
  d->Attach(info);
  // Needs the member arrays in the tree already, which is why arrays() runs before extArrays().
  GetComponentArrays(controller, d, n->index);
  return d;
}

void Builder::GetComponentArrays(KestController_C* controller, KestDevice_C* d, uint32_t arrayIndex) {
  for (const _connection_list* a = c_.m_logConnList; a != nullptr; a = a->next) {
    if (KestTvmParent(a) != arrayIndex) continue;
    KestDevice_C* member = tvmlist::LogDeviceByIndex(controller, KestTvmChild(a));
    // A member array takes part whole, from block 0 over its usable size. One that arrays()
    // skipped or refused is not found here and is left out.
    if (member != nullptr) d->NewComponent(member, 0, member->UsableSize(), 0);
  }
}

void Builder::GetComponents(KestController_C* controller, const _component_list* n) {
  // The relations are followed upwards here: the segment is the child, and its parent is the
  // array.
  const _connection_list* owner = tvmlist::FindByChild(c_.m_logConnList, n->index);
  if (owner == nullptr) return;
  KestDevice_C* array = tvmlist::LogDeviceByIndex(controller, KestTvmParent(owner));
  const KestTvmRecord_C r(n->record);
  KestDevice_C* disk = tvmlist::DeviceByHandle(controller, r.U32(memberinfo::kDeviceHandle));
  // The logical list covers the whole system, so a segment of another controller also comes
  // through here. It is dropped because its array or disk is not found under this one.
  if (array == nullptr || disk == nullptr) return;
  const uint32_t length = r.U32(memberinfo::kBlockCount);
  // A reported length of 0 is raised to 1, so that no segment is empty.
  array->NewComponent(disk, r.U32(memberinfo::kFirstBlock), length == 0 ? 1 : length, disk->StripeSize());
}

KestDevice_C* Builder::GetSpare(KestController_C* controller, const _component_list* n) {
  const _connection_list* owner = tvmlist::FindByChild(c_.m_logConnList, n->index);
  // 0 stands for a spare without an array. Its disk is still returned, so the caller can note the
  // spare, but it is assigned to nothing.
  const uint32_t array = owner != nullptr ? KestTvmParent(owner) : 0;
  const KestTvmRecord_C r(n->record);
  KestDevice_C* disk = tvmlist::DeviceByHandle(controller, r.U32(spareinfo::kDeviceHandle));
  if (disk == nullptr) return nullptr;
  KestForEach(controller->LogDevices(), [&](KestDevice_C* d) {
    const KestTVMDevInfo_C* info = TVMDevInfo(d);
    if (info != nullptr && array != 0 && info->logicalIndex == array) disk->AssignSpare(d);
  });
  return disk;
}

// Merges the two layouts of a migration into one view: stretches on disks that the new layout
// gives up are shown on the first target as being deleted, and then the source layouts are
// removed. It needs all segments to be in place.
void Builder::GetMorphComponents(KestController_C* controller) {
  std::vector<KestSegment_C*> sources, targets;
  bool nested = false;
  KestDevice_C* firstTarget = nullptr;
  auto isNested = [](const KestDevice_C* d) {
    return d->LogicalType() == KEST_RAID10 || d->LogicalType() == KEST_RAID50 ||
           d->LogicalType() == KEST_RAID_VOLUME;
  };
  KestForEach(controller->LogDevices(), [&](KestDevice_C* d) {
    const KestTVMDevInfo_C* info = TVMDevInfo(d);
    if (info == nullptr) return;
    if (info->migrationRole == KestTVMDevInfo_C::kSourceLayout) {
      // Set when an extended array is among the sources; it decides further down which sources are
      // removed.
      if (isNested(d)) nested = true;
      KestForEach(d->Components(), [&](KestSegment_C* s) { sources.push_back(s); });
    } else if (info->migrationRole == KestTVMDevInfo_C::kTargetLayout) {
      if (firstTarget == nullptr) firstTarget = d;
      KestForEach(d->Components(), [&](KestSegment_C* s) { targets.push_back(s); });
    }
  });
  // A disk the new layout leaves out shows its old stretch as being deleted.
  for (KestSegment_C* s : sources) {
    bool kept = false;
    // Layouts are compared by host alone, not by block range. With sources on disks A, B and C and
    // targets on A, B and D, only C's old stretch becomes a deleted segment.
    for (KestSegment_C* t : targets) kept = kept || t->Host_P() == s->Host_P();
    if (!kept && firstTarget != nullptr) firstTarget->NewDeletedSegment(s->Host_P(), s->StartBlock(), s->BlockCount());
  }
  // Collected first and deleted afterwards, because deleting inside the walk would change the list
  // being walked. It also has to follow the loop above, which still reads the segments of the
  // source layouts.
  std::vector<KestDevice_C*> leaving;
  KestForEach(controller->LogDevices(), [&](KestDevice_C* d) {
    const KestTVMDevInfo_C* info = TVMDevInfo(d);
    // When an extended array is being left, only nested sources are put on the list, and plain
    // source arrays are not deleted from here. Otherwise every source goes.
    if (info != nullptr && info->migrationRole == KestTVMDevInfo_C::kSourceLayout && (!nested || isNested(d)))
      leaving.push_back(d);
  });
  for (KestDevice_C* d : leaving) controller->DeleteLogDevice(d);
}

// A failed query marks the whole run as failed but keeps the device with its cache settings
// unchanged. On success the policy byte is read from the buffer that GetCacheInfo has just filled.
void Builder::readCache(KestDevice_C* d, uint32_t index, uint32_t type) {
  if (!c_.GetCacheInfo(index, type)) {
    result_ = KEST_HANDLER_FAILED;
    return;
  }
  SetCacheFromPolicy(d, c_.m_cacheInfo[tvmfield::kCachePolicy]);
}

// Runs over the full logical list once per controller, and GetArrayType sorts out those that
// belong elsewhere. morph is raised to true when an array has a migration role, and is not
// lowered.
void Builder::arrays(KestController_C* controller, bool& morph) {
  for (_component_list* n = c_.m_logCompList; n != nullptr; n = n->next) {
    const KestTvmRecord_C r(n->record);
    if (r.Type() != kTvmArray) continue;
    const uint32_t drives = r.U32(arrayinfo::kMemberCount);
    const uint8_t migration = r.U8(arrayinfo::kMigration);
    if (drives == 0 || !IsRole(migration)) {
      odebug << "Skipping Array, index=0x" << Hex(n->index) << " with driveCount=" << drives
             << " morphStatus=" << static_cast<int>(migration) << std::endl;
      continue;
    }
    KestDevice_C* d = GetArrayType(controller, n);
    if (d == nullptr) continue;
    // Not checked for null, since GetArrayType attaches the info to each device it returns.
    KestTVMDevInfo_C* info = TVMDevInfo(d);
    info->arrayNumber = r.U32(arrayinfo::kArrayNumber);
    // The raw byte is stored as the role; extArrays and GetMorphComponents use it to tell source
    // from target.
    info->migrationRole = migration;
    if (migration == KestTVMDevInfo_C::kTargetLayout) d->SetNewRaidType(d->LogicalType());
    if (c_.CheckPartition(n->index, kArrayComponent)) d->SetHasPartition();
    else d->ClrHasPartition();
    d->SetName(r.Text(arrayinfo::kName, 32).c_str());
    d->SetLogicalNum(r.U8(tvmfield::kArrayLogicalNum));
    d->SetNumMissingComponents(r.U8(arrayinfo::kMissingMembers));
    readCache(d, n->index, kArrayComponent);
    if (migration != 0) morph = true;
    GetArrayStatus(d, r);
  }
}

void Builder::extArrays(KestController_C* controller, bool& morph) {
  // Index of the latest layout being left that was met in this walk. Extended arrays in migration
  // that come after it in the list take it over; before any is met it is 0.
  uint32_t extendedIndex = 0;
  for (_component_list* n = c_.m_logCompList; n != nullptr; n = n->next) {
    const KestTvmRecord_C r(n->record);
    if (r.Type() != kTvmExtArray) continue;
    const uint8_t migration = r.U8(extarrayinfo::kMigration);
    if (r.U32(extarrayinfo::kMemberCount) == kSkippedExtArray || !IsRole(migration)) {
      odebug << "Skipping ExtArray, index=0x" << Hex(n->index) << " with raidLevel="
             << r.U32(extarrayinfo::kRaidCode) << " morphStatus=" << static_cast<int>(migration) << std::endl;
      // The layout being left gets no device of its own, but its index and name pass to the
      // targets already in the tree: those from arrays() and extended arrays earlier in the list.
      if (migration == kLeavingLayout) {
        // The layout being left names the target layouts it becomes.
        extendedIndex = n->index;
        KestForEach(controller->LogDevices(), [&](KestDevice_C* d) {
          KestTVMDevInfo_C* info = TVMDevInfo(d);
          if (info == nullptr || info->migrationRole != KestTVMDevInfo_C::kTargetLayout) return;
          info->extendedIndex = n->index;
          d->SetName(r.Text(extarrayinfo::kName, 32).c_str());
        });
      }
      continue;
    }
    KestDevice_C* d = GetExtArrayType(controller, n);
    if (d == nullptr) continue;
    KestTVMDevInfo_C* info = TVMDevInfo(d);
    info->arrayNumber = r.U32(extarrayinfo::kArrayNumber);
    info->migrationRole = migration;
    if (migration == KestTVMDevInfo_C::kTargetLayout) {
      const KEST_LOGICAL_T type = d->LogicalType();
      // Replaces the new type that arrays() gave to target arrays: when the target is an extended
      // array, its type is the one the migration leads to. Reaches the logical devices made so
      // far, this one included.
      KestForEach(controller->LogDevices(), [type](KestDevice_C* other) { other->SetNewRaidType(type); });
    }
    if (c_.CheckPartition(n->index, kExtArrayComponent)) d->SetHasPartition();
    else d->ClrHasPartition();
    d->SetName(r.Text(extarrayinfo::kName, 32).c_str());
    d->SetLogicalNum(r.U8(tvmfield::kExtArrayLogicalNum));
    d->SetNumMissingComponents(r.U8(extarrayinfo::kMissingMembers));
    if (migration != 0) {
      info->extendedIndex = extendedIndex;
      morph = true;
    }
    readCache(d, n->index, kExtArrayComponent);
    GetExtArrayStatus(d, r);
  }
}

// Runs when all arrays and extended arrays exist, and turns the remaining logical records into
// segments and spare assignments.
void Builder::partsAndSpares(KestController_C* controller) {
  for (_component_list* n = c_.m_logCompList; n != nullptr; n = n->next) {
    const KestTvmRecord_C r(n->record);
    if (r.Type() == kTvmSegment) {
      // A segment whose disk cannot be queried is left out and fails the run. For a spare the
      // outcome of the same query is not looked at.
      if (!c_.GetDevInfo(r.U32(memberinfo::kDeviceHandle))) {
        result_ = KEST_HANDLER_FAILED;
        continue;
      }
      GetComponents(controller, n);
      // Follows GetComponents because the segment must be on its array before a status can be
      // given to it.
      GetSegmentStatus(c_, controller, n);
    } else if (r.Type() == kTvmSpare) {
      c_.GetDevInfo(r.U32(spareinfo::kDeviceHandle));
      KestDevice_C* disk = GetSpare(controller, n);
      if (disk == nullptr) continue;
      KestTVMDevInfo_C* info = TVMDevInfo(disk);
      // For a spare disk the logical index is that of the spare record itself, not of the array it
      // protects; the array is known by its number.
      info->logicalIndex = n->index;
      info->physicalHandle = r.U32(spareinfo::kDeviceHandle);
      info->arrayNumber = r.U32(spareinfo::kArrayNumber);
    }
  }
}

void Builder::logicalPass(KestController_C* controller) {
  // Arrays first, so that the extended arrays, segments and spares find
  // the arrays they belong to whatever order the service lists them in.
  bool morph = false;
  arrays(controller, morph);
  extArrays(controller, morph);
  partsAndSpares(controller);
  // Must come last: it compares the segments that partsAndSpares attached and deletes the source
  // layouts, which the earlier steps still look up by index.
  if (morph) GetMorphComponents(controller);
}

// Stops at the first list that fails, leaving the later ones unread. The builder needs all four,
// so Populate does not start it unless this succeeds.
bool LoadLists(TVMConnection& c) {
  return c.GetPhysicalComponents() && c.GetPhysicalConnections() && c.GetLogicalComponents() &&
         c.GetLogicalConnections();
}

}  // namespace

// Fills the system and returns the result of the last attempt. Without a connection or a system it
// does nothing and still reports success.
uint32_t KestTvmHandler_C::Populate(KestSystem_C* system) {
  if (!connected || system == nullptr) return KEST_HANDLER_OK;
  // Held until return, through all attempts, since the lists and record buffers of the connection
  // are shared by every step of the build.
  MutexGrabber_C lock(*lock_P);
  uint32_t result = KEST_HANDLER_OK;
  for (uint32_t attempt = 1; attempt <= kPopulateAttempts; ++attempt) {
    // Reset before anything is read, so that a change reported at any point of this attempt is
    // seen at its end.
    connection.m_configChangeCount = 0;
    if (!connection.GetTimestamp()) return KEST_HANDLER_FAILED;
    connection.GetGlobalPath();
    if (LoadLists(connection)) {
      result = Builder(connection, system).Run();
      // Old tasks are cleared before the current ones are loaded, so that finished jobs do not
      // linger. This happens only when the lists were loaded.
      tvmlist::ClearTasks(system);
      if (!connection.LoadActivities(system)) result = KEST_HANDLER_FAILED;
    } else {
      result = KEST_HANDLER_FAILED;
    }
    // The last attempt is kept even if a change came in during it; a tree that may be slightly out
    // of date is returned rather than none.
    if (connection.m_configChangeCount == 0 || attempt == kPopulateAttempts) break;
    odebug << "!!! A configuration change occurred during a Populate!" << std::endl;
    // The builder always adds new controllers and never looks for existing ones, so without this
    // the next attempt would double the tree.
    system->DeleteConfig();
  }
  return result;
}
