#include "service_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "byte_fields.h"
#include "clock.h"
#include "os_services.h"
#include "service_config.h"
#include "service_main.h"
#include "service_status.h"
#include "stored_file.h"

namespace {

constexpr size_t kMaxPathBytes = 255;
constexpr uint32_t kTrimReserveBytes = 5 * kLogRecordBytes;  // trim before the last five records
constexpr uint32_t kTrimUnit = 3 * kLogRecordBytes;          // the oldest third goes
constexpr uint8_t kCategorySystem = 6;
constexpr mode_t kLogMode = 0600;

struct LogState {
  std::string directory = "./";
  std::string hostName = "Unknown";
  uint32_t maxBytes = kDefaultLogMaxBytes;
  uint32_t (*maxBytesSource)() = nullptr;
  uint32_t count = 0;
  bool usable = false;
  bool configured = false;
} gLog;

uint32_t configuredLogSize() { return Settings().logSizeBytes; }

// Without an explicit configuration the log lives in the start directory,
// carries the host name and follows the configured size.
void useServiceDefaults() {
  if (gLog.configured) return;
  gLog.directory = OsStartDirectory();
  gLog.hostName = ServiceHostName();
  gLog.maxBytesSource = configuredLogSize;
  gLog.configured = true;
}

uint32_t maxBytes() { return gLog.maxBytesSource != nullptr ? gLog.maxBytesSource() : gLog.maxBytes; }

std::string inDir(const char* name) { return gLog.directory + name; }
std::string logPath() { return inDir("torvn.log").substr(0, kMaxPathBytes); }

// Closes a descriptor when the scope ends.
struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

off_t fileSize(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? st.st_size : 0;
}

bool readFull(int fd, void* buf, size_t n) { return ::read(fd, buf, n) == static_cast<ssize_t>(n); }
bool writeFull(int fd, const void* buf, size_t n) { return ::write(fd, buf, n) == static_cast<ssize_t>(n); }

// A new empty log; never opens (and so never truncates) a file already there.
bool createEmpty(const std::string& path) {
  int fd = storedfile::open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, kLogMode);
  if (fd < 0) return false;
  ::fchmod(fd, kLogMode);
  ::close(fd);
  return true;
}

// Keeps the damaged file as the one old generation and starts afresh. When
// it cannot be moved aside it stays as it is: a log that cannot be kept is
// never emptied in its place.
bool moveAsideAndRecreate() {
  std::string old = inDir("torvnlog.old");
  ::unlink(old.c_str());
  if (::rename(logPath().c_str(), old.c_str()) != 0) return false;
  return createEmpty(logPath());
}

// A trim replaces the log by two renames (log to "tvmlog.bak", the trimmed
// copy "tvmlog.tmp" to the log). A process that ended between them left no
// log: the untrimmed one comes back, or the complete copy when it alone is
// there. What is left of a trim afterwards is stale.
void recoverInterruptedTrim() {
  const std::string path = logPath();
  const std::string bak = inDir("tvmlog.bak");
  const std::string tmp = inDir("tvmlog.tmp");
  if (storedfile::kindOf(path) == storedfile::Kind::Missing) {
    if (storedfile::kindOf(bak) == storedfile::Kind::Regular) {
      ::rename(bak.c_str(), path.c_str());
    } else if (storedfile::kindOf(tmp) == storedfile::Kind::Regular) {
      ::rename(tmp.c_str(), path.c_str());
    }
  }
  ::unlink(bak.c_str());
  ::unlink(tmp.c_str());
}

// The highest record number in the log, so that numbering goes on after it
// even when a trim has dropped the oldest records.
uint32_t lastRecordNumber(int fd) {
  uint32_t highest = 0;
  UISERVERLOG r;
  if (::lseek(fd, 0, SEEK_SET) != 0) return 0;
  while (readFull(fd, &r, sizeof r)) {
    if (r.magic == kLogMagic && r.number > highest) highest = r.number;
  }
  return highest;
}

void fillHead(UISERVERLOG* r, uint32_t number, uint8_t category, uint8_t severity) {
  r->magic = kLogMagic;
  std::memset(r->zero4, 0, sizeof r->zero4);
  r->number = number;
  r->category = category;
  r->severity = severity;
  r->writtenAt = static_cast<uint32_t>(clk::now());
  bytes::putText(r->hostName, sizeof r->hostName, gLog.hostName.c_str());
  std::memset(r->zero293, 0, sizeof r->zero293);
}

