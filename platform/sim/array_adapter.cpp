/*
 * Models an array adapter in memory: a scenario node fills in its settings and objects, and driver
 * requests are then answered from them. Scenario text enters through configure, which applies
 * attributes by way of a table of parsers and turns child nodes into disks, containers, jobs,
 * faults and the like. Driver calls enter through request, where an injected fault may replace the
 * real answer; FIBs go on to sendFib, which writes the reply over the payload that was sent. Both
 * paths share the settings in s_ and the object lists. Failures come back as negative errno
 * values, and finished requests go into a bounded log.
 */
#include "array_adapter.h"

#include <cerrno>
#include <cstring>
#include <sstream>

#include "os/driver_records.h"
#include "storage/ct_packet.h"

namespace sim {
namespace {

constexpr size_t kRequestLogLength = 1024;  // requests kept for inspection
constexpr size_t kAifQueueLength = 256;    // adapter-initiated FIBs kept per channel

using qbx::QbxFib;

bool number32(const std::string& v, uint32_t& out, std::string& error) { return valueWord32(v, out, error); }
bool boolFlag(const std::string& v, bool& out, std::string& error) { return valueFlag(v, out, error); }

// Stores a flag in a 32-bit setting as exactly 0 or 1. The output is left alone when the text is
// not a flag, so a failed change keeps the old setting.
bool flag32(const std::string& v, uint32_t& out, std::string& error) {
  bool b;
  if (!valueFlag(v, b, error)) return false;
  out = b ? 1 : 0;
  return true;
}

bool byte8(const std::string& v, uint8_t& out, std::string& error) { return valueByte(v, out, error); }

// One attribute of the adapter: its scenario key and how it is applied.
struct AdapterAttribute {
  const char* key;
  bool (*apply)(AdapterSettings&, const std::string&, std::string&);
};

// The lambdas capture nothing, so they convert to the plain function pointer that AdapterAttribute
// holds. The field argument is pasted as a member path, which is why nested names such as
// info.kind work.
#define WORD_ROW(k, field) \
  {k, [](AdapterSettings& s, const std::string& v, std::string& e) { return number32(v, s.field, e); }}
#define FLAG_ROW(k, field) \
  {k, [](AdapterSettings& s, const std::string& v, std::string& e) { return flag32(v, s.field, e); }}

const AdapterAttribute kAdapterAttributes[] = {
    WORD_ROW("monitor-revision", info.monitorRevision),
    WORD_ROW("kind", info.kind),
    WORD_ROW("sub-kind", info.subKind),
    WORD_ROW("sub-type", info.subType),
    WORD_ROW("capabilities", info.capabilities),
    WORD_ROW("processor-mhz", info.processorMhz),
    WORD_ROW("memory-kib", info.memoryKiB),
    WORD_ROW("buffer-kib", info.bufferKiB),
    WORD_ROW("serial", info.serialNumber),
    WORD_ROW("cluster-mode", info.clusterMode),
    WORD_ROW("cluster-enable", info.clusterEnable),
    WORD_ROW("node-id", info.nodeId[0]),
    WORD_ROW("cluster-node", info.nodeId[1]),
    WORD_ROW("feature-a", info.featureA),
    WORD_ROW("feature-b", info.featureB),
    WORD_ROW("battery-platform", info.batteryPlatform),
    {"channels", [](AdapterSettings& s, const std::string& v, std::string& e) { return byte8(v, s.info.channelCount, e); }},
    {"max-targets", [](AdapterSettings& s, const std::string& v, std::string& e) { return byte8(v, s.info.maxTargets, e); }},
    {"supplement", [](AdapterSettings& s, const std::string& v, std::string& e) { return boolFlag(v, s.supplementOffered, e); }},
    {"type-name", [](AdapterSettings& s, const std::string& v, std::string& e) {
       // The limit is the array size less one, so a terminating zero always remains: 31 characters
       // fit and 32 are refused.
       if (v.size() >= sizeof s.supplement.typeName) {
         e = "type-name is longer than 31 characters";
         return false;
       }
       // Clearing the whole array first removes the tail of a longer name set earlier; the copy
       // alone would leave its last characters behind the new ones.
       std::memset(s.supplement.typeName, 0, sizeof s.supplement.typeName);
       std::memcpy(s.supplement.typeName, v.data(), v.size());
       return true;
     }},
    WORD_ROW("supplement-word7", supplement.word7),
    FLAG_ROW("adapter-accepts", adapterAccepts),
    WORD_ROW("firmware-version", firmwareVersion),
    WORD_ROW("firmware-build", firmwareBuild),
    FLAG_ROW("driver-accepts", driverAccepts),
    WORD_ROW("driver-version", driverVersion),
    WORD_ROW("driver-build", driverBuild),
    WORD_ROW("pci-bus", pciBus),
    WORD_ROW("pci-slot", pciSlot),
    WORD_ROW("job-rate", jobRate),
    {"paused", [](AdapterSettings& s, const std::string& v, std::string& e) { return boolFlag(v, s.paused, e); }},
    {"resume", [](AdapterSettings& s, const std::string& v, std::string& e) {
       if (v != "normal" && v != "never") {
         e = "resume is 'normal' or 'never'";
         return false;
       }
       s.resumeNever = v == "never";
       return true;
     }},
    {"scsi-host", [](AdapterSettings& s, const std::string& v, std::string& e) {
       // The value -1 is matched as text because number32 yields an unsigned word; other values go
       // through that parser and are then converted to the signed field.
       if (v == "-1") {
         s.scsiHost = -1;
         return true;
       }
       uint32_t n;
       if (!number32(v, n, e)) return false;
       s.scsiHost = static_cast<int32_t>(n);
       return true;
     }},
    {"node", [](AdapterSettings& s, const std::string& v, std::string& e) {
       if (v != "present" && v != "denied") {
         e = "node is 'present' or 'denied'";
         return false;
       }
       s.accessDenied = v == "denied";
       return true;
     }},
    WORD_ROW("node-id", info.nodeId[0]),
    WORD_ROW("cluster-node", info.nodeId[1]),
    WORD_ROW("scsi-method", scsiMethod),
    WORD_ROW("oem-id", oemId),
    WORD_ROW("container-slots", containerSlots),
    WORD_ROW("host-containers", hostContainers),
    WORD_ROW("partition-capacity", partitionCapacity),
    {"bus-count", [](AdapterSettings& s, const std::string& v, std::string& e) {
       uint32_t n;
       if (!number32(v, n, e)) return false;
       s.busCount = n;
       return true;
     }},
    {"device-info", [](AdapterSettings& s, const std::string& v, std::string& e) {
       if (v != "1" && v != "2") {
         e = "device-info is 1 (older firmware) or 2";
         return false;
       }
       s.deviceInfoVersion = v == "1" ? 1 : 2;
       return true;
     }},
    WORD_ROW("ppi-age", ppiAge),
    WORD_ROW("config-age", configAge),
    {"container-info", [](AdapterSettings& s, const std::string& v, std::string& e) {
       if (v != "old" && v != "new") {
         e = "container-info is 'old' or 'new'";
         return false;
       }
       s.oldContainerInfo = v == "old";
       return true;
     }},
    WORD_ROW("chunk-min", chunkMinimum),
    WORD_ROW("chunk-step", chunkStep),
    WORD_ROW("chunk-max", chunkMaximum),
    WORD_ROW("min-container", minimumContainer),
    WORD_ROW("nvram-state", nvramState),
    WORD_ROW("battery-kind", batteryKind),
    WORD_ROW("nvram-first", nvramFirst),
    WORD_ROW("nvram-second", nvramSecond),
    {"recondition", [](AdapterSettings& s, const std::string& v, std::string& e) {
       if (v != "accepted" && v != "refused") {
         e = "recondition is 'accepted' or 'refused'";
         return false;
       }
       s.reconditionRefused = v == "refused";
       return true;
     }},
};

#undef WORD_ROW
#undef FLAG_ROW

// Fills a disk from its address and then its attributes in the order given, so a repeated
// attribute ends with its last value. On failure the disk may be half filled, and configureChild
// drops it without adding it.
bool diskFromTokens(const std::string& address, const std::vector<Attribute>& attributes, SimDisk& disk,
                    std::string& error) {
  if (!parseAddress(address, disk.bus, disk.target, disk.lun)) {
    error = "'" + address + "' is not a bus:target:lun address";
    return false;
  }
  for (const auto& a : attributes) {
    if (!ArrayAdapter::diskAttribute(disk, a.key, a.value, error)) return false;
  }
  return true;
}

// Builds a container from its scenario node without touching the adapter. Keys with a type of
// their own are handled first; the remaining ones are plain 32-bit words and share one path at the
// end. The first bad attribute stops the parse, leaving the container partly filled, so the caller
// must not add it after a failure.
bool containerFromNode(const Node& node, SimContainer& c, std::string& error) {
  uint64_t n;
  // The number is read as 64 bits so that the range can be checked before narrowing. 4294967296 is
  // refused here, where a direct cast would have turned it into container 0.
  if (!parseNumber(node.name, n) || n > UINT32_MAX) {
    error = "a container is named by its number";
    return false;
  }
  c.number = static_cast<uint32_t>(n);
  for (const auto& a : node.attributes) {
    if (a.key == "type") {
      c.type = a.value;
    } else if (a.key == "size") {
      if (!parseNumber(a.value, c.sizeBytes)) {
        error = "'" + a.value + "' is not a size";
        return false;
      }
    } else if (a.key == "label") {
      c.name = a.value;
    } else if (a.key == "uid") {
      if (!number32(a.value, c.uniqueId, error)) return false;
    } else if (a.key == "locked" || a.key == "deleted" || a.key == "unmapped") {
      bool& flag = a.key == "locked" ? c.locked : a.key == "deleted" ? c.deleted : c.unmapped;
      if (!boolFlag(a.value, flag, error)) return false;
    } else if (a.key == "members") {
      if (!simAddressList(a.value, c.members, error)) return false;
    } else if (a.key == "cached") {
      if (!boolFlag(a.value, c.cached, error)) return false;
    } else {
      // Picks the field to write by key; a null pointer afterwards means the key is unknown. A new
      // word attribute needs only a line in this chain.
      uint32_t* word = a.key == "flags"           ? &c.flags
                       : a.key == "sub-kind"      ? &c.subKind
                       : a.key == "extended-type" ? &c.extendedType
                       : a.key == "chunk"         ? &c.chunkBytes
                       : a.key == "snapshot-of"   ? &c.snapshotOf
                       : a.key == "snapshot-from" ? &c.snapshotFrom
                       : a.key == "missing"       ? &c.missing
                       : a.key == "member-word"   ? &c.memberWord
                                                  : nullptr;
      if (word == nullptr) {
        error = "a container has no attribute '" + a.key + "'";
        return false;
      }
      uint64_t bytes;
      // A chunk is a byte count, so it is first read by the same parser as size. If that fails or
      // the result needs more than 32 bits, the text goes to number32, which then decides and
      // supplies the error.
      if (a.key == "chunk" && parseNumber(a.value, bytes) && bytes <= UINT32_MAX) {
        c.chunkBytes = static_cast<uint32_t>(bytes);
      } else if (!number32(a.value, *word, error)) {
        return false;
      }
    }
  }
  return true;
}

std::string prefixed(const Node& n, const std::string& error) {
  return "line " + std::to_string(n.line) + ": " + error;
}

}  // namespace

// Gives a new adapter usable defaults, which scenario attributes may later replace.
ArrayAdapter::ArrayAdapter(const std::string& name) : name_(name) {
  // Each adapter of a machine has an id of its own: 0x100 + its device index.
  uint32_t index = 0;
  // All digits of the name are joined into one decimal number, and a name without digits gives 0.
  // Only the low eight bits are used for the id, so index 3 gives 0x103, while index 256 gives
  // 0x100 again, the same as index 0.
  for (char c : name) {
    if (c >= '0' && c <= '9') index = index * 10 + static_cast<uint32_t>(c - '0');
  }
  s_.info.nodeId[0] = 0x100 + (index & 0xFF);
  s_.info.monitorRevision = 0x04010400;
  s_.info.kind = 2;
  s_.info.subKind = 1;
  s_.info.subType = 1;
  s_.info.channelCount = 2;
  s_.info.maxTargets = 16;
  s_.info.processorMhz = 100;
  s_.info.memoryKiB = 65536;
  s_.supplement.version = 1;
}

// Looks the key up in the table first, then offers it to the flash and disk-set settings. Those
// two report through known whether the key is theirs. When it is, their result and error text
// stand even on failure, so a bad value is not misreported as an unknown attribute.
bool ArrayAdapter::setAttribute(const std::string& key, const std::string& value, std::string& error) {
  for (const auto& row : kAdapterAttributes) {
    if (key == row.key) return row.apply(s_, value, error);
  }
  bool known = false;
  bool ok = flashAttribute(s_, key, value, &known, error);
  if (known) return ok;
  ok = diskSetAttribute(s_, key, value, &known, error);
  if (known) return ok;
  error = "an array adapter has no attribute '" + key + "'";
  return false;
}

// Applies the node's own attributes before its children, so objects are added to an adapter whose
// settings are already in place. It stops at the first error and does not undo what was applied
// before it.
bool ArrayAdapter::configure(const Node& node, std::string& error) {
  for (const auto& a : node.attributes) {
    std::string why;
    if (!setAttribute(a.key, a.value, why)) {
      error = "line " + std::to_string(a.line) + ": " + why;
      return false;
    }
  }
  // Disks first, so that containers and partitions may name disks given
  // further down; containers get their partitions without disk space once
  // every partition of the scenario is known.
  configuring_ = true;
  // Pass 0 takes the disks and pass 1 everything else, each in scenario order. Since only disks
  // are moved forward, other objects that refer to one another still depend on their order in the
  // scenario.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& child : node.children) {
      if ((child.keyword == "disk") != (pass == 0)) continue;
      if (!configureChild(child, error)) {
        // The flag has to be cleared on this early exit as well, or the adapter would go on
        // behaving as if its scenario were still being read.
        configuring_ = false;
        return false;
      }
    }
  }
  configuring_ = false;
  for (const SimContainer& c : containers_) ensureVirtualPartition(c);
  return true;
}

