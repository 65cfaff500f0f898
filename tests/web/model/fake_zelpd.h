// A stand-in for zelpd inside the test process, for what a real daemon
// cannot be made to do: it grants any access bits, answers every call with
// a scripted status and record, records what it was sent, and pushes events
// on demand.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace testsupport {

class FakeZelpd {
 public:
  struct Call {
    uint16_t call;
    std::vector<uint8_t> record;
  };
  // Gets the call and its record (answered back, changed or not); returns
  // the status.
  using Handler = std::function<uint32_t(uint16_t call, std::vector<uint8_t>& record)>;

  explicit FakeZelpd(uint8_t accessBits = 2);
  ~FakeZelpd();

  uint16_t Port() const { return port_; }
  void SetHandler(Handler handler);
  std::vector<Call> Calls();
  int Connections() const { return connections_; }
  int OpenConnections() const { return open_; }
  // Sends an event record to the connections that asked for events.
  void PushEvent(const std::vector<uint8_t>& event);

 private:
  void serve();
  void client(int fd);

  uint8_t access_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> open_{0};
  std::mutex mutex_;
  Handler handler_;
  std::vector<Call> calls_;
  std::vector<int> eventFds_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace testsupport
