/*
 * Parses a fixture text into gModel and answers controller commands from it. Load builds the
 * model; discovery then copies it into the slot's configuration records, while deleting an array
 * or rescanning changes the model and reports the change, so the records follow only at the next
 * discovery. The family row reaches the handlers through two tables: gTable sends commands to a
 * recorder, which runs the real handler from gInner. All state is global, and init must run before
 * discovery because it sets the slot that the records and keys use.
 */
#include "fixture_family.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "byte_fields.h"
#include "config_records.h"
#include "eng_commands.h"
#include "eng_config_change.h"
#include "eng_publication.h"
#include "object_manager.h"
#include "scenario.h"
#include "scheduler.h"

namespace fixturefamily {
namespace {

constexpr uint32_t kBlockBytes = 512;

struct Address {
  uint32_t channel = 0, target = 0, lun = 0;
};

// The initial values are the defaults of the fixture grammar: readDrive overwrites only what the
// text names.
struct Drive {
  Address at;
  uint64_t bytes = 36ull << 30;
  std::string vendor = "FIXTURE", product = "Fixture Disk", revision = "1.0";
  uint8_t type = 0;
  uint8_t state = kDeviceOnline;
  bool logical = false;
};

struct Partition {
  uint16_t number = 0;
  uint8_t raid = kRaidMirror;
  uint8_t state = kArrayOptimal;
  // Zero means no size was given; fillArray then works the size out from the members.
  uint64_t bytes = 0;
  std::vector<Address> members;
};

struct Array {
  uint32_t number = 0;
  // Identifies the array from one discovery to the next: fillArray looks up the array's id by this
  // key, not by its number or name.
  uint32_t key = 0;
  std::string name;
  uint8_t raid = kRaidParity;
  uint8_t state = kArrayOptimal;
  bool hidden = false, exclusive = false, announce = true, busy = false;
  std::vector<Address> members, absent, spares;
  std::vector<Partition> partitions;
  // deleteArray matches against this id. It is 0 again after each load, until discovery fills it
  // in.
  uint16_t id = 0;  // given by the last discovery
};

struct Adapter {
  std::string name, model = "Fixture RAID";
  uint32_t channels = 1;
  uint16_t version[2] = {1, 0};
  uint32_t cacheKb = 0;
  uint8_t battery = 0;
  uint16_t start = 0;
  std::vector<Drive> drives;
  std::vector<Array> arrays;
  std::vector<Address> spares;
};

struct Model {
  std::vector<Adapter> adapters;
  // Command code to status; a code without an entry is answered kFamilyOk.
  std::map<uint16_t, uint32_t> answers;
};

Model gModel;
std::string gPath;
std::string gLogPath;
std::vector<Command> gCommands;
uint8_t gSlot = 0;
// gInner holds the handlers that do the work; gTable is what the row hands out, and its entries
// lead to gInner through recorder.
EngineCommandTable gInner = {};
EngineCommandTable gTable = {};

// ---- the fixture text -----------------------------------------------------

std::string at(int line, const std::string& what) { return "line " + std::to_string(line) + ": " + what; }
// "a drive", "an array".
std::string article(const std::string& word) {
  return (!word.empty() && std::strchr("aeiou", word[0]) != nullptr ? "an " : "a ") + word;
}

// Reads the attributes of one node. An absent attribute is no error and leaves the output as it
// was, so callers set defaults first. Each getter notes its key in known, and done() must come
// last, since it rejects every attribute whose key was not asked for by then.
struct Reader {
  const sim::Node& node;
  std::string& error;
  std::vector<std::string> known;

