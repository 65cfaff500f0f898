// Model of one host-RAID controller behind its driver: its /proc/scsi entry
// and device node, and the answers to the SCSI commands the host sends in
// the driver's 656-byte packet: INQUIRY, TEST UNIT READY, MODE SENSE(10)
// vendor pages, LOG SENSE (its queue of event records and statistics), and
// the vendor commands that change arrays, spares and utilities. Utilities
// run on the simulation clock. README.md beside this file holds the
// protocol.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "scenario.h"

namespace sim {

struct HrAddress {
  uint32_t channel = 0, target = 0, lun = 0;
  bool operator==(const HrAddress& o) const { return channel == o.channel && target == o.target && lun == o.lun; }
};

class SafteProcessor;

struct HrDrive {
  HrAddress at;
  uint64_t bytes = 36ull << 30;
  std::string vendor = "SIMDISK", product = "Disk", revision = "1.0";
  uint32_t peripheral = 0;  // 3: an enclosure processor
  bool answers = true;      // answers its INQUIRY
  bool light = false;       // its identify light
  std::string enclosure;    // the enclosure processor at this address, by name
  SafteProcessor* processor = nullptr;  // that processor, once the machine is loaded
};

struct HrMember {
  HrAddress at;
  uint8_t state = 1;  // 0 missing, 1 online, 2 spare, 3 rebuilding, 4 failed
  bool spare = false;  // a spare the array holds
};

struct HrArray {
  uint32_t number = 0;
  uint32_t key = 0;
  std::string name;
  uint8_t raid = 2;     // the engine's RAID kinds: 0 volume, 1 mirror, 2 parity, 3 stripe
  uint8_t state = 2;    // 0 offline, 1 degraded, 2 optimal, 3 building
  uint8_t utility = 0;  // the task type of the utility that runs, 0 none
  uint8_t percent = 0;
  uint16_t stripeKb = 64;
  uint8_t priority = 0;     // the utility's priority
  uint8_t unit = 0;         // its unit number: its number until the host gives another
  bool deactivated = false;
  int64_t utilityMs = 0;    // how long the utility has run
  std::vector<HrMember> members;
};

// The utilities and how they end (each with its event code).
enum class HrUtility : uint8_t { Rebuild = 1, Zero = 3, Verify = 6 };
enum class HrOutcome : uint8_t { Done, Failed, Aborted };

// One event record the controller queues for LOG SENSE.
struct HrEvent {
  uint8_t eventClass = 0x80, sub = 7, qualifier = 6, code = 0;
  uint32_t value = 0;
  std::vector<uint8_t> path;  // relative to the adapter
  bool once = false;          // not queued while the same record waits
};
constexpr size_t kHrEventBytes = 88;

class HostRaidController {
 public:
  explicit HostRaidController(std::string name) : name_(std::move(name)) {}
  bool configure(const Node& node, std::string& error);

  const std::string& name() const { return name_; }
  const std::string& driver() const { return driver_; }
  const std::string& host() const { return host_; }
  uint32_t major() const { return major_; }
  // The text of the controller's /proc/scsi entry.
  std::string procText() const;
  // The node the host makes for it: its position among the controllers of
  // its driver is the minor number.
  void setOrdinal(uint32_t ordinal) { ordinal_ = ordinal; }
  std::string nodePath() const { return "/dev/" + driver_ + std::to_string(ordinal_); }
  uint64_t nodeDevice() const { return static_cast<uint64_t>(major_) * 256 + ordinal_; }
  bool nodeMade() const { return nodeMade_; }
  void setNodeMade(bool made) { nodeMade_ = made; }

  // One driver request: 0, or a negated error number when the driver
  // refuses the packet. The command's outcome is in the packet.
  int request(uint8_t* packet, void* data);

  // What the host sent, one line per request: "CDB path status".
  const std::vector<std::string>& requestLog() const { return log_; }
  std::string describe() const;
  const std::vector<HrArray>& arrays() const { return arrays_; }
  const std::vector<HrAddress>& spares() const { return spares_; }
  const std::vector<HrDrive>& drives() const { return drives_; }
  // Binds the drives that name an enclosure processor to it: false with the
  // error when one names none.
  template <typename Find>
  bool bindProcessors(Find find, std::string& error) {
    for (HrDrive& d : drives_) {
      if (d.enclosure.empty()) continue;
      if ((d.processor = find(d.enclosure)) == nullptr) {
        error = "controller " + name_ + ": no enclosure '" + d.enclosure + "'";
        return false;
      }
    }
    return true;
  }

