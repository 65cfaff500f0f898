// Jobs on the simulated adapter: progress to the end, list, info and
// control; the job table's callbacks; translation of job entries.
#include <gtest/gtest.h>

#include <vector>

#include "event_fixture.h"
#include "qbx_jobs.h"

namespace apitest {
namespace {

// Runs the simulated jobs on the fake clock, so that waiting for a job takes no real time.
class JobTest : public AdapterTest {
 protected:
  clk::FakeClockGuard clock_;
};

TEST_F(JobTest, ASimulatedJobRunsToItsEndWithProgressAndTheEndEvent) {
  // Opens the receive slot before the job starts; this fixture's SetUp does not do it, and
  // progress raised earlier would not be heard.
  ASSERT_EQ(nextEvent(handle_).status, QBX_STS_NO_NEW_EVENT);
  command("start-job mxe0 5 description=106 object=3 total=1000 rate=100 step=250");
  std::vector<uint32_t> progress;
  uint32_t endState = 0;
  // Every call waits 50 ms on the simulation's clock; the job needs 10 s.
  for (int i = 0; i < 1000 && endState == 0; ++i) {
    NextEvent e = nextEvent(handle_);
    // An empty answer only means that 50 ms have passed. The loop's 1000 calls allow 50 s for a
    // job of 1000 units at 100 a second, so a job that never ends fails the test and doesn't hang
    // it.
    if (e.status == QBX_STS_NO_NEW_EVENT) continue;
    ASSERT_EQ(e.status, QBX_STS_OK);
    ASSERT_EQ(e.bit, 0x8000u);
    EXPECT_EQ(e.record[0], 5u);
    EXPECT_EQ(e.record[1], 8u) << "rebuild";
    EXPECT_EQ(e.record[5], 3u);
    EXPECT_EQ(e.record[6], 0x4444u);
    progress.push_back(e.record[10]);
    if (e.record[9] == QBX_JOB_FINISHED) endState = e.record[9];
  }
  EXPECT_EQ(endState, static_cast<uint32_t>(QBX_JOB_FINISHED));
  // A step of 250 in a total of 1000 makes four reports the least to expect.
  ASSERT_GE(progress.size(), 4u);
  EXPECT_EQ(progress.back(), 1000u);
  // Strictly greater, so a report that repeats the same progress fails as well.
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i], progress[i - 1]);
  QbxJobInfo info;
  EXPECT_EQ(QbxGetJobInfo(handle_, 5, &info), 111u) << "already finished";
  EXPECT_EQ(QbxGetJobInfo(handle_, 6, &info), 100u) << "no such job";
}

TEST_F(JobTest, JobListCountsEveryJobAndCopiesWhatFits) {
  for (uint32_t id = 1; id <= 5; ++id) {
    command("start-job mxe0 " + std::to_string(id) + " description=101 object=" + std::to_string(id % 2 == 0 ? 3 : 0) +
            " rate=0");
  }
  uint32_t count = 0;
  // The size passed below is 100 bytes, the 25 words of this array. A record takes 9 words or 36
  // bytes, so two fit in 72 and a third would need 108. The 7 spare words show that no part of a
  // third record is written.
  uint32_t records[2 * 9 + 7] = {};
  EXPECT_EQ(QbxGetJobList(handle_, nullptr, nullptr, &count, records, 100), QBX_STS_BUFFER_TOO_SMALL);
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(records[0], 1u);
  EXPECT_EQ(records[8], adapterId());
  EXPECT_EQ(records[9], 2u);
  EXPECT_EQ(records[9 + 6], 0x4444u) << "the second job's container id";
  EXPECT_EQ(records[18], 0u) << "a third record does not fit";

  // Even job numbers were started on container 3, so the filter finds jobs 2 and 4. With a null
  // buffer of size 0 the call just counts and answers OK.
  QbxContainerId three{3, 0x4444, adapterId()};
  EXPECT_EQ(QbxGetJobList(handle_, nullptr, &three, &count, nullptr, 0), QBX_STS_OK);
  EXPECT_EQ(count, 2u);
  DeviceAddress disk{0, 0, 1, 0, 0, adapterId()};
  // A device and a container can't both be given as the filter.
  EXPECT_EQ(QbxGetJobList(handle_, &disk, &three, &count, nullptr, 0), QBX_STS_BAD_PARAMETER);
}

TEST_F(JobTest, ControlOfJobs) {
  command("start-job mxe0 1 description=2 object=128 rate=0");   // SCSI device job
  command("start-job mxe0 2 description=101 object=3 rate=0");   // container job
  command("start-job mxe0 3 description=106 object=3 rate=0");   // rebuild
  command("start-job mxe0 4 description=300 object=3 rate=0");   // type 15
  // The cases run in order on live jobs and depend on each other: job 2 is suspended (1), refuses
  // a second suspend (112), resumes (1), refuses a second resume (113), is terminated (1) and then
  // counts as finished (111). Job 3, the rebuild, can't be terminated (176), and mode 3 is no
  // valid mode (92).
  struct Case {
    uint32_t job, mode;
    QBX_STATUS status;
  } cases[] = {
      {1, QBX_JOB_SUSPEND, 155}, {1, QBX_JOB_RESUME, 155}, {4, QBX_JOB_SUSPEND, 367},
      {2, QBX_JOB_SUSPEND, 1},   {2, QBX_JOB_SUSPEND, 112}, {2, QBX_JOB_RESUME, 1},
      {2, QBX_JOB_RESUME, 113},  {3, QBX_JOB_TERMINATE, 176}, {2, 3, 92},
      {4, QBX_JOB_TERMINATE, 1}, {2, QBX_JOB_TERMINATE, 1}, {2, QBX_JOB_TERMINATE, 111},
      {9, QBX_JOB_SUSPEND, 100},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QbxControlJob(handle_, c.job, c.mode), c.status) << "job " << c.job << " mode " << c.mode;
  }
  QbxContainerId three{3, 0x4444, adapterId()};
  // Gives the same 176 as terminating job 3 directly.
  EXPECT_EQ(QbxControlJobOnObject(handle_, &three, 3, QBX_JOB_TERMINATE), 176u) << "this adapter's container";
  QbxJobInfo info;
  ASSERT_EQ(QbxGetJobInfo(handle_, 3, &info), QBX_STS_OK);
  // The refused terminations left the rebuild running.
  EXPECT_EQ(info.w[9], static_cast<uint32_t>(QBX_JOB_RUNNING));
  EXPECT_EQ(info.w[13], adapterId());
}

