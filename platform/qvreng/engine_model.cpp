/*
 * Simulates a RAID engine held in memory. load builds controllers, disks, arrays, log entries and
 * faults from a parsed configuration tree and gives each controller, channel, disk and array a
 * tag; index() maps tags to positions in the vectors. run answers a numbered command, passing
 * those that concern an object to runOn, which reads or changes it and fills the reply. control
 * drives the same state by text lines, to start jobs, add log entries or set faults. Positions go
 * stale when arrays come or go, so index() must follow each such change.
 */
#include "engine_model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "qvr_commands.h"

namespace qvreng {

namespace {

// Engine statuses of failed commands (any non-zero is a failure to the
// family).
constexpr uint32_t kEngineFailed = 1;
constexpr uint32_t kEngineUnknownObject = 2;
// Reached only with a tag that is known, because run looks the tag up before runOn looks at the
// command; an unknown command with an unknown tag gives kEngineUnknownObject.
constexpr uint32_t kEngineUnknownCommand = 3;

// Id the engine reports when a handle is opened.
constexpr uint32_t kHandleBase = 0x51000000;

// Type of the log entry of a state change, and of a changed configuration.
constexpr uint16_t kEntryStateChange = 11;
constexpr uint16_t kEntryConfigChanged = 35;
// Array states in state-change entries.
constexpr uint8_t kStateOptimal = 0;
constexpr uint8_t kStateRebuilding = 2;
constexpr uint8_t kStateExpanding = 3;
constexpr uint8_t kStateVerifying = 10;
// Array statuses a reactivation brings back.
constexpr uint16_t kStatusFailed = 5;
constexpr uint16_t kStatusOffline = 255;

// SCSI commands the devices answer, and their statuses.
constexpr uint8_t kScsiTestUnitReady = 0x00;
constexpr uint8_t kScsiInquiry = 0x12;
constexpr uint8_t kScsiGood = 0;
constexpr uint8_t kScsiCheckCondition = 2;
constexpr size_t kInquiryBytes = 36;

// Copies the value's bytes as they lie in memory, so numbers go out in the host's byte order and a
// struct goes out with its own layout. T must be trivially copyable.
template <typename T>
void append(std::vector<uint8_t>& out, const T& value) {
  const auto* p = reinterpret_cast<const uint8_t*>(&value);
  out.insert(out.end(), p, p + sizeof value);
}

// Pads with zeros and cuts what does not fit. A text as long as the field or longer leaves no
// terminating zero, so a reader must bound its length by the field's size.
void copyText(char* field, size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(size, text.size()));
}

// A request too short for the field reads as 0 instead of failing, so callers that must tell a
// missing field from a zero check the size themselves. memcpy is used because the offset need not
// be aligned.
uint16_t requestU16(const std::vector<uint8_t>& request, size_t offset = 0) {
  uint16_t v = 0;
  if (request.size() >= offset + 2) std::memcpy(&v, request.data() + offset, 2);
  return v;
}

uint32_t requestU32(const std::vector<uint8_t>& request, size_t offset = 0) {
  uint32_t v = 0;
  if (request.size() >= offset + 4) std::memcpy(&v, request.data() + offset, 4);
  return v;
}

// One object in a list reply takes 6 bytes: the tag, then two zero bytes. Three objects give 18
// bytes, with no count in front.
void appendId(std::vector<uint8_t>& reply, uint32_t tag) {
  append(reply, tag);
  append(reply, uint16_t{0});
}

// An absent key succeeds and leaves value alone, so the caller's initial value is the default. A
// value that does not parse, or is above max, fails with the attribute's own line in the message.
bool number(const sim::Node& node, const char* key, uint64_t& value, uint64_t max, std::string& error) {
  const sim::Attribute* a = node.find(key);
  if (a == nullptr) return true;
  if (!sim::parseNumber(a->value, value) || value > max) {
    error = "line " + std::to_string(a->line) + ": bad value for " + key + ": '" + a->value + "'";
    return false;
  }
  return true;
}

// Starts from the field's present value, so a missing attribute leaves it unchanged. The cast
// loses nothing as long as max fits T, which the caller must see to.
template <typename T>
bool setNumber(const sim::Node& node, const char* key, T& field, uint64_t max, std::string& error) {
  uint64_t v = field;
  if (!number(node, key, v, max, error)) return false;
  field = static_cast<T>(v);
  return true;
}

bool setText(const sim::Node& node, const char* key, std::string& field) {
  if (const sim::Attribute* a = node.find(key)) field = a->value;
  return true;
}

bool checkKeys(const sim::Node& node, const std::vector<std::string>& keys, std::string& error) {
  for (const auto& a : node.attributes) {
    if (std::find(keys.begin(), keys.end(), a.key) == keys.end()) {
      error = "line " + std::to_string(a.line) + ": " + node.keyword + " has no attribute '" + a.key + "'";
      return false;
    }
  }
  return true;
}

// Separators are dropped wherever they stand and do not mark bytes: "0b,00:ff" gives 0b 00 ff, and
// "a,b" gives the one byte ab. The digits are gathered and checked before the first byte is added,
// so a refused text leaves out untouched.
bool parseHex(const std::string& text, std::vector<uint8_t>& out) {
  std::string digits;
  for (char ch : text) {
    if (ch == ',' || ch == ':' || ch == '.') continue;
    if (!std::isxdigit(static_cast<unsigned char>(ch))) return false;
    digits += ch;
  }
  if (digits.size() % 2 != 0) return false;
  for (size_t i = 0; i < digits.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return true;
}

bool parseFaultKind(const std::string& text, FaultKind& kind) {
  static const std::pair<const char*, FaultKind> kKinds[] = {
      {"silent", FaultKind::kSilent},     {"late", FaultKind::kLate},     {"mismatch", FaultKind::kMismatch},
      {"oversize", FaultKind::kOversize}, {"status", FaultKind::kStatus},
  };
  for (const auto& k : kKinds) {
    if (text == k.first) {
      kind = k.second;
      return true;
    }
  }
  return false;
}

// Serves the configuration and the control command alike, so both keep the same rules. command and
// kind are required; the kind is already stored in fault by the test that checks for it.
bool parseFault(const sim::Node& node, Fault& fault, std::string& error) {
  if (!checkKeys(node, {"command", "kind", "delay", "value", "count"}, error)) return false;
  const sim::Attribute* kind = node.find("kind");
  if (node.find("command") == nullptr || kind == nullptr || !parseFaultKind(kind->value, fault.kind)) {
    error = "line " + std::to_string(node.line) + ": a fault needs command=N and kind=silent|late|mismatch|oversize|status";
    return false;
  }
  uint64_t count = 0;
  // An absent count must differ from count=0: absent becomes -1, which takeFault never uses up,
  // while 0 makes a fault that takeFault passes over.
  bool counted = node.find("count") != nullptr;
  if (!setNumber(node, "command", fault.command, 0xffffffff, error) ||
      !setNumber(node, "delay", fault.delayMs, 600000, error) || !setNumber(node, "value", fault.value, 0xffffffff, error) ||
      !number(node, "count", count, 1000000, error)) {
    return false;
  }
  fault.count = counted ? static_cast<int>(count) : -1;
  return true;
}

}  // namespace

// ---- Loading -------------------------------------------------------------------

bool Engine::load(const sim::Node& root, std::string& error) {
  std::lock_guard<std::mutex> guard(mutex_);
  controllers_.clear();
  faults_.clear();
  for (const auto& node : root.children) {
    if (node.keyword != "engine") continue;
    if (!loadEngine(node, error)) return false;
  }
  index();
  return true;
}

// Stamp, id and logger flags belong to the one Engine, so with several engine nodes a later value
// wins, while controllers and faults add up.
bool Engine::loadEngine(const sim::Node& node, std::string& error) {
  if (!checkKeys(node, {"stamp", "logger-flags", "id"}, error) || !setNumber(node, "stamp", stamp_, 0xffffffff, error) ||
      !setNumber(node, "id", engineId_, 0xffffffff, error) ||
      !setNumber(node, "logger-flags", loggerFlags, 0xffffffff, error)) {
    return false;
  }
  for (const auto& child : node.children) {
    std::string where = "line " + std::to_string(child.line) + ": ";
    if (child.keyword == "controller") {
      if (!loadController(child, error)) return false;
    } else if (child.keyword == "fault") {
      Fault fault;
      if (!parseFault(child, fault, error)) return false;
      faults_.push_back(fault);
    } else {
      error = where + "an engine has no object '" + child.keyword + "'";
      return false;
    }
  }
  return true;
}

// Builds the controller apart and moves it into controllers_ as the last step, so a node that
// fails adds no controller. Tags come after all children are parsed, and member addresses are
// turned into tags after that.
bool Engine::loadController(const sim::Node& node, std::string& error) {
  std::string where = "line " + std::to_string(node.line) + ": ";
  if (node.name.empty() || controllerByName(node.name) != nullptr) {
    error = where + "a controller needs a name of its own";
    return false;
  }
  Controller c;
  c.name = node.name;
  c.serial = "QVR" + std::to_string(controllers_.size());
  bool watched = false, partner = false;
  if (!checkKeys(node, {"channels", "targets", "model", "firmware", "serial", "priority", "cache-kib", "cache-flags",
                        "battery", "watched", "partner"},
                 error) ||
      !setNumber(node, "channels", c.channelCount, 8, error) || !setNumber(node, "targets", c.targets, 16, error) ||
      !setNumber(node, "priority", c.utilityPriority, 100, error) ||
      !setNumber(node, "cache-kib", c.cacheKib, 0xffffffff, error) ||
      !setNumber(node, "cache-flags", c.cacheFlags, 0xffffffff, error) || !setNumber(node, "battery", c.battery, 3, error) ||
      !setText(node, "model", c.model) || !setText(node, "firmware", c.firmware) || !setText(node, "serial", c.serial)) {
    return false;
  }
  for (auto [key, flag] : {std::pair<const char*, bool*>{"watched", &watched}, {"partner", &partner}}) {
    const sim::Attribute* a = node.find(key);
    if (a != nullptr && !sim::parseFlag(a->value, *flag)) {
      error = "line " + std::to_string(a->line) + ": " + key + " is yes or no";
      return false;
    }
  }
  // Bit 0x08 marks a watched controller, and 0x01 in haFlags one with a partner; the HA commands
  // in runOn refuse a controller without the second.
  c.statusFlags = watched ? 0x08 : 0;
  c.haFlags = partner ? 0x01 : 0;
  for (const auto& child : node.children) {
    std::string at = "line " + std::to_string(child.line) + ": ";
    if (child.keyword == "disk") {
      Device d;
      uint32_t ch, t, l;
      if (!sim::parseAddress(child.name, ch, t, l) || ch >= c.channelCount || t >= c.targets || l > 7) {
        error = at + "a disk is named by channel:target:lun inside the controller";
        return false;
      }
      d.channel = static_cast<uint8_t>(ch);
      d.target = static_cast<uint8_t>(t);
      d.lun = static_cast<uint8_t>(l);
      d.serial = c.name + "-" + child.name;
      // Without a size a disk has 36 GiB, which the shift below turns into 36864 MiB. The part of
      // a size below a whole MiB is dropped.
      uint64_t size = 36ull << 30;
      bool spare = false;
      if (!checkKeys(child, {"size", "vendor", "product", "serial", "status", "spare", "type"}, error) ||
          !number(child, "size", size, ~0ull, error) || !setNumber(child, "status", d.status, 255, error) ||
          !setNumber(child, "type", d.peripheralType, 31, error) || !setText(child, "vendor", d.vendor) ||
          !setText(child, "product", d.product) || !setText(child, "serial", d.serial)) {
        return false;
      }
      if (const sim::Attribute* a = child.find("spare")) {
        if (!sim::parseFlag(a->value, spare)) {
          error = at + "spare is yes or no";
          return false;
        }
      }
      d.sizeMib = static_cast<uint32_t>(size >> 20);
      d.spareKind = spare ? 1 : 0;
      c.devices.push_back(d);
    } else if (child.keyword == "array") {
      Array a;
      a.name = child.name;
      // Unless an address is given, an array is placed at channel 7, LUN 0, with its place in the
      // list as target; the third array gets 7:2:0.
      uint32_t ch = 7, t = static_cast<uint32_t>(c.arrays.size()), l = 0;
      if (!checkKeys(child, {"raid", "members", "size", "status", "job", "percent", "address", "kind"}, error) ||
          !setNumber(child, "raid", a.raidLevel, 255, error) || !setNumber(child, "status", a.status, 255, error) ||
          !setNumber(child, "percent", a.percentDone, 100, error) || !setNumber(child, "kind", a.kind, 255, error)) {
        return false;
      }
      uint64_t size = 0;
      if (!number(child, "size", size, ~0ull, error)) return false;
      a.sizeMib = static_cast<uint32_t>(size >> 20);
      if (const sim::Attribute* at2 = child.find("address")) {
        if (!sim::parseAddress(at2->value, ch, t, l) || ch > 7 || t > 31) {
          error = at + "an array address is channel:target:lun";
          return false;
        }
      }
      // The controller is not in controllers_ yet, so the present size is the position it will
      // get; addArray gets the same number by pointer difference.
      a.address[0] = static_cast<uint8_t>(controllers_.size());
      a.address[1] = static_cast<uint8_t>(ch);
      a.address[2] = static_cast<uint8_t>(t);
      a.address[3] = static_cast<uint8_t>(l);
      // A job is a pair of kind and sub-kind: 6/2 rebuild, 3/10 verify, 6/3 expand. The abort and
      // array-state code tells jobs apart by these same pairs, so a new job must be added there
      // too.
      if (const sim::Attribute* job = child.find("job")) {
        if (job->value == "rebuild") {
          a.jobKind = 6, a.jobSubKind = 2, a.busy = 1;
        } else if (job->value == "verify") {
          a.jobKind = 3, a.jobSubKind = 10;
        } else if (job->value == "expand") {
          a.jobKind = 6, a.jobSubKind = 3;
        } else if (job->value != "none") {
          error = at + "job is none, rebuild, verify or expand";
          return false;
        }
      }
      // Members are resolved once every disk of the controller is known.
      if (const sim::Attribute* m = child.find("members")) {
        size_t start = 0;
        // The test is <= so that a piece after the last comma is parsed too. With 0:1:0,0:2:0 the
        // start goes 0, 6, 12, and the loop ends as 12 exceeds the length 11.
        while (start <= m->value.size()) {
          size_t end = m->value.find(',', start);
          if (end == std::string::npos) end = m->value.size();
          uint32_t mc, mt, ml;
          if (!sim::parseAddress(m->value.substr(start, end - start), mc, mt, ml) ||
              a.members.size() >= kQvrMaxArrayMembers) {
            error = at + "members is a list of at most 12 disk addresses";
            return false;
          }
          // Holds a packed address for now: 1:4:0 becomes 0x010400. The loop at the end of this
          // function replaces it by the disk's tag.
          a.members.push_back((mc << 16) | (mt << 8) | ml);
          start = end + 1;
        }
      }
      c.arrays.push_back(a);
    } else if (child.keyword == "log") {
      uint64_t type = 0, flags = 0, entryByte = 0;
      std::vector<uint8_t> data;
      const sim::Attribute* hex = child.find("data");
      if (!checkKeys(child, {"type", "flags", "byte", "data"}, error) || !number(child, "type", type, 0xfff, error) ||
          !number(child, "flags", flags, 15, error) || !number(child, "byte", entryByte, 255, error)) {
        return false;
      }
      if (hex != nullptr && (!parseHex(hex->value, data) || data.size() > 255)) {
        error = at + "data is at most 255 bytes of hex";
        return false;
      }
      // The type takes the low 12 bits and the flags the high 4: type 11 with flags 2 gives
      // 0x200B.
      appendLog(c, static_cast<uint16_t>(type | (flags << 12)), static_cast<uint8_t>(entryByte), data);
    } else {
      error = at + "a controller has no object '" + child.keyword + "'";
      return false;
    }
  }
  // Tags are given once, at load, so that they stay while objects come and go.
  c.tag = nextTag_++;
  for (uint8_t ch = 0; ch < c.channelCount; ++ch) c.channelTags.push_back(nextTag_++);
  // Disks get their tags before the arrays are walked, because each member below takes the tag of
  // its disk.
  for (auto& d : c.devices) d.tag = nextTag_++;
  for (auto& a : c.arrays) {
    a.tag = nextTag_++;
    for (auto& m : a.members) {
      uint32_t address = m;
      auto it = std::find_if(c.devices.begin(), c.devices.end(), [address](const Device& d) {
        return ((uint32_t{d.channel} << 16) | (uint32_t{d.target} << 8) | d.lun) == address;
      });
      if (it == c.devices.end()) {
        error = where + "array '" + a.name + "' names a disk the controller does not have";
        return false;
      }
      m = it->tag;
    }
  }
  controllers_.push_back(std::move(c));
  return true;
}

// The map from tags to objects, rebuilt whenever objects come or go.
void Engine::index() {
  // Rebuilt whole, because erasing an array shifts the positions of those behind it. Pointers that
  // find gave out earlier are invalid from here on.
  tags_.clear();
  for (size_t ci = 0; ci < controllers_.size(); ++ci) {
    const Controller& c = controllers_[ci];
    tags_[c.tag] = Where{Where::kController, ci, 0};
    for (size_t ch = 0; ch < c.channelTags.size(); ++ch) tags_[c.channelTags[ch]] = Where{Where::kChannel, ci, ch};
    for (size_t di = 0; di < c.devices.size(); ++di) tags_[c.devices[di].tag] = Where{Where::kDevice, ci, di};
    for (size_t ai = 0; ai < c.arrays.size(); ++ai) tags_[c.arrays[ai].tag] = Where{Where::kArray, ci, ai};
  }
}

// Null means that no object has the tag. The result points into tags_ and holds only until the
// next index().
const Engine::Where* Engine::find(uint32_t tag) const {
  auto it = tags_.find(tag);
  return it == tags_.end() ? nullptr : &it->second;
}

Controller* Engine::controllerByName(const std::string& name) {
  for (auto& c : controllers_) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

uint32_t Engine::received(uint32_t command) const {
  auto it = received_.find(command);
  return it == received_.end() ? 0 : it->second;
}

// Gives the first fault set for the command and uses up one of its count. A count of 2 serves
// twice and the fault is then erased; -1 is served without end. Faults are tried in the order they
// were added, so a second one for the same command waits until the first is used up.
bool Engine::takeFault(uint32_t command, Fault& fault) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->command != command || it->count == 0) continue;
    fault = *it;
    if (it->count > 0 && --it->count == 0) faults_.erase(it);
    return true;
  }
  return false;
}