  const sim::Attribute* get(const std::string& key) {
    known.push_back(key);
    return node.find(key);
  }
  bool number(const std::string& key, uint64_t& out) {
    const sim::Attribute* a = get(key);
    if (a == nullptr) return true;
    if (sim::parseNumber(a->value, out)) return true;
    error = at(a->line, "'" + a->value + "' is not a number");
    return false;
  }
  template <typename T>
  bool small(const std::string& key, T& out) {
    // Starts from the present value, so that an absent attribute writes the same value back.
    uint64_t v = out;
    if (!number(key, v)) return false;
    out = static_cast<T>(v);
    return true;
  }
  bool text(const std::string& key, std::string& out) {
    const sim::Attribute* a = get(key);
    if (a != nullptr) out = a->value;
    return true;
  }
  bool flag(const std::string& key, bool& out) {
    const sim::Attribute* a = get(key);
    if (a == nullptr || sim::parseFlag(a->value, out)) return true;
    error = at(a->line, "'" + a->value + "' is not yes or no");
    return false;
  }
  bool address(const std::string& text, int line, Address& out) {
    // Target and lun are bounded here because recordAt later uses them as array indexes without a
    // check. The channel limit depends on the adapter, so it is not tested here.
    if (sim::parseAddress(text, out.channel, out.target, out.lun) && out.target < kTargetsPerChannel &&
        out.lun < kLunsPerTarget)
      return true;
    error = at(line, "'" + text + "' is not a drive address");
    return false;
  }
  bool addresses(const std::string& key, std::vector<Address>& out) {
    const sim::Attribute* a = get(key);
    if (a == nullptr) return true;
    std::stringstream list(a->value);
    std::string item;
    // "0:0:0,0:1:0" appends two addresses; an empty value appends none. Items found before a bad
    // one stay in out, but the whole load fails then.
    while (std::getline(list, item, ',')) {
      Address d;
      if (!address(item, a->line, d)) return false;
      out.push_back(d);
    }
    return true;
  }
  // Every attribute must be one that was asked for.
  bool done() {
    // The error string is shared by the whole parse, so a message already set is kept rather than
    // replaced by one about an unknown attribute.
    if (!error.empty()) return false;
    for (const sim::Attribute& a : node.attributes) {
      bool ok = false;
      for (const std::string& k : known) ok = ok || k == a.key;
      if (!ok) {
        error = at(a.line, article(node.keyword) + " has no attribute '" + a.key + "'");
        return false;
      }
    }
    return true;
  }
};

struct Named {
  const char* name;
  uint8_t value;
};
constexpr Named kRaids[] = {{"raid0", kRaidStripe}, {"raid1", kRaidMirror}, {"raid5", kRaidParity},
                            {"volume", kRaidVolume}, {"raid10", kRaidMirrorStripe}, {"raid50", kRaidParityStripe}};
constexpr Named kStates[] = {{"optimal", kArrayOptimal}, {"degraded", kArrayDegraded}, {"offline", kArrayOffline},
                             {"building", kArrayBuilding}};

// Looks a word up in a name table. The key doubles as the noun of the message, as in "'raid7' is
// not a raid".
template <size_t N>
bool named(Reader& r, const std::string& key, const Named (&table)[N], uint8_t& out) {
  const sim::Attribute* a = r.get(key);
  if (a == nullptr) return true;
  for (const Named& n : table) {
    if (a->value == n.name) {
      out = n.value;
      return true;
    }
  }
  r.error = at(a->line, "'" + a->value + "' is not a " + key);
  return false;
}

bool nameNumber(const sim::Node& n, uint32_t& out, std::string& error) {
  uint64_t v = 0;
  // The limit lets readPartition narrow the number to 16 bits without loss.
  if (!sim::parseNumber(n.name, v) || v > 0xffff) {
    error = at(n.line, article(n.keyword) + " needs a number");
    return false;
  }
  out = static_cast<uint32_t>(v);
  return true;
}

bool readPartition(const sim::Node& n, Array& array, std::string& error) {
  Partition p;
  uint32_t number = 0;
  if (!nameNumber(n, number, error)) return false;
  p.number = static_cast<uint16_t>(number);
  Reader r{n, error, {}};
  if (!named(r, "raid", kRaids, p.raid) || !named(r, "state", kStates, p.state) || !r.number("size", p.bytes) ||
      !r.addresses("members", p.members) || !r.done())
    return false;
  array.partitions.push_back(p);
  return true;
}

bool readArray(const sim::Node& n, Adapter& adapter, std::string& error) {
  Array a;
  if (!nameNumber(n, a.number, error)) return false;
  // The default key follows from the number, so array 3 gets 0x1003. It is set before the
  // attributes are read, so that a key in the text wins.
  a.key = 0x1000 + a.number;
  Reader r{n, error, {}};
  // The chain stops at the first failure, which keeps that message, and done() runs only once
  // every key has been asked for.
  bool ok = r.small("key", a.key) && r.text("name", a.name) && named(r, "raid", kRaids, a.raid) &&
            named(r, "state", kStates, a.state) && r.flag("hidden", a.hidden) && r.flag("exclusive", a.exclusive) &&
            r.flag("announce", a.announce) && r.flag("busy", a.busy) && r.addresses("members", a.members) &&
            r.addresses("absent", a.absent) && r.addresses("spares", a.spares) && r.done();
  if (!ok) return false;
  // Absent members make the array degraded only when the text gives no state; an explicit
  // state=optimal stands.
  if (n.find("state") == nullptr && !a.absent.empty()) a.state = kArrayDegraded;
  for (const sim::Node& c : n.children) {
    if (c.keyword != "partition") {
      error = at(c.line, "an array holds no '" + c.keyword + "'");
      return false;
    }
    if (!readPartition(c, a, error)) return false;
  }
  adapter.arrays.push_back(a);
  return true;
}

bool readDrive(const sim::Node& n, Adapter& adapter, std::string& error) {
  Drive d;
  Reader r{n, error, {}};
  if (!r.address(n.name, n.line, d.at)) return false;
  if (!r.number("size", d.bytes) || !r.text("vendor", d.vendor) || !r.text("product", d.product) ||
      !r.text("revision", d.revision) || !r.small("type", d.type) || !r.small("state", d.state) ||
      !r.flag("logical", d.logical) || !r.done())
    return false;
  // Needs the adapter's channel count, which readAdapter has read and checked before it reaches
  // the drives. fillAdapter relies on this test when it indexes the channels.
  if (d.at.channel >= adapter.channels) {
    error = at(n.line, "the adapter has no channel " + std::to_string(d.at.channel));
    return false;
  }
  adapter.drives.push_back(d);
  return true;
}

bool readVersion(Reader& r, Adapter& a) {
  const sim::Attribute* v = r.get("version");
  if (v == nullptr) return true;
  unsigned major = 0, minor = 0;
  // Both numbers are required: "2.10" gives 2 and 10, while "2" alone is an error.
  if (std::sscanf(v->value.c_str(), "%u.%u", &major, &minor) != 2) {
    r.error = at(v->line, "a version reads MAJOR.MINOR");
    return false;
  }
  a.version[0] = static_cast<uint16_t>(major);
  a.version[1] = static_cast<uint16_t>(minor);
  return true;
}

bool readAdapter(const sim::Node& n, Model& model, std::string& error) {
  Adapter a;
  // An unnamed adapter is named after its position: the first in the text becomes Fixture0.
  a.name = n.name.empty() ? "Fixture" + std::to_string(model.adapters.size()) : n.name;
  Reader r{n, error, {}};
  uint64_t cache = 0;
  if (!r.small("channels", a.channels) || !r.text("model", a.model) || !readVersion(r, a) ||
      !r.number("cache", cache) || !r.small("battery", a.battery) || !r.small("start", a.start) || !r.done())
    return false;
  // The text gives bytes and the record wants kilobytes: 1048576 becomes 1024.
  a.cacheKb = static_cast<uint32_t>(cache / 1024);
  if (a.channels == 0 || a.channels > 16) {
    error = at(n.line, "an adapter has 1 to 16 channels");
    return false;
  }
  for (const sim::Node& c : n.children) {
    bool ok = false;
    if (c.keyword == "drive") {
      ok = readDrive(c, a, error);
    } else if (c.keyword == "array") {
      ok = readArray(c, a, error);
    } else if (c.keyword == "spare") {
      Address s;
      Reader sr{c, error, {}};
      // No key was asked for, so done() rejects any attribute on a spare. Its channel is not
      // compared with the adapter's; recordAt copes with one that does not exist.
      ok = sr.address(c.name, c.line, s) && sr.done();
      if (ok) a.spares.push_back(s);
    } else {
      error = at(c.line, "an adapter holds no '" + c.keyword + "'");
    }
    if (!ok) return false;
  }
  if (model.adapters.size() >= static_cast<size_t>(kAdaptersPerSlot)) {
    error = at(n.line, "too many adapters");
    return false;
  }
  model.adapters.push_back(a);
  return true;
}

bool readAnswer(const sim::Node& n, Model& model, std::string& error) {
  uint16_t code = 0;
  uint32_t status = 0;
  Reader r{n, error, {}};
  if (!r.small("command", code) || !r.small("status", status) || !r.done()) return false;
  // A later answer line for the same code replaces the earlier one.
  model.answers[code] = status;
  return true;
}

// Adapters are numbered by their order in the text. After a failure the model may be half filled,
// so the caller must discard it.
bool parse(const std::string& text, Model& model, std::string& error) {
  sim::Node root;
  if (!sim::parseScenario(text, root, error)) return false;
  for (const sim::Node& n : root.children) {
    bool ok = false;
    if (n.keyword == "adapter") {
      ok = readAdapter(n, model, error);
    } else if (n.keyword == "answer") {
      ok = readAnswer(n, model, error);
    } else {
      error = at(n.line, "unknown object '" + n.keyword + "'");
    }
    if (!ok) return false;
  }
  return true;
}

// ---- the records ------------------------------------------------------------

DeviceIdentity identityOf(std::initializer_list<uint8_t> path) {
  DeviceIdentity id{};
  // The length goes first and the path bytes follow from offset 4: {0, 1, 2} is stored as 3, then
  // the bytes 0, 1, 2. Paths of different length therefore never give equal identities.
  id.words[0] = static_cast<uint32_t>(path.size());
  size_t i = 4;
  for (uint8_t b : path) reinterpret_cast<uint8_t*>(&id)[i++] = b;
  return id;
}

// Writes a readable key into a buffer that must hold 48 bytes; the rest of it is zero. Drive 0:3:0
// of adapter 0 in slot 0 gives "D:0:0:0:3:0". The kind letter keeps keys of different object types
// apart even when their numbers agree.
void keyOf(uint8_t* out, char kind, uint32_t a, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0) {
  std::memset(out, 0, 48);
  std::snprintf(reinterpret_cast<char*>(out), 48, "%c:%u:%u:%u:%u:%u", kind, gSlot, a, b, c, d);
}

// Lays the drive out as SCSI inquiry data. The text fields have fixed widths, are padded with
// spaces and carry no terminator, so longer strings are cut to 8, 16 and 4 characters.
void putInquiry(DeviceRecord& r, const Drive& d) {
  uint8_t* q = r.bytes + devfield::kInquiry;
  q[0] = d.type;
  q[4] = 31;
  std::memset(q + 8, ' ', 28);
  std::memcpy(q + 8, d.vendor.data(), std::min<size_t>(d.vendor.size(), 8));
  std::memcpy(q + 16, d.product.data(), std::min<size_t>(d.product.size(), 16));
  std::memcpy(q + 32, d.revision.data(), std::min<size_t>(d.revision.size(), 4));
}

void fillDrive(DeviceRecord& r, uint8_t adapter, const Drive& d) {
  r.bytes[devfield::kPresent] = 1;
  r.bytes[devfield::kState] = d.state;
  r.bytes[devfield::kUsable] = 1;
  r.bytes[devfield::kPeripheralType] = d.type;
  r.bytes[devfield::kAdapter] = adapter;
  r.bytes[devfield::kChannel] = static_cast<uint8_t>(d.at.channel);
  r.bytes[devfield::kTarget] = static_cast<uint8_t>(d.at.target);
  r.bytes[devfield::kLun] = static_cast<uint8_t>(d.at.lun);
  r.bytes[devfield::kDriveState] = 8;  // unassigned until an array or the spare list takes it
  if (d.logical) r.bytes[devfield::kFlags] |= kDeviceLogical;
  // The default 36 GiB drive has 75497472 blocks and 36864 MB.
  bytes::putU32(r.bytes, devfield::kCapacityBlocks, static_cast<uint32_t>(d.bytes / kBlockBytes));
  bytes::putU32(r.bytes, devfield::kCapacityMb, static_cast<uint32_t>(d.bytes >> 20));
  putInquiry(r, d);
  // The lun is not part of the identity, so the luns of one target share it; the key below
  // includes the lun.
  const DeviceIdentity id = identityOf({0, adapter, static_cast<uint8_t>(d.at.channel), static_cast<uint8_t>(d.at.target)});
  std::memcpy(r.bytes + devfield::kIdentity, &id, sizeof id);
  keyOf(r.bytes + devfield::kKey, 'D', adapter, d.at.channel, d.at.target, d.at.lun);
}

DeviceRecord* recordAt(AdapterRecord& a, const Address& at) {
  // Array members and spares may name a channel the adapter lacks, since only drives are checked
  // while parsing. Callers must handle the null.
  if (at.channel >= a.channels.size()) return nullptr;
  return &a.channels[at.channel].devices[at.target][at.lun];
}

uint32_t capacityOf(AdapterRecord& a, const Address& at) {
  DeviceRecord* d = recordAt(a, at);
  return d != nullptr ? bytes::getU32(d->bytes, devfield::kCapacityBlocks) : 0;
}

// Builds the member entry and also marks the drive behind it as taken. The drives must be filled
// in first, as the capacity is read from the drive's record and only a present drive is marked.
MemberEntry memberOf(AdapterRecord& a, uint16_t arrayId, uint8_t index, const Address& at, uint8_t state) {
  MemberEntry m{};
  m.arrayId = arrayId;
  m.memberIndex = index;
  m.one = 1;
  m.address[0] = static_cast<uint8_t>(at.channel);
  m.address[1] = static_cast<uint8_t>(at.target);
  m.lun = static_cast<uint8_t>(at.lun);
  m.state = state;
  m.kind = state == kMemberSpare ? kMemberKindSpare : 1;
  const uint32_t blocks = capacityOf(a, at);
  // The last block is one less than the count; a drive without capacity keeps 0 instead of
  // wrapping round.
  m.lastBlock = blocks > 0 ? blocks - 1 : 0;
  keyOf(m.key, 'M', arrayId, at.channel, at.target, at.lun);
  if (DeviceRecord* d = recordAt(a, at)) {
    if (d->bytes[devfield::kPresent] != 0) {
      // Replaces the unassigned state from fillDrive, and also the pool spare state if the drive
      // is on both lists, because arrays are filled after the spares.
      d->bytes[devfield::kDriveState] = 2;
      d->bytes[devfield::kFlags] |= state == kMemberSpare ? kDeviceDedicatedSpare : 0x01;
    }
  }
  return m;
}

uint32_t usableMb(uint8_t raid, uint32_t smallestMb, uint32_t count) {
  // Tested first because count - 1 would wrap for an array without members. With 36864 MB as the
  // smallest drive, a mirror of two gives 36864, parity over three 73728 and a mirrored stripe of
  // four 73728.
  if (count == 0) return 0;
  switch (raid) {
    case kRaidMirror: return smallestMb;
    case kRaidParity: return smallestMb * (count - 1);
    case kRaidMirrorStripe: return smallestMb * count / 2;
    default: return smallestMb * count;
  }
}

uint32_t smallestMb(AdapterRecord& a, const std::vector<Address>& members) {
  uint32_t least = 0;
  for (const Address& m : members) {
    // The divisor is 2048, the number of 512-byte blocks in a megabyte: 75497472 blocks are 36864
    // MB.
    const uint32_t mb = capacityOf(a, m) / (1u << 20 >> 9);
    // Zero stands for "none found yet", and drives without capacity are passed over. The result is
    // 0 only when no member has at least a megabyte.
    if (least == 0 || (mb != 0 && mb < least)) least = mb;
  }
  return least;
}

void fillArray(uint8_t adapter, AdapterRecord& ad, Array& f, ArrayRecord& r) {
  // An array whose key is in the id map keeps its id across discoveries; otherwise its number
  // becomes the id. The id goes back into the map, and into the model for deleteArray.
  uint8_t id = ArrayIdMapLookup(f.key);
  if (id == kArrayIdFresh) id = static_cast<uint8_t>(f.number);
  ArrayIdMapSet(f.key, id);
  f.id = id;
  r.inUse = 1;
  r.arrayId = id;
  r.adapter = adapter;
  r.unitNumber = static_cast<uint8_t>(f.number);
  r.identityWord = f.key;
  r.state = r.secondState = f.state;
  r.raidKind = f.raid;
  r.subKind = f.hidden ? kSubKindHidden : 0;
  r.taskExclusion = f.exclusive ? 1 : 0;
  r.flagByte = f.announce ? 1 : 0;
  r.busy = f.busy ? 1 : 0;
  r.stripeKb = 64;
  bytes::putText(r.name, sizeof r.name, f.name.c_str());
  // The high bit keeps an array apart from a channel, whose identity has the same length: array 5
  // ends in 0x85, channel 5 in 0x05.
  r.identity = identityOf({0, adapter, static_cast<uint8_t>(0x80 | f.number)});
  keyOf(r.key.data(), 'A', adapter, f.key);
  uint8_t index = 0;
  for (const Address& m : f.members) r.members.push_back(memberOf(ad, id, index++, m, kMemberOnline));
  for (const Address& m : f.absent) r.members.push_back(memberOf(ad, id, index++, m, kMemberMissing));
  // Taken after the absent members and before the spares, and the index runs on. Two members, one
  // absent and one spare give a memberCount of 3 and a secondGroupCount of 1.
  r.memberCount = index;
  for (const Address& m : f.spares) r.members.push_back(memberOf(ad, id, index++, m, kMemberSpare));
  r.secondGroupCount = static_cast<uint8_t>(index - r.memberCount);
  r.capacityMb = usableMb(f.raid, smallestMb(ad, f.members), static_cast<uint32_t>(f.members.size()));
  for (const Partition& p : f.partitions) {
    PartitionEntry e{};
    // A partition's entry and its members carry the partition number in arrayId, not the id of the
    // array around it.
    e.arrayId = p.number;
    e.raidKind = p.raid;
    e.state = p.state;
    e.memberCount = static_cast<uint8_t>(p.members.size());
    e.sizeMb = p.bytes != 0 ? static_cast<double>(p.bytes >> 20)
                            : usableMb(p.raid, smallestMb(ad, p.members), e.memberCount);
    e.stripeKb = 64;
    keyOf(e.key, 'P', adapter, f.key, p.number);
    uint8_t sub = 0;
    // Partition members join the array's own list after both counts were taken, so the counts do
    // not include them. Their index starts again at 0 for each partition.
    for (const Address& m : p.members) r.members.push_back(memberOf(ad, p.number, sub++, m, kMemberOnline));
    r.capacityMb += static_cast<uint32_t>(e.sizeMb);
    r.partitions.push_back(e);
  }
}

void fillAdapter(uint8_t index, Adapter& f, AdapterRecord& r) {
  FamilySlotRecord* s = CfgSlot(gSlot);
  r.recordKind = 2;
  r.slot = gSlot;
  r.index = index;
  r.familyId = s->familyId;
  r.present = 1;
  r.ready = 1;
  r.driverKind = 1;
  r.batteryState = f.battery;
  r.startValue = f.start;
  r.version[0] = f.version[0];
  r.version[1] = f.version[1];
  r.cacheKb = f.cacheKb;
  r.identity = identityOf({0, index});
  keyOf(r.key.data(), 'H', index);
  bytes::putText(r.name, sizeof r.name, f.name.c_str());
  bytes::putText(r.model, sizeof r.model, f.model.c_str());
  std::snprintf(r.versionText, sizeof r.versionText, "%u.%u", f.version[0], f.version[1]);
  // The channels must exist before the drives are placed, and the drives before the spares, whose
  // drive records are marked below.
  r.channels.resize(f.channels);
  for (uint32_t c = 0; c < f.channels; ++c) {
    ChannelBlock& ch = r.channels[c];
    ch.busType = 1;
    ch.identity = identityOf({0, index, static_cast<uint8_t>(c)});
    keyOf(ch.key.data(), 'C', index, c);
  }
  for (const Drive& d : f.drives) {
    fillDrive(r.channels[d.at.channel].devices[d.at.target][d.at.lun], index, d);
    ++r.channels[d.at.channel].channelByte;
  }
  for (const Address& a : f.spares) {
    // Spares beyond the table's size are dropped, and the slot's spareCount does not include them.
    if (r.spareCount >= kMaxSpareEntries) break;
    SpareEntry& e = r.spares[r.spareCount++];
    e.used = 1;
    e.state = 1;
    e.channel = static_cast<uint8_t>(a.channel);
    e.target = static_cast<uint8_t>(a.target);
    e.lun = static_cast<uint8_t>(a.lun);
    e.arrayId = kPoolSpareArray;
    if (DeviceRecord* d = recordAt(r, a)) {
      d->bytes[devfield::kFlags] |= kDevicePoolSpare;
      d->bytes[devfield::kDriveState] = 4;
    }
    ++s->spareCount;
  }
}

uint32_t fillSlot() {
  FamilySlotRecord* s = CfgSlot(gSlot);
  // The id map is built while the slot's records from the last discovery are still in place;
  // fillArray takes the ids from it afterwards.
  ArrayIdMapBuild(gSlot);
  CfgFreeSlotRecords(gSlot);
  s->adapterCount = 0;
  s->arrayCount = 0;
  s->spareCount = 0;
  s->discoveredSlot = gSlot;
  for (uint8_t i = 0; i < gModel.adapters.size(); ++i) {
    // A failed allocation ends the fill early. What was filled so far stays, and the counts cover
    // only finished adapters and arrays.
    if (CfgAllocAdapter(gSlot, i) != 0) return kFamilyNoTaskSlot;
    AdapterRecord* r = CfgGetAdapter(gSlot, i);
    fillAdapter(i, gModel.adapters[i], *r);
    s->adapterCount = static_cast<uint8_t>(i + 1);
    for (Array& a : gModel.adapters[i].arrays) {
      // Arrays are numbered across the whole slot: if adapter 0 has two, the first array of
      // adapter 1 goes to index 2. The adapter's own arrayCount starts separately.
      if (CfgAllocArray(gSlot, s->arrayCount) != 0) return kFamilyNoTaskSlot;
      fillArray(i, *r, a, *CfgGetArraySlot(gSlot, s->arrayCount));
      ++s->arrayCount;
      ++r->arrayCount;
    }
  }
  return kFamilyOk;
}

// ---- the row's own entries ----------------------------------------------------

uint32_t answerFor(FamilyCommandPacket* p) {
  auto it = gModel.answers.find(p->code);
  p->status = it != gModel.answers.end() ? it->second : kFamilyOk;
  return p->status;
}

uint32_t init(FamilyCommandPacket* p) {
  gSlot = p->slot;
  // Without a loaded fixture the row reports no controller, so the fixture must be loaded before
  // this runs.
  p->status = gModel.adapters.empty() ? kFamilyAbsent : kFamilyOk;
  return p->status;
}

uint32_t secondPhase(FamilyCommandPacket* p) {
  FamilySlotRecord* s = CfgSlot(p->slot);
  CfgFreeSlotRecords(p->slot);
  *s = FamilySlotRecord{};
  s->mark = 2;
  s->slot = p->slot;
  s->familyId = kFamilyId;
  s->familyName = kFamilyName;
  s->presence = 1;
  s->state = kSlotPresent;
  s->ready = 1;
  s->identity = identityOf({0});
  // Each call adds one to the count, so this must run once per slot.
  CfgSetInitialisedSlotCount(static_cast<uint8_t>(CfgInitialisedSlotCount() + 1));
  p->status = kFamilyOk;
  return p->status;
}

uint32_t discover(FamilyCommandPacket* p) {
  SvcEnterBusy();
  // The records are freed and rebuilt inside the busy section. Stale array tasks are dropped
  // afterwards, when the new array records are in place. The status comes from the fill, not from
  // the fixture's answers.
  p->status = fillSlot();
  SvcLeaveBusy();
  SchedDropStaleArrayTasks();
  return p->status;
}

uint32_t start(FamilyCommandPacket* p) {
  PostAdapterStartEvents();
  p->status = kFamilyOk;
  return p->status;
}

uint32_t shutdown(FamilyCommandPacket* p) {
  EngDropSlotHandleRecords(p->slot);
  CfgFreeSlotRecords(p->slot);
  p->status = kFamilyOk;
  return p->status;
}

void report(const FamilyCommandPacket& p, uint16_t kind, uint16_t arrayId) {
  ConfigChangeRecord c{};
  c.slot = p.slot;
  c.adapter = p.adapter;
  c.arrayId = arrayId;
  c.kind = kind;
  EngHandleConfigChange(&c, 0);
}

uint32_t deleteArray(FamilyCommandPacket* p) {
  // A failure status set for this command is returned before the model is touched, so a test can
  // have a deletion refused.
  if (answerFor(p) != kFamilyOk) return p->status;
  const uint16_t id = p->requestBlock[0];
  if (p->adapter >= gModel.adapters.size()) return p->status = kFamilyNotSupported;
  std::vector<Array>& arrays = gModel.adapters[p->adapter].arrays;
  for (auto it = arrays.begin(); it != arrays.end(); ++it) {
    if (it->id != id) continue;
    arrays.erase(it);
    // Uses the saved id because erase has made the iterator invalid. The loop is left at once for
    // the same reason.
    report(*p, kChangeArrayDeleted, id);
    return p->status;
  }
  return p->status = kFamilyNotSupported;
}

uint32_t rescan(FamilyCommandPacket* p) {
  if (answerFor(p) != kFamilyOk) return p->status;
  // A fixture loaded from a string has no path; the model then stays and only the change is
  // reported.
  if (!gPath.empty()) {
    std::string error;
    // A reload replaces the whole model, including statuses given through SetAnswer and the array
    // ids. If it fails, no change is reported.
    if (!LoadFile(gPath, error)) return p->status = kFamilyNotSupported;
  }
  report(*p, kChangeRescan, 0);
  return p->status;
}

uint32_t noHandler(FamilyCommandPacket* p) { return p->status = kFamilyNotSupported; }

void logCommand(const Command& c) {
  if (gLogPath.empty()) return;
  // The file is opened and closed for each command, so the line is there for another process to
  // read once this returns.
  std::ofstream out(gLogPath, std::ios::app);
  // The byte fields are widened because a stream would print them as characters.
  out << "code=" << c.code << " slot=" << unsigned(c.slot) << " adapter=" << unsigned(c.adapter)
      << " location=" << unsigned(c.location[0]) << ',' << unsigned(c.location[1]) << ','
      << unsigned(c.location[2]) << ',' << unsigned(c.location[3]) << " task=" << c.taskRef
      << " status=" << c.status << "\n";
}

// Every entry of the row: the command is recorded in the order it arrived
// (before the commands its handler sends in turn), runs its inner handler,
// and keeps the status it got.
// The log gets the commands in the order they arrived, once the outermost
// one has its status.
size_t gLogged = 0;
// Counts the recorder calls in progress; above 1, a handler has sent another command.
int gDepth = 0;

uint32_t recorder(FamilyCommandPacket* p) {
  const uint16_t code = p->code;
  // An index and not a reference: the handler may send commands that are recorded too, and the
  // growing vector can move its elements.
  const size_t index = gCommands.size();
  ++gDepth;
  gCommands.push_back({code, p->slot, p->adapter,
                       {p->requestBlock[0], p->requestBlock[1], p->requestBlock[2], p->requestBlock[3]},
                       p->argument1, p->argument2, p->taskRef, 0});
  const FamilyFunction inner = gInner[code] != nullptr ? gInner[code] : noHandler;
  inner(p);
  gCommands[index].status = p->status;
  // If A sends B, B ends at depth 1 and writes nothing; when A ends, A and B are written in that
  // order, both with their status.
  if (--gDepth == 0) {
    for (; gLogged < gCommands.size(); ++gLogged) logCommand(gCommands[gLogged]);
  }
  return p->status;
}

void buildTables() {
  // The order matters: shared handlers come first, answerFor fills only the gaps they leave, and
  // the assignments below override both.
  EngCopySharedCommands(gInner);
  // What a controller would do: the role commands answer from the fixture.
  for (uint16_t code = 5; code < kFamilyCommandCount; ++code)
    if (gInner[code] == nullptr && code != CMD_SEND_TO_DRIVER) gInner[code] = answerFor;
  gInner[CMD_START_PROCESSES] = start;
  gInner[CMD_DISCOVER] = discover;
  gInner[CMD_SHUTDOWN] = shutdown;
  gInner[CMD_DELETE_ARRAY] = deleteArray;
  gInner[CMD_SCAN_FOR_NEW_DEVICES] = rescan;
  // Init is put in after the loop and so bypasses the recorder: it appears neither in Commands()
  // nor in the log.
  for (FamilyFunction& f : gTable) f = recorder;
  gTable[CMD_INIT] = init;
}

}  // namespace

bool Load(const std::string& text, std::string& error) {
  // Parsed into a separate model, so gModel never holds part of a fixture.
  Model model;
  error.clear();
  if (!parse(text, model, error)) {
    gModel = Model{};
    return false;
  }
  gModel = model;
  return true;
}

bool LoadFile(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  // Stored before parsing, so a rescan can read the file again after its text was bad. A file that
  // cannot be opened leaves the path and the model unchanged.
  gPath = path;
  return Load(text.str(), error);
}

bool LoadFromEnvironment(std::string& error) {
  const char* path = std::getenv(kFixtureVariable);
  if (path == nullptr || *path == '\0') return true;
  // Set before loading, so the log path is in place even if the fixture is rejected.
  SetCommandLog(std::string(path) + ".log");
  return LoadFile(path, error);
}

const ControllerFamily* Rows() {
  // The rows are static and point at gTable, so the returned pointer stays valid and every call
  // gives the same rows.
  static ControllerFamily rows[2];
  static bool built = false;
  if (!built) {
    buildTables();
    rows[0] = {kFamilyId, kNoFamilySlot, kFamilyName, kCatalog, kInterfaceName, init, secondPhase, nullptr, nullptr,
               kFamilyCommandCount, gTable};
    rows[1] = {kClosingFamilyId, kNoFamilySlot, "", "", "", nullptr, nullptr, nullptr, nullptr, 0, nullptr};
    built = true;
  }
  return rows;
}

const std::vector<Command>& Commands() { return gCommands; }
void ClearCommands() {
  gCommands.clear();
  // Must be reset with the list: left at 3, it would keep the next three commands out of the log.
  // Do not clear while a command is running, as recorder still holds an index into the list.
  gLogged = 0;
}

size_t CountOf(uint16_t code) {
  size_t n = 0;
  for (const Command& c : gCommands)
    if (c.code == code) ++n;
  return n;
}

void SetCommandLog(const std::string& path) { gLogPath = path; }
// Reaches only handlers that call answerFor; discovery, start and shutdown set their own status.
// The next Load discards it.
void SetAnswer(uint16_t code, uint32_t status) { gModel.answers[code] = status; }

}  // namespace fixturefamily
