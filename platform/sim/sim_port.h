// The simulated driver port: device nodes, driver requests and pseudo files
// answered by the models of a Machine.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "control_channel.h"
#include "machine.h"
#include "os/driver_port.h"

namespace sim {

class SimPort : public drvport::DriverPort {
 public:
  SimPort() = default;
  ~SimPort() override;

  // Loads the scenario text; with 'withControl' also opens the control
  // channel under the private root.
  bool start(const std::string& scenarioText, bool withControl, std::string& error);

  Machine& machine() { return machine_; }
  // Descriptors the host holds open now.
  size_t openDescriptors();
  // Path of the control channel, "" when none is open.
  std::string controlPath() const { return control_ ? control_->path() : std::string(); }

  int open(const std::string& systemPath, int flags) override;
  int close(int fd) override;
  int ioctl(int fd, uint32_t code, void* arg, void* data) override;
  int readFile(const std::string& systemPath, std::string& content) override;
  int writeFile(const std::string& systemPath, const std::string& content) override;
  int listDirectory(const std::string& systemPath, std::vector<std::string>& names) override;
  int makeNode(const std::string& systemPath, uint32_t mode, uint64_t device) override;
  int stat(const std::string& systemPath, drvport::NodeStatus& status) override;
  int unlink(const std::string& systemPath) override;
  // The control channel's thread does not survive a fork: it is stopped
  // before and started again in the process that goes on.
  void beforeFork() override;
  void afterFork() override;

 private:
  Machine machine_;
  std::unique_ptr<ControlChannel> control_;
  std::map<int, std::string> descriptors_;  // open descriptor -> adapter name
  std::map<int, std::string> hostRaidDescriptors_;  // open descriptor -> controller name
  int nextDescriptor_ = 1000;               // apart from the process's real descriptors
};

}  // namespace sim
