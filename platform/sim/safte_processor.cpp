/*
 * Keeps an enclosure's fans, supplies, slots, door and temperatures as plain state and builds the
 * byte pages from it on each request. Scenario elements and control words for numbered parts both
 * end in elementAttributes, so they accept the same keys and values. Host requests go through
 * scsi; enclosureCommand first turns its packet into a CDB and then takes the same path. The alarm
 * is not stored but worked out from the current faults and one silence flag, so change and the
 * write path count faults before and after their work. The class takes no lock of its own, so
 * callers must keep calls on one processor from overlapping.
 */
#include "safte_processor.h"

#include <cstdio>
#include <cstring>
#include <sstream>

namespace sim {
namespace {

constexpr size_t kLogLength = 1024;
// The last inquiry field starts at byte 50 and is 4 long, which gives 54.
constexpr uint32_t kInquiryBytes = 54;
constexpr uint32_t kListPageBytes = 64;  // configuration, slot flags, thresholds
constexpr uint8_t kModeVendor = 1, kModeDescriptor = 3;
constexpr uint8_t kSenseNotReady = 2, kSenseIllegal = 5;
constexpr uint8_t kCodeNotReady = 0x04, kCodeBadOperation = 0x20, kCodeBadField = 0x24;
constexpr uint8_t kSlotFault = 0x01;

struct Named {
  const char* name;
  uint8_t value;
};
// These bytes go into the status page unchanged. faultCount tests 1 for a fan and 0x10 and 0x11
// for a supply as literals, so a value altered here must be altered there too.
constexpr Named kFanStates[] = {{"operational", 0}, {"failed", 1}, {"absent", 2}, {"unknown", 0x80}};
constexpr Named kSupplyStates[] = {{"on", 0x00},        {"off", 0x01},    {"failed-on", 0x10}, {"failed-off", 0x11},
                                   {"absent", 0x20},    {"silent", 0x21}, {"unknown", 0x80}};
constexpr Named kDoorStates[] = {{"locked", 0}, {"unlocked", 1}, {"unknown", 0x80}};

// A state by its name, or any byte given as a number (a processor may
// report values outside its lists).
template <size_t N>
bool stateOf(const Named (&table)[N], const std::string& text, uint8_t& out, std::string& error) {
  for (const Named& n : table) {
    if (text == n.name) {
      out = n.value;
      return true;
    }
  }
  // parseNumber also reads hexadecimal, so "0x21" and "33" give the same byte. "256" is refused
  // and leaves 'out' as it was.
  uint64_t v;
  if (parseNumber(text, v) && v <= 255) {
    out = static_cast<uint8_t>(v);
    return true;
  }
  error = "'" + text + "' is not a state";
  return false;
}

// A byte that was set by number may match no entry: a fan given status=5 is described as "other".
template <size_t N>
const char* nameOf(const Named (&table)[N], uint8_t value) {
  for (const Named& n : table)
    if (n.value == value) return n.name;
  return "other";
}

// Fills a fixed-width field, padding with spaces and cutting what does not fit: "1.0" in 4 bytes
// becomes "1.0 ". The caller must make sure that at + size stays inside 'data'.
void putText(std::vector<uint8_t>& data, size_t at, size_t size, const std::string& text) {
  for (size_t i = 0; i < size; ++i) data[at + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
}

std::string hex(const uint8_t* p, uint32_t n) {
  std::string s;
  // Two digits and the terminating zero that snprintf writes.
  char b[3];
  for (uint32_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

SafteReply sense(uint8_t key, uint8_t code) {
  SafteReply r;
  r.good = false;
  r.senseKey = key;
  r.code = code;
  return r;
}

// Copies as much of the page as fits and clears the rest of the caller's buffer. A 64-byte page
// read into 16 bytes reports 16; read into 100 bytes it reports 64 and leaves 36 zeros. With a
// null 'data' nothing is copied, but the count is still reported.
SafteReply answer(uint8_t* data, uint32_t length, const std::vector<uint8_t>& page) {
  SafteReply r;
  r.bytes = static_cast<uint32_t>(page.size() < length ? page.size() : length);
  if (data != nullptr) {
    std::memset(data, 0, length);
    std::memcpy(data, page.data(), r.bytes);
  }
  return r;
}

}  // namespace

bool SafteProcessor::setAttribute(const std::string& key, const std::string& value, std::string& error) {
  if (key == "vendor" || key == "product" || key == "revision" || key == "interface" || key == "version") {
    // The chain ends in version_ without a test, so a new text key must be added to the condition
    // above, to this chain and to the limits below.
    std::string& field = key == "vendor"     ? vendor_
                         : key == "product"  ? product_
                         : key == "revision" ? revision_
                         : key == "interface" ? interface_
                                              : version_;
    // The limits are the widths of the inquiry fields. A longer text is refused here, because
    // putText would cut it without notice.
    const size_t limit = key == "vendor" ? 8 : key == "product" ? 16 : key == "interface" ? 6 : 4;
    if (value.size() > limit) {
      error = key + " is longer than " + std::to_string(limit) + " characters";
      return false;
    }
    field = value;
    return true;
  }
  if (key == "type") return valueByte(value, peripheral_, error);
  if (key == "ansi") return valueByte(value, ansi_, error);
  if (key == "format") return valueByte(value, format_, error);
  if (key == "warning") return valueByte(value, warning_, error);
  if (key == "critical") return valueByte(value, critical_, error);
  if (key == "door") {
    // Without a door the status page reports 0x80 in the door's place. Any later state given for
    // "door" brings the door back.
    if (value == "none") {
      hasDoor_ = false;
      return true;
    }
    hasDoor_ = true;
    return stateOf(kDoorStates, value, door_, error);
  }
  if (key == "speaker") return valueFlag(value, hasSpeaker_, error);
  if (key == "answers") return valueFlag(value, answers_, error);
  if (key == "diagnostic") {
    if (value != "pass" && value != "fail") {
      error = "diagnostic is pass or fail";
      return false;
    }
    diagnosticPasses_ = value == "pass";
    return true;
  }
  error = "an enclosure has no attribute '" + key + "'";
  return false;
}

// Stops at the first error and keeps what was applied before it. Each message carries the line of
// the attribute or element itself, since these may stand below the enclosure's own line.
bool SafteProcessor::configure(const Node& node, std::string& error) {
  const std::string where = "line " + std::to_string(node.line) + ": ";
  for (const Attribute& a : node.attributes) {
    if (!setAttribute(a.key, a.value, error)) {
      error = "line " + std::to_string(a.line) + ": " + error;
      return false;
    }
  }
  for (const Node& n : node.children) {
    if (!element(n, error)) {
      error = "line " + std::to_string(n.line) + ": " + error;
      return false;
    }
  }
  return true;
}

// Elements are numbered from 0 in the order they are given.
bool SafteProcessor::element(const Node& n, std::string& error) {
  uint64_t index;
  if (!parseNumber(n.name, index)) {
    error = "a " + n.keyword + " is named by its number";
    return false;
  }
  struct Kind {
    const char* keyword;
    size_t count;
    uint32_t limit;
  };
  // The counts are taken before anything is added, so each one is also the number the next element
  // of that kind must have.
  const Kind kinds[] = {{"fan", fans_.size(), kSafteMaxFans},
                        {"power-supply", supplies_.size(), kSafteMaxSupplies},
                        {"slot", slots_.size(), kSafteMaxSlots},
                        {"temperature", degrees_.size(), kSafteMaxSensors}};
  for (const Kind& k : kinds) {
    if (n.keyword != k.keyword) continue;
    // With two fans present only "fan 2" is accepted; a repeated 1 or a skipped 3 is refused. This
    // keeps an element's number equal to its vector index. The limit is tested second: "fan 16"
    // after sixteen fans is in order but one too many.
    if (index != k.count) {
      error = std::string(k.keyword) + " " + n.name + " is out of order: the next is " + std::to_string(k.count);
      return false;
    }
    if (index >= k.limit) {
      error = "an enclosure has at most " + std::to_string(k.limit) + " of " + k.keyword;
      return false;
    }
    // A new element starts healthy: fan operational, supply on, slot id equal to its number, 25
    // degrees. Its attributes then override these values.
    if (n.keyword == "fan") fans_.push_back(0);
    if (n.keyword == "power-supply") supplies_.push_back(0);
    if (n.keyword == "slot") slots_.push_back(Slot{static_cast<uint8_t>(index)});
    if (n.keyword == "temperature") degrees_.push_back(25);
    return elementAttributes(n.keyword, static_cast<uint32_t>(index), n.attributes, error);
  }
  error = "an enclosure holds no '" + n.keyword + "'";
  return false;
}

// Expects 'index' to be in range: element() has just appended the entry, and change() checks the
// number first. Attributes are applied in order, so those ahead of a bad one stay in force.
bool SafteProcessor::elementAttributes(const std::string& kind, uint32_t index,
                                       const std::vector<Attribute>& attributes, std::string& error) {
  for (const Attribute& a : attributes) {
    bool ok = false;
    if (kind == "fan" && a.key == "status") {
      ok = stateOf(kFanStates, a.value, fans_[index], error);
    } else if (kind == "power-supply" && a.key == "status") {
      ok = stateOf(kSupplyStates, a.value, supplies_[index], error);
    } else if (kind == "temperature" && a.key == "degrees") {
      uint32_t d;
      // The status page sends degrees + 10 in one byte, so 245 is the highest reading that fits
      // (255).
      ok = valueWord32(a.value, d, error) && d <= 245;
      if (ok) degrees_[index] = static_cast<int>(d);
      else if (error.empty()) error = "degrees are 0 to 245";
    } else if (kind == "slot" && a.key == "id") {
      ok = valueByte(a.value, slots_[index].id, error);
    } else if (kind == "slot" && (a.key == "device" || a.key == "ready" || a.key == "prepared")) {
      Slot& s = slots_[index];
      ok = valueFlag(a.value, a.key == "device" ? s.device : a.key == "ready" ? s.ready : s.prepared, error);
    } else {
      error = "a " + kind + " has no attribute '" + a.key + "'";
    }
    if (!ok) return false;
  }
  return true;
}

// Each true comparison adds one. A failed fan, a supply at 0x11 and a sensor at 55 degrees with a
// warning limit of 50 make 3. Absent parts, a supply that is merely off and the critical limit add
// nothing.
uint32_t SafteProcessor::faultCount() const {
  uint32_t n = 0;
  for (uint8_t f : fans_) n += f == 1;
  for (uint8_t s : supplies_) n += s == 0x10 || s == 0x11;
  for (int d : degrees_) n += warning_ != 0 && d >= warning_;
  return n;
}

// A new fault sounds the alarm again after a silence.
void SafteProcessor::afterChange(uint32_t faultsBefore) {
  // Only the totals are compared. Marking an already failed fan as failed again leaves the count
  // equal, and the silence holds.
  if (faultCount() > faultsBefore) silenced_ = false;
}

// Without a speaker the alarm never sounds, though faults are still counted.
bool SafteProcessor::alarmSounding() const { return hasSpeaker_ && faultCount() != 0 && !silenced_; }

bool SafteProcessor::change(const std::vector<Token>& words, std::string& reply) {
  if (words.empty() || !words[0].key.empty()) {
    reply = "give fan N, power-supply N, slot N, temperature N, door or set";
    return false;
  }
  // Must be read before any attribute is applied, or afterChange could not see that a fault was
  // added.
  const uint32_t before = faultCount();
  const std::string& kind = words[0].value;
  size_t from = 1;
  uint64_t index = 0;
  if (kind != "door" && kind != "set") {
    if (words.size() < 2 || !words[1].key.empty() || !parseNumber(words[1].value, index)) {
      reply = "give the " + kind + "'s number";
      return false;
    }
    // An unknown kind gets a count of 0, so every number is refused for it and elementAttributes
    // is reached only with a known kind and a valid index.
    const size_t count = kind == "fan"            ? fans_.size()
                         : kind == "power-supply" ? supplies_.size()
                         : kind == "slot"         ? slots_.size()
                         : kind == "temperature"  ? degrees_.size()
                                                  : 0;
    if (index >= count) {
      reply = "no " + kind + " " + words[1].value;
      return false;
    }
    from = 2;
  }
  std::vector<Attribute> attributes;
  for (size_t i = from; i < words.size(); ++i) {
    if (words[i].key.empty()) {
      reply = "'" + words[i].value + "' is not key=value";
      return false;
    }
    attributes.push_back(Attribute{words[i].key, words[i].value, 0});
  }
  bool ok = true;
  if (kind == "door") {
    for (const Attribute& a : attributes) {
      if (a.key != "status") {
        reply = "a door has no attribute '" + a.key + "'";
        return false;
      }
      // Once one value has failed the remaining ones are not tried, so 'reply' keeps the first
      // error.
      ok = ok && stateOf(kDoorStates, a.value, door_, reply);
    }
  } else if (kind == "set") {
    for (const Attribute& a : attributes) ok = ok && setAttribute(a.key, a.value, reply);
  } else {
    ok = elementAttributes(kind, static_cast<uint32_t>(index), attributes, reply);
  }
  // Runs even when the change failed, because attributes ahead of the bad one may already have
  // added a fault.
  afterChange(before);
  return ok;
}

std::vector<uint8_t> SafteProcessor::inquiryData() const {
  std::vector<uint8_t> d(kInquiryBytes, 0);
  d[0] = peripheral_;
  d[2] = ansi_;
  d[3] = format_;
  // This byte counts the bytes that follow it: 54 - 5 = 49.
  d[4] = kInquiryBytes - 5;
  putText(d, 8, 8, vendor_);
  putText(d, 16, 16, product_);
  putText(d, 32, 4, revision_);
  putText(d, 44, 6, interface_);
  putText(d, 50, 4, version_);
  return d;
}

// The element counts fit in one byte because element() caps them at 32 or less. Bytes after the
// eighth stay zero.
std::vector<uint8_t> SafteProcessor::configurationPage() const {
  std::vector<uint8_t> p(kListPageBytes, 0);
  p[0] = static_cast<uint8_t>(fans_.size());
  p[1] = static_cast<uint8_t>(supplies_.size());
  p[2] = static_cast<uint8_t>(slots_.size());
  p[3] = hasDoor_ ? 1 : 0;
  p[4] = static_cast<uint8_t>(degrees_.size());
  p[5] = hasSpeaker_ ? 1 : 0;
  p[6] = warning_;
  p[7] = critical_;
  return p;
}

// The page has no fixed offsets: a reader needs the counts from the configuration page to find a
// field. Two fans, one supply, four slots and one sensor give 2 + 1 + 4 ids, door, alarm, 1
// temperature, 2 warning bytes and 4 * 4 slot bytes, 28 in all. It is never empty, which
// readBuffer depends on.
std::vector<uint8_t> SafteProcessor::statusPage() const {
  std::vector<uint8_t> p;
  p.insert(p.end(), fans_.begin(), fans_.end());
  p.insert(p.end(), supplies_.begin(), supplies_.end());
  for (const Slot& s : slots_) p.push_back(s.id);
  p.push_back(hasDoor_ ? door_ : 0x80);
  p.push_back(alarmSounding() ? 1 : 0);
  uint8_t warn[2] = {0, 0};
  bool tooHot = false;
  for (size_t i = 0; i < degrees_.size(); ++i) {
    // Readings are sent with an offset of 10, so 25 degrees goes out as 35.
    p.push_back(static_cast<uint8_t>(degrees_[i] + 10));
    // One bit per sensor, lowest first: sensor 9 sets bit 1 of the second byte.
    if (warning_ != 0 && degrees_[i] >= warning_) warn[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
    if (critical_ != 0 && degrees_[i] >= critical_) tooHot = true;
  }
  // With at most 15 sensors the highest warning bit is bit 6 of this byte, so bit 7 is free for
  // the critical flag. Raising the sensor limit would make the two collide.
  if (tooHot) warn[1] |= 0x80;
  p.push_back(warn[0]);
  p.push_back(warn[1]);
  for (const Slot& s : slots_) {
    const uint8_t state = static_cast<uint8_t>((s.device ? 1 : 0) | (s.ready ? 2 : 0) | (s.prepared ? 4 : 0));
    p.insert(p.end(), {s.hostFlags, 0, 0, state});
  }
  return p;
}

// An empty result means that no such buffer exists; readBuffer turns it into an error.
std::vector<uint8_t> SafteProcessor::buffer(uint8_t id) const {
  switch (id) {
    case 0: return configurationPage();
    case 1: return statusPage();
    case 2: {
      std::vector<uint8_t> p(kListPageBytes, 0);
      // At most 32 slots are held, so the flags fit in the 64-byte page.
      for (size_t i = 0; i < slots_.size(); ++i) p[i] = slots_[i].hostFlags;
      return p;
    }
    case 3: {
      std::vector<uint8_t> p(kListPageBytes, 0);
      p[0] = warning_;
      p[1] = critical_;
      return p;
    }
    default: return {};
  }
}

SafteReply SafteProcessor::readBuffer(const uint8_t* cdb, uint8_t* data, uint32_t length) const {
  const uint8_t mode = cdb[1] & 0x1F;
  const std::vector<uint8_t> page = buffer(cdb[2]);
  if (page.empty() || (mode != kModeVendor && mode != kModeDescriptor)) return sense(kSenseIllegal, kCodeBadField);
  if (mode == kModeDescriptor) {
    const uint32_t n = static_cast<uint32_t>(page.size());
    // A zero byte, then the page size as 24 bits with the high byte first: 64 is sent as 0, 0, 0,
    // 0x40.
    return answer(data, length, {0, static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  }
  return answer(data, length, page);
}

SafteReply SafteProcessor::writeBuffer(const uint8_t* data, uint32_t length) {
  // Four bytes cover every fixed index used below (0 to 2), so the cases need no length check of
  // their own. Only the slot list, which can be longer, tests 'length' again.
  if (data == nullptr || length < 4) return sense(kSenseIllegal, kCodeBadField);
  switch (data[0]) {
    case 0x10:
      // Byte i + 1 belongs to slot i. A short list leaves the later slots alone: 4 bytes set slots
      // 0 to 2.
      for (size_t i = 0; i < slots_.size() && i + 1 < length; ++i) slots_[i].hostFlags = data[i + 1];
      return SafteReply{};
    case 0x11:
      warning_ = data[1];
      critical_ = data[2];
      return SafteReply{};
    case 0x13:
      // The host can only turn the silence on; it ends in afterChange when the fault count rises.
      if ((data[1] & 0x01) != 0) silenced_ = true;
      return SafteReply{};
    case 0x15:
      if (data[1] >= slots_.size()) return sense(kSenseIllegal, kCodeBadField);
      slots_[data[1]].hostFlags = data[2];
      return SafteReply{};
    default: return sense(kSenseIllegal, kCodeBadField);
  }
}

SafteReply SafteProcessor::scsi(const uint8_t* cdb, uint32_t cdbLength, uint8_t* data, uint32_t length) {
  if (cdb == nullptr || cdbLength == 0) return sense(kSenseIllegal, kCodeBadOperation);
  // Drops the oldest entry so that the log holds the latest 1024 commands. Logging comes before
  // the checks below, so commands that are refused or not answered are recorded too.
  if (log_.size() >= kLogLength) log_.erase(log_.begin());
  log_.push_back("cdb=" + hex(cdb, cdbLength));
  if (!answers_) return sense(kSenseNotReady, kCodeNotReady);
  const uint8_t op = cdb[0];
  const bool tenBytes = op == 0x3B || op == 0x3C;
  // Guarantees that the CDB bytes read below, up to cdb[4], are present.
  if (cdbLength < (tenBytes ? 10u : 6u)) return sense(kSenseIllegal, kCodeBadField);
  switch (op) {
    case 0x00: return SafteReply{};
    // Byte 4 is the host's allocation length, and the smaller of it and the buffer bounds the
    // answer.
    case 0x12: return answer(data, length < cdb[4] ? length : cdb[4], inquiryData());
    case 0x3C: return readBuffer(cdb, data, length);
    case 0x3B: {
      // A write can add faults as well: lowering the warning limit from 50 to 20 makes a sensor at
      // 25 degrees a fault and ends a silence.
      const uint32_t before = faultCount();
      SafteReply r = writeBuffer(data, length);
      afterChange(before);
      return r;
    }
    case 0x1D: return SafteReply{};
    case 0x1C: {
      std::vector<uint8_t> result(16, 0);
      result[0] = diagnosticPasses_ ? 0 : 1;
      return answer(data, length, result);
    }
    default: return sense(kSenseIllegal, kCodeBadOperation);
  }
}

uint32_t SafteProcessor::enclosureCommand(uint32_t command, uint32_t sub, uint32_t param1, const uint8_t* in,
                                          uint32_t inBytes, uint32_t outBytes, std::vector<uint8_t>& out) {
  constexpr uint32_t kBadSub = 19, kFailed = 21, kOffline = 23;
  constexpr uint32_t kSubSize = 0x20, kSubIn = 0x4000, kSubOut = 0x8000, kSubNone = 0;
  const uint8_t id = static_cast<uint8_t>(param1);
  uint8_t cdb[10] = {};
  std::vector<uint8_t> data;
  if (command == 4 && sub == kSubIn) {
    cdb[0] = 0x12;
    // The CDB has one byte for this length, so it is capped at 255. The buffer keeps the full
    // outBytes, with zeros after the answer.
    cdb[4] = static_cast<uint8_t>(outBytes < 255 ? outBytes : 255);
    data.assign(outBytes, 0);
  } else if (command == 5 && (sub == kSubSize || sub == kSubIn)) {
    cdb[0] = 0x3C;
    cdb[1] = sub == kSubSize ? kModeDescriptor : kModeVendor;
    cdb[2] = id;
    data.assign(sub == kSubSize ? 4 : outBytes, 0);
  } else if (command == 7 && sub == kSubOut) {
    cdb[0] = 0x3B;
    cdb[1] = kModeVendor;
    data.assign(in, in + inBytes);
  } else if (command == 8 && (sub == kSubNone || sub == kSubIn)) {
    cdb[0] = sub == kSubNone ? 0x1D : 0x1C;
    data.assign(sub == kSubIn ? outBytes : 0, 0);
  } else {
    return kBadSub;
  }
  // Must agree with the lengths scsi() demands for these operations.
  const uint32_t cdbBytes = cdb[0] == 0x3B || cdb[0] == 0x3C ? 10 : 6;
  // An empty buffer is passed as null, so a write list without bytes is refused and comes back as
  // kFailed.
  SafteReply r = scsi(cdb, cdbBytes, data.empty() ? nullptr : data.data(), static_cast<uint32_t>(data.size()));
  if (!r.good) return r.senseKey == kSenseNotReady ? kOffline : kFailed;
  if (command == 5 && sub == kSubSize) {
    // Skips the leading zero byte of the descriptor and joins the 24-bit size, then hands it over
    // as a 32-bit number in the host's byte order.
    const uint32_t size = static_cast<uint32_t>(data[1]) << 16 | static_cast<uint32_t>(data[2]) << 8 | data[3];
    out.assign(4, 0);
    std::memcpy(out.data(), &size, 4);
  } else if (command != 7) {
    // A write has no answer, so 'out' is left alone for command 7; copying here would echo the
    // list back.
    out = data;
  }
  return 0;
}

std::string SafteProcessor::describe() const {
  std::ostringstream out;
  out << "enclosure " << name_ << " alarm=" << (alarmSounding() ? "sounding" : "quiet")
      << " silenced=" << (silenced_ ? "yes" : "no") << " answers=" << (answers_ ? "yes" : "no") << "\n";
  for (size_t i = 0; i < fans_.size(); ++i) out << "  fan " << i << " status=" << nameOf(kFanStates, fans_[i]) << "\n";
  for (size_t i = 0; i < supplies_.size(); ++i)
    out << "  power-supply " << i << " status=" << nameOf(kSupplyStates, supplies_[i]) << "\n";
  for (size_t i = 0; i < slots_.size(); ++i) {
    const Slot& s = slots_[i];
    // The fault shown is bit 0 of the flags the host wrote, so flags=3 prints fault=yes. The
    // unsigned conversions make the stream print numbers instead of characters.
    out << "  slot " << i << " id=" << unsigned{s.id} << " device=" << (s.device ? "yes" : "no")
        << " fault=" << ((s.hostFlags & kSlotFault) != 0 ? "yes" : "no") << " flags=" << unsigned{s.hostFlags} << "\n";
  }
  for (size_t i = 0; i < degrees_.size(); ++i) out << "  temperature " << i << " degrees=" << degrees_[i] << "\n";
  return out.str();
}

}  // namespace sim
