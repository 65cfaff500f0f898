// The service connection against a stand-in daemon: access modes, event
// counting, the list loads' stop statuses and the records of the device,
// channel, enclosure and cache operations.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "child_process.h"
#include "fake_zelpd.h"
#include "kest_log.h"
#include "byte_fields.h"
#include "private_root.h"
#include "tvm-connection.h"
#include "zelp_calls.h"
#include "zelp_protocol.h"

namespace {

using testsupport::FakeZelpd;
using namespace zelp;

uint32_t u32(const std::vector<uint8_t>& r, size_t at) { return bytes::getU32(r.data(), at); }

using testsupport::KestLog;

class TvmConnectionTest : public ::testing::Test {
 protected:
  bool connect(FakeZelpd& daemon, KEST_ACCESS_MODE& mode) {
    return connection.ConnectTorvane("127.0.0.1", "admin", "pw", mode, daemon.Port());
  }
  testsupport::PrivateRoot root;
  KestLog log{root};
  TVMConnection connection;
};

TEST_F(TvmConnectionTest, AccessModeFollowsWhatTheDaemonGrants) {
  struct Case {
    uint8_t bits;
    bool connected;
    KEST_ACCESS_MODE mode;
  } cases[] = {
      {kZelpGuest | kZelpFull, true, KEST_ACCESS_FULL},
      {kZelpFull, true, KEST_ACCESS_FULL},
      {kZelpGuest, true, KEST_ACCESS_GUEST},
      {0, false, KEST_ACCESS_DEFAULT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.bits));
    FakeZelpd daemon(c.bits);
    KEST_ACCESS_MODE mode = KEST_ACCESS_DEFAULT;
    const size_t logBefore = log.Text().size();
    EXPECT_EQ(connect(daemon, mode), c.connected);
    EXPECT_EQ(mode, c.mode);
    const std::string lines = log.Text().substr(logBefore);
    EXPECT_EQ(lines.find("Client: Connection"), std::string::npos);
    EXPECT_EQ(lines.find("Incorrect authority"), std::string::npos);
    connection.DisconnectTorvane();
  }
  // No daemon: the connect fails with its line.
  KEST_ACCESS_MODE mode = KEST_ACCESS_DEFAULT;
  EXPECT_FALSE(connection.ConnectTorvane("127.0.0.1", "admin", "pw", mode, testsupport::FreeTcpPort()));
  EXPECT_NE(log.Text().find("Client: Connection failed"), std::string::npos);
  EXPECT_EQ(log.Text().find("pw"), std::string::npos);
}

TEST_F(TvmConnectionTest, ASecondConnectReplacesTheFirstSocket) {
  FakeZelpd daemon;
  KEST_ACCESS_MODE mode;
  ASSERT_TRUE(connect(daemon, mode));
  ZELPTcpSocket_C* first = connection.m_socket;
  ASSERT_TRUE(connect(daemon, mode));
  EXPECT_NE(connection.m_socket, nullptr);
  EXPECT_EQ(daemon.Connections(), 2);
  EXPECT_TRUE(testsupport::WaitFor([&] { return daemon.OpenConnections() == 1; }, 2000));
  (void)first;
}

TEST_F(TvmConnectionTest, EventsAreCountedAndNamedWhileTheSocketIsServiced) {
  FakeZelpd daemon;
  KEST_ACCESS_MODE mode;
  ASSERT_TRUE(connect(daemon, mode));
  std::vector<uint8_t> event(kEventRecordBytes, 0);
  event[21] = 5;  // evCONFIG_CHANGED
  event[20] = 3;
  daemon.PushEvent(event);
  event[21] = 11;  // no name
  daemon.PushEvent(event);
  for (int i = 0; i < 20 && connection.m_eventCount < 3; ++i) connection.m_socket->Check(1);
  EXPECT_EQ(connection.m_eventCount, 3u);
  EXPECT_EQ(connection.m_configChangeCount, 1u);
  EXPECT_EQ(+connection.m_event.eventType, 11);
  const std::string text = log.Text();
  EXPECT_NE(text.find(" ****** KEST received event evCONFIG_CHANGED"), std::string::npos);
  EXPECT_NE(text.find(" ****** KEST received event Unknown (0xb)"), std::string::npos);
}

