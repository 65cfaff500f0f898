#include "smtp-email.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "clock.h"
#include "configuration.h"
#include "date-time-format.h"
#include "mail-text.h"
#include "notifier-log.h"

namespace {

constexpr size_t kLocalNameBytes = 256;   // the local host name for HELO
constexpr size_t kBodyNameBytes = 1024;   // the local host name in the body
constexpr size_t kMaxReplyLineBytes = 2048;
constexpr int kMaxReplyLines = 64;
constexpr int kHighestPort = 65535;

constexpr int kCodeGreeting = 220;
constexpr int kCodeOk = 250;
constexpr int kCodeForwarded = 251;
constexpr int kCodeStartMail = 354;

constexpr char kMailZone[] = "GMT+0000";

std::string errorText(int error) { return std::strerror(error); }

bool threeDigits(const std::string& line) {
  return line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
         std::isdigit(static_cast<unsigned char>(line[1])) && std::isdigit(static_cast<unsigned char>(line[2]));
}

}  // namespace

SmtpEmail_C::SmtpEmail_C() = default;

SmtpEmail_C::~SmtpEmail_C() {
  m_info.recipients.clear();
  closeSocket();
}

void SmtpEmail_C::setEmailInfo(EMAIL_INFO& info) { m_info = info; }

bool SmtpEmail_C::fail(int error, const std::string& what) {
  m_error = error;
  m_errorText = LogSafeText(what);
  return false;
}

void SmtpEmail_C::closeSocket() {
  if (m_opened) close(m_socket);
  m_socket = 0;
  m_opened = false;
  m_inStep = false;
  m_inbox.clear();
}

// ---- texts --------------------------------------------------------------------

bool SmtpEmail_C::AddressAllowed(const std::string& address) {
  return !address.empty() && address.size() <= kSmtpAddressBytes && address.find_first_of(" <>") == std::string::npos &&
         HeaderValueAllowed(address);
}

bool SmtpEmail_C::HeaderValueAllowed(const std::string& value) {
  return value.find('\0') == std::string::npos && ConfigurationTextAllowed(value.c_str());
}

std::string SmtpEmail_C::DataLines(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16 + 2);
  bool lineStart = true;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      // CR LF is one line end; a lone CR or LF is one too.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\r\n";
      lineStart = true;
      continue;
    }
    if (lineStart && c == '.') out += '.';
    out += c;
    lineStart = false;
  }
  return out;
}

std::string SmtpEmail_C::Message(const std::string& date, const EMAIL_INFO& info,
                                 const std::vector<std::string>& recipients, const std::string& body) {
  const mailtext::Body_S text = mailtext::Body(body);
  return "Date: " + date + "\r\n" + mailtext::FromField(info.senderText, info.bounceAddress) + "\r\n" +
         mailtext::ToField(info.recipientText, recipients) + "\r\n" +
         mailtext::UnstructuredField("Subject", info.subject) + "\r\n" + text.fields + "\r\n" + text.text;
}

std::string SmtpEmail_C::MailDate(const std::string& dateText) {
  const size_t zone = sizeof kMailZone - 1;
  if (dateText.size() < zone || dateText.compare(dateText.size() - zone, zone, kMailZone) != 0) return dateText;
  return dateText.substr(0, dateText.size() - zone) + "+0000";
}

// ---- the wire -----------------------------------------------------------------

SmtpEmail_C::WAIT_RESULT SmtpEmail_C::waitReady(short events, int64_t stepDeadline) {
  for (;;) {
    if (m_pInterrupt != nullptr && m_pInterrupt->Stopped()) return kWaitStopped;
    const int64_t outer = m_pInterrupt != nullptr ? m_pInterrupt->Deadline() : kSmtpNoDeadline;
    const int64_t left = std::min(stepDeadline, outer) - clk::monotonicMilliseconds();
    if (left <= 0) return outer < stepDeadline ? kWaitBudget : kWaitTimeOver;
    const int wake = m_pInterrupt != nullptr ? m_pInterrupt->WakeFd() : -1;
    pollfd p[2] = {{m_socket, events, 0}, {wake, POLLIN, 0}};
    const int r = poll(p, wake >= 0 ? 2 : 1, static_cast<int>(std::min<int64_t>(left, INT32_MAX)));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return kWaitFailed;
    // The deadline or the stop may have changed: look again.
    if (wake >= 0 && (p[1].revents & POLLIN) != 0) m_pInterrupt->Woken();
    if (p[0].revents != 0) return kWaitReady;
  }
}

