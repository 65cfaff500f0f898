#include "service_main.h"

#include <signal.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clock.h"
#include "os/driver_port.h"
#include "eng_operations.h"
#include "family_services.h"
#include "family_table.h"
#include "ipc_client.h"
#include "ipc_server.h"
#include "os_services.h"
#include "object_manager.h"
#include "service_config.h"
#include "service_state.h"
#include "service_status.h"

namespace {

constexpr uint8_t kSeverityWarning = 2;
constexpr uint8_t kSeverityInfo = 3;
constexpr uint8_t kCategorySystem = 6;
constexpr uint32_t kMsgServiceStarted = 74;
constexpr uint32_t kMsgServiceStopping = 75;
constexpr uint32_t kMsgConfigUnreadable = 80;
constexpr uint32_t kMsgAdapterCounts = 125;
constexpr uint16_t kStoppingEventCode = 39;
// Object types met on the physical walk.
constexpr uint16_t kTypeAdapter = 2;
constexpr uint16_t kTypeChannel = 3;
constexpr uint16_t kTypeDevice = 4;

struct ServiceState {
  ServiceOptions options;
  char hostName[kIdentityTextSize] = "Unknown";
  uint8_t osType = 0;
  uint32_t startTime = 0;
  IpcSharedHeader* header = nullptr;
  bool stopping = false;
  bool quit = false;
};

ServiceState state;
// The handler may run on any thread of the service that does not block the
// signal (the simulation's control channel, say), not only on the main one.
std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "a flag a signal handler may set");

// Only records the signal; the main thread runs the stop.
void ServiceSignalHandler(int signo) { stopSignal.store(signo); }

bool stopRequested() { return stopSignal.load() != 0; }

void fail(int code, const char* format) {
  std::printf(format, ResourceString("tvmServiceName"));
  std::printf("\n");
  std::fflush(stdout);
  std::exit(code);
}

void SvcPostStartedEvent() { SvcPostServerEvent(kMsgServiceStarted, kSeverityInfo, kCategorySystem, 0, false); }

void SvcPostStoppingEvent() {
  SvcPostServerEvent(kMsgServiceStopping, kSeverityInfo, kCategorySystem, kStoppingEventCode, true);
}

void SvcLoadConfiguration(const char* programName) {
  ServiceSettings& s = Settings();
  s.recreatePriority = 32;
  s.verifyIfDirty = 0;
  s.arrayFlag = 1;
  if (ReadServiceConfiguration(programName) != 0) {
    SvcPostServerEvent(kMsgConfigUnreadable, kSeverityWarning, kCategorySystem, 0, true);
  }
}

void writeDetachedPid(uint32_t pid) { IpcServerDetached(state.header, pid); }

[[noreturn]] void runStop() {
  // Stop once.
  state.stopping = true;
  // Tell the log, the families, the catalogs and the enclosures.
  SvcPostStoppingEvent();
  OsShutdownHook();
  FamilyShutdownAll();
  FreeMessageCatalogs();
  StopEnclosureManager();
  state.quit = true;
  // Let clients see the end, then remove the IPC objects and tables.
  clk::sleepSeconds(kStopSleepBeforeIpcSeconds);
  IpcDestroy(state.header);
  state.header = nullptr;
  ObjManagerStop();
  // A simulated machine ends with the service, its control socket too.
  drvport::unloadSimulation();
  clk::sleepSeconds(kStopSleepAfterIpcSeconds);
  std::fflush(stdout);
  std::exit(kExitNormal);
}

void singleInstanceTest() {
  uint16_t major = 0;
  uint16_t minor = 0;
  if (IpcClientConnect(&major, &minor) != kStatusSuccess) return;
  std::printf("Torvane is already running!\n");
  std::fflush(stdout);
  IpcClientDisconnect();
  std::exit(kExitAlreadyRunning);
}

void mainLoop() {
  while (!state.quit) {
    if (stopRequested()) runStop();
    if (CountBusyFamilies() == 0) RunDueTasks();
    if (IpcServeRequests(state.header, kServeSliceSeconds, stopRequested) == 1) return;
  }
}

}  // namespace

ServiceOptions ParseCommandLine(int argc, const char* const* argv) {
  ServiceOptions o;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg == nullptr) continue;
    if (*arg == '-') ++arg;
    switch (std::toupper(static_cast<unsigned char>(*arg))) {
      case 'V': o.verbose = 1; break;
      case 'A': o.verbose = -1; break;
      case 'D': {
        unsigned int mask = 0;
        if (std::sscanf(arg + 1, "%x", &mask) == 1) o.debugMask = mask;
        break;
      }
      case 'E': o.eFlag = true; break;
      case 'F': o.foreground = true; break;
      case 'S': o.smallArrays = true; break;
      default: break;
    }
  }
  return o;
}

