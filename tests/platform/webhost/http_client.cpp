/*
 * Gives tests a small blocking HTTP client on loopback sockets and the means to run the host as a
 * child process. startHost learns the port from the line the child prints, connectTo, sendAll and
 * readResponse talk to that port, exchange joins these for a single request, and stopProcess ends
 * and reaps the child. Waits with a time limit work towards a fixed deadline, so retries do not
 * lengthen them. A descriptor from connectTo belongs to the caller, who must close it.
 */
#include "http_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <strings.h>
#include <thread>

namespace webtest {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative time-out as a wait without end.
int msLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? int(left.count()) : 0;
}

// One recv with a deadline; -1 on time-out or failure, 0 at end of stream.
ssize_t recvUntil(int fd, char* buf, size_t n, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The time left is worked out anew on each pass, so interrupting signals cannot stretch the
    // wait.
    const int r = ::poll(&p, 1, msLeft(deadline));
    if (r == 0) return -1;
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    const ssize_t got = ::recv(fd, buf, n, 0);
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

// The pointers lead into the strings of args, which must stay alive and unchanged until exec.
// Callers fill the list before fork, so the child need not allocate. The null at the end is what
// exec requires.
void argvOf(const std::vector<std::string>& args, std::vector<char*>& out) {
  out.clear();
  for (const std::string& a : args) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
}

}  // namespace

std::vector<std::string> Response::fields(const std::string& name) const {
  std::vector<std::string> found;
  std::istringstream lines(head);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t colon = line.find(':');
    // The colon must stand right after the name: for Content-Length that is position 14. This
    // keeps longer names with the same beginning out, and the comparison below ignores case.
    if (colon == std::string::npos || colon != name.size()) continue;
    if (strncasecmp(line.c_str(), name.c_str(), name.size()) != 0) continue;
    size_t v = colon + 1;
    while (v < line.size() && line[v] == ' ') ++v;
    found.push_back(line.substr(v));
  }
  return found;
}

// A missing field and an empty one both give an empty string; fields() tells them apart.
std::string Response::field(const std::string& name) const {
  const auto all = fields(name);
  return all.empty() ? "" : all.front();
}

int connectTo(unsigned short port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool sendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // could kill the test. send may take only part of the bytes, hence the loop.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += size_t(n);
  }
  return true;
}

// One deadline covers head and body together. If the head does not arrive whole, the Response
// comes back without it; if the body is cut off, it holds what came.
Response readResponse(int fd, int timeoutMs, bool noBody) {
  Response r;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // The head byte by byte, so nothing after it is taken from the socket.
  std::string head;
  char c;
  // The size test comes first, since size() - 4 would wrap around on a shorter head.
  while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
    if (recvUntil(fd, &c, 1, deadline) != 1) return r;
    head += c;
  }
  // Drops the blank line but keeps the line end of the last field.
  r.head = head.substr(0, head.size() - 2);
  // In "HTTP/1.1 200 OK" the status starts at offset 9, and atoi stops at the space after it.
  if (r.head.size() > 12) r.status = std::atoi(r.head.c_str() + 9);
  const std::string length = r.field("Content-Length");
  r.hasLength = !length.empty();
  // Such answers have no body even if they give a length, so reading on would wait for bytes that
  // do not come.
  if (noBody || (r.status >= 100 && r.status < 200)) return r;
  // Without a length the body runs until the peer closes.
  size_t want = r.hasLength ? size_t(std::stoull(length)) : SIZE_MAX;
  char buf[65536];
  while (r.body.size() < want) {
    // Asks for no more than is missing, so a following response on the same connection stays in
    // the socket.
    const size_t n = want - r.body.size() < sizeof buf ? want - r.body.size() : sizeof buf;
    const ssize_t got = recvUntil(fd, buf, n, deadline);
    if (got <= 0) break;
    r.body.append(buf, size_t(got));
  }
  return r;
}

bool closedByPeer(int fd, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  char buf[4096];
  for (;;) {
    const ssize_t n = recvUntil(fd, buf, sizeof buf, deadline);
    if (n == 0) return true;
    // A reset counts as closed too: a peer that closes with input still unread can cause one.
    if (n < 0) return errno == ECONNRESET;
  }
}

