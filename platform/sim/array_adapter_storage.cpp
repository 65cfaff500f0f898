// The storage model of a simulated array adapter: slices (one per disk)
// with their partition tables, the adapter's own partition table, the
// partitions that containers are made of, the configuration age, the table
// of expected disks, disk sets, and the device-control requests of the
// disks. README.md describes what each request answers.
#include <algorithm>
#include <sstream>

#include "array_adapter.h"
#include "storage/container_record.h"
#include "storage/ct_packet.h"
#include "storage/device_records.h"
#include "storage/disk_set_records.h"
#include "storage/enclosure_records.h"
#include "storage/partition_record.h"
#include "storage/qbx_device_commands.h"
#include "storage/ppi_records.h"
#include "storage/ufi_records.h"
#include "safte_processor.h"

namespace sim {
namespace {

using qbx::QbxFib;

constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kMbrSignature = 0x21956;
constexpr uint32_t kNoSlice = 0xFFFFFFFFu;
constexpr uint32_t kIdentifySizeMethod = 6;  // the identify jobs' size query

// CT statuses of the storage commands.
constexpr uint32_t kCtOk = 1;
constexpr uint32_t kCtMbrRead = 132, kCtMbrUnreadable = 133;
constexpr uint32_t kCtListRead = 202, kCtEntryRead = 68, kCtEntryMissing = 69;
constexpr uint32_t kCtDiskRead = 204, kCtDiskMissing = 205;
constexpr uint32_t kCtPpiOk = 218;
constexpr uint32_t kCtNoContainer = 3;

struct KindName {
  const char* name;
  uint32_t kind;
};
constexpr KindName kKinds[] = {{"volume", 1}, {"mirror", 2},          {"raid1", 2},           {"stripe", 3},
                               {"raid0", 3},  {"raid5", 4},           {"snapshot", 5},        {"snapshot-source", 6},
                               {"morph", 7},  {"pass-through", 8}};

bool kindOf(const std::string& text, uint32_t& kind, std::string& error) {
  if (text.empty()) {
    kind = 1;
    return true;
  }
  for (const KindName& k : kKinds) {
    if (text == k.name) {
      kind = k.kind;
      return true;
    }
  }
  uint64_t n;
  if (parseNumber(text, n) && n <= 14) {
    kind = static_cast<uint32_t>(n);
    return true;
  }
  error = "'" + text + "' is not a container kind (volume, mirror, stripe, raid5, snapshot, snapshot-source, "
          "morph, pass-through or 0-14)";
  return false;
}

bool word32(const std::string& v, uint32_t& out, std::string& error) { return valueWord32(v, out, error); }
bool word64(const std::string& v, uint64_t& out, std::string& error) { return valueNumber(v, out, error); }
bool flag(const std::string& v, bool& out, std::string& error) { return valueFlag(v, out, error); }

// Sectors each member of a container holds. A container without member
// disks (one made of lower containers) shares its size among none.
uint64_t memberSectors(uint32_t kind, uint64_t containerBytes, size_t members) {
  if (members == 0) return 0;
  uint64_t sectors = containerBytes / kSectorBytes;
  if (kind == qbx::kPartKindMirror) return sectors;
  if (kind == qbx::kPartKindRaid5 && members > 1) return sectors / (members - 1);
  return sectors / members;
}

void putBigEndian(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value >> 24);
  at[1] = static_cast<uint8_t>(value >> 16);
  at[2] = static_cast<uint8_t>(value >> 8);
  at[3] = static_cast<uint8_t>(value);
}

void putText(uint8_t* at, const std::string& text, size_t room) {
  std::memset(at, ' ', room);
  std::memcpy(at, text.data(), std::min(text.size(), room));
}

}  // namespace

// ---- scenario objects ----

bool simAddressList(const std::string& text, std::vector<SimDisk>& out, std::string& error) {
  std::stringstream list(text);
  std::string item;
  while (std::getline(list, item, ',')) {
    SimDisk m;
    if (!parseAddress(item, m.bus, m.target, m.lun)) {
      error = "'" + item + "' is not a bus:target:lun address";
      return false;
    }
    out.push_back(m);
  }
  return true;
}

