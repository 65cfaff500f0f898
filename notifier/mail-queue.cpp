#include "mail-queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "clock.h"
#include "debug-stream.h"
#include "notifier-log.h"

namespace {
constexpr int64_t kIdleSliceMs = 100;  // one wait of WaitIdle
}  // namespace

MailQueue_C::MailQueue_C(DebugStream_C& log) : m_log(log) {
  m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

MailQueue_C::~MailQueue_C() {
  Stop();
  if (m_wakeFd >= 0) close(m_wakeFd);
}

void MailQueue_C::SetBudget(int64_t budgetMs) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_budgetMs = std::max<int64_t>(budgetMs, 1);
  }
  // The dialogue under way is held to the new budget at once.
  wake();
}

void MailQueue_C::SetTimeouts(const SmtpTimeouts_S& timeouts) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_timeouts = timeouts;
}

void MailQueue_C::wake() {
  if (m_wakeFd < 0) return;
  const uint64_t one = 1;
  (void)!write(m_wakeFd, &one, sizeof one);
}

void MailQueue_C::Woken() {
  uint64_t count = 0;
  (void)!read(m_wakeFd, &count, sizeof count);
}

void MailQueue_C::dropped(const Mail_S& mail, const std::string& why) {
  ++m_totals.dropped;
  const std::string line = "notification: E-mail of event " + std::to_string(mail.sequence) + " dropped: " + why +
                           " (" + std::to_string(m_totals.dropped) + " dropped so far)";
  m_log.printf(kNotifyLogError, "%s", line.c_str(), nullptr);
}

void MailQueue_C::Post(const EMAIL_INFO& info, const std::string& text, uint32_t sequence) {
  Mail_S mail;
  mail.info = info;
  mail.text = text;
  mail.sequence = sequence;
  mail.queuedAt = clk::monotonicMilliseconds();
  bool behindOther;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_totals.queued;
    if (m_stopping) {
      dropped(mail, "the notifier is stopping");
      return;
    }
    if (m_waiting.size() >= kMailQueueLimit) {
      dropped(m_waiting.front(), std::to_string(kMailQueueLimit) + " mails were waiting");
      m_waiting.pop_front();
    }
    m_waiting.push_back(std::move(mail));
    const std::string line = "notification: send() - E-mail of event " + std::to_string(sequence) + " queued (" +
                             std::to_string(m_waiting.size()) + " waiting)";
    m_log.printf(kNotifyLogEvent, "%s", line.c_str(), nullptr);
    if (!m_thread.joinable()) m_thread = std::thread(&MailQueue_C::work, this);
    behindOther = m_busy;
    m_changed.notify_all();
  }
  // The dialogue under way now has a mail waiting behind it: its budget counts.
  if (behindOther) wake();
}

void MailQueue_C::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_stopping) {
      m_stopping = true;
      m_stopDeadline = clk::monotonicMilliseconds() + kMailStopGraceMs;
    }
    m_changed.notify_all();
  }
  wake();
  if (m_thread.joinable()) m_thread.join();
}

bool MailQueue_C::WaitIdle(int64_t timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  const int64_t deadline = clk::monotonicMilliseconds() + timeoutMs;
  while (!m_waiting.empty() || m_busy) {
    const int64_t left = deadline - clk::monotonicMilliseconds();
    if (left <= 0) return false;
    m_changed.wait_for(lock, std::chrono::milliseconds(std::min(left, kIdleSliceMs)));
  }
  return true;
}

MailQueue_C::Totals_S MailQueue_C::Totals() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_totals;
}

int64_t MailQueue_C::Deadline() {
  std::lock_guard<std::mutex> lock(m_mutex);
  int64_t deadline = m_waiting.empty() ? kSmtpNoDeadline : m_dialogueStart + m_budgetMs;
  if (m_stopping) deadline = std::min(deadline, m_stopDeadline);
  return deadline;
}

bool MailQueue_C::Stopped() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_stopping && clk::monotonicMilliseconds() >= m_stopDeadline;
}

void MailQueue_C::work() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    // Nothing but a new mail or the stop ends this wait; no peer is waited on.
    m_changed.wait(lock, [&] { return !m_waiting.empty() || m_stopping; });
    if (m_waiting.empty()) break;
    Mail_S mail = std::move(m_waiting.front());
    m_waiting.pop_front();
    const int64_t now = clk::monotonicMilliseconds();
    const int64_t waitLimitMs = m_budgetMs * kMailWaitBudgets;
    if (m_stopping && now >= m_stopDeadline) {
      dropped(mail, "the notifier stopped before its turn");
      continue;
    }
    if (now - mail.queuedAt > waitLimitMs) {
      dropped(mail, "it waited longer than " + std::to_string(waitLimitMs) + " ms for the mail server");
      continue;
    }
    m_busy = true;
    m_dialogueStart = now;
    lock.unlock();
    send(mail);
    lock.lock();
    m_busy = false;
    m_changed.notify_all();
  }
  m_changed.notify_all();
}

void MailQueue_C::send(Mail_S& mail) {
  SmtpEmail_C smtp;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    smtp.setTimeouts(m_timeouts);
  }
  smtp.setInterrupt(this);
  smtp.setEmailInfo(mail.info);
  m_log.printf(kNotifyLogEvent, "notification: send() - Start sending message to email recipients...", nullptr,
               nullptr);
  const bool sent = smtp.emailHandler(mail.text);
  for (const std::string& skipped : smtp.getSkippedRecipients()) {
    m_log.printf(kNotifyLogError, "notification: send() - Email recipient left out: %s", skipped.c_str(), nullptr);
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  if (sent) {
    ++m_totals.sent;
    const std::string line = "notification: E-mail of event " + std::to_string(mail.sequence) + " sent";
    m_log.printf(kNotifyLogEvent, "%s", line.c_str(), nullptr);
    return;
  }
  m_log.printf(kNotifyLogEvent, "notification: send() - Failed to send email to recipient", nullptr, nullptr);
  const std::string error = "SMTP error " + std::to_string(smtp.getErrorCode()) + ": " + smtp.getErrorText();
  m_log.printf(kNotifyLogError, "notification: send() - %s", error.c_str(), nullptr);
  dropped(mail, "the mail server did not take it (" + error + ")");
}