bool SmtpEmail_C::waitFailed(WAIT_RESULT result, const std::string& timeOver) {
  m_inStep = false;
  switch (result) {
    case kWaitStopped:
      return fail(kSmtpStopped, "stopped before the server answered");
    case kWaitBudget:
      return fail(kSmtpTransport, "the time for this mail is up while other mails wait");
    case kWaitFailed:
      return fail(kSmtpTransport, "waiting failed: " + errorText(errno));
    default:
      return fail(kSmtpTransport, timeOver);
  }
}

bool SmtpEmail_C::sendText(const std::string& text) {
  const int64_t deadline = clk::monotonicMilliseconds() + m_timeouts.sendMs;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = send(m_socket, text.data() + done, text.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const WAIT_RESULT ready = waitReady(POLLOUT, deadline);
      if (ready == kWaitReady) continue;
      return waitFailed(ready, "the server takes nothing more");
    }
    m_inStep = false;
    return fail(kSmtpTransport, "sending failed: " + errorText(errno));
  }
  return true;
}

SmtpEmail_C::REPLY_STATE SmtpEmail_C::TakeReply(std::string& inbox, SmtpReply_S& reply) {
  for (;;) {
    const size_t end = inbox.find('\n');
    if (end == std::string::npos) {
      if (inbox.size() > kMaxReplyLineBytes) return bad(reply, "a reply line is too long");
      return kReplyPartial;
    }
    std::string line = inbox.substr(0, end);
    inbox.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kMaxReplyLineBytes || !threeDigits(line) || (line.size() > 3 && line[3] != ' ' && line[3] != '-'))
      return bad(reply, "a reply out of form: " + line);
    const int lineCode = std::stoi(line.substr(0, 3));
    if (reply.lines != 0 && lineCode != reply.code) return bad(reply, "a reply with two codes: " + line);
    reply.code = lineCode;
    if (!reply.text.empty()) reply.text += " | ";
    reply.text += line;
    if (++reply.lines > kMaxReplyLines) return bad(reply, "a reply with too many lines");
    if (line.size() == 3 || line[3] == ' ') return kReplyWhole;
  }
}

SmtpEmail_C::REPLY_STATE SmtpEmail_C::bad(SmtpReply_S& reply, const std::string& problem) {
  reply.problem = problem;
  return kReplyBad;
}

bool SmtpEmail_C::readReply(int64_t timeoutMs, int& code, std::string& text) {
  m_inStep = false;
  const int64_t deadline = clk::monotonicMilliseconds() + timeoutMs;
  SmtpReply_S reply;
  for (;;) {
    const REPLY_STATE state = TakeReply(m_inbox, reply);
    code = reply.code;
    text = reply.text;
    if (state == kReplyWhole) {
      m_inStep = true;
      return true;
    }
    if (state == kReplyBad) return fail(kSmtpRefused, reply.problem);
    const WAIT_RESULT ready = waitReady(POLLIN, deadline);
    if (ready != kWaitReady) return waitFailed(ready, "no reply within " + std::to_string(timeoutMs) + " ms");
    char buffer[1024];
    const ssize_t n = recv(m_socket, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return fail(kSmtpTransport, "the server closed the connection");
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return fail(kSmtpTransport, "receiving failed: " + errorText(errno));
    }
    m_inbox.append(buffer, static_cast<size_t>(n));
  }
}

bool SmtpEmail_C::step(const std::string& command, int wanted, int alsoWanted, int64_t timeoutMs, const char* what) {
  int code = 0;
  std::string reply;
  if (!sendText(command) || !readReply(timeoutMs, code, reply)) return false;
  if (code != wanted && code != alsoWanted) return fail(kSmtpRefused, std::string(what) + " refused: " + reply);
  return true;
}

// ---- the dialogue -------------------------------------------------------------