// Parses one child into a local object and adds it only if the parse succeeded, since && skips the
// add otherwise. The reason collects in why and gets the child's line number at the end, so the
// parsers need not know about lines.
bool ArrayAdapter::configureChild(const Node& child, std::string& error) {
  std::string why;
  bool ok = true;
  if (child.keyword == "disk") {
    SimDisk d;
    ok = diskFromTokens(child.name, child.attributes, d, why) && addDisk(d, why);
  } else if (child.keyword == "container") {
    SimContainer c;
    ok = containerFromNode(child, c, why) && addContainer(c, why);
  } else if (child.keyword == "job") {
    // The job parser takes a token list, so the node's name is put in front as a token with an
    // empty key and the attributes follow as key and value pairs.
    std::vector<Token> tokens{Token{"", child.name}};
    for (const auto& a : child.attributes) tokens.push_back(Token{a.key, a.value});
    SimJob j;
    ok = jobFromTokens(tokens, 0, j, why) && addJob(j, why);
  } else if (child.keyword == "partition") {
    SimPartition part;
    ok = partitionFromNode(child, part, why) && addPartition(part, why);
  } else if (child.keyword == "ppi") {
    ok = ppiFromNode(child, why);
  } else if (child.keyword == "disk-set") {
    ok = diskSetFromNode(child, why);
  } else if (child.keyword == "spare") {
    ok = spareFromNode(child, why);
  } else if (child.keyword == "fault") {
    std::vector<Token> tokens;
    for (const auto& a : child.attributes) tokens.push_back(Token{a.key, a.value});
    ok = child.name.empty() && faultFromAttributes(tokens, why);
    if (!child.name.empty()) why = "a fault has no name";
  } else {
    ok = false;
    why = "an array adapter holds no '" + child.keyword + "'";
  }
  if (!ok) {
    error = prefixed(child, why);
    return false;
  }
  // This check comes after the child has been added, so a nested object makes the configuration
  // fail but leaves its parent in the adapter.
  if (!child.children.empty()) {
    error = prefixed(child.children.front(), "'" + child.keyword + "' holds no objects");
    return false;
  }
  return true;
}

