/*
 * Answers the SCSI commands of a simulated host-RAID controller from in-memory lists of drives,
 * arrays and pool spares. configure() fills these lists from a scenario node: settings first, then
 * drives, then the arrays and spares that refer to them. Each packet goes to request(), which
 * checks it, lets running utilities catch up, and hands path and CDB to answer(). That finds the
 * object by the length and bytes of its path and calls a page builder, which reads the lists, or a
 * command handler, which may change them. The Reply travels back to request(), which writes it
 * into the packet as completion and sense and logs one line.
 */
#include "hostraid_controller.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "array_adapter.h"
#include "os/hostraid_records.h"
#include "safte_processor.h"

namespace sim {
namespace {

// Identity paths of the objects of a controller (the path bytes after the
// u32 length): [0] the controller, [0,1] its adapter, [0,1,0] the adapter's
// port, [0,1,1+c] channel c, [0,1,1+c,t] the drive at target t of channel
// c, [0,1,0x80+n] array n.
constexpr uint8_t kAdapterByte = 1;
// The third path byte tells channels from arrays: at most 16 channels take the bytes 1 to 16,
// arrays take 0x80 to 0xff. The same value bounds array numbers, because 0x80 + 127 is the last
// sum that fits in a byte.
constexpr uint8_t kArrayBase = kHrArrayBase;

constexpr uint8_t kInquiry = 0x12;
constexpr uint8_t kTestUnitReady = 0x00;
constexpr uint8_t kModeSense10 = 0x5A;
constexpr uint8_t kLogSense = 0x4D;
constexpr uint8_t kVendorRead = 0x98;
constexpr uint8_t kPageDriverInfo = 0x10;
constexpr uint8_t kPageStatistics = 0x30;

using namespace hrsense;

// Entries are laid end to end, so this is also the stride of the tables. The last field written is
// the u16 at offset 106 of a channel's entry, which ends exactly at 108.
constexpr size_t kConfigEntryBytes = 108;
constexpr size_t kUnitEntryBytes = 24;
constexpr size_t kArrayDetailBytes = 228;
constexpr size_t kArrayMembersAt = 76;
// (228 - 76) / 8 = 19 rows, which fill the page to its last byte. arrayDetail writes one row a
// member without a check of its own, so every place that adds members has to keep to this limit.
constexpr size_t kMaxDetailMembers = (kArrayDetailBytes - kArrayMembersAt) / 8;
constexpr uint16_t kSpeedCode = 1600;
// Marks a drive that belongs to no array. A key from defaultKey cannot equal it, since its low
// byte is an array number below 128; a key given in the scenario is not checked against it.
constexpr uint32_t kNoArrayKey = 0xffffffff;

void put16(uint8_t* p, size_t at, uint32_t v) { simPutHalf(p + at, v); }
void put32(uint8_t* p, size_t at, uint32_t v) { simPutWord(p + at, v); }
// Low byte first: the bytes 40 01 read as 0x0140, or 320.
uint32_t get16(const uint8_t* p, size_t at) { return p[at] | static_cast<uint32_t>(p[at + 1]) << 8; }
uint32_t get32(const uint8_t* p, size_t at) { return simWord(p + at); }

// A page is built whole and handed over as far as the host's buffer reaches.
struct Page {
  std::vector<uint8_t> bytes;
  // The bytes start as zero, so a builder sets only the fields that differ from zero and the host
  // reads the rest as 0.
  explicit Page(size_t size) : bytes(size, 0) {}
  // There is no bounds check here: the size given to the constructor must cover each offset a
  // builder writes.
  uint8_t* at(size_t offset) { return bytes.data() + offset; }
};

// A short buffer gets the front of the page, so 100 bytes of a 228-byte page end inside the member
// rows. In a longer buffer the bytes past the page keep what they held.
void copyOut(const Page& page, uint8_t* data, uint32_t length) {
  std::memcpy(data, page.bytes.data(), std::min<size_t>(page.bytes.size(), length));
}

// Writes the path length as a u16 at offset 4 and the path bytes from offset 6. The path leaves
// out the parent's own bytes: {1 + c} in the adapter's page stands for the full path [0,1,1+c].
void relative(uint8_t* entry, std::initializer_list<uint8_t> path) {
  put16(entry, 4, static_cast<uint32_t>(path.size()));
  size_t i = 6;
  for (uint8_t b : path) entry[i++] = b;
}

// Fixed-width text as INQUIRY has it: padded with spaces, cut at the width, with no terminating
// zero.
void text(uint8_t* to, const std::string& s, size_t size) {
  std::memset(to, ' ', size);
  std::memcpy(to, s.data(), std::min(s.size(), size));
}

// Target and LUN are 0 to 15. The channel is not limited here; readDrive compares it with
// channels_, and the other users look the address up among the drives.
bool parseAddressValue(const std::string& value, HrAddress& a) {
  return parseAddress(value, a.channel, a.target, a.lun) && a.target < 16 && a.lun < 16;
}

// A missing attribute is an empty list and no error. When an item fails, the addresses before it
// are already in the output, so a caller must drop the list on false.
bool addressList(const Attribute* attr, std::vector<HrAddress>& out, std::string& error) {
  if (attr == nullptr) return true;
  std::stringstream list(attr->value);
  std::string item;
  // An empty value gives no items, and neither does a comma at the very end; two commas in a row
  // give an empty item, which goes to the parser like any other.
  while (std::getline(list, item, ',')) {
    HrAddress a;
    if (!parseAddressValue(item, a)) {
      error = "line " + std::to_string(attr->line) + ": '" + item + "' is not a drive address";
      return false;
    }
    out.push_back(a);
  }
  return true;
}

std::string lineOf(int line, const std::string& what) { return "line " + std::to_string(line) + ": " + what; }

struct NamedValue {
  const char* name;
  uint8_t value;
};
// These numbers are the ones settleState and arrayDetail test for (1 a mirror, 2 parity), so a
// change here has to be made there too.
constexpr NamedValue kRaids[] = {{"volume", 0}, {"raid1", 1}, {"raid5", 2}, {"raid0", 3}};
constexpr NamedValue kStates[] = {{"offline", 0}, {"degraded", 1}, {"optimal", 2}, {"building", 3}};

template <size_t N>
bool named(const Attribute* a, const NamedValue (&table)[N], uint8_t& out, std::string& error) {
  // Without the attribute the output keeps its value, so the caller's default or computed value
  // stands.
  if (a == nullptr) return true;
  for (const NamedValue& v : table) {
    if (a->value == v.name) {
      out = v.value;
      return true;
    }
  }
  error = lineOf(a->line, "'" + a->value + "' is not a " + a->key);
  return false;
}

// Turns a misspelt attribute into an error with its line instead of a setting silently left at its
// default. An empty key list, as used for a spare, refuses any attribute.
bool checkKeys(const Node& n, std::initializer_list<const char*> keys, std::string& error) {
  for (const Attribute& a : n.attributes) {
    bool known = false;
    for (const char* k : keys) known = known || a.key == k;
    if (!known) {
      error = lineOf(a.line, "a " + n.keyword + " has no attribute '" + a.key + "'");
      return false;
    }
  }
  return true;
}

}  // namespace

// ---- the scenario --------------------------------------------------------------

// A controller's own key of an array: its number in the low byte, above it
// a value of the controller, so that two controllers' arrays differ.
uint32_t HostRaidController::defaultKey(uint32_t number) const {
  // An FNV-1a hash of the name with its low byte cleared. It depends on nothing but name and
  // number, so an array keeps its key from run to run. The number has to stay below 256, or the OR
  // would change the hash bits.
  uint32_t h = 2166136261u;
  for (char c : name_) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  return (h & 0xffffff00u) | number;
}

// The drive is built in a local and appended only after the last check, so a refused drive leaves
// drives_ as it was.
bool HostRaidController::readDrive(const Node& n, std::string& error) {
  if (!checkKeys(n, {"size", "vendor", "product", "revision", "type", "inquiry", "enclosure"}, error)) return false;
  HrDrive d;
  // channels_ has to be final by now, which is why configure() reads the channel count before it
  // looks at any child.
  if (!parseAddressValue(n.name, d.at) || d.at.channel >= channels_) {
    error = lineOf(n.line, "a drive needs an address channel:target:lun on one of the channels");
    return false;
  }
  if (const Attribute* a = n.find("size"); a != nullptr && !parseNumber(a->value, d.bytes)) {
    error = lineOf(a->line, "'" + a->value + "' is not a size");
    return false;
  }
  if (const Attribute* a = n.find("vendor")) d.vendor = a->value;
  if (const Attribute* a = n.find("product")) d.product = a->value;
  if (const Attribute* a = n.find("revision")) d.revision = a->value;
  if (const Attribute* a = n.find("enclosure")) d.enclosure = a->value;
  uint64_t type = 0;
  // INQUIRY carries the device type in five bits of its first byte, hence the limit of 31. Without
  // the attribute the type stays 0, a disk.
  if (const Attribute* a = n.find("type"); a != nullptr && (!parseNumber(a->value, type) || type > 31)) {
    error = lineOf(a->line, "a drive's type is a SCSI device type, 0 to 31");
    return false;
  }
  d.peripheral = static_cast<uint32_t>(type);
  if (const Attribute* a = n.find("inquiry"); a != nullptr && !parseFlag(a->value, d.answers)) {
    error = lineOf(a->line, "'" + a->value + "' is not yes or no");
    return false;
  }
  // Drives are found by address alone, so a second one at the same address could not be reached by
  // driveAt.
  if (driveAt(d.at) != nullptr) {
    error = lineOf(n.line, "two drives at " + n.name);
    return false;
  }
  drives_.push_back(d);
  return true;
}

bool HostRaidController::readArray(const Node& n, std::string& error) {
  if (!checkKeys(n, {"name", "raid", "state", "members", "spares", "absent", "key"}, error)) return false;
  HrArray a;
  uint64_t number = 0;
  if (!parseNumber(n.name, number) || number >= kArrayBase) {
    error = lineOf(n.line, "an array needs a number below 128");
    return false;
  }
  a.number = static_cast<uint32_t>(number);
  a.unit = static_cast<uint8_t>(a.number);
  // Set first so that a "key" attribute, when there is one, simply replaces it.
  a.key = defaultKey(a.number);
  if (const Attribute* k = n.find("key")) {
    uint64_t key = 0;
    if (!parseNumber(k->value, key) || key > UINT32_MAX) {
      error = lineOf(k->line, "'" + k->value + "' is not a key");
      return false;
    }
    a.key = static_cast<uint32_t>(key);
  }
  if (const Attribute* nm = n.find("name")) a.name = nm->value;
  std::vector<HrAddress> members, spares, absent;
  if (!named(n.find("raid"), kRaids, a.raid, error) || !addressList(n.find("members"), members, error) ||
      !addressList(n.find("spares"), spares, error) || !addressList(n.find("absent"), absent, error))
    return false;
  // The order members, absent, spares fixes each member's index, and the rebuild command names a
  // member by that index. With two members and one absent, the absent one is index 2.
  for (const HrAddress& m : members) a.members.push_back({m, 1, false});
  for (const HrAddress& m : absent) a.members.push_back({m, 0, false});
  for (const HrAddress& m : spares) a.members.push_back({m, 2, true});
  if (a.members.size() > kMaxDetailMembers) {
    error = lineOf(n.line, "an array has at most " + std::to_string(kMaxDetailMembers) + " members");
    return false;
  }
  for (const HrMember& m : a.members) {
    // An absent member may name an address with no drive; online members and spares need one.
    if (m.state != 0 && driveAt(m.at) == nullptr) {
      error = lineOf(n.line, "no drive at " + std::to_string(m.at.channel) + ":" + std::to_string(m.at.target) + ":" +
                                 std::to_string(m.at.lun));
      return false;
    }
  }
  // The state is worked out from the members first, and a "state" attribute then overrides it. In
  // the other order settleState would overwrite what the scenario asked for.
  settleState(a);
  if (!named(n.find("state"), kStates, a.state, error)) return false;
  arrays_.push_back(a);
  return true;
}

// Settings are stored as they are read, so after a false return the object is partly configured
// and should not be used.
bool HostRaidController::configure(const Node& node, std::string& error) {
  if (!checkKeys(node, {"driver", "host", "major", "channels", "pci", "utility-rate"}, error)) return false;
  if (const Attribute* a = node.find("driver")) driver_ = a->value;
  if (const Attribute* a = node.find("host")) host_ = a->value;
  uint64_t v = 0;
  if (const Attribute* a = node.find("major"); a != nullptr) {
    if (!parseNumber(a->value, v) || v == 0 || v > 4095) {
      error = lineOf(a->line, "a major number is 1 to 4095");
      return false;
    }
    major_ = static_cast<uint32_t>(v);
  }
  if (const Attribute* a = node.find("channels"); a != nullptr) {
    if (!parseNumber(a->value, v) || v == 0 || v > kHrMaxChannels) {
      error = lineOf(a->line, "a controller has 1 to 16 channels");
      return false;
    }
    channels_ = static_cast<uint32_t>(v);
  }
  if (const Attribute* a = node.find("pci"); a != nullptr) {
    if (!parseNumber(a->value, v) || v > UINT32_MAX) {
      error = lineOf(a->line, "'" + a->value + "' is not a PCI id");
      return false;
    }
    pciId_ = static_cast<uint32_t>(v);
  }
  if (const Attribute* a = node.find("utility-rate"); a != nullptr) {
    if (!parseNumber(a->value, v) || v > 100) {
      error = lineOf(a->line, "a utility rate is 0 to 100 percent a second");
      return false;
    }
    utilityRate_ = static_cast<uint32_t>(v);
  }
  // The driver's name becomes part of the node path under /dev, where a '/' would name another
  // directory.
  if (driver_.empty() || driver_.size() > 15 || driver_.find('/') != std::string::npos || host_.empty() ||
      host_.find('/') != std::string::npos) {
    error = lineOf(node.line, "a controller's driver is 1 to 15 characters without '/', its host a plain name");
    return false;
  }
  // Drives first, so that arrays and spares may name drives given below them.
  for (int pass = 0; pass < 2; ++pass) {
    for (const Node& c : node.children) {
      const bool drive = c.keyword == "drive";
      if (drive != (pass == 0)) continue;
      bool ok = true;
      if (drive) {
        ok = readDrive(c, error);
      } else if (c.keyword == "array") {
        ok = readArray(c, error);
      } else if (c.keyword == "spare") {
        HrAddress s;
        // A pool spare has to name a drive already read, so it is handled in the second pass with
        // the arrays.
        ok = checkKeys(c, {}, error) && parseAddressValue(c.name, s) && driveAt(s) != nullptr;
        if (ok) spares_.push_back(s);
        else if (error.empty()) error = lineOf(c.line, "a spare names a drive of the controller");
      } else {
        ok = false;
        error = lineOf(c.line, "a host-RAID controller holds no '" + c.keyword + "'");
      }
      if (!ok) return false;
    }
  }
  return true;
}

std::string HostRaidController::procText() const {
  return "Ventrail driver version 2.1 for controller " + name_ + "\nMajor: " + std::to_string(major_) + "\n";
}

std::string HostRaidController::describe() const {
  std::ostringstream out;
  out << "hostraid-controller " << name_ << " driver=" << driver_ << " node=" << nodePath()
      << (nodeMade_ ? " (made)" : "") << " events=" << events_.size() << "\n";
  for (const HrArray& a : arrays_) {
    // The casts matter: a uint8_t put into a stream prints as a character, not as a number.
    out << "  array " << a.number << " name=" << a.name << " state=" << unsigned(a.state)
        << " unit=" << unsigned(a.unit) << " utility=" << unsigned(a.utility)
        << " percent=" << unsigned(a.percent)
        << (a.deactivated ? " deactivated" : "") << " members=";
    for (size_t i = 0; i < a.members.size(); ++i) {
      const HrMember& m = a.members[i];
      // Each member prints as address/state, with an "s" for a spare: 0:3:0/2s is a spare of the
      // array at channel 0, target 3.
      out << (i == 0 ? "" : ",") << m.at.channel << ":" << m.at.target << ":" << m.at.lun << "/" << unsigned(m.state)
          << (m.spare ? "s" : "");
    }
    out << "\n";
  }
  for (const HrAddress& s : spares_) out << "  spare " << s.channel << ":" << s.target << ":" << s.lun << "\n";
  return out.str();
}

// ---- look-ups ---------------------------------------------------------------------

const HrDrive* HostRaidController::driveAt(const HrAddress& at) const {
  for (const HrDrive& d : drives_)
    if (d.at == at) return &d;
  return nullptr;
}

// The pointer leads into arrays_, so it does not outlive a create or delete.
HrArray* HostRaidController::arrayByNumber(uint32_t number) {
  for (HrArray& a : arrays_)
    if (a.number == number) return &a;
  return nullptr;
}

// Finds the array that claims a drive, its own spares and failed members included. A missing
// member (state 0) claims nothing, so a drive later put at its address counts as unassigned.
const HrArray* HostRaidController::arrayOf(const HrAddress& at) const {
  for (const HrArray& a : arrays_)
    for (const HrMember& m : a.members)
      if (m.at == at && m.state != 0) return &a;
  return nullptr;
}

// Knows the pool spares only. A spare held by an array is found by arrayOf, so a test for an
// unused drive needs both calls.
bool HostRaidController::isSpare(const HrAddress& at) const {
  return std::find(spares_.begin(), spares_.end(), at) != spares_.end();
}

// A redundant array with a member gone (or still being rebuilt) is
// degraded; any other loses itself.
void HostRaidController::settleState(HrArray& a) const {
  size_t absent = 0, present = 0;
  for (const HrMember& m : a.members) {
    if (m.spare) continue;
    // A rebuilding member does not hold whole data yet, so it counts like a missing or failed one.
    // A parity array of three with one rebuilding has absent = 1 and stays degraded; if a second
    // member fails, absent = 2 takes it offline.
    if (m.state == 0 || m.state == 4 || m.state == 3) ++absent;
    else ++present;
  }
  // A mirror keeps its data while one member is whole, a parity array
  // while only one is gone; a volume or stripe loses it with any member.
  if (absent == 0) a.state = a.state == 3 ? 3 : 2;
  else if (a.raid == 1) a.state = present > 0 ? 1 : 0;
  else if (a.raid == 2) a.state = absent == 1 ? 1 : 0;
  else a.state = 0;
}

// The smallest member decides, since each member can hold only that much of the array. Spares and
// addresses without a drive are passed over: members of 36 GiB and 18 GiB give 18432. With no
// drive found the result is 0.
uint32_t HostRaidController::memberMb(const HrArray& a) const {
  uint64_t least = 0;
  for (const HrMember& m : a.members) {
    const HrDrive* d = driveAt(m.at);
    if (d == nullptr || m.spare) continue;
    if (least == 0 || d->bytes < least) least = d->bytes;
  }
  return static_cast<uint32_t>(least >> 20);
}

// ---- the pages ----------------------------------------------------------------------

HostRaidController::Reply HostRaidController::controllerList(uint8_t* data, uint32_t length) const {
  Page page(4 + 2 * kConfigEntryBytes);
  // Two entries are announced; the first is marked 0xffff and otherwise left zero, the second
  // describes the adapter.
  put16(page.at(0), 0, 2);
  uint8_t* unused = page.at(4);
  put16(unused, 0, 0xffff);
  uint8_t* adapter = page.at(4 + kConfigEntryBytes);
  put16(adapter, 0, 0);
  relative(adapter, {kAdapterByte});
  adapter[68] = 1;  // tag
  put32(adapter, 92, pciId_);
  copyOut(page, data, length);
  return {};
}

HostRaidController::Reply HostRaidController::configurationPage(uint8_t* data, uint32_t length) const {
  // Has to match the number of entry() calls below, because the page is sized from it. With 2
  // channels, 3 drives and 1 array it is 7, or 4 + 7 * 108 = 760 bytes.
  const size_t count = 1 + channels_ + drives_.size() + arrays_.size();
  Page page(4 + count * kConfigEntryBytes);
  put16(page.at(0), 0, static_cast<uint32_t>(count));
  size_t i = 0;
  auto entry = [&] { return page.at(4 + kConfigEntryBytes * i++); };
  uint8_t* self = entry();
  put16(self, 0, 0);
  put16(self, 62, 1);
  self[67] = 2;
  self[71] = 1;
  for (uint32_t c = 0; c < channels_; ++c) {
    uint8_t* e = entry();
    put16(e, 0, 2);
    relative(e, {static_cast<uint8_t>(1 + c)});
    put16(e, 70, 9);
    e[76] = 2;
    e[78] = 1;
    put16(e, 88, 1);
    put16(e, 106, kSpeedCode);
  }
  // What is in use first: arrays, then the drives of arrays and the spares,
  // then the unassigned drives. A page longer than the host's read loses
  // the entries of unassigned drives (which the channels' unit lists name
  // too) before anything else.
  for (const HrArray& a : arrays_) {
    uint8_t* e = entry();
    put16(e, 0, 1);
    relative(e, {static_cast<uint8_t>(kArrayBase + a.number)});
    put32(e, 56, a.key);
    // The remainder keeps an array's value within 2 to 6, apart from the 7 and 1 that drives get
    // in the same field.
    e[60] = static_cast<uint8_t>(2 + (a.raid % 5));
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (const HrDrive& d : drives_) {
      const HrArray* a = arrayOf(d.at);
      const bool used = a != nullptr || isSpare(d.at);
      // Each drive passes this test in exactly one of the two passes, so it gets one entry and the
      // total agrees with count.
      if (used != (pass == 0)) continue;
      uint8_t* e = entry();
      put16(e, 0, 1);
      relative(e, {static_cast<uint8_t>(1 + d.at.channel), static_cast<uint8_t>(d.at.target)});
      // An array's own spare carries the key of that array; a pool spare is in use too but has no
      // array, so it carries kNoArrayKey.
      put32(e, 56, a != nullptr ? a->key : kNoArrayKey);
      e[60] = used ? 7 : 1;
      put16(e, 88, 1);
      put16(e, 90, d.at.channel);
      put16(e, 92, d.at.target);
      put16(e, 94, d.at.lun);
    }
  }
  copyOut(page, data, length);
  return {};
}

HostRaidController::Reply HostRaidController::capabilityPage(uint8_t* data, uint32_t length) const {
  Page page(66);
  put32(page.at(0), 0, 0x1ff);
  put32(page.at(0), 4, 0x0f);  // volumes, mirrors, parity, stripes
  put16(page.at(0), 10, 16);
  put16(page.at(0), 12, 512);
  put16(page.at(0), 14, 0);
  for (size_t b = 48; b < 55; ++b) page.bytes[b] = 16;
  page.bytes[45] = page.bytes[46] = 16;
  page.bytes[56] = 1;
  copyOut(page, data, length);
  return {};
}

// Lists the drives of one channel in the order they were added, assigned or not. A channel without
// drives gives the four header bytes with a count of 0.
HostRaidController::Reply HostRaidController::unitList(uint32_t channel, uint8_t* data, uint32_t length) const {
  std::vector<const HrDrive*> on;
  for (const HrDrive& d : drives_)
    if (d.at.channel == channel) on.push_back(&d);
  Page page(4 + on.size() * kUnitEntryBytes);
  put16(page.at(0), 0, static_cast<uint32_t>(on.size()));
  for (size_t i = 0; i < on.size(); ++i) {
    uint8_t* e = page.at(4 + i * kUnitEntryBytes);
    const HrDrive& d = *on[i];
    e[0] = static_cast<uint8_t>(d.at.target);
    e[2] = static_cast<uint8_t>(d.at.lun);
    const uint64_t blocks = d.bytes / 512;
    // The number of the last block, not the block count: 36 GiB is 75497472 blocks, so 75497471.
    // The test keeps a drive smaller than one block from wrapping below zero.
    put32(e, 4, blocks > 0 ? static_cast<uint32_t>(blocks - 1) : 0);
    put16(e, 8, d.peripheral == 0 ? 0 : 1);
    put16(e, 12, kSpeedCode);
  }
  copyOut(page, data, length);
  return {};
}

HostRaidController::Reply HostRaidController::arrayDetail(const HrArray& a, uint8_t* data, uint32_t length) const {
  Page page(kArrayDetailBytes);
  // At most 31 bytes go into the 32-byte field from 20 to 51, so a zero from the fresh page ends
  // the name.
  std::memcpy(page.at(20), a.name.data(), std::min<size_t>(a.name.size(), 31));
  page.bytes[52] = a.state;
  page.bytes[53] = a.raid;
  page.bytes[55] = a.utility;
  // Missing and failed members still count, so a degraded array reports the size it was built
  // with. Only spares are left out.
  const uint32_t n = static_cast<uint32_t>(std::count_if(a.members.begin(), a.members.end(), [](const HrMember& m) { return !m.spare; }));
  const uint32_t mb = memberMb(a);
  // Parity gives up one member: three of 36864 MB make 36864 * 2 = 73728. Without members the n >
  // 0 test sends a parity array to the last branch, giving 0 instead of n - 1 wrapping around.
  const uint32_t capacity = a.raid == 1 ? mb : a.raid == 2 && n > 0 ? mb * (n - 1) : mb * n;
  put32(page.at(0), 56, capacity);
  put16(page.at(0), 60, a.stripeKb);
  // Counts spares as well, unlike n, since the rows below list them too.
  put16(page.at(0), 62, static_cast<uint32_t>(a.members.size() * 2));
  put32(page.at(0), 64, a.key);
  page.bytes[72] = static_cast<uint8_t>(a.number);
  page.bytes[74] = a.unit;
  page.bytes[73] = a.percent;
  for (size_t i = 0; i < a.members.size(); ++i) {
    uint8_t* m = page.at(kArrayMembersAt + 8 * i);
    m[0] = static_cast<uint8_t>(a.members[i].at.channel);
    m[1] = static_cast<uint8_t>(a.members[i].at.target);
    m[2] = static_cast<uint8_t>(a.members[i].at.lun);
    m[3] = a.members[i].state;
    m[4] = a.members[i].spare ? 2 : 1;
    m[5] = a.members[i].state == 3 ? 1 : 0;
  }
  copyOut(page, data, length);
  return {};
}

HostRaidController::Reply HostRaidController::inquiry(const HrDrive* d, uint8_t* data, uint32_t length) const {
  // A null drive means the controller itself, which has no such flag and answers in any case.
  if (d != nullptr && !d->answers) return {hostraid::kCompletionSense, kKeyNotReady, kCodeNotReady, 0};
  Page page(36);
  // The additional length of standard INQUIRY data, counted from byte 5: 36 - 5 = 31.
  page.bytes[4] = 31;
  if (d == nullptr) {
    page.bytes[0] = 0x0c;  // the controller itself: a storage array controller
    text(page.at(8), "VENTRAIL", 8);
    text(page.at(16), "RVK host RAID", 16);
    text(page.at(32), "2.10", 4);
  } else {
    page.bytes[0] = static_cast<uint8_t>(d->peripheral);
    text(page.at(8), d->vendor, 8);
    text(page.at(16), d->product, 16);
    text(page.at(32), d->revision, 4);
  }
  copyOut(page, data, length);
  return {};
}

// ---- commands that change the configuration -------------------------------------------

HostRaidController::Reply HostRaidController::createArray(const uint8_t* data, uint32_t length) {
  // u8 RAID kind, u8 member count, u16 stripe KB, u32 size MB, 32-byte name,
  // then 4 bytes a member from 40: channel, target, LUN, 0.
  const Reply refused{hostraid::kCompletionSense, kKeyIllegalRequest, kCodeInvalidField, 0};
  // All checks work on the request and a local array; arrays_ is touched only at the end, so a
  // refusal changes nothing.
  if (data == nullptr || length < 40) return refused;
  const uint32_t count = data[1];
  // The member list must fit in the data sent: 3 members need 40 + 12 = 52 bytes. The count is
  // checked against its limit first, which also keeps this sum small.
  if (count == 0 || count > kMaxDetailMembers || 40 + 4 * count > length) return refused;
  HrArray a;
  a.raid = data[0];
  // A stripe size of 0 asks for the default of 64 KB.
  a.stripeKb = static_cast<uint16_t>(get16(data, 2) != 0 ? get16(data, 2) : 64);
  // strnlen stops at the field's end, so a name that fills all 32 bytes needs no terminator.
  a.name.assign(reinterpret_cast<const char*>(data + 8), strnlen(reinterpret_cast<const char*>(data + 8), 32));
  for (uint32_t i = 0; i < count; ++i) {
    HrAddress at{data[40 + 4 * i], data[41 + 4 * i], data[42 + 4 * i]};
    // A drive may serve one purpose only: it must exist, belong to no array and not be a pool
    // spare.
    if (driveAt(at) == nullptr || arrayOf(at) != nullptr || isSpare(at)) return refused;
    a.members.push_back({at, 1, false});
  }
  while (arrayByNumber(a.number) != nullptr) ++a.number;
  // The loop above took the lowest free number, so with 0 and 2 in use the new array is 1. When 0
  // to 127 are all taken it stops at 128, which has no path byte left.
  if (a.number >= kArrayBase) return refused;
  a.unit = static_cast<uint8_t>(a.number);
  a.key = defaultKey(a.number);
  settleState(a);
  arrays_.push_back(a);
  return {};
}

HostRaidController::Reply HostRaidController::portCommand(const uint8_t* cdb, uint8_t* data, uint32_t length) {
  const Reply refused{hostraid::kCompletionSense, kKeyIllegalRequest, kCodeInvalidField, 0};
  // Only the spare commands read bytes 1 to 3 as an address; the cases below take the same bytes
  // as a page, a flag or a channel.
  const HrAddress at{cdb[1], cdb[2], cdb[3]};
  switch (cdb[0]) {
    case 0xC2:
      return createArray(data, length);
    case 0xC7:  // add a pool spare: an unused drive
      if (driveAt(at) == nullptr || arrayOf(at) != nullptr || isSpare(at)) return refused;
      spares_.push_back(at);
      return {};
    case 0xC8: {  // remove a pool spare
      auto it = std::find(spares_.begin(), spares_.end(), at);
      if (it == spares_.end()) return refused;
      spares_.erase(it);
      return {};
    }
    case kLogSense:
      return cdb[2] == kPageStatistics ? statisticsPage(data, length) : eventPage(cdb, data, length);
    case 0xD1:  // pause (1) or resume (0) a channel's I/O
      // channels_ is at most 16, so the shift below stays inside the 32-bit mask.
      if (cdb[2] >= channels_) return refused;
      if (cdb[1] != 0) pausedChannels_ |= 1u << cdb[2];
      else pausedChannels_ &= ~(1u << cdb[2]);
      return {};
    default:
      return {hostraid::kCompletionSense, kKeyIllegalRequest, kCodeInvalidOperation, 0};
  }
}

HostRaidController::Reply HostRaidController::arrayCommand(HrArray& a, const uint8_t* cdb, const uint8_t* data,
                                                           uint32_t length) {
  const Reply refused{hostraid::kCompletionSense, kKeyIllegalRequest, kCodeInvalidField, 0};
  const HrAddress at{cdb[1], cdb[2], cdb[3]};
  switch (cdb[0]) {
    case 0xC1:  // delete: its drives are unassigned again
      // Works out the index from the element's address, so the reference must be an element of
      // arrays_ and not a copy. After the erase it no longer names this array, so nothing may use
      // it before the return.
      arrays_.erase(arrays_.begin() + (&a - arrays_.data()));
      return {};
    case 0xC3:  // verify
      // Only an optimal array with no utility running can be verified.
      if (a.state != 2 || a.utility != 0) return refused;
      beginUtility(a, HrUtility::Verify);
      return {};
    case 0xC4:  // rebuild the member named
      // Byte 1 is an index into the member list, not an address. The array stays degraded
      // meanwhile, because settleState counts the rebuilding member as not whole.
      if (a.state != 1 || a.utility != 0 || cdb[1] >= a.members.size()) return refused;
      a.members[cdb[1]].state = 3;
      beginUtility(a, HrUtility::Rebuild);
      return {};
    case 0xC5:  // add a spare of the array's own
      // The new spare also takes a row of the detail page, so the member limit holds here as at
      // creation.
      if (driveAt(at) == nullptr || arrayOf(at) != nullptr || isSpare(at) || a.members.size() >= kMaxDetailMembers)
        return refused;
      a.members.push_back({at, 2, true});
      return {};
    case 0xC6: {  // remove it
      // The search asks for the spare flag, so this command cannot drop a data member by naming
      // its address.
      auto it = std::find_if(a.members.begin(), a.members.end(), [&](const HrMember& m) { return m.spare && m.at == at; });
      if (it == a.members.end()) return refused;
      a.members.erase(it);
      return {};
    }
    case 0xC9:  // reactivate
      // Works the state out afresh from the members, which also undoes a state forced by the
      // scenario: an array set offline with all its members online comes back optimal. It is
      // refused when too many members are really gone.
      settleState(a);
      return a.state == 0 ? refused : Reply{};
    case 0xCA:  // zero
      if (a.utility != 0) return refused;
      beginUtility(a, HrUtility::Zero);
      return {};
    case 0xCB:  // rename
      if (data == nullptr || length < 32) return refused;
      // One byte less than the data allows, matching the 31 characters arrayDetail can show.
      a.name.assign(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), 31));
      return {};
    case 0xCC: {  // take a member down: the array's configuration holds it failed
      auto it = std::find_if(a.members.begin(), a.members.end(), [&](const HrMember& m) { return !m.spare && m.at == at; });
      if (it == a.members.end()) return refused;
      if (it->state != 0) it->state = 4;  // a missing member stays missing
      // For a mirror of two, one failed member leaves present = 1 and so degraded; failing the
      // other takes it offline.
      settleState(a);
      // The host learns of the changed configuration with its next read of
      // the events, once however many members were written meanwhile.
      queueArrayEvent(a, 6, 0, {}, true);
      return {};
    }
    case 0xA0:  // deactivate (byte 4 = 0) or activate again (1)
      a.deactivated = cdb[4] == 0;
      return {};
    case 0x17:  // abort the running utility
      if (a.utility == 0) return refused;
      finishUtility(a, HrOutcome::Aborted);
      return {};
    case 0xA4:  // 0x19: the running utility's priority in byte 8
      if (cdb[1] != 0x19) return refused;
      a.priority = cdb[8];
      return {};
    case 0xCD:
      return replaceMember(a, cdb);
    case 0xCE:
      // Changes only the number shown to the host. The array's path and key still follow its own
      // number.
      a.unit = cdb[1];
      return {};
    case 0xCF:  // made ready: a building array is whole
      // An array in any other state keeps it, and the command still succeeds.
      if (a.state == 3) a.state = 2;
      return {};
    case 0xD0:  // format
    case 0xD3:  // check its partition
      // Neither command changes the model; both are refused while a utility runs and otherwise
      // succeed at once.
      return a.utility != 0 ? refused : Reply{};
    default:
      return {hostraid::kCompletionSense, kKeyIllegalRequest, kCodeInvalidOperation, 0};
  }
}