bool ArrayAdapter::diskAttribute(SimDisk& d, const std::string& key, const std::string& value, std::string& error) {
  if (key == "size") {
    if (!parseNumber(value, d.sizeBytes)) {
      error = "'" + value + "' is not a size";
      return false;
    }
    return true;
  }
  std::string* text = key == "vendor" ? &d.vendor : key == "model" ? &d.model : key == "serial" ? &d.serial
                      : key == "revision"                          ? &d.revision
                                                                   : nullptr;
  if (text != nullptr) {
    *text = value;
    return true;
  }
  uint32_t* number = key == "signature"      ? &d.signature
                     : key == "slice-type"   ? &d.sliceType
                     : key == "type"         ? &d.peripheral
                     : key == "mrie"         ? &d.mrie
                     : key == "smart-status" ? &d.smartStatus
                                             : nullptr;
  if (number != nullptr) return word32(value, *number, error);
  bool* yes = key == "managed"          ? &d.managed
              : key == "smart"          ? &d.smart
              : key == "capacity-fails" ? &d.capacityFails
              : key == "silent"         ? &d.silent
              : key == "repeats"        ? &d.repeats
                                        : nullptr;
  if (yes != nullptr) return flag(value, *yes, error);
  if (key == "enclosure") {
    d.enclosure = value;
    return true;
  }
  if (key == "inquiry") {
    if (value.size() > 6) {
      error = "inquiry holds at most 6 characters";
      return false;
    }
    d.inquiry = value;
    return true;
  }
  error = "a disk has no attribute '" + key + "'";
  return false;
}

bool ArrayAdapter::partitionFromNode(const Node& node, SimPartition& p, std::string& error) {
  if (node.name == "none") {
    p.onDevice = false;
    p.start = 0;
    p.onDisk = false;
  } else if (!parseAddress(node.name, p.bus, p.target, p.lun)) {
    error = "a partition is named by its disk (bus:target:lun) or 'none'";
    return false;
  }
  for (const Attribute& a : node.attributes) {
    bool ok = true;
    if (a.key == "start") {
      ok = word32(a.value, p.start, error);
    } else if (a.key == "sectors") {
      ok = word32(a.value, p.sectors, error);
    } else if (a.key == "size") {
      uint64_t bytes = 0;
      ok = word64(a.value, bytes, error);
      p.sectors = static_cast<uint32_t>(bytes / kSectorBytes);
    } else if (a.key == "container") {
      ok = word32(a.value, p.container, error);
    } else if (a.key == "kind") {
      ok = kindOf(a.value, p.kind, error);
    } else if (a.key == "secondary") {
      ok = word32(a.value, p.secondary, error);
    } else if (a.key == "secondary-kind") {
      ok = kindOf(a.value, p.secondaryKind, error);
    } else if (a.key == "flags") {
      ok = word32(a.value, p.flags, error);
    } else if (a.key == "age") {
      ok = word32(a.value, p.age, error);
    } else if (a.key == "owner") {
      ok = word32(a.value, p.owner, error);
    } else if (a.key == "member-of") {
      uint32_t n = 0;
      ok = word32(a.value, n, error);
      p.memberOf = n;
    } else if (a.key == "entry") {
      uint32_t n = 0;
      ok = word32(a.value, n, error);
      p.entry = static_cast<int32_t>(n & 0xFFFF);
    } else if (a.key == "related") {
      ok = word32(a.value, p.related, error);
    } else if (a.key == "in") {
      p.inAdapter = a.value == "both" || a.value == "adapter";
      p.onDisk = a.value == "both" || a.value == "disk";
      if (!p.inAdapter && !p.onDisk) {
        error = "in is 'both', 'adapter' or 'disk'";
        return false;
      }
    } else {
      error = "a partition has no attribute '" + a.key + "'";
      return false;
    }
    if (!ok) return false;
  }
  return true;
}

bool ArrayAdapter::addPartition(const SimPartition& partition, std::string& error) {
  if (partition.onDevice && diskOfId(simPackedId(partition.bus, partition.target, partition.lun), nullptr) == nullptr) {
    error = "a partition lies on a disk that is not there";
    return false;
  }
  partitions_.push_back(partition);
  if (partitions_.back().age == 0) partitions_.back().age = s_.configAge;
  return true;
}

bool ArrayAdapter::ppiFromNode(const Node& node, std::string& error) {
  SimPpiEntry e;
  if (node.name != "none") {
    uint32_t bus, target, lun;
    if (!parseAddress(node.name, bus, target, lun)) {
      error = "a ppi entry is named by its disk (bus:target:lun) or 'none'";
      return false;
    }
    e.device = simPackedId(bus, target, lun);
  }
  for (const Attribute& a : node.attributes) {
    bool ok = a.key == "first"     ? word32(a.value, e.first, error)
              : a.key == "second"  ? word32(a.value, e.second, error)
              : a.key == "group"   ? word32(a.value, e.group, error)
              : a.key == "kind"    ? word32(a.value, e.kind, error)
              : a.key == "missing" ? flag(a.value, e.missing, error)
                                   : (error = "a ppi entry has no attribute '" + a.key + "'", false);
    if (!ok) return false;
  }
  ppi_.push_back(e);
  return true;
}

