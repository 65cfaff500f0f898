// The wrapper table is the test table: every judged row is answered by the
// simulated adapter with each of its CT statuses of success and with one
// other, and must give success or its mapped status, with the partition
// cache marked stale exactly when the row says.
#include <gtest/gtest.h>

#include "storage_fixture.h"

namespace apitest {
namespace {

using namespace qbx;

constexpr const char kOneDisk[] = "array-adapter mxe0\n  disk 0:0:0 size=1G\n";
// Rows that list no failures are tested with this value, which must then lead to their otherwise
// status.
constexpr uint32_t kUnlisted = 9999;  // a CT status no row lists

class WrapperTableTest : public StorageTest {
 protected:
  void SetUp() override { open(kOneDisk); }

  // Queues one answer for the next request with this code. Each call must be followed by exactly
  // one such request, or the answer stays queued for a later check.
  void answerOnce(uint32_t code, uint32_t status) {
    sim::SimCtFault fault;
    fault.code = code;
    fault.overrideStatus = true;
    fault.status = status;
    fault.remaining = 1;
    adapter().addCtFault(fault);
  }

  // Runs the row against the given answer: its status (thrown or
  // returned) and whether the configuration was marked changed.
  std::pair<QBX_STATUS, bool> run(const CtWrapperRow& row, uint32_t answer) {
    answerOnce(row.code, answer);
    // The counter is read before the call because only its movement tells whether this row marked
    // the cache stale; earlier rows have already raised it.
    uint32_t before = context_->configChanges.load();
    CtCall call;
    // A thrown status comes back as a plain value here, so rows that throw and rows that return
    // are compared in the same way.
    QBX_STATUS status = QbxCatchStatus([&] { return CT_RunWrapper(context_, row, call); });
    return {status, context_->configChanges.load() != before};
  }
};

TEST_F(WrapperTableTest, EveryJudgedRowMapsItsAnswers) {
  int judged = 0;
  for (uint32_t id = 0; id < CTW_COUNT; ++id) {
    const CtWrapperRow& row = CT_WrapperRow(static_cast<CtWrapper>(id));
    SCOPED_TRACE(row.name);
    if (row.judge == CtJudge::Expect) {
      for (int i = 0; i < row.success.count; ++i) {
        auto [status, changed] = run(row, row.success.items[i].ct);
        EXPECT_EQ(status, QBX_STS_OK) << "answer " << row.success.items[i].ct;
        EXPECT_EQ(changed, row.success.items[i].changed) << "answer " << row.success.items[i].ct;
      }
      // A listed failure must give its own status. Without a list the answer is 9999 and the row's
      // otherwise status is expected.
      uint32_t other = row.failures.count > 0 ? row.failures.items[0].ct : kUnlisted;
      QBX_STATUS mapped = row.failures.count > 0 ? row.failures.items[0].status : row.otherwise;
      auto [status, changed] = run(row, other);
      EXPECT_EQ(status, mapped) << "answer " << other;
      EXPECT_FALSE(changed) << "a failure leaves the cache";
      ++judged;
    } else if (row.judge == CtJudge::Except) {
      // An Except row succeeds on whatever it does not list. Its first failure is read without
      // looking at the count, so such a row must list at least one.
      EXPECT_EQ(run(row, kUnlisted).first, QBX_STS_OK);
      EXPECT_EQ(run(row, row.failures.items[0].ct).first, row.failures.items[0].status);
      ++judged;
    } else if (row.judge == CtJudge::Always) {
      // Only the change mark is checked for these rows, not the status, and they do not add to
      // judged.
      EXPECT_TRUE(run(row, kUnlisted).second) << "changed whatever the answer";
    }
  }
  // Keeps the test from passing silently if the rows lose their judge values and the branches
  // above are skipped.
  EXPECT_GT(judged, 60);
}

// Both wrappers meet the same failed send: the first throws the general ioctl status, the second
// turns it into 469.
TEST_F(WrapperTableTest, AFailedSendIsThrownOrBecomesTheRowsOwnStatus) {
  std::string reply;
  ASSERT_TRUE(port_->machine().command("fail mxe0 request=SENDFIB command=500 count=1", reply)) << reply;
  EXPECT_EQ(QbxCatchStatus([&]() -> QBX_STATUS {
              CT_Unmirror(context_, 3);
              return QBX_STS_OK;
            }),
            QBX_STS_UX_IOCTL_FAILED);
  // The first failure was armed with count=1 and is spent, so it has to be armed again.
  ASSERT_TRUE(port_->machine().command("fail mxe0 request=SENDFIB command=500 count=1", reply)) << reply;
  EXPECT_EQ(QbxCatchStatus([&]() -> QBX_STATUS {
              CT_SetFailoverOption(context_, 1);
              return QBX_STS_OK;
            }),
            469u);
}

TEST_F(WrapperTableTest, WrappersThatComputeTheirAnswer) {
  // The two answers sit on either side of the limit: 65535 still means 128, and 65536 is the first
  // to give 256.
  struct Case {
    uint32_t answer;
    uint32_t coreSize;
  } sizes[] = {{65535, 128}, {65536, 256}};
  for (const Case& c : sizes) {
    answerOnce(CT_GET_CORE_SIZE, c.answer);
    EXPECT_EQ(CT_GetCoreSize(context_), c.coreSize) << c.answer;
  }
  // 336 is the answer that gives 0, and its neighbour 335 gives 1.
  answerOnce(CT_QUERY_COMMAND_174, 336);
  EXPECT_EQ(CT_QueryCommand174(context_, 0), 0u);
  answerOnce(CT_QUERY_COMMAND_174, 335);
  EXPECT_EQ(CT_QueryCommand174(context_, 0), 1u);
}

TEST_F(WrapperTableTest, TheReadWriteNoticeGoesOncePerReadWriteContext) {
  adapter().clearRequests();
  CT_OpenReadWrite(context_);
  CT_OpenReadWrite(context_);
  EXPECT_EQ(sent(CT_OPEN_READ_WRITE).size(), 1u);
  QbxCloseAdapter(handle_);
  ASSERT_EQ(openAdapter("mxe0", QBX_ACC_READ_ONLY, &handle_), QBX_STS_OK);
  // The old context went with the closed handle, so it must be looked up again before use.
  context_ = QbxLookupHandle(handle_);
  // Clearing after the reopen keeps requests of the opening itself out of the count.
  adapter().clearRequests();
  CT_OpenReadWrite(context_);
  EXPECT_TRUE(sent(CT_OPEN_READ_WRITE).empty());
}

}  // namespace
}  // namespace apitest