HostRaidController::Reply HostRaidController::driveCommand(HrDrive& d, const uint8_t* cdb, uint32_t cdbLength,
                                                           uint8_t* data, uint32_t length) {
  // An enclosure processor at the address answers every command itself.
  if (d.processor != nullptr) {
    // The processor's sense key and code pass through as they are; the qualifier is reported as 0.
    const SafteReply r = d.processor->scsi(cdb, cdbLength, data, length);
    return r.good ? Reply{} : Reply{hostraid::kCompletionSense, r.senseKey, r.code, 0};
  }
  switch (cdb[0]) {
    case kInquiry:
      return inquiry(&d, data, length);
    case kTestUnitReady:
      return d.answers ? Reply{} : Reply{hostraid::kCompletionSense, kKeyNotReady, kCodeNotReady, 0};
    case kVendorRead: {
      Page page(512);
      text(page.at(0), "VENDOR PAGE " + d.product, 32);
      copyOut(page, data, length);
      return {};
    }
    case 0xD2:
      // Unlike the vendor read above, the identify light needs a drive that answers.
      if (!d.answers) return {hostraid::kCompletionSense, kKeyNotReady, kCodeNotReady, 0};
      d.light = cdb[1] != 0;
      return {};
    default:
      return {hostraid::kCompletionSense, kKeyIllegalRequest, kCodeInvalidOperation, 0};
  }
}