TEST_F(TvmConnectionTest, ListLoadsStopOnTheirStatuses) {
  FakeZelpd daemon;
  KEST_ACCESS_MODE mode;
  ASSERT_TRUE(connect(daemon, mode));
  // Two physical objects, then the end; the logical side ends at once with
  // 0x40008; three relations.
  int physical = 0, relations = 0;
  uint32_t logicalEnd = kTvmNoMoreLogical;
  daemon.SetHandler([&](uint16_t call, std::vector<uint8_t>& r) -> uint32_t {
    switch (call) {
      case kCallGetNextPhysicalComponent:
        if (physical == 2) return kTvmNoMoreObjects;
        r[8] = 4;  // type
        std::memcpy(r.data(), &++physical, 4);
        return 0;
      case kCallGetNextLogicalComponent:
        return logicalEnd;
      case kCallGetNextPhysicalConnection:
        if (relations % 3 == 2) {
          ++relations;
          return kTvmNoMoreObjects;
        }
        ++relations;
        return 0;
      default:
        return 0;
    }
  });
  ASSERT_TRUE(connection.GetPhysicalComponents());
  ASSERT_NE(connection.m_physCompList, nullptr);
  EXPECT_EQ(connection.m_physCompList->index, 1u);
  ASSERT_NE(connection.m_physCompList->next, nullptr);
  EXPECT_EQ(connection.m_physCompList->next->index, 2u);
  EXPECT_EQ(connection.m_physCompList->next->next, nullptr);
  EXPECT_EQ(connection.m_physLoadCount, 2u);
  EXPECT_TRUE(connection.GetLogicalComponents());
  EXPECT_EQ(connection.m_logCompList, nullptr);
  // The connections, loaded twice without a component load between,
  // are appended twice.
  ASSERT_TRUE(connection.GetPhysicalConnections());
  ASSERT_TRUE(connection.GetPhysicalConnections());
  int count = 0;
  for (_connection_list* n = connection.m_physConnList; n != nullptr; n = n->next) ++count;
  EXPECT_EQ(count, 4);
  // Freeing the logical side leaves the physical one.
  connection.DestroyTorvnTables(TVMConnection::LOGICAL);
  EXPECT_NE(connection.m_physCompList, nullptr);
  connection.DestroyTorvnTables(TVMConnection::BOTH);
  EXPECT_EQ(connection.m_physCompList, nullptr);
  EXPECT_EQ(connection.m_physConnList, nullptr);

  // A physical walk that ends with 0x40008 fails; the stale stamp counts.
  physical = 2;
  daemon.SetHandler([](uint16_t, std::vector<uint8_t>&) { return kTvmNoMoreLogical; });
  EXPECT_FALSE(connection.GetPhysicalComponents());
  EXPECT_EQ(static_cast<unsigned long>(connection.m_lastStatus), kTvmNoMoreLogical);
  daemon.SetHandler([](uint16_t, std::vector<uint8_t>&) { return kTvmStaleStamp; });
  const uint32_t changes = connection.m_configChangeCount;
  EXPECT_FALSE(connection.GetLogicalComponents());
  EXPECT_EQ(connection.m_configChangeCount, changes + 1);
  // The stamp stays when its query fails, and a new one is taken.
  connection.m_timestamp.stamp = 17;
  EXPECT_FALSE(connection.GetTimestamp());
  EXPECT_EQ(connection.m_timestamp.stamp, 17u);
  daemon.SetHandler([](uint16_t, std::vector<uint8_t>& r) {
    uint32_t stamp = 18;
    std::memcpy(r.data(), &stamp, 4);
    return 0u;
  });
  EXPECT_TRUE(connection.GetTimestamp());
  EXPECT_EQ(connection.m_timestamp.stamp, 18u);
  EXPECT_NE(log.Text().find("** Timestamp has changed! **"), std::string::npos);
}