namespace {

// "ct=CODE status=N" or "ct=CODE total=N", with an optional count.
bool ctFaultFromTokens(const std::vector<Token>& tokens, SimCtFault& f, std::string& error) {
  for (const auto& t : tokens) {
    uint32_t n = 0;
    // Every value here is a number, so it is converted before the key is examined. An unknown key
    // with a value that is not a number therefore reports the value, not the key.
    if (!number32(t.value, n, error)) return false;
    if (t.key == "ct") {
      f.code = n;
    } else if (t.key == "ds") {
      // Disk-set faults share the code field and the ctFaults_ list with container faults; the
      // added marker tells the two kinds apart.
      f.code = kDiskSetFaultCode | n;
    } else if (t.key == "status") {
      f.overrideStatus = true;
      f.status = n;
    } else if (t.key == "total") {
      f.overrideTotal = true;
      f.total = n;
    } else if (t.key == "vm-status") {
      f.overrideVm = true;
      f.vmStatus = n;
    } else if (t.key == "count") {
      f.remaining = static_cast<int>(n);
    } else {
      error = "a container-command fault has no attribute '" + (t.key.empty() ? t.value : t.key) + "'";
      return false;
    }
  }
  if (!f.overrideStatus && !f.overrideTotal && !f.overrideVm) {
    error = "a container-command fault gives status=, total= or vm-status=";
    return false;
  }
  return true;
}

}  // namespace

