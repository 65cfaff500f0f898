// kest-webhost: the web-server host program. Loads a module's shared library,
// finds its module record and serves HTTP on 127.0.0.1 until SIGTERM or
// SIGINT.
#include <dlfcn.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "server.h"

// The program's argument vector, for modules: a crash back-trace resolves
// its addresses against the program path in Argv[0].
char** Argv = nullptr;

namespace {

constexpr const char kUsage[] =
    "usage: kest-webhost --port N --module LIBRARY [options]\n"
    "  --port N             port on 127.0.0.1 (0: any free port)\n"
    "  --module LIBRARY     shared library of the module\n"
    "  --record NAME        module record in it (default kest_module)\n"
    "  --path PATH          the module's path; it and all below it go to the module (default /kest)\n"
    "  --handler NAME       handler the path maps to (default kest-handler)\n"
    "  --threads N          worker threads (default 8)\n"
    "  --max-connections N  open connections (default 512)\n"
    "  --head-timeout-ms N  to receive one request head (default 10000)\n"
    "  --idle-timeout-ms N  keep-alive wait for the next request (default 5000)\n"
    "  --io-timeout-ms N    each wait while reading a body or sending (default 30000)\n"
    "  --body-timeout-ms N  to receive one whole request body after its head (default 60000)\n"
    "  --max-body-bytes N   longest request body; longer ones answer 413 (default 2097152)\n"
    "  --access-log         one line per request on standard error (never the query)\n"
    "Prints \"listening on 127.0.0.1:PORT\" once it serves.\n";

webhost::Server* running = nullptr;

void onStopSignal(int) {
  if (running != nullptr) running->requestStop();
}

bool readNumber(const char* text, long long low, long long high, long long& value) {
  char* end = nullptr;
  value = std::strtoll(text, &end, 10);
  return end != text && *end == '\0' && value >= low && value <= high;
}

struct Options {
  webhost::HostConfig config;
  std::string library;
  std::string record = "kest_module";
};

// False with a message on standard error for anything it cannot read.
bool parseOptions(int argc, char** argv, Options& o) {
  bool havePort = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--access-log") {
      o.config.accessLog = true;
      continue;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "kest-webhost: %s needs a value\n%s", arg.c_str(), kUsage);
      return false;
    }
    const char* v = argv[++i];
    long long n = 0;
    bool ok = true;
    if (arg == "--port") {
      ok = readNumber(v, 0, 65535, n);
      o.config.port = static_cast<unsigned short>(n);
      havePort = ok;
    } else if (arg == "--module") {
      o.library = v;
    } else if (arg == "--record") {
      o.record = v;
    } else if (arg == "--path") {
      o.config.scriptPath = v;
    } else if (arg == "--handler") {
      o.config.handlerName = v;
    } else if (arg == "--threads") {
      ok = readNumber(v, 1, webhost::kMaxThreads, n);
      o.config.threads = unsigned(n);
    } else if (arg == "--max-connections") {
      ok = readNumber(v, 1, 65536, n);
      o.config.maxConnections = unsigned(n);
    } else if (arg == "--head-timeout-ms") {
      ok = readNumber(v, 1, 3600000, n);
      o.config.headTimeoutMs = n;
    } else if (arg == "--idle-timeout-ms") {
      ok = readNumber(v, 1, 3600000, n);
      o.config.idleTimeoutMs = n;
    } else if (arg == "--io-timeout-ms") {
      ok = readNumber(v, 1, 3600000, n);
      o.config.ioTimeoutMs = n;
    } else if (arg == "--body-timeout-ms") {
      ok = readNumber(v, 1, 3600000, n);
      o.config.bodyTimeoutMs = n;
    } else if (arg == "--max-body-bytes") {
      ok = readNumber(v, 0, webhost::kMaxBodyBytesLimit, n);
      o.config.maxBodyBytes = n;
    } else {
      std::fprintf(stderr, "kest-webhost: unknown option %s\n%s", arg.c_str(), kUsage);
      return false;
    }
    if (!ok) {
      std::fprintf(stderr, "kest-webhost: bad value for %s: %s\n", arg.c_str(), v);
      return false;
    }
  }
  if (!havePort || o.library.empty()) {
    std::fputs(kUsage, stderr);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Argv = argv;
  Options o;
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!parseOptions(argc, argv, o)) return 2;
  // A client that goes away mid-answer must not end the host.
  ::signal(SIGPIPE, SIG_IGN);
  void* lib = ::dlopen(o.library.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (lib == nullptr) {
    std::fprintf(stderr, "kest-webhost: cannot load %s: %s\n", o.library.c_str(), ::dlerror());
    return 1;
  }
  auto* mod = static_cast<module*>(::dlsym(lib, o.record.c_str()));
  if (mod == nullptr) {
    std::fprintf(stderr, "kest-webhost: no module record %s in %s\n", o.record.c_str(),
                 o.library.c_str());
    return 1;
  }
  webhost::Server server(o.config, mod);
  std::string error;
  if (!server.start(error)) {
    std::fprintf(stderr, "kest-webhost: %s\n", error.c_str());
    return 1;
  }
  running = &server;
  struct sigaction sa {};
  sa.sa_handler = onStopSignal;
  ::sigemptyset(&sa.sa_mask);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
  std::printf("listening on 127.0.0.1:%u\n", unsigned(server.port()));
  std::fflush(stdout);
  server.wait();
  running = nullptr;
  return 0;
}
