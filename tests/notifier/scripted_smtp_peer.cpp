/*
 * Plays the server side of SMTP for the tests, on a background thread that takes one connection at
 * a time. The accept loop hands each connection to a session that reads lines through a
 * LineReader, answers by verb and bends its replies to the mode. The session fills its own record
 * and publishes it under the mutex only once it has ended, so waiting tests see finished records.
 * Every wait is cut into short slices so that the stop flag is noticed soon.
 */
#include "scripted_smtp_peer.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

#include "clock.h"

namespace notifiertest {

namespace {

constexpr int kSliceMs = 20;
constexpr int64_t kIdleMs = 5000;  // a client that says nothing more for this long is gone

// MSG_NOSIGNAL turns a write to a client that has gone into an error return instead of a SIGPIPE,
// which would by default end the whole test process.
void say(int fd, const std::string& text) { send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

// "mail FROM:<a>" gives "MAIL"; a line with neither space nor colon, such as "quit", is taken
// whole.
std::string verbOf(const std::string& line) {
  std::string verb = line.substr(0, line.find_first_of(" :"));
  for (char& c : verb) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return verb;
}

// Reads a line (its CR LF removed) for one session.
class LineReader {
 public:
  LineReader(int fd, PeerSession& s, const std::atomic<bool>& stop) : fd_(fd), s_(s), stop_(stop) {}
  // 1 a line, 0 nothing within the time, -1 the client closed.
  int next(std::string& line, int64_t waitMs) {
    const int64_t deadline = clk::monotonicMilliseconds() + waitMs;
    for (;;) {
      // Buffered lines go out before the socket, the deadline or the stop flag is looked at, so
      // commands sent in one burst come out one per call.
      const size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return 1;
      }
      if (stop_ || clk::monotonicMilliseconds() >= deadline) return 0;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, kSliceMs) <= 0) continue;
      char chunk[4096];
      const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return -1;
      buffer_.append(chunk, static_cast<size_t>(n));
      s_.raw.append(chunk, static_cast<size_t>(n));
    }
  }
  bool pending() const { return !buffer_.empty(); }

 private:
  int fd_;
  PeerSession& s_;
  const std::atomic<bool>& stop_;
  std::string buffer_;
};

}  // namespace

ScriptedSmtpPeer::ScriptedSmtpPeer() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(listener_, 8) == 0 &&
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port_ = ntohs(address.sin_port);
  }
  // Started last, because the thread uses the listener at once.
  thread_ = std::thread([this] { serve(); });
}

ScriptedSmtpPeer::~ScriptedSmtpPeer() {
  stop_ = true;
  // Joined before the close, so the thread never polls a closed descriptor.
  thread_.join();
  close(listener_);
}

std::vector<PeerSession> ScriptedSmtpPeer::Sessions() {
  std::lock_guard<std::mutex> lock(mutex_);
  return sessions_;
}

bool ScriptedSmtpPeer::WaitForSessions(size_t count, int64_t timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The count covers all sessions since construction, so one that ended before this call satisfies
  // the wait immediately.
  return ended_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return sessions_.size() >= count; });
}

void ScriptedSmtpPeer::serve() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, kSliceMs) <= 0) continue;
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) session(fd);
  }
}

void ScriptedSmtpPeer::session(int fd) {
  PeerSession s;
  // Read once: a SetMode during a session takes effect with the next connection.
  const PeerMode mode = mode_;
  LineReader reader(fd, s, stop_);
  std::string line;
  auto finish = [&] {
    // Closed before the record is published, so a woken test finds the connection already ended on
    // this side.
    close(fd);
    std::lock_guard<std::mutex> lock(mutex_);
    sessions_.push_back(s);
    ended_.notify_all();
  };
  if (mode == PeerMode::kSilent) {
    while (reader.next(line, kIdleMs) == 1) s.commands.push_back(line);
    return finish();
  }
  if (mode == PeerMode::kLateGreeting) {
    // Whatever the client says before the greeting is an early talker's.
    if (reader.next(line, kLateGreetingMs) == 1 || reader.pending()) s.spokeFirst = true;
  }
  say(fd, "220 peer.test ready\r\n");
  if (mode == PeerMode::kCloseAfterGreeting) return finish();

  bool rcptRefused = false;
  while (reader.next(line, kIdleMs) == 1) {
    s.commands.push_back(line);
    const std::string verb = verbOf(line);
    if (verb == "HELO" || verb == "EHLO" || verb == "RSET" || verb == "NOOP") {
      say(fd, "250 peer.test\r\n");
    } else if (verb == "MAIL") {
      say(fd, mode == PeerMode::kRefuseMail ? "550 5.7.1 sender refused\r\n" : "250 2.1.0 ok\r\n");
    } else if (verb == "RCPT") {
      if (mode == PeerMode::kRefuseFirstRcpt && !rcptRefused) {
        rcptRefused = true;
        say(fd, "550 5.1.1 no such user\r\n");
      } else {
        const size_t from = line.find('<'), to = line.rfind('>');
        s.accepted.push_back(from != std::string::npos && to > from ? line.substr(from + 1, to - from - 1) : "");
        say(fd, "250-recipient\r\n250 2.1.5 ok\r\n");  // a reply of two lines
      }
    } else if (verb == "DATA") {
      if (mode == PeerMode::kRefuseData) {
        say(fd, "554 5.3.0 no mail today\r\n");
        continue;
      }
      say(fd, "354 go ahead\r\n");
      std::vector<std::string> mail;
      int got = 0;
      while ((got = reader.next(line, kIdleMs)) == 1 && line != ".") {
        // The client doubles a leading dot: "..x" is stored as ".x", while a lone "." has already
        // ended the loop.
        mail.push_back(!line.empty() && line[0] == '.' ? line.substr(1) : line);
      }
      // A mail cut off before its final dot is not recorded as taken; its bytes remain in raw.
      if (got != 1) break;
      s.mail = mail;
      s.mailTaken = true;
      say(fd, "250 2.0.0 queued\r\n");
    } else if (verb == "QUIT") {
      say(fd, "221 bye\r\n");
      break;
    } else {
      say(fd, "500 unknown command\r\n");
    }
  }
  finish();
}

}  // namespace notifiertest