// Accepts three forms. A lone age-after sets up an age change; a ct or ds anywhere in the list
// makes it a command fault; anything else must describe a driver request to fail. An age-after
// beside other attributes matches no form and is an error.
bool ArrayAdapter::faultFromAttributes(const std::vector<Token>& tokens, std::string& error) {
  if (tokens.size() == 1 && tokens[0].key == "age-after") {
    uint32_t n;
    if (!number32(tokens[0].value, n, error)) return false;
    bumpAgeAfter(static_cast<int>(n));
    return true;
  }
  for (const auto& t : tokens) {
    if (t.key != "ct" && t.key != "ds") continue;
    SimCtFault f;
    // The whole list is parsed again from its start, so ct need not come first: "status=3 ct=5"
    // means the same as "ct=5 status=3".
    if (!ctFaultFromTokens(tokens, f, error)) return false;
    ctFaults_.push_back(f);
    return true;
  }
  SimFault f;
  bool named = false;
  for (const auto& t : tokens) {
    uint32_t n = 0;
    if (t.key == "request") {
      named = false;
      for (const auto& row : qbx::kDriverRequestNames) {
        if (t.value == row.name) {
          f.request = row.code;
          named = true;
        }
      }
      if (!named) {
        error = "unknown driver request '" + t.value + "'";
        return false;
      }
    } else if (t.key == "errno") {
      if (!number32(t.value, n, error)) return false;
      f.error = static_cast<int>(n);
    } else if (t.key == "command") {
      if (!number32(t.value, f.fibCommand, error)) return false;
    } else if (t.key == "count") {
      if (!number32(t.value, n, error)) return false;
      f.remaining = static_cast<int>(n);
    } else {
      error = "a fault has no attribute '" + (t.key.empty() ? t.value : t.key) + "'";
      return false;
    }
  }
  // Code 0 serves as the mark for no request given, since injectedFailure could not match such a
  // fault to a named request.
  if (f.request == 0) {
    error = "a fault names its request=";
    return false;
  }
  // A missing, zero or negative errno becomes EIO. injectedFailure returns the negated value and
  // uses 0 for no fault, so a stored 0 would let the request through.
  if (f.error <= 0) f.error = EIO;
  faults_.push_back(f);
  return true;
}

