/*
 * Builds a simulated machine of array adapters, host-RAID controllers and enclosures from a
 * scenario text and runs one-line commands against it. Loading parses the text into nodes,
 * configures an object for each device, then binds enclosures to their carriers and numbers the
 * controllers. A command line is split into tokens, its first word selects a table row, and the
 * handler there finds its object by name and passes the rest on. Loading and commands hold the
 * same mutex while they touch the objects. Handlers report failure by returning false with the
 * error in the reply.
 */
#include "machine.h"

#include <cctype>
#include <cstring>
#include <sstream>

namespace sim {
namespace {

// Adapter device names: lower-case letters and a device index 0 to 15.
bool validAdapterName(const std::string& name) {
  // Splits the name where the letters end: mxe0 gives mxe and 0. A name with no letters or nothing
  // after them fails, as does an index longer than two characters, so mxe15 passes while mxe16 and
  // mxe100 don't.
  size_t i = 0;
  while (i < name.size() && std::islower(static_cast<unsigned char>(name[i])) != 0) ++i;
  if (i == 0 || i == name.size() || name.size() - i > 2) return false;
  uint64_t index;
  // The digit test comes first so that parseNumber is handed nothing but digits, and index is read
  // only once parseNumber has succeeded.
  return name.find_first_not_of("0123456789", i) == std::string::npos && parseNumber(name.substr(i), index) &&
         index <= 15;
}

using Handler = bool (*)(Machine&, const std::vector<Token>&, std::string&);

// The object of a kind named by the first argument, or an error.
template <typename Find>
auto namedObject(const std::vector<Token>& args, const std::string& kind, Find find, std::string& reply)
    -> decltype(find(std::string())) {
  // An argument is positional when its key is empty. The verb is args[0] and the name args[1], so
  // key=value in that place is refused. A non-null result therefore implies at least two
  // arguments, which args.size() - 2 and args.begin() + 2 in the handlers depend on.
  if (args.size() < 2 || !args[1].key.empty()) {
    reply = "name the " + kind;
    return nullptr;
  }
  auto* object = find(args[1].value);
  if (object == nullptr) reply = "no " + kind + " '" + args[1].value + "'";
  return object;
}

ArrayAdapter* namedAdapter(Machine& m, const std::vector<Token>& args, std::string& reply) {
  return namedObject(args, "adapter", [&](const std::string& n) { return m.adapterByName(n); }, reply);
}

bool addressArgument(const std::vector<Token>& args, uint32_t& bus, uint32_t& target, uint32_t& lun,
                     std::string& reply) {
  // The address is the third word, so at least three arguments exist once this succeeds, and
  // add-disk can start reading attributes at index 3.
  if (args.size() < 3 || !args[2].key.empty() || !parseAddress(args[2].value, bus, target, lun)) {
    reply = "give the disk as bus:target:lun";
    return false;
  }
  return true;
}

bool cmdList(Machine& m, const std::vector<Token>&, std::string& reply) {
  for (const auto& a : m.adapters()) reply += a->describe();
  for (const auto& c : m.hostRaid()) reply += c->describe();
  for (const auto& e : m.enclosures()) reply += e->describe();
  return true;
}

bool cmdAddDisk(Machine& m, const std::vector<Token>& args, std::string& reply) {
  ArrayAdapter* a = namedAdapter(m, args, reply);
  SimDisk d;
  if (a == nullptr || !addressArgument(args, d.bus, d.target, d.lun, reply)) return false;
  // Everything is gathered in a local SimDisk that the adapter gets at the very end, so a bad
  // attribute in the middle adds no disk.
  for (size_t i = 3; i < args.size(); ++i) {
    const Token& t = args[i];
    if (t.key.empty()) {
      reply = "a disk has no attribute '" + t.value + "'";
      return false;
    }
    if (!ArrayAdapter::diskAttribute(d, t.key, t.value, reply)) return false;
  }
  // The enclosure is looked up after the loop because its name may stand anywhere among the
  // attributes.
  if (!d.enclosure.empty() && !ArrayAdapter::carryProcessor(d, m.enclosureByName(d.enclosure), reply)) return false;
  return a->addDisk(d, reply);
}

bool cmdPullDisk(Machine& m, const std::vector<Token>& args, std::string& reply) {
  ArrayAdapter* a = namedAdapter(m, args, reply);
  uint32_t bus, target, lun;
  if (a == nullptr || !addressArgument(args, bus, target, lun, reply)) return false;
  return a->pullDisk(bus, target, lun, reply);
}

bool cmdFailDisk(Machine& m, const std::vector<Token>& args, std::string& reply) {
  ArrayAdapter* a = namedAdapter(m, args, reply);
  uint32_t bus, target, lun;
  if (a == nullptr || !addressArgument(args, bus, target, lun, reply)) return false;
  return a->failDisk(bus, target, lun, reply);
}

bool cmdRaiseAif(Machine& m, const std::vector<Token>& args, std::string& reply) {
  ArrayAdapter* a = namedAdapter(m, args, reply);
  if (a == nullptr) return false;
  qbx::QbxFib fib;
  size_t words = args.size() - 2;
  // Each word takes four bytes of a fixed payload, so three words make 12, and the size is checked
  // before any is written. No words at all is allowed and gives a payload length of 0.
  if (words * 4 > qbx::kFibPayloadBytes) {
    reply = "too many payload words";
    return false;
  }
  qbx::fibPrepare(fib, qbx::kFibTransferStateHost, qbx::AifRequest, static_cast<uint16_t>(words * 4));
  for (size_t i = 0; i < words; ++i) {
    uint64_t v;
    // parseNumber yields 64 bits, so a value above 32 bits is refused here instead of being cut by
    // the cast.
    if (!args[i + 2].key.empty() || !parseNumber(args[i + 2].value, v) || v > UINT32_MAX) {
      reply = "payload words are 32-bit numbers";
      return false;
    }
    qbx::fibSetWord(fib, static_cast<uint32_t>(i), static_cast<uint32_t>(v));
  }
  reply = "queued on " + std::to_string(a->raiseAif(fib)) + " channels\n";
  return true;
}

bool cmdFail(Machine& m, const std::vector<Token>& args, std::string& reply) {
  ArrayAdapter* a = namedAdapter(m, args, reply);
  if (a == nullptr) return false;
  return a->faultFromAttributes(std::vector<Token>(args.begin() + 2, args.end()), reply);
}

bool cmdClearFaults(Machine& m, const std::vector<Token>& args, std::string& reply) {
  ArrayAdapter* a = namedAdapter(m, args, reply);
  if (a == nullptr) return false;
  a->clearFaults();
  return true;
}

bool cmdSet(Machine& m, const std::vector<Token>& args, std::string& reply) {
  ArrayAdapter* a = namedAdapter(m, args, reply);
  if (a == nullptr) return false;
  // Pairs are applied one by one from left to right. When one is refused the command stops, and
  // those before it have already been handed to the adapter.
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i].key.empty()) {
      reply = "'" + args[i].value + "' is not key=value";
      return false;
    }
    if (!a->setAttribute(args[i].key, args[i].value, reply)) return false;
  }
  return true;
}