// ---- The event log ---------------------------------------------------------------

void Engine::appendLog(Controller& c, uint16_t typeWord, uint8_t entryByte, const std::vector<uint8_t>& data) {
  // An entry is the type word (2 bytes), entryByte, the data length, then the data; readers find
  // the length at offset 3. data must hold at most 255 bytes, or the length byte would not match
  // it. Twelve bytes of data make an entry of 16.
  std::vector<uint8_t> entry;
  append(entry, typeWord);
  entry.push_back(entryByte);
  entry.push_back(static_cast<uint8_t>(data.size()));
  entry.insert(entry.end(), data.begin(), data.end());
  c.log.push_back(std::move(entry));
}

// A state-change entry of an array: d5 its location (channel << 5 |
// target), d6 its LUN, d7 1 (an array), d8 the utility's state, d9 the new
// state in the low and the old one in the high nibble.
void Engine::arrayStateEntry(Controller& c, Array& a, uint8_t newState, uint8_t oldState, uint8_t utility) {
  std::vector<uint8_t> data(12, 0);
  // Channel 7, target 2 gives 0xE2; the mask keeps a target above 31 out of the channel bits.
  data[5] = static_cast<uint8_t>((a.address[1] << 5) | (a.address[2] & 31));
  data[6] = a.address[3];
  data[7] = 1;
  data[8] = static_cast<uint8_t>(utility & 0x0f);
  // A verify that starts gives 0x0A here, and an expansion that ends gives 0x30.
  data[9] = static_cast<uint8_t>((oldState << 4) | (newState & 0x0f));
  appendLog(c, kEntryStateChange, 0, data);
}

