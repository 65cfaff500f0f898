// The service connection through zelpd to torvn under a private root:
// log-in modes, the event-log page over a log of 250 records, and a daemon
// that went away.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ipc_client.h"
#include "language.h"
#include "language_db.h"
#include "service_log_record.h"
#include "stream-properties.h"
#include "tvm-connection.h"
#include "vstream.h"
#include "zelp_stack.h"

namespace {

// Severity of record n (1 = oldest): three critical ones, some warnings.
uint8_t severityOf(uint32_t n) {
  if (n == 10 || n == 100 || n == 200) return 1;
  return n % 7 == 0 ? 2 : 3;
}

std::string logOf(uint32_t records) {
  std::string text;
  for (uint32_t n = 1; n <= records; ++n) {
    UISERVERLOG r{};
    r.magic = 0x5A5A;
    r.number = n;
    r.severity = severityOf(n);
    r.writtenAt = 1700000000 + n;
    text.append(reinterpret_cast<const char*>(&r), sizeof r);
  }
  return text;
}

class TvmProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root.writeFile("/torvn.log", logOf(250));
    ASSERT_TRUE(stack.StartTorvn());
    ASSERT_TRUE(stack.StartZelpd());
  }
  void TearDown() override { IpcClientDisconnect(); }

  bool connect(const char* user, const char* password, KEST_ACCESS_MODE& mode) {
    return connection.ConnectTorvane("127.0.0.1", user, password, mode, stack.Port());
  }

  testsupport::PrivateRoot root;
  zelptest::ZelpStack stack{root};
  TVMConnection connection;
};

TEST_F(TvmProcessTest, LogInModes) {
  KEST_ACCESS_MODE mode = KEST_ACCESS_DEFAULT;
  ASSERT_TRUE(connect(zelptest::kFullUser, zelptest::kFullPassword, mode));
  EXPECT_EQ(mode, KEST_ACCESS_FULL);
  EXPECT_TRUE(connection.GetServerInfo());
  EXPECT_EQ(connection.m_serverNumber1, 5u);
  EXPECT_EQ(connection.m_serverNumber2, 0u);
  EXPECT_TRUE(connection.DisconnectTorvane());
  ASSERT_TRUE(connect(zelptest::kGuestUser, zelptest::kGuestPassword, mode));
  EXPECT_EQ(mode, KEST_ACCESS_GUEST);
  EXPECT_FALSE(connection.ClearServerLog());
  EXPECT_EQ(static_cast<unsigned long>(connection.m_lastStatus), 0xa0010u);
  mode = KEST_ACCESS_DEFAULT;
  EXPECT_FALSE(connect(zelptest::kFullUser, "wrong", mode));
  EXPECT_EQ(mode, KEST_ACCESS_DEFAULT);
}

TEST_F(TvmProcessTest, EventLogPagesNewestFirstAndFiltersBySeverity) {
  KEST_ACCESS_MODE mode;
  ASSERT_TRUE(connect(zelptest::kGuestUser, zelptest::kGuestPassword, mode));
  // torvn adds its own start-up records after the 250 of the file.
  uint32_t n = 0;
  ASSERT_EQ(tvmGetNumberOfRecordsInServerLog(connection.m_socket, kTvmService, &n), 0u);
  ASSERT_GE(n, 250u);
  uint32_t count = 0, end = 0, next = 0;
  ASSERT_TRUE(connection.ViewServerLog(0, count, end, KEST_EVENT_FILTER_ALL, KEST_EVENT_CMD_FIRST, next));
  EXPECT_EQ(count, n);  // the log's size
  ASSERT_EQ(connection.m_serverLog.NumEntries(), 100u);
  EXPECT_EQ(+connection.m_serverLog[0].number, n);
  EXPECT_EQ(+connection.m_serverLog[99].number, n - 99);
  EXPECT_EQ(end, 100u);
  EXPECT_EQ(next, n - 100);

  // Only the three critical records of the file; the walk runs to the end.
  ASSERT_TRUE(connection.ViewServerLog(0, count, end, KEST_EVENT_FILTER_CRITICAL, KEST_EVENT_CMD_FIRST, next));
  EXPECT_EQ(count, n);
  ASSERT_EQ(connection.m_serverLog.NumEntries(), 3u);
  EXPECT_EQ(+connection.m_serverLog[0].number, 200u);
  EXPECT_EQ(+connection.m_serverLog[1].number, 100u);
  EXPECT_EQ(+connection.m_serverLog[2].number, 10u);
  EXPECT_EQ(next, 0u);
  EXPECT_EQ(connection.m_firstRecordMarker, 200u);
}

