// zelpd's server: it listens on one TCP address, logs clients in against
// the user file, carries their service calls to torvn through the local IPC
// client (one table, zelpd_requests.h), fans torvn's events out to the
// clients that asked for them, and relays reads and writes of the trees
// that clients serve to the client that owns each tree.
//
// Threads: the caller's thread accepts clients and keeps the link to torvn
// alive; each client has a reader thread (frames in, answers to relays) and
// a worker thread that carries out its requests in order, so a relay to the
// client itself never waits on its own reader; torvn's events arrive on the
// IPC client's receiver thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "zelpd_guesses.h"

namespace zelpd {

// What one client may hold of the daemon, so that no client locks others
// out: connections that have not logged in, guests from elsewhere and
// guests of trusted local processes each have their own bound, well below
// that of all sessions, so guests never fill the table for the full users;
// every session that stays silent is closed, and what a client has sent but
// not yet had carried out is bounded in bytes.
struct ServerLimits {
  size_t maxPending = 32;                    // connections not logged in; the oldest goes for a new one
  size_t maxGuests = 64;                     // guest sessions of peers that are not trusted
  size_t maxLocalGuests = 32;                // guest sessions of trusted local processes
  size_t maxSessions = 256;                  // all sessions
  int64_t loginTimeoutMs = 5000;             // a new connection's log-in (ms)
  int64_t idleTimeoutMs = 15 * 60 * 1000;    // a session that sends nothing (ms)
  int64_t ownerAnswerMs = 2000;              // a tree owner's answer to one request (ms)
  int64_t treeRequestMs = 5000;              // all owners asked for one tree request (ms)
  size_t maxServedNodes = 4096;              // distinct nodes one owner may name
  size_t maxQueuedBytes = 64 * 1024;         // a client's requests not yet carried out
  GuessLimits guesses;
};

struct ServerOptions {
  std::string address = "127.0.0.1";
  uint16_t port = 0;        // 0: kZelpDefaultPort
  std::string usersFile;    // resolved path of the user file
  ServerLimits limits;
};

// Runs until *stop becomes true. Returns 0 after an orderly stop, 1 when
// the address cannot be listened on. While it listens, the port is
// published in kZelpPortFile.
int RunServer(const ServerOptions& options, const std::atomic<bool>* stop);

}  // namespace zelpd