// Reads the positional argument at the given index and leaves out unchanged on failure, so callers
// use it only after true. Taking the index lets raise-event read a whole list with it. The highest
// value accepted is 4294967295.
bool numberArgument(const std::vector<Token>& args, size_t at, uint32_t& out, std::string& reply) {
  uint64_t n;
  if (args.size() <= at || !args[at].key.empty() || !parseNumber(args[at].value, n) || n > UINT32_MAX) {
    reply = "give a number";
    return false;
  }
  out = static_cast<uint32_t>(n);
  return true;
}

bool cmdStartJob(Machine& m, const std::vector<Token>& args, std::string& reply) {
  ArrayAdapter* a = namedAdapter(m, args, reply);
  SimJob job;
  // The && chain keeps the order: the job is filled from the tokens before addJob gets it, and a
  // step that fails stops the ones after it.
  return a != nullptr && a->jobFromTokens(args, 2, job, reply) && a->addJob(job, reply);
}

bool cmdFinishJob(Machine& m, const std::vector<Token>& args, std::string& reply) {
  ArrayAdapter* a = namedAdapter(m, args, reply);
  uint32_t id;
  return a != nullptr && numberArgument(args, 2, id, reply) && a->finishJob(id, reply);
}

bool cmdRaiseEvent(Machine& m, const std::vector<Token>& args, std::string& reply) {
  ArrayAdapter* a = namedAdapter(m, args, reply);
  if (a == nullptr) return false;
  std::vector<uint32_t> words;
  for (size_t i = 2; i < args.size(); ++i) {
    uint32_t w;
    if (!numberArgument(args, i, w, reply)) return false;
    words.push_back(w);
  }
  if (words.empty()) {
    reply = "give the event type and its words";
    return false;
  }
  reply = "queued on " + std::to_string(a->raiseEvent(words)) + " channels\n";
  return true;
}