bool ArrayAdapter::spareFromNode(const Node& node, std::string& error) {
  SimDisk d;
  if (!parseAddress(node.name, d.bus, d.target, d.lun)) {
    error = "a spare is named by its bus:target:lun address";
    return false;
  }
  SimSpare spare;
  spare.device = simPackedId(d.bus, d.target, d.lun);
  for (const Attribute& a : node.attributes) {
    uint64_t n;
    if (a.key != "container" || !parseNumber(a.value, n) || n > 99) {
      error = "a spare takes container=N (99 or none: a global spare)";
      return false;
    }
    spare.container = static_cast<uint32_t>(n);
  }
  if (diskOfId(spare.device, nullptr) == nullptr) {
    error = "a spare names a disk given before it";
    return false;
  }
  spares_.push_back(spare);
  return true;
}

bool ArrayAdapter::diskSetFromNode(const Node& node, std::string& error) {
  SimDiskSet d;
  d.name = node.name;
  if (d.name.size() > 31) {
    error = "a disk-set name has at most 31 characters";
    return false;
  }
  for (const Attribute& a : node.attributes) {
    bool ok = a.key == "serial"       ? word64(a.value, d.serial, error)
              : a.key == "creator"    ? word64(a.value, d.creator, error)
              : a.key == "owner" && a.value == "none" ? (d.ownerless = true)
              : a.key == "owner"      ? word64(a.value, d.owner, error)
              : a.key == "stamp"      ? word64(a.value, d.stamp, error)
              : a.key == "shared"     ? flag(a.value, d.shared, error)
              : a.key == "attached"   ? flag(a.value, d.attached, error)
              : a.key == "attributes" ? word32(a.value, d.attributes, error)
              : a.key == "members"    ? simAddressList(a.value, d.members, error)
                                      : (error = "a disk set has no attribute '" + a.key + "'", false);
    if (!ok) return false;
  }
  if (d.serial == 0) {
    error = "a disk set has a serial= other than 0";
    return false;
  }
  diskSets_.push_back(d);
  return true;
}

void ArrayAdapter::buildContainerPartitions(const SimContainer& c) {
  uint32_t kind = 1;
  std::string ignored;
  kindOf(c.type == "raid1" ? "mirror" : c.type, kind, ignored);

  size_t memberCount = c.members.size() + c.missing;
  uint64_t share = c.sizeBytes != 0 ? memberSectors(kind, c.sizeBytes, memberCount) : 0;
  for (uint32_t i = 0; i < c.missing; ++i) {
    // A member whose disk is gone: in the configuration, without a device.
    SimPartition p;
    p.onDevice = false;
    p.onDisk = false;
    p.start = 0;
    p.sectors = static_cast<uint32_t>(share);
    p.kind = kind;
    p.container = c.number;
    addPartition(p, ignored);
  }
  for (const SimDisk& m : c.members) {
    const SimDisk* disk = diskOfId(simPackedId(m.bus, m.target, m.lun), nullptr);
    uint64_t whole = disk->sizeBytes / kSectorBytes;
    uint64_t sectors = c.sizeBytes != 0 ? share : whole;
    SimPartition p = partitionAfter(*disk, 0);
    uint64_t start = p.start;
    // The partition ends where the disk ends.
    uint64_t end = simDiskSectors(*disk);
    p.sectors = static_cast<uint32_t>(std::min(sectors, end > start ? end - start : 0));
    p.kind = kind;
    p.container = c.number;
    addPartition(p, ignored);
  }
}

void ArrayAdapter::ensureVirtualPartition(const SimContainer& c) {
  for (const SimPartition& p : partitions_) {
    if (p.memberOfContainer() == c.number) return;
  }
  uint32_t kind = 1;
  std::string ignored;
  kindOf(c.type, kind, ignored);
  SimPartition p;
  p.onDevice = false;
  p.onDisk = false;
  p.start = 0;
  p.kind = kind;
  p.container = c.number;
  addPartition(p, ignored);
}

// ---- records ----

bool ArrayAdapter::sliceOf(const SimPartition& p, uint32_t* slice) const {
  return p.onDevice && diskOfId(simPackedId(p.bus, p.target, p.lun), slice) != nullptr;
}

std::vector<uint8_t> ArrayAdapter::partitionRecord(const SimPartition& p, uint32_t index, uint32_t age) const {
  qbx::PartitionRecord r{};
  uint32_t slice = kNoSlice;
  sliceOf(p, &slice);
  r.index = index;
  r.age = age;
  r.start = p.start;
  r.sectors = p.sectors;
  r.adapterId = p.owner != 0 ? p.owner : nodeId();
  r.deviceId = p.onDevice ? simPackedId(p.bus, p.target, p.lun) : qbx::kNoDeviceId;
  r.slice = slice;
  r.kind = p.kind;
  r.container = static_cast<uint16_t>(p.container);
  r.configEntry = static_cast<uint16_t>(p.entry >= 0 ? p.entry : (p.kind != 0 ? 1 : 0));
  r.related0 = static_cast<uint8_t>(p.related);
  r.secondaryKind = p.secondaryKind;
  r.secondary = static_cast<uint16_t>(p.secondary);
  r.secondaryMember = p.secondaryKind != 0 ? 1 : 0;
  r.flags = p.flags;
  std::vector<uint8_t> bytes(qbx::kFirmwarePartitionBytes);
  std::memcpy(bytes.data(), &r, bytes.size());
  return bytes;
}

