// A torvn program (the daemon or a test build of it) run as a process in a
// private root: started in the root's folder, which is its start directory,
// with the message catalog copied there; killed, and its IPC objects
// removed, whatever happens in the test.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "private_root.h"

namespace testsupport {

class TorvnProcess {
 public:
  // binary: the program; catalog: the TORVN.MSG to copy into the root.
  TorvnProcess(const PrivateRoot& root, std::string binary, std::string catalog);
  ~TorvnProcess();
  TorvnProcess(const TorvnProcess&) = delete;
  TorvnProcess& operator=(const TorvnProcess&) = delete;

  // Set in the child's environment only.
  void setEnvironment(const std::string& name, const std::string& value);
  bool start(const std::vector<std::string>& args = {"F"});
  // Waits until the service answers a connect; the process's IPC client is
  // then connected to it.
  bool waitServing(int64_t timeoutMs = 10000);
  // Disconnects the client, sends the signal and waits: the exit code, or -1
  // when the process does not end in time.
  int stop(int signo, int64_t timeoutMs = 10000);
  pid_t pid() const { return pid_; }
  // What the process printed so far.
  std::string output();

 private:
  bool readIds();
  void removeIds();

  const PrivateRoot& root_;
  std::string binary_;
  std::string catalog_;
  std::vector<std::pair<std::string, std::string>> env_;
  pid_t pid_ = -1;
  int out_ = -1;
  int shm_ = -1, queue_ = -1, requestSem_ = -1, tableSem_ = -1;
};

}  // namespace testsupport
