/*
 * Plays the receiving ends of notifications: a mail server, a system log daemon and the reader of
 * the pop-up pipe, plus two helpers that describe test arrays and delete one. The mail and log
 * sinks run as child processes that record what they receive in files; their methods poll and read
 * those files, so Start must succeed first, and the destructors stop the children. The pipe reader
 * works in-process and keeps unfinished bytes between calls.
 */
#include "delivery_peers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "clock.h"
#include "ipc_operations.h"
#include "popup-event.h"

namespace notifiertest {

namespace {

constexpr int64_t kStartMs = 15000;

// A file that cannot be opened reads as an empty string, so a count or port taken from it becomes
// 0.
std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

SinkMail parseMail(const std::string& file) {
  SinkMail mail;
  std::istringstream in(file);
  std::string line;
  while (std::getline(in, line) && line != "content") {
    const size_t tab = line.find('\t');
    const std::string key = line.substr(0, tab), value = tab == std::string::npos ? "" : line.substr(tab + 1);
    if (key == "from") mail.from = value;
    else if (key == "rcpt") mail.rcpt.push_back(value);
    else if (key == "date") mail.date = value;
    else if (key == "subject") mail.subject = value;
    else if (key == "charset") mail.charset = value;
    else if (key == "text") {
      for (size_t at = 0; at < value.size(); ++at) {
        // The two characters backslash and n stand for a line end. In a\nb the match at index 1
        // adds the newline and steps over the n, and b follows; other backslashes stay as they
        // are.
        const bool lineEnd = value.compare(at, 2, "\\n") == 0;
        mail.text += lineEnd ? '\n' : value[at];
        at += lineEnd ? 1 : 0;
      }
    }
    else if (key == "received") mail.received = std::stod(value);
    else if (key == "to" || key == "group" || key == "sender") {
      const size_t second = value.find('\t');
      const std::pair<std::string, std::string> pair(value.substr(0, second),
                                                     second == std::string::npos ? "" : value.substr(second + 1));
      if (key == "to") mail.to.push_back(pair);
      else if (key == "group") mail.groups.push_back(pair);
      else mail.sender = pair;
    }
  }
  const size_t at = file.find("\ncontent\n");
  // 9 is the length of the marker with both its newlines. The first match is used, so a body that
  // repeats the marker is kept whole.
  if (at != std::string::npos) mail.content = file.substr(at + 9);
  return mail;
}

}  // namespace

// ---- SMTP ---------------------------------------------------------------------

SmtpSink::SmtpSink(std::string dir) : dir_(std::move(dir)) { testsupport::makeDirs(dir_); }

SmtpSink::~SmtpSink() { server_.Stop(SIGTERM, 5000); }

bool SmtpSink::Start(double replyDelaySeconds) {
  std::vector<std::string> args = {SMTP_SINK_SCRIPT, "serve", dir_};
  if (replyDelaySeconds > 0) args.push_back(std::to_string(replyDelaySeconds));
  if (!server_.Start(kSystemPython, args, dir_, dir_ + "/server.out")) return false;
  // The wait also ends when the server dies, which saves the full 15 seconds; a missing port file
  // then reads as 0 and Start returns false.
  if (!testsupport::WaitFor([&] { return exists(dir_ + "/port") || !server_.Running(); }, kStartMs)) return false;
  port_ = static_cast<uint16_t>(std::atoi(readWhole(dir_ + "/port").c_str()));
  return port_ != 0;
}

std::vector<SinkMail> SmtpSink::Mails() const {
  std::vector<SinkMail> mails;
  // Numbers start at 1, and the first missing one ends the list.
  for (int n = 1;; ++n) {
    const std::string path = dir_ + "/mail-" + std::to_string(n) + ".txt";
    if (!exists(path)) break;
    mails.push_back(parseMail(readWhole(path)));
  }
  return mails;
}

bool SmtpSink::WaitForMails(size_t count, int64_t timeoutMs) const {
  // Looks for the last file alone, which relies on numbering without gaps; count must be at least
  // 1.
  return testsupport::WaitFor([&] { return exists(dir_ + "/mail-" + std::to_string(count) + ".txt"); }, timeoutMs);
}

int SmtpSink::Connections() const {
  const std::string lines = readWhole(dir_ + "/connections");
  int n = 0;
  for (char c : lines) n += c == '\n';
  return n;
}

double SmtpSink::SmtplibSeconds(int count, const std::string& sender, const std::string& recipient,
                                const std::string& subject, const std::string& text) const {
  testsupport::ChildProcess client;
  const std::string out = dir_ + "/smtplib.out";
  // Keeps an earlier run's figure from being taken for this one's.
  std::remove(out.c_str());
  if (!client.Start(kSystemPython,
                    {SMTP_SINK_SCRIPT, "send", std::to_string(port_), std::to_string(count), sender, recipient, subject,
                     text},
                    dir_, out) ||
      client.Wait(600000) != 0) {
    return -1;
  }
  return std::atof(readWhole(out).c_str());
}

// ---- system log -----------------------------------------------------------------

SysLogSink::SysLogSink(const testsupport::PrivateRoot& root) : root_(root), dir_(root.path("/rsyslog")) {
  testsupport::makeDirs(dir_);
  testsupport::makeDirs(root.path("/dev"));
}

SysLogSink::~SysLogSink() { logger_.Stop(SIGTERM, 5000); }

bool SysLogSink::Start(bool stream) {
  const std::string socket = root_.path("/dev/log");
  std::ofstream conf(dir_ + "/rsyslog.conf");
  conf << "global(workDirectory=\"" << dir_ << "\")\n";
  if (stream) {
    // A stream socket, its lines ended by a NUL as the C library sends them.
    conf << "module(load=\"imptcp\")\n"
         << "input(type=\"imptcp\" path=\"" << socket << "\" unlink=\"on\" AddtlFrameDelimiter=\"0\")\n";
  } else {
    // SysSock.Use off keeps the daemon away from the machine's own log socket, and a rate interval
    // of 0 stops it from dropping messages in a burst.
    conf << "module(load=\"imuxsock\" SysSock.Use=\"off\")\n"
         << "input(type=\"imuxsock\" Socket=\"" << socket << "\" CreatePath=\"on\" RateLimit.Interval=\"0\")\n";
  }
  conf << "template(name=\"plain\" type=\"string\" "
         "string=\"%syslogfacility-text%.%syslogseverity-text% %syslogtag%%msg%\\n\")\n"
       << "*.* action(type=\"omfile\" file=\"" << dir_ << "/messages\" template=\"plain\")\n";
  // Closing flushes the configuration, which the daemon reads when it starts.
  conf.close();
  // With -n the daemon stays in the foreground, so logger_ watches the daemon itself and not a
  // parent that has already exited.
  if (!logger_.Start("/usr/sbin/rsyslogd", {"-n", "-f", dir_ + "/rsyslog.conf", "-i", dir_ + "/rsyslogd.pid"}, dir_,
                     dir_ + "/rsyslogd.out")) {
    return false;
  }
  // The wait is also satisfied by a daemon that died, hence the second look at Running().
  return testsupport::WaitFor([&] { return exists(socket) || !logger_.Running(); }, kStartMs) && logger_.Running();
}

std::string SysLogSink::Lines() const { return readWhole(dir_ + "/messages"); }

bool SysLogSink::WaitForText(const std::string& text, int64_t timeoutMs) const {
  return testsupport::WaitFor([&] { return Lines().find(text) != std::string::npos; }, timeoutMs);
}

// ---- pop-up pipe ----------------------------------------------------------------

PopUpReader::PopUpReader(std::string path, bool makeFifo) : path_(std::move(path)) {
  if (makeFifo) mkfifo(path_.c_str(), 0600);
}

PopUpReader::~PopUpReader() { Close(); }

bool PopUpReader::Open() {
  Close();
  // Without O_NONBLOCK, opening a FIFO for reading would block until a writer comes, and a read on
  // an empty pipe could outlast the deadline in Read.
  fd_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  return fd_ >= 0;
}

void PopUpReader::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  pending_.clear();
}

