// Model of one array-controller adapter behind its driver: the answers to
// the driver requests and to the FIBs the host sends, its disks and
// containers, injected faults, and the queues of adapter-initiated FIBs of
// the channels the host opened.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "adapter_info_record.h"
#include "fib_record.h"
#include "scenario.h"

namespace sim {

struct SimDisk {
  uint32_t bus = 0, target = 0, lun = 0;
  uint64_t sizeBytes = 0;
  std::string vendor, model, serial;
};

struct SimContainer {
  uint32_t number = 0;
  std::string type;
  uint64_t sizeBytes = 0;
  std::string name;
  std::vector<SimDisk> members;  // addresses only
};

// A driver request that fails on purpose.
struct SimFault {
  uint32_t request = 0;     // driver request code
  int error = 5;            // errno the request fails with
  uint32_t fibCommand = 0;  // for SENDFIB: only this FIB command (0: any)
  int remaining = -1;       // failures left; -1 for ever
};

// Everything the scenario's attributes of an adapter set.
struct AdapterSettings {
  qbx::QbxAdapterInfoReply info{};
  qbx::QbxSupplementReply supplement{};
  uint32_t adapterAccepts = 1;  // CheckRevision word 0: the host library is acceptable
  uint32_t firmwareVersion = 0x04010400;
  uint32_t firmwareBuild = 5698;
  uint32_t driverAccepts = 1;   // revision check word 0: the host library is acceptable
  uint32_t driverVersion = 0x04010400;
  uint32_t driverBuild = 5698;
  uint32_t pciBus = 1;
  uint32_t pciSlot = 3;
  bool supplementOffered = false;  // adds the supplement capability to what is reported
  bool paused = false;
  bool accessDenied = false;    // the device node refuses to open (EACCES)
};

// What the host sent, kept for tests and for the "requests" command.
struct SimRequestRecord {
  uint32_t request = 0;
  qbx::QbxFibHeader header{};  // SENDFIB only
  int result = 0;
};

class ArrayAdapter {
 public:
  explicit ArrayAdapter(const std::string& name);

  // Applies a scenario object (its attributes and children).
  bool configure(const Node& node, std::string& error);
  // Applies attributes given as key=value (scenario keys).
  bool setAttribute(const std::string& key, const std::string& value, std::string& error);

  const std::string& name() const { return name_; }
  std::string nodePath() const { return "/dev/" + name_; }
  bool accessDenied() const { return s_.accessDenied; }

  // One driver request; 0 or the negated errno.
  int request(uint32_t code, void* arg, void* data);

  bool addDisk(const SimDisk& disk, std::string& error);
  bool pullDisk(uint32_t bus, uint32_t target, uint32_t lun, std::string& error);
  const std::vector<SimDisk>& disks() const { return disks_; }
  const std::vector<SimContainer>& containers() const { return containers_; }

  void addFault(const SimFault& fault) { faults_.push_back(fault); }
  void clearFaults() { faults_.clear(); }
  bool faultFromAttributes(const std::vector<Token>& tokens, std::string& error);

  // Queues an adapter-initiated FIB on every open channel; answers the
  // number of channels that received it.
  size_t raiseAif(const qbx::QbxFib& fib);
  size_t openChannels() const { return channels_.size(); }

  const std::deque<SimRequestRecord>& requests() const { return requests_; }
  std::string describe() const;

 private:
  int sendFib(qbx::QbxFib& fib);
  uint32_t reportedCapabilities() const;
  int injectedFailure(uint32_t code, const void* arg);
  void record(uint32_t code, const void* arg, int result);

  std::string name_;
  AdapterSettings s_;

  std::vector<SimDisk> disks_;
  std::vector<SimContainer> containers_;
  std::vector<SimFault> faults_;
  std::map<uint32_t, std::deque<qbx::QbxFib>> channels_;
  uint32_t nextChannel_ = 1;
  std::deque<SimRequestRecord> requests_;
};

}  // namespace sim
