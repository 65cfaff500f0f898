// zelpd between torvn and libzelp clients, all on loopback under a private
// root: log-in, access levels, walks, a stopped daemon, and trees served by
// one client and read and written by another.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "clock.h"
#include "http_client.h"
#include "configuration.h"
#include "ipc_client.h"
#include "notifier_fixture.h"
#include "raw_client.h"
#include "service_calls.h"
#include "zelp_configuration.h"
#include "zelp_socket.h"
#include "zelp_stack.h"

namespace {

using zelptest::ZelpStack;

// The test clients' program (zelp_test_clients), run as the user nobody
// when this process may switch users, so that zelpd does not trust them;
// else as this process's own user.
class TestClients {
 public:
  explicit TestClients(const testsupport::PrivateRoot& root, const std::string& name)
      : root_(root), output_("/" + name + ".out") {}
  ~TestClients() { process_.Stop(SIGKILL); }

  static bool AsAnotherUser() { return geteuid() == 0 && access(kSetpriv, X_OK) == 0; }

  bool Start(uint16_t port, const std::string& mode, int count = 1) {
    std::vector<std::string> args = {TEST_CLIENTS_PATH, std::to_string(port), mode, std::to_string(count)};
    std::string program = TEST_CLIENTS_PATH;
    if (AsAnotherUser()) {
      args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", "--"});
      program = kSetpriv;
    } else {
      args.erase(args.begin());
    }
    return process_.Start(program, args, root_.dir(), root_.path(output_));
  }
  // The rest of the line that starts with the word, once the program wrote
  // it; "" when it did not in time.
  std::string Said(const std::string& word, int64_t timeoutMs) {
    std::string rest;
    testsupport::WaitFor(
        [&] {
          const std::string out = root_.readFile(output_);
          const size_t at = out.find(word);
          if (at == std::string::npos || out.find('\n', at) == std::string::npos) return false;
          rest = out.substr(at + word.size(), out.find('\n', at) - at - word.size());
          return true;
        },
        timeoutMs);
    return rest;
  }

 private:
  static constexpr const char* kSetpriv = "/usr/bin/setpriv";
  const testsupport::PrivateRoot& root_;
  std::string output_;
  testsupport::ChildProcess process_;
};

// A sanitizer holds freed memory back, so resident memory says nothing
// there; and it slows the daemon's hundreds of threads down.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMemoryIsMeasurable = false;
constexpr int64_t kFullLoginMs = 3000;
#else
constexpr bool kMemoryIsMeasurable = true;
constexpr int64_t kFullLoginMs = 1000;
#endif

class ZelpdProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(stack.StartTorvn());
    ASSERT_TRUE(stack.StartZelpd());
  }
  void TearDown() override { IpcClientDisconnect(); }

  // A connection logged in as the user (nullptr: no credentials).
  std::unique_ptr<ZELPTcpSocket_C> connect(const char* user, const char* password, const char* client = "test") {
    std::unique_ptr<ZELPTcpSocket_C> s(ZELPTcpSocket_C::Alloc());
    if (!s->Connect("127.0.0.1", stack.Port(), user, password, nullptr, client)) return nullptr;
    return s;
  }

  testsupport::PrivateRoot root;
  ZelpStack stack{root};
};

TEST_F(ZelpdProcessTest, LogInGrantsFullGuestOrNothing) {
  struct Case {
    const char* user;
    const char* password;
    bool accepted;
    bool guest;
    bool full;
  } cases[] = {
      {zelptest::kFullUser, zelptest::kFullPassword, true, false, true},
      {zelptest::kGuestUser, zelptest::kGuestPassword, true, true, false},
      {nullptr, nullptr, true, true, false},  // no credentials: guest
      {zelptest::kFullUser, "wrong", false, false, false},
      {zelptest::kGuestUser, zelptest::kFullPassword, false, false, false},
      {"nobody", "x", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user != nullptr ? std::string(c.user) + "/" + c.password : "anonymous");
    std::unique_ptr<ZELPTcpSocket_C> s(ZELPTcpSocket_C::Alloc());
    ASSERT_EQ(s->Connect(nullptr, stack.Port(), c.user, c.password, nullptr, "test"), c.accepted);
    if (!c.accepted) {
      EXPECT_THROW(s->IsGuest(), SocketException_C);
      continue;
    }
    EXPECT_EQ(s->IsGuest(), c.guest);
    EXPECT_EQ(s->IsFull(), c.full);
    EXPECT_TRUE(s->NOP());
  }
  // No password reaches the daemon's output or its log.
  EXPECT_EQ(stack.ZelpdLog().find(zelptest::kFullPassword), std::string::npos);
}

