// The status refresh of a model of 500 disks (torvn_test on a fixture,
// zelpd on loopback, the handler in this process) next to the four list
// loads alone that the refresh reads, in the same run. The ratio counter is
// the refresh over the loads.
//   build/normal/bench/tvm_refresh_bench
#include <benchmark/benchmark.h>

#include <string>

#include "clock.h"
#include "intra-process-mutex.h"
#include "ipc_client.h"
#include "kest-model.h"
#include "tvm-handler.h"
#include "zelp_stack.h"

namespace {

constexpr int kDisks = 500;

// One adapter, four channels, disks on every target and LUN until there
// are 500, and an array over the first four.
std::string fixture() {
  std::string text = "adapter Bench channels=4\n";
  int disks = 0;
  for (int c = 0; c < 4 && disks < kDisks; ++c)
    for (int t = 0; t < 16 && disks < kDisks; ++t)
      for (int l = 0; l < 8 && disks < kDisks; ++l, ++disks)
        text += "  drive " + std::to_string(c) + ":" + std::to_string(t) + ":" + std::to_string(l) + " state=1\n";
  text += "  array 0 name=bench raid=raid5 members=0:0:0,0:0:1,0:0:2,0:0:3\n";
  return text;
}

struct Session {
  testsupport::PrivateRoot root;
  zelptest::ZelpStack stack{root};
  KestManager_C manager;
  KestTvmHandler_C* handler = new KestTvmHandler_C(TORVN_EVENT_DB);
  bool ready = false;

  Session() {
    manager.Attach(handler);
    ready = stack.StartTorvn(fixture()) && stack.StartZelpd() &&
            manager.Connect("127.0.0.1", zelptest::kGuestUser, zelptest::kGuestPassword, stack.Port(),
                            KEST_TRANSPORT_DEFAULT, KEST_ACCESS_DEFAULT) == KEST_CONNECT_OK;
  }
  ~Session() { IpcClientDisconnect(); }

  void refresh() { manager.CurrentSystem_P()->UpdateStatus(); }
  void loads() {
    MutexGrabber_C lock(handler->Lock());
    TVMConnection& c = handler->Connection();
    c.GetPhysicalComponents();
    c.GetPhysicalConnections();
    c.GetLogicalComponents();
    c.GetLogicalConnections();
  }
};

Session& session() {
  static Session s;  // one pair of programs for the whole run, stopped at exit
  return s;
}

void BM_Refresh(benchmark::State& state) {
  Session& s = session();
  if (!s.ready) return state.SkipWithError("torvn_test and zelpd did not start");
  for (auto _ : state) s.refresh();
}

void BM_ListLoads(benchmark::State& state) {
  Session& s = session();
  if (!s.ready) return state.SkipWithError("torvn_test and zelpd did not start");
  for (auto _ : state) s.loads();
}

// Both alternately, so that both see the same machine load.
void BM_RefreshRatio(benchmark::State& state) {
  Session& s = session();
  if (!s.ready) return state.SkipWithError("torvn_test and zelpd did not start");
  int64_t refreshUs = 0, loadsUs = 0;
  for (auto _ : state) {
    const int64_t t0 = clk::nowMicroseconds();
    s.refresh();
    const int64_t t1 = clk::nowMicroseconds();
    s.loads();
    const int64_t t2 = clk::nowMicroseconds();
    refreshUs += t1 - t0;
    loadsUs += t2 - t1;
  }
  state.counters["refresh_ms"] =
      benchmark::Counter(static_cast<double>(refreshUs) / 1000, benchmark::Counter::kAvgIterations);
  state.counters["loads_ms"] = benchmark::Counter(static_cast<double>(loadsUs) / 1000, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = loadsUs > 0 ? static_cast<double>(refreshUs) / static_cast<double>(loadsUs) : 0.0;
}

BENCHMARK(BM_ListLoads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Refresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshRatio)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