uint32_t ArrayAdapter::adapterPartitions() const {
  return static_cast<uint32_t>(std::count_if(partitions_.begin(), partitions_.end(),
                                             [](const SimPartition& p) { return p.inAdapter; }));
}

// Entry 0 is not a partition; the table has as many entries as asked for.
std::vector<uint8_t> ArrayAdapter::adapterTable(uint32_t outputSize) const {
  size_t entries = outputSize / qbx::kFirmwarePartitionBytes;
  std::vector<uint8_t> table(entries * qbx::kFirmwarePartitionBytes);
  uint32_t index = 1;
  for (const SimPartition& p : partitions_) {
    if (!p.inAdapter) continue;
    if (index < entries) {
      std::vector<uint8_t> r = partitionRecord(p, index, p.age);
      std::memcpy(table.data() + index * qbx::kFirmwarePartitionBytes, r.data(), r.size());
    }
    ++index;
  }
  return table;
}

uint32_t ArrayAdapter::diskPartitions(uint32_t slice) const {
  uint32_t count = 0;
  for (const SimPartition& p : partitions_) {
    uint32_t s;
    if (p.onDisk && sliceOf(p, &s) && s == slice) ++count;
  }
  return count;
}

std::vector<uint8_t> ArrayAdapter::diskTable(uint32_t slice) const {
  std::vector<uint8_t> table;
  uint32_t index = 0;
  for (const SimPartition& p : partitions_) {
    uint32_t s;
    if (!p.onDisk || !sliceOf(p, &s) || s != slice) continue;
    std::vector<uint8_t> r = partitionRecord(p, index++, p.age);
    table.insert(table.end(), r.begin(), r.end());
  }
  return table;
}

const SimDiskSet* ArrayAdapter::diskSetOf(uint32_t packedId) const {
  for (const SimDiskSet& d : diskSets_) {
    for (const SimDisk& m : d.members) {
      if (simPackedId(m.bus, m.target, m.lun) == packedId) return &d;
    }
  }
  return nullptr;
}

// ---- container commands ----

bool ArrayAdapter::ctFault(uint32_t code, SimCtFault& fault) {
  for (auto it = ctFaults_.begin(); it != ctFaults_.end(); ++it) {
    if (it->code != code) continue;
    fault = *it;
    if (it->remaining > 0 && --it->remaining == 0) ctFaults_.erase(it);
    return true;
  }
  return false;
}