TEST_F(ZelpdProcessTest, PortZeroFindsThePublishedPort) {
  std::unique_ptr<ZELPTcpSocket_C> s(ZELPTcpSocket_C::Alloc());
  ASSERT_TRUE(s->Connect(nullptr, 0, nullptr, nullptr, nullptr, "teller"));
  EXPECT_TRUE(s->IsGuest());
}

TEST_F(ZelpdProcessTest, WalksEndAtTheirStatuses) {
  auto s = connect(zelptest::kGuestUser, zelptest::kGuestPassword);
  ASSERT_NE(s, nullptr);
  _UIGETTIMESTAMP stamp{};
  ASSERT_EQ(tvmGetTimeStamp(s.get(), kZelpIoService, &stamp), 0u);
  uint8_t record[zelp::kComponentBytes];
  for (bool physical : {true, false}) {
    uint32_t cursor = 0, status = 0;
    int records = 0;
    do {
      std::memset(record, 0, sizeof record);
      std::memcpy(record + 6, &stamp.stamp, 4);
      uint32_t size = sizeof record;
      status = physical ? tvmGetNextPhysicalComponent(s.get(), kZelpIoService, &cursor, record, &size)
                        : tvmGetNextLogicalComponent(s.get(), kZelpIoService, &cursor, record, &size);
      if (status == 0) {
        ++records;
        EXPECT_EQ(size, sizeof record);
      }
    } while (status == 0 && records < 10000);
    if (physical) {
      EXPECT_GE(records, 1);  // the system object at least
      EXPECT_EQ(status, 0x40006u);
    } else {
      EXPECT_TRUE(status == 0x40006u || status == 0x40008u) << std::hex << status;
    }
  }
  // Another service name is not served.
  EXPECT_EQ(tvmGetTimeStamp(s.get(), 7, &stamp), kZelpStatusNotServed);
}

TEST_F(ZelpdProcessTest, AGuestNeverReachesAChange) {
  auto guest = connect(zelptest::kGuestUser, zelptest::kGuestPassword);
  ASSERT_NE(guest, nullptr);
  uint8_t request[10] = {};
  EXPECT_EQ(amDeleteArray(guest.get(), kZelpIoService, request), 0xa0010u);
  EXPECT_EQ(tvmClearServerLog(guest.get(), kZelpIoService), 0xa0010u);
  // torvn refuses the same request at the guest's level by itself.
  ASSERT_EQ(IpcClientConnect(nullptr, nullptr), 0u);
  EXPECT_EQ(IpcDeleteArray(2, 0, 0), 0xa0010u);
  // A full user's request reaches torvn (an unknown array there).
  auto full = connect(zelptest::kFullUser, zelptest::kFullPassword);
  ASSERT_NE(full, nullptr);
  EXPECT_NE(amDeleteArray(full.get(), kZelpIoService, request), 0xa0010u);
}

TEST_F(ZelpdProcessTest, AStoppedDaemonAnswersTransportFailure) {
  auto s = connect(zelptest::kFullUser, zelptest::kFullPassword);
  ASSERT_NE(s, nullptr);
  stack.StopZelpd();
  _UIGETTIMESTAMP stamp{};
  EXPECT_TRUE(testsupport::WaitFor([&] { return !s->IsConnected(); }, 3000));
  EXPECT_EQ(tvmGetTimeStamp(s.get(), kZelpIoService, &stamp), 0xe0001u);
  std::unique_ptr<ZELPTcpSocket_C> again(ZELPTcpSocket_C::Alloc());
  EXPECT_THROW(again->Connect(nullptr, stack.Port(), nullptr, nullptr, nullptr, "test"), SocketException_C);
}

// One connection used by several threads at once: calls, keep-alives and the
// delivery of events meet without mixing answers up.
TEST_F(ZelpdProcessTest, OneConnectionServesSeveralThreads) {
  auto s = connect(zelptest::kGuestUser, zelptest::kGuestPassword);
  ASSERT_NE(s, nullptr);
  _UIGETTIMESTAMP expected{};
  ASSERT_EQ(tvmGetTimeStamp(s.get(), kZelpIoService, &expected), 0u);
  std::atomic<int> failures{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        _UIGETTIMESTAMP stamp{};
        uint32_t count = 0;
        const bool ok = t % 2 == 0 ? tvmGetTimeStamp(s.get(), kZelpIoService, &stamp) == 0 &&
                                         stamp.stamp == expected.stamp
                                   : tvmGetNumberOfRecordsInServerLog(s.get(), kZelpIoService, &count) == 0 &&
                                         s->NOP();
        if (!ok) ++failures;
      }
    });
  }
  std::thread checker([&] {
    while (!done) s->Check(1);
  });
  for (std::thread& t : threads) t.join();
  done = true;
  checker.join();
  EXPECT_EQ(failures.load(), 0);
}