bool cmdAddContainer(Machine& m, const std::vector<Token>& args, std::string& reply) {
  ArrayAdapter* a = namedAdapter(m, args, reply);
  SimContainer c;
  return a != nullptr && numberArgument(args, 2, c.number, reply) && a->addContainer(c, reply);
}

bool cmdRemoveContainer(Machine& m, const std::vector<Token>& args, std::string& reply) {
  ArrayAdapter* a = namedAdapter(m, args, reply);
  uint32_t n;
  return a != nullptr && numberArgument(args, 2, n, reply) && a->removeContainer(n, reply);
}

bool cmdSetContainer(Machine& m, const std::vector<Token>& args, std::string& reply) {
  ArrayAdapter* a = namedAdapter(m, args, reply);
  uint32_t n;
  return a != nullptr && numberArgument(args, 2, n, reply) && a->setContainer(n, args, 3, reply);
}

HostRaidController* namedHostRaid(Machine& m, const std::vector<Token>& args, std::string& reply) {
  return namedObject(args, "host-RAID controller", [&](const std::string& n) { return m.hostRaidByName(n); }, reply);
}

bool cmdHostRaidLog(Machine& m, const std::vector<Token>& args, std::string& reply) {
  HostRaidController* c = namedHostRaid(m, args, reply);
  if (c == nullptr) return false;
  for (const std::string& line : c->requestLog()) reply += line + "\n";
  return true;
}

// The channel takes the place of the bus, so C:T:L is parsed by the same code as the adapters'
// B:T:L.
bool driveArgument(const std::vector<Token>& args, HrAddress& at, std::string& reply) {
  return addressArgument(args, at.channel, at.target, at.lun, reply);
}

bool cmdHostRaidFail(Machine& m, const std::vector<Token>& args, std::string& reply) {
  HostRaidController* c = namedHostRaid(m, args, reply);
  HrAddress at;
  return c != nullptr && driveArgument(args, at, reply) && c->failDrive(at, reply);
}

bool cmdHostRaidPfa(Machine& m, const std::vector<Token>& args, std::string& reply) {
  HostRaidController* c = namedHostRaid(m, args, reply);
  HrAddress at;
  return c != nullptr && driveArgument(args, at, reply) && c->predictFailure(at, reply);
}

bool cmdHostRaidStart(Machine& m, const std::vector<Token>& args, std::string& reply) {
  HostRaidController* c = namedHostRaid(m, args, reply);
  uint32_t array;
  if (c == nullptr || !numberArgument(args, 2, array, reply)) return false;
  const std::string kind = args.size() > 3 ? args[3].value : "";
  // Only the three known words pass, so the choice below can treat whatever is neither rebuild nor
  // verify as zero.
  if (kind != "rebuild" && kind != "verify" && kind != "zero") {
    reply = "name the utility: rebuild, verify or zero";
    return false;
  }
  const HrUtility u = kind == "rebuild" ? HrUtility::Rebuild : kind == "verify" ? HrUtility::Verify : HrUtility::Zero;
  return c->startUtility(array, u, reply);
}