TEST_F(TvmProcessTest, ADaemonThatWentAwayIsATransportFailure) {
  KEST_ACCESS_MODE mode;
  ASSERT_TRUE(connect(zelptest::kFullUser, zelptest::kFullPassword, mode));
  ASSERT_TRUE(connection.GetTimestamp());
  stack.StopZelpd();
  EXPECT_FALSE(connection.GetTimestamp());
  EXPECT_EQ(static_cast<unsigned long>(connection.m_lastStatus), 0xe0001u);
  EXPECT_EQ(static_cast<unsigned int>(connection.m_lastStatus.Lookup()), 1130u);
  LanguageDB_C::AddGlobalString(Language_C("en", "US"), ResourceID_C(1130), "The service cannot be reached.");
  BasicStreamProperties_C properties;
  properties.SetLanguage("en");
  properties.SetCountry("US");
  VStream_C text(128);
  text.SetStreamProperties(&properties);
  text << connection.m_lastStatus;
  text.Terminate();
  EXPECT_STREQ(text.Buffer_P(), "The service cannot be reached.");
  LanguageDB_C::UnloadGlobalDatabase();
}

// One adapter with three disks in a RAID-5 (the fixture family of torvn_test).
const char kOneArray[] =
    "adapter Alpha channels=1\n"
    "  drive 0:0:0\n"
    "  drive 0:1:0\n"
    "  drive 0:2:0\n"
    "  array 0 name=Data raid=raid5 members=0:0:0,0:1:0,0:2:0\n";

class TvmChangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(stack.StartTorvn(kOneArray));
    ASSERT_TRUE(stack.StartZelpd());
    KEST_ACCESS_MODE mode;
    ASSERT_TRUE(connection.ConnectTorvane("127.0.0.1", zelptest::kFullUser, zelptest::kFullPassword, mode,
                                          stack.Port()));
    ASSERT_TRUE(connection.GetTimestamp());
  }
  void TearDown() override { IpcClientDisconnect(); }

  // The handle of the first object of that type in the logical list, 0 when
  // there is none.
  uint32_t firstLogical(uint16_t type) {
    EXPECT_TRUE(connection.GetLogicalComponents());
    for (_component_list* n = connection.m_logCompList; n != nullptr; n = n->next) {
      uint16_t t;
      std::memcpy(&t, n->record, 2);
      if (t == type) return n->index;
    }
    return 0;
  }

  testsupport::PrivateRoot root;
  zelptest::ZelpStack stack{root};
  TVMConnection connection;
};

TEST_F(TvmChangeTest, AStaleStampIsRefusedAndTheCurrentOneDeletesWithItsEvent) {
  // The walks end where they should: system, adapter, channel and disks.
  ASSERT_TRUE(connection.GetPhysicalComponents());
  EXPECT_EQ(connection.m_physLoadCount, 6u);
  ASSERT_TRUE(connection.GetPhysicalConnections());
  ASSERT_TRUE(connection.GetLogicalConnections());
  const uint32_t array = firstLogical(6);
  ASSERT_NE(array, 0u);

  // An old stamp: refused, counted as a change, and the array stays.
  const uint32_t stamp = connection.m_timestamp.stamp;
  connection.m_timestamp.stamp = stamp + 1;
  const uint32_t changes = connection.m_configChangeCount;
  EXPECT_FALSE(connection.DeleteArray(array, false));
  EXPECT_EQ(static_cast<unsigned long>(connection.m_lastStatus), kTvmStaleStamp);
  EXPECT_EQ(connection.m_configChangeCount, changes + 1);
  connection.m_timestamp.stamp = stamp;
  EXPECT_EQ(firstLogical(6), array);

  // The current stamp deletes it, and the configuration-change event comes
  // while the socket is serviced.
  const uint32_t events = connection.m_eventCount;
  ASSERT_TRUE(connection.DeleteArray(array, false));
  for (int i = 0; i < 10 && connection.m_configChangeCount == changes + 1; ++i) connection.m_socket->Check(1);
  EXPECT_EQ(connection.m_configChangeCount, changes + 2);
  EXPECT_GT(connection.m_eventCount, events);
  EXPECT_EQ(+connection.m_event.eventType, 5);
  ASSERT_TRUE(connection.GetTimestamp());
  EXPECT_EQ(firstLogical(6), 0u);
}

TEST_F(TvmChangeTest, AGuestsDeleteIsRefusedByZelpdAndByTorvn) {
  const uint32_t array = firstLogical(6);
  ASSERT_NE(array, 0u);
  TVMConnection guest;
  KEST_ACCESS_MODE mode;
  ASSERT_TRUE(guest.ConnectTorvane("127.0.0.1", zelptest::kGuestUser, zelptest::kGuestPassword, mode, stack.Port()));
  ASSERT_TRUE(guest.GetTimestamp());
  EXPECT_FALSE(guest.DeleteArray(array, false));
  EXPECT_EQ(static_cast<unsigned long>(guest.m_lastStatus), 0xa0010u);
  // The same request at a guest's level, straight to torvn.
  EXPECT_EQ(IpcDeleteArray(2, array, guest.m_timestamp.stamp), 0xa0010u);
  EXPECT_EQ(firstLogical(6), array);
}

}  // namespace
