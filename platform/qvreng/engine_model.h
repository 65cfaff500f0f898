// The engine's model of its controllers, built from the "engine" object of
// a scenario: controllers with channels, devices and arrays, the
// configuration stamp, each controller's event log, and the faults to
// inject into replies. PROTOCOL.md beside this file gives the commands.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "scenario.h"

namespace qvreng {

struct Device {
  uint32_t tag = 0;
  uint8_t channel = 0, target = 0, lun = 0;
  uint8_t peripheralType = 0;
  uint8_t status = 0;
  uint8_t secondFlags = 0;
  uint8_t busy = 0;
  uint8_t spareKind = 0;
  uint8_t blink = 0;
  uint32_t sizeMib = 0;
  std::string vendor = "QVR", product = "Disk", serial;
};

struct Array {
  uint32_t tag = 0;
  uint8_t address[4] = {};
  uint16_t status = 0;
  uint8_t raidLevel = 1;
  uint8_t kind = 0;
  uint8_t jobKind = 0, jobSubKind = 0;
  uint16_t jobWord = 0;
  uint32_t sizeMib = 0;
  uint32_t percentDone = 0;
  uint32_t parentTag = 0;
  uint8_t busy = 0;
  uint16_t stripeKb = 64;
  bool pending = false;           // made, not yet committed: unlisted
  std::string name;
  std::vector<uint32_t> members;  // device tags; an extended array's part tags
};

struct Controller {
  std::string name;
  uint32_t tag = 0;
  uint8_t channelCount = 2, targets = 16;
  std::vector<uint32_t> channelTags;
  uint16_t utilityPriority = 50;
  uint8_t statusFlags = 0, haFlags = 0;
  std::string model = "I2O RAID", firmware = "1.0", serial;
  uint32_t cacheKib = 0, cacheFlags = 0;
  uint16_t battery = 0;
  std::vector<Device> devices;
  std::vector<Array> arrays;
  std::vector<std::vector<uint8_t>> log;  // whole entries, header included
  size_t delivered = 0;                   // entries handed over by a finished read
  std::vector<uint8_t> reading;           // entries of the open read
  size_t servedEnd = 0;                   // end of the entries read so far
};

enum class FaultKind { kSilent, kLate, kMismatch, kOversize, kStatus };

struct Fault {
  uint32_t command = 0;
  FaultKind kind = FaultKind::kSilent;
  int delayMs = 0;
  uint32_t value = 0;
  int count = -1;  // replies it spoils; -1 for ever
};

class Engine {
 public:
  // Builds the model from a parsed scenario; a scenario without an engine
  // object gives an engine without controllers.
  bool load(const sim::Node& root, std::string& error);

  // Runs one command; the engine's status, and the reply's data bytes.
  uint32_t run(uint32_t command, uint32_t tag, const std::vector<uint8_t>& request, std::vector<uint8_t>& reply);

  // Takes the fault that spoils the next reply to a command, if any.
  bool takeFault(uint32_t command, Fault& fault);

  // One control command ("bump-stamp", "log ctl0 11 data=...").
  bool control(const std::string& line, std::string& reply);

  std::mutex& lock() { return mutex_; }
  uint32_t received(uint32_t command) const;

 private:
  friend struct ControlCommands;
  struct Where {
    enum Kind { kController, kChannel, kDevice, kArray } kind;
    size_t controller;
    size_t index;
  };

  bool loadEngine(const sim::Node& node, std::string& error);
  bool loadController(const sim::Node& node, std::string& error);
  void index();
  const Where* find(uint32_t tag) const;
  Controller* controllerByName(const std::string& name);
  uint32_t runOn(uint32_t command, const Where& where, const std::vector<uint8_t>& request,
                 std::vector<uint8_t>& reply);
  void appendLog(Controller& c, uint16_t typeWord, uint8_t entryByte, const std::vector<uint8_t>& data);
  void arrayStateEntry(Controller& c, Array& a, uint8_t newState, uint8_t oldState, uint8_t utility);
  void readLog(Controller& c, uint32_t position, std::vector<uint8_t>& reply);
  void commit(Controller& c);
  uint32_t addArray(Controller& c, const std::vector<uint8_t>& request, std::vector<uint8_t>& reply);
  uint32_t expand(Controller& c, Array& a, const std::vector<uint8_t>& request);
  uint32_t deleteArray(Controller& c, size_t index);
  uint32_t present(Controller& c, Array& a, std::vector<uint8_t>& reply);
  bool membersAnswer(const Controller& c, const Array& a) const;
  bool deviceFree(const Controller& c, const Device& d) const;
  bool takeMembers(const Controller& c, bool arrays, const std::vector<uint32_t>& tags,
                   std::vector<uint32_t>& sizes) const;
  static uint32_t passThrough(const Device& d, const std::vector<uint8_t>& request, std::vector<uint8_t>& reply);

  std::mutex mutex_;
  uint32_t stamp_ = 1;
  uint32_t loggerFlags = kLoggerRunningDefault;
  uint32_t engineId_ = 4;  // what the engine reports at open
  uint32_t nextTag_ = 0x1001;
  uint32_t opens_ = 0;
  std::vector<Controller> controllers_;
  std::map<uint32_t, Where> tags_;
  std::vector<Fault> faults_;
  std::map<uint32_t, uint32_t> received_;
  bool movingStamp_ = false;  // misbehaving: the stamp moves at every read
  bool endlessLog_ = false;   // misbehaving: every log read brings new entries
  // The last request of each command: the tag it named and its bytes.
  std::map<uint32_t, std::pair<uint32_t, std::vector<uint8_t>>> last_;

  static constexpr uint32_t kLoggerRunningDefault = 0x100;
};

}  // namespace qvreng
