/*
 * Answers framed requests on a loopback TCP port and records the calls it gets, with a replaceable
 * handler that decides their results. One thread accepts connections and starts a further thread
 * for each, which collects bytes, cuts them into frames and answers them in turn. The handler, the
 * recorded calls and the list of event connections are shared under one mutex. The threads check
 * the stop flag between short waits, so the destructor can join them.
 */
#include "fake_zelpd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "zelp_protocol.h"

namespace testsupport {

using namespace zelp;

namespace {
void sendFrame(int fd, FrameWriter& w) {
  std::vector<uint8_t> out;
  w.Finish(out);
  // With MSG_NOSIGNAL a peer that has gone causes an error here instead of a SIGPIPE, which would
  // end the test process.
  send(fd, out.data(), out.size(), MSG_NOSIGNAL);
}
}  // namespace

FakeZelpd::FakeZelpd(uint8_t accessBits) : access_(accessBits) {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(listener_, 8);
  socklen_t len = sizeof a;
  // The zeroed address asks for port 0, so the system picks a free port, which has to be read
  // back.
  getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  handler_ = [](uint16_t, std::vector<uint8_t>&) { return 0u; };
  acceptor_ = std::thread(&FakeZelpd::serve, this);
}

FakeZelpd::~FakeZelpd() {
  stop_ = true;
  // The acceptor is joined first because it adds to threads_; after that the list can no longer
  // grow under the loop.
  acceptor_.join();
  for (std::thread& t : threads_) t.join();
  close(listener_);
}

void FakeZelpd::SetHandler(Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handler_ = std::move(handler);
}

std::vector<FakeZelpd::Call> FakeZelpd::Calls() {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

void FakeZelpd::PushEvent(const std::vector<uint8_t>& event) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (int fd : eventFds_) {
    FrameWriter w(kZelpEvent, 0);
    w.Bytes(event.data(), event.size());
    sendFrame(fd, w);
  }
}

void FakeZelpd::serve() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, 50) != 1) continue;
    int fd = accept(listener_, nullptr, nullptr);
    if (fd < 0) continue;
    ++connections_;
    threads_.emplace_back(&FakeZelpd::client, this, fd);
  }
}

void FakeZelpd::client(int fd) {
  ++open_;
  std::vector<uint8_t> inbox;
  uint8_t buf[8192];
  while (!stop_) {
    FrameView f;
    // TCP may deliver part of a frame or several at once. Complete ones are answered here, and a
    // partial one waits in the inbox for more bytes.
    while (ParseFrame(inbox.data(), inbox.size(), f) == FrameStatus::Complete) {
      const uint16_t answerKind = static_cast<uint16_t>(f.kind | kZelpAnswerBit);
      if (f.kind == kZelpLogin) {
        FrameWriter w(answerKind, f.id, 0);
        w.U8(access_);
        sendFrame(fd, w);
      } else if (f.kind == kZelpCall) {
        FieldReader r(f.body, f.bodyBytes);
        Call c;
        c.call = r.U16();
        r.U16();
        size_t n = 0;
        const uint8_t* record = r.Bytes(&n);
        c.record.assign(record, record + n);
        uint32_t status;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          calls_.push_back(c);
          // Runs with the mutex held, so a handler must not call Calls or PushEvent. It may
          // rewrite the record, which is then sent back; calls_ already holds a copy as received.
          status = handler_(c.call, c.record);
        }
        FrameWriter w(answerKind, f.id, status);
        w.Bytes(c.record.data(), c.record.size());
        sendFrame(fd, w);
      } else {
        if (f.kind == kZelpEvents) {
          std::lock_guard<std::mutex> lock(mutex_);
          eventFds_.push_back(fd);
        }
        FrameWriter w(answerKind, f.id, 0);
        sendFrame(fd, w);
      }
      inbox.erase(inbox.begin(), inbox.begin() + static_cast<std::ptrdiff_t>(f.frameBytes));
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) != 1) continue;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    inbox.insert(inbox.end(), buf, buf + n);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Comes before close and under the mutex, so PushEvent cannot send to a descriptor number that
    // is closed or already reused.
    eventFds_.erase(std::remove(eventFds_.begin(), eventFds_.end(), fd), eventFds_.end());
  }
  close(fd);
  --open_;
}

}  // namespace testsupport