bool ArrayAdapter::storageCommand(uint32_t code, uint32_t& p0, uint32_t& p1, uint32_t& p2, const uint8_t* in,
                                  uint32_t outputSize, std::vector<uint8_t>& out) {
  uint32_t slice = p0;
  const SimDisk* disk = slice < disks_.size() ? &disks_[slice] : nullptr;
  switch (code) {
    case qbx::CT_GET_SLICE_COUNT:
      p0 = static_cast<uint32_t>(disks_.size());
      return true;
    case qbx::CT_GET_PARTITION_COUNT:
      p0 = adapterPartitions() + 1;
      return true;
    case qbx::CT_GET_CONTAINER_COUNT:
      p0 = s_.containerSlots;
      p1 = s_.hostContainers;
      p2 = s_.partitionCapacity;
      return true;
    case qbx::CT_READ_CONFIG_AGE:
      p0 = s_.configAge;
      return true;
    case qbx::CT_RECONFIG:
      configChanged();
      p0 = kCtOk;
      return true;
    case qbx::CT_READ_MBR:
      out.assign(28, 0);
      if (disk == nullptr) {
        p0 = kCtMbrUnreadable;
        return true;
      }
      simPutWord(out.data(), disk->signature);
      simPutWord(out.data() + 4, diskPartitions(slice));
      p0 = kCtMbrRead;
      return true;
    case qbx::CT_GET_SLICE_INFO:
      out.assign(32, 0);
      if (disk == nullptr) {
        p0 = 2;
        return true;
      }
      simPutWord(out.data(), slice);
      simPutWord(out.data() + 12, simPackedId(disk->bus, disk->target, disk->lun));
      simPutWord(out.data() + 20, disk->sliceType);
      simPutWord(out.data() + 24, static_cast<uint32_t>(simSliceSectors(*disk)));
      p0 = kCtOk;
      return true;
    case qbx::CT_GET_SCSI_METHOD:
      p0 = s_.scsiMethod;
      return true;
    case qbx::CT_CONTAINER_EXISTS:
      p0 = reportedContainer(p0) != nullptr ? 1 : 0;
      return true;
    case qbx::CT_PAR_TO_32BITS_UID: {
      uint16_t number;
      std::memcpy(&number, in + (p0 == 0 ? offsetof(qbx::PartitionRecord, container)
                                         : offsetof(qbx::PartitionRecord, secondary)), 2);
      const SimContainer* c = findContainer(le16toh(number));
      p0 = c != nullptr ? kCtOk : kCtNoContainer;
      if (c != nullptr) p1 = c->uniqueId != 0 ? c->uniqueId : 0x1000 + c->number;
      return true;
    }
    case qbx::CT_GET_OEM_ID:
      p0 = s_.oemId;
      return true;
    case qbx::CT_GET_PPI_HEADER:
      out.assign(qbx::kPpiHeaderWords * 4, 0);
      simPutWord(out.data() + 4 * qbx::kPpiHeaderAgeWord, s_.ppiAge);
      simPutWord(out.data() + 4 * qbx::kPpiHeaderCountWord, static_cast<uint32_t>(ppi_.size()));
      p0 = kCtPpiOk;
      return true;
    case qbx::CT_GET_PPI_TABLE:
      for (const SimPpiEntry& e : ppi_) {
        qbx::PpiEntry raw{htole32(e.first), htole32(e.second), htole16(static_cast<uint16_t>(e.device)),
                          static_cast<uint8_t>(e.group),
                          static_cast<uint8_t>((e.missing ? qbx::kPpiMissing : 0) | (e.kind & qbx::kPpiKindMask))};
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&raw);
        out.insert(out.end(), b, b + sizeof raw);
      }
      p0 = kCtPpiOk;
      return true;
    case qbx::CT_GET_PARTITION_LIST:
      out = adapterTable(outputSize);
      p0 = kCtListRead;
      return true;
    case qbx::CT_GET_PARTITION_ENTRY: {
      std::vector<uint8_t> table = adapterTable((adapterPartitions() + 1) * qbx::kFirmwarePartitionBytes);
      size_t at = static_cast<size_t>(p0) * qbx::kFirmwarePartitionBytes;
      if (at >= table.size()) {
        p0 = kCtEntryMissing;
        return true;
      }
      out.assign(table.begin() + static_cast<std::ptrdiff_t>(at),
                 table.begin() + static_cast<std::ptrdiff_t>(at + qbx::kFirmwarePartitionBytes));
      p0 = kCtEntryRead;
      return true;
    }
    case qbx::CT_GET_DISK_PARTITIONS_BY_SLICE:
      if (disk == nullptr) {
        p0 = kCtDiskMissing;
        return true;
      }
      out = diskTable(slice);
      p0 = kCtDiskRead;
      return true;
    case qbx::CT_GET_CONTAINER_INFO:
    case qbx::CT_OLD_CONTAINER_INFO:
      return containerInformation(code, p0, out);
    case qbx::CT_WRITE_MBR:
      if (disk == nullptr) {
        p0 = 2;
        return true;
      }
      // A new table: the disk holds no partitions any more.
      disks_[slice].signature = kMbrSignature;
      for (SimPartition& part : partitions_) {
        uint32_t on;
        if (sliceOf(part, &on) && on == slice) part.onDisk = false;
      }
      p0 = kCtOk;
      return true;
    case qbx::CT_READ_NAME:
    case qbx::CT_WRITE_NAME: {
      SimContainer* c = findContainer(p0);
      if (c == nullptr) {
        p0 = kCtNoContainer;
        return true;
      }
      if (code == qbx::CT_WRITE_NAME) {
        c->name.assign(reinterpret_cast<const char*>(in), strnlen(reinterpret_cast<const char*>(in), 16));
      } else {
        out.assign(16, 0);
        std::memcpy(out.data(), c->name.data(), std::min<size_t>(c->name.size(), 16));
      }
      p0 = kCtPpiOk;
      return true;
    }
    case qbx::CT_FLUSH_CACHE:
    case qbx::CT_TOSS_CACHE:
      p0 = findContainer(p0) != nullptr ? kCtPpiOk : kCtNoContainer;
      return true;
    case qbx::CT_CACHE_STAT:
      if (p0 == 1) {
        uint32_t count = 0;
        for (const SimContainer& c : containers_) {
          if (!c.cached || count >= qbx::kCtDataBytes / 4) continue;
          out.resize(4 * (count + 1));
          simPutWord(out.data() + 4 * count++, c.number);
        }
        p1 = count;
      } else {
        out.assign(28, 0);
      }
      p0 = kCtPpiOk;
      return true;
    case qbx::CT_CONTAINER_OPTIONS: {
      out.assign(288, 0);
      const uint32_t words[4] = {s_.chunkMinimum / kSectorBytes, s_.chunkStep / kSectorBytes,
                                 s_.chunkMaximum / kSectorBytes, s_.minimumContainer / kSectorBytes};
      for (int i = 0; i < 4; ++i) simPutWord(out.data() + 4 * i, words[i]);
      p0 = 192;
      return true;
    }
    case qbx::CT_CLEAR_PPI_TABLE:
      ppi_.clear();
      ++s_.ppiAge;
      p0 = kCtPpiOk;
      return true;
    default:
      return engineCommand(code, p0, p1, p2, in, out);
  }
}

