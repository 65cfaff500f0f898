// Client-library round trip against torvn versus a raw System V message
// ping-pong between two processes, both with 1936-byte records.
//   build/normal/bench/ipc_roundtrip_bench
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "clock.h"
#include "ipc_client.h"
#include "system_paths.h"

namespace {

constexpr long kStopType = 2;

// Raw baseline: a child echoes every message from one queue to another.
void BM_RawSysVPingPong(benchmark::State& state) {
  int request = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
  int reply = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
  pid_t child = fork();
  if (child == 0) {
    IpcMessage m;
    for (;;) {
      if (msgrcv(request, &m, sizeof m.record, 0, 0) < 0) _exit(1);
      if (m.type == kStopType) _exit(0);
      msgsnd(reply, &m, sizeof m.record, 0);
    }
  }
  IpcMessage m;
  std::memset(&m, 0, sizeof m);
  for (auto _ : state) {
    m.type = 1;
    msgsnd(request, &m, sizeof m.record, 0);
    msgrcv(reply, &m, sizeof m.record, 0, 0);
  }
  m.type = kStopType;
  msgsnd(request, &m, sizeof m.record, 0);
  waitpid(child, nullptr, 0);
  msgctl(request, IPC_RMID, nullptr);
  msgctl(reply, IPC_RMID, nullptr);
  state.SetItemsProcessed(state.iterations());
}

// One torvn for the whole run, in a private root.
struct Service {
  std::string root;
  pid_t pid = -1;

  Service() {
    char pattern[] = "/tmp/torvane-bench-XXXXXX";
    root = mkdtemp(pattern);
    std::filesystem::create_directories(root + "/etc");
    std::filesystem::copy_file(TORVN_MSG_SOURCE, root + "/TORVN.MSG");
    std::filesystem::copy_file(KYRRIN_MSG_SOURCE, root + "/KYRRIN.MSG");
    std::filesystem::copy_file(GKM_MSG_SOURCE, root + "/GKM.MSG");
    setenv(syspath::kRootVariable, root.c_str(), 1);
    pid = fork();
    if (pid == 0) {
      if (chdir(root.c_str()) != 0) _exit(1);
      execl(TORVN_PATH, TORVN_PATH, "F", static_cast<char*>(nullptr));
      _exit(1);
    }
    int64_t deadline = clk::monotonicMilliseconds() + 5000;
    while (IpcClientConnect(nullptr, nullptr) != kStatusSuccess && clk::monotonicMilliseconds() < deadline) {
      clk::sleepMilliseconds(20);
    }
    IpcClientDisconnect();
  }
  ~Service() {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::filesystem::remove_all(root);
  }
};

// The lightest request: a connect, which the service answers at once.
uint32_t connectPing() {
  IpcRequestRecord r;
  IpcClientPrepareRecord(&r, 0, REQ_CONNECT);
  return IpcClientTransact(&r, sizeof r);
}

Service& service() {
  static Service s;
  return s;
}

void BM_ClientRoundTrip(benchmark::State& state) {
  service();
  if (IpcClientConnect(nullptr, nullptr) != kStatusSuccess) {
    state.SkipWithError("no service");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(connectPing());
  }
  IpcClientDisconnect();
  state.SetItemsProcessed(state.iterations());
}

// Requests per second with several client processes at once; the time is
// the wall time from the common start until the last process is done.
void BM_ClientProcesses(benchmark::State& state) {
  service();
  const int processes = static_cast<int>(state.range(0));
  constexpr int kRequestsPerProcess = 2000;
  for (auto _ : state) {
    state.PauseTiming();
    int go[2];
    if (pipe(go) != 0) return;
    std::vector<pid_t> children;
    for (int i = 0; i < processes; ++i) {
      pid_t child = fork();
      if (child == 0) {
        close(go[1]);
        bool ok = IpcClientConnect(nullptr, nullptr) == kStatusSuccess;
        char c;
        if (read(go[0], &c, 1) < 0) _exit(1);
        for (int n = 0; ok && n < kRequestsPerProcess; ++n) {
          ok = connectPing() == kStatusSuccess;
        }
        IpcClientDisconnect();
        _exit(ok ? 0 : 1);
      }
      children.push_back(child);
    }
    clk::sleepMilliseconds(200);  // every child connected
    state.ResumeTiming();
    close(go[0]);
    close(go[1]);  // releases them all
    int failed = 0;
    for (pid_t child : children) {
      int status = 0;
      waitpid(child, &status, 0);
      failed += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    if (failed != 0) state.SkipWithError("a client process failed");
  }
  state.SetItemsProcessed(state.iterations() * processes * kRequestsPerProcess);
}

}  // namespace

BENCHMARK(BM_RawSysVPingPong)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ClientRoundTrip)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ClientProcesses)->Arg(1)->Arg(8)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
