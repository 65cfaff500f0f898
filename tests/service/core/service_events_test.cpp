#include <sys/stat.h>

#include <cstring>
#include <string>

#include "byte_fields.h"
#include "service_status.h"
#include "state_fixture.h"

namespace {

using statetest::StateTest;

int gSignals = 0;
uint32_t countSignal() {
  ++gSignals;
  return 0;
}

class ServiceEvents : public StateTest {
 protected:
  ServiceEvents() {
    gSignals = 0;
    EventQueueSetClientSignal(countSignal);
    EventQueueStart(dir());
    OpenServiceLog();
  }
  uint32_t post(uint32_t message = 74) {
    EVMSG e{};
    e.severity = 3;
    e.eventType = 6;
    bytes::putText(e.source, sizeof e.source, "Server");
    bytes::putText(e.catalog, sizeof e.catalog, "TORVN.MSG");
    e.messageNumber = message;
    PostServiceEvent(&e, false);
    return e.sequence;
  }
  uint32_t next(uint32_t after, uint32_t* status = nullptr) {
    EVMSG e{};
    uint32_t s = NextServiceEvent(&after, &e);
    if (status != nullptr) *status = s;
    return s == 0 ? e.sequence : 0;
  }
};

TEST_F(ServiceEvents, HundredEventsDropTheFirst) {
  for (int i = 1; i <= 100; ++i) EXPECT_EQ(post(), static_cast<uint32_t>(i));
  EXPECT_EQ(next(0), 2u);    // the oldest still held
  EXPECT_EQ(next(1), 2u);    // fallen behind: the oldest again
  EXPECT_EQ(next(50), 51u);
  EXPECT_EQ(next(99), 100u);
  uint32_t status = 0;
  EXPECT_EQ(next(100, &status), 0u);
  EXPECT_EQ(status, svcstatus::kNoNewerEvent);
  EXPECT_EQ(gSignals, 100);
}

TEST_F(ServiceEvents, EmptyRingAndNewest) {
  uint32_t status = 0;
  next(0, &status);
  EXPECT_EQ(status, svcstatus::kNoNewerEvent);
  uint32_t seq = 5;
  EVMSG e{};
  EXPECT_EQ(LastServiceEvent(&seq, &e), svcstatus::kNoEvent);
  EXPECT_EQ(seq, 0u);
  post();
  post();
  EXPECT_EQ(LastServiceEvent(&seq, &e), 0u);
  EXPECT_EQ(seq, 2u);
  EXPECT_EQ(+e.versionMajor, 5);
  EXPECT_EQ(+e.postedAt, 1700000000u);
  EXPECT_EQ(next(3, &status), 0u);  // a number the ring never held
  EXPECT_EQ(status, svcstatus::kNoNewerEvent);
}

TEST_F(ServiceEvents, SequenceWrapsToOne) {
  EventQueueSetSequence(kLastSequence - 1);
  EXPECT_EQ(post(), kLastSequence);
  EXPECT_EQ(post(), 1u);
}

TEST_F(ServiceEvents, LogOnlyEventsAreNotNumbered) {
  EVMSG e{};
  e.messageNumber = 75;
  PostServiceEvent(&e, true);
  EXPECT_EQ(+e.sequence, 0u);
  EXPECT_EQ(gSignals, 0);
  EXPECT_EQ(ServiceLogRecordCount(), 2u);  // the log's own notice and this one
}

TEST_F(ServiceEvents, StampFileSurvivesARestart) {
  struct stat st {};
  ASSERT_EQ(::stat(file("torvn.evt").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 20);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (int i = 0; i < 3; ++i) ObjNewGeneration();
  post();
  std::string raw = root_.readFile("/srv/torvn.evt");
  ASSERT_EQ(raw.size(), 20u);
  EXPECT_EQ(bytes::getU32(raw.data(), 4), 0x5A5Au);
  EXPECT_EQ(bytes::getU32(raw.data(), 8), 3u);
  // A new process: numbering starts again, the stamp comes back.
  EventQueueStop();
  ObjSetGenerationStamp(0);
  EventQueueStart(dir());
  EXPECT_EQ(ObjGenerationStamp(), 3u);
  EXPECT_EQ(post(), 1u);
}

TEST_F(ServiceEvents, DamagedStampFileStartsAtZero) {
  ObjSetGenerationStamp(9);
  root_.writeFile("/srv/torvn.evt", std::string(20, '\x01'));
  EventQueueStart(dir());
  EXPECT_EQ(ObjGenerationStamp(), 0u);
  EXPECT_EQ(bytes::getU32(root_.readFile("/srv/torvn.evt").data(), 4), 0x5A5Au);
}

uint32_t objectAt(uint8_t kind, uint8_t, uint8_t, uint8_t channel, uint8_t target, uint8_t) {
  return kind * 100u + channel * 10u + target;
}
uint32_t arrayHandle(uint8_t, uint8_t, uint8_t array) { return 600u + array; }
uint32_t adapterHandle(uint8_t, uint8_t adapter) { return 200u + adapter; }

TEST_F(ServiceEvents, ControllerEventTranslationTable) {
  EventQueueSetLocator({objectAt, arrayHandle, adapterHandle});
  struct Case {
    uint16_t type;
    uint32_t subKind;
    uint16_t code;
    uint32_t handle, handle2, subOut, detail;
  } cases[] = {
      {0, 3, 1, 605, 0, 3, 44},
      {0, 3, 53, 0, 0, 3, 44},
      {1, 9, 14, 1012, 412, 9, 44},
      {1, 2, 20, 605, 0, 2, 44},
      {2, 0, 0, 712, 412, 0, 0},
      {3, 0, 0, 605, 0, 0, 0},
      {4, 0, 0, 1012, 412, 7, 0},
      {6, 0, 45, 0, 203, 0, 0},
      {8, 5, 0, 0, 0, 5, 44},
  };
  for (const Case& c : cases) {
    InternalEvent ie{};
    ie.eventType = c.type;
    ie.subKind = c.subKind;
    ie.severity = 2;
    ie.postFlag = 1;
    bytes::putText(ie.source, 16, "RVK7300");
    ie.messageNumber = 12;
    InternalEventDetail d{};
    d.adapter = 3;
    d.array = 5;
    d.channel = 1;
    d.target = 2;
    d.eventCode = c.code;
    d.detailWord = 44;
    d.detailWord2 = 45;
    EventBusPublish(ie, &d);
    uint32_t seq = 0;
    EVMSG e{};
    ASSERT_EQ(LastServiceEvent(&seq, &e), 0u);
    EXPECT_EQ(+e.handle, c.handle) << c.type << "/" << c.code;
    EXPECT_EQ(+e.handle2, c.handle2) << c.type << "/" << c.code;
    EXPECT_EQ(+e.subKind, c.subOut) << c.type;
    EXPECT_EQ(+e.detail, c.detail) << c.type;
    EXPECT_EQ(+e.eventCode, c.code);
    EXPECT_EQ(+e.severity, 2);
    EXPECT_STREQ(+e.source, "RVK7300");
    EXPECT_EQ(+e.messageNumber, 12u);
    if (c.type == 1 && c.subKind == 9) {
      EXPECT_EQ(+e.detail2, 45u);
    }
  }
}

TEST_F(ServiceEvents, UnpostedAndDeviceLessEventsAreDropped) {
  InternalEvent ie{};
  ie.eventType = 3;
  EventBusPublish(ie);  // post flag 0
  ie.eventType = 7;
  ie.postFlag = 1;
  EventBusPublish(ie);  // no device at the location (the default look-ups answer 0)
  uint32_t seq = 0;
  EVMSG e{};
  EXPECT_EQ(LastServiceEvent(&seq, &e), svcstatus::kNoEvent);
}

}  // namespace