uint32_t ArrayAdapter::adapterIndexOf(size_t partition) const {
  uint32_t index = 1;
  for (size_t i = 0; i < partition; ++i) index += partitions_[i].inAdapter ? 1 : 0;
  return index;
}

std::vector<uint8_t> ArrayAdapter::containerRecord(const SimContainer& c, uint32_t* kind) const {
  std::string ignored;
  kindOf(c.type, *kind, ignored);
  qbx::ContainerRecord r{};
  uint64_t sectors = c.sizeBytes / kSectorBytes;
  for (size_t i = 0; i < partitions_.size(); ++i) {
    const SimPartition& p = partitions_[i];
    if (!p.inAdapter || p.memberOfContainer() != c.number || r.members >= qbx::kContainerMemberSlots) continue;
    r.member[r.members++] = adapterIndexOf(i);
    if (c.sizeBytes == 0) sectors += p.sectors;
  }
  r.flags = c.flags;
  r.uniqueId = c.uniqueId != 0 ? c.uniqueId : 0x1000 + c.number;
  r.subKind = c.subKind;
  r.memberWord = c.memberWord;
  r.extendedType = c.extendedType;
  r.sectors = sectors;
  r.chunkSectors = c.chunkBytes / kSectorBytes;
  r.snapshotOf = c.snapshotOf;
  r.snapshotFrom = c.snapshotFrom;
  std::vector<uint8_t> bytes(sizeof r);
  std::memcpy(bytes.data(), &r, sizeof r);
  return bytes;
}

bool ArrayAdapter::containerInformation(uint32_t code, uint32_t& p0, std::vector<uint8_t>& out) const {
  bool old = code == qbx::CT_OLD_CONTAINER_INFO;
  if (old != s_.oldContainerInfo) return false;  // refused: VM status 1
  const SimContainer* c = nullptr;
  for (const SimContainer& k : containers_) c = k.number == p0 && !k.pulled ? &k : c;
  if (c == nullptr) {
    out.assign(old ? 452 : sizeof(qbx::ContainerRecord), 0);
    p0 = 0;
    return true;
  }
  uint32_t kind = 0;
  std::vector<uint8_t> record = containerRecord(*c, &kind);
  if (old) {
    // The older 452-byte layout the host widens again.
    out.assign(452, 0);
    std::memcpy(out.data(), record.data(), 8);
    std::memcpy(out.data() + 8, record.data() + 12, 4);
    std::memcpy(out.data() + 140, record.data() + 16, 4);
    std::memcpy(out.data() + 12, record.data() + 20, 128);
    std::memcpy(out.data() + 144, record.data() + 532, 308);
  } else {
    out = record;
  }
  p0 = kind;
  return true;
}

// ---- device controls ----

bool ArrayAdapter::deviceInformation(const SimDisk& disk, uint8_t* data, bool version2) const {
  putText(data + qbx::kDiVendor, disk.vendor, 8);
  putText(data + qbx::kDiProduct, disk.model, 16);
  putText(data + qbx::kDiRevision, disk.revision, 4);
  data[qbx::kDiPeripheral] = static_cast<uint8_t>(disk.peripheral & 0x1F);
  data[qbx::kDiManaged] = disk.managed ? 0x2 : 0;
  std::memcpy(data + qbx::kDiInquiry36 + 8, disk.inquiry.data(), disk.inquiry.size());
  simPutWord(data + qbx::kDiBus, disk.bus);
  simPutWord(data + qbx::kDiTarget, disk.target);
  simPutWord(data + qbx::kDiLun, disk.lun);
  data[qbx::kDiTransfer] = 0x21;  // synchronous, mode-rule bit 0
  data[qbx::kDiWide] = 1;
  data[qbx::kDiSpeedBase] = 40;
  data[qbx::kDiSyncOffset] = 1;
  if (!version2) return true;
  simPutWord(data + qbx::kDiVersion, qbx::kDeviceInfoVersion2);
  simPutWord(data + qbx::kDiSpeed, 80);
  simPutWord(data + qbx::kDiMode, 6);
  simPutWord(data + qbx::kDiClass, 1);
  return true;
}

void ArrayAdapter::modeSense(const SimDisk& disk, uint8_t* data) const {
  bool changeable = (data[0] & qbx::kPageChangeable) != 0;
  uint8_t* page = data + qbx::kModeSensePage;
  std::memset(page, 0, 12);
  page[0] = qbx::kPageInformational;
  page[1] = 10;
  if (changeable) {
    page[2] = 0x8D;  // PERF, DEXCPT, TEST, LOGERR
    page[3] = 0x0F;
    putBigEndian(page + 4, 0xFFFFFFFFu);
    putBigEndian(page + 8, 0xFFFFFFFFu);
    return;
  }
  page[3] = static_cast<uint8_t>(disk.mrie & 0x0F);
  putBigEndian(page + 4, 3600);  // interval timer
  putBigEndian(page + 8, 0);     // report count
}

