// Model of one SAF-TE enclosure processor: its inquiry data, configuration
// and status pages, the WRITE BUFFER commands that set slot flags,
// thresholds and the alarm, and its self-test. A host-RAID controller or an
// array adapter carries a processor at one of its addresses and hands it
// the SCSI commands sent there. README.md beside this file holds the
// protocol.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scenario.h"

namespace sim {

// The outcome of one SCSI command.
struct SafteReply {
  bool good = true;
  uint8_t senseKey = 0;
  uint8_t code = 0;     // additional sense code
  uint32_t bytes = 0;   // data bytes answered
};

class SafteProcessor {
 public:
  explicit SafteProcessor(std::string name) : name_(std::move(name)) {}
  bool configure(const Node& node, std::string& error);
  const std::string& name() const { return name_; }

  // One SCSI command; `data` holds `length` bytes in either direction.
  SafteReply scsi(const uint8_t* cdb, uint32_t cdbLength, uint8_t* data, uint32_t length);

  // The same work asked for as an enclosure-management packet of an array
  // adapter (command 4 inquiry, 5 buffer size or contents, 7 write list, 8
  // diagnostic): the VM status (0 done, 19 an unknown sub-command, 21 the
  // command failed, 23 the processor does not answer) and the answer's
  // bytes.
  uint32_t enclosureCommand(uint32_t command, uint32_t sub, uint32_t param1, const uint8_t* in, uint32_t inBytes,
                            uint32_t outBytes, std::vector<uint8_t>& out);

  // A control-channel change, from the words after the processor's name:
  // "fan 1 status=failed", "temperature 0 degrees=70", "door status=unlocked",
  // "slot 2 device=no", "set answers=no".
  bool change(const std::vector<Token>& words, std::string& reply);
  // Lines describing the processor's state.
  std::string describe() const;
  // What the host sent, one line per command: "cdb=HEX".
  const std::vector<std::string>& requestLog() const { return log_; }

  bool alarmSounding() const;
  bool alarmSilenced() const { return silenced_; }
  uint8_t slotHostFlags(uint32_t slot) const { return slot < slots_.size() ? slots_[slot].hostFlags : 0; }
  uint32_t slotCount() const { return static_cast<uint32_t>(slots_.size()); }

  // The pages as the processor answers them.
  std::vector<uint8_t> inquiryData() const;
  std::vector<uint8_t> configurationPage() const;
  std::vector<uint8_t> statusPage() const;

 private:
  struct Slot {
    uint8_t id = 0;
    bool device = true;
    bool ready = false;
    bool prepared = true;
    uint8_t hostFlags = 0;
  };

  bool element(const Node& n, std::string& error);
  bool elementAttributes(const std::string& kind, uint32_t index, const std::vector<Attribute>& attributes,
                         std::string& error);
  bool setAttribute(const std::string& key, const std::string& value, std::string& error);
  uint32_t faultCount() const;
  void afterChange(uint32_t faultsBefore);
  std::vector<uint8_t> buffer(uint8_t id) const;
  SafteReply readBuffer(const uint8_t* cdb, uint8_t* data, uint32_t length) const;
  SafteReply writeBuffer(const uint8_t* data, uint32_t length);

  std::string name_;
  std::string vendor_ = "SIMENCL";
  std::string product_ = "SAF-TE Backplane";
  std::string revision_ = "1.0";
  std::string interface_ = "SAF-TE";
  std::string version_ = "1.00";
  uint8_t peripheral_ = 3;   // qualifier and device type
  uint8_t ansi_ = 2;
  uint8_t format_ = 2;
  bool hasDoor_ = true;
  uint8_t door_ = 0;         // 0 locked, 1 unlocked, 0x80 unknown
  bool hasSpeaker_ = true;
  uint8_t warning_ = 50;     // degrees; 0: no warning
  uint8_t critical_ = 60;    // degrees; 0: no critical limit
  bool diagnosticPasses_ = true;
  bool answers_ = true;
  bool silenced_ = false;
  std::vector<uint8_t> fans_;
  std::vector<uint8_t> supplies_;
  std::vector<Slot> slots_;
  std::vector<int> degrees_;
  std::vector<std::string> log_;
};

// Sizes and limits of the model.
constexpr uint32_t kSafteMaxFans = 16;
constexpr uint32_t kSafteMaxSupplies = 16;
constexpr uint32_t kSafteMaxSlots = 32;
constexpr uint32_t kSafteMaxSensors = 15;
constexpr uint32_t kSafteListBytes = 64;  // the longest WRITE BUFFER list

}  // namespace sim
