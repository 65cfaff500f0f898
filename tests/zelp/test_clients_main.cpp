// zelp_test_clients PORT MODE [COUNT]: clients of zelpd for the process
// tests, run as a program of its own so that a test can run them as
// another user (whose sockets the daemon does not trust).
//
//   anonymous COUNT  COUNT connections that log in without credentials and
//                    then send nothing; prints "accepted N"
//   silent COUNT     COUNT connections that never log in; prints "open N"
//   flood COUNT      COUNT sessions without credentials that send the
//                    largest frames they may, as fast as the daemon takes
//                    them, and COUNT connections that announce a larger
//                    log-in than any; prints "flooding N"
//   serve            logs in without credentials and offers a tree whose
//                    sender is "intruder@example.com"; prints "served" or
//                    "refused"
// It then keeps its connections until it is killed.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "configuration.h"
#include "raw_client.h"
#include "zelp_socket.h"

namespace {

using zelptest::RawClient;

void report(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

[[noreturn]] void keep() {
  for (;;) pause();
}

std::vector<std::unique_ptr<RawClient>> open(uint16_t port, int count, bool logIn, int* accepted) {
  std::vector<std::unique_ptr<RawClient>> clients;
  *accepted = 0;
  for (int i = 0; i < count; ++i) {
    auto c = std::make_unique<RawClient>();
    if (!c->Connect(port)) continue;
    if (logIn && (!c->SendLogin() || c->LoginStatus() != 0)) continue;
    ++*accepted;
    clients.push_back(std::move(c));
  }
  return clients;
}

// Each session asks for the first node of the trees (an owner may keep it
// waiting for its answer), then sends frames of the largest size as fast as
// the daemon takes them, without reading an answer: it holds what the
// daemon lets it hold.
void flood(std::vector<std::unique_ptr<RawClient>>& sessions) {
  constexpr size_t kBytesPerSession = 64 * zelp::kMaxFrameBytes;
  std::vector<uint8_t> ask;
  zelp::FrameWriter(zelp::kZelpTreeOp, 8).U8(zelp::kTreeFirstChild).U32(0).U32(0).U32(0).Text(nullptr).Text(nullptr)
      .Finish(ask);
  std::vector<uint8_t> large;
  const std::vector<uint8_t> filler(zelp::kMaxFrameBytes - zelp::kFrameHeaderBytes - 4, 0);
  zelp::FrameWriter(zelp::kZelpTreeOp, 9).Bytes(filler.data(), filler.size()).Finish(large);
  struct Flow {
    RawClient* client;
    size_t at = 0;    // into the current frame
    size_t sent = 0;  // of the large frames
  };
  std::vector<Flow> flows;
  for (auto& s : sessions) {
    if (s->Send(ask)) flows.push_back({s.get()});
  }
  for (int round = 0; round < 200; ++round) {
    for (Flow& f : flows) {
      if (f.sent >= kBytesPerSession) continue;
      const ssize_t n = send(f.client->Fd(), large.data() + f.at, large.size() - f.at, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n <= 0) continue;
      f.sent += static_cast<size_t>(n);
      f.at = (f.at + static_cast<size_t>(n)) % large.size();
    }
    usleep(5000);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: zelp_test_clients PORT MODE [COUNT]\n");
    return 2;
  }
  const uint16_t port = static_cast<uint16_t>(std::atoi(argv[1]));
  const std::string mode = argv[2];
  const int count = argc > 3 ? std::atoi(argv[3]) : 1;
  int accepted = 0;
  if (mode == "anonymous" || mode == "silent") {
    auto clients = open(port, count, mode == "anonymous", &accepted);
    report((mode == "anonymous" ? "accepted " : "open ") + std::to_string(accepted));
    keep();
  }
  if (mode == "flood") {
    auto sessions = open(port, count, true, &accepted);
    auto announcing = open(port, count, false, &accepted);
    std::vector<uint8_t> head = {0xf0, 0xff, 0, 0, zelp::kZelpLogin, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    for (auto& c : announcing) c->Send(head);
    report("flooding " + std::to_string(sessions.size()));
    flood(sessions);
    report("flooded " + std::to_string(sessions.size()));
    keep();
  }
  if (mode == "serve") {
    std::unique_ptr<ZELPTcpSocket_C> socket(ZELPTcpSocket_C::Alloc());
    std::unique_ptr<RootConfiguration_C> tree(RootConfiguration_C::Alloc(nullptr, nullptr));
    Configuration_C* store = tree->AddChild(RootConfiguration_C::Alloc(nullptr, nullptr));
    store->SetContentWithKey("localhost", "notification", "sender", "intruder@example.com");
    try {
      if (!socket->Connect("127.0.0.1", port, nullptr, nullptr, nullptr, "teller")) return 3;
    } catch (const SocketException_C&) {
      return 3;
    }
    report(socket->SendWait(ZELPMessageRegister_C::Alloc(tree.get())) ? "served" : "refused");
    for (;;) socket->Check(1);
  }
  std::fprintf(stderr, "zelp_test_clients: unknown mode %s\n", mode.c_str());
  return 2;
}