int ArrayAdapter::deviceControl(QbxFib& fib) {
  constexpr uint32_t kRescan = 22, kBattery = 0x30000, kBatteryExtended = 0x700000, kBatteryStatus = 0xA0000;
  uint32_t method = qbx::fibWord(fib, 2), object = qbx::fibWord(fib, 3), control = qbx::fibWord(fib, 4);
  uint8_t* data = fib.payload + qbx::kDeviceControlHeadBytes;
  const SimDisk* disk = diskOfId(object, nullptr);
  bool v2 = s_.deviceInfoVersion >= 2;
  uint32_t status = 0;
  if (object == qbx::kFlashObject && control == qbx::kFlashControl) {
    qbx::fibSetWord(fib, 0, flashRequest(data));
    return 0;
  }
  if (method == kIdentifySizeMethod && control == 0) {
    if (disk == nullptr) status = 1;
    else simPutWord(data, static_cast<uint32_t>(simDiskSectors(*disk)));
    qbx::fibSetWord(fib, 0, status);
    return 0;
  }
  if (control == kQbxDcStorageControl) {
    qbx::fibSetWord(fib, 0, storageDeviceControl(disk, object, data));
    return 0;
  }
  switch (control) {
    case qbx::kDcNextDevice: {
      // The device with the smallest packed id after the one given.
      bool first = simWord(data + 8) == qbx::kNextDeviceFirst;
      uint32_t after = simWord(data);
      uint64_t found = UINT64_MAX;
      const SimDisk* from = first ? nullptr : diskOfId(after, nullptr);
      if (from != nullptr && from->repeats) {
        // A device list that comes back to the device it was asked after.
        found = after;
      } else {
        for (const SimDisk& d : disks_) {
          uint32_t id = simPackedId(d.bus, d.target, d.lun);
          if ((first || id > after) && id < found) found = id;
        }
      }
      if (found == UINT64_MAX) {
        status = 1;
        break;
      }
      simPutWord(data, static_cast<uint32_t>(found));
      simPutWord(data + 4, static_cast<uint32_t>(found));
      break;
    }
    case qbx::kDcDeviceInfo:
    case qbx::kDcDeviceInfoV1:
      if (disk == nullptr || (control == qbx::kDcDeviceInfo && !v2)) {
        status = 1;
        break;
      }
      std::memset(data, 0, control == qbx::kDcDeviceInfo ? qbx::kDeviceInfoBytes : qbx::kDeviceInfoV1Bytes);
      deviceInformation(*disk, data, control == qbx::kDcDeviceInfo);
      break;
    case qbx::kDcCapacity:
      if (disk == nullptr || disk->capacityFails) {
        status = 1;
        break;
      }
      simPutWord(data, static_cast<uint32_t>(simDiskSectors(*disk)));
      simPutWord(data + 4, static_cast<uint32_t>(simDiskSectors(*disk) >> 32));
      break;
    case qbx::kDcBusInfo:
    case qbx::kDcBusInfoV1:
      if (control == qbx::kDcBusInfo && !v2) {
        status = 1;
        break;
      }
      simPutWord(data, s_.busCount >= 0 ? static_cast<uint32_t>(s_.busCount) : s_.info.channelCount);
      simPutWord(data + 4, s_.info.maxTargets > 0 ? s_.info.maxTargets - 1u : 0u);
      if (control == qbx::kDcBusInfo) simPutWord(data + qbx::kBusInfoVersion, 2);
      break;
    case qbx::kDcModeSense:
      if (disk == nullptr || !disk->smart || (data[0] & 0x3F) != qbx::kPageInformational) {
        status = 1;
        break;
      }
      modeSense(*disk, data);
      break;
    case qbx::kDcSmartStatus:
      if (disk == nullptr) status = 1;
      else simPutWord(data, disk->smartStatus);
      break;
    case qbx::kDcSmartRequest:
      ++smartRequests_;
      break;
    case qbx::kDcSmartTest:
      ++smartTests_;
      break;
    case kRescan:
      ++rescans_;
      break;
    case kBattery:
      simPutWord(data, 1);        // battery present
      simPutWord(data + 4, 100);  // charge in percent
      break;
    case kBatteryExtended:
      simPutWord(data, 72);  // hours of backup
      break;
    case kBatteryStatus:
      simPutWord(data, 1);  // charged
      break;
    default:
      status = 1;
      break;
  }
  qbx::fibSetWord(fib, 0, status);
  return 0;
}

// ---- enclosure processors ----

std::vector<const SimDisk*> ArrayAdapter::processors() const {
  std::vector<const SimDisk*> found;
  for (const SimDisk& d : disks_) {
    if (d.peripheral == 3 || d.peripheral == 14) found.push_back(&d);
  }
  return found;
}

