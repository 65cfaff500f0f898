// One engine command through the engine I/O object against a running
// qvreng, next to a raw System V message ping-pong of the same 32-byte
// messages between two processes. The engine benchmark reports its time
// per round trip as a ratio ("vs_raw") to the ping-pong measured in the
// same run.
//   build/normal/bench/qvr_roundtrip_bench
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "clock.h"
#include "qvr_commands.h"
#include "qvr_connection.h"
#include "qvr_engine_io.h"
#include "system_paths.h"

namespace {

constexpr long kStopType = 2;
constexpr int kBaselineRounds = 20000;

// Nanoseconds per raw round trip over `rounds` exchanges.
double rawPingPong(int rounds) {
  int request = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
  int reply = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
  pid_t child = fork();
  if (child == 0) {
    QvrEngineMessage m;
    for (;;) {
      if (msgrcv(request, &m, kQvrMessageBodyBytes, 0, 0) < 0) _exit(1);
      if (m.type == kStopType) _exit(0);
      msgsnd(reply, &m, kQvrMessageBodyBytes, 0);
    }
  }
  QvrEngineMessage m {};
  int64_t start = clk::nowMicroseconds();
  for (int i = 0; i < rounds; ++i) {
    m.type = 1;
    msgsnd(request, &m, kQvrMessageBodyBytes, 0);
    msgrcv(reply, &m, kQvrMessageBodyBytes, 0, 0);
  }
  double ns = (clk::nowMicroseconds() - start) * 1000.0 / rounds;
  m.type = kStopType;
  msgsnd(request, &m, kQvrMessageBodyBytes, 0);
  waitpid(child, nullptr, 0);
  msgctl(request, IPC_RMID, nullptr);
  msgctl(reply, IPC_RMID, nullptr);
  return ns;
}

void BM_RawSysVPingPong(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(rawPingPong(1000));
  state.SetItemsProcessed(state.iterations() * 1000);
}

// One engine for the whole run, below a private root.
struct Engine {
  std::string root;
  pid_t pid = -1;

  Engine() {
    char pattern[] = "/tmp/torvane-bench-XXXXXX";
    root = mkdtemp(pattern);
    std::filesystem::create_directories(root + "/tmp");
    std::ofstream(root + "/engine.scn") << "engine\n  controller ctl0\n    disk 0:0:0\n";
    setenv(syspath::kRootVariable, root.c_str(), 1);
    setenv("TORVANE_SCENARIO", (root + "/engine.scn").c_str(), 1);
    std::string folder = QVRENG_PATH;
    setenv("QVRPATH", folder.substr(0, folder.rfind('/')).c_str(), 1);
    pid = fork();
    if (pid == 0) {
      execl(QVRENG_PATH, QVRENG_PATH, "-f", static_cast<char*>(nullptr));
      _exit(1);
    }
    int64_t deadline = clk::monotonicMilliseconds() + 5000;
    while (msgget(QvrEngineQueueKey(), 0) < 0 && clk::monotonicMilliseconds() < deadline) clk::sleepMilliseconds(10);
  }
  ~Engine() {
    QvrEngineDisconnect();
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::filesystem::remove_all(root);
  }
};

Engine& engine() {
  static Engine e;
  return e;
}

void BM_EngineCommandRoundTrip(benchmark::State& state) {
  engine();
  if (QvrEngineConnect() != 0) {
    state.SkipWithError("no engine");
    return;
  }
  QVR_EngineIO_C& io = QvrEngine();
  double baseline = rawPingPong(kBaselineRounds);
  int64_t start = clk::nowMicroseconds();
  for (auto _ : state) {
    io.request();
    benchmark::DoNotOptimize(io.Send(kQvrCmdStamp, 0));
  }
  double ns = (clk::nowMicroseconds() - start) * 1000.0 / static_cast<double>(state.iterations());
  state.counters["vs_raw"] = ns / baseline;
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_RawSysVPingPong)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_EngineCommandRoundTrip)->Repetitions(3)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
