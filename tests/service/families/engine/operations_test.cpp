// The engine operation layer: per operation, the block in, the family
// command sent and the status out.
#include <gtest/gtest.h>

#include <cstring>

#include "eng_jobs.h"
#include "eng_operations.h"
#include "engine_fixture.h"

namespace {

namespace st = svcstatus;
namespace op = opstatus;

// Array 0 has its three members present, while array 1 is a mirror with only drive 0:3:0 there and
// 0:5:0 absent, so it is degraded from the start. The expected results lean on this: two arrays
// give two 43 commands for unit numbers, array 0's three drives give three 44 commands for a
// blink, and 0:4:0 is the one pool spare.
const char kFixture[] =
    "adapter A channels=1\n"
    "  drive 0:0:0\n  drive 0:1:0\n  drive 0:2:0\n  drive 0:3:0\n  drive 0:4:0\n"
    "  array 0 name=Data raid=raid5 members=0:0:0,0:1:0,0:2:0\n"
    "  array 1 name=Mirror raid=raid1 members=0:3:0 absent=0:5:0\n"
    "  spare 0:4:0\n";

// Which local of the table loop the block's argument points at. None leaves the pointer null,
// which operations that need an argument answer with kNoArgument.
enum class Arg { None, Device, Spare, Text, Word, Job, CacheSettings };

struct Case {
  const char* what;
  uint16_t operation;
  uint16_t arrayId;
  // For some operations, the kind of object meant: a blink takes 9 for a device and 8 for an
  // array, and refuses 3. The cache and statistics rows pass with 6 and are refused with 3 or 4.
  uint16_t flagWord;
  Arg arg;
  bool staleStamp;
  // Compared exactly, so an empty list on a refused row also proves the refusal came before
  // anything reached the family.
  std::vector<uint16_t> sent;  // family commands, in order
  uint32_t status;
};

class Operations : public enginetest::EngineTest {
 protected:
  void SetUp() override { start(kFixture); }

