// A client waits for its reply in a blocking receive on its reply queue,
// woken the moment the reply is sent, neither polling nor spinning. A
// thread of the library bounds that wait: while a wait goes on it looks
// every kIpcWatchPeriodMs, and once the wait's deadline has passed or the
// service's process is gone it puts a wake-up message of its own type into
// the reply queue. It sleeps for good kIpcWatchIdleMs after the last wait,
// until the next one. The calls come from one transaction at a time.
#pragma once

#include <cstdint>

// Type of the wake-up message; replies have type 1.
constexpr long kIpcWakeMessageType = 2;
// How often a wait is looked at, and how long the thread stays ready after
// the last wait (ms).
constexpr int64_t kIpcWatchPeriodMs = 100;
constexpr int64_t kIpcWatchIdleMs = 2000;

// A wait on queue begins; false when no thread can watch it (the caller
// then must not block).
bool IpcReplyWatchBegin(int queue, uint32_t serverPid, int64_t deadlineMs);
// Whether this wait was woken, so that a wake-up message received means
// that the wait is over (not one sent for an earlier wait).
bool IpcReplyWatchWoken();
void IpcReplyWatchEnd();
