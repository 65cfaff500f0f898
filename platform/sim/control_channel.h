// The control channel of a running simulation: a Unix stream socket under
// the private root. Each line a client sends is one machine command; the
// answer is the command's lines followed by "ok" or "error: why".
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "control_client.h"

namespace sim {

class Machine;

constexpr size_t kMaxCommandBytes = 4096;  // a longer line is refused

class ControlChannel {
 public:
  // Runs one command line; false when it failed, 'reply' then says why.
  using Handler = std::function<bool(const std::string& line, std::string& reply)>;

  // The simulation's channel at kControlPath.
  explicit ControlChannel(Machine& machine);
  // Another program's channel at its own system path (below the private root).
  ControlChannel(std::string systemPath, Handler handler)
      : systemPath_(std::move(systemPath)), handler_(std::move(handler)) {}
  ~ControlChannel();
  ControlChannel(const ControlChannel&) = delete;
  ControlChannel& operator=(const ControlChannel&) = delete;

  bool start(std::string& error);
  const std::string& path() const { return path_; }

  // Stops the serving thread and keeps the socket: commands sent meanwhile
  // wait in its backlog. resume() serves them again, in this process or in
  // a child made by fork since.
  void pause();
  void resume();

 private:
  void startThread();
  void stopThread();
  void serve();
  void serveClient(int client);

  std::string systemPath_;
  Handler handler_;
  std::string path_;
  int listener_ = -1;
  int stopPipe_[2] = {-1, -1};
  // The serving thread exists only in the process that started it: a child
  // made by fork has none to stop or join until it resumes the channel.
  std::unique_ptr<std::thread> thread_;
  pid_t startedBy_ = 0;
};

}  // namespace sim