bool SmtpEmail_C::smtpConnect() {
  closeSocket();
  m_error = kSmtpNoError;
  m_errorText.clear();
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(kSmtpTransport, "no socket: " + errorText(errno));
  m_socket = fd;
  m_opened = true;

  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (m_info.serverName.empty() || getaddrinfo(m_info.serverName.c_str(), nullptr, &hints, &found) != 0 ||
      found == nullptr) {
    return fail(kSmtpUnresolved, "the server name '" + m_info.serverName + "' does not resolve");
  }
  sockaddr_in address{};
  std::memcpy(&address, found->ai_addr, sizeof address);
  freeaddrinfo(found);
  if (m_info.port < 1 || m_info.port > kHighestPort)
    return fail(kSmtpTransport, "port " + std::to_string(m_info.port) + " is out of range");
  address.sin_port = htons(static_cast<uint16_t>(m_info.port));

  char host[kLocalNameBytes] = {};
  if (gethostname(host, sizeof host - 1) != 0) return fail(kSmtpTransport, "no local host name");
  if (!AddressAllowed(host)) return fail(kSmtpBadText, "the local host name may not be sent");

  const int64_t deadline = clk::monotonicMilliseconds() + m_timeouts.connectMs;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) return fail(kSmtpTransport, "connecting failed: " + errorText(errno));
    int error = 0;
    socklen_t length = sizeof error;
    const WAIT_RESULT ready = waitReady(POLLOUT, deadline);
    if (ready != kWaitReady) return waitFailed(ready, "no connection within the time");
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
      return fail(kSmtpTransport, "connecting failed: " + errorText(error));
  }
  // The server speaks first: nothing is sent before its greeting.
  int code = 0;
  std::string greeting;
  if (!readReply(m_timeouts.greetingMs, code, greeting)) return false;
  if (code != kCodeGreeting) return fail(kSmtpRefused, "greeting refused: " + greeting);
  return step(std::string("HELO ") + host + "\r\n", kCodeOk, kCodeOk, m_timeouts.replyMs, "HELO");
}

bool SmtpEmail_C::smtpSendEmail(std::string text) {
  m_skipped.clear();
  if (!m_inStep) return fail(kSmtpTransport, "not connected");
  char host[kBodyNameBytes] = {};
  if (gethostname(host, sizeof host - 1) != 0) return fail(kSmtpTransport, "no local host name");
  std::string date;
  DateTimeFormat_C::MailDateTime(date, 0);
  date = MailDate(date);

  if (!AddressAllowed(m_info.bounceAddress))
    return fail(kSmtpBadText, "the bounce address '" + m_info.bounceAddress + "' may not be sent");
  for (const std::string* value : {&m_info.senderText, &m_info.recipientText, &m_info.subject, &date}) {
    if (!HeaderValueAllowed(*value)) return fail(kSmtpBadText, "the header value '" + *value + "' may not be sent");
  }
  if (!step("MAIL FROM:<" + m_info.bounceAddress + ">\r\n", kCodeOk, kCodeOk, m_timeouts.replyMs, "MAIL FROM"))
    return false;

  std::vector<std::string> accepted;
  for (const EMAIL_USER_INFO& r : m_info.recipients) {
    if (!AddressAllowed(r.address)) {
      m_skipped.push_back("'" + LogSafeText(r.address) + "' may not be sent");
      continue;
    }
    int code = 0;
    std::string reply;
    if (!sendText("RCPT TO:<" + r.address + ">\r\n") || !readReply(m_timeouts.replyMs, code, reply)) return false;
    if (code == kCodeOk || code == kCodeForwarded) {
      accepted.push_back(r.address);
    } else {
      m_skipped.push_back("'" + r.address + "' refused: " + LogSafeText(reply));
    }
  }
  if (accepted.empty()) return fail(kSmtpRefused, "no recipient was accepted");
  if (!step("DATA\r\n", kCodeStartMail, kCodeStartMail, m_timeouts.replyMs, "DATA")) return false;

  const std::string mail = DataLines(Message(date, m_info, accepted, std::string(host) + "\r\n" + text)) + "\r\n.\r\n";
  int code = 0;
  std::string reply;
  if (!sendText(mail) || !readReply(m_timeouts.dataEndMs, code, reply)) return false;
  if (code != kCodeOk) return fail(kSmtpRefused, "the mail was refused: " + reply);
  return true;
}

bool SmtpEmail_C::smtpDisconnect(int) {
  if (!m_opened) return true;
  if (m_inStep && !(m_pInterrupt != nullptr && m_pInterrupt->Stopped())) {
    // A polite end; whatever it answers changes nothing of the outcome.
    const int savedError = m_error;
    const std::string savedText = m_errorText;
    int code = 0;
    std::string reply;
    if (sendText("QUIT\r\n")) readReply(m_timeouts.replyMs, code, reply);
    m_error = savedError;
    m_errorText = savedText;
  }
  if (shutdown(m_socket, SHUT_RDWR) != 0 && errno != ENOTCONN) {
    if (m_error == kSmtpNoError) fail(kSmtpTransport, "shutdown failed: " + errorText(errno));
    return false;
  }
  return true;
}

bool SmtpEmail_C::emailHandler(std::string text) {
  const bool sent = smtpConnect() && smtpSendEmail(text);
  if (m_opened) {
    smtpDisconnect(0);
    closeSocket();
  }
  return sent;
}