// The entries from a position of the open read, whole entries only, as
// many as fit one block.
namespace {

// Where a read position lies in the read's entries. Positions count the
// bytes of the entries the service walked, and the service's walk counts
// no end entry, so neither does a position.
size_t offsetOfPosition(const std::vector<uint8_t>& entries, uint32_t position) {
  // Walks whole entries and counts only those whose flag bits are not all set. With an entry of 16
  // bytes, an end entry of 4 and another of 16, position 16 gives offset 16 and position 32 gives
  // offset 36. A position inside an entry moves on to that entry's end.
  size_t at = 0, counted = 0;
  while (counted < position && at + kQvrLogEntryHeaderBytes <= entries.size()) {
    const size_t length = kQvrLogEntryHeaderBytes + entries[at + 3];
    const uint16_t typeWord = static_cast<uint16_t>(entries[at] | entries[at + 1] << 8);
    if ((typeWord & 0xF000) != 0xF000) counted += length;
    at += length;
  }
  return std::min(at, entries.size());
}

// A block of fresh entries (type 2, which names the controller), as a log
// that fills faster than it is read gives one at every read.
void endlessBlock(std::vector<uint8_t>& reply) {
  // Eight bytes: a header whose length byte is 4, then 4 zero bytes of data. The block holds as
  // many as fit after the block header.
  constexpr uint8_t kEntry[] = {2, 0, 0, 4, 0, 0, 0, 0};
  const size_t count = (kQvrLogBlockBytes - kQvrLogHeaderBytes) / sizeof kEntry;
  reply.push_back(0);
  reply.push_back(0);
  append(reply, static_cast<uint16_t>(count * sizeof kEntry));
  for (size_t i = 0; i < count; ++i) reply.insert(reply.end(), kEntry, kEntry + sizeof kEntry);
}

}  // namespace

