// The signal facility of an interactive front end of the API: a table of
// signals with a handler and a re-arm mode each, dispatched by one general
// handler. The service never installs it (it has its own stop handler).
//
// The handler installed for the signals only records the signal; the
// front end's own thread then runs qbux_DispatchPendingSignals, which runs
// qbux_generalHandler for each recorded signal outside signal context.
#pragma once

#include <cstdint>

enum QBUX_SIG_MODE : uint32_t {
  QBUX_SIG_DEFAULT = 0,    // after the handler: restore the default and send the signal again
  QBUX_SIG_NO_CHANGE = 1,  // leave the general handler installed
  QBUX_SIG_GENERAL = 2,    // install the general handler again
};

using QbuxSignalHandler = void (*)();
using QbuxCallback = void (*)();

struct QbuxSignalRow {
  uint32_t signal;
  const char* name;
  QbuxSignalHandler handler;
  uint32_t mode;
};

// The rows, ended by a row with signal 0.
const QbuxSignalRow* qbux_SignalTable();
const char* qbux_SignalName(uint32_t signal);  // nullptr outside the table
const char* qbux_SignalModeName(uint32_t mode);

void QbxUxInitSignal(QbuxCallback cleanUp, QbuxCallback windowResize);
void qbux_InitSignal();
void QbxUxInitWindowResizeSignal();
// Runs the row of a signal: its handler, then its re-arm mode. A signal
// outside the table does nothing.
void qbux_generalHandler(int signal);
// Runs qbux_generalHandler for every signal recorded since the last call.
void qbux_DispatchPendingSignals();
void qbux_killAifThread(unsigned long threadId);

void qbux_catchKillAifThread();
void qbux_catchResetWindow();
void qbux_cleanUpCurses();
void qbux_catchLeftOverSignal(int signal);