  // What the control channel does; false with `error` when the object
  // named is not there.
  bool failDrive(const HrAddress& at, std::string& error);
  bool predictFailure(const HrAddress& at, std::string& error);
  bool startUtility(uint32_t array, HrUtility kind, std::string& error);
  bool endUtility(uint32_t array, HrOutcome outcome, std::string& error);
  bool raiseCondition(uint32_t array, uint8_t code, std::string& error);
  // A drive given as a scenario's drive object (address and attributes).
  bool addDrive(const Node& drive, std::string& error);
  void rescanDone();
  void queueEvent(const HrEvent& e);
  size_t queuedEvents() const { return events_.size(); }
  // Utilities move on by the time passed since the last call.
  void advance();

 private:
  struct Reply {
    uint16_t completion = 0;
    uint8_t senseKey = 0, code = 0, qualifier = 0;
  };
  Reply answer(const uint8_t* path, uint32_t length, const uint8_t* cdb, uint32_t cdbLength, uint8_t* data,
               uint32_t dataLength);
  Reply controllerList(uint8_t* data, uint32_t length) const;
  Reply configurationPage(uint8_t* data, uint32_t length) const;
  Reply capabilityPage(uint8_t* data, uint32_t length) const;
  Reply unitList(uint32_t channel, uint8_t* data, uint32_t length) const;
  Reply arrayDetail(const HrArray& a, uint8_t* data, uint32_t length) const;
  Reply inquiry(const HrDrive* drive, uint8_t* data, uint32_t length) const;
  Reply portCommand(const uint8_t* cdb, uint8_t* data, uint32_t length);
  Reply arrayCommand(HrArray& a, const uint8_t* cdb, const uint8_t* data, uint32_t length);
  Reply driveCommand(HrDrive& d, const uint8_t* cdb, uint32_t cdbLength, uint8_t* data, uint32_t length);
  Reply createArray(const uint8_t* data, uint32_t length);
  Reply eventPage(const uint8_t* cdb, uint8_t* data, uint32_t length);
  Reply statisticsPage(uint8_t* data, uint32_t length) const;
  Reply driverInfo(uint8_t* data, uint32_t length) const;
  Reply arrayStatus(const HrArray& a, uint8_t* data, uint32_t length) const;
  Reply replaceMember(HrArray& a, const uint8_t* cdb);
  void beginUtility(HrArray& a, HrUtility kind);
  void finishUtility(HrArray& a, HrOutcome outcome);
  void queueArrayEvent(const HrArray& a, uint8_t sub, uint8_t code, std::vector<uint8_t> extra = {},
                       bool once = false);

  const HrDrive* driveAt(const HrAddress& at) const;
  HrArray* arrayByNumber(uint32_t number);
  const HrArray* arrayOf(const HrAddress& at) const;
  bool isSpare(const HrAddress& at) const;
  void settleState(HrArray& a) const;
  uint32_t memberMb(const HrArray& a) const;
  uint32_t defaultKey(uint32_t number) const;

  bool readDrive(const Node& n, std::string& error);
  bool readArray(const Node& n, std::string& error);

  std::string name_;
  std::string driver_ = "rvk7100";
  std::string host_ = "0";
  uint32_t major_ = 240;
  uint32_t pciId_ = 0x71009005;
  uint32_t channels_ = 2;
  uint32_t ordinal_ = 0;
  uint32_t utilityRate_ = 10;  // percent a second; 0: utilities wait for end-utility
  uint32_t pausedChannels_ = 0;
  int64_t lastAdvanceMs_ = -1;
  bool nodeMade_ = false;
  std::deque<std::array<uint8_t, kHrEventBytes>> events_;
  std::vector<HrDrive> drives_;
  std::vector<HrArray> arrays_;
  std::vector<HrAddress> spares_;
  std::vector<std::string> log_;
};

// The sense the model answers with: keys and additional sense codes.
namespace hrsense {
constexpr uint8_t kKeyNotReady = 2;
constexpr uint8_t kKeyIllegalRequest = 5;
constexpr uint8_t kCodeNotReady = 0x04;
constexpr uint8_t kCodeInvalidOperation = 0x20;
constexpr uint8_t kCodeInvalidField = 0x24;
constexpr uint8_t kCodeNoSuchUnit = 0x25;
}  // namespace hrsense
// An array's path byte below the adapter: this base plus its number.
constexpr uint8_t kHrArrayBase = 0x80;

// Sizes and limits of the model.
constexpr uint32_t kHrMaxChannels = 16;
constexpr uint32_t kHrMaxDataBytes = 65536;

}  // namespace sim
