#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "request_handlers.h"
#include "service_status.h"
#include "state_fixture.h"

namespace {

using statetest::StateTest;

off_t sizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

EVMSG eventWith(uint32_t message, uint8_t severity = 3) {
  EVMSG e{};
  e.eventType = 6;
  e.severity = severity;
  std::strcpy(e.source, "Server");
  std::strcpy(e.catalog, "TORVN.MSG");
  e.messageNumber = message;
  return e;
}

// Record numbers of the log's records, oldest first.
std::vector<uint32_t> numbersIn(const std::string& log) {
  std::vector<uint32_t> numbers;
  for (size_t at = 0; at + kLogRecordBytes <= log.size(); at += kLogRecordBytes) {
    uint32_t n = 0;
    std::memcpy(&n, log.data() + at + offsetof(UISERVERLOG, number), 4);
    numbers.push_back(n);
  }
  return numbers;
}

bool rising(const std::vector<uint32_t>& numbers) {
  for (size_t i = 1; i < numbers.size(); ++i) {
    if (numbers[i] <= numbers[i - 1]) return false;
  }
  return !numbers.empty();
}

class ServiceLog : public StateTest {
 protected:
  std::string log() const { return root_.readFile("/srv/torvn.log"); }
};

TEST_F(ServiceLog, NewLogStartsWithItsOwnCreationNotice) {
  ASSERT_EQ(OpenServiceLog(), 0u);
  EXPECT_TRUE(ServiceLogUsable());
  EXPECT_EQ(ServiceLogRecordCount(), 1u);
  UISERVERLOG r{};
  ASSERT_EQ(ReadServiceLogRecord(kLogByNumber, 1, &r), 0u);
  EXPECT_EQ(+r.magic, kLogMagic);
  EXPECT_EQ(+r.number, 1u);
  EXPECT_EQ(+r.messageNumber, kMsgLogCreated);
  EXPECT_EQ(+r.category, 6);
  EXPECT_STREQ(+r.hostName, "testhost");
  EXPECT_STREQ(+r.catalog, "TORVN.MSG");
  struct stat st {};
  ASSERT_EQ(::stat(file("torvn.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ServiceLog, RecordCarriesTheEventTailAndTime) {
  ASSERT_EQ(OpenServiceLog(), 0u);
  clock().set(1800000000);
  EVMSG e = eventWith(74, 2);
  e.parameterCount = 1;
  e.parameters[0] = 0xab;
  LogServiceEvent(e);
  LogServiceEvent(eventWith(0));  // message 0 is never logged
  EXPECT_EQ(ServiceLogRecordCount(), 2u);
  UISERVERLOG r{};
  ASSERT_EQ(ReadServiceLogRecord(kLogByNumber | 4, 2, &r), 0u);
  EXPECT_EQ(+r.messageNumber, 74u);
  EXPECT_EQ(+r.severity, 2);
  EXPECT_EQ(+r.writtenAt, 1800000000u);
  EXPECT_EQ(+r.parameterCount, 1u);
  EXPECT_EQ(+r.parameters[0], 0xab);
  EXPECT_EQ(sizeOf(file("torvn.log")), 2 * 421);
}

TEST_F(ServiceLog, DamagedLogIsMovedAsideWithNotice73) {
  // The size is not a multiple of 421.
  root_.writeFile("/srv/torvn.log", std::string(421 * 3 + 10, 'x'));
  ASSERT_EQ(OpenServiceLog(), 0u);
  EXPECT_EQ(sizeOf(file("torvnlog.old")), 421 * 3 + 10);
  UISERVERLOG r{};
  ASSERT_EQ(ReadServiceLogRecord(kLogByNumber, 1, &r), 0u);
  EXPECT_EQ(+r.messageNumber, kMsgLogDamaged);
  EXPECT_EQ(sizeOf(file("torvn.log")), 421);
}

TEST_F(ServiceLog, LogWithoutMagicIsDamagedToo) {
  root_.writeFile("/srv/torvn.log", std::string(421, '\0'));
  ASSERT_EQ(OpenServiceLog(), 0u);
  EXPECT_TRUE(root_.exists("/srv/torvnlog.old"));
  EXPECT_EQ(ServiceLogRecordCount(), 1u);
}

TEST_F(ServiceLog, TornTailFoundOnAppendStartsAFreshLog) {
  ASSERT_EQ(OpenServiceLog(), 0u);
  { std::ofstream(file("torvn.log"), std::ios::app) << "torn"; }
  LogServiceEvent(eventWith(74));
  EXPECT_EQ(sizeOf(file("torvnlog.old")), 421 + 4);
  UISERVERLOG r{};
  ASSERT_EQ(ReadServiceLogRecord(kLogByNumber, 1, &r), 0u);
  EXPECT_EQ(+r.messageNumber, kMsgLogDamaged);
  EXPECT_EQ(+r.severity, 2);
  ASSERT_EQ(ReadServiceLogRecord(kLogByNumber, 2, &r), 0u);
  EXPECT_EQ(+r.messageNumber, 74u);
}

TEST_F(ServiceLog, UnopenableLogAnswers90007) {
  testsupport::makeDirs(file("torvn.log"));  // a folder in the way
  EXPECT_EQ(OpenServiceLog(), svcstatus::kLogOpen);
  EXPECT_FALSE(ServiceLogUsable());
}

TEST_F(ServiceLog, TrimsAtItsLimitAndLeavesNoTemporaryFiles) {
  const uint32_t maxBytes = 421 * 30;
  ServiceLogSetMaxBytes(maxBytes);
  ASSERT_EQ(OpenServiceLog(), 0u);
  for (int i = 0; i < 100; ++i) LogServiceEvent(eventWith(74));
  const off_t size = sizeOf(file("torvn.log"));
  EXPECT_LE(size, static_cast<off_t>(maxBytes));
  EXPECT_EQ(size % 421, 0);
  EXPECT_FALSE(root_.exists("/srv/tvmlog.tmp"));
  EXPECT_FALSE(root_.exists("/srv/tvmlog.bak"));
  EXPECT_EQ(ServiceLogRecordCount(), 101u);
  // The newest record survives with its number; the oldest are gone.
  UISERVERLOG r{};
  ASSERT_EQ(ReadServiceLogRecord(kLogByNumber, 101, &r), 0u);
  EXPECT_EQ(+r.number, 101u);
  ASSERT_EQ(ReadServiceLogRecord(kLogByNumber, 1, &r), 0u);
  EXPECT_GT(+r.number, 1u);  // the first record still there
}

TEST_F(ServiceLog, ReadingByNumberStaysRightAfterATrim) {
  ServiceLogSetMaxBytes(421 * 30);
  ASSERT_EQ(OpenServiceLog(), 0u);
  for (int i = 0; i < 60; ++i) LogServiceEvent(eventWith(74));
  UISERVERLOG first{};
  ASSERT_EQ(ReadServiceLogRecord(kLogByNumber, 1, &first), 0u);
  ASSERT_GT(+first.number, 1u);
  for (uint32_t n = first.number; n <= 61; ++n) {
    UISERVERLOG r{};
    ASSERT_EQ(ReadServiceLogRecord(kLogByNumber, n, &r), 0u) << n;
    EXPECT_EQ(+r.number, n);
  }
}

TEST_F(ServiceLog, ReadEdgesByNumberAndTime) {
  ASSERT_EQ(OpenServiceLog(), 0u);  // record 1 at t0
  clock().advance(10000);
  LogServiceEvent(eventWith(74));   // record 2 at t0+10
  UISERVERLOG r{};
  struct Case {
    uint32_t mode, key, status, number;
  } cases[] = {
      {0, 1, 1, 0},                               // no mode bit
      {4, 1, 1, 0},                               // the request bit alone
      {kLogByNumber, 0, svcstatus::kLogSeek, 0},  // number 0 is an error
      {kLogByNumber, 3, svcstatus::kLogSeek, 0},  // past the last record
      {kLogByNumber, 2, 0, 2},
      {kLogByTime, 1700000000, 0, 1},
      {kLogByTime, 1700000005, 0, 2},
      {kLogByTime, 1700000011, svcstatus::kLogSeek, 0},
  };
  for (const Case& c : cases) {
    std::memset(&r, 0, sizeof r);
    EXPECT_EQ(ReadServiceLogRecord(c.mode, c.key, &r), c.status) << c.mode << "/" << c.key;
    if (c.status == 0) {
      EXPECT_EQ(+r.number, c.number) << c.mode << "/" << c.key;
    }
  }
}

TEST_F(ServiceLog, RecordWithoutMagicReadsAsNoSuchRecordNotice) {
  ASSERT_EQ(OpenServiceLog(), 0u);
  { std::ofstream(file("torvn.log"), std::ios::app | std::ios::binary) << std::string(421, '\0'); }
  UISERVERLOG r{};
  ASSERT_EQ(ReadServiceLogRecord(kLogByNumber, 2, &r), 0u);
  EXPECT_EQ(+r.messageNumber, kMsgNoSuchLogRecord);
  EXPECT_EQ(+r.number, 2u);
  EXPECT_STREQ(+r.catalog, "TORVN.MSG");
}

TEST_F(ServiceLog, RequestsReadCountAndClear) {
  ASSERT_EQ(OpenServiceLog(), 0u);
  LogServiceEvent(eventWith(74));
  uint8_t rec[kRequestRecordBytes] = {};
  bytes::putU32(rec, 36, kLogByNumber | 4);
  bytes::putU32(rec, 40, 1);
  ASSERT_EQ(FindStateRequestHandler(43)(rec), 0u);  // the entry after 1
  EXPECT_EQ(bytes::getU32(rec, 40), 2u);
  EXPECT_EQ(bytes::getU32(rec, 44 + offsetof(UISERVERLOG, messageNumber)), 74u);
  ASSERT_EQ(FindStateRequestHandler(46)(rec), 0u);
  EXPECT_EQ(bytes::getU32(rec, 36), 2u);
  ASSERT_EQ(FindStateRequestHandler(45)(rec), 0u);
  ASSERT_EQ(FindStateRequestHandler(46)(rec), 0u);
  EXPECT_EQ(bytes::getU32(rec, 36), 0u);  // a cleared log is empty
  LogServiceEvent(eventWith(74));
  bytes::putU32(rec, 36, kLogByNumber | 4);
  bytes::putU32(rec, 40, 0);
  ASSERT_EQ(FindStateRequestHandler(43)(rec), 0u);  // numbering starts again
  EXPECT_EQ(bytes::getU32(rec, 40), 1u);
  EXPECT_EQ(bytes::getU32(rec, 44 + offsetof(UISERVERLOG, messageNumber)), 74u);
  ::unlink(file("torvn.log").c_str());
  EXPECT_EQ(FindStateRequestHandler(46)(rec), svcstatus::kLogOpen);
}

TEST_F(ServiceLog, AppendToAMissingLogAnswers90007AndMakesNone) {
  ASSERT_EQ(OpenServiceLog(), 0u);
  ASSERT_EQ(::unlink(file("torvn.log").c_str()), 0);
  UISERVERLOG r{};
  r.magic = kLogMagic;
  EXPECT_EQ(AppendServiceLogRecord(r), svcstatus::kLogOpen);
  LogServiceEvent(eventWith(74));
  EXPECT_FALSE(root_.exists("/srv/torvn.log"));
}

TEST_F(ServiceLog, AnEmptyLogHasNoFirstRecordAndIsDamaged) {
  root_.writeFile("/srv/torvn.log", "");
  ASSERT_EQ(OpenServiceLog(), 0u);
  EXPECT_EQ(sizeOf(file("torvnlog.old")), 0);
  ASSERT_EQ(numbersIn(log()).size(), 1u);
  UISERVERLOG r{};
  ASSERT_EQ(ReadServiceLogRecord(kLogByNumber, 1, &r), 0u);
  EXPECT_EQ(+r.messageNumber, kMsgLogDamaged);
}

TEST_F(ServiceLog, NumbersGoOnFromTheLastRecordAfterATrimAndARestart) {
  ServiceLogSetMaxBytes(421 * 30);
  ASSERT_EQ(OpenServiceLog(), 0u);
  for (int i = 0; i < 60; ++i) LogServiceEvent(eventWith(74));
  ASSERT_LT(numbersIn(log()).size(), 61u);  // trimmed
  // As at the next start of the service.
  ServiceLogConfigure(dir(), "testhost", 421 * 30);
  ASSERT_EQ(OpenServiceLog(), 0u);
  EXPECT_EQ(ServiceLogRecordCount(), 61u);
  LogServiceEvent(eventWith(74));
  const std::vector<uint32_t> numbers = numbersIn(log());
  EXPECT_TRUE(rising(numbers));
  EXPECT_EQ(numbers.back(), 62u);
}

// What a trim leaves when the process ends between its steps: the log as
// it was before the trim, or the trimmed copy.
TEST_F(ServiceLog, AStartAfterAnInterruptedTrimHasEveryRecord) {
  struct Case {
    const char* name;
    bool logMoved;  // the first rename (log to tvmlog.bak) happened
    bool copy;      // tvmlog.tmp is there (the copy)
    bool keepBak;   // tvmlog.bak is there
  } cases[] = {
      {"between the renames", true, true, true},
      {"only the backup", true, false, true},
      {"only the copy", true, true, false},
      {"during the copy", false, true, false},
      {"after both renames", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(file("torvn.log").c_str());
    ServiceLogConfigure(dir(), "testhost", kDefaultLogMaxBytes);
    ASSERT_EQ(OpenServiceLog(), 0u);
    for (int i = 0; i < 9; ++i) LogServiceEvent(eventWith(74));
    const std::string whole = log();
    const std::string copy = whole.substr(3 * kLogRecordBytes);
    if (c.copy) root_.writeFile("/srv/tvmlog.tmp", copy);
    if (c.logMoved) {
      ASSERT_EQ(::rename(file("torvn.log").c_str(), file("tvmlog.bak").c_str()), 0);
      if (!c.keepBak) ::unlink(file("tvmlog.bak").c_str());
    } else if (c.keepBak) {
      root_.writeFile("/srv/tvmlog.bak", whole);
    }
    ServiceLogConfigure(dir(), "testhost", kDefaultLogMaxBytes);
    ASSERT_EQ(OpenServiceLog(), 0u);
    const std::string expected = c.logMoved && !c.keepBak ? copy : whole;
    EXPECT_EQ(log(), expected);
    EXPECT_EQ(ServiceLogRecordCount(), 10u);
    EXPECT_FALSE(root_.exists("/srv/tvmlog.tmp"));
    EXPECT_FALSE(root_.exists("/srv/tvmlog.bak"));
  }
}

TEST_F(ServiceLog, ADamagedLogThatCannotBeMovedAsideIsKeptAsItIs) {
  const std::string damaged(421 + 7, 'x');
  root_.writeFile("/srv/torvn.log", damaged);
  root_.writeFile("/srv/torvnlog.old/keep", "a folder in the way of the old log");
  EXPECT_EQ(OpenServiceLog(), svcstatus::kLogOpen);
  EXPECT_FALSE(ServiceLogUsable());
  EXPECT_EQ(log(), damaged);
}

// A FIFO, a folder or a device in place of the log: refused at once, never
// waited on, moved or written.
TEST_F(ServiceLog, OnlyARegularFileIsTakenForTheLog) {
  struct Case {
    const char* name;
    mode_t kind;
  } cases[] = {{"fifo", S_IFIFO}, {"folder", S_IFDIR}, {"device", S_IFCHR}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = file("torvn.log");
    int made = c.kind == S_IFDIR ? ::mkdir(path.c_str(), 0700)
                                 : ::mknod(path.c_str(), c.kind | 0600, c.kind == S_IFCHR ? makedev(1, 3) : 0);
    if (made != 0 && c.kind == S_IFCHR) continue;  // device nodes need the right to make them
    ASSERT_EQ(made, 0);
    EXPECT_EQ(OpenServiceLog(), svcstatus::kLogOpen);
    UISERVERLOG r{};
    r.magic = kLogMagic;
    EXPECT_EQ(AppendServiceLogRecord(r), svcstatus::kLogOpen);
    uint32_t count = 0;
    EXPECT_EQ(CountServiceLogRecords(&count), svcstatus::kLogOpen);
    EXPECT_FALSE(root_.exists("/srv/torvnlog.old"));
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.kind);
    if (c.kind == S_IFDIR) ::rmdir(path.c_str()); else ::unlink(path.c_str());
  }
}

}  // namespace
