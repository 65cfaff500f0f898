// Adapter control entries and adapter parameters on the simulated adapter.
#include <gtest/gtest.h>

#include <string>

#include "event_fixture.h"
#include "qbx_adapter_control.h"
#include "qbx_adapter_params.h"

namespace apitest {
namespace {

// Gives two views of the same pause: one reads the simulated adapter, the other asks through the
// API. Comparing them tells a refused command from one that reached the adapter.
class ControlTest : public AdapterTest {
 protected:
  bool simPaused() {
    // The machine's lock guards the simulated adapter while its description is read.
    std::lock_guard<std::mutex> guard(port_->machine().lock());
    return adapter().describe().find("paused=yes") != std::string::npos;
  }
  uint32_t pausedState() {
    uint32_t state = 0;
    EXPECT_EQ(QbxGetPausedState(handle_, &state), QBX_STS_OK);
    return state;
  }
  // Simulated time replaces the real clock from before SetUp until the fixture is destroyed, so
  // long waits can be measured without being sat through.
  clk::FakeClockGuard clock_;
};

TEST_F(ControlTest, PauseAndResume) {
  EXPECT_EQ(pausedState(), kQbxStsNotPaused);
  // The limit is inclusive: 151 is refused before the adapter or the context flag changes, and 150
  // is accepted.
  EXPECT_EQ(QbxPauseResumeIo(handle_, 151), 225u) << "beyond the time-out limit";
  EXPECT_FALSE(simPaused());
  EXPECT_EQ(context_->paused.load(), 0u) << "no flag for a refused pause";
  EXPECT_EQ(QbxPauseResumeIo(handle_, 150), QBX_STS_OK);
  EXPECT_TRUE(simPaused());
  EXPECT_EQ(pausedState(), kQbxStsPaused);
  // A second pause is not an extension; it is refused like any other entry that a pause blocks.
  EXPECT_EQ(QbxPauseResumeIo(handle_, 10), QBX_STS_ADAPTER_PAUSED);
  EXPECT_EQ(QbxRescanBus(handle_, 0), QBX_STS_ADAPTER_PAUSED) << "write entries wait for the resume";
  EXPECT_EQ(QbxPauseResumeIo(handle_, 0), QBX_STS_OK);
  EXPECT_FALSE(simPaused());
  EXPECT_EQ(pausedState(), kQbxStsNotPaused);
}

TEST_F(ControlTest, AResumeOfAnAdapterThatIsNotPausedPausesItFirst) {
  // Shows the event queue is empty first, so that the two events below can only come from the
  // resume.
  ASSERT_EQ(nextEvent(handle_).status, QBX_STS_NO_NEW_EVENT);
  EXPECT_EQ(QbxPauseResumeIo(handle_, 0), QBX_STS_OK);
  EXPECT_EQ(nextEvent(handle_).bit, 0x400u) << "paused";
  EXPECT_EQ(nextEvent(handle_).bit, 0x800u) << "resumed";
  EXPECT_EQ(pausedState(), kQbxStsNotPaused);
}

TEST_F(ControlTest, AResumeThatNeverCompletesIsReportedAsFailed) {
  command("set mxe0 resume=never");
  ASSERT_EQ(QbxPauseResumeIo(handle_, 30), QBX_STS_OK);
  int64_t start = clk::monotonicMilliseconds();
  // The resume gives up after its wait limit and the adapter stays paused, so a caller that gets
  // 116 must not assume that I/O runs again. The upper bound allows two polls and 5 seconds on top
  // of the limit.
  EXPECT_EQ(QbxPauseResumeIo(handle_, 0), 116u);
  int64_t waited = clk::monotonicMilliseconds() - start;
  EXPECT_GE(waited, kQbxResumeWaitMs);
  EXPECT_LT(waited, kQbxResumeWaitMs + 2 * kQbxResumePollMs + 5000);
  EXPECT_EQ(pausedState(), kQbxStsPaused);
}

TEST_F(ControlTest, PausedStateOfPartnersByIndex) {
  uint32_t state = 0;
  EXPECT_EQ(QbxGetPartnerPausedState(handle_, 0, &state), QBX_STS_OK);
  EXPECT_EQ(state, kQbxStsNotPaused);
  // The adapter itself is index 0, and with no partner the list ends there.
  EXPECT_EQ(QbxGetPartnerPausedState(handle_, 1, &state), QBX_STS_NO_SUCH_ADAPTER);
}

TEST_F(ControlTest, RescanChecksTheBus) {
  EXPECT_EQ(QbxRescanBus(handle_, 1), QBX_STS_OK);
  // Buses count from 0, so 2 is the first number out of range. The single rescan counted below
  // shows that the refused call never reached the adapter.
  EXPECT_EQ(QbxRescanBus(handle_, 2), 36u) << "the adapter has two buses";
  std::lock_guard<std::mutex> guard(port_->machine().lock());
  EXPECT_EQ(adapter().rescans(), 1u);
}

TEST_F(ControlTest, Alarm) {
  // The rows run in order against one adapter, and the reads depend on the sets before them.
  // Sounding reads 0, then 1 after the set; once the alarm is disabled it reads 2, and a further
  // set is refused with 605 instead of 7.
  struct Case {
    uint32_t operation;
    QbxAlarmRecord in;
    QBX_STATUS status;
    uint32_t state;  // read operations
  } cases[] = {
      {QBX_ALARM_READ_ENABLED, {}, 1, 1},
      {QBX_ALARM_READ_SOUNDING, {}, 1, 0},
      {QBX_ALARM_SET_SOUNDING, {1, 2, 0}, 1, 0},
      {QBX_ALARM_READ_SOUNDING, {}, 1, 1},
      {QBX_ALARM_SET_SOUNDING, {1, 9, 0}, 7, 0},
      {QBX_ALARM_SET_SOUNDING, {2, 2, 0}, 7, 0},
      {QBX_ALARM_ENABLE, {0, 0, 0}, 1, 0},
      {QBX_ALARM_READ_ENABLED, {}, 1, 0},
      {QBX_ALARM_READ_SOUNDING, {}, 1, 2},
      {QBX_ALARM_SET_SOUNDING, {1, -1, 0}, 605, 0},
      {7, {}, 7, 0},
  };
  for (const Case& c : cases) {
    // A copy, because read operations write their answer into the record.
    QbxAlarmRecord r = c.in;
    EXPECT_EQ(QbxAdapterAlarm(handle_, c.operation, &r), c.status) << "operation " << c.operation;
    if (c.operation == QBX_ALARM_READ_ENABLED || c.operation == QBX_ALARM_READ_SOUNDING) {
      EXPECT_EQ(r.state, c.state) << "operation " << c.operation;
    }
  }
}

TEST_F(ControlTest, SerialNumberAndBreaks) {
  uint32_t a = 0x11, b = 0x22;
  EXPECT_EQ(QbxSerialNumber(handle_, 1, &a, &b), QBX_STS_OK);
  EXPECT_EQ(QbxSerialNumber(handle_, 2, &a, &b), QBX_STS_OK);
  // Operation 1 was given 0x11 and 0x22, yet operation 2 reports the adapter's own number, so
  // accepting a value doesn't mean that it is what gets read back.
  EXPECT_EQ(a, 0x5A5A0012u);
  EXPECT_EQ(b, 0u);
  EXPECT_EQ(QbxSerialNumber(handle_, 3, &a, &b), QBX_STS_NOT_IMPLEMENTED);
  EXPECT_EQ(QbxAdapterBreak(handle_, 3), QBX_STS_OK);
  EXPECT_EQ(QbxAdapterBreak(handle_, 1), QBX_STS_OK);
  EXPECT_EQ(QbxAdapterReset(handle_), QBX_STS_NOT_ON_THIS_OS);
  EXPECT_EQ(QbxAdapterCommand(handle_, 4), QBX_STS_NOT_ON_THIS_OS);
}

TEST_F(ControlTest, BatteryBlocks) {
  uint32_t block[15];
  // The filler makes a field that the call left unwritten show up as 0xEEEEEEEE instead of passing
  // for a plausible zero.
  std::memset(block, 0xEE, sizeof block);
  ASSERT_EQ(QbxGetBatteryInfo(handle_, 2, block), QBX_STS_OK);
  EXPECT_EQ(block[0], kQbxBatteryValidQuery | kQbxBatteryValidStatus | kQbxBatteryValidExtended);
  EXPECT_EQ(block[1], 1u);
  EXPECT_EQ(block[2], 100u);
  EXPECT_EQ(block[7], 1u);
  EXPECT_EQ(block[8], 72u);
  EXPECT_EQ(QbxGetBatteryInfo(handle_, 3, block), QBX_STS_BAD_PARAMETER);
}

// Follows the adapter's small slot table until it is full: Rebuild Rate takes the first slot,
// Alarm Volume the second and the long name the third, so the fourth parameter fails with 313. The
// steps can't be reordered without changing which one fails.
TEST_F(ControlTest, ParametersByName) {
  uint32_t value = 0;
  EXPECT_EQ(QbxAdapterParameter(handle_, QBX_PARAM_GET, "Rebuild Rate", &value), QBX_STS_OK);
  EXPECT_EQ(value, 0u) << "no slot holds it";
  value = 70;
  EXPECT_EQ(QbxAdapterParameter(handle_, QBX_PARAM_SET, "Rebuild Rate", &value), QBX_STS_OK);
  value = 80;
  EXPECT_EQ(QbxAdapterParameter(handle_, QBX_PARAM_SET, "Rebuild Rate", &value), QBX_STS_OK);
  value = 4;
  EXPECT_EQ(QbxAdapterParameter(handle_, QBX_PARAM_SET, "Alarm Volume", &value), QBX_STS_OK);
  {
    std::lock_guard<std::mutex> guard(port_->machine().lock());
    const auto& slots = adapter().nvSlots();
    // Two sets of Rebuild Rate, 70 and then 80, used one slot. Index 255 marks a slot that is
    // still free.
    EXPECT_EQ(slots[0].index, 0u);
    EXPECT_EQ(slots[0].value, 80u) << "the parameter's slot was rewritten";
    EXPECT_EQ(slots[1].index, 0x80u) << "platform parameters carry bit 0x80";
    EXPECT_EQ(slots[2].index, 255u);
  }
  EXPECT_EQ(QbxAdapterParameter(handle_, QBX_PARAM_GET, "Rebuild Rate", &value), QBX_STS_OK);
  EXPECT_EQ(value, 80u);
  // A name that matches in its first 120 characters is taken as a match.
  std::string longName =
      "Consistency Check Interval In Hours For Every Redundant Container Of This Adapter And Of Its Partners In "
      "The Cluster Set";
  // The full name is exactly 120 characters, so this one equals it up to there and differs only in
  // its added tail. The value set under the longer name is then read back under the real one.
  std::string differentTail = longName.substr(0, 120) + " and more";
  value = 12;
  EXPECT_EQ(QbxAdapterParameter(handle_, QBX_PARAM_SET, differentTail.c_str(), &value), QBX_STS_OK);
  EXPECT_EQ(QbxAdapterParameter(handle_, QBX_PARAM_GET, longName.c_str(), &value), QBX_STS_OK);
  EXPECT_EQ(value, 12u);
  value = 1;
  EXPECT_EQ(QbxAdapterParameter(handle_, QBX_PARAM_SET, "Cache Flush Delay", &value), 313u) << "no free slot";
  EXPECT_EQ(QbxAdapterParameter(handle_, QBX_PARAM_GET, "No Such Thing", &value), 312u);
  // An unknown name also zeroes the output, which held 1 before the call.
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(QbxAdapterParameter(handle_, QBX_PARAM_CLEAR_ALL, nullptr, &value), QBX_STS_OK);
  EXPECT_EQ(QbxAdapterParameter(handle_, QBX_PARAM_GET, "Rebuild Rate", &value), QBX_STS_OK);
  EXPECT_EQ(value, 0u) << "cleared";
  // The name is unknown here too, but the answer isn't 312: the operation is judged before the
  // name is looked up.
  EXPECT_EQ(QbxAdapterParameter(handle_, 2, "x", &value), QBX_STS_NOT_IMPLEMENTED);
  EXPECT_EQ(QbxAdapterParameter(handle_, 5, "x", &value), 92u);
}

}  // namespace
}  // namespace apitest