void Engine::readLog(Controller& c, uint32_t position, std::vector<uint8_t>& reply) {
  // Returns before servedEnd is touched, so these made-up entries do not count as handed over at
  // log end.
  if (endlessLog_) {
    endlessBlock(reply);
    return;
  }
  size_t limit = kQvrLogBlockBytes - kQvrLogHeaderBytes;
  size_t at = offsetOfPosition(c.reading, position);
  size_t end = at;
  while (end + kQvrLogEntryHeaderBytes <= c.reading.size()) {
    size_t length = kQvrLogEntryHeaderBytes + c.reading[end + 3];
    if (end + length - at > limit) break;
    end += length;
  }
  // The highest offset that a block of this read reached; max keeps it from falling when an
  // earlier position is read again. Log end hands over nothing beyond it.
  c.servedEnd = std::max(c.servedEnd, end);
  reply.push_back(0);
  reply.push_back(0);
  append(reply, static_cast<uint16_t>(end - at));
  reply.insert(reply.end(), c.reading.begin() + static_cast<long>(at), c.reading.begin() + static_cast<long>(end));
}

// ---- Commands ----------------------------------------------------------------------

uint32_t Engine::run(uint32_t command, uint32_t tag, const std::vector<uint8_t>& request, std::vector<uint8_t>& reply) {
  // Counted and recorded before the command is judged, so counts and last also show commands that
  // fail. No lock is taken here, unlike in load and control. Commands in the first switch ignore
  // the tag; the others need one that find knows.
  ++received_[command];
  last_[command] = {tag, request};
  switch (command) {
    case 16:  // open a handle
      append(reply, engineId_);
      append(reply, kHandleBase + ++opens_);
      return 0;
    case 17:  // close it
    case kQvrCmdRefreshControllers:
    case kQvrCmdRescan:
    case kQvrCmdLoggerPause:
    case kQvrCmdLoggerResume:
      return 0;
    case kQvrCmdListControllers:
      for (const auto& c : controllers_) appendId(reply, c.tag);
      return 0;
    case kQvrCmdStamp:
      // Moves before the reply is made, so with the switch on two readings in a row differ and a
      // caller that waits for a steady stamp never sees one.
      if (movingStamp_) ++stamp_;
      // Sent high byte first, whatever the host's order: 0x01020304 goes out as 01 02 03 04.
      for (int shift = 24; shift >= 0; shift -= 8) reply.push_back(static_cast<uint8_t>(stamp_ >> shift));
      return 0;
    case kQvrCmdLoggerSettings: {
      std::vector<uint8_t> record(kQvrLoggerRecordBytes, 0);
      std::memcpy(record.data(), &loggerFlags, 4);
      reply = record;
      return 0;
    }
    default:
      break;
  }
  const Where* where = find(tag);
  if (where == nullptr) return kEngineUnknownObject;
  return runOn(command, *where, request, reply);
}