// One client serves an XML-backed tree; another reads and writes it through
// its remote node, and the owner's file follows.
TEST_F(ZelpdProcessTest, ATreeServedByOneClientIsReadAndWrittenByAnother) {
  const std::string file = root.dir() + "/teller.conf";
  std::unique_ptr<RootConfiguration_C> tree(RootConfiguration_C::Alloc(nullptr, nullptr));
  Configuration_C* store = tree->AddChild(XMLConfiguration_C::Alloc(file.c_str()));
  ASSERT_TRUE(store->SetContentWithKey("localhost", "notification", "sender", "root"));
  ASSERT_TRUE(store->GetChildFromKey("localhost", "notification")->SetContentWithKey("smtp", "port-number", "25"));
  auto owner = connect(nullptr, nullptr, "teller");
  ASSERT_NE(owner, nullptr);
  ASSERT_TRUE(owner->SendWait(ZELPMessageRegister_C::Alloc(tree.get())));

  auto full = connect(zelptest::kFullUser, zelptest::kFullPassword, "kest");
  ASSERT_NE(full, nullptr);
  std::unique_ptr<RootConfiguration_C> remoteRoot(RootConfiguration_C::Alloc(nullptr, nullptr));
  Configuration_C* remote = remoteRoot->AddChild(ZELPConfiguration_C::Alloc(full.get()));
  Configuration_C* host = remote->GetChild();
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->KeyString(), "localhost");
  Configuration_C* notification = host->GetChildFromKey("notification");
  ASSERT_NE(notification, nullptr);
  char* sender = notification->GetContentFromKey("sender");
  ASSERT_NE(sender, nullptr);
  EXPECT_STREQ(sender, "root");
  notification->ReturnText(sender);

  // Markup characters travel and are stored intact.
  const char* tricky = "a<b & \"c\" 'd'>";
  ASSERT_TRUE(notification->SetContentWithKey("smtp", "port-number", "2525"));
  ASSERT_TRUE(notification->SetContentWithKey("from", tricky));
  EXPECT_EQ(store->GetChildFromKey("localhost", "notification")->GetChildFromKey("smtp")->GetChildFromKey(
                "port-number")->ContentString(),
            "2525");
  std::unique_ptr<XMLConfiguration_C> reread(XMLConfiguration_C::Alloc(file.c_str()));
  Configuration_C* readBack = reread->GetChildFromKey("localhost", "notification");
  ASSERT_NE(readBack, nullptr);
  EXPECT_EQ(readBack->GetChildFromKey("from")->ContentString(), tricky);
  EXPECT_EQ(readBack->GetChildFromKey("smtp")->GetChildFromKey("port-number")->ContentString(), "2525");
  struct stat st{};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A guest reads but never writes; a line break never enters the tree.
  auto guest = connect(zelptest::kGuestUser, zelptest::kGuestPassword, "kest");
  ASSERT_NE(guest, nullptr);
  std::unique_ptr<ZELPConfiguration_C> guestRemote(ZELPConfiguration_C::Alloc(guest.get()));
  Configuration_C* guestNotification = guestRemote->GetChild()->GetChildFromKey("notification");
  ASSERT_NE(guestNotification, nullptr);
  EXPECT_EQ(guestNotification->GetChildFromKey("sender")->ContentString(), "root");
  EXPECT_FALSE(guestNotification->SetContentWithKey("sender", "mallory"));
  EXPECT_FALSE(notification->SetContentWithKey("sender", "root\r\nRCPT TO:<x>"));
  EXPECT_EQ(store->GetChildFromKey("localhost", "notification")->GetChildFromKey("sender")->ContentString(), "root");

  // A node removed by the owner is gone for the remote side too.
  Configuration_C* smtp = notification->GetChildFromKey("smtp");
  ASSERT_NE(smtp, nullptr);
  Configuration_C* local = store->GetChildFromKey("localhost", "notification");
  ASSERT_TRUE(local->RemoveChild(local->GetChildFromKey("smtp")));
  EXPECT_EQ(smtp->GetChild(), nullptr);
  EXPECT_EQ(notification->GetChildFromKey("smtp"), nullptr);
}

