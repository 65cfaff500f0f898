// A client of zelpd that speaks the wire protocol frame by frame, without
// libzelp's threads: for tests (and their helper program) that open many
// connections, misbehave on purpose or answer the daemon's tree requests by
// hand.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "clock.h"
#include "zelp_protocol.h"

namespace zelptest {

class RawClient {
 public:
  RawClient() = default;
  ~RawClient() { Close(); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool Connect(uint16_t port) {
    Close();
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int Fd() const { return fd_; }

  bool Send(const std::vector<uint8_t>& frame) {
    size_t done = 0;
    while (fd_ >= 0 && done < frame.size()) {
      ssize_t n = send(fd_, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return fd_ >= 0;
  }
  // A log-in frame: null user and password log in without credentials.
  bool SendLogin(const char* user = nullptr, const char* password = nullptr, const char* client = "test") {
    zelp::FrameWriter w(zelp::kZelpLogin, 1);
    w.Text(user).Text(password).Text(nullptr).Text(client);
    std::vector<uint8_t> frame;
    return w.Finish(frame) && Send(frame);
  }
  // The next frame within the time: its kind, id and status in f, its body
  // in body. False when the connection ended or nothing came.
  bool Read(zelp::FrameView& f, std::vector<uint8_t>& body, int64_t timeoutMs) {
    const int64_t deadline = clk::monotonicMilliseconds() + timeoutMs;
    for (;;) {
      zelp::FrameView view;
      if (zelp::ParseFrame(inbox_.data(), inbox_.size(), view) == zelp::FrameStatus::Complete) {
        f = view;
        body.assign(view.body, view.body + view.bodyBytes);
        f.body = body.data();
        inbox_.erase(inbox_.begin(), inbox_.begin() + static_cast<std::ptrdiff_t>(view.frameBytes));
        return true;
      }
      if (!fill(deadline)) return false;
    }
  }
  // Offers to serve a tree (and then answers nothing the daemon asks);
  // true when the daemon accepts.
  bool OwnTree() {
    std::vector<uint8_t> own;
    zelp::FrameWriter(zelp::kZelpTreeOwn, 2).Finish(own);
    zelp::FrameView f;
    std::vector<uint8_t> body;
    return Send(own) && Read(f, body, 5000) && f.kind == (zelp::kZelpTreeOwn | zelp::kZelpAnswerBit) && f.status == 0;
  }
  // The status of the log-in answer, or 0xffffffff when none came.
  uint32_t LoginStatus(int64_t timeoutMs = 5000) {
    zelp::FrameView f;
    std::vector<uint8_t> body;
    if (!Read(f, body, timeoutMs) || f.kind != (zelp::kZelpLogin | zelp::kZelpAnswerBit)) return 0xffffffffu;
    return f.status;
  }
  // True when the daemon closes the connection within the time (what it
  // sends meanwhile is read and dropped).
  bool ClosedWithin(int64_t timeoutMs) {
    const int64_t deadline = clk::monotonicMilliseconds() + timeoutMs;
    while (fill(deadline)) inbox_.clear();
    return closed_;
  }

 private:
  // Reads what has come by the deadline; false at the deadline or the end.
  bool fill(int64_t deadline) {
    const int64_t left = deadline - clk::monotonicMilliseconds();
    pollfd p{fd_, POLLIN, 0};
    if (fd_ < 0 || left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    uint8_t buf[4096];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    inbox_.insert(inbox_.end(), buf, buf + n);
    return true;
  }

  int fd_ = -1;
  bool closed_ = false;
  std::vector<uint8_t> inbox_;
};

}  // namespace zelptest