// The object a path names, then the command for it. Statistics (LOG
// SENSE page 0x30) and the vendor command 0xD5 are answered by any object.
HostRaidController::Reply HostRaidController::answer(const uint8_t* path, uint32_t length, const uint8_t* cdb,
                                                     uint32_t cdbLength, uint8_t* data, uint32_t dataLength) {
  const Reply noUnit{hostraid::kCompletionSense, kKeyIllegalRequest, kCodeNoSuchUnit, 0};
  const bool modeSense = cdb[0] == kModeSense10;
  const uint8_t page = cdb[2];
  // Worked out once, but tried at each level only after the object is known to exist, so a wrong
  // path gets "no such unit" even for these commands.
  const bool anyObject = cdb[0] == 0xD5 || (cdb[0] == kLogSense && page == kPageStatistics);
  auto onAny = [&] { return cdb[0] == 0xD5 ? Reply{} : statisticsPage(data, dataLength); };
  // A path starts with the controller's 0; its length then tells the level: 1 controller, 2
  // adapter, 3 port, channel or array, 4 drive.
  if (length == 0 || path[0] != 0) return noUnit;
  if (length == 1) {
    if (modeSense && page == 0) return controllerList(data, dataLength);
    if (modeSense && page == kPageDriverInfo) return driverInfo(data, dataLength);
    if (cdb[0] == kInquiry) return inquiry(nullptr, data, dataLength);
    return anyObject ? onAny() : noUnit;
  }
  if (path[1] != kAdapterByte) return noUnit;
  if (length == 2) {
    if (cdb[0] == kInquiry) return inquiry(nullptr, data, dataLength);
    if (cdb[0] == 0xA2) {  // rescan: done at once
      rescanDone();
      return {};
    }
    return anyObject ? onAny() : noUnit;
  }
  const uint8_t third = path[2];
  if (length == 3 && third == 0) {
    if (modeSense && page == 0) return configurationPage(data, dataLength);
    if (modeSense && page == 3) return capabilityPage(data, dataLength);
    if (anyObject) return onAny();
    // Commands that create arrays, handle pool spares or read events are addressed to the port,
    // not to the adapter above it.
    return portCommand(cdb, data, dataLength);
  }
  if (length == 3 && third >= kArrayBase) {
    // 0x83 names array 3. The lookup is by number, not position, so deleting one array does not
    // shift the paths of the others.
    HrArray* a = arrayByNumber(third - kArrayBase);
    if (a == nullptr) return noUnit;
    if (modeSense && page == 1) return arrayDetail(*a, data, dataLength);
    if (modeSense && page == 0) return arrayStatus(*a, data, dataLength);
    if (anyObject) return onAny();
    return arrayCommand(*a, cdb, data, dataLength);
  }
  // Byte 1 is channel 0. For a byte of 0 the subtraction wraps to a huge value, which the next
  // line refuses, as it does an array byte that has a fourth byte after it.
  const uint32_t channel = third - 1u;
  if (third == 0 || channel >= channels_) return noUnit;
  if (length == 3) {
    if (modeSense && page == 1) return unitList(channel, data, dataLength);
    if (anyObject) return onAny();
    return noUnit;
  }
  if (length == 4) {
    HrDrive* d = nullptr;
    // A path has no LUN byte, so it reaches the drive at LUN 0: [0,1,1,5] is channel 0, target 5.
    for (HrDrive& x : drives_)
      if (x.at == HrAddress{channel, path[3], 0}) d = &x;
    if (d == nullptr) return noUnit;
    if (anyObject) return onAny();
    return driveCommand(*d, cdb, cdbLength, data, dataLength);
  }
  return noUnit;
}