// The bus, target and lun together identify a disk, so a second one at the same address is refused
// and the list stays unchanged.
bool ArrayAdapter::addDisk(const SimDisk& disk, std::string& error) {
  for (const auto& d : disks_) {
    if (d.bus == disk.bus && d.target == disk.target && d.lun == disk.lun) {
      error = "a disk is already at that address";
      return false;
    }
  }
  disks_.push_back(disk);
  return true;
}

// Every open channel gets its own copy, so one reader cannot consume another's FIBs. A full queue
// loses its oldest entry to make room, which keeps a channel nobody reads bounded at 256. The
// result is the number of channels reached; with 0 the FIB is not kept anywhere.
size_t ArrayAdapter::raiseAif(const QbxFib& fib) {
  for (auto& [handle, queue] : channels_) {
    if (queue.size() >= kAifQueueLength) queue.pop_front();
    queue.push_back(fib);
  }
  return channels_.size();
}

// Returns the negated errno of the first fault that matches, in the order they were added, or 0
// when none does. A fault with a FIB command of 0 matches on the request code alone; one with a
// command also needs a non-null FIB carrying it.
int ArrayAdapter::injectedFailure(uint32_t code, const void* arg) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->request != code) continue;
    if (it->fibCommand != 0 && (arg == nullptr || qbx::fibCommand(*static_cast<const QbxFib*>(arg)) != it->fibCommand))
      continue;
    int error = it->error;
    // A positive count is used up by matches: with count=2 the second match removes the fault. A
    // count that is not positive never runs out. The error was copied beforehand because erase
    // destroys the entry.
    if (it->remaining > 0 && --it->remaining == 0) faults_.erase(it);
    return -error;
  }
  return 0;
}

