// Cost of the service log per record (append, read by number) and of a
// client's walk of 10,000 published objects through the client library
// against a serving process.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "byte_fields.h"
#include "ipc_client.h"
#include "ipc_server.h"
#include "object_manager.h"
#include "service_log.h"

namespace {

constexpr int kPublishedObjects = 10000;
constexpr int kLogRecords = 2000;

// A private root for the whole run, removed at exit.
struct BenchRoot {
  std::string dir;
  BenchRoot() {
    char pattern[] = "/tmp/torvane-bench-XXXXXX";
    dir = mkdtemp(pattern);
    std::filesystem::create_directories(dir + "/etc");
    std::filesystem::create_directories(dir + "/srv");
    // A forked child inherits the environment, so the server that BM_ClientWalk starts works below
    // the same root as its client.
    setenv("TORVANE_ROOT", dir.c_str(), 1);
  }
  ~BenchRoot() {
    // The error_code overload reports a failed removal through ec instead of throwing out of a
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};
// Built on the first call and destroyed at normal process exit, so the benchmarks share one
// directory.
BenchRoot& root() {
  static BenchRoot r;
  return r;
}

EVMSG logEvent() {
  EVMSG e{};
  e.eventType = 6;
  e.severity = 3;
  bytes::putText(e.source, sizeof e.source, "Server");
  bytes::putText(e.catalog, sizeof e.catalog, "TORVN.MSG");
  e.messageNumber = 74;
  return e;
}

// Deletes torvn.log before configuring and opening the log, so records of an earlier benchmark or
// iteration do not carry over. On the first call there is no file, and remove then just returns
// false.
void freshLog(uint32_t maxBytes) {
  const std::string dir = root().dir + "/srv/";
  std::filesystem::remove(dir + "torvn.log");
  ServiceLogConfigure(dir, "bench", maxBytes);
  OpenServiceLog();
}

void BM_LogAppend(benchmark::State& state) {
  freshLog(10u * 1048576u);
  const EVMSG e = logEvent();
  for (auto _ : state) {
    for (int i = 0; i < kLogRecords; ++i) LogServiceEvent(e);
    // The log is replaced off the clock, so an iteration's time covers its 2000 appends alone; the
    // rate below multiplies by the same 2000.
    state.PauseTiming();
    freshLog(10u * 1048576u);
    state.ResumeTiming();
  }
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kLogRecords,
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LogAppend)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LogReadByNumber(benchmark::State& state) {
  freshLog(10u * 1048576u);
  const EVMSG e = logEvent();
  for (int i = 0; i < kLogRecords; ++i) LogServiceEvent(e);
  UISERVERLOG r;
  uint32_t n = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ReadServiceLogRecord(kLogByNumber, n, &r));
    // Cycles through 1 to 2000: 1999 gives 2000, then 2000 % 2000 + 1 gives 1 again.
    n = n % kLogRecords + 1;
  }
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LogReadByNumber)->UseRealTime();

// Callback handed to ObjCreatePhysicalObject for each object. It fills a record only when given
// one, and returns 0 either way.
uint32_t info(ComponentRecord* r, uint32_t type, void*, uint32_t handle) {
  if (r != nullptr) {
    std::memset(r, 0, sizeof *r);
    r->type = static_cast<uint16_t>(type);
    bytes::putU32(r, 10, handle);
  }
  return 0;
}

volatile sig_atomic_t gStop = 0;
void onTerm(int) { gStop = 1; }
bool stopAsked() { return gStop != 0; }

// The serving side: publishes the objects and answers requests until told
// to stop, then removes its IPC objects.
[[noreturn]] void serve() {
  // Installed before any IPC object exists, so that a SIGTERM during the publishing only sets the
  // flag; the loop below then ends and IpcDestroy still runs.
  signal(SIGTERM, onTerm);
  IpcSharedHeader* header = nullptr;
  if (IpcCreate(&header) != 0) _exit(1);
  ObjManagerStart();
  const uint32_t owner = ObjNewOwnerId();
  uint8_t key[kObjKeyBytes] = {};
  for (int i = 0; i < kPublishedObjects; ++i) {
    // The index in the first bytes keeps the 10,000 keys distinct; the other bytes stay zero.
    bytes::putU32(key, 0, static_cast<uint32_t>(i));
    ObjCreatePhysicalObject(info, 0, kObjDevice, key, sizeof key, nullptr, owner, nullptr);
  }
  SvcLeaveBusy();
  while (!stopAsked()) IpcServeRequests(header, 1, stopAsked);
  IpcDestroy(header);
  // Skips static destructors: a normal exit would run the copied BenchRoot's destructor and delete
  // the directory the parent still uses.
  _exit(0);
}

void BM_ClientWalk(benchmark::State& state) {
  // Must come before the fork, so that both processes share one root.
  root();
  pid_t server = fork();
  if (server == 0) serve();
  uint16_t major = 0, minor = 0;
  bool connected = false;
  // Waits for the server to publish and answer: up to 500 tries with 10 ms pauses, about five
  // seconds plus the calls themselves.
  for (int tries = 0; tries < 500 && !connected; ++tries) {
    connected = IpcClientConnect(&major, &minor) == 0;
    if (!connected) usleep(10000);
  }
  if (!connected) {
    state.SkipWithError("no serving process");
  } else {
    uint8_t record[kComponentRecordSize];
    int64_t objects = 0;
    for (auto _ : state) {
      uint32_t cursor = 0;
      for (;;) {
        // The record carries both request and answer, so it is cleared and its field at offset 6
        // set again before every step. Any nonzero status ends the walk.
        std::memset(record, 0, sizeof record);
        bytes::putU32(record, 6, 0xffffffff);
        if (IpcGetNextPhysicalComponent(2, &cursor, record) != 0) break;
        ++objects;
      }
    }
    state.counters["objects/s"] = benchmark::Counter(static_cast<double>(objects), benchmark::Counter::kIsRate);
    IpcClientDisconnect();
  }
  // Reached with or without a connection, so the server is stopped and reaped on both paths.
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
}
BENCHMARK(BM_ClientWalk)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