// Guests that never log out, and connections that never log in, leave
// room for a full user, who logs in at once.
TEST_F(ZelpdProcessTest, TwoHundredIdleAnonymousClientsLeaveRoomForAFullUser) {
  TestClients idle(root, "idle"), silent(root, "silent");
  ASSERT_TRUE(idle.Start(stack.Port(), "anonymous", 200));
  const std::string accepted = idle.Said("accepted ", 60000);
  ASSERT_FALSE(accepted.empty()) << stack.ZelpdLog();
  // The bound of guests from elsewhere, or of trusted local processes.
  EXPECT_EQ(std::stoi(accepted), TestClients::AsAnotherUser() ? 64 : 32);
  ASSERT_TRUE(silent.Start(stack.Port(), "silent", 200));
  ASSERT_FALSE(silent.Said("open ", 60000).empty());
  const int64_t before = clk::monotonicMilliseconds();
  auto full = connect(zelptest::kFullUser, zelptest::kFullPassword);
  EXPECT_LT(clk::monotonicMilliseconds() - before, kFullLoginMs);
  ASSERT_NE(full, nullptr);
  EXPECT_TRUE(full->IsFull());
  _UIGETTIMESTAMP stamp{};
  EXPECT_EQ(tvmGetTimeStamp(full.get(), kZelpIoService, &stamp), 0u);
}

// Clients that send all they can while a tree's owner keeps the daemon's
// answer waiting hold little of its memory, and it goes on serving.
TEST_F(ZelpdProcessTest, FloodingClientsHoldLittleOfTheDaemonsMemory) {
  zelptest::RawClient owner;
  ASSERT_TRUE(owner.Connect(stack.Port()) && owner.SendLogin() && owner.LoginStatus() == 0 && owner.OwnTree());
  const long before = webtest::residentKiB(stack.ZelpdPid());
  TestClients flood(root, "flood");
  ASSERT_TRUE(flood.Start(stack.Port(), "flood", 40));
  ASSERT_FALSE(flood.Said("flooded ", 60000).empty()) << stack.ZelpdLog();
  const long after = webtest::residentKiB(stack.ZelpdPid());
  if (kMemoryIsMeasurable) {
    EXPECT_LT(after - before, 32 * 1024) << before << " KiB before, " << after << " KiB after";
  }
  auto full = connect(zelptest::kFullUser, zelptest::kFullPassword);
  ASSERT_NE(full, nullptr);
  EXPECT_TRUE(full->NOP());
}

// The notifier, a local process of zelpd's user that logs in without
// credentials, serves its tree; a guest of another user may not, and the
// tree full users read stays the notifier's.
TEST(ZelpdTrustTest, AGuestOfAnotherUserMayNotServeATreeWhileTellerdServesItsOwn) {
  if (!TestClients::AsAnotherUser()) GTEST_SKIP() << "needs root to run a client as another user";
  notifiertest::NotifierRoot files;
  files.root.writeFile("/etc/teller.conf",
                       "<?xml version=\"1.0\"?>\n<configuration><node key=\"localhost\"><node key=\"notification\">"
                       "<node key=\"sender\" value=\"storage@example.com\"/></node></node></configuration>\n");
  ZelpStack stack(files.root);
  ASSERT_TRUE(stack.StartTorvn());
  ASSERT_TRUE(stack.StartZelpd());
  testsupport::ChildProcess tellerd;
  ASSERT_TRUE(tellerd.Start(TELLERD_PATH, {"-run"}, files.root.dir(), files.root.dir() + "/tellerd.out"));
  ASSERT_TRUE(testsupport::WaitFor([&] { return files.Log().find("Connection achieved!") != std::string::npos; },
                                   10000))
      << files.Log();
  TestClients intruder(files.root, "intruder");
  ASSERT_TRUE(intruder.Start(stack.Port(), "serve"));
  EXPECT_EQ(intruder.Said("", 10000), "refused") << stack.ZelpdLog();

  std::unique_ptr<ZELPTcpSocket_C> reader(ZELPTcpSocket_C::Alloc());
  ASSERT_TRUE(reader->Connect(nullptr, stack.Port(), zelptest::kFullUser, zelptest::kFullPassword, nullptr, "kest"));
  std::unique_ptr<ZELPConfiguration_C> remote(ZELPConfiguration_C::Alloc(reader.get()));
  std::vector<std::string> senders;
  for (Configuration_C* host = remote->GetChild(); host != nullptr; host = host->GetNextSibling()) {
    if (Configuration_C* notification = host->GetChildFromKey("notification")) {
      senders.push_back(notification->GetChildFromKey("sender")->ContentString());
    }
  }
  EXPECT_EQ(senders, std::vector<std::string>{"storage@example.com"});
  EXPECT_EQ(tellerd.Stop(SIGTERM, 10000), 0);
  IpcClientDisconnect();
}

}  // namespace
