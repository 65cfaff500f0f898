// zelpd's server run in this process with small limits, its clients on
// loopback: connections that never log in, silent sessions, password
// guessing across connections, and tree owners that stall or answer on and
// on. None of this needs torvn. Also the guess limiter on a fake clock and
// the reading of the kernel's socket table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "clock.h"
#include "configuration.h"
#include "private_root.h"
#include "raw_client.h"
#include "zelp_configuration.h"
#include "zelp_socket.h"
#include "zelpd_guesses.h"
#include "zelpd_peer.h"
#include "zelpd_server.h"
#include "zelpd_users.h"

namespace {

using zelptest::RawClient;
using namespace zelpd;

constexpr char kFullPassword[] = "full-secret";
constexpr char kGuestPassword[] = "guest-secret";

class ZelpdLimitsTest : public ::testing::Test {
 protected:
  ~ZelpdLimitsTest() override {
    stop_ = true;
    if (server_.joinable()) server_.join();
  }

  void start(const ServerLimits& limits) {
    std::string reason;
    const std::string users = root_.path("/etc/zelpd.users");
    ASSERT_TRUE(AddUser(users, "admin", kFullPassword, Access::Full, reason)) << reason;
    ASSERT_TRUE(AddUser(users, "viewer", kGuestPassword, Access::Guest, reason)) << reason;
    options_.port = testsupport::FreeTcpPort();
    options_.usersFile = users;
    options_.limits = limits;
    server_ = std::thread([this] { RunServer(options_, &stop_); });
    ASSERT_TRUE(testsupport::WaitFor([&] { return RawClient().Connect(options_.port); }, 5000));
  }
  uint16_t port() const { return options_.port; }

  // A libzelp connection; null when the log-in is refused.
  std::unique_ptr<ZELPTcpSocket_C> logIn(const char* user, const char* password) {
    std::unique_ptr<ZELPTcpSocket_C> s(ZELPTcpSocket_C::Alloc());
    if (!s->Connect("127.0.0.1", port(), user, password, nullptr, "test")) return nullptr;
    return s;
  }
  // A raw session logged in without credentials.
  std::unique_ptr<RawClient> anonymous() {
    auto c = std::make_unique<RawClient>();
    if (!c->Connect(port()) || !c->SendLogin() || c->LoginStatus() != 0) return nullptr;
    return c;
  }

