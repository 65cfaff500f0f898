// The e-mail channel's queue. The event processor hands each event's mail
// over and goes on with the next event at once; one thread of the queue's
// own sends the mails, one SMTP dialogue after another. A slow or silent
// mail server so holds back only the mails, never an event's system-log
// line or pop-up, nor the reading of the next events.
//
// Bounds, so that no mail waits without end and none is lost without
// trace:
//  - while other mails wait, one mail's dialogue may take at most the SMTP
//    budget (kSmtpEventBudgetMs, shorter than one reply's time-out): a
//    server that is slower loses that mail, not the following ones;
//  - a mail whose turn comes more than kMailWaitBudgets budgets after its
//    event arrived is dropped, and so is the oldest waiting one when
//    kMailQueueLimit wait;
//  - at a stop the mails still waiting get kMailStopGraceMs, then the
//    dialogue under way is ended.
// Every mail that is not sent is logged with its event's number, the reason
// and the count of mails dropped so far; every mail sent is logged too.
//
// The thread starts with the first mail, so that a queue made before the
// program detaches (fork) starts its thread in the detached process.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "notification-records.h"
#include "smtp-email.h"

class DebugStream_C;

// The longest one mail's dialogue may take while other mails wait (ms).
constexpr int64_t kSmtpEventBudgetMs = 20000;
// A mail that waited this many budgets before its turn is dropped.
constexpr int64_t kMailWaitBudgets = 15;
// Mails waiting at most; a new one beyond drops the oldest.
constexpr size_t kMailQueueLimit = 4096;
// At a stop, the time left to the mails still queued (ms).
constexpr int64_t kMailStopGraceMs = 2000;

class MailQueue_C : public SmtpInterrupt_C {
 public:
  explicit MailQueue_C(DebugStream_C& log);
  ~MailQueue_C() override;
  MailQueue_C(const MailQueue_C&) = delete;
  MailQueue_C& operator=(const MailQueue_C&) = delete;

  // The budget of one mail while others wait (ms); the wait bound follows
  // it. It holds from now on, for the dialogue under way too.
  void SetBudget(int64_t budgetMs);
  void SetTimeouts(const SmtpTimeouts_S& timeouts);

  // Queues the mail of one event (the record holds its recipients).
  void Post(const EMAIL_INFO& info, const std::string& text, uint32_t sequence);
  // Gives the waiting mails their grace, ends the dialogue under way and
  // logs every mail not sent. The queue takes no mail afterwards.
  void Stop();
  // Until nothing waits and no dialogue runs; false when the time is over.
  bool WaitIdle(int64_t timeoutMs);

  struct Totals_S {
    unsigned long queued = 0;
    unsigned long sent = 0;
    unsigned long dropped = 0;
  };
  Totals_S Totals();

  // ---- SmtpInterrupt_C: what the dialogue under way is held to ----------------
  int64_t Deadline() override;
  bool Stopped() override;
  int WakeFd() override { return m_wakeFd; }
  void Woken() override;

 private:
  struct Mail_S {
    EMAIL_INFO info;
    std::string text;
    uint32_t sequence = 0;
    int64_t queuedAt = 0;
  };

  void work();
  void send(Mail_S& mail);
  // Logs one mail that is not sent. Under m_mutex.
  void dropped(const Mail_S& mail, const std::string& why);
  void wake();

  DebugStream_C& m_log;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<Mail_S> m_waiting;
  std::thread m_thread;
  int m_wakeFd = -1;
  bool m_busy = false;          // a dialogue runs
  bool m_stopping = false;      // no more mails are taken
  bool m_cut = false;           // the dialogue under way is to end now
  int64_t m_stopDeadline = kSmtpNoDeadline;
  int64_t m_dialogueStart = 0;
  int64_t m_budgetMs = kSmtpEventBudgetMs;
  SmtpTimeouts_S m_timeouts;
  Totals_S m_totals;
};