void fillNoSuchRecord(UISERVERLOG* out, uint32_t key) {
  std::memset(out, 0, sizeof *out);
  fillHead(out, key, kCategorySystem, 2);
  bytes::putText(out->catalog, sizeof out->catalog, "TORVN.MSG");
  out->messageNumber = kMsgNoSuchLogRecord;
}

// Where reading by number starts: the records hold consecutive numbers from
// the number of the first one, which a trim moves on.
uint32_t scanStart(int fd, uint32_t key) {
  UISERVERLOG first;
  if (!readFull(fd, &first, sizeof first) || first.magic != kLogMagic || key < first.number) return 0;
  return key - first.number;
}

bool matches(const UISERVERLOG& r, uint32_t mode, uint32_t key) {
  return (mode & kLogByNumber) != 0 ? r.number >= key : r.writtenAt >= key;
}

}  // namespace

void ServiceLogConfigure(const std::string& directory, const std::string& hostName, uint32_t limit) {
  gLog.directory = directory;
  gLog.hostName = hostName;
  gLog.maxBytes = limit;
  gLog.maxBytesSource = nullptr;
  gLog.configured = true;
}

void ServiceLogSetMaxBytes(uint32_t bytes) { gLog.maxBytes = bytes; }
void ServiceLogSetMaxBytesSource(uint32_t (*source)()) { gLog.maxBytesSource = source; }
uint32_t ServiceLogRecordCount() { return gLog.count; }
bool ServiceLogUsable() { return gLog.usable; }

uint32_t OpenServiceLog() {
  useServiceDefaults();
  gLog.usable = false;
  recoverInterruptedTrim();
  const std::string path = logPath();
  if (storedfile::kindOf(path) == storedfile::Kind::Missing) {
    gLog.count = 0;
    if (!createEmpty(path)) return svcstatus::kLogOpen;
    gLog.usable = true;
    SchedLogMessage(kMsgLogCreated);
    return svcstatus::kOk;
  }
  bool good = false;
  {
    Fd f(storedfile::open(path, O_RDWR | O_NOFOLLOW));
    if (f.fd < 0) {
      gLog.count = 0;
      return svcstatus::kLogOpen;
    }
    // An empty file has no first record and so no magic: damaged too.
    const off_t size = fileSize(f.fd);
    UISERVERLOG first{};
    good = size % kLogRecordBytes == 0 && readFull(f.fd, &first, sizeof first) && first.magic == kLogMagic;
    if (good) gLog.count = lastRecordNumber(f.fd);
  }
  if (good) {
    gLog.usable = true;
    return svcstatus::kOk;
  }
  gLog.count = 0;
  if (!moveAsideAndRecreate()) return svcstatus::kLogOpen;
  gLog.usable = true;
  SchedLogMessage(kMsgLogDamaged);
  return svcstatus::kOk;
}

void LogServiceEvent(const EVMSG& event) {
  if (event.messageNumber == 0) return;
  UISERVERLOG r{};
  gLog.count += 1;
  fillHead(&r, gLog.count, static_cast<uint8_t>(event.eventType & 0xff), event.severity);
  std::memcpy(r.source, reinterpret_cast<const uint8_t*>(&event) + kEventTailOffset, kEventTailBytes);
  AppendServiceLogRecord(r);
}

uint32_t AppendServiceLogRecord(UISERVERLOG& record) {
  const std::string path = logPath();
  {
    // A log that is not there is not made here: only the open at start-up
    // and the clear begin a log.
    Fd f(storedfile::open(path, O_RDWR | O_NOFOLLOW));
    if (f.fd < 0) return svcstatus::kLogOpen;
    const uint32_t limit = maxBytes();
    if (limit > kTrimReserveBytes && fileSize(f.fd) > static_cast<off_t>(limit - kTrimReserveBytes))
      TrimServiceLog();
  }
  Fd f(storedfile::open(path, O_WRONLY | O_APPEND | O_NOFOLLOW));
  if (f.fd < 0) {
    gLog.usable = false;
    return svcstatus::kLogOpen;
  }
  if (fileSize(f.fd) % kLogRecordBytes != 0) {
    // A torn tail: keep the file as it is for inspection and start a new one
    // that says so before the record that found it.
    ::close(f.fd);
    f.fd = -1;
    if (!moveAsideAndRecreate()) {
      gLog.usable = false;
      return svcstatus::kLogOpen;
    }
    gLog.usable = true;
    f.fd = storedfile::open(path, O_WRONLY | O_APPEND | O_NOFOLLOW);
    if (f.fd < 0) {
      gLog.usable = false;
      return svcstatus::kLogOpen;
    }
    UISERVERLOG notice = record;
    notice.number = 1;
    notice.category = kCategorySystem;
    notice.severity = 2;
    notice.messageNumber = kMsgLogDamaged;
    notice.parameterCount = 0;
    std::memset(notice.parameters, 0, sizeof notice.parameters);
    record.number = 2;
    gLog.count = 2;
    if (!writeFull(f.fd, &notice, sizeof notice)) gLog.usable = false;
  }
  if (!writeFull(f.fd, &record, sizeof record)) gLog.usable = false;
  return svcstatus::kOk;
}

