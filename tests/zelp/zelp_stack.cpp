#include "zelp_stack.h"

#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include <cstring>
#include <fstream>

#include "ipc_client.h"

namespace zelptest {

namespace {
constexpr int64_t kStartTimeoutMs = 8000;
}

ZelpStack::ZelpStack(const testsupport::PrivateRoot& root) : root_(root) {}

ZelpStack::~ZelpStack() {
  StopZelpd();
  StopTorvn();
}

bool ZelpStack::StartTorvn(const std::vector<std::string>& args) {
  {
    std::ifstream in(TORVN_MSG_SOURCE, std::ios::binary);
    std::ofstream out(root_.dir() + "/TORVN.MSG", std::ios::binary);
    out << in.rdbuf();
  }
  if (!torvn_.Start(TORVN_PATH, args, root_.dir(), root_.dir() + "/torvn.out")) return false;
  // Serving once the rendezvous names a complete segment.
  return testsupport::WaitFor(
      [&] {
        std::string file = root_.readFile("/etc/TORVN.SHM");
        if (file.size() != 8 || !torvn_.Running()) return false;
        uint32_t words[2];
        std::memcpy(words, file.data(), 8);
        void* at = shmat(static_cast<int>(words[1]), nullptr, SHM_RDONLY);
        if (at == reinterpret_cast<void*>(-1)) return false;
        const auto* h = static_cast<const IpcSharedHeader*>(at);
        bool complete = h->requestSem != 0 && h->requestQueue != 0;
        if (complete) {
          shm_ = static_cast<int>(words[1]);
          queue_ = static_cast<int>(h->requestQueue);
          requestSem_ = static_cast<int>(h->requestSem);
          tableSem_ = static_cast<int>(h->clientTableSem);
        }
        shmdt(at);
        return complete;
      },
      kStartTimeoutMs);
}

bool ZelpStack::addUser(const char* name, const char* access, const char* password) {
  const std::string input = root_.dir() + "/password.txt";
  {
    std::ofstream out(input);
    out << password << "\n";
  }
  testsupport::ChildProcess add;
  bool ok = add.Start(ZELPD_PATH, {"-adduser", name, access}, root_.dir(), root_.dir() + "/zelpd.out", {}, input) &&
            add.Wait(kStartTimeoutMs) == 0;
  std::remove(input.c_str());
  return ok;
}

bool ZelpStack::StartZelpd() {
  if (!addUser(kFullUser, "full", kFullPassword) || !addUser(kGuestUser, "guest", kGuestPassword)) return false;
  port_ = testsupport::FreeTcpPort();
  std::remove(root_.path("/var/run/zelpd.port").c_str());
  if (!zelpd_.Start(ZELPD_PATH, {"-p", std::to_string(port_)}, root_.dir(), root_.dir() + "/zelpd.out")) return false;
  return testsupport::WaitFor([&] { return zelpd_.Running() && root_.exists("/var/run/zelpd.port"); },
                              kStartTimeoutMs);
}

void ZelpStack::StopZelpd() { zelpd_.Stop(SIGTERM); }

void ZelpStack::StopTorvn() {
  // Killed rather than stopped: its orderly stop waits three seconds, and
  // the test removes what it leaves.
  torvn_.Stop(SIGKILL);
  removeTorvnIpc();
}

void ZelpStack::removeTorvnIpc() {
  if (shm_ >= 0) shmctl(shm_, IPC_RMID, nullptr);
  if (queue_ >= 0) msgctl(queue_, IPC_RMID, nullptr);
  if (requestSem_ >= 0) semctl(requestSem_, 0, IPC_RMID);
  if (tableSem_ >= 0) semctl(tableSem_, 0, IPC_RMID);
  shm_ = queue_ = requestSem_ = tableSem_ = -1;
}

std::string ZelpStack::ZelpdLog() const { return root_.readFile("/zelpd.out"); }

}  // namespace zelptest