// Returns once count records are in or the time is up, and may return more than count, since every
// whole record at hand is taken. A partial record stays in pending_ for the next call, and counts
// as bad only once the deadline has passed. Even a timeout of 0 makes one attempt.
std::vector<PopUpRecord> PopUpReader::Read(size_t count, int64_t timeoutMs, bool* bad) {
  std::vector<PopUpRecord> records;
  if (bad != nullptr) *bad = false;
  const int64_t deadline = clk::monotonicMilliseconds() + timeoutMs;
  for (;;) {
    char buffer[8192];
    const ssize_t n = fd_ >= 0 ? read(fd_, buffer, sizeof buffer) : -1;
    if (n > 0) pending_.append(buffer, static_cast<size_t>(n));
    // Take every whole record from the front.
    for (;;) {
      PopUpRecordHead_S head;
      if (pending_.size() < sizeof head) break;
      std::memcpy(&head, pending_.data(), sizeof head);
      // Without the magic the record boundaries are lost, so the buffered bytes are dropped
      // altogether.
      if (std::memcmp(head.magic, kPopUpMagic, sizeof head.magic) != 0) {
        if (bad != nullptr) *bad = true;
        pending_.clear();
        break;
      }
      const size_t textAt = sizeof head + head.titleLength;
      uint32_t textLength = 0;
      // The text length sits behind the title, so it can be read only once both are in. With a
      // 5-byte title and 7 bytes of text, total is the head plus 5, the length field and 7.
      if (pending_.size() < textAt + kPopUpTextLengthBytes) break;
      std::memcpy(&textLength, pending_.data() + textAt, sizeof textLength);
      const size_t total = textAt + kPopUpTextLengthBytes + textLength;
      if (pending_.size() < total) break;
      PopUpRecord r;
      r.sound = head.sound;
      r.severity = head.severity;
      r.title = pending_.substr(sizeof head, head.titleLength);
      r.text = pending_.substr(textAt + kPopUpTextLengthBytes, textLength);
      r.bytes = total;
      records.push_back(r);
      pending_.erase(0, total);
    }
    if (records.size() >= count || clk::monotonicMilliseconds() >= deadline) break;
    if (n <= 0) clk::sleepMilliseconds(10);
  }
  // Bytes that never became a record are a torn one.
  if (bad != nullptr && !pending_.empty() && clk::monotonicMilliseconds() >= deadline) *bad = true;
  return records;
}