// Two kinds of failure are kept apart: a malformed packet gives -EINVAL with no completion written
// and no log line, while a failed SCSI command returns 0 and is reported inside the packet.
int HostRaidController::request(uint8_t* p, void* data) {
  if (p == nullptr || p[hostraid::kKind] != hostraid::kRequestKind) return -EINVAL;
  // Has to come before the command is answered, so that pages and checks see how far a utility has
  // got by now.
  advance();
  const uint32_t pathLength = get32(p, hostraid::kIdentity);
  const uint32_t cdbLength = get16(p, hostraid::kCdbLength);
  const uint32_t dataLength = get32(p, hostraid::kDataLength);
  const bool dataPhase = get16(p, hostraid::kDataPhase) != 0;
  // The lengths are bounded before answer() and the log loops read by them. The data-phase flag
  // must agree with the data length: flag set with length 0, or clear with a length, is refused.
  if (pathLength > 48 || cdbLength == 0 || cdbLength > 12 || dataLength > kHrMaxDataBytes ||
      dataPhase != (dataLength != 0) || (dataPhase && data == nullptr) || get16(p, hostraid::kTimeout) < 60)
    return -EINVAL;
  const Reply r = answer(p + hostraid::kIdentity + 4, pathLength, p + hostraid::kCdb, cdbLength,
                         static_cast<uint8_t*>(data), dataLength);
  put16(p, hostraid::kCompletion, r.completion);
  // Cleared on success too, so a packet used again does not show the sense of an earlier command.
  std::memset(p + hostraid::kSense, 0, hostraid::kSenseBytes);
  if (r.completion != 0) {
    // 0x70 is the SCSI response code for a current error in fixed format, which sets where key and
    // code are found.
    p[hostraid::kSense] = 0x70;
    p[hostraid::kSenseKey] = r.senseKey;
    p[hostraid::kSenseCode] = r.code;
    p[hostraid::kSenseQualifier] = r.qualifier;
  }
  char line[96];
  int n = std::snprintf(line, sizeof line, "cdb=");
  // snprintf returns the length it wanted, so the limits on n keep "sizeof line - n" from wrapping
  // around. Twelve CDB bytes end at 28, and path bytes stop at 88, inside the 96 of the buffer.
  for (uint32_t i = 0; i < cdbLength && n < 60; ++i) n += std::snprintf(line + n, sizeof line - n, "%02x", p[hostraid::kCdb + i]);
  n += std::snprintf(line + n, sizeof line - n, " path=");
  for (uint32_t i = 0; i < pathLength && n < 88; ++i) n += std::snprintf(line + n, sizeof line - n, "%02x", p[hostraid::kIdentity + 4 + i]);
  std::snprintf(line + n, sizeof line - n, " status=%u", r.completion);
  // An INQUIRY to the adapter reads "cdb=120000002400 path=0001 status=0". The log keeps each
  // accepted request, failed commands included, in the order they came.
  log_.push_back(line);
  return 0;
}

}  // namespace sim
