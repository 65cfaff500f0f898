// An SMTP server of the test's own that misbehaves on request: it refuses
// MAIL, the first RCPT or DATA, closes after its greeting, never speaks,
// or greets late. It serves one connection after another on a loopback port
// and keeps what every connection sent: the command lines, the mail's lines
// (dot-stuffing undone) and the raw bytes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace notifiertest {

enum class PeerMode {
  kGood,
  kRefuseMail,
  kRefuseFirstRcpt,
  kRefuseData,
  kCloseAfterGreeting,
  kSilent,
  kLateGreeting,
};

struct PeerSession {
  std::vector<std::string> commands;  // every line outside the mail, in order
  std::vector<std::string> mail;      // the lines of a mail taken, unstuffed
  std::vector<std::string> accepted;  // recipients accepted
  bool mailTaken = false;
  bool spokeFirst = false;            // the client talked before the greeting
  std::string raw;                    // every byte received
};

class ScriptedSmtpPeer {
 public:
  // How long a late greeting waits.
  static constexpr int64_t kLateGreetingMs = 300;

  ScriptedSmtpPeer();
  ~ScriptedSmtpPeer();
  uint16_t Port() const { return port_; }
  void SetMode(PeerMode mode) { mode_ = mode; }
  // The sessions ended so far.
  std::vector<PeerSession> Sessions();
  // Waits until count sessions have ended.
  bool WaitForSessions(size_t count, int64_t timeoutMs);

 private:
  void serve();
  void session(int fd);

  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<PeerMode> mode_{PeerMode::kGood};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable ended_;
  std::vector<PeerSession> sessions_;
  std::thread thread_;
};

}  // namespace notifiertest
