/*
 * Runs the service under test inside a private root and connects this process to it as an IPC
 * client. The calls go in order: setEnvironment, start, waitServing, then stop. System V IPC
 * objects outlive the processes that use them, so waitServing notes their ids and the destructor
 * removes them if the service did not end with status 0.
 */
#include "torvn_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "clock.h"
#include "ipc_client.h"
#include "service_catalogs.h"

namespace testsupport {

TorvnProcess::TorvnProcess(const PrivateRoot& root, std::string binary, std::string catalog)
    : root_(root), binary_(std::move(binary)), catalog_(std::move(catalog)) {}

TorvnProcess::~TorvnProcess() {
  // The client lets go first, then the service is killed and reaped, and only then are its IPC
  // objects removed, when it can no longer be using them.
  if (IpcClientConnected()) IpcClientDisconnect();
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  removeIds();
  if (out_ >= 0) close(out_);
}

void TorvnProcess::setEnvironment(const std::string& name, const std::string& value) {
  // Only stored here: the child applies the entries after fork, so they must be set before start
  // and never alter the test's own environment.
  env_.emplace_back(name, value);
}

bool TorvnProcess::start(const std::vector<std::string>& args) {
  // Every family's catalog, then the service's own from the program's build.
  copyServiceCatalogs(root_.dir());
  {
    std::ifstream in(catalog_, std::ios::binary);
    std::ofstream out(root_.dir() + "/TORVN.MSG", std::ios::binary);
    out << in.rdbuf();
  }
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    // A test that dies (a failed sanitizer check ends it at once) takes the
    // service with it instead of leaving it running.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Only standard output goes into the pipe; standard error stays that of the test.
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    for (const auto& [name, value] : env_) setenv(name.c_str(), value.c_str(), 1);
    if (chdir(root_.dir().c_str()) != 0) _exit(120);
    std::vector<std::string> words = args;
    std::vector<char*> argv{binary_.data()};
    for (std::string& a : words) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(binary_.c_str(), argv.data());
    _exit(121);
  }
  // With the parent's copy of the write end closed, reading can reach end of file once the service
  // has gone.
  close(fds[1]);
  out_ = fds[0];
  // Non-blocking, so that output() returns what has arrived instead of waiting for more.
  fcntl(out_, F_SETFL, fcntl(out_, F_GETFL) | O_NONBLOCK);
  return true;
}

bool TorvnProcess::waitServing(int64_t timeoutMs) {
  const int64_t deadline = clk::monotonicMilliseconds() + timeoutMs;
  while (clk::monotonicMilliseconds() < deadline) {
    // The ids are read before connecting, so they are known for removal even if the connection
    // never succeeds.
    if (readIds() && IpcClientConnect(nullptr, nullptr) == kStatusSuccess) return true;
    // A service that has ended can't begin to serve, so the wait stops early and the reaped id is
    // dropped.
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    clk::sleepMilliseconds(20);
  }
  return false;
}

int TorvnProcess::stop(int signo, int64_t timeoutMs) {
  if (IpcClientConnected()) IpcClientDisconnect();
  if (pid_ <= 0) return -1;
  kill(pid_, signo);
  const int64_t deadline = clk::monotonicMilliseconds() + timeoutMs;
  while (clk::monotonicMilliseconds() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // A normal end gives the exit status, a signal 128 plus its number: SIGKILL, 9, gives 137.
      const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      // A clean stop removed the objects; their ids may soon name others'.
      if (code == 0) shm_ = queue_ = requestSem_ = tableSem_ = -1;
      return code;
    }
    clk::sleepMilliseconds(10);
  }
  // Out of time: pid_ is kept, so the destructor still kills and reaps the process.
  return -1;
}

std::string TorvnProcess::output() {
  std::string text;
  char buf[1024];
  ssize_t n;
  while (out_ >= 0 && (n = read(out_, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  // Reading ends at an empty pipe (-1) or at end of file (0). What was read is consumed, so each
  // call returns only newer text.
  return text;
}

// The ids of the service's IPC objects, from the rendezvous file and the
// shared header, so that they can be removed after a crash.
bool TorvnProcess::readIds() {
  const std::string file = root_.readFile(kIpcRendezvousPath);
  // The file holds two 32-bit words, the second being the shared memory id. A missing file reads
  // as "" and fails this test too.
  if (file.size() != 8) return false;
  uint32_t words[2];
  std::memcpy(words, file.data(), sizeof words);
  void* at = shmat(static_cast<int>(words[1]), nullptr, SHM_RDONLY);
  if (at == reinterpret_cast<void*>(-1)) return false;
  const auto* h = static_cast<const IpcSharedHeader*>(at);
  // A new segment is filled with zeros, so the ids are taken only once the service has written at
  // least one of these two.
  const bool complete = h->requestSem != 0 || h->requestQueue != 0;
  if (complete) {
    shm_ = static_cast<int>(words[1]);
    queue_ = static_cast<int>(h->requestQueue);
    requestSem_ = static_cast<int>(h->requestSem);
    tableSem_ = static_cast<int>(h->clientTableSem);
  }
  shmdt(at);
  return complete;
}

void TorvnProcess::removeIds() {
  // An id of -1 was never read or was cleared by a clean stop, and is skipped.
  if (shm_ >= 0) shmctl(shm_, IPC_RMID, nullptr);
  if (queue_ >= 0) msgctl(queue_, IPC_RMID, nullptr);
  if (requestSem_ >= 0) semctl(requestSem_, 0, IPC_RMID);
  if (tableSem_ >= 0) semctl(tableSem_, 0, IPC_RMID);
}

}  // namespace testsupport
