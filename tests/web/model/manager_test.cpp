// The manager through a test handler: connection defaults and results, the
// systems and the most-recently-used list, lookups by object id, and a
// connection trace without the password.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "clock.h"
#include "debug-stream.h"
#include "install-base.h"
#include "model_fixture.h"
#include "private_root.h"

namespace {

using modeltest::TestHandler_C;

// Each test gets its own manager and handler. Tests script the handler's answers through the
// pointer and then read from it what the manager asked for.
class ManagerTest : public ::testing::Test {
 protected:
  // The manager is declared first and so exists before the handler is handed to it. It also
  // deletes the handler, so a test must not do so, nor use the pointer after the manager is gone.
  ManagerTest() : handler(new TestHandler_C) { manager.Attach(handler); }

  // Port 0 and the default access mode leave the choice to the manager; the transport is always
  // left to it.
  int connect(const char* host, unsigned long port = 0, KEST_ACCESS_MODE access = KEST_ACCESS_DEFAULT) {
    return manager.Connect(host, "admin", "secret", port, KEST_TRANSPORT_DEFAULT, access);
  }
  // Joins the names in list order, newest first, with single spaces, so that one string comparison
  // checks both the members and their order.
  std::string recent() const {
    std::string names;
    for (long i = 0; i < static_cast<long>(manager.RecentSystems().NumEntries()); ++i) {
      names += std::string(i > 0 ? " " : "") + manager.RecentSystems()[i]->Name_P();
    }
    return names;
  }

