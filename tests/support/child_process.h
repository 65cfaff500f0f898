// A program a test starts: its own folder, arguments, environment and an
// output file; killed when the object goes, so that nothing outlives the
// test. Also a free loopback TCP port and a bounded wait.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts program with the arguments in folder dir, standard output and
  // error appended to outputFile ("" discards them), standard input from
  // inputFile ("" reads nothing), with env entries "NAME=value" added to the
  // test's environment.
  bool Start(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
             const std::string& outputFile = "", const std::vector<std::string>& env = {},
             const std::string& inputFile = "");
  pid_t Pid() const { return pid_; }
  bool Running();
  // The exit status (128 + signal for a signal), or -1 when the program has
  // not ended within the time.
  int Wait(int64_t timeoutMs);
  // Sends the signal, then waits as Wait.
  int Stop(int signal = SIGTERM, int64_t timeoutMs = 8000);
  // Forgets a program that has detached itself (its parent has ended).
  void Release() { pid_ = -1; }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// A TCP port nobody listens on at 127.0.0.1 at the moment of the call.
uint16_t FreeTcpPort();

// Polls the condition every 10 ms; true once it holds, false after the time.
bool WaitFor(const std::function<bool()>& condition, int64_t timeoutMs);


}  // namespace testsupport
