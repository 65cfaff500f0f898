#include "os_services.h"

#include <strings.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clock.h"
#include "os/driver_port.h"
#include "system_paths.h"

namespace {

char startDirectory[kStartDirectoryMax + 1] = "/";

struct ResourceRow {
  const char* key;
  const char* value;
};

// The rows the service and its siblings consult by key.
const ResourceRow kResourceRows[] = {
    {"productName", "Torvane"},
    {"productVersion", "5.0"},
    {"tvmServiceName", "Torvane"},
    {"tvmServiceProgram", "torvn"},
    {"notifierProgram", "tellerd"},
    {"remoteDaemonProgram", "zelpd"},
    {"webModule", "libkest"},
    {nullptr, nullptr},
};

// Copies at most size - 1 bytes and terminates.
void copyText(char* out, size_t size, const char* text) {
  size_t n = strnlen(text, size - 1);
  std::memcpy(out, text, n);
  out[n] = '\0';
}

}  // namespace

void OsRecordStartDirectory() {
  std::memset(startDirectory, 0, sizeof startDirectory);
  // Room for the "/" that is appended.
  if (getcwd(startDirectory, kStartDirectoryMax) == nullptr) {
    copyText(startDirectory, sizeof startDirectory, syspath::resolve(kFallbackStartDirectory).c_str());
  }
  size_t len = std::strlen(startDirectory);
  if (len < kStartDirectoryMax) {
    startDirectory[len] = '/';
    startDirectory[len + 1] = '\0';
  }
}

const char* OsStartDirectory() { return startDirectory; }

std::string OsServiceFilePath(const char* name) { return std::string(startDirectory) + name; }

void OsGetTime(std::time_t* out) { *out = clk::now(); }
void OsSleep(unsigned seconds) { clk::sleepSeconds(seconds); }
void OsMicroSleep(unsigned microseconds) { clk::sleepMilliseconds((microseconds + 999) / 1000); }

void OsDaemonize(bool foreground, void (*writePid)(uint32_t pid)) {
  if (foreground) return;
  drvport::DriverPort& port = drvport::port();
  port.beforeFork();
  pid_t child = fork();
  if (child > 0) std::_Exit(0);
  port.afterFork();
  if (child < 0) return;  // stay attached rather than stop serving
  if (writePid != nullptr) writePid(static_cast<uint32_t>(getpid()));
  if (chdir("/") != 0) {
    // The service's files are found through the start directory, not the cwd.
  }
  close(STDOUT_FILENO);
  close(STDERR_FILENO);
  close(STDIN_FILENO);
  setpgid(0, 0);
}

uint8_t OsGetOsType() { return kOsTypeCode; }

void OsStartHook() {}
void OsShutdownHook() {}
int OsStartDirectoryLength() { return static_cast<int>(kStartDirectoryMax); }
int OsNoAnswer() { return -1; }

void OsGetHostName(char* buffer) {
  char name[kIdentityTextSize + 1] = {};
  if (gethostname(name, kIdentityTextSize) != 0 || name[0] == '\0') {
    copyText(buffer, kIdentityTextSize, "Unknown");
    return;
  }
  copyText(buffer, kIdentityTextSize, name);
}

void OsGetSystemIdentity(OsSystemIdentity* identity) {
  struct utsname u{};
  bool ok = uname(&u) == 0;
  copyText(identity->name, kIdentityTextSize, ok ? u.sysname : "Unknown");
  copyText(identity->release, kIdentityTextSize, ok ? u.release : "Unknown");
  copyText(identity->version, kIdentityTextSize, ok ? u.version : "Unknown");
  copyText(identity->machine, kIdentityTextSize, ok ? u.machine : "Unknown");
}

char* OsFormatInt(int value, char* buffer) {
  std::sprintf(buffer, "%d", value);
  return buffer;
}

int OsCompareNoCase(const char* a, const char* b) { return strcasecmp(a, b); }

long OsFileSize(int descriptor) {
  struct stat st{};
  if (fstat(descriptor, &st) != 0) return 0;
  return static_cast<long>(st.st_size);
}

void OsHexDump(const void* buffer, size_t length) {
  std::printf("Buffer %lx\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(buffer)));
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  for (size_t i = 0; i < length; ++i) std::printf("%02x ", bytes[i]);
}

const char* ResourceString(const char* key) {
  for (const ResourceRow* row = kResourceRows; row->key != nullptr; ++row) {
    if (key != nullptr && std::strcmp(row->key, key) == 0) return row->value;
  }
  return "UNKNOWN RESOURCE";
}

long ResourceNumber(const char* key) {
  const char* value = ResourceString(key);
  return std::strcmp(value, "UNKNOWN RESOURCE") == 0 ? 0 : std::strtol(value, nullptr, 10);
}