uint32_t TrimServiceLog() {
  const std::string tmp = inDir("tvmlog.tmp");
  const std::string bak = inDir("tvmlog.bak");
  const std::string path = logPath();
  ::unlink(tmp.c_str());
  ::unlink(bak.c_str());
  {
    Fd in(storedfile::open(path, O_RDONLY | O_NOFOLLOW));
    if (in.fd < 0) return svcstatus::kLogOpen;
    off_t start = static_cast<off_t>(kLogRecordBytes) * (maxBytes() / kTrimUnit);
    if (::lseek(in.fd, start, SEEK_SET) != start) return svcstatus::kLogSeek;
    Fd out(storedfile::open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, kLogMode));
    if (out.fd < 0) return svcstatus::kLogOpen;
    ::fchmod(out.fd, kLogMode);
    // The copy must be whole before it replaces the log.
    bool copied = true;
    UISERVERLOG r;
    while (copied && readFull(in.fd, &r, sizeof r)) copied = writeFull(out.fd, &r, sizeof r);
    if (!copied || ::fsync(out.fd) != 0) {
      ::unlink(tmp.c_str());
      return svcstatus::kLogOpen;
    }
  }
  if (::rename(path.c_str(), bak.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return 1;
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    ::rename(bak.c_str(), path.c_str());
    ::unlink(tmp.c_str());
    return 1;
  }
  ::unlink(bak.c_str());
  return svcstatus::kOk;
}

uint32_t ReadServiceLogRecord(uint32_t mode, uint32_t key, UISERVERLOG* out) {
  if ((mode & (kLogByTime | kLogByNumber)) == 0) return 1;
  Fd f(storedfile::open(logPath(), O_RDONLY | O_NOFOLLOW));
  if (f.fd < 0) return svcstatus::kLogOpen;
  if ((mode & kLogByNumber) != 0) {
    if (key == 0) return svcstatus::kLogSeek;  // numbers start at 1
    off_t at = static_cast<off_t>(kLogRecordBytes) * scanStart(f.fd, key);
    if (::lseek(f.fd, at, SEEK_SET) != at) return svcstatus::kLogSeek;
  }
  UISERVERLOG r;
  for (;;) {
    if (!readFull(f.fd, &r, sizeof r)) return svcstatus::kLogSeek;
    if (r.magic != kLogMagic) {
      fillNoSuchRecord(out, key);
      return svcstatus::kOk;
    }
    if (matches(r, mode, key)) {
      *out = r;
      return svcstatus::kOk;
    }
  }
}

uint32_t CountServiceLogRecords(uint32_t* count) {
  Fd f(storedfile::open(logPath(), O_RDONLY | O_NOFOLLOW));
  if (f.fd < 0) return svcstatus::kLogOpen;
  *count = static_cast<uint32_t>(fileSize(f.fd) / kLogRecordBytes);
  return svcstatus::kOk;
}

uint32_t ClearServiceLog() {
  useServiceDefaults();
  ::unlink(logPath().c_str());
  // Nothing of an earlier trim may come back as the new log.
  ::unlink(inDir("tvmlog.bak").c_str());
  ::unlink(inDir("tvmlog.tmp").c_str());
  // A cleared log is empty: the client that cleared it sees no record, not
  // even one of the new log's making. Numbering starts again at 1.
  gLog.count = 0;
  gLog.usable = createEmpty(logPath());
  return svcstatus::kOk;
}

void SchedLogMessage(uint32_t messageNumber) {
  EVMSG e{};
  e.versionMajor = 5;
  e.versionMinor = 0;
  e.severity = 3;
  e.eventType = kCategorySystem;
  bytes::putText(e.source, sizeof e.source, "Server");
  bytes::putText(e.catalog, sizeof e.catalog, "TORVN.MSG");
  e.messageNumber = messageNumber;
  LogServiceEvent(e);
}