bool cmdHostRaidEnd(Machine& m, const std::vector<Token>& args, std::string& reply) {
  HostRaidController* c = namedHostRaid(m, args, reply);
  uint32_t array;
  if (c == nullptr || !numberArgument(args, 2, array, reply)) return false;
  // Without a fourth word the utility ends as done. The test that follows lets the last choice
  // below stand for aborted.
  const std::string how = args.size() > 3 ? args[3].value : "done";
  if (how != "done" && how != "failed" && how != "aborted") {
    reply = "a utility ends done, failed or aborted";
    return false;
  }
  const HrOutcome o = how == "done" ? HrOutcome::Done : how == "failed" ? HrOutcome::Failed : HrOutcome::Aborted;
  return c->endUtility(array, o, reply);
}

bool cmdHostRaidCondition(Machine& m, const std::vector<Token>& args, std::string& reply) {
  HostRaidController* c = namedHostRaid(m, args, reply);
  uint32_t array, code;
  if (c == nullptr || !numberArgument(args, 2, array, reply) || !numberArgument(args, 3, code, reply)) return false;
  // Checked before the cast, which would turn 256 into 0.
  if (code > 0xff) {
    reply = "a condition code is a byte";
    return false;
  }
  return c->raiseCondition(array, static_cast<uint8_t>(code), reply);
}

bool cmdHostRaidRescanDone(Machine& m, const std::vector<Token>& args, std::string& reply) {
  HostRaidController* c = namedHostRaid(m, args, reply);
  if (c == nullptr) return false;
  c->rescanDone();
  return true;
}

bool cmdHostRaidAddDrive(Machine& m, const std::vector<Token>& args, std::string& reply) {
  HostRaidController* c = namedHostRaid(m, args, reply);
  if (c == nullptr) return false;
  if (args.size() < 3 || !args[2].key.empty()) {
    reply = "give the drive as channel:target:lun";
    return false;
  }
  Node drive;
  // The drive is put together as a node, the form a scenario is parsed into, so addDrive can take
  // it without knowing about command tokens.
  drive.keyword = "drive";
  drive.name = args[2].value;
  for (size_t i = 3; i < args.size(); ++i) {
    if (args[i].key.empty()) {
      reply = "'" + args[i].value + "' is not key=value";
      return false;
    }
    drive.attributes.push_back({args[i].key, args[i].value, 0});
  }
  return c->addDrive(drive, reply);
}

// A record of any kind: the event code, then class, sub-kind, qualifier,
// value and the path (hex bytes relative to the adapter).
bool cmdHostRaidEvent(Machine& m, const std::vector<Token>& args, std::string& reply) {
  HostRaidController* c = namedHostRaid(m, args, reply);
  uint32_t code;
  if (c == nullptr || !numberArgument(args, 2, code, reply)) return false;
  if (code > 0xff) {
    reply = "an event code is a byte";
    return false;
  }
  HrEvent e;
  e.code = static_cast<uint8_t>(code);
  // The attributes go into a local event that is queued only after the last one passes, so a
  // refused one leaves the queue alone.
  for (size_t i = 3; i < args.size(); ++i) {
    const Token& t = args[i];
    uint64_t v = 0;
    if (t.key == "path") {
      // Two hex digits make a byte, so 96 digits are the 48 bytes that queueEvent keeps; a longer
      // path is refused here rather than cut there.
      if (t.value.size() % 2 != 0 || t.value.size() > 96) {
        reply = "a path is up to 48 bytes of hex";
        return false;
      }
      for (size_t k = 0; k < t.value.size(); k += 2) {
        // Each pair gets its own 0x so that it is read as hexadecimal: path=0103 becomes the bytes
        // 01 and 03.
        if (!parseNumber("0x" + t.value.substr(k, 2), v)) {
          reply = "a path is up to 48 bytes of hex";
          return false;
        }
        e.path.push_back(static_cast<uint8_t>(v));
      }
      continue;
    }
    // Only value is a 32-bit field; the others are single bytes of the record, so 300 is accepted
    // for value and refused for sub.
    if (!parseNumber(t.value, v) || v > UINT32_MAX || (t.key != "value" && v > 0xff)) {
      reply = "'" + t.value + "' is not a number for " + t.key;
      return false;
    }
    if (t.key == "class") e.eventClass = static_cast<uint8_t>(v);
    else if (t.key == "sub") e.sub = static_cast<uint8_t>(v);
    else if (t.key == "qualifier") e.qualifier = static_cast<uint8_t>(v);
    else if (t.key == "value") e.value = static_cast<uint32_t>(v);
    else {
      reply = "an event has no attribute '" + t.key + "'";
      return false;
    }
  }
  c->queueEvent(e);
  return true;
}