Response exchange(unsigned short port, const std::string& request, int timeoutMs) {
  const int fd = connectTo(port);
  if (fd < 0) return Response();
  // The result is not looked at, because a host may answer and close before it has taken the whole
  // request; that answer is still read.
  sendAll(fd, request);
  Response r = readResponse(fd, timeoutMs);
  ::close(fd);
  return r;
}

// Finds the peer's own row in the kernel's table, so both ends must be IPv4 sockets on this
// machine. The receive queue there counts bytes that have arrived but that the peer has not read.
// Gives -1 if no row matches.
long unreadByPeer(int fd) {
  sockaddr_in self{}, peer{};
  socklen_t len = sizeof self;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &len) != 0) return -1;
  len = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return -1;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    unsigned localAddr = 0, localPort = 0, remoteAddr = 0, remotePort = 0, state = 0;
    unsigned long txQueue = 0, rxQueue = 0;
    if (std::sscanf(line.c_str(), " %*u: %x:%x %x:%x %x %lx:%lx", &localAddr, &localPort, &remoteAddr,
                    &remotePort, &state, &txQueue, &rxQueue) != 7) {
      continue;
    }
    // The peer's end: its local side is our remote one and the other way round.
    if (localPort == ntohs(peer.sin_port) && remotePort == ntohs(self.sin_port)) return long(rxQueue);
  }
  return -1;
}

Process startHost(const std::vector<std::string>& args, const std::string& stderrPath) {
  Process p;
  p.stderrPath = stderrPath;
  int out[2];
  if (::pipe(out) != 0) return p;
  std::vector<char*> cargs;
  argvOf(args, cargs);
  p.pid = ::fork();
  // The child sends stdout into the pipe and stderr to the file. It leaves by _exit if exec fails,
  // so buffers and exit handlers copied from the test do not run twice.
  if (p.pid == 0) {
    ::dup2(out[1], 1);
    const int err = ::open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err >= 0) ::dup2(err, 2);
    ::close(out[0]);
    ::execv(cargs[0], cargs.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string line;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  char c;
  // The parent has closed its write end, so a child that dies early brings end of file here
  // instead of using up the ten seconds.
  while (line.find('\n') == std::string::npos) {
    pollfd pf{out[0], POLLIN, 0};
    if (::poll(&pf, 1, msLeft(deadline)) <= 0 || ::read(out[0], &c, 1) != 1) break;
    line += c;
  }
  ::close(out[0]);
  // The port follows the last colon, so colons earlier in the address do no harm.
  const size_t colon = line.rfind(':');
  if (line.rfind("listening on ", 0) != 0 || colon == std::string::npos) {
    stopProcess(p, 2000);
    p.pid = -1;
    return p;
  }
  p.port = static_cast<unsigned short>(std::atoi(line.c_str() + colon + 1));
  return p;
}

int stopProcess(Process& p, int timeoutMs) {
  // A pid of 0 or -1 would make kill signal a whole group or every process it may reach.
  if (p.pid <= 0) return -1;
  ::kill(p.pid, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  // waitpid gives 0 while the child runs. Past the deadline SIGKILL follows, and the blocking wait
  // reaps the child so no zombie stays.
  while (::waitpid(p.pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(p.pid, SIGKILL);
      ::waitpid(p.pid, &status, 0);
      p.pid = -1;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Once reaped, the number may be given to another process; clearing it makes a second stop
  // harmless.
  p.pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

long residentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // atol skips the blanks after the six characters of the label and stops before the unit.
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Returns the command's stdout and discards its stderr. There is no time limit: it waits until the
// output closes and the child ends.
std::string runCommand(const std::vector<std::string>& args, int* status) {
  int out[2];
  if (::pipe(out) != 0) return "";
  std::vector<char*> cargs;
  argvOf(args, cargs);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 2);
    ::close(out[0]);
    ::execvp(cargs[0], cargs.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buf[65536];
  ssize_t n;
  // Reading comes before waitpid, since a child with more output than the pipe holds would block
  // and never exit.
  while ((n = ::read(out[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) text.append(buf, size_t(n));
  }
  ::close(out[0]);
  int st = 0;
  ::waitpid(pid, &st, 0);
  // 127 can mean that the command could not be run, -1 that it did not exit normally.
  if (status != nullptr) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return text;
}

}  // namespace webtest