bool ArrayAdapter::carryProcessor(SimDisk& d, SafteProcessor* processor, std::string& error) {
  if (processor == nullptr) {
    error = "no enclosure '" + d.enclosure + "' for disk " + std::to_string(d.bus) + ":" + std::to_string(d.target) +
            ":" + std::to_string(d.lun);
    return false;
  }
  const std::vector<uint8_t> inquiry = processor->inquiryData();
  auto text = [&](size_t at, size_t n) {
    std::string t(reinterpret_cast<const char*>(inquiry.data()) + at, n);
    return t.substr(0, t.find_last_not_of(' ') + 1);
  };
  d.processor = processor;
  d.peripheral = inquiry[0] & 0x1F;
  d.inquiry = text(44, 6);
  d.managed = false;
  if (d.vendor.empty()) d.vendor = text(8, 8);
  if (d.model.empty()) d.model = text(16, 16);
  d.revision = text(32, 4);
  return true;
}

int ArrayAdapter::enclosureCommand(QbxFib& fib) {
  constexpr uint32_t kNoProcessor = 16, kBadCommand = 18;
  constexpr uint32_t kSlots = 4;
  qbx::CtPacket p;
  std::memcpy(&p, fib.payload, sizeof p);
  uint32_t code = le32toh(p.code), target = le32toh(p.param[0]);
  uint32_t command = code >> 16, sub = code & 0xFFFF;
  uint32_t outputSize = le32toh(p.outputSize);
  std::vector<const SimDisk*> list = processors();
  uint32_t vm = 0;
  SimCtFault fault;
  std::vector<uint8_t> out;
  if (ctFault(code, fault) && fault.overrideVm) {
    vm = fault.vmStatus;
  } else if (command >= 102) {
    vm = kBadCommand;
  } else if (command == 1) {
    out.assign(4, 0);
    simPutWord(out.data(), static_cast<uint32_t>(list.size()));
  } else if (target >= list.size()) {
    vm = kNoProcessor;
  } else if (command >= 4 && command <= 8 && list[target]->processor != nullptr) {
    // The SAF-TE processor at that address does the work itself.
    vm = list[target]->processor->enclosureCommand(command, sub, le32toh(p.param[1]), p.data, kSafteListBytes,
                                                    outputSize, out);
  } else if ((sub & kEnclosureTransferOut) != 0) {
    // Data for the processor: taken.
  } else {
    // Record-relative offsets: the data area begins at record byte 36.
    constexpr uint32_t kData = offsetof(EnclosureMgtRequest, data);
    out.assign(std::max<uint32_t>(outputSize, 4), 0);
    if ((sub & kEnclosureTransferIn) != 0) {
      for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i);
    } else if (command == 2 && sub == 576 && out.size() >= kEnclosureAddressAt - kData + 3) {
      out[kEnclosureAddressAt - kData] = static_cast<uint8_t>(list[target]->bus);
      out[kEnclosureAddressAt - kData + 1] = static_cast<uint8_t>(list[target]->target);
      out[kEnclosureAddressAt - kData + 2] = static_cast<uint8_t>(list[target]->lun);
    } else if (command == 3 && sub == 1155) {
      uint64_t owner = static_cast<uint64_t>(s_.info.nodeId[1]) << 32 | nodeId();
      for (uint32_t i = 0; i < kSlots && 144 - kData + 8 * (i + 1) <= out.size(); ++i)
        std::memcpy(out.data() + 144 - kData + 8 * i, &owner, 8);
    }
  }
  if (vm != 0) {
    p.commandClass = htole32(vm);
    std::memcpy(fib.payload, &p, sizeof p);
    return 0;
  }
  replyPacket(fib, p, out, false, true, 0, le32toh(p.param[1]), le32toh(p.param[2]));
  return 0;
}

// ---- NVRAM and battery ----

int ArrayAdapter::nvramCommand(QbxFib& fib) {
  constexpr uint32_t kQuery = 1, kRecondition = 10;
  uint32_t sub = qbx::fibWord(fib, 1);
  std::memset(fib.payload, 0, sizeof fib.payload);
  if (sub == kQuery) {
    qbx::fibSetWord(fib, 2, s_.nvramState);
    qbx::fibSetWord(fib, 3, s_.batteryKind);
    qbx::fibSetWord(fib, 107, s_.nvramSecond);
    qbx::fibSetWord(fib, 108, s_.nvramFirst);
  } else if (sub == kRecondition) {
    if (s_.reconditionRefused) qbx::fibSetWord(fib, 1, 1);
    else ++reconditions_;
  }
  return 0;
}

void ArrayAdapter::countRequest() {
  if (ageBumpIn_ > 0 && --ageBumpIn_ == 0) {
    ++s_.configAge;
    ageBumpIn_ = -1;
  }
}

}  // namespace sim