SafteProcessor* namedEnclosure(Machine& m, const std::vector<Token>& args, std::string& reply) {
  return namedObject(args, "enclosure", [&](const std::string& n) { return m.enclosureByName(n); }, reply);
}

bool cmdEnclosure(Machine& m, const std::vector<Token>& args, std::string& reply) {
  SafteProcessor* e = namedEnclosure(m, args, reply);
  return e != nullptr && e->change(std::vector<Token>(args.begin() + 2, args.end()), reply);
}

bool cmdEnclosureShow(Machine& m, const std::vector<Token>& args, std::string& reply) {
  SafteProcessor* e = namedEnclosure(m, args, reply);
  if (e == nullptr) return false;
  reply = e->describe();
  return true;
}

bool cmdEnclosureLog(Machine& m, const std::vector<Token>& args, std::string& reply) {
  SafteProcessor* e = namedEnclosure(m, args, reply);
  if (e == nullptr) return false;
  for (const std::string& line : e->requestLog()) reply += line + "\n";
  return true;
}

// Declared ahead because the table names cmdHelp while cmdHelp reads the table.
bool cmdHelp(Machine&, const std::vector<Token>&, std::string& reply);

// One row is one command: the word that selects it, the line that help prints and the function
// that runs it. A handler runs with the machine's mutex held, so it must not call load() or
// command(), which would lock the same mutex again.
struct CommandRow {
  const char* verb;
  const char* usage;
  Handler handler;
};

// help prints the rows in this order, and the first row whose verb matches exactly is run. Verbs
// must differ, or the later row is not reached.
const CommandRow kCommands[] = {
    {"help", "help", cmdHelp},
    {"list", "list", cmdList},
    {"add-disk", "add-disk ADAPTER B:T:L [size=N] [vendor=T] [model=T] [serial=T]", cmdAddDisk},
    {"pull-disk", "pull-disk ADAPTER B:T:L", cmdPullDisk},
    {"fail-disk", "fail-disk ADAPTER B:T:L", cmdFailDisk},
    {"raise-aif", "raise-aif ADAPTER WORD...", cmdRaiseAif},
    {"fail", "fail ADAPTER request=NAME [errno=N] [command=FIB] [count=N] | ct=CODE status=N|total=N|vm-status=N [count=N] | age-after=N", cmdFail},
    {"clear-faults", "clear-faults ADAPTER", cmdClearFaults},
    {"set", "set ADAPTER key=value...", cmdSet},
    {"start-job", "start-job ADAPTER ID [description=N] [object=N] [total=N] [rate=N] [step=N]", cmdStartJob},
    {"finish-job", "finish-job ADAPTER ID", cmdFinishJob},
    {"raise-event", "raise-event ADAPTER TYPE [WORD...]", cmdRaiseEvent},
    {"add-container", "add-container ADAPTER N", cmdAddContainer},
    {"remove-container", "remove-container ADAPTER N", cmdRemoveContainer},
    {"set-container", "set-container ADAPTER N [locked=yes] [deleted=yes] [unmapped=yes]", cmdSetContainer},
    {"hostraid-log", "hostraid-log CONTROLLER", cmdHostRaidLog},
    {"hostraid-fail-drive", "hostraid-fail-drive CONTROLLER C:T:L", cmdHostRaidFail},
    {"hostraid-pfa", "hostraid-pfa CONTROLLER C:T:L", cmdHostRaidPfa},
    {"hostraid-start-utility", "hostraid-start-utility CONTROLLER ARRAY rebuild|verify|zero", cmdHostRaidStart},
    {"hostraid-end-utility", "hostraid-end-utility CONTROLLER ARRAY [done|failed|aborted]", cmdHostRaidEnd},
    {"hostraid-condition", "hostraid-condition CONTROLLER ARRAY CODE", cmdHostRaidCondition},
    {"hostraid-rescan-done", "hostraid-rescan-done CONTROLLER", cmdHostRaidRescanDone},
    {"hostraid-add-drive", "hostraid-add-drive CONTROLLER C:T:L [size=N] [vendor=T] [product=T] [revision=T] [type=N]", cmdHostRaidAddDrive},
    {"hostraid-event", "hostraid-event CONTROLLER CODE [class=N] [sub=N] [qualifier=N] [value=N] [path=HEX]", cmdHostRaidEvent},
    {"enclosure", "enclosure NAME fan|power-supply|slot|temperature N key=value... | door status=S | set key=value...",
     cmdEnclosure},
    {"enclosure-show", "enclosure-show NAME", cmdEnclosureShow},
    {"enclosure-log", "enclosure-log NAME", cmdEnclosureLog},
};