TEST_F(TvmConnectionTest, DeviceOperationsSendTheirRecords) {
  FakeZelpd daemon;
  KEST_ACCESS_MODE mode;
  ASSERT_TRUE(connect(daemon, mode));
  connection.m_timestamp.stamp = 0x5150;
  struct Case {
    const char* what;
    std::function<bool()> run;
    uint16_t call;
    std::function<void(const std::vector<uint8_t>&)> check;
  } cases[] = {
      {"alarm action 2 is sent as 3", [&] { return connection.HbaAlarm(9, 2); }, kCallHostAdapterControl,
       [](const std::vector<uint8_t>& r) {
         EXPECT_EQ(u32(r, 0), 0x5150u);
         EXPECT_EQ(u32(r, 4), 9u);
         EXPECT_EQ(u32(r, 8), 3u);
       }},
      {"alarm action out of range stays 0", [&] { return connection.HbaAlarm(9, 7); }, kCallHostAdapterControl,
       [](const std::vector<uint8_t>& r) { EXPECT_EQ(u32(r, 8), 0u); }},
      {"light on", [&] { return connection.BlinkLight(0x77, 2, 1); }, kCallBlinkLight,
       [](const std::vector<uint8_t>& r) {
         EXPECT_EQ(r[0], 0);
         uint32_t id;
         std::memcpy(&id, r.data() + 1, 4);
         EXPECT_EQ(id, 0x77u);
         EXPECT_EQ(r[7], 2);
         EXPECT_EQ(u32(r, 8), 0x5150u);
       }},
      {"light off", [&] { return connection.BlinkLight(0x77, 1, 0); }, kCallBlinkLight,
       [](const std::vector<uint8_t>& r) { EXPECT_EQ(r[0], 0xff); }},
      {"pause", [&] { return connection.PauseIO(4); }, kCallPauseChannelIO,
       [](const std::vector<uint8_t>& r) {
         EXPECT_EQ(u32(r, 0), 4u);
         EXPECT_EQ(r[4], 0xff);
         EXPECT_EQ(r[5], 0);
         EXPECT_EQ(r[6], 5);
         uint32_t stamp;
         std::memcpy(&stamp, r.data() + 7, 4);
         EXPECT_EQ(stamp, 0x5150u);
       }},
      {"enclosure", [&] { return connection.EnclosureControl(12); }, kCallEnclosureControl,
       [](const std::vector<uint8_t>& r) {
         EXPECT_EQ(u32(r, 4), 12u);
         EXPECT_EQ(u32(r, 8), 1u);
       }},
      {"cache read", [&] { return connection.GetCacheInfo(3, 6); }, kCallGetCacheInfo,
       [](const std::vector<uint8_t>& r) {
         EXPECT_EQ(u32(r, 0), 3u);
         EXPECT_EQ(u32(r, 4), 0x5150u);
         EXPECT_EQ(u32(r, 8), 6u);
       }},
      {"cache write", [&] { return connection.SetCacheInfo(3, 0x24, 6); }, kCallSetCacheInfo,
       [](const std::vector<uint8_t>& r) { EXPECT_EQ(r[25], 0x24); }},
      {"cache off reads the record first", [&] { return connection.EnableDisableCache(3, 0); },
       kCallEnableDisableCache, [](const std::vector<uint8_t>& r) { EXPECT_EQ(u32(r, kCacheInfoBytes), 3u); }},
      {"cache on", [&] { return connection.EnableDisableCache(3, 1); }, kCallEnableDisableCache,
       [](const std::vector<uint8_t>& r) { EXPECT_EQ(u32(r, kCacheInfoBytes), 2u); }},
      {"rescan", [&] { return connection.RescanSCSI(); }, kCallRescanSCSI, [](const std::vector<uint8_t>&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    daemon.SetHandler([](uint16_t, std::vector<uint8_t>&) { return 0u; });
    size_t before = daemon.Calls().size();
    EXPECT_TRUE(c.run());
    std::vector<FakeZelpd::Call> calls = daemon.Calls();
    ASSERT_GT(calls.size(), before);
    EXPECT_EQ(calls.back().call, c.call);
    c.check(calls.back().record);
    // Any refusal is false; a stale stamp also counts as a change.
    daemon.SetHandler([](uint16_t, std::vector<uint8_t>&) { return kTvmStaleStamp; });
    const uint32_t changes = connection.m_configChangeCount;
    EXPECT_FALSE(c.run());
    EXPECT_GE(connection.m_configChangeCount, changes + 1);
    EXPECT_EQ(static_cast<unsigned long>(connection.m_lastStatus), kTvmStaleStamp);
  }
}

}  // namespace