  testsupport::PrivateRoot root_;
  ServerOptions options_;
  std::atomic<bool> stop_{false};
  std::thread server_;
};

TEST_F(ZelpdLimitsTest, ConnectionsThatNeverLogInMakeRoomForOneThatDoes) {
  ServerLimits limits;
  limits.maxPending = 4;
  start(limits);
  std::vector<std::unique_ptr<RawClient>> silent;
  for (int i = 0; i < 10; ++i) {
    silent.push_back(std::make_unique<RawClient>());
    ASSERT_TRUE(silent.back()->Connect(port()));
  }
  const int64_t before = clk::monotonicMilliseconds();
  ASSERT_NE(logIn("admin", kFullPassword), nullptr);
  EXPECT_LT(clk::monotonicMilliseconds() - before, 1000);
  // The oldest went to make room; the newest are still waiting.
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(silent[i]->ClosedWithin(2000)) << i;
  EXPECT_FALSE(silent[9]->ClosedWithin(200));
}

TEST_F(ZelpdLimitsTest, SilentConnectionsAndSessionsAreClosedAfterTheirTimes) {
  ServerLimits limits;
  limits.loginTimeoutMs = 300;
  limits.idleTimeoutMs = 800;
  start(limits);
  RawClient neverLogsIn;
  ASSERT_TRUE(neverLogsIn.Connect(port()));
  auto silent = anonymous();
  auto talking = anonymous();
  ASSERT_NE(silent, nullptr);
  ASSERT_NE(talking, nullptr);
  EXPECT_TRUE(neverLogsIn.ClosedWithin(1500));
  // A session that keeps sending stays; one that sends nothing goes.
  std::vector<uint8_t> nop;
  zelp::FrameWriter(zelp::kZelpNop, 7).Finish(nop);
  const int64_t until = clk::monotonicMilliseconds() + 1600;
  while (clk::monotonicMilliseconds() < until) {
    ASSERT_TRUE(talking->Send(nop));
    EXPECT_FALSE(talking->ClosedWithin(200));
  }
  EXPECT_TRUE(silent->ClosedWithin(1000));
}

TEST_F(ZelpdLimitsTest, ALogInIsAllAClientMaySendBeforeItLogsIn) {
  start(ServerLimits());
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> huge = {0x60, 0xea, 0, 0, zelp::kZelpLogin, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};  // 60,000 bytes
  std::vector<uint8_t> nopThenLogin;
  zelp::FrameWriter(zelp::kZelpNop, 1).Finish(nopThenLogin);
  const Case cases[] = {
      {"the head of a log-in larger than any log-in", huge},
      {"a request before the log-in", nopThenLogin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawClient client;
    ASSERT_TRUE(client.Connect(port()));
    ASSERT_TRUE(client.Send(c.bytes));
    EXPECT_TRUE(client.ClosedWithin(1000));
  }
}

// Every refusal is answered at once; a name or an address whose attempts
// are used up is refused even with the right password.
TEST_F(ZelpdLimitsTest, PasswordGuessingIsLimitedPerNameAndPerAddressAcrossConnections) {
  ServerLimits limits;
  limits.guesses.userBurst = 3;
  limits.guesses.userRefillMs = 600000;
  limits.guesses.addressBurst = 7;
  limits.guesses.addressRefillMs = 600000;
  start(limits);
  struct Case {
    const char* user;
    const char* password;
    bool accepted;
  } cases[] = {
      {"admin", "guess-1", false},       {"admin", "guess-2", false}, {"admin", "guess-3", false},
      {"admin", kFullPassword, false},   // the name's attempts are used up
      {"viewer", kGuestPassword, true},  // another name from the same address
      {"nobody-1", "x", false},          {"nobody-2", "x", false},    {"nobody-3", "x", false},
      {"nobody-4", "x", false},          // the address's attempts are used up now
      {"viewer", kGuestPassword, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + "/" + c.password);
    const int64_t before = clk::monotonicMilliseconds();
    RawClient client;
    ASSERT_TRUE(client.Connect(port()));
    ASSERT_TRUE(client.SendLogin(c.user, c.password));
    EXPECT_EQ(client.LoginStatus() == 0, c.accepted);
    EXPECT_LT(clk::monotonicMilliseconds() - before, 250);
  }
}

// An owner of a tree that answers the daemon's requests by hand.
class HandOwner {
 public:
  explicit HandOwner(uint16_t port) {
    ok_ = client_.Connect(port) && client_.SendLogin(nullptr, nullptr, "owner") && client_.LoginStatus() == 0 &&
          client_.OwnTree();
  }
  bool Ok() const { return ok_; }
  RawClient& Client() { return client_; }
  // Answers every request with a node never named before, until the
  // daemon closes the connection or the stop flag is set.
  void AnswerOnAndOn(const std::atomic<bool>& stop) {
    uint32_t next = 1;
    zelp::FrameView f;
    std::vector<uint8_t> body;
    while (!stop && client_.Read(f, body, 200)) {
      zelp::FrameWriter w(static_cast<uint16_t>(zelp::kZelpTreeOp | zelp::kZelpAnswerBit), f.id, 0);
      w.U32(0).U32(next++).U8(zelp::kZelpTopLevel).Text("key");
      std::vector<uint8_t> answer;
      if (!w.Finish(answer) || !client_.Send(answer)) return;
    }
  }

 private:
  RawClient client_;
  bool ok_ = false;
};

TEST_F(ZelpdLimitsTest, AnOwnerThatDoesNotAnswerIsDroppedAndReadsGoOn) {
  ServerLimits limits;
  limits.ownerAnswerMs = 400;
  start(limits);
  HandOwner owner(port());
  ASSERT_TRUE(owner.Ok());
  auto reader = logIn("admin", kFullPassword);
  ASSERT_NE(reader, nullptr);
  std::unique_ptr<ZELPConfiguration_C> remote(ZELPConfiguration_C::Alloc(reader.get()));
  int64_t before = clk::monotonicMilliseconds();
  EXPECT_EQ(remote->GetChild(), nullptr);
  EXPECT_LT(clk::monotonicMilliseconds() - before, 2000);
  EXPECT_TRUE(owner.Client().ClosedWithin(1000));
  before = clk::monotonicMilliseconds();
  EXPECT_EQ(remote->GetChild(), nullptr);
  EXPECT_LT(clk::monotonicMilliseconds() - before, 200);
}

TEST_F(ZelpdLimitsTest, AnOwnerThatAnswersOnAndOnIsDropped) {
  ServerLimits limits;
  limits.maxServedNodes = 50;
  start(limits);
  HandOwner owner(port());
  ASSERT_TRUE(owner.Ok());
  std::atomic<bool> stop{false};
  std::thread answering([&] { owner.AnswerOnAndOn(stop); });
  auto reader = logIn("admin", kFullPassword);
  ASSERT_NE(reader, nullptr);
  std::unique_ptr<ZELPConfiguration_C> remote(ZELPConfiguration_C::Alloc(reader.get()));
  int nodes = 0;
  for (Configuration_C* n = remote->GetChild(); n != nullptr && nodes < 1000; n = n->GetNextSibling()) ++nodes;
  EXPECT_LE(nodes, 50);
  EXPECT_GE(nodes, 40);
  stop = true;
  answering.join();
  EXPECT_TRUE(owner.Client().ClosedWithin(1000));

  // An answer the daemon never asked for is the same kind of owner.
  HandOwner talker(port());
  ASSERT_TRUE(talker.Ok());
  std::vector<uint8_t> unasked;
  zelp::FrameWriter w(static_cast<uint16_t>(zelp::kZelpTreeOp | zelp::kZelpAnswerBit), 999, 0);
  w.U32(0).U32(1).U8(0).Text(nullptr);
  ASSERT_TRUE(w.Finish(unasked) && talker.Client().Send(unasked));
  EXPECT_TRUE(talker.Client().ClosedWithin(1000));
}

TEST(ZelpdGuesses, AttemptsComeBackWithTimeAndWithASuccess) {
  clk::FakeClockGuard clock;
  GuessLimits limits;
  limits.userBurst = 2;
  limits.userRefillMs = 1000;
  limits.addressBurst = 3;
  limits.addressRefillMs = 1000;
  limits.maxTracked = 2;
  GuessLimiter guesses(limits);
  EXPECT_TRUE(guesses.Admit("a", 1));
  EXPECT_TRUE(guesses.Admit("a", 1));
  EXPECT_FALSE(guesses.Admit("a", 1));   // the name's two are used
  EXPECT_TRUE(guesses.Admit("b", 1));    // the address had three
  EXPECT_FALSE(guesses.Admit("c", 1));
  EXPECT_TRUE(guesses.Admit("c", 2));    // another address, another name
  clock.clock().advance(1000);
  EXPECT_TRUE(guesses.Admit("a", 1));    // one back for each
  EXPECT_FALSE(guesses.Admit("a", 1));
  guesses.Succeeded("a", 1);
  EXPECT_TRUE(guesses.Admit("a", 1));
  // The table keeps at most two names: those with all their attempts go
  // first, a used-up one stays used up.
  EXPECT_TRUE(guesses.Admit("d", 3));
  EXPECT_FALSE(guesses.Admit("a", 4));
}

TEST(ZelpdPeer, TheSocketOwnerIsTheLineOfThePeersEnd) {
  const std::string table =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:0DB9 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1 1 0\n"
      "   1: 0100007F:0DB9 0100007F:C350 01 00000000:00000000 00:00000000 00000000     0        0 2 1 0\n"
      "   2: 0100007F:C350 0100007F:0DB9 01 00000000:00000000 00:00000000 00000000 65534        0 3 1 0\n"
      "   3: 0200007F:C351 0100007F:0DB9 01 00000000:00000000 00:00000000 00000000  1000        0 4 1 0\n"
      "   4: garbage\n";
  const TcpEnd daemon{htonl(0x7f000001), 3513};
  struct Case {
    TcpEnd peer;
    bool found;
    uid_t owner;
  } cases[] = {
      {{htonl(0x7f000001), 50000}, true, 65534},
      {{htonl(0x7f000002), 50001}, true, 1000},
      {{htonl(0x7f000001), 50002}, false, 0},
  };
  for (const Case& c : cases) {
    uid_t owner = 12345;
    EXPECT_EQ(FindSocketOwner(table, c.peer, daemon, &owner), c.found) << c.peer.port;
    if (c.found) {
      EXPECT_EQ(owner, c.owner) << c.peer.port;
    }
  }
  // The kernel's own table: this process's connection to itself is its own.
  RawClient client;
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size), 0);
  ASSERT_TRUE(client.Connect(ntohs(a.sin_port)));
  int accepted = accept(listener, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  EXPECT_TRUE(PeerIsTrustedLocalProcess(accepted));
  close(accepted);
  close(listener);
}

}  // namespace
