// A qvreng for one test: the scenario written below a private root, the
// engine started in the foreground as a child, its control channel, and
// everything it made removed afterwards.
#pragma once

#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "clock.h"
#include "control_client.h"
#include "private_root.h"
#include "qvr_connection.h"
#include "qvr_protocol.h"
#include "system_paths.h"

namespace testsupport {

// Longest wait for a started engine's queue (ms).
constexpr int64_t kEngineStartMs = 5000;

class EngineProcess {
 public:
  explicit EngineProcess(const PrivateRoot& root) : root_(root) {}
  ~EngineProcess() {
    stop();
    removeQueue();
    QvrConnectionReset();
  }

  // Writes the scenario and names it in TORVANE_SCENARIO.
  void scenario(const std::string& text) {
    root_.writeFile("/engine.scn", text);
    setenv("TORVANE_SCENARIO", root_.path("/engine.scn").c_str(), 1);
  }

  // Starts the engine in the foreground; true once its queue exists.
  bool start() {
    pid_ = fork();
    if (pid_ == 0) {
      execl(QVRENG_PATH, QVRENG_PATH, "-f", static_cast<char*>(nullptr));
      _exit(127);
    }
    int64_t deadline = clk::monotonicMilliseconds() + kEngineStartMs;
    while (clk::monotonicMilliseconds() < deadline) {
      if (msgget(QvrEngineQueueKey(), 0) >= 0 && root_.exists("/tmp/qvreng.ctl")) return true;
      clk::sleepMilliseconds(10);
    }
    return false;
  }

  void stop(int signal = SIGTERM) {
    if (pid_ <= 0) return;
    kill(pid_, signal);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  // Puts the engine program into a folder below the root (a hard link, or
  // a copy where the build lies on another file system), where the
  // service trusts it whatever the build folder's permissions; the path.
  static std::string install(const PrivateRoot& root, const std::string& folder) {
    const std::string target = root.path(folder) + "/qvreng";
    makeDirs(root.path(folder));
    if (link(QVRENG_PATH, target.c_str()) != 0) {
      std::error_code ec;
      std::filesystem::copy_file(QVRENG_PATH, target, std::filesystem::copy_options::overwrite_existing, ec);
    }
    return target;
  }

  // Shared segments a process made that still exist (not marked for
  // removal), by id. A test compares against the set it found at its start:
  // a segment left behind by an earlier process of the same pid counts too.
  static std::set<int> segmentsMadeBy(pid_t pid) {
    shm_info info{};
    const int highest = shmctl(0, SHM_INFO, reinterpret_cast<shmid_ds*>(&info));
    std::set<int> ids;
    for (int i = 0; i <= highest; ++i) {
      shmid_ds ds{};
      const int id = shmctl(i, SHM_STAT, &ds);
      if (id < 0) continue;
      if (ds.shm_cpid == pid && (ds.shm_perm.mode & SHM_DEST) == 0) ids.insert(id);
    }
    return ids;
  }

  // A queue an engine killed with SIGKILL could not remove.
  static void removeQueue() {
    int queue = msgget(QvrEngineQueueKey(), 0);
    if (queue >= 0) msgctl(queue, IPC_RMID, nullptr);
  }

  // One control command; its answer, "" when the channel failed.
  std::string control(const std::string& command) const {
    std::string answer;
    bool ok = sim::sendControlCommand(syspath::resolve(sim::kEngineControlPath), command, answer);
    return ok ? answer : "";
  }

  // How often the engine received a command.
  int received(uint32_t command) const {
    std::string counts = control("counts");
    std::string key = std::to_string(command) + " ";
    size_t at = 0;
    while ((at = counts.find(key, at)) != std::string::npos) {
      if (at == 0 || counts[at - 1] == '\n') return std::stoi(counts.substr(at + key.size()));
      at += key.size();
    }
    return 0;
  }

  // The tag and request bytes (hex) a command last came with:
  // "tag=0x1001 request=0200", "" when it never came.
  std::string last(uint32_t command) const {
    std::string answer = control("last " + std::to_string(command));
    size_t end = answer.find('\n');
    return answer.rfind("tag=", 0) == 0 ? answer.substr(0, end) : "";
  }

  pid_t pid() const { return pid_; }

 private:
  const PrivateRoot& root_;
  pid_t pid_ = -1;
};

}  // namespace testsupport