bool cmdHelp(Machine&, const std::vector<Token>&, std::string& reply) {
  for (const auto& row : kCommands) reply += std::string(row.usage) + "\n";
  return true;
}

}  // namespace

bool Machine::load(const std::string& scenarioText, std::string& error) {
  Node root;
  // The text is parsed before anything is locked or cleared, so a parse error leaves the old
  // machine in place. An error found while the objects are built comes after the old ones are gone
  // and leaves those finished so far.
  if (!parseScenario(scenarioText, root, error)) return false;
  std::lock_guard<std::mutex> guard(mutex_);
  // Adapters and controllers go before the enclosures, which bindProcessors lets them reach by raw
  // pointer.
  adapters_.clear();
  hostRaid_.clear();
  enclosures_.clear();
  return loadLocked(root, error);
}

// Expects mutex_ to be held. One pass builds the objects in the order of the text and stops at the
// first error; steps that need the complete set wait until after the loop.
bool Machine::loadLocked(const Node& root, std::string& error) {
  for (const auto& node : root.children) {
    std::string where = "line " + std::to_string(node.line) + ": ";
    // The engine program reads and checks its own object.
    if (node.keyword == "engine") continue;
    if (node.keyword == "hostraid-controller") {
      if (!loadHostRaid(node, error)) return false;
      continue;
    }
    if (node.keyword == "enclosure") {
      if (!loadEnclosure(node, error)) return false;
      continue;
    }
    if (node.keyword != "array-adapter") {
      error = where + "unknown object '" + node.keyword + "'";
      return false;
    }
    if (!validAdapterName(node.name)) {
      error = where + "an array adapter is named by its device name, such as mxe0";
      return false;
    }
    // Names must be unique within a kind only, since each lookup searches one list; an enclosure
    // may share its name with a controller.
    if (adapterByName(node.name) != nullptr) {
      error = where + "adapter '" + node.name + "' is described twice";
      return false;
    }
    auto adapter = std::make_unique<ArrayAdapter>(node.name);
    // The adapter joins the list once it is configured, so one that was refused can't be found by
    // name.
    if (!adapter->configure(node, error)) return false;
    adapters_.push_back(std::move(adapter));
  }
  // Processors may be described after the controllers that carry them.
  auto find = [&](const std::string& name) { return enclosureByName(name); };
  for (auto& a : adapters_)
    if (!a->bindProcessors(find, error)) return false;
  for (auto& c : hostRaid_)
    if (!c->bindProcessors(find, error)) return false;
  numberHostRaidNodes();
  return true;
}

