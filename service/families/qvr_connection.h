// The service's side of the engine-process boundary: finding the engine
// program and its settings file, telling whether an engine runs, starting
// it, and the queue and shared-segment exchange of control and command
// messages. Main thread only; the state is process-wide.
#pragma once

#include <cstdint>
#include <string>

#include "qvr_transfer_buffer.h"

// Connection statuses.
enum QvrConnectionStatus : uint32_t {
  kQvrNotConnected = 0x80000500,     // no queue at connect or disconnect
  kQvrNoQueue = 0x80000501,          // no queue when a command is sent
  kQvrEngineGone = 0x80000502,       // the engine's pid no longer exists
  kQvrSegmentFailed = 0x80000503,    // the shared segment could not be made
  kQvrSendFailed = 0x80000504,       // the command message was not sent
  kQvrReplyTimedOut = 0x80000505,    // no reply within the bound
  kQvrReceiveFailed = 0x80000507,    // the reply could not be received or was refused
};

// Result of a control exchange whose reply did not come in time (EINTR).
constexpr int kQvrControlTimedOut = 4;
// Seconds a control exchange waits for its reply.
constexpr int kQvrControlSeconds = 2;
// Bound on a command whose caller gives no time-out (0 seconds): an engine
// that stops answering in the middle of a command must not hold the
// service's main thread; it is given up once this much went by (ms).
constexpr int64_t kQvrCommandWaitMs = 2000;
// Longest wait for the started engine's first process to go to the
// background (ms).
constexpr int64_t kQvrStartReapMs = 10000;
// Rounds of one second in which a started engine must open its queue.
constexpr int kQvrStartQueueRounds = 10;

// Access modes of QvrFindFile (those of access(2)).
constexpr int kQvrFindExecute = 1;
constexpr int kQvrFindReadWrite = 6;

// Looks a file up along the trusted search path: the name's own folder,
// the service program's own folder, the installation folders and the
// folders of QVRPATH. A candidate must be a regular file that the mode
// allows, owned by root or the service's user and not writable by others;
// a program (kQvrFindExecute) must not be a link nor writable by its group
// either, and every folder on its path must be safe. "" when none is found.
std::string QvrFindFile(const std::string& name, int mode);
// The folders QvrFindFile searches, in order (before the name's own one).
std::string QvrSearchPath();
bool QvrEngineProgramPresent();
std::string QvrEventLogIniPath();

// Control exchange with the engine: 0, the errno of the failed receive
// (kQvrControlTimedOut when no reply came, 43 when the queue was removed),
// or 1 when the message could not be sent.
int QvrSendControl(long receiverType, int queue, uint32_t code, int seconds);
// Opens the engine's queue and pings it; -1 when there is none, it is not
// ours, or no engine answers (then it is removed when removeIfDead is set).
int QvrOpenEngineQueue(long receiverType, bool removeIfDead, int seconds);

// Connects to the engine, starting the engine program when none answers.
uint32_t QvrEngineConnect();
// The same without starting one (the command tool).
uint32_t QvrEngineConnectRunning();
uint32_t QvrEngineDisconnect();
bool QvrEngineAlive();

// An engine that let a command time out is given up: every command is
// refused at once with kQvrEngineGone, as for an engine that died, until
// it answers again.
bool QvrEngineGivenUp();
// Seeks a given-up engine without waiting: true once it answered the ping
// this sends (the command exchange is open again), false while it keeps
// silent.
bool QvrEngineAnswersAgain();
// Forgets the engine and its queue, so that the next connect looks for an
// engine anew (one that died leaves its queue behind).
void QvrConnectionForget();

// One command exchange: the request buffer goes out, the reply comes back
// into the reply buffer. The engine's result, or a connection status.
// seconds 0 waits kQvrCommandWaitMs.
uint32_t QvrSendCommand(uint32_t handle, uint32_t command, uint32_t tag, QvrTransferBuffer* reply,
                        QvrTransferBuffer* request, int seconds);

void* QvrAllocSharedSegment(uint32_t requestCapacity, uint32_t replyCapacity);
void QvrReleaseSharedSegment();

// What the connection knows, for tests and diagnostics.
struct QvrConnectionState {
  int queue;
  int enginepid;
  int segment;
  uint32_t requestCapacity;
  uint32_t replyCapacity;
  uint32_t replyOffset;
};
QvrConnectionState QvrConnectionSnapshot();
// Forgets the queue, the engine and the looked-up program (tests; a fresh
// process starts this way).
void QvrConnectionReset();