uint32_t Engine::runOn(uint32_t command, const Where& where, const std::vector<uint8_t>& request,
                       std::vector<uint8_t>& reply) {
  // where refers into tags_, so it and the pointers below must not be used once addArray or
  // deleteArray has run, as index() clears the map and the arrays may move. Those cases return at
  // once. At most one of device and array is set; both are null for a controller or channel.
  Controller& c = controllers_[where.controller];
  Device* device = where.kind == Where::kDevice ? &c.devices[where.index] : nullptr;
  Array* array = where.kind == Where::kArray ? &c.arrays[where.index] : nullptr;
  switch (command) {
    case kQvrCmdListChildren: {
      uint16_t kind = requestU16(request);
      if (where.kind == Where::kController && kind == kQvrChildChannels) {
        for (uint32_t tag : c.channelTags) appendId(reply, tag);
      } else if (where.kind == Where::kController && kind == kQvrChildArrays) {
        for (const auto& a : c.arrays) {
          // An array that is added but not committed has a tag and answers to it, yet is not
          // listed here and not counted in the controller's information.
          if (!a.pending) appendId(reply, a.tag);
        }
      } else if (where.kind == Where::kChannel && kind == kQvrChildDevices) {
        for (const auto& d : c.devices) {
          if (d.channel == where.index) appendId(reply, d.tag);
        }
      } else {
        return kEngineFailed;
      }
      return 0;
    }
    case kQvrCmdObjectInfo:
      if (where.kind == Where::kController) {
        QvrControllerInfo info {};
        info.tag = c.tag;
        info.channelCount = c.channelCount;
        info.targetCount = c.targets;
        info.arrayCount = static_cast<uint16_t>(
            std::count_if(c.arrays.begin(), c.arrays.end(), [](const Array& a) { return !a.pending; }));
        info.utilityPriority = c.utilityPriority;
        info.statusFlags = c.statusFlags;
        info.haFlags = c.haFlags;
        copyText(info.model, sizeof info.model, c.model);
        copyText(info.firmware, sizeof info.firmware, c.firmware);
        copyText(info.serial, sizeof info.serial, c.serial);
        info.cacheKib = c.cacheKib;
        info.cacheFlags = c.cacheFlags;
        info.battery = c.battery;
        append(reply, info);
      } else if (where.kind == Where::kChannel) {
        QvrChannelInfo info {};
        info.tag = c.channelTags[where.index];
        info.number = static_cast<uint8_t>(where.index);
        info.targets = c.targets;
        info.deviceCount = static_cast<uint16_t>(
            std::count_if(c.devices.begin(), c.devices.end(), [&](const Device& d) { return d.channel == where.index; }));
        append(reply, info);
      } else if (device != nullptr) {
        QvrDeviceInfo info {};
        info.tag = device->tag;
        info.channel = device->channel;
        info.target = device->target;
        info.lun = device->lun;
        info.peripheralType = device->peripheralType;
        info.status = device->status;
        // Membership is worked out from the arrays at each query and not stored in the device, so
        // no command has to keep a flag in step. Pending arrays count as well.
        bool member = std::any_of(c.arrays.begin(), c.arrays.end(), [&](const Array& a) {
          return std::find(a.members.begin(), a.members.end(), device->tag) != a.members.end();
        });
        info.flags = member ? 0x80 : 0;
        info.secondFlags = static_cast<uint8_t>(device->secondFlags | (device->spareKind != 0 ? 0x80 : 0));
        info.busy = device->busy;
        info.sizeMib = device->sizeMib;
        copyText(info.vendor, sizeof info.vendor, device->vendor);
        copyText(info.product, sizeof info.product, device->product);
        copyText(info.serial, sizeof info.serial, device->serial);
        info.spareKind = device->spareKind;
        info.blink = device->blink;
        append(reply, info);
      } else {
        QvrArrayInfo info {};
        info.tag = array->tag;
        std::memcpy(info.address, array->address, 4);
        info.status = array->status;
        info.raidLevel = array->raidLevel;
        info.kind = array->kind;
        info.jobKind = array->jobKind;
        info.jobSubKind = array->jobSubKind;
        info.jobWord = array->jobWord;
        info.sizeMib = array->sizeMib;
        info.percentDone = array->percentDone;
        info.parentTag = array->parentTag;
        copyText(info.name, sizeof info.name, array->name);
        info.memberCount = static_cast<uint8_t>(array->members.size());
        info.busy = array->busy;
        info.stripeKb = array->raidLevel == kQvrRaidSpanned ? 0 : array->stripeKb;
        // Loading, addArray and expand each hold an array to kQvrMaxArrayMembers members, and this
        // copy relies on it.
        for (size_t i = 0; i < array->members.size(); ++i) info.members[i] = array->members[i];
        append(reply, info);
      }
      return 0;
    case kQvrCmdLogBegin:
      if (where.kind != Where::kController) return kEngineFailed;
      // The read holds every entry not yet handed over by a finished read.
      c.reading.clear();
      c.servedEnd = 0;
      // Takes a snapshot: entries logged during the read go to c.log and wait for the next one.
      for (size_t i = c.delivered; i < c.log.size(); ++i) c.reading.insert(c.reading.end(), c.log[i].begin(), c.log[i].end());
      return 0;
    case kQvrCmdLogRead:
      if (where.kind != Where::kController) return kEngineFailed;
      readLog(c, requestU32(request), reply);
      return 0;
    case kQvrCmdLogEnd: {
      if (where.kind != Where::kController) return kEngineFailed;
      // Only entries a block carried, and of those the ones before the
      // position the service names, count as handed over; the rest come
      // again with the next read.
      size_t handed = c.servedEnd;
      // A request without a position hands over everything the blocks carried. With three entries
      // of 16 bytes all served and position 32 named, handed is 32 and two entries are delivered.
      if (request.size() >= 4) handed = std::min(handed, offsetOfPosition(c.reading, requestU32(request)));
      // Counts from the first undelivered entry, where the snapshot began, so sums of entry sizes
      // match offsets in c.reading.
      size_t at = 0;
      while (c.delivered < c.log.size() && at + c.log[c.delivered].size() <= handed) at += c.log[c.delivered++].size();
      c.reading.clear();
      c.servedEnd = 0;
      return 0;
    }
    case kQvrCmdVerify:
    case kQvrCmdVerifyFix:
      // An array runs one job at a time, so a verify is refused while another job is on. Both
      // verify commands start the same job.
      if (array == nullptr || array->jobKind != 0) return kEngineFailed;
      array->jobKind = 3, array->jobSubKind = 10, array->percentDone = 0;
      arrayStateEntry(c, *array, kStateVerifying, kStateOptimal, kStateVerifying);
      append(reply, array->tag);
      return 0;
    case kQvrCmdObjectAction: {
      uint16_t action = requestU16(request);
      if (action == kQvrActionTestDevice && device != nullptr) {
        // A status above 7 counts as a failed device; membersAnswer, deviceFree and passThrough
        // use the same limit.
        append(reply, uint32_t{device->status > 7 ? 1u : 0u});
      } else if (action == kQvrActionBlink && device != nullptr) {
        device->blink = 1;
      } else if (action == kQvrActionProgress && array != nullptr) {
        append(reply, array->percentDone);
      } else if (action == kQvrActionReactivate && array != nullptr && !array->pending &&
                 (array->status == kStatusFailed || array->status == kStatusOffline) && membersAnswer(c, *array)) {
        array->status = 0;
        ++stamp_;
      } else if (action == kQvrActionAbortUtility && array != nullptr && array->jobKind != 0) {
        // Worked out before the next lines clear the job. A verify is known by its kind, an
        // expansion by sub-kind 3, and what is left is a rebuild. Percent done and status stay as
        // they were.
        uint8_t utility = array->jobKind == 3 ? kStateVerifying : array->jobSubKind == 3 ? kStateExpanding : kStateRebuilding;
        array->jobKind = array->jobSubKind = 0;
        array->busy = 0;
        arrayStateEntry(c, *array, kStateOptimal, utility, utility);
      } else {
        return kEngineFailed;
      }
      return 0;
    }
    case kQvrCmdDeleteObject:
      if (array != nullptr) return deleteArray(c, where.index);
      if (device != nullptr && device->spareKind != 0) {
        device->spareKind = 0;
        return 0;
      }
      return kEngineFailed;
    case kQvrCmdAdd:
      // On a controller this makes an array; on a disk it makes the disk a spare, unless the disk
      // is busy.
      if (where.kind == Where::kController) return addArray(c, request, reply);
      if (device == nullptr || device->busy != 0) return kEngineFailed;
      device->spareKind = 1;
      return 0;
    case kQvrCmdUsableSize:
      if (array == nullptr) return kEngineFailed;
      append(reply, array->sizeMib);
      return 0;
    case kQvrCmdPresent:
      return array != nullptr ? present(c, *array, reply) : kEngineFailed;
    case kQvrCmdExpand:
      return array != nullptr ? expand(c, *array, request) : kEngineFailed;
    case kQvrCmdPassThrough:
      return device != nullptr ? passThrough(*device, request, reply) : kEngineFailed;
    case kQvrCmdHaEnable:
    case kQvrCmdHaDisable:
    case kQvrCmdHaFailBack:
      return where.kind == Where::kController && (c.haFlags & 1) != 0 ? 0 : kEngineFailed;
    case kQvrCmdCommit:
      if (where.kind != Where::kController) return kEngineFailed;
      commit(c);
      return 0;
    case kQvrCmdCacheGet:
      append(reply, c.cacheFlags);
      return 0;
    case kQvrCmdCacheSet:
      c.cacheFlags = requestU32(request);
      return 0;
    case kQvrCmdSetProperty: {
      uint16_t property = requestU16(request);
      if (property == kQvrPropName && array != nullptr && request.size() > 2) {
        // At most 16 bytes after the property number are taken, and the name ends at the first
        // zero. With no zero, find gives npos and substr keeps it all.
        std::string name(reinterpret_cast<const char*>(request.data()) + 2, std::min<size_t>(16, request.size() - 2));
        array->name = name.substr(0, name.find('\0'));
      } else if (property == kQvrPropUtilityPriority && where.kind == Where::kController) {
        c.utilityPriority = std::min<uint16_t>(100, requestU16(request, 2));
      } else {
        return kEngineFailed;
      }
      return 0;
    }
    case kQvrCmdBattery:
      return where.kind == Where::kController ? 0 : kEngineFailed;
    default:
      return kEngineUnknownCommand;
  }
}

// ---- Arrays ---------------------------------------------------------------------------

