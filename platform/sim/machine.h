// A simulated machine: every model a scenario describes, behind one lock,
// with the commands that change it while it runs.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "array_adapter.h"
#include "hostraid_controller.h"
#include "safte_processor.h"

namespace sim {

class Machine {
 public:
  // Builds the models of a parsed scenario text.
  bool load(const std::string& scenarioText, std::string& error);

  // Runs one control command ("pull-disk mxe0 0:1:0"); 'reply' receives its
  // answer lines. False when the command failed; 'reply' then says why.
  bool command(const std::string& line, std::string& reply);

  // The adapter whose device node is the given system path, or nullptr.
  // Call with lock() held.
  ArrayAdapter* adapterByNode(const std::string& systemPath);
  ArrayAdapter* adapterByName(const std::string& name);
  std::vector<std::unique_ptr<ArrayAdapter>>& adapters() { return adapters_; }

  // Host-RAID controllers, by name and by the node the host made for them.
  HostRaidController* hostRaidByName(const std::string& name);
  HostRaidController* hostRaidByNode(const std::string& systemPath);
  std::vector<std::unique_ptr<HostRaidController>>& hostRaid() { return hostRaid_; }

  // SAF-TE enclosure processors, by name.
  SafteProcessor* enclosureByName(const std::string& name);
  std::vector<std::unique_ptr<SafteProcessor>>& enclosures() { return enclosures_; }

  std::mutex& lock() { return mutex_; }

 private:
  bool loadLocked(const Node& root, std::string& error);
  bool loadHostRaid(const Node& node, std::string& error);
  void numberHostRaidNodes();
  bool loadEnclosure(const Node& node, std::string& error);

  std::mutex mutex_;
  std::vector<std::unique_ptr<ArrayAdapter>> adapters_;
  std::vector<std::unique_ptr<HostRaidController>> hostRaid_;
  std::vector<std::unique_ptr<SafteProcessor>> enclosures_;
};

}  // namespace sim