TEST_F(JobTest, ControlNeedsReadWriteAccess) {
  QbxCloseAdapter(handle_);
  // Cleared at once so that TearDown doesn't close the old handle again if the reopening fails.
  handle_ = 0;
  openWith(QBX_ACC_READ_ONLY);
  // No job was started here, so this status instead of 100 shows that access is checked before the
  // job is looked up.
  EXPECT_EQ(QbxControlJob(handle_, 1, QBX_JOB_SUSPEND), QBX_STS_NEEDS_READ_WRITE);
  EXPECT_EQ(QbxControlJobOnObject(handle_, nullptr, 1, QBX_JOB_SUSPEND), QBX_STS_NEEDS_READ_WRITE);
}

TEST_F(JobTest, JobEntriesTranslate) {
  // Entry word 4 is the status, word 5 the total and word 6 the part done. Progress is in
  // thousandths: 100 of 400 gives 250. A finished job gives 1000 whatever was done, and a total of
  // 0 gives 0, with no division.
  struct Case {
    QbxAifJobEntry entry;
    uint32_t type, state, progress;
  } cases[] = {
      {{{1, 101, 3, 0, 102, 400, 100, 7, 8}}, 3, QBX_JOB_RUNNING, 250},
      {{{1, 101, 3, 0, 2, 400, 100, 0, 0}}, 3, QBX_JOB_FINISHED, 1000},
      {{{1, 104, 3, 0, 101, 0, 100, 0, 0}}, 20, QBX_JOB_SUSPENDED, 0},
      {{{1, 400, 3, 0, 4, 10, 5, 0, 0}}, 19, QBX_JOB_STATE_3, 500},
      {{{1, 5, 3, 0, 3, 10, 1, 0, 0}}, 12, QBX_JOB_STATE_4, 100},
      {{{1, 303, 3, 0, 77, 10, 1, 0, 0}}, 21, QBX_JOB_STATE_OTHER, 100},
  };
  for (const Case& c : cases) {
    QbxJobInfo record;
    QbxTranslateJobEntry(context_, nullptr, c.entry, &record);
    EXPECT_EQ(record.w[1], c.type) << "description " << c.entry.j[1];
    EXPECT_EQ(record.w[9], c.state) << "status " << c.entry.j[4];
    EXPECT_EQ(record.w[10], c.progress) << "status " << c.entry.j[4];
    EXPECT_EQ(record.w[13], adapterId());
    // The job type decides how the object is recorded: device types leave word 2 at 0, and only
    // container types put the container number in word 5, which otherwise holds all ones.
    bool device = QbxJobTypeIsDevice(c.type), container = QbxJobTypeIsContainer(c.type);
    EXPECT_EQ(record.w[2], device ? 0u : 1u);
    EXPECT_EQ(record.w[5], container ? 3u : 0xFFFFFFFFu);
  }
}

struct Calls {
  std::vector<std::pair<uint32_t, uint32_t>> seen;  // kind, progress
};

// The callback takes no object, so the address of a Calls travels through the user value; it must
// stay alive as long as the entry is registered.
void recordCall(uint32_t kind, const QbxJobInfo* record, uintptr_t user) {
  reinterpret_cast<Calls*>(user)->seen.emplace_back(kind, record->w[10]);
}

TEST_F(JobTest, CallbacksHearProgressByTheirStepAndTheEndOnce) {
  Calls calls;
  QbxJobTable& table = context_->jobTable;
  // Listens to job 9 with a step of 50. As each entry below has a total of 1000, the done value is
  // also the progress in thousandths.
  QbxJobTableAdd(table, QbxJobCallback{9, recordCall, 50, 0, reinterpret_cast<uintptr_t>(&calls)});
  auto progress = [&](uint32_t done, uint32_t status) {
    return QbxJobTableProgress(table, context_, nullptr, QbxAifJobEntry{{9, 2, 0, 0, status, 1000, done, 0, 0}});
  };
  EXPECT_EQ(progress(300, 102), 1u);
  EXPECT_EQ(progress(340, 102), 0u) << "less than a step since the last call";
  // 350 is exactly one step past 300, which is enough; the refused 340 did not move the starting
  // point.
  EXPECT_EQ(progress(350, 102), 1u);
  // The end is reported although 360 is only 10 past the last call. It comes as kind 99 with
  // progress 1000, and the entry is then removed from the table.
  EXPECT_EQ(progress(360, 1), 1u) << "the end";
  EXPECT_EQ(QbxJobTableCount(table), 0u);
  EXPECT_EQ(progress(400, 102), 0u) << "nobody listens any more";
  std::vector<std::pair<uint32_t, uint32_t>> expected = {{1, 300}, {1, 350}, {99, 1000}};
  EXPECT_EQ(calls.seen, expected);
}

}  // namespace
}  // namespace apitest
