/*
 * Runs a program by fork and exec and follows it through its process id. pid_ is positive only
 * while a child is still to be collected. Running collects an ended child without blocking and
 * keeps its status; Wait and Stop poll through it, and the destructor kills and reaps what is
 * left.
 */
#include "child_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>


#include "clock.h"

namespace testsupport {

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                         const std::string& outputFile, const std::vector<std::string>& env,
                         const std::string& inputFile) {
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    // Both files are opened before chdir, so relative names count from the test's folder, while a
    // relative program path is looked up from dir.
    int in = open(inputFile.empty() ? "/dev/null" : inputFile.c_str(), O_RDONLY);
    int out = open(outputFile.empty() ? "/dev/null" : outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Start has already returned true in the parent, so a failed setup shows only as exit status
    // 120 from Wait, and a failed exec as 121.
    if (in < 0 || out < 0 || chdir(dir.c_str()) != 0) _exit(120);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    // putenv keeps the pointer instead of a copy; the strings stay alive here until execv replaces
    // the process.
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(121);
  }
  return true;
}

bool ChildProcess::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // A reaped id may be given to another process, so it is dropped at once and no later kill can
    // use it.
    pid_ = -1;
    return false;
  }
  return true;
}

int ChildProcess::Wait(int64_t timeoutMs) {
  const int64_t deadline = clk::monotonicMilliseconds() + timeoutMs;
  while (Running()) {
    if (clk::monotonicMilliseconds() >= deadline) return -1;
    clk::sleepMilliseconds(10);
  }
  return status_;
}

int ChildProcess::Stop(int signal, int64_t timeoutMs) {
  if (pid_ > 0) kill(pid_, signal);
  return Wait(timeoutMs);
}

uint16_t FreeTcpPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname then reads back.
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

bool WaitFor(const std::function<bool()>& condition, int64_t timeoutMs) {
  const int64_t deadline = clk::monotonicMilliseconds() + timeoutMs;
  // The condition is tested before the deadline, so even a timeout of 0 tests it once.
  while (!condition()) {
    if (clk::monotonicMilliseconds() >= deadline) return false;
    clk::sleepMilliseconds(10);
  }
  return true;
}


}  // namespace testsupport
