// The disk sets of a simulated adapter: the disk-set sub-commands of FIB
// 550 over the adapter's disk sets, its shared buses and its cluster bus
// map. The protocol is in README.md ("Disk sets").
#include <algorithm>

#include "array_adapter.h"
#include "storage/disk_set_records.h"

namespace sim {
namespace {

using qbx::QbxFib;
using qbx::dsDword;
using qbx::dsPutDword;

// Firmware disk-set statuses the model answers.
constexpr uint32_t kFwOk = qbx::kDsFwOk;
// Answered for two cases: a key that finds no disk set and a device id that finds no disk.
constexpr uint32_t kFwNoDevice = qbx::kDsFwNoDevice;
constexpr uint32_t kFwNotOwned = qbx::kDsFwNotOwned;
// Besides a disk that already belongs to a set, this also answers a create whose key is taken.
constexpr uint32_t kFwInOtherSet = 9;
constexpr uint32_t kFwTooMany = 24;
constexpr uint32_t kFwUnknown = 2;

// The loop runs while at <= size, so an empty value or the end of a trailing comma still hands one
// empty item to valueWord32. "3,12" yields items at offsets 0 and 2. On a bad item, out keeps the
// numbers read before it.
bool numberList(const std::string& value, std::vector<uint32_t>& out, std::string& error) {
  out.clear();
  size_t at = 0;
  while (at <= value.size()) {
    size_t comma = value.find(',', at);
    std::string item = value.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    uint32_t n;
    if (!valueWord32(item, n, error)) return false;
    out.push_back(n);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return true;
}

// Reads at most 31 bytes and stops at the first zero, so a name that fills its field needs no
// terminator.
std::string nameOf(const uint8_t* bytes) {
  size_t n = 0;
  while (n < 31 && bytes[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(bytes), n);
}

}  // namespace

// A false result has two meanings, which known tells apart: with known false the key is not a
// disk-set attribute and error is untouched, with known true the list itself was refused.
bool ArrayAdapter::diskSetAttribute(AdapterSettings& s, const std::string& key, const std::string& value, bool* known,
                                    std::string& error) {
  *known = key == "shared-buses" || key == "bus-map";
  if (!*known) return false;
  return numberList(value, key == "shared-buses" ? s.sharedBuses : s.busMap, error);
}

// The cast comes before the shift because a 32-bit value cannot be shifted by 32. A nodeId[1] of 1
// and a nodeId() of 2 give 0x100000002.
uint64_t ArrayAdapter::ownNode() const { return static_cast<uint64_t>(s_.info.nodeId[1]) << 32 | nodeId(); }

bool ArrayAdapter::sharedBus(uint32_t bus) const {
  return std::find(s_.sharedBuses.begin(), s_.sharedBuses.end(), bus) != s_.sharedBuses.end();
}

// A stored creator of 0 stands for this adapter, so it is replaced by ownNode() before the
// comparison. The pointer leads into diskSets_ and holds only until a set is added or erased.
SimDiskSet* ArrayAdapter::diskSetByKey(const uint8_t* key) {
  uint64_t serial = dsDword(key, 0), creator = dsDword(key, 2);
  for (SimDiskSet& d : diskSets_) {
    if (d.serial == serial && (d.creator != 0 ? d.creator : ownNode()) == creator) return &d;
  }
  return nullptr;
}

// The firmware's disk-set record: key, name, state, owner, stamp,
// attributes and member count.
void ArrayAdapter::diskSetRecord(const SimDiskSet& set, uint8_t* data) const {
  uint64_t own = ownNode();
  dsPutDword(data, 0, set.serial);
  dsPutDword(data, 2, set.creator != 0 ? set.creator : own);
  // No terminator is written after the name, so the callers clear the record before they call
  // this.
  std::memcpy(data + 16, set.name.data(), std::min<size_t>(set.name.size(), 31));
  // The ownerless flag has to be tested first: an owner of 0 otherwise means this adapter, while
  // the record uses 0 for no owner at all.
  dsPutDword(data, qbx::kDsWordOwner, set.ownerless ? 0 : set.owner != 0 ? set.owner : own);
  dsPutDword(data, qbx::kDsWordStamp, set.stamp);
  uint32_t state = (set.shared ? qbx::kDsStateShared : qbx::kDsStatePrivate) | (set.attached ? qbx::kDsStateAttached : 0);
  simPutWord(data + 4 * qbx::kDsWordState, state);
  simPutWord(data + 4 * qbx::kDsWordAttributes, set.attributes);
  simPutWord(data + 4 * qbx::kDsWordMembers, static_cast<uint32_t>(set.members.size()));
  simPutWord(data + 4 * qbx::kDsWordGeneration, set.generation);
}

int ArrayAdapter::diskSetCommand(QbxFib& fib, void* page) {
  uint32_t sub = qbx::fibWord(fib, 0);
  uint8_t* data = fib.payload + qbx::kDsDataOffset;
  uint32_t status = diskSetStep(sub, data, page);
  SimCtFault fault;
  // The step has already run when a fault replaces its status, so a change to the sets stays in
  // place even if the reply reports a failure. The configuration event below follows the replaced
  // status.
  if (ctFault(kDiskSetFaultCode | sub, fault) && fault.overrideStatus) status = fault.status;
  // Only successful changes age the configuration. The test relies on the numeric order of the
  // sub-commands, so a new query between CREATE and DETACH has to join the exceptions here.
  if (status == kFwOk && sub != qbx::DS_CMD_NOTIFY && sub >= qbx::DS_CMD_CREATE && sub <= qbx::DS_CMD_DETACH &&
      sub != qbx::DS_CMD_GET_INFO && sub != qbx::DS_CMD_GET_DEVICE_DISKSET && sub != qbx::DS_CMD_LIST &&
      sub != qbx::DS_CMD_LIST_MEMBERS)
    configChanged();
  qbx::fibSetWord(fib, 0, status);
  return 0;
}

// The same buffer holds the request and the reply, so each case reads what it needs before it
// clears or writes. Queries and notices return from the first switch; what is left needs the key
// lookup below it.
uint32_t ArrayAdapter::diskSetStep(uint32_t sub, uint8_t* data, void* page) {
  switch (sub) {
    case qbx::DS_CMD_NOTIFY:
      notices_.push_back(simWord(data));
      return kFwOk;
    case qbx::DS_CMD_GET_DEVICE_DISKSET: {
      uint32_t device = simWord(data + 4 * qbx::kDsWordDevice);
      const SimDiskSet* set = diskSetOf(device);
      std::memset(data, 0, qbx::kDsDeviceQueryBytes);
      simPutWord(data + 4 * qbx::kDsWordDevice, device);
      if (set == nullptr) {
        // The bus is the part of the packed id above its low seven bits: device 261 lies on bus 2.
        simPutWord(data + 4 * qbx::kDsWordSharedChannel, sharedBus(device >> 7) ? 1 : 0);
        return kFwNotOwned;
      }
      diskSetRecord(*set, data);
      simPutWord(data + 4 * qbx::kDsWordSharedChannel, set->shared ? 1 : 0);
      return kFwOk;
    }
    case qbx::DS_CMD_GET_INFO: {
      // The key lies in the bytes cleared next, so the lookup has to come first. An unknown key
      // leaves an all-zero record.
      const SimDiskSet* set = diskSetByKey(data);
      std::memset(data, 0, qbx::kDsInfoBytes);
      if (set == nullptr) return kFwNoDevice;
      diskSetRecord(*set, data);
      return kFwOk;
    }
    case qbx::DS_CMD_LIST: {
      uint32_t count = static_cast<uint32_t>(diskSets_.size());
      std::memset(data, 0, qbx::kDsListBytes);
      simPutWord(data + 4 * qbx::kDsListWordCount, count);
      uint64_t own = ownNode();
      for (uint32_t i = 0; i < count; ++i) {
        const SimDiskSet& d = diskSets_[i];
        uint64_t creator = d.creator != 0 ? d.creator : own;
        // A short list goes into the reply itself, a longer one to the side page with all serials
        // first and the creators behind them. With 40 sets the creators start at byte 320 and end
        // at 640. Without a page, or when the list does not fit, the count alone is given.
        if (count <= qbx::kDsListInReply) {
          dsPutDword(data + qbx::kDsListSerials + 8 * i, 0, d.serial);
          dsPutDword(data + qbx::kDsListCreators + 8 * i, 0, creator);
        } else if (page != nullptr && 16 * count <= qbx::kDsSidePageBytes) {
          auto* side = static_cast<uint8_t*>(page);
          dsPutDword(side + 8 * i, 0, d.serial);
          dsPutDword(side + 8 * count + 8 * i, 0, creator);
        }
      }
      return kFwOk;
    }
    case qbx::DS_CMD_LIST_MEMBERS: {
      SimDiskSet* set = diskSetByKey(data + 4 * qbx::kDsMemberWordKey);
      if (set == nullptr) return kFwNoDevice;
      // The count written is the capped one, so it matches the ids that follow. Words past them
      // stay as the request sent them.
      uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(set->members.size()), qbx::kDsMemberMax);
      simPutWord(data + 4 * qbx::kDsMemberWordCount, n);
      for (uint32_t i = 0; i < n; ++i) {
        const SimDisk& m = set->members[i];
        simPutWord(data + 4 * (qbx::kDsMemberWordFirst + i), simPackedId(m.bus, m.target, m.lun));
      }
      return kFwOk;
    }
    case qbx::DS_CMD_GET_CLUSTER_INFO: {
      std::memset(data, 0, qbx::kDsClusterInfoBytes);
      std::memcpy(data, name_.data(), std::min<size_t>(name_.size(), qbx::kDsClusterTextBytes - 1));
      uint32_t buses = std::min<uint32_t>(s_.info.channelCount, qbx::kDsClusterMapMax);
      simPutWord(data + qbx::kDsClusterCount, buses);
      for (uint32_t bus = 0; bus < buses; ++bus) {
        uint8_t* entry = data + qbx::kDsClusterMap + 8 * bus;
        std::memset(entry, 0, 8);
        // An empty map numbers each bus as itself, while a bus past the end of a given map reads
        // 0xFF. The map {1, 0} with three buses gives 1, 0, 255.
        entry[0] = static_cast<uint8_t>(s_.busMap.empty() ? bus : bus < s_.busMap.size() ? s_.busMap[bus] : 0xFF);
      }
      return kFwOk;
    }
    case qbx::DS_CMD_SET_HOST_NAME:
      hostName_ = nameOf(data);
      return kFwOk;
    case qbx::DS_CMD_SET_HOST_DISKSETS:
    case qbx::DS_CMD_CLUSTER:
      return kFwOk;
    default:
      break;
  }
  // The changes name a disk set by its key.
  uint32_t device = simWord(data + 4 * qbx::kDsWordDevice);
  SimDiskSet* set = diskSetByKey(data);
  // Create comes before the null check below because it is the one change that needs the key to be
  // absent.
  if (sub == qbx::DS_CMD_CREATE) {
    if (set != nullptr) return kFwInOtherSet;
    if (diskSets_.size() >= qbx::kDsSetsMax) return kFwTooMany;
    uint32_t slice;
    const SimDisk* disk = diskOfId(device, &slice);
    if (disk == nullptr) return kFwNoDevice;
    if (diskSetOf(device) != nullptr) return kFwInOtherSet;
    SimDiskSet d;
    d.serial = dsDword(data, 0);
    uint64_t creator = dsDword(data, 2), owner = dsDword(data, qbx::kDsWordOwner);
    // This adapter's own id is stored as 0 and filled in again on each lookup, so the set follows
    // the adapter if its node id changes.
    d.creator = creator == ownNode() ? 0 : creator;
    d.owner = owner == ownNode() ? 0 : owner;
    d.name = nameOf(data + 4 * qbx::kDsWordName);
    d.stamp = dsDword(data, qbx::kDsWordStamp);
    d.attributes = simWord(data + 4 * qbx::kDsWordAttributes);
    d.generation = simWord(data + 4 * qbx::kDsWordGeneration);
    // Sharing is settled here by the bus of the first disk; disks added later do not alter it.
    d.shared = sharedBus(disk->bus);
    d.attached = false;
    SimDisk member;
    member.bus = disk->bus, member.target = disk->target, member.lun = disk->lun;
    d.members.push_back(member);
    diskSets_.push_back(d);
    return kFwOk;
  }
  if (set == nullptr) return kFwNoDevice;
  switch (sub) {
    case qbx::DS_CMD_DELETE:
      // The pointer is turned into an index for the erase, and set must not be used afterwards.
      diskSets_.erase(diskSets_.begin() + (set - diskSets_.data()));
      return kFwOk;
    case qbx::DS_CMD_ADD_DISK: {
      uint32_t slice;
      const SimDisk* disk = diskOfId(device, &slice);
      if (disk == nullptr) return kFwNoDevice;
      if (diskSetOf(device) != nullptr) return kFwInOtherSet;
      SimDisk member;
      member.bus = disk->bus, member.target = disk->target, member.lun = disk->lun;
      set->members.push_back(member);
      return kFwOk;
    }
    case qbx::DS_CMD_REMOVE_DISK: {
      auto& m = set->members;
      // The match is on the member's own address, so a member can be removed even if its disk is
      // no longer in disks_. Removing the last one leaves an empty set.
      auto it = std::find_if(m.begin(), m.end(),
                             [&](const SimDisk& d) { return simPackedId(d.bus, d.target, d.lun) == device; });
      if (it == m.end()) return kFwNoDevice;
      m.erase(it);
      return kFwOk;
    }
    case qbx::DS_CMD_TAKE_OWNERSHIP:
    case qbx::DS_CMD_FORCE_OWNERSHIP: {
      uint64_t owner = dsDword(data, qbx::kDsWordOwner);
      // Clearing ownerless matters as much as setting the owner, since the flag overrides the
      // owner wherever it is read.
      set->ownerless = false;
      set->owner = owner == ownNode() ? 0 : owner;
      set->generation = simWord(data + 4 * qbx::kDsWordGeneration);
      return kFwOk;
    }
    case qbx::DS_CMD_RELEASE_OWNERSHIP:
      set->ownerless = true;
      set->owner = 0;
      set->attached = false;
      set->generation = simWord(data + 4 * qbx::kDsWordGeneration);
      return kFwOk;
    case qbx::DS_CMD_SET_INFO:
      // An empty name keeps the present one, while the attributes and generation are replaced in
      // either case.
      if (data[16] != 0) set->name = nameOf(data + 16);
      set->attributes = simWord(data + 4 * qbx::kDsWordAttributes);
      set->generation = simWord(data + 4 * qbx::kDsWordGeneration);
      return kFwOk;
    case qbx::DS_CMD_ATTACH:
    case qbx::DS_CMD_DETACH:
      // An owner other than 0 is another node, which blocks both attaching and detaching. A set
      // without an owner passes.
      if (!set->ownerless && set->owner != 0) return kFwNotOwned;
      set->attached = sub == qbx::DS_CMD_ATTACH;
      return kFwOk;
    default:
      // Reached only with a key that exists; an unknown sub-command with an unknown key is
      // answered kFwNoDevice above.
      return kFwUnknown;
  }
}

}  // namespace sim
