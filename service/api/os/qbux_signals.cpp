#include "os/qbux_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "os/qbos_trace.h"

namespace {

const QbuxSignalRow kSignals[] = {
    {SIGHUP, "SIGHUP", qbux_catchKillAifThread, QBUX_SIG_GENERAL},
    {SIGWINCH, "SIGWINCH", qbux_catchResetWindow, QBUX_SIG_GENERAL},
    {SIGINT, "SIGINT", qbux_cleanUpCurses, QBUX_SIG_DEFAULT},
    {SIGABRT, "SIGABRT", qbux_cleanUpCurses, QBUX_SIG_DEFAULT},
    {SIGBUS, "SIGBUS", qbux_cleanUpCurses, QBUX_SIG_DEFAULT},
    {SIGFPE, "SIGFPE", qbux_cleanUpCurses, QBUX_SIG_DEFAULT},
    {SIGSEGV, "SIGSEGV", qbux_cleanUpCurses, QBUX_SIG_DEFAULT},
    {SIGTERM, "SIGTERM", qbux_cleanUpCurses, QBUX_SIG_DEFAULT},
    {SIGSTKFLT, "SIGSTKFLT", qbux_cleanUpCurses, QBUX_SIG_DEFAULT},
    {SIGXCPU, "SIGXCPU", nullptr, QBUX_SIG_NO_CHANGE},
    {SIGXFSZ, "SIGXFSZ", nullptr, QBUX_SIG_NO_CHANGE},
    {SIGPWR, "SIGPWR", qbux_cleanUpCurses, QBUX_SIG_DEFAULT},
    {0, nullptr, nullptr, 0},
};

const char* const kModeNames[] = {"DEFAULT", "NO_CHANGE", "GENERAL"};

std::atomic<QbuxCallback> cleanUpCallback{nullptr};
std::atomic<QbuxCallback> resizeCallback{nullptr};

// Signals recorded by the installed handler, one bit per signal number.
std::atomic<uint64_t> pendingSignals{0};

void recordSignal(int signal) {
  if (signal > 0 && signal < 64) pendingSignals.fetch_or(1ull << signal);
}

const QbuxSignalRow* findRow(uint32_t signal) {
  for (const QbuxSignalRow* row = kSignals; row->signal != 0; ++row) {
    if (row->signal == signal) return row;
  }
  return nullptr;
}

void installRecorder(int signal) {
  struct sigaction action {};
  action.sa_handler = recordSignal;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

}  // namespace

const QbuxSignalRow* qbux_SignalTable() { return kSignals; }

const char* qbux_SignalName(uint32_t signal) {
  const QbuxSignalRow* row = findRow(signal);
  return row != nullptr ? row->name : nullptr;
}

const char* qbux_SignalModeName(uint32_t mode) { return mode < 3 ? kModeNames[mode] : "unknown"; }

void QbxUxInitSignal(QbuxCallback cleanUp, QbuxCallback windowResize) {
  cleanUpCallback = cleanUp;
  resizeCallback = windowResize;
  qbux_InitSignal();
}

void qbux_InitSignal() {
  for (const QbuxSignalRow* row = kSignals; row->signal != 0; ++row) {
    qbos_Trace(QBX_TRC_SIGNAL, 4, "-- qbux_InitSignal[%2d:%8.8s:%8.8s:0x%08lx]\n", row->signal, row->name,
               qbux_SignalModeName(row->mode), reinterpret_cast<unsigned long>(row->handler));
    installRecorder(static_cast<int>(row->signal));
  }
}

void QbxUxInitWindowResizeSignal() {
  qbos_Trace(QBX_TRC_SIGNAL, 4, "-- QbxUxInitWindowResizeSignal[%d:%s]: QBUX_SIG_RESIZE_WINDOW\n", SIGWINCH, "SIGWINCH");
  installRecorder(SIGWINCH);
}

void qbux_generalHandler(int signal) {
  const QbuxSignalRow* row = findRow(static_cast<uint32_t>(signal));
  if (row == nullptr) return;
  qbos_Trace(QBX_TRC_SIGNAL, 4, "-- qbux_generalHandler[%d:%s]\n", signal, row->name);
  if (row->handler != nullptr) row->handler();
  switch (row->mode) {
    case QBUX_SIG_DEFAULT:
      qbos_Trace(QBX_TRC_SIGNAL, 4, "-- qbux_generalHandler: (%s) reset handler SIG_DFL\n", row->name);
      ::signal(signal, SIG_DFL);
      qbos_Trace(QBX_TRC_SIGNAL, 4, "-- qbux_generalHandler: (%s) resend the signal with kill\n", row->name);
      kill(getpid(), signal);
      break;
    case QBUX_SIG_GENERAL:
      qbos_Trace(QBX_TRC_SIGNAL, 4, "-- qbux_generalHandler: (%s) reset handler to GENERAL\n", row->name);
      installRecorder(signal);
      break;
    default:
      break;
  }
}

void qbux_DispatchPendingSignals() {
  uint64_t pending = pendingSignals.exchange(0);
  for (int signal = 1; signal < 64; ++signal) {
    if ((pending >> signal) & 1u) qbux_generalHandler(signal);
  }
}

void qbux_killAifThread(unsigned long threadId) { pthread_kill(static_cast<pthread_t>(threadId), SIGHUP); }

void qbux_catchKillAifThread() { qbos_Trace(QBX_TRC_SIGNAL, 4, "<> qbux_catchKillAifThread: received signal\n"); }

void qbux_catchResetWindow() {
  QbuxCallback callback = resizeCallback.load();
  if (callback != nullptr) callback();
}

void qbux_cleanUpCurses() {
  QbuxCallback callback = cleanUpCallback.load();
  if (callback != nullptr) callback();
}

void qbux_catchLeftOverSignal(int signal) {
  const char* name = qbux_SignalName(static_cast<uint32_t>(signal));
  qbos_Trace(QBX_TRC_SIGNAL, 4, "<> qbux_catchLeftOverSignal: received signal[%d:%s]\n", signal,
             name != nullptr ? name : "unknown");
  qbux_cleanUpCurses();
}