// Keeps the header and the first eight payload words of a FIB. Other requests are logged by code
// alone, because their arguments have different layouts.
SimRequestRecord ArrayAdapter::snapshot(uint32_t code, const void* arg) const {
  SimRequestRecord r;
  r.request = code;
  if (code == qbx::QBXCTL_SENDFIB && arg != nullptr) {
    const auto* fib = static_cast<const QbxFib*>(arg);
    r.header = fib->header;
    for (uint32_t i = 0; i < 8; ++i) r.words[i] = qbx::fibWord(*fib, i);
  }
  return r;
}

void ArrayAdapter::record(SimRequestRecord r, int result) {
  r.result = result;
  if (requests_.size() >= kRequestLogLength) requests_.pop_front();
  requests_.push_back(r);
}

// Returns matching commands from oldest to newest, including ones that failed, since those are
// logged too. Commands that have already dropped out of the log are not found.
std::vector<SimRequestRecord> ArrayAdapter::containerCommands(uint32_t ctCode) const {
  std::vector<SimRequestRecord> found;
  for (const SimRequestRecord& r : requests_) {
    // The log holds only the header, so a FIB with an empty payload is built around it to let
    // fibCommand read the command.
    if (r.request == qbx::QBXCTL_SENDFIB && qbx::fibCommand(QbxFib{r.header, {}}) == qbx::ContainerCommand &&
        r.words[0] == qbx::VM_ContainerConfig && r.words[1] == ctCode)
      found.push_back(r);
  }
  return found;
}