bool Machine::loadHostRaid(const Node& node, std::string& error) {
  const std::string where = "line " + std::to_string(node.line) + ": ";
  if (node.name.empty() || hostRaidByName(node.name) != nullptr) {
    error = where + "a host-RAID controller needs a name of its own";
    return false;
  }
  auto c = std::make_unique<HostRaidController>(node.name);
  if (!c->configure(node, error)) return false;
  // Two controllers with the same driver and host would get the same number from
  // numberHostRaidNodes, so the second is refused. The test follows configure(), as the
  // constructor is given nothing but the name.
  for (const auto& other : hostRaid_) {
    if (other->driver() == c->driver() && other->host() == c->host()) {
      error = where + "two controllers of driver " + c->driver() + " at host " + c->host();
      return false;
    }
  }
  hostRaid_.push_back(std::move(c));
  return true;
}

// A controller's minor number is its place among the entries of its
// driver's /proc/scsi folder, which are listed in name order.
void Machine::numberHostRaidNodes() {
  // Counts the controllers of the same driver whose host sorts earlier. Hosts compare as text:
  // with hosts 2 and 10 under one driver, 10 comes first and gets 0, and 2 gets 1. Each driver
  // counts from 0 by itself, and no tie arises because loadHostRaid keeps the pairs of driver and
  // host distinct.
  for (auto& c : hostRaid_) {
    uint32_t before = 0;
    for (const auto& other : hostRaid_)
      if (other->driver() == c->driver() && other->host() < c->host()) ++before;
    c->setOrdinal(before);
  }
}

// The machine keeps ownership; the pointer is good until the next load clears the list.
HostRaidController* Machine::hostRaidByName(const std::string& name) {
  for (auto& c : hostRaid_)
    if (c->name() == name) return c.get();
  return nullptr;
}

HostRaidController* Machine::hostRaidByNode(const std::string& systemPath) {
  for (auto& c : hostRaid_)
    if (c->nodePath() == systemPath) return c.get();
  return nullptr;
}

// An enclosure is stored whether or not anything carries it; the link is made later, when
// loadLocked binds the processors.
bool Machine::loadEnclosure(const Node& node, std::string& error) {
  if (node.name.empty() || enclosureByName(node.name) != nullptr) {
    error = "line " + std::to_string(node.line) + ": an enclosure needs a name of its own";
    return false;
  }
  auto e = std::make_unique<SafteProcessor>(node.name);
  if (!e->configure(node, error)) return false;
  enclosures_.push_back(std::move(e));
  return true;
}

SafteProcessor* Machine::enclosureByName(const std::string& name) {
  for (auto& e : enclosures_)
    if (e->name() == name) return e.get();
  return nullptr;
}

bool Machine::command(const std::string& line, std::string& reply) {
  // Many handlers append to the reply and some write nothing on success, so text from an earlier
  // command would otherwise show up as output of this one.
  reply.clear();
  std::vector<Token> args;
  if (!tokenizeLine(line, args, reply)) return false;
  if (args.empty() || !args[0].key.empty()) {
    reply = "no command; try help";
    return false;
  }
  std::lock_guard<std::mutex> guard(mutex_);
  for (const auto& row : kCommands) {
    if (args[0].value == row.verb) return row.handler(*this, args, reply);
  }
  reply = "unknown command '" + args[0].value + "'; try help";
  return false;
}

// Null means that no adapter has this node. The search takes no lock, so the caller must keep a
// load from clearing the list while it uses the result.
ArrayAdapter* Machine::adapterByNode(const std::string& systemPath) {
  for (auto& a : adapters_) {
    if (a->nodePath() == systemPath) return a.get();
  }
  return nullptr;
}

ArrayAdapter* Machine::adapterByName(const std::string& name) {
  for (auto& a : adapters_) {
    if (a->name() == name) return a.get();
  }
  return nullptr;
}

}  // namespace sim
