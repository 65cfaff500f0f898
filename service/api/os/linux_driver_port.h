// The driver port of a real Linux host: every call goes to the system, with
// fixed paths placed below the private root when one is set.
#pragma once

#include "os/driver_port.h"

namespace drvport {

class LinuxDriverPort : public DriverPort {
 public:
  int open(const std::string& systemPath, int flags) override;
  int close(int fd) override;
  int ioctl(int fd, uint32_t code, void* arg, void* data) override;
  int readFile(const std::string& systemPath, std::string& content) override;
  int writeFile(const std::string& systemPath, const std::string& content) override;
  int listDirectory(const std::string& systemPath, std::vector<std::string>& names) override;
  int makeNode(const std::string& systemPath, uint32_t mode, uint64_t device) override;
  int stat(const std::string& systemPath, NodeStatus& status) override;
  int unlink(const std::string& systemPath) override;
};

}  // namespace drvport