namespace {

// What an array of the level holds on members of these sizes; 0 when the
// level cannot be made of that many members.
uint32_t usableMib(uint8_t level, const std::vector<uint32_t>& sizes) {
  // Members of 100, 200 and 300 MiB give 300 at level 0, 200 at level 5 and 600 spanned, because
  // only the spanned level uses more of a member than the smallest size. Level 1 wants exactly two
  // members and level 10 an even number from four on.
  if (sizes.empty()) return 0;
  uint64_t smallest = *std::min_element(sizes.begin(), sizes.end());
  uint64_t sum = 0;
  for (uint32_t v : sizes) sum += v;
  const size_t n = sizes.size();
  uint64_t usable = 0;
  switch (level) {
    case 0: usable = smallest * n; break;
    case 1: usable = n == 2 ? smallest : 0; break;
    case 5: usable = n >= 3 ? smallest * (n - 1) : 0; break;
    case 10: usable = n >= 4 && n % 2 == 0 ? smallest * (n / 2) : 0; break;
    case kQvrRaidSpanned: usable = n >= 2 ? sum : 0; break;
    default: break;
  }
  // The sizes are added up in 64 bits and cut here, so very large sets give the 32-bit maximum
  // instead of wrapping to a small size.
  return static_cast<uint32_t>(std::min<uint64_t>(usable, 0xffffffff));
}

// Stops where the request ends, so a short request gives fewer tags than count; callers compare
// the two to reject it.
std::vector<uint32_t> requestTags(const std::vector<uint8_t>& request, size_t at, size_t count) {
  std::vector<uint32_t> tags;
  for (size_t i = 0; i < count && at + 4 * i + 4 <= request.size(); ++i) tags.push_back(requestU32(request, at + 4 * i));
  return tags;
}

}  // namespace

// Member tags that are arrays, as in an extended array, are passed over: only disks are asked for
// their status.
bool Engine::membersAnswer(const Controller& c, const Array& a) const {
  for (uint32_t tag : a.members) {
    const Where* w = find(tag);
    if (w != nullptr && w->kind == Where::kDevice && c.devices[w->index].status > 7) return false;
  }
  return true;
}

bool Engine::deviceFree(const Controller& c, const Device& d) const {
  // Arrays still pending are searched too, so two uncommitted arrays cannot hold the same disk.
  if (d.busy != 0 || d.spareKind != 0 || d.status > 7) return false;
  return std::none_of(c.arrays.begin(), c.arrays.end(), [&](const Array& a) {
    return std::find(a.members.begin(), a.members.end(), d.tag) != a.members.end();
  });
}

// The members of a new array or of an expansion: devices (or, for an
// extended array, committed top-level arrays) of this controller, each
// free and named once; their sizes.
bool Engine::takeMembers(const Controller& c, bool arrays, const std::vector<uint32_t>& tags,
                         std::vector<uint32_t>& sizes) const {
  for (size_t i = 0; i < tags.size(); ++i) {
    const Where* w = find(tags[i]);
    // Compares addresses, so c must be the element of controllers_ itself and not a copy.
    if (w == nullptr || &controllers_[w->controller] != &c) return false;
    // Looks for the tag among those before it; finding it there means it was named twice.
    if (std::find(tags.begin(), tags.begin() + static_cast<long>(i), tags[i]) != tags.begin() + static_cast<long>(i)) {
      return false;
    }
    if (arrays) {
      const Array& part = c.arrays[w->index];
      if (w->kind != Where::kArray || part.pending || part.parentTag != 0 || part.kind == kQvrArrayPart ||
          part.raidLevel == kQvrRaidSpanned || part.busy != 0 || part.jobKind != 0) {
        return false;
      }
      sizes.push_back(part.sizeMib);
    } else {
      if (w->kind != Where::kDevice || !deviceFree(c, c.devices[w->index])) return false;
      sizes.push_back(c.devices[w->index].sizeMib);
    }
  }
  return true;
}

// Makes an array that has a tag at once but stays pending until commit. All checks come before a
// tag is taken or the array list grows, so a refused request changes nothing. The reply is the new
// tag.
uint32_t Engine::addArray(Controller& c, const std::vector<uint8_t>& request, std::vector<uint8_t>& reply) {
  QvrAddRequest add{};
  if (request.size() < sizeof add) return kEngineFailed;
  std::memcpy(&add, request.data(), sizeof add);
  const bool extended = add.kind == kQvrAddExtendedArray;
  // An extended array must ask for the spanned level and a plain one must not, so the two
  // comparisons have to agree.
  if ((add.kind != kQvrAddArray && !extended) || add.memberCount > kQvrMaxArrayMembers ||
      extended != (add.raidLevel == kQvrRaidSpanned)) {
    return kEngineFailed;
  }
  std::vector<uint32_t> tags = requestTags(request, sizeof add, add.memberCount), sizes;
  if (tags.size() != add.memberCount || !takeMembers(c, extended, tags, sizes)) return kEngineFailed;
  const uint32_t usable = usableMib(add.raidLevel, sizes);
  if (usable == 0) return kEngineFailed;
  Array a;
  a.tag = nextTag_++;
  a.pending = true;
  a.raidLevel = add.raidLevel;
  a.stripeKb = add.stripeKb != 0 ? add.stripeKb : 64;
  // A size of 0 asks for all there is. On three disks of 1000 MiB at level 5, asking for 1500
  // gives 1500 and asking for 5000 gives 2000.
  a.sizeMib = add.sizeMib != 0 ? std::min(add.sizeMib, usable) : usable;
  a.name = "Array" + std::to_string(c.arrays.size());
  a.members = tags;
  a.address[0] = static_cast<uint8_t>(&c - controllers_.data());
  c.arrays.push_back(a);
  // tags_ must learn the new tag before a later command can name the array.
  index();
  append(reply, a.tag);
  return 0;
}

// Pending arrays become real; the parts of a new extended array are hidden
// under it.
void Engine::commit(Controller& c) {
  for (Array& a : c.arrays) {
    if (!a.pending) continue;
    a.pending = false;
    // Only a spanned array has arrays as members; for other levels the members are disks and there
    // is nothing to hide.
    if (a.raidLevel != kQvrRaidSpanned) continue;
    for (Array& part : c.arrays) {
      if (std::find(a.members.begin(), a.members.end(), part.tag) == a.members.end()) continue;
      part.parentTag = a.tag;
      part.kind = kQvrArrayPart;
    }
  }
  ++stamp_;
}

// A busy array or a part of an extended array stays; an extended array
// gives its parts back.
uint32_t Engine::deleteArray(Controller& c, size_t index) {
  // The erase below ends this reference's use, so the array's flags and tag are read before it.
  // The parts of an extended array that is still pending are not marked yet and need no release.
  Array& a = c.arrays[index];
  if (a.busy != 0 || a.parentTag != 0) return kEngineFailed;
  for (Array& part : c.arrays) {
    if (part.parentTag != a.tag) continue;
    part.parentTag = 0;
    part.kind = 0;
  }
  c.arrays.erase(c.arrays.begin() + static_cast<long>(index));
  // Positions behind the erased array have dropped by one. this-> is needed because the parameter
  // hides the method.
  this->index();
  return 0;
}

// The host sees the array at channel 7, the first target no other array
// of the controller uses.
uint32_t Engine::present(Controller& c, Array& a, std::vector<uint8_t>& reply) {
  if (a.pending) return kEngineFailed;
  // Channel, target and LUN all 0 mean that the array has no place yet. One that has a place keeps
  // it, so asking again gives the same address. With others at 7:0 and 7:2, a new one gets 7:1.
  if (a.address[1] == 0 && a.address[2] == 0 && a.address[3] == 0) {
    uint8_t target = 0;
    while (std::any_of(c.arrays.begin(), c.arrays.end(), [&](const Array& o) {
      return &o != &a && o.address[1] == 7 && o.address[2] == target;
    })) {
      ++target;
    }
    a.address[1] = 7;
    a.address[2] = target;
  }
  reply.insert(reply.end(), a.address, a.address + 4);
  return 0;
}