// Entry point for driver calls. Jobs advance first, so the answer reflects their present progress.
// An injected failure skips the switch altogether, so the request then has no effect on the
// adapter beyond the bookkeeping around it.
int ArrayAdapter::request(uint32_t code, void* arg, void* data) {
  advanceJobs();
  countRequest();
  // The copy must be taken before dispatch, because handlers write their reply into the same FIB
  // and the log would otherwise show the answer in place of the question.
  SimRequestRecord sent = snapshot(code, arg);
  int rc = injectedFailure(code, arg);
  if (rc == 0) {
    switch (code) {
      case qbx::QBXCTL_SENDFIB:
        rc = arg != nullptr ? sendFib(*static_cast<QbxFib*>(arg), data) : -EFAULT;
        break;
      case qbx::QBXCTL_MINIPORT_REV_CHECK: {
        if (arg == nullptr) {
          rc = -EFAULT;
          break;
        }
        auto* r = static_cast<qbx::QbxRevCheck*>(arg);
        *r = qbx::QbxRevCheck{htole32(s_.driverAccepts), htole32(s_.driverVersion), htole32(s_.driverBuild)};
        break;
      }
      case qbx::QBXCTL_PCI_LOCATION:
        if (arg == nullptr) {
          rc = -EFAULT;
          break;
        }
        *static_cast<qbx::QbxPciLocation*>(arg) = qbx::QbxPciLocation{htole32(s_.pciBus), htole32(s_.pciSlot)};
        break;
      case qbx::QBXCTL_OPEN_GET_ADAPTER_FIB:
        if (arg == nullptr) {
          rc = -EFAULT;
          break;
        }
        // Indexing the map creates the channel's empty queue. That entry is what later separates
        // an open channel with nothing waiting, -EAGAIN, from an unknown handle, -EINVAL.
        channels_[nextChannel_];
        *static_cast<uint32_t*>(arg) = htole32(nextChannel_++);
        break;
      case qbx::QBXCTL_GET_NEXT_ADAPTER_FIB: {
        auto* r = static_cast<qbx::QbxGetNextAifRequest*>(arg);
        if (r == nullptr || data == nullptr) {
          rc = -EFAULT;
          break;
        }
        auto it = channels_.find(le32toh(r->channel));
        if (it == channels_.end()) {
          rc = -EINVAL;
        } else if (it->second.empty()) {
          rc = -EAGAIN;
        } else {
          // Copies a whole QbxFib, so the caller's buffer needs room for one. The entry is removed
          // only after the copy, as the pop destroys it.
          std::memcpy(data, &it->second.front(), sizeof(QbxFib));
          it->second.pop_front();
        }
        break;
      }
      case qbx::QBXCTL_SEND_RAW_SRB:
        rc = rawSrb(arg, data);
        break;
      case qbx::QBXCTL_QUERY_DISK:
        rc = queryDisk(arg);
        break;
      case qbx::QBXCTL_DELETE_DISK:
        rc = deleteDisk(arg);
        break;
      case qbx::QBXCTL_CLOSE_GET_ADAPTER_FIB:
        // Here the argument is the channel handle itself, carried in the pointer value, and must
        // not be dereferenced. Closing discards the FIBs still queued, and closing the same handle
        // twice gives -EINVAL.
        rc = channels_.erase(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg))) == 1 ? 0 : -EINVAL;
        break;
      default:
        rc = -ENOTTY;
        break;
    }
  }
  // Polling for adapter-initiated FIBs is too frequent to keep.
  if (code != qbx::QBXCTL_GET_NEXT_ADAPTER_FIB) record(sent, rc);
  return rc;
}

