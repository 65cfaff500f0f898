// The e-mail channel: one event text as one plain-text mail to a list of
// recipients, over one SMTP dialogue with the configured server.
//
// The dialogue: the greeting is read before HELO; every reply is read whole
// (all its lines) within a named time-out and its code checked; MAIL FROM,
// one RCPT TO per recipient, DATA, the mail, "." and QUIT. A recipient the
// server refuses is left out and the others still get the mail. Addresses
// and header values holding a line break or another control byte are never
// sent: such a recipient is left out, such a bounce address or header value
// stops the mail. The text goes out with CRLF line ends and dot-stuffed, so
// nothing in it can end the mail or start a command. An interrupt given from
// outside (the mail queue's) can end every wait early: a deadline for the
// whole dialogue, and a stop.
//
// The mail after DATA (mail-text.h gives the forms):
//   Date: Mon, 06 Jan 2003 14:05:09 +0000
//   From: <sender display text> <bounce address>
//   To: <recipient display text>: <a@x>, <b@y>;
//   Subject: <subject>
//   MIME-Version: 1.0
//   Content-Type: text/plain; charset=...
//   Content-Transfer-Encoding: 7bit or quoted-printable
//   (empty line)
//   <local host name>
//   <event text>
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "notification-records.h"

// The longest each wait of the dialogue may take (ms).
constexpr int64_t kSmtpConnectTimeoutMs = 10000;
constexpr int64_t kSmtpGreetingTimeoutMs = 30000;
constexpr int64_t kSmtpReplyTimeoutMs = 30000;
constexpr int64_t kSmtpDataEndTimeoutMs = 60000;  // the reply after "."
constexpr int64_t kSmtpSendTimeoutMs = 30000;     // one blocked send
// The longest mail address sent (bytes).
constexpr size_t kSmtpAddressBytes = 254;

// No deadline for the whole dialogue.
constexpr int64_t kSmtpNoDeadline = INT64_MAX;

struct SmtpTimeouts_S {
  int64_t connectMs = kSmtpConnectTimeoutMs;
  int64_t greetingMs = kSmtpGreetingTimeoutMs;
  int64_t replyMs = kSmtpReplyTimeoutMs;
  int64_t dataEndMs = kSmtpDataEndTimeoutMs;
  int64_t sendMs = kSmtpSendTimeoutMs;
};

// What may end a dialogue early from outside: a deadline for the whole
// dialogue, which may move while it runs, and a stop. WakeFd becomes
// readable whenever either changes, so that a wait notices at once.
class SmtpInterrupt_C {
 public:
  virtual ~SmtpInterrupt_C() = default;
  // Monotonic milliseconds; kSmtpNoDeadline when there is none.
  virtual int64_t Deadline() = 0;
  virtual bool Stopped() = 0;
  // -1 when nothing wakes a wait.
  virtual int WakeFd() = 0;
  // WakeFd was readable: takes the wake-up.
  virtual void Woken() = 0;
};

class SmtpEmail_C {
 public:
  enum SMTP_ERROR : int {
    kSmtpNoError = 0,
    kSmtpUnresolved = 2,  // the server's name does not resolve
    kSmtpTransport = 3,   // socket, connection, a send, a reply's wait or the shutdown failed
    kSmtpRefused = 4,     // the server refused a step or answered out of form
    kSmtpBadText = 5,     // an address or header value that may not be sent
    kSmtpStopped = 6,     // the interrupt stopped the dialogue
  };

  SmtpEmail_C();
  ~SmtpEmail_C();
  SmtpEmail_C(const SmtpEmail_C&) = delete;
  SmtpEmail_C& operator=(const SmtpEmail_C&) = delete;

  int getSocketFD() const { return m_socket; }
  int getErrorCode() const { return m_error; }
  // What went wrong, for the log (printable, cut short); "" when nothing did.
  const std::string& getErrorText() const { return m_errorText; }
  // The recipients left out of the last mail, each with the reason.
  const std::vector<std::string>& getSkippedRecipients() const { return m_skipped; }