// ---- events from torvn_test ------------------------------------------------------

std::string ArraysFixture(int count, bool announce) {
  constexpr int kDrivesPerChannel = 256;  // 16 targets of 16 LUNs
  std::string text = "adapter Alpha channels=" + std::to_string(count / kDrivesPerChannel + 1) + "\n";
  for (int i = 0; i < count; ++i) {
    // Drive 299 is on channel 1 at place 43, so its target is 43 % 16 = 11 and its LUN 43 / 16 =
    // 2, written 1:11:2.
    const int onChannel = i % kDrivesPerChannel;
    const std::string drive = std::to_string(i / kDrivesPerChannel) + ":" + std::to_string(onChannel % 16) + ":" +
                              std::to_string(onChannel / 16);
    text += "  drive " + drive + "\n  array " + std::to_string(i) + " name=A" + std::to_string(i) +
            " raid=volume members=" + drive + (announce ? "" : " announce=no") + "\n";
  }
  return text;
}

bool DeleteOneArray() {
  constexpr uint32_t kLevel = 3;
  constexpr uint16_t kArrayType = 6;
  uint32_t stamp = 0, cursor = 0;
  if (IpcGetTimeStamp(kLevel, &stamp) != 0) return false;
  uint8_t record[kComponentRecordSize];
  for (;;) {
    // The call fills the record, so it is cleared and the stamp put back at byte 6 before the next
    // one. cursor carries the place in the list from call to call and then names the array to
    // delete. The first array found is taken; a list without one ends in false.
    std::memset(record, 0, sizeof record);
    std::memcpy(record + 6, &stamp, sizeof stamp);
    if (IpcGetNextLogicalComponent(kLevel, &cursor, record) != 0) return false;
    uint16_t type = 0;
    std::memcpy(&type, record, sizeof type);
    if (type == kArrayType) return IpcDeleteArray(kLevel, cursor, stamp) == 0;
  }
}

}  // namespace notifiertest