uint32_t Engine::expand(Controller& c, Array& a, const std::vector<uint8_t>& request) {
  QvrExpandRequest grow{};
  if (request.size() < sizeof grow) return kEngineFailed;
  std::memcpy(&grow, request.data(), sizeof grow);
  std::vector<uint32_t> tags = requestTags(request, sizeof grow, grow.deviceCount), sizes;
  // Only idle, committed top-level arrays of level 0 or 5 can grow, and only by disks. takeMembers
  // comes last, once the counts are known to be right, and fills sizes with the new disks.
  if (a.pending || a.parentTag != 0 || (a.raidLevel != 0 && a.raidLevel != 5) || a.jobKind != 0 || a.busy != 0 ||
      tags.empty() || tags.size() != grow.deviceCount || a.members.size() + tags.size() > kQvrMaxArrayMembers ||
      !takeMembers(c, false, tags, sizes)) {
    return kEngineFailed;
  }
  // The present members are added to the new disks so that the size is worked out over the whole
  // set.
  for (uint32_t tag : a.members) {
    const Where* w = find(tag);
    if (w != nullptr && w->kind == Where::kDevice) sizes.push_back(c.devices[w->index].sizeMib);
  }
  a.members.insert(a.members.end(), tags.begin(), tags.end());
  // Never shrinks. Level 5 on three disks of 1000 MiB holds 2000; a fourth of 1000 gives 3000, but
  // one of 500 gives 3 x 500 = 1500 and the array stays at 2000.
  a.sizeMib = std::max(a.sizeMib, usableMib(a.raidLevel, sizes));
  a.jobKind = 6, a.jobSubKind = 3, a.busy = 1, a.percentDone = 0;
  arrayStateEntry(c, a, kStateExpanding, kStateOptimal, kStateExpanding);
  return 0;
}

// ---- SCSI pass-through --------------------------------------------------------------

uint32_t Engine::passThrough(const Device& d, const std::vector<uint8_t>& request, std::vector<uint8_t>& reply) {
  // There are two levels of result: the engine's status tells whether the request was well formed,
  // the first reply byte what the device said. A SCSI command not known here still returns 0, with
  // check condition in the reply.
  QvrPassThroughRequest r{};
  if (request.size() < sizeof r) return kEngineFailed;
  std::memcpy(&r, request.data(), sizeof r);
  if (r.cdbLength == 0 || r.cdbLength > sizeof r.cdb || r.dataWanted > kQvrPassThroughDataMax) return kEngineFailed;
  std::vector<uint8_t> data;
  uint8_t status = kScsiCheckCondition;
  if (r.cdb[0] == kScsiTestUnitReady) {
    status = d.status > 7 ? kScsiCheckCondition : kScsiGood;
  } else if (r.cdb[0] == kScsiInquiry) {
    data.assign(kInquiryBytes, 0);
    data[0] = d.peripheralType;
    data[2] = 5;  // the standard's version of the data
    data[3] = 2;
    // The count of bytes after this one: 36 - 5 = 31.
    data[4] = kInquiryBytes - 5;
    copyText(reinterpret_cast<char*>(data.data()) + 8, 8, d.vendor);
    copyText(reinterpret_cast<char*>(data.data()) + 16, 16, d.product);
    copyText(reinterpret_cast<char*>(data.data()) + 32, 4, "1.0");
    // Sends no more than there is, than the request wants or than the CDB allows: with 36, 64 and
    // 5 the reply carries 5 bytes.
    data.resize(std::min<size_t>({data.size(), r.dataWanted, r.cdb[4]}));
    status = kScsiGood;
  }
  reply.push_back(status);
  reply.push_back(0);
  append(reply, static_cast<uint16_t>(data.size()));
  reply.insert(reply.end(), data.begin(), data.end());
  return 0;
}

// ---- Control commands ---------------------------------------------------------------

struct ControlCommands {
  using Args = std::vector<sim::Token>;
  // Only declared here. Its body walks kRows, whose length is known only once the table is defined
  // below.
  static bool help(Engine&, const Args&, std::string& reply);

  // For each controller, log counts the entries held and delivered those handed over, so the
  // difference is what the next log read will take up.
  static bool list(Engine& e, const Args&, std::string& reply) {
    reply += "stamp " + std::to_string(e.stamp_) + "\n";
    for (const auto& c : e.controllers_) {
      reply += "controller " + c.name + " devices=" + std::to_string(c.devices.size()) +
               " arrays=" + std::to_string(c.arrays.size()) + " log=" + std::to_string(c.log.size()) +
               " delivered=" + std::to_string(c.delivered) + "\n";
      for (const auto& a : c.arrays) {
        reply += "  array " + a.name + " status=" + std::to_string(a.status) + " job=" + std::to_string(a.jobKind) +
                 "/" + std::to_string(a.jobSubKind) + "\n";
      }
    }
    return true;
  }

  static bool bumpStamp(Engine& e, const Args& args, std::string& reply) {
    // Adding in 64 bits keeps the sum exact; the cast then takes a stamp of 0xffffffff to 0. A
    // given value may also move the stamp back.
    uint64_t value = e.stamp_ + 1ull;
    if (args.size() > 1 && (!sim::parseNumber(args[1].value, value) || value > 0xffffffff)) {
      reply = "bump-stamp [STAMP]";
      return false;
    }
    e.stamp_ = static_cast<uint32_t>(value);
    reply = "stamp " + std::to_string(e.stamp_);
    return true;
  }

  static bool log(Engine& e, const Args& args, std::string& reply) {
    // args[0] is the verb. A size above 2 means that args[1] and args[2] exist, and ok stops the
    // later steps once one fails, so a null controller is never used.
    Controller* c = args.size() > 2 ? e.controllerByName(args[1].value) : nullptr;
    uint64_t type = 0, flags = 0, entryByte = 0;
    std::vector<uint8_t> data;
    bool ok = c != nullptr && sim::parseNumber(args[2].value, type) && type <= 0xfff;
    for (size_t i = 3; ok && i < args.size(); ++i) {
      if (args[i].key == "flags") {
        ok = sim::parseNumber(args[i].value, flags) && flags <= 15;
      } else if (args[i].key == "byte") {
        ok = sim::parseNumber(args[i].value, entryByte) && entryByte <= 255;
      } else if (args[i].key == "data") {
        ok = parseHex(args[i].value, data) && data.size() <= 255;
      } else {
        ok = false;
      }
    }
    if (!ok) {
      reply = "log CONTROLLER TYPE [flags=N] [byte=N] [data=HEX]";
      return false;
    }
    e.appendLog(*c, static_cast<uint16_t>(type | (flags << 12)), static_cast<uint8_t>(entryByte), data);
    return true;
  }