  // The binding lives only as long as this call, so the argument must outlive the dispatch but not
  // more. The dispatcher returns 0 even when the operation is refused, and the refusal is in
  // b.status. Codes it doesn't know return 255 and can't be tested through this helper.
  uint32_t dispatch(EngineOperationBlock& b, void* argument) {
    EngArgumentBinding bind(&b, argument);
    EXPECT_EQ(OperationDispatch(&b), 0);
    return b.status;
  }
};

// The rows run in order against one engine, so what one row changes is there for the next.
// Deleting array 0 stays last because many rows before it work on that array.
TEST_F(Operations, EachOperationChecksSendsAndAnswers) {
  // These two answers must outlast the ClearCommands of each row. They come back as plain 5 and 3,
  // unlike the 0xc0002 of the operations not offered, where 0xc0000 is added to the family's 2.
  fixturefamily::SetAnswer(CMD_CHECK_PARTITION, 5);
  fixturefamily::SetAnswer(CMD_SCSI_PASS_THROUGH, 3);
  const Case cases[] = {
      {"bad", 0, 0, 0, Arg::None, false, {}, st::kBadParameter},
      {"bad too", 10, 0, 0, Arg::None, false, {}, st::kBadParameter},
      {"not supported", 18, 0, 0, Arg::None, false, {}, op::kNotSupported},
      {"no action", 2, 0, 0, Arg::None, false, {}, st::kOk},
      {"no action too", 25, 0, 0, Arg::None, false, {}, st::kOk},
      {"rescan", 8, 0, 0, Arg::None, false, {CMD_SCAN_FOR_NEW_DEVICES, CMD_DISCOVER}, st::kOk},
      {"delete, stale", 11, 0, 0, Arg::None, true, {}, st::kStaleStamp},
      {"delete, no array", 11, 7, 0, Arg::None, false, {}, st::kBadParameter},
      {"unit numbers", 12, 0, 0, Arg::Word, false, {43, 43}, st::kOk},
      {"unit numbers, no argument", 12, 0, 0, Arg::None, false, {}, op::kNoArgument},
      {"array change", 13, 0, 0, Arg::None, false, {CMD_ARRAY_CHANGE_18}, st::kOk},
      {"array change, stale", 13, 0, 0, Arg::None, true, {}, st::kStaleStamp},
      {"dedicated spare 11", 14, 0, 0, Arg::Device, false, {CMD_DEDICATED_SPARE_11}, st::kOk},
      {"dedicated spare 10", 15, 0, 0, Arg::Device, false, {CMD_DEDICATED_SPARE_10}, st::kOk},
      {"dedicated spare, no device", 14, 0, 0, Arg::None, false, {}, op::kNoArgument},
      {"pool spare 13", 16, 0, 0, Arg::Device, false, {CMD_POOL_SPARE_13}, st::kOk},
      {"pool spare 12, no spare", 17, 0, 0, Arg::Device, false, {}, op::kNotASpare},
      {"pool spare 12", 17, 0, 0, Arg::Spare, false, {CMD_POOL_SPARE_12}, st::kOk},
      {"pool spare, stale", 16, 0, 0, Arg::Device, true, {}, st::kStaleStamp},
      {"alias", 19, 0, 0, Arg::Text, false, {CMD_CHANGE_ALIAS}, st::kOk},
      {"blink a device", 20, 0, 9, Arg::Device, false, {CMD_BLINK_DRIVE_LIGHT}, st::kOk},
      {"blink an array", 20, 0, 8, Arg::Device, false, {44, 44, 44}, st::kOk},
      {"blink, bad kind", 20, 0, 3, Arg::Device, false, {}, st::kBadParameter},
      {"pause", 21, 0, 0, Arg::Word, false, {CMD_PAUSE_RESUME_IO}, st::kOk},
      {"stamp", 23, 0, 0, Arg::Word, false, {}, st::kOk},
      {"end subscription", 24, 0, 0, Arg::Word, false, {}, st::kOk},
      {"down drive", 26, 0, 0, Arg::Device, false, {CMD_DOWN_DRIVE}, st::kOk},
      {"down drive, a mirror's", 26, 0, 0, Arg::Spare, false, {}, st::kBadParameter},
      {"check partition: as it is", 27, 0, 0, Arg::None, false, {CMD_CHECK_PARTITION}, 5},
      {"pass-through: as it is", 28, 0, 0, Arg::None, false, {CMD_SCSI_PASS_THROUGH}, 3},
      {"cache info", 29, 0, 6, Arg::CacheSettings, false, {CMD_GET_SET_CACHE_INFO}, st::kOk},
      {"cache set", 30, 0, 6, Arg::CacheSettings, false, {CMD_GET_SET_CACHE_INFO}, st::kOk},
      {"cache toggle", 31, 0, 6, Arg::Word, false, {CMD_CACHE_TOGGLE}, st::kOk},
      {"cache statistics", 32, 0, 6, Arg::Word, false, {CMD_GET_CACHE_STATISTICS}, st::kOk},
      {"cache, a channel", 29, 0, 3, Arg::Word, false, {}, st::kBadParameter},
      {"statistics", 33, 0, 6, Arg::Word, false, {CMD_GET_STATISTICS}, st::kOk},
      {"statistics, a device", 33, 0, 4, Arg::Word, false, {}, st::kBadParameter},
      {"cache bias: not offered", 34, 0, 0, Arg::Word, false, {CMD_SET_CACHE_BIAS}, 0xc0002},
      {"extended array: not offered", 35, 0, 0, Arg::Word, false, {CMD_ADD_EXT_ARRAY}, 0xc0002},
      {"init device: not offered", 36, 0, 0, Arg::Device, false, {CMD_INIT_QBX_DEVICE}, 0xc0002},
      {"HA control: not offered", 37, 0, 0, Arg::Word, false, {CMD_HA_CONTROL}, 0xc0002},
      {"delete", 11, 0, 0, Arg::None, false, {CMD_DELETE_ARRAY, CMD_DISCOVER}, st::kOk},
  };
  for (const Case& c : cases) {
    fixturefamily::ClearCommands();
    EngineOperationBlock b{};
    b.operation = c.operation;
    b.arrayId = c.arrayId;
    b.flagWord = c.flagWord;
    // Read again for each row: a stamp taken once before the loop could go stale as soon as a row
    // changes the objects.
    b.stamp = c.staleStamp ? ObjGenerationStamp() - 1 : ObjGenerationStamp();
    // Drive 0:0:0 is a member of array 0 and no spare, so operation 17 refuses it with kNotASpare
    // and accepts 0:4:0 below.
    EngDeviceAddress device{0, 0, 0, 0, 0};
    EngDeviceAddress spare{0, 0, 0, 4, 0};
    // Drive 0:3:0 is the mirror's last present member, and taking it down is refused without a
    // command, whereas 0:0:0 of the whole raid5 array may go down.
    if (c.operation == 26 && c.arg == Arg::Spare) spare = {0, 0, 0, 3, 0};  // a member of the mirror
    uint32_t words[2] = {3, 0};  // a subscription record has the tag in its second word
    char text[33] = "Renamed";
    uint8_t settings[kCacheSettingsBytes] = {};
    void* argument = nullptr;
    switch (c.arg) {
      case Arg::Device: argument = &device; break;
      case Arg::Spare: argument = &spare; break;
      case Arg::Text: argument = text; break;
      case Arg::Word: argument = words; break;
      case Arg::CacheSettings: argument = settings; break;
      default: break;
    }
    EXPECT_EQ(dispatch(b, argument), c.status) << c.what;
    EXPECT_EQ(commandCodes(), c.sent) << c.what;
  }
}

TEST_F(Operations, ACommandsFamilyStatusComesBackWith0xc0000AndTheBlocksWords) {
  // 12 is 0xc, so the block's status becomes 0xc0000 + 0xc = 0xc000c.
  fixturefamily::SetAnswer(CMD_ARRAY_CHANGE_18, 12);
  EngineOperationBlock b{};
  b.operation = kOpArrayChange;
  b.requester = 0x77;
  b.stamp = svcstatus::kAnyStamp;
  EXPECT_EQ(dispatch(b, nullptr), 0xc000cu);
  // Fatal on purpose, since the next line indexes the first command.
  ASSERT_EQ(fixturefamily::Commands().size(), 1u);
  const fixturefamily::Command& c = fixturefamily::Commands()[0];
  EXPECT_EQ(c.slot, 0);
  EXPECT_EQ(c.adapter, 0);
  EXPECT_EQ(c.location[0], 0);  // the array id
}

TEST_F(Operations, TheDispatcherRefusesCodesAbove37AndANullBlock) {
  // 38 is the first code past the last known one, and 0xffff the largest the field holds.
  for (uint16_t code : {uint16_t{38}, uint16_t{0xffff}}) {
    EngineOperationBlock b{};
    b.operation = code;
    EXPECT_EQ(OperationDispatch(&b), 255) << code;
    EXPECT_EQ(b.status, st::kBadParameter);
  }
  // With no block there is nowhere to put a status, so the return value alone tells of the
  // refusal.
  EXPECT_EQ(OperationDispatch(nullptr), 255);
  EXPECT_TRUE(fixturefamily::Commands().empty());
}

// Type 6 is a verify. With the default flags the job waits for its calendar time, so a submitted
// one is found in kTaskCalendarWait and not running, which the task operation rows depend on.
JobDescription verifyJob(uint16_t arrayId, uint32_t flags = kTaskCalendar | kTaskAtTimeCalendar) {
  JobDescription job{};
  job.type = 6;
  job.priority = 32;
  job.flags = flags;
  job.calendarTime = 1700000000 + 3600;
  bytes::putU16(job.arguments, jobargs::kArrayId, arrayId);
  return job;
}

TEST_F(Operations, SubmitValidatesEntersAndAnnouncesTheJob) {
  JobDescription job = verifyJob(0);
  EngineOperationBlock b{};
  b.operation = kOpSubmitJob;
  b.stamp = ObjGenerationStamp();
  ASSERT_EQ(dispatch(b, &job), st::kOk);
  EXPECT_EQ(commandCodes(), (std::vector<uint16_t>{CMD_VALIDATE_PARAMETERS}));
  // Submitting writes the new task's tag back into the block.
  const TaskSlot* t = SchedFindTaskByTag(b.taskTag);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(+t->type, 6);
  EXPECT_EQ(+t->state, kTaskCalendarWait);
  EXPECT_EQ(+t->boundToArray, 1u);
  EXPECT_EQ(+t->priority, 32);
  EXPECT_EQ(messages(), (std::vector<uint32_t>{32}));
  EXPECT_EQ(textParameter(enginetest::events()[0], 2), "Data");
  // Stale, a degraded array, no description: refused, no task left behind.
  const uint16_t used = SchedUsedCount();
  b.stamp = ObjGenerationStamp() - 1;
  EXPECT_EQ(dispatch(b, &job), st::kStaleStamp);
  // The present stamp again, so that the refusals below come from the job itself.
  b.stamp = ObjGenerationStamp();
  JobDescription degraded = verifyJob(1);
  EXPECT_EQ(dispatch(b, &degraded), st::kBadParameter);
  EXPECT_EQ(dispatch(b, nullptr), op::kNoArgument);
  EXPECT_EQ(SchedUsedCount(), used);
}

TEST_F(Operations, RebuildJobsNeedADegradedArrayOnBothChecks) {
  // The job's own check and the family's agree: a rebuild is for an array
  // that has lost a member.
  JobDescription job{};
  job.type = 1;
  job.flags = kTaskCalendar | kTaskAtTimeCalendar;
  job.calendarTime = 1700000000 + 3600;
  // Member 1 is the mirror's absent drive.
  job.arguments[jobargs::kMember] = 1;
  job.arguments[jobargs::kRebuildEnable] = 1;
  EngineOperationBlock b{};
  b.operation = kOpSubmitJob;
  b.stamp = ObjGenerationStamp();
  bytes::putU16(job.arguments, jobargs::kArrayId, 0);  // optimal
  EXPECT_EQ(dispatch(b, &job), st::kBadParameter);
  bytes::putU16(job.arguments, jobargs::kArrayId, 1);  // degraded
  EXPECT_EQ(dispatch(b, &job), st::kOk);
  // The array is still degraded, but a member already being rebuilt makes the same job refused.
  CfgFindArray(0, 0, 1)->members[1].rebuilding = 1;
  EXPECT_EQ(dispatch(b, &job), st::kBadParameter);
}

TEST_F(Operations, AllTaskSlotsInUseRefuseAJob) {
  while (SchedAllocTask() != nullptr) {
  }
  JobDescription job = verifyJob(0);
  EngineOperationBlock b{};
  b.operation = kOpSubmitJob;
  b.stamp = ObjGenerationStamp();
  EXPECT_EQ(dispatch(b, &job), op::kNoTaskSlot);
  // Not even the validation command went out, so the lack of a slot is found before the family is
  // asked.
  EXPECT_TRUE(fixturefamily::Commands().empty());
}

TEST_F(Operations, TaskOperationsCheckTheTaskAndItsStamp) {
  JobDescription job = verifyJob(0);
  EngineOperationBlock submit{};
  submit.operation = kOpSubmitJob;
  submit.stamp = ObjGenerationStamp();
  ASSERT_EQ(dispatch(submit, &job), st::kOk);
  // The new priority, 8, sits at byte 4, and the event announces it as "HIGH".
  uint8_t priority[8] = {0, 0, 0, 0, 8};
  struct Row {
    uint16_t operation;
    uint32_t tag;
    bool staleStamp;
    uint32_t status;
  } rows[] = {
      {kOpChangePriority, 999, false, op::kNoTask},
      {kOpChangePriority, submit.taskTag, true, st::kStaleStamp},
      {kOpChangePriority, submit.taskTag, false, st::kOk},
      {kOpAbortTask, 999, false, op::kNoTask},
      {kOpAbortTask, submit.taskTag, false, st::kBadParameter},  // not running
      {kOpPercentComplete, submit.taskTag, false, op::kNoTask},  // not running
      {kOpDeleteTask, 999, false, op::kNoSuchTask},
      {kOpDeleteTask, submit.taskTag, false, st::kOk},
  };
  // The successful delete has to be the last row, as the others need the task. Tag 999 belongs to
  // no task.
  for (const Row& r : rows) {
    EngineOperationBlock b{};
    b.operation = r.operation;
    b.taskTag = r.tag;
    b.stamp = r.staleStamp ? ObjGenerationStamp() - 1 : ObjGenerationStamp();
    EXPECT_EQ(dispatch(b, priority), r.status) << r.operation << " " << r.tag;
  }
  EXPECT_EQ(SchedFindTaskByTag(submit.taskTag), nullptr);
  // Only the submission and the two accepted rows announce anything. The six refused rows add no
  // event.
  EXPECT_EQ(messages(), (std::vector<uint32_t>{32, 64, 34}));  // scheduled, priority of a verify, deleted
  EXPECT_EQ(textParameter(enginetest::events()[1], 1), "HIGH");
}

}  // namespace
