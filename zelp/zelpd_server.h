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

#include <csignal>
#include <cstdint>
#include <string>

namespace zelpd {

struct ServerOptions {
  std::string address = "127.0.0.1";
  uint16_t port = 0;        // 0: kZelpDefaultPort
  std::string usersFile;    // resolved path of the user file
};

// Runs until *stop becomes non-zero. Returns 0 after an orderly stop, 1 when
// the address cannot be listened on. While it listens, the port is
// published in kZelpPortFile.
int RunServer(const ServerOptions& options, volatile sig_atomic_t* stop);

}  // namespace zelpd
