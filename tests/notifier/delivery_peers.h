// The peers of the notifier's channels for tests, each below a test's
// private root and gone with the object: an SMTP server (aiosmtpd, through
// smtp_sink.py), the system logger (rsyslogd on the root's own "/dev/log")
// and a reader of the pop-up pipe.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "private_root.h"

namespace notifiertest {

// The interpreter of the system's Python packages (python3-aiosmtpd).
constexpr const char kSystemPython[] = "/usr/bin/python3";

// One mail as the server took it and Python's email parser read it.
struct SinkMail {
  std::string from;                                      // envelope sender
  std::vector<std::string> rcpt;                         // envelope recipients
  std::string date;                                      // ISO time in UTC, or "invalid"
  std::vector<std::pair<std::string, std::string>> to;   // display name, address
  std::vector<std::pair<std::string, std::string>> groups;  // group name, addresses joined by ","
  std::pair<std::string, std::string> sender;            // the From header: display name, address
  std::string subject;                                   // decoded
  std::string charset;                                   // of the body
  std::string text;                                      // the body, decoded, line ends as "\n"
  double received = 0;                                   // seconds since 1970
  std::string content;                                   // the mail as received
};

class SmtpSink {
 public:
  // Its files go to dir (created).
  explicit SmtpSink(std::string dir);
  ~SmtpSink();
  // Starts the server, every reply that many seconds late; true once it
  // listens.
  bool Start(double replyDelaySeconds = 0);
  uint16_t Port() const { return port_; }
  // The mails taken so far, in order.
  std::vector<SinkMail> Mails() const;
  bool WaitForMails(size_t count, int64_t timeoutMs) const;
  // Connections made to it so far.
  int Connections() const;
  // smtplib sending the same mail count times to this server: the mean
  // seconds of one mail, or -1.
  double SmtplibSeconds(int count, const std::string& sender, const std::string& recipient,
                        const std::string& subject, const std::string& text) const;

 private:
  std::string dir_;
  uint16_t port_ = 0;
  testsupport::ChildProcess server_;
};

// rsyslogd listening on the root's "/dev/log", writing every line it takes
// as "facility.severity tag message" to a file of its own.
class SysLogSink {
 public:
  explicit SysLogSink(const testsupport::PrivateRoot& root);
  ~SysLogSink();
  // A datagram socket, or a stream socket when asked.
  bool Start(bool stream = false);
  std::string Lines() const;
  bool WaitForText(const std::string& text, int64_t timeoutMs) const;

 private:
  const testsupport::PrivateRoot& root_;
  std::string dir_;
  testsupport::ChildProcess logger_;
};

// One pop-up record as read from the pipe.
struct PopUpRecord {
  uint8_t sound = 0;
  int32_t severity = 0;
  std::string title;
  std::string text;
  size_t bytes = 0;  // the whole record
};

// The outside pop-up program's side of the pipe: the FIFO made at a path,
// opened for reading without waiting, read as whole records.
class PopUpReader {
 public:
  // Makes the FIFO unless makeFifo is false (the path is then the test's).
  explicit PopUpReader(std::string path, bool makeFifo = true);
  ~PopUpReader();
  bool Open();
  void Close();
  // Reads until at least count records have come (or the time is over);
  // the records read by this call. bad is set when the bytes do not form
  // whole records.
  std::vector<PopUpRecord> Read(size_t count, int64_t timeoutMs, bool* bad = nullptr);

 private:
  std::string path_;
  int fd_ = -1;
  std::string pending_;
};

// Events from torvn_test on demand: a fixture of one adapter with count
// one-drive arrays (at most 832; announce=no for each when asked), and the
// deletion of one of them through this process's IPC client (connected to
// torvn_test), which raises one informational event. False when no array is
// left or the deletion fails.
std::string ArraysFixture(int count, bool announce = true);
bool DeleteOneArray();

}  // namespace notifiertest