  KestManager_C manager;
  TestHandler_C* handler;  // owned by the manager
};

// All rows connect to the same host without disconnecting in between, so port, access and
// read-only flag must be set anew each time and not kept from the row before.
TEST_F(ManagerTest, ConnectFillsInDefaultsAndTheGrantedAccess) {
  struct Case {
    const char* what;
    unsigned long port;
    KEST_ACCESS_MODE asked;
    KEST_ACCESS_MODE granted;  // default: the handler keeps what was asked
    uint32_t expectedPort;
    KEST_ACCESS_MODE expectedAccess;
    bool readOnly;
  };
  // In the third row port 0 reaches the handler as 3513, the handler changes the access mode to
  // guest, and the system ends up read-only although nobody asked for guest access. In the first
  // row the mode stays default and becomes full.
  const Case cases[] = {
      {"all defaults", 0, KEST_ACCESS_DEFAULT, KEST_ACCESS_DEFAULT, 3513, KEST_ACCESS_FULL, false},
      {"own port", 4000, KEST_ACCESS_FULL, KEST_ACCESS_DEFAULT, 4000, KEST_ACCESS_FULL, false},
      {"handler grants guest", 0, KEST_ACCESS_DEFAULT, KEST_ACCESS_GUEST, 3513, KEST_ACCESS_GUEST, true},
      {"guest asked for", 0, KEST_ACCESS_GUEST, KEST_ACCESS_DEFAULT, 3513, KEST_ACCESS_GUEST, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    handler->grant = c.granted;
    ASSERT_EQ(connect("host1", c.port, c.asked), KEST_CONNECT_OK);
    KestSystem_C* system = manager.CurrentSystem_P();
    ASSERT_NE(system, nullptr);
    // These two values were recorded inside the handler's Connect, so they show that the defaults
    // are filled in before the call and not just stored in the system afterwards.
    EXPECT_EQ(handler->askedPort, c.expectedPort);
    EXPECT_EQ(handler->askedTransport, KEST_TRANSPORT_REMOTE);
    EXPECT_EQ(system->Port(), c.expectedPort);
    EXPECT_EQ(system->AccessMode(), c.expectedAccess);
    EXPECT_EQ(system->IsReadOnly(), c.readOnly);
    EXPECT_STREQ(system->Authentication_P()->UserName_P(), "admin");
    EXPECT_TRUE(system->SkipUpdate());  // a fresh tree is not synchronised again
  }
}

TEST_F(ManagerTest, ConnectResults) {
  struct Case {
    const char* what;
    uint32_t connectResult;
    uint32_t populateResult;
    int expected;
    int disconnects;
  };
  // In the last row the log-in succeeds but Populate returns 3. The caller gets
  // KEST_CONNECT_NO_CONFIG, not that 3, and the connection already opened is closed once. A failed
  // log-in opened nothing, so there is no disconnect.
  const Case cases[] = {
      {"connected", 0, 0, KEST_CONNECT_OK, 0},
      {"the handler's own failure is passed through", 3, 0, 3, 0},
      {"refused log-in", 2, 0, 2, 0},
      {"the model cannot be built", 0, 3, KEST_CONNECT_NO_CONFIG, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Closes what the previous row left open before the counter is reset; otherwise that
    // disconnect would be counted in this row. It also means that a current system found
    // afterwards comes from this row.
    manager.Disconnect();
    handler->disconnects = 0;
    handler->connectResult = c.connectResult;
    handler->populateResult = c.populateResult;
    EXPECT_EQ(connect("host1"), c.expected);
    EXPECT_EQ(manager.CurrentSystem_P() != nullptr, c.expected == KEST_CONNECT_OK);
    EXPECT_EQ(handler->disconnects, c.disconnects);
  }
  // No handler is attached to this manager, so Connect has to report that instead of calling one.
  KestManager_C bare;
  EXPECT_EQ(bare.Connect("host1", "u", "p", 0, KEST_TRANSPORT_DEFAULT, KEST_ACCESS_DEFAULT), KEST_CONNECT_NO_HANDLER);
}

// Systems() keeps every host once, while RecentSystems() is a list of five in which a reconnected
// host moves to the front.
TEST_F(ManagerTest, HostsAreKeptOnceAndTheFiveMostRecentListed) {
  ASSERT_EQ(connect("host1"), 0);
  KestSystem_C* first = manager.CurrentSystem_P();
  ASSERT_EQ(connect("host2"), 0);
  ASSERT_EQ(connect("host1"), 0);
  EXPECT_EQ(manager.CurrentSystem_P(), first);  // the same system object again
  EXPECT_EQ(manager.Systems().NumEntries(), 2u);
  EXPECT_EQ(recent(), "host1 host2");
  EXPECT_EQ(handler->disconnects, 2);  // each reconnection closed the one before

  for (const char* host : {"host3", "host4", "host5", "host6"}) ASSERT_EQ(connect(host), 0);
  // The list was host1 host2 before these four connections. Each one goes in front, so host2 would
  // be sixth and drops out.
  EXPECT_EQ(recent(), "host6 host5 host4 host3 host1");
  EXPECT_EQ(manager.Systems().NumEntries(), 6u);  // host2 is known, just not recent
  EXPECT_NE(manager.FindSystem("host2"), nullptr);
  // Host names are compared with case.
  EXPECT_EQ(manager.FindSystem("HOST2"), nullptr);
}

TEST_F(ManagerTest, IdsOfAnOldTreeFindNothing) {
  // Populate runs this on each connect, so the second connection below builds a tree of the same
  // shape from new objects.
  handler->build = [](KestSystem_C* system) {
    KestController_C* controller = system->NewController();
    KestChannel_C* channel = controller->NewChannel(KEST_CHANNEL_SCSI);
    channel->NewDevice(KEST_DEVICE_DISK, 0)->SetSize(100);
  };
  ASSERT_EQ(connect("host1"), 0);
  KestSystem_C* system = manager.CurrentSystem_P();
  KestController_C* controller = system->Controllers()[0];
  KestChannel_C* channel = controller->Channels()[0];
  // The ids are copied as plain numbers because the controller, channel and drive pointers must
  // not be used once Disconnect has dropped the tree.
  const uint32_t ids[] = {controller->ObjectId(), channel->ObjectId(), channel->Devices()[0]->ObjectId()};

  EXPECT_EQ(manager.GetController(controller->ObjectId()), controller);
  EXPECT_EQ(manager.GetController(channel->ObjectId()), nullptr);  // a channel is no controller
  EXPECT_EQ(manager.GetObject(channel->ObjectId()), channel);

  manager.Disconnect();
  EXPECT_EQ(manager.CurrentSystem_P(), nullptr);
  EXPECT_EQ(manager.GetObject(system->ObjectId()), system);  // the system stays known
  for (uint32_t id : ids) EXPECT_EQ(manager.GetObject(id), nullptr) << id;

  // A rebuilt tree has new ids; the old ones still find nothing.
  ASSERT_EQ(connect("host1"), 0);
  for (uint32_t id : ids) EXPECT_EQ(manager.GetObject(id), nullptr) << id;
  // The drive was the last object made in the old tree. A new controller id above it shows that
  // numbering goes on after a disconnect, so a stale id cannot hit a new object.
  EXPECT_GT(manager.CurrentSystem_P()->Controllers()[0]->ObjectId(), ids[2]);
}

TEST_F(ManagerTest, GroupsAndCredentials) {
  KestSysGroup_C* group = manager.NewGroup("a group name that is longer than it needs to be");
  KestSystem_C* system = group->NewSystem("host1");
  // Asking for a name the group already has must add nothing, neither to the group's systems nor
  // to the system's groups.
  group->NewSystem("host1");
  EXPECT_EQ(manager.FindSystem("host1"), system);
  EXPECT_EQ(group->Systems().NumEntries(), 1u);
  ASSERT_EQ(system->Groups().NumEntries(), 1u);

  KestAuthentication_C* auth = manager.NewAuth("user", "pw");
  EXPECT_EQ(manager.NewAuth("user", "pw"), auth);
  EXPECT_EQ(manager.FindAuth("user", "other"), nullptr);
  // Passwords are stored with at most 31 characters, so 40 are cut to 31. The lookup has to cut
  // its argument the same way: comparing all 40 with the stored 31 would never match, and each
  // call would add another entry.
  const std::string longPassword(40, 'x');
  KestAuthentication_C* cut = manager.NewAuth("user", longPassword.c_str());
  EXPECT_EQ(std::string(cut->Password_P()), std::string(31, 'x'));
  EXPECT_EQ(manager.NewAuth("user", longPassword.c_str()), cut);  // found again as stored
  // The lookup with nulls comes before the creation with nulls, so it cannot find the entry that
  // the next line makes.
  EXPECT_EQ(manager.FindAuth(nullptr, nullptr), nullptr);
  EXPECT_STREQ(manager.NewAuth(nullptr, nullptr)->UserName_P(), "");
}

TEST(ManagerTrace, TheDebugLogAfterAConnectHoldsNoPassword) {
  constexpr char kRoot[] = "/opt/kest";
  testsupport::PrivateRoot root;
  clk::FakeClockGuard clock{1700000000};
  // The install root is static and would otherwise carry over from or into other tests, so it is
  // cleared here and again after the connection.
  InstallBase_C::installRoot.clear();
  std::filesystem::create_symlink(std::string(kRoot) + "/sbin/zelpd", root.path("/usr/sbin/zelpd"));
  testsupport::makeDirs(root.path(std::string(kRoot) + "/debug"));
  root.writeFile(std::string(kRoot) + "/etc/debug.cfg", "25 26\n");
  {
    DebugStream_C debug(0, DebugStream_C::KEST_MODULE, true);
    ASSERT_TRUE(debug.is_open());
    KestAppLinks_C::SetDebug(&debug);
    KestManager_C manager;
    manager.Attach(new TestHandler_C);
    EXPECT_EQ(manager.Connect("host1", "admin", "s3cr3t-pw", 0, KEST_TRANSPORT_DEFAULT, KEST_ACCESS_DEFAULT), 0);
    KestAppLinks_C::SetDebug(nullptr);
  }
  InstallBase_C::installRoot.clear();
  const std::string log = root.readFile(std::string(kRoot) + "/debug/kest.log");
  // The two searches that must succeed prove that the connection was traced; an empty log would
  // pass the password check by itself. That check looks for the front part only, so a shortened
  // password is caught too.
  EXPECT_NE(log.find("host host1, user admin"), std::string::npos) << log;
  EXPECT_NE(log.find("result 0"), std::string::npos) << log;
  EXPECT_EQ(log.find("s3cr3t"), std::string::npos) << log;
}

}  // namespace