// Adds the supplement bit when the reply is made, so the configured capabilities stay as set.
// sendFib uses the same value to decide whether to answer a supplement request, which keeps the
// advertised bit and the behaviour in step.
uint32_t ArrayAdapter::reportedCapabilities() const {
  return s_.info.capabilities | (s_.supplementOffered ? qbx::kCapSupplement : 0);
}

// Checks the header, then dispatches on the command. Handlers reply in place, so the caller reads
// the answer from the FIB it sent. A 0 means the FIB was handled; container commands may still
// carry a status of their own in the payload.
int ArrayAdapter::sendFib(QbxFib& fib, void* page) {
  // The driver checks the header the host prepared before it hands the FIB
  // on.
  if (qbx::fibTransferState(fib) != qbx::kFibTransferStateDriver &&
      qbx::fibTransferState(fib) != qbx::kFibTransferStateDiscovery)
    return -EINVAL;
  if (fib.header.structType != qbx::TFib || le16toh(fib.header.senderSize) != qbx::kFibSenderSize ||
      qbx::fibSize(fib) > qbx::kFibPayloadBytes)
    return -EINVAL;
  switch (qbx::fibCommand(fib)) {
    case qbx::CheckRevision:
      // Clears the three 32-bit words that the reply fills next.
      std::memset(fib.payload, 0, 12);
      qbx::fibSetWord(fib, 0, s_.adapterAccepts);
      qbx::fibSetWord(fib, 1, s_.firmwareVersion);
      qbx::fibSetWord(fib, 2, s_.firmwareBuild);
      return 0;
    case qbx::RequestAdapterInfo: {
      // Works on a copy so that the computed capabilities go into the reply without changing the
      // stored settings.
      qbx::QbxAdapterInfoReply reply = s_.info;
      reply.capabilities = reportedCapabilities();
      std::memcpy(fib.payload, &reply, sizeof reply);
      return 0;
    }
    case qbx::RequestSupplementInfo:
      if ((reportedCapabilities() & qbx::kCapSupplement) == 0) return -EINVAL;
      std::memcpy(fib.payload, &s_.supplement, sizeof s_.supplement);
      return 0;
    case qbx::IsAdapterPaused:
      qbx::fibSetWord(fib, 0, s_.paused ? 1 : 0);
      return 0;
    case qbx::ContainerCommand:
      // Container commands are divided further by their first payload word: device control and
      // enclosure management have their own handlers, and any other value goes to
      // containerCommand.
      if (qbx::fibWord(fib, 0) == qbx::VM_Ioctl) return deviceControl(fib);
      if (qbx::fibWord(fib, 0) == qbx::VM_EnclosureMgt) return enclosureCommand(fib);
      return containerCommand(fib);
    case qbx::ClusterCommand:
      return diskSetCommand(fib, page);
    case qbx::NuFileSystem:
      return nvramCommand(fib);
    case qbx::AifRequest:
      return aifRequest(fib);
    case qbx::TakeABreakPt:
      return 0;
    default:
      return -EINVAL;
  }
}

// Produces one summary line and then one indented line per disk. The alarm state is not a separate
// setting but bit 0x2 of the first option block entry, so a change to that entry shows up here.
std::string ArrayAdapter::describe() const {
  std::ostringstream out;
  out << "array-adapter " << name_ << " kind=" << s_.info.kind << " sub-kind=" << s_.info.subKind
      << " disks=" << disks_.size() << " containers=" << containers_.size() << " channels=" << channels_.size()
      << " paused=" << (s_.paused ? "yes" : "no") << " alarm=" << ((optionBlock_[0] & 0x2) != 0 ? "enabled" : "disabled")
      << "\n";
  for (const auto& d : disks_) {
    out << "  disk " << d.bus << ":" << d.target << ":" << d.lun << " size=" << d.sizeBytes
        << (identifying(simPackedId(d.bus, d.target, d.lun)) ? " identifying=yes" : "") << "\n";
  }
  return out.str();
}

}  // namespace sim