  // array-state CONTROLLER ARRAY rebuild|verify|expand|done: the array's job
  // starts or ends, and the log records the change of state.
  static bool arrayState(Engine& e, const Args& args, std::string& reply) {
    Controller* c = args.size() == 4 ? e.controllerByName(args[1].value) : nullptr;
    Array* a = nullptr;
    if (c != nullptr) {
      for (auto& candidate : c->arrays) {
        if (candidate.name == args[2].value) a = &candidate;
      }
    }
    if (a == nullptr) {
      reply = "array-state CONTROLLER ARRAY rebuild|verify|expand|done";
      return false;
    }
    const std::string& what = args[3].value;
    // Must be read before the job is cleared, since the entry for done names the job that ended.
    // It means something only while a job runs, so done checks jobKind before using it.
    uint8_t running = a->jobKind == 3 ? kStateVerifying : a->jobSubKind == 3 ? kStateExpanding : kStateRebuilding;
    if (what == "done") {
      if (a->jobKind == 0) {
        reply = "array " + a->name + " runs no job";
        return false;
      }
      a->jobKind = a->jobSubKind = 0;
      a->busy = 0;
      a->status = 0;
      a->percentDone = 100;
      e.arrayStateEntry(*c, *a, kStateOptimal, running, running);
      return true;
    }
    // The columns after the name are logged state, job kind, sub-kind, busy and array status. Only
    // a rebuild gives a status other than 0.
    static const struct {
      const char* name;
      uint8_t state, kind, subKind, busy;
      uint16_t status;
    } kJobs[] = {{"rebuild", kStateRebuilding, 6, 2, 1, 1}, {"verify", kStateVerifying, 3, 10, 0, 0},
                 {"expand", kStateExpanding, 6, 3, 1, 0}};
    for (const auto& job : kJobs) {
      if (what != job.name) continue;
      a->jobKind = job.kind, a->jobSubKind = job.subKind, a->busy = job.busy, a->status = job.status;
      a->percentDone = 0;
      e.arrayStateEntry(*c, *a, job.state, kStateOptimal, job.state);
      return true;
    }
    reply = "array-state CONTROLLER ARRAY rebuild|verify|expand|done";
    return false;
  }

  static bool fault(Engine& e, const Args& args, std::string& reply) {
    sim::Node node;
    node.keyword = "fault";
    // Builds a node as the configuration would, so the rules of parseFault hold here too. Control
    // tokens carry no line, hence the 0. A bare word has an empty key, which checkKeys refuses.
    for (size_t i = 1; i < args.size(); ++i) node.attributes.push_back({args[i].key, args[i].value, 0});
    Fault f;
    if (!parseFault(node, f, reply)) return false;
    e.faults_.push_back(f);
    return true;
  }

  static bool clearFaults(Engine& e, const Args&, std::string&) {
    e.faults_.clear();
    return true;
  }

  // controller NAME [battery=N] [cache-kib=N]: the controller's information
  // changes, as a battery or cache module would change it.
  static bool controller(Engine& e, const Args& args, std::string& reply) {
    Controller* c = args.size() > 1 ? e.controllerByName(args[1].value) : nullptr;
    bool ok = c != nullptr;
    for (size_t i = 2; ok && i < args.size(); ++i) {
      uint64_t value = 0;
      ok = sim::parseNumber(args[i].value, value);
      if (ok && args[i].key == "battery" && value <= 3) {
        c->battery = static_cast<uint16_t>(value);
      } else if (ok && args[i].key == "cache-kib" && value <= 0xffffffff) {
        c->cacheKib = static_cast<uint32_t>(value);
      } else {
        ok = false;
      }
    }
    if (!ok) reply = "controller NAME [battery=0-3] [cache-kib=N]";
    return ok;
  }

  // misbehave moving-stamp|endless-log|none: the stamp changes at every
  // read of it; every log read brings a full block of new entries.
  static bool misbehave(Engine& e, const Args& args, std::string& reply) {
    // The two switches are independent and can both be on; none turns both off.
    const std::string what = args.size() == 2 ? args[1].value : "";
    if (what == "moving-stamp") {
      e.movingStamp_ = true;
    } else if (what == "endless-log") {
      e.endlessLog_ = true;
    } else if (what == "none") {
      e.movingStamp_ = e.endlessLog_ = false;
    } else {
      reply = "misbehave moving-stamp|endless-log|none";
      return false;
    }
    return true;
  }

  // last COMMAND: the tag and request bytes (hex) the command last came with.
  static bool last(Engine& e, const Args& args, std::string& reply) {
    uint64_t command = 0;
    // Wrong arguments and a command that never came both end at last_.end(), so one test answers
    // both.
    auto it = args.size() == 2 && sim::parseNumber(args[1].value, command) ? e.last_.find(static_cast<uint32_t>(command))
                                                                           : e.last_.end();
    if (it == e.last_.end()) {
      reply = "last COMMAND (a command that came in)";
      return false;
    }
    char tag[16];
    std::snprintf(tag, sizeof tag, "0x%x", it->second.first);
    reply = std::string("tag=") + tag + " request=";
    for (uint8_t b : it->second.second) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", b);
      reply += hex;
    }
    return true;
  }

  static bool counts(Engine& e, const Args&, std::string& reply) {
    for (const auto& [command, n] : e.received_) reply += std::to_string(command) + " " + std::to_string(n) + "\n";
    return true;
  }

  // usage is the text that help prints; handlers write their own usage texts on bad arguments, so
  // a changed syntax must be changed in both places.
  struct Row {
    const char* verb;
    const char* usage;
    bool (*handler)(Engine&, const Args&, std::string&);
  };
  static const Row kRows[];
};

const ControlCommands::Row ControlCommands::kRows[] = {
    {"help", "help", ControlCommands::help},
    {"list", "list", ControlCommands::list},
    {"bump-stamp", "bump-stamp [STAMP]", ControlCommands::bumpStamp},
    {"log", "log CONTROLLER TYPE [flags=N] [byte=N] [data=HEX]", ControlCommands::log},
    {"array-state", "array-state CONTROLLER ARRAY rebuild|verify|expand|done", ControlCommands::arrayState},
    {"fault", "fault command=N kind=silent|late|mismatch|oversize|status [delay=MS] [value=N] [count=N]",
     ControlCommands::fault},
    {"clear-faults", "clear-faults", ControlCommands::clearFaults},
    {"misbehave", "misbehave moving-stamp|endless-log|none", ControlCommands::misbehave},
    {"controller", "controller NAME [battery=0-3] [cache-kib=N]", ControlCommands::controller},
    {"counts", "counts (commands received, by number)", ControlCommands::counts},
    {"last", "last COMMAND (its tag and request)", ControlCommands::last},
};

bool ControlCommands::help(Engine&, const Args&, std::string& reply) {
  for (const auto& row : kRows) reply += std::string(row.usage) + "\n";
  return true;
}

// Runs one line of text. False comes with the reason in reply; on success reply holds what the
// handler wrote, which may be nothing.
bool Engine::control(const std::string& line, std::string& reply) {
  reply.clear();
  std::vector<sim::Token> args;
  if (!sim::tokenizeLine(line, args, reply)) return false;
  if (args.empty() || !args[0].key.empty()) {
    reply = "no command; try help";
    return false;
  }
  // Taken after parsing, which touches only local data, and held while the handler runs, so
  // handlers must not lock again.
  std::lock_guard<std::mutex> guard(mutex_);
  for (const auto& row : ControlCommands::kRows) {
    if (args[0].value == row.verb) return row.handler(*this, args, reply);
  }
  reply = "unknown command '" + args[0].value + "'; try help";
  return false;
}

}  // namespace qvreng
