// zelpd between torvn and libzelp clients, all on loopback under a private
// root: log-in, access levels, walks, a stopped daemon, and trees served by
// one client and read and written by another.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "configuration.h"
#include "ipc_client.h"
#include "service_calls.h"
#include "zelp_configuration.h"
#include "zelp_socket.h"
#include "zelp_stack.h"

namespace {

using zelptest::ZelpStack;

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

}  // namespace
