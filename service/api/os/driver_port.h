// The driver port: every access of the controller API to kernel drivers
// (device nodes, their ioctls, /proc entries, mknod and stat) goes through
// this one interface. The Linux port calls the system; a simulated port,
// loaded from a shared library only when a scenario is named at start-up,
// answers from models of the hardware. Code above the port is the same for
// both and never includes <sys/ioctl.h>.
//
// Every operation returns a value >= 0 on success and the negated error
// number (-ENOENT, -EACCES, -ENOTTY, ...) on failure, so that callers can
// report errno and its text without reading a global.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace drvport {

// What stat answers of a path.
struct NodeStatus {
  uint32_t mode = 0;    // st_mode: file type and permission bits
  uint64_t device = 0;  // st_rdev for device nodes
  uint64_t size = 0;
};

class DriverPort {
 public:
  virtual ~DriverPort() = default;

  // Opens a device node given by its system path ("/dev/mxe0"); flags are
  // the open(2) flags. Returns a descriptor of this port.
  virtual int open(const std::string& systemPath, int flags) = 0;
  virtual int close(int fd) = 0;
  // Issues a driver request on an open descriptor. 'arg' is the request's
  // argument record (or, for requests that take a value, that value cast
  // to a pointer); 'data' is the caller buffer a record refers to by a
  // 32-bit field, for requests that have one (nullptr otherwise).
  virtual int ioctl(int fd, uint32_t code, void* arg, void* data) = 0;

  // /proc and other pseudo files, by system path.
  virtual int readFile(const std::string& systemPath, std::string& content) = 0;
  virtual int writeFile(const std::string& systemPath, const std::string& content) = 0;
  // Names of the entries of a folder ("." and ".." left out), sorted.
  virtual int listDirectory(const std::string& systemPath, std::vector<std::string>& names) = 0;
  virtual int makeNode(const std::string& systemPath, uint32_t mode, uint64_t device) = 0;
  virtual int stat(const std::string& systemPath, NodeStatus& status) = 0;
  // Removes a node the port made (or a file at that path).
  virtual int unlink(const std::string& systemPath) {
    (void)systemPath;
    return -ENOSYS;  // a port without nodes of its own
  }

  // A service that detaches forks and goes on in the child, which has only
  // the thread that called fork. A port that serves on threads of its own
  // stops them before that fork (so that none holds a lock the child would
  // inherit held) and starts them again after it, in the process that goes
  // on serving. A fork followed by exec needs neither.
  virtual void beforeFork() {}
  virtual void afterFork() {}
};

// The port in use: the Linux port unless another one was installed.
DriverPort& port();

// Installs a port for the whole process (tests); nullptr restores the Linux
// port. The caller keeps ownership.
void install(DriverPort* replacement);

// Loads the simulated port from its shared library and installs it, with
// the machine described by the scenario file. On failure the Linux port
// stays in use and 'error' says why.
bool loadSimulation(const std::string& scenarioPath, std::string& error);

// Removes a loaded simulation again and restores the Linux port.
void unloadSimulation();

// Name of the factory function the simulation library exports:
//   DriverPort* torvane_sim_create(const char* scenarioPath, char* error, size_t errorSize)
//   void torvane_sim_destroy(DriverPort*)
constexpr const char kSimCreateSymbol[] = "torvane_sim_create";
constexpr const char kSimDestroySymbol[] = "torvane_sim_destroy";

}  // namespace drvport
