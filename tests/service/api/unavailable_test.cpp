/*
 * Pins the answers of calls that have no working implementation here: each returns or throws a
 * fixed status. One test goes through the families behind QbxStubAnswer, the other calls named
 * stubs directly, mostly with null arguments.
 */
#include <gtest/gtest.h>

#include "private_root.h"
#include "qbx_unavailable.h"

namespace {

// The throws field tells how the answer arrives, as a thrown status or as a return value.
struct StubCase {
  QbxStubFamily family;
  bool throws;
  QBX_STATUS answer;
};

TEST(UnavailableTest, EveryFamilyAnswersItsFixedValue) {
  testsupport::PrivateRoot root;
  const StubCase cases[] = {
      {QbxStubFamily::RemoteOperation, false, 514}, {QbxStubFamily::RemoteFib, false, 514},
      {QbxStubFamily::RemoteThrow, true, 514},      {QbxStubFamily::RemoteStorage, false, 66},
      {QbxStubFamily::SimulatorThrow, true, 514},   {QbxStubFamily::SimulatorReturn, false, 514},
      {QbxStubFamily::ClusterStep, false, 1},       {QbxStubFamily::LocalSynchFib, true, 66},
      {QbxStubFamily::LocalHostOperation, true, 514}, {QbxStubFamily::LocalHostQuery, false, 514},
      {QbxStubFamily::LocalFileSystemFact, false, 0},
  };
  for (const StubCase& c : cases) {
    QBX_STATUS got = QbxCatchStatus([&] { return QbxStubAnswer(c.family, kQbxModMisc, "probe"); });
    EXPECT_EQ(got, c.answer) << static_cast<int>(c.family);
    // QbxCatchStatus hides whether the status was thrown, so a second call checks the way it
    // arrives.
    if (c.throws) {
      EXPECT_THROW(QbxStubAnswer(c.family, kQbxModMisc, "probe"), QBX_STATUS);
    } else {
      EXPECT_NO_THROW(QbxStubAnswer(c.family, kQbxModMisc, "probe"));
    }
  }
}

TEST(UnavailableTest, NamedStubs) {
  testsupport::PrivateRoot root;
  EXPECT_EQ(SimIsPresent(), 0u);
  EXPECT_EQ(NetworkSendReceiveFib(nullptr, nullptr), 514u);
  EXPECT_EQ(NetworkRegisterOpenWithService(nullptr), 0u);
  EXPECT_EQ(ClusterLinkDiskSetToHost(nullptr), 1u);
  EXPECT_THROW(SimOpenAdapter(nullptr), QBX_STATUS);
  // Starting at 99 shows that the query writes 0 to its output even though it answers 514.
  uint32_t out = 99;
  EXPECT_EQ(qbos_HostCtrQuery(nullptr, 'L', &out), 514u);
  EXPECT_EQ(out, 0u);
  EXPECT_EQ(QbxCatchStatus([] { return qbos_HostCtrOp(nullptr, 'A'); }), 514u);
  EXPECT_EQ(QbxCatchStatus([] { return qbos_LocalSendReceiveSynchFib(nullptr, nullptr); }), 66u);
  EXPECT_EQ(qbos_IsCtrFtDiskMember(nullptr, 0), 0u);
}

}  // namespace
