/*
 * Checks the signal table and the two-step delivery, in which a handler only records a signal and
 * the callback runs later, when the caller dispatches.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include "os/qbux_signals.h"
#include "private_root.h"

namespace {

int resizes = 0;
int cleanUps = 0;
void onResize() { ++resizes; }
void onCleanUp() { ++cleanUps; }

TEST(SignalsTest, TableRowsAndNames) {
  EXPECT_STREQ(qbux_SignalName(SIGHUP), "SIGHUP");
  EXPECT_STREQ(qbux_SignalName(SIGPWR), "SIGPWR");
  EXPECT_EQ(qbux_SignalName(SIGUSR1), nullptr);
  int rows = 0;
  // The row with signal 0 ends the table and is not counted.
  for (const QbuxSignalRow* row = qbux_SignalTable(); row->signal != 0; ++row) ++rows;
  EXPECT_EQ(rows, 12);
}

TEST(SignalsTest, RecordedSignalsAreDispatchedOnTheCallersThread) {
  testsupport::PrivateRoot root;
  QbxUxInitSignal(onCleanUp, onResize);
  raise(SIGWINCH);
  EXPECT_EQ(resizes, 0) << "the handler only records";
  qbux_DispatchPendingSignals();
  EXPECT_EQ(resizes, 1);
  raise(SIGWINCH);  // re-armed by the GENERAL mode
  qbux_DispatchPendingSignals();
  EXPECT_EQ(resizes, 2);
  qbux_generalHandler(SIGUSR2);  // outside the table: nothing
  qbux_catchLeftOverSignal(SIGUSR2);
  EXPECT_EQ(cleanUps, 1);
  // Puts the default actions back, so that later tests in this process do not run with these
  // handlers.
  for (const QbuxSignalRow* row = qbux_SignalTable(); row->signal != 0; ++row) signal(row->signal, SIG_DFL);
}

}  // namespace