const char* const* CommandLineNotices(const ServiceOptions& options, int* count) {
  static const char* notices[2];
  int n = 0;
  if (options.verbose != 0) notices[n++] = "\n  Verbose Mode On.\n";
  if (options.smallArrays) notices[n++] = "\n  Torvane will let you create only 50MB arrays.\n";
  *count = n;
  return notices;
}

const ServiceOptions& ServiceCommandLine() { return state.options; }
uint32_t ServiceStartTime() { return state.startTime; }
const char* ServiceHostName() { return state.hostName; }
uint8_t ServiceOsType() { return state.osType; }
bool SmallArrayMode() { return state.options.smallArrays; }

void SvcAnnounceAdapterCounts() {
  uint32_t counts[3] = {0, 0, 0};  // adapter ordinal, channels, devices
  bool inAdapter = false;
  auto announce = [&] {
    if (inAdapter) SvcPublishMessageEvent(kMsgAdapterCounts, kSeverityInfo, kCategorySystem, counts, 3);
  };
  uint32_t cursor = 0;
  ComponentRecord r{};
  for (;;) {
    r.stamp = svcstatus::kAnyStamp;
    if (ObjNextPhysicalObject(&cursor, &r) != svcstatus::kOk) break;
    if (r.type == kTypeAdapter) {
      announce();
      counts[0] = inAdapter ? counts[0] + 1 : 0;
      counts[1] = counts[2] = 0;
      inAdapter = true;
    } else if (inAdapter && r.type == kTypeChannel) {
      ++counts[1];
    } else if (inAdapter && r.type == kTypeDevice) {
      ++counts[2];
    }
  }
  announce();
}

// A machine without controllers runs on simulated ones when a scenario file
// is named in TORVANE_SCENARIO; the drivers are then reached through the
// simulated port. Without it the real drivers are used.
constexpr char kScenarioVariable[] = "TORVANE_SCENARIO";

static void loadNamedScenario() {
  const char* scenario = std::getenv(kScenarioVariable);
  if (scenario == nullptr || *scenario == '\0') return;
  std::string error;
  if (!drvport::loadSimulation(scenario, error)) {
    std::fprintf(stderr, "torvn: scenario %s not loaded: %s\n", scenario, error.c_str());
    std::exit(kExitIpc);
  }
}

int ServiceMain(int argc, char** argv) {
  const char* program = argc > 0 ? argv[0] : "torvn";
  // Options and the start directory.
  state.options = ParseCommandLine(argc, argv);
  int noticeCount = 0;
  const char* const* notices = CommandLineNotices(state.options, &noticeCount);
  for (int i = 0; i < noticeCount; ++i) std::fputs(notices[i], stdout);
  OsRecordStartDirectory();
  loadNamedScenario();
  // Only one service per host.
  singleInstanceTest();
  // Identity, events, catalogs, log, configuration.
  state.osType = OsGetOsType();
  OsGetHostName(state.hostName);
  EventQueueStart();
  if (LoadMessageCatalogs() != 0) fail(kExitCatalogOrLog, "Failed to start %s Service (TORVN): at least one .MSG file missing.");
  if (OpenServiceLog() != 0) std::exit(kExitCatalogOrLog);
  state.startTime = static_cast<uint32_t>(clk::now());
  SvcLoadConfiguration(program);
  // IPC objects, then the stop signals.
  if (IpcCreate(&state.header) != 0) {
    state.header = nullptr;
    FreeMessageCatalogs();
    fail(kExitIpc, "%s Service Terminated: IPC Initialization failed!");
  }
  signal(SIGTERM, ServiceSignalHandler);
  signal(SIGINT, ServiceSignalHandler);
  // Objects, tasks, the started event.
  ObjManagerStart();
  if (SchedOpenTaskDatabase(program) != 0) {
    FreeMessageCatalogs();
    IpcDestroy(state.header);
    state.header = nullptr;
    ObjManagerStop();
    fail(kExitTaskDatabase, "%s Service Terminated: Scheduler Database read/write error!");
  }
  SvcPostStartedEvent();
  // Detach unless in the foreground.
  std::fflush(stdout);
  OsDaemonize(state.options.foreground, writeDetachedPid);
  // Families, tasks, enclosures, then idle.
  EngServiceStart();
  StartFamilies();
  FamilyDiscoverAll();
  FamilyStartAll();
  SchedRearmTasks();
  StartEnclosureManager();
  if (state.options.smallArrays) SvcAnnounceAdapterCounts();
  SvcLeaveBusy();
  OsStartHook();
  // Serve until stopped.
  mainLoop();
  return kExitNormal;
}
