// Notification_C: turns one service event into notifications. For every
// event it reads the recipients afresh from the configuration tree (so that a
// change made through zelpd counts from the next event on), finds the
// event's severity, composes the localized text and hands it to the three
// channels, e-mail, system log and pop-up pipe, each only for the recipients
// whose severity list holds the event's severity.
//
// A configuration without an SMTP server or a sender turns off only the
// mail; a recipient of an unknown type, or an e-mail recipient whose address
// may not be sent, is skipped and the others are served.
#pragma once

#include <atomic>
#include <string>

#include "notification-records.h"
#include "service_event_record.h"

class Configuration_C;
class DateTimeFormat_C;
class DebugStream_C;
class EventMessage_C;
class LanguageDB_C;
class Locale_C;
class MailQueue_C;

// The kinds of recipient ("notification-type").
enum NOTIFICATION_TYPE : int {
  kNotifyByEmail = 1,
  kNotifyBySysLog = 2,
  kNotifyByPopUp = 3,
  kNotifyUnknownType = -99,
};

// What send throws when an event is dropped.
constexpr int kNotifyNoConfiguration = -1;
constexpr int kNotifyBadSeverity = -2;

class Notification_C {
 public:
  // The mails go to the queue, which sends them on its own thread.
  Notification_C(EventMessage_C& texts, Configuration_C* root, DebugStream_C& log, LanguageDB_C& setupDB,
                 MailQueue_C& mail);

  // "email" 1, "syslog" 2, "pop-up" 3; null or any other text -99.
  static int getNotificationType(const char* type);
  // Sets flags[n] for every number 0 to 5 that leads a blank-separated
  // token of the list (tokens without a number are skipped; the flags are
  // not cleared first). 1, or the last number out of range.
  static int setSeverities(std::string list, int* flags);

  // Reads the recipients of the tree; 0 when the tree has no
  // "localhost" / "notification".
  int setNotificationInfo();
  // The date of the event in the language's layout, a blank and the
  // event's text in the language; "" when the text cannot be made.
  std::string GetLocalizedMessage(const EVMSG& event, const Language_C& language);
  // Delivers one event (the caller's own copy). Throws kNotifyNoConfiguration
  // or kNotifyBadSeverity when it is dropped.
  void send(EVMSG& event);

  // The recipients as the last event read them (filtered by its severity
  // once it was sent).
  const NOTIFICATION_INFO& Recipients() const { return m_info; }
  // The last configuration read names an SMTP server, a port and a sender.
  bool IsMailEnabled() const { return m_mailEnabled; }
  unsigned long SendCount() const { return m_sends; }

 private:
  enum { kMarkerEmail, kMarkerSysLog, kMarkerPopUp, kMarkerCount };
  static constexpr int kNoMarker = 0;

  int setNotificationInfo(const Locale_C& locale);
  // "localhost" / "notification" in the tree below the root.
  Configuration_C* notificationNode() const;
  void readMailSettings(Configuration_C* notification, NOTIFICATION_INFO& info);
  // Adds one child of "users" when it is complete and of a known type;
  // result takes the result of its severity list.
  void readRecipient(Configuration_C* user, const Language_C& language, NOTIFICATION_INFO& info, int& result);
  std::string GetLocalizedMessage(const EVMSG& event, const Language_C& language, const DateTimeFormat_C& dates);
  std::string setupText(unsigned int id, const Language_C& language) const;
  // The word of a severity 1 to 3 in the system language; throws
  // kNotifyBadSeverity for any other.
  std::string severityWord(int severity, const Locale_C& locale) const;

  void sendMail(const std::string& text, int severity, uint32_t sequence);
  void sendSysLog(const std::string& text, int severity, const EVMSG& event);
  void sendPopUp(const std::string& text, int severity);

  EventMessage_C& m_texts;
  Configuration_C* m_pRoot;
  DebugStream_C& m_log;
  LanguageDB_C& m_setupDB;
  MailQueue_C& m_mail;
  int m_markers[kMarkerCount] = {kNoMarker, kNoMarker, kNoMarker};
  NOTIFICATION_INFO m_info;
  bool m_mailEnabled = false;
  std::atomic<unsigned long> m_sends{0};
};