  // Copies the whole record, recipients included.
  void setEmailInfo(EMAIL_INFO& info);
  void setTimeouts(const SmtpTimeouts_S& timeouts) { m_timeouts = timeouts; }
  // Null: only the time-outs end the waits.
  void setInterrupt(SmtpInterrupt_C* interrupt) { m_pInterrupt = interrupt; }

  // Connects, reads the greeting and says HELO.
  bool smtpConnect();
  // Sends the mail of the record with the text.
  bool smtpSendEmail(std::string text);
  // Says QUIT when the dialogue is still in step, and shuts the connection
  // down. The argument is not used.
  bool smtpDisconnect(int how);
  // The whole dialogue; the connection is closed in every case. True when
  // the server took the mail.
  bool emailHandler(std::string text);

  // ---- the texts of the dialogue --------------------------------------------
  // One reply of the server, as far as it has come.
  struct SmtpReply_S {
    int code = 0;
    std::string text;     // its lines joined by " | "
    int lines = 0;
    std::string problem;  // why it is out of form
  };
  enum REPLY_STATE { kReplyPartial, kReplyWhole, kReplyBad };
  // Takes the lines of one reply from the front of the bytes received: whole
  // once its last line ("250 ok" after any "250-..." lines) is taken, bad
  // when a line is out of form, too long, of another code, or one too many.
  static REPLY_STATE TakeReply(std::string& inbox, SmtpReply_S& reply);

  // A mail address that may be sent: not empty, at most kSmtpAddressBytes,
  // no blank, '<', '>' or control byte.
  static bool AddressAllowed(const std::string& address);
  // A header value that may be sent: no control byte.
  static bool HeaderValueAllowed(const std::string& value);
  // The text with CRLF line ends (a lone CR or LF is a line end too) and
  // every line that begins with '.' given a second one.
  static std::string DataLines(const std::string& text);
  // The mail after DATA, before it is dot-stuffed: its header fields, an
  // empty line and the body.
  static std::string Message(const std::string& date, const EMAIL_INFO& info,
                             const std::vector<std::string>& recipients, const std::string& body);
  // The mail form of the date text: "..., 14:05:09 GMT+0000" becomes
  // "..., 14:05:09 +0000".
  static std::string MailDate(const std::string& dateText);

 private:
  enum WAIT_RESULT { kWaitReady, kWaitTimeOver, kWaitFailed, kWaitBudget, kWaitStopped };
  // Waits until the socket is ready for the events, the step's deadline or
  // the interrupt's passes, or the interrupt stops the dialogue.
  WAIT_RESULT waitReady(short events, int64_t stepDeadline);
  // Records the failure of a wait that did not end ready.
  bool waitFailed(WAIT_RESULT result, const std::string& timeOver);
  bool fail(int error, const std::string& what);
  static REPLY_STATE bad(SmtpReply_S& reply, const std::string& problem);
  bool sendText(const std::string& text);
  // Reads one whole reply; false (the dialogue is out of step) when none
  // comes within the time or it is out of form.
  bool readReply(int64_t timeoutMs, int& code, std::string& text);
  // Sends a command and wants a reply with one of the two codes.
  bool step(const std::string& command, int wanted, int alsoWanted, int64_t timeoutMs, const char* what);
  void closeSocket();

  int m_socket = 0;
  int m_error = kSmtpNoError;
  EMAIL_INFO m_info;
  SmtpTimeouts_S m_timeouts;
  SmtpInterrupt_C* m_pInterrupt = nullptr;
  std::string m_errorText;
  std::vector<std::string> m_skipped;
  std::string m_inbox;     // bytes received and not yet read as a reply
  bool m_inStep = false;   // the last reply was read whole
  bool m_opened = false;   // m_socket is ours to close
};
