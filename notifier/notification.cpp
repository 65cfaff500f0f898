/*
 * Turns one service event into e-mail, syslog and pop-up notices. For each event, send reads
 * settings and recipients afresh from the configuration tree into m_info, builds the text in the
 * system language and serves the channels that have a recipient configured. The steps share m_info
 * and m_markers: setNotificationInfo has to fill them before the channel methods run, and these
 * then narrow the recipients to the event's severity. Mail is posted to a queue, while the other
 * two channels are handled within the call. A missing configuration or a severity outside 1 to 3
 * ends send with an exception before any channel is reached.
 */
#include "notification.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <memory>

#include "config-text.h"
#include "configuration.h"
#include "date-time-format.h"
#include "debug-stream.h"
#include "event_message.h"
#include "language_db.h"
#include "mail-queue.h"
#include "notifier-log.h"
#include "popup-event.h"
#include "setup-text-ids.h"
#include "syslog-event.h"

namespace {

constexpr int kDefaultPort = 25;
constexpr int kHighestPort = 65535;
// The last valid index of a flag array, 5 for six flags; setSeverities checks against it before it
// writes.
constexpr int kHighestSeverityFlag = kSeverityFlagCount - 1;

struct TypeName {
  const char* name;
  int type;
};
// The names are compared exactly, case included, so they have to match the words the set-up stores
// as notification-type.
const TypeName kTypes[] = {{"email", kNotifyByEmail}, {"syslog", kNotifyBySysLog}, {"pop-up", kNotifyByPopUp}};

// The severity words of a system set to Japanese, whatever the set-up texts
// hold.
const char* const kEnglishSeverityWords[] = {"critical", "warning", "informational"};
constexpr char kJapaneseLocale[] = "ja-JP";

// The decimal number a text begins with; false when it begins with none.
bool leadingNumber(const char* text, long& value) {
  // The cast is needed because isdigit is undefined for negative values, which a plain char may
  // hold for bytes above 127. On false, value is left untouched.
  if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
  value = 0;
  for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
    value = value * 10 + (*text - '0');
    if (value > INT_MAX) value = INT_MAX;  // the number is out of range either way
  }
  return true;
}

// The recipients whose flag for the severity is set.
template <typename USER_T>
std::vector<USER_T> selected(const std::vector<USER_T>& users, int severity) {
  std::vector<USER_T> out;
  for (const USER_T& u : users) {
    // The severity is used as an index without a test here. That relies on send calling
    // severityWord first, which throws for anything outside 1 to 3.
    if (u.severities[severity] == 1) out.push_back(u);
  }
  return out;
}

}  // namespace

Notification_C::Notification_C(EventMessage_C& texts, Configuration_C* root, DebugStream_C& log,
                               LanguageDB_C& setupDB, MailQueue_C& mail)
    : m_texts(texts), m_pRoot(root), m_log(log), m_setupDB(setupDB), m_mail(mail) {}

int Notification_C::getNotificationType(const char* type) {
  if (type == nullptr) return kNotifyUnknownType;
  for (const TypeName& t : kTypes) {
    if (std::strcmp(type, t.name) == 0) return t.type;
  }
  return kNotifyUnknownType;
}

// Splits the list at blanks and tabs and sets the flag of each word that begins with a number from
// 0 to 5. Flags not named are left alone, so the caller has to clear the array first. The result
// is 1, or the last number that was too high: "1 3 7" sets flags[1] and flags[3] and returns 7. A
// word such as "x2" is passed over.
int Notification_C::setSeverities(std::string list, int* flags) {
  int result = 1;
  size_t at = 0;
  while (at < list.size()) {
    const size_t start = list.find_first_not_of(" \t", at);
    if (start == std::string::npos) break;
    size_t end = list.find_first_of(" \t", start);
    if (end == std::string::npos) end = list.size();
    long n = 0;
    if (leadingNumber(list.c_str() + start, n)) {
      // leadingNumber accepts digits only, so n cannot be negative and the upper bound alone
      // protects the array.
      if (n <= kHighestSeverityFlag) flags[n] = 1;
      else result = static_cast<int>(n);
    }
    at = end;
  }
  return result;
}

std::string Notification_C::setupText(unsigned int id, const Language_C& language) const {
  try {
    // A text the database cannot deliver becomes an empty string instead of an exception, so a
    // missing text does not stop an event. severityWord takes the empty string as the sign to use
    // its English word.
    return m_setupDB.GetResource(language, ResourceID_C(id)).c_str();
  } catch (const ResourceError&) {
    return "";
  }
}

// ---- the recipients -------------------------------------------------------------

int Notification_C::setNotificationInfo() {
  Locale_C locale;
  return setNotificationInfo(locale);
}

void Notification_C::readMailSettings(Configuration_C* notification, NOTIFICATION_INFO& info) {
  EMAIL_INFO& mail = info.email;
  // The flag starts as true for each event and a missing or bad setting clears it, so mail resumes
  // with the next event once the configuration is corrected. Nothing here fails the event itself:
  // syslog and pop-up users are still served.
  m_mailEnabled = true;
  mail.serverName = ContentOf(notification, "smtp", "server-name");
  if (mail.serverName.empty()) {
    m_log.printf(kNotifyLogError, "notification: setNotificationInfo() - Failed to get SMTP Server Name [%s]", "",
                 nullptr);
    m_mailEnabled = false;
  } else {
    m_log.printf(kNotifyLogEvent, "notification: setNotificationInfo() - SMTP Server Name [%s]",
                 LogSafeText(mail.serverName).c_str(), nullptr);
  }
  info.serverName = mail.serverName;
  m_log.printf(kNotifyLogEvent, "notification: setNotificationInfo() - Getting SMTP Port Number...", nullptr,
               nullptr);
  long port = kDefaultPort;
  // Content that does not begin with a digit, or is empty, gives 25. By contrast "0" and "70000"
  // are numbers: they are kept for the log line and then switch mail off in the range test below.
  if (!leadingNumber(ContentOf(notification, "smtp", "port-number").c_str(), port)) port = kDefaultPort;
  mail.port = static_cast<int>(port);
  m_log.printf(kNotifyLogEvent, "notification: setNotificationInfo() - SMTP Port Number [%d]", mail.port, nullptr);
  if (port < 1 || port > kHighestPort) {
    m_log.printf(kNotifyLogError, "notification: setNotificationInfo() - SMTP Port Number [%d] is out of range",
                 mail.port, nullptr);
    m_mailEnabled = false;
  }
  mail.bounceAddress = ContentOf(notification, "sender");
  if (mail.bounceAddress.empty()) {
    m_log.printf(kNotifyLogError, "notification: setNotificationInfo() - Failed to get Sender Address", nullptr,
                 nullptr);
    m_mailEnabled = false;
  }
  if (!m_mailEnabled) {
    m_log.printf(kNotifyLogWarning, "notification: setNotificationInfo() - No e-mail for this event.", nullptr,
                 nullptr);
  }
}

void Notification_C::readRecipient(Configuration_C* user, const Language_C& language, NOTIFICATION_INFO& info,
                                   int& result) {
  const std::string address = user->KeyString();
  // A user without an address, severities or type is left out with no log line. Entries emptied by
  // the set-up drop out this way, as their nodes remain in the tree.
  if (address.empty()) return;
  const std::string severities = ContentOf(user, "severity-level");
  if (severities.empty()) return;
  const std::string type = ContentOf(user, "notification-type");
  if (type.empty()) return;
  const std::string shown = LogSafeText(address);
  m_log.printf(kNotifyLogEvent, "notification: setNotificationInfo() - notificationAddr: |%s|", shown.c_str(),
               nullptr);
  m_log.printf(kNotifyLogEvent, "notification: setNotificationInfo() - severities: |%s|",
               LogSafeText(severities).c_str(), nullptr);
  m_log.printf(kNotifyLogEvent, "notification: setNotificationInfo() - notification: |%s|",
               LogSafeText(type).c_str(), nullptr);
  const std::string audible = ContentOf(user, "audible-alarm");
  int flags[kSeverityFlagCount] = {};
  // Each user overwrites result, so it ends with the value of the last one that got this far. It
  // cannot become 0, which setNotificationInfo reserves for a missing configuration: setSeverities
  // gives 1 or a number above 5.
  result = setSeverities(severities, flags);

  switch (getNotificationType(type.c_str())) {
    case kNotifyByEmail: {
      if (!SmtpEmail_C::AddressAllowed(address)) {
        m_log.printf(kNotifyLogError, "notification: setNotificationInfo() - Address refused, recipient skipped |%s|",
                     shown.c_str(), nullptr);
        return;
      }
      EMAIL_USER_INFO u;
      u.language = language;
      u.address = address;
      // Here flags is a local array, so sizeof covers all six numbers, the same size as the
      // record's own array. Through a pointer parameter it would cover only the pointer.
      std::memcpy(u.severities, flags, sizeof flags);
      info.email.recipients.push_back(u);
      // The marker says only that a recipient of this type exists; whether one wants the event's
      // severity is settled later, in sendMail.
      m_markers[kMarkerEmail] = kNotifyByEmail;
      break;
    }
    case kNotifyBySysLog: {
      SYSLOG_USER_INFO u;
      u.language = language;
      u.address = address;
      std::memcpy(u.severities, flags, sizeof flags);
      info.sysLogUsers.push_back(u);
      m_markers[kMarkerSysLog] = kNotifyBySysLog;
      break;
    }
    case kNotifyByPopUp: {
      POPUP_INFO u;
      u.language = language;
      u.address = address;
      u.title = info.email.senderText;
      u.audibleAlarm = audible;
      std::memcpy(u.severities, flags, sizeof flags);
      info.popUpUsers.push_back(u);
      m_markers[kMarkerPopUp] = kNotifyByPopUp;
      break;
    }
    default:
      // Only this recipient is left out.
      m_log.printf(kNotifyLogEvent, "notification: setNotificationInfo() - *** Unknown Notification Type |%d| ***",
                   kNotifyUnknownType, nullptr);
  }
}

Configuration_C* Notification_C::notificationNode() const {
  if (m_pRoot == nullptr) return nullptr;
  // The path is tried from the root itself before the stores. Among the stores the first one that
  // has it wins, and later ones are not consulted. Null, also the answer for a null root, makes
  // setNotificationInfo return 0.
  if (Configuration_C* direct = m_pRoot->GetChildFromKey("localhost", "notification")) return direct;
  // The root's children are the stores (the file-backed node of
  // "teller.conf"); their trees hold the keys.
  for (Configuration_C* store = m_pRoot->GetChild(); store != nullptr; store = store->GetNextSibling()) {
    if (Configuration_C* found = store->GetChildFromKey("localhost", "notification")) return found;
  }
  return nullptr;
}

int Notification_C::setNotificationInfo(const Locale_C& locale) {
  m_log.printf(kNotifyLogEntering, "notification: Entering setNotificationInfo()...", nullptr, nullptr);
  // Remote writes reach the tree on the protocol library's thread: the walk
  // keeps node pointers, so the tree holds still meanwhile.
  ConfigurationGuard_C guard;
  Configuration_C* notification = notificationNode();
  if (notification == nullptr) {
    m_log.printf(kNotifyLogError, "notification: setNotificationInfo() - Missing/bad config info.", nullptr, nullptr);
    return 0;
  }
  // The record is built up locally and replaces m_info as a whole at the end. This renewal matters
  // because send extends the subject in m_info and the channel methods shorten its recipient
  // lists. After the early return above, m_info and m_markers still hold what they held before.
  NOTIFICATION_INFO info;
  for (int& marker : m_markers) marker = kNoMarker;
  readMailSettings(notification, info);
  // The texts have to be in place before the users are walked: readRecipient copies senderText
  // into the title of each pop-up user, which would otherwise be empty.
  info.email.senderText = setupText(kSenderDisplayText, locale);
  info.email.recipientText = setupText(kRecipientDisplayText, locale);
  info.email.subject = setupText(kSubjectText, locale);
  m_log.printf(kNotifyLogEvent, "notification: setNotificationInfo() - Getting Recipients' info...", nullptr,
               nullptr);
  int result = 1;
  if (Configuration_C* users = notification->GetChildFromKey("users")) {
    for (Configuration_C* user = users->GetChild(); user != nullptr; user = user->GetNextSibling()) {
      readRecipient(user, locale, info, result);
    }
  }
  m_log.printf(kNotifyLogEvent, "notification: setNotificationInfo() - Saving Recipients' info...", nullptr,
               nullptr);
  // What is kept are copies of the contents and no node pointers, so delivery can go on after the
  // guard has ended with this method.
  m_info = info;
  m_log.printf(kNotifyLogEntering, "notification: Leaving setNotificationInfo()...", nullptr, nullptr);
  return result;
}

// ---- the text -------------------------------------------------------------------

std::string Notification_C::GetLocalizedMessage(const EVMSG& event, const Language_C& language) {
  DateTimeFormat_C dates;
  return GetLocalizedMessage(event, language, dates);
}

std::string Notification_C::GetLocalizedMessage(const EVMSG& event, const Language_C& language,
                                                const DateTimeFormat_C& dates) {
  m_log.printf(kNotifyLogEntering, "GetLocalizedMessage:  Entering...", nullptr, nullptr);
  m_log.printf(kNotifyLogEvent, "GetLocalizedMessage:  Translating event.", nullptr, nullptr);
  std::string result;
  // Text and date are built in one try block, so a failure in either gives an empty string rather
  // than half a message. The exception goes no further, and send carries on with the empty text.
  try {
    std::string text;
    m_texts(text, MessagePartOf(event), &language);
    std::string date;
    // A time of 0 counts as no time: the date stays empty and the result begins with the blank
    // that joins the two parts.
    if (event.postedAt != 0) {
      dates.getDateTime(date, language, static_cast<long>(event.postedAt), true);
    } else {
      m_log.printf(kNotifyLogWarning, "GetLocalizedMessage - No timestamp to localize.", nullptr, nullptr);
    }
    result = date + " " + text;
    m_log.printf(kNotifyLogEntering, "GetLocalizedMessage:  Leaving...", nullptr, nullptr);
  } catch (const ResourceError&) {
    m_log.printf(kNotifyLogError, "GetLocalizedMessage - Failed to convert Torvn events.", nullptr, nullptr);
  } catch (...) {
    m_log.printf(kNotifyLogError, "GetLocalizedMessage - Unknown exception caught.", nullptr, nullptr);
  }
  return result;
}

std::string Notification_C::severityWord(int severity, const Locale_C& locale) const {
  // With severity 4 the event reaches no channel, even if a recipient has flag 4 set. The test
  // also protects the table below and the flag arrays read later by selected.
  if (severity < 1 || severity > 3) throw kNotifyBadSeverity;
  if (locale.getLocaleStr() == kJapaneseLocale) return kEnglishSeverityWords[severity - 1];
  // The ids of the three words are consecutive. Severity 3 asks for kWordCritical + 2 and, if that
  // text is empty, falls back to kEnglishSeverityWords[2], "informational".
  std::string word = setupText(kWordCritical + static_cast<unsigned int>(severity) - 1, locale);
  return word.empty() ? kEnglishSeverityWords[severity - 1] : word;
}

// ---- delivery -------------------------------------------------------------------

void Notification_C::send(EVMSG& event) {
  // Counting on entry means that events ending in one of the exceptions below are included.
  ++m_sends;
  m_log.printf(kNotifyLogEntering, "notification: Entering send...", nullptr, nullptr);
  m_log.printf(kNotifyLogEvent, "notification: send() - Get recipients info from config file...", nullptr, nullptr);
  DateTimeFormat_C locale;  // the system locale of this event, and its dates
  if (setNotificationInfo(locale) == 0) throw kNotifyNoConfiguration;
  const int severity = event.severity;
  const std::string word = severityWord(severity, locale);
  // Appending works because setNotificationInfo has just renewed the subject. For severity 1 in
  // English it gains " (critical)"; on a subject left from the event before, the words would pile
  // up.
  m_info.email.subject += " (" + word + ")";
  // The same object is passed twice, once as the language of the text and once as the formatter of
  // the date.
  const std::string text = GetLocalizedMessage(event, locale, locale);

  // A channel without any configured recipient is skipped entirely, so no syslog or pop-up object
  // is allocated for it. Each channel is tested by itself, and mail being switched off does not
  // hold back the others.
  if (m_markers[kMarkerEmail] != kNoMarker) sendMail(text, severity, event.sequence);
  if (m_markers[kMarkerSysLog] != kNoMarker) sendSysLog(text, severity, event);
  if (m_markers[kMarkerPopUp] != kNoMarker) sendPopUp(text, severity);
  m_log.printf(kNotifyLogEntering, "notification: Leaving send()...", nullptr, nullptr);
}

void Notification_C::sendMail(const std::string& text, int severity, uint32_t sequence) {
  std::vector<EMAIL_USER_INFO> chosen = selected(m_info.email.recipients, severity);
  for (const EMAIL_USER_INFO& u : chosen) {
    m_log.printf(kNotifyLogEvent, "notification: send() - Email Recipient Addr: '%s'", u.address.c_str(), nullptr);
  }
  // The shortened list has to be stored before Post, which receives m_info.email and would
  // otherwise get recipients who did not ask for this severity.
  m_info.email.recipients = chosen;
  // This comes before the m_mailEnabled test so that the warning is logged only when somebody
  // should have had mail.
  if (chosen.empty()) return;
  if (!m_mailEnabled) {
    m_log.printf(kNotifyLogWarning, "notification: send() - No SMTP server, port or sender: no e-mail sent", nullptr,
                 nullptr);
    return;
  }
  // The dialogue runs on the queue's thread: a slow server holds back no
  // other channel and no later event.
  m_mail.Post(m_info.email, text, sequence);
}

void Notification_C::sendSysLog(const std::string& text, int severity, const EVMSG& event) {
  std::unique_ptr<SysLogEvent_C> sysLog(SysLogEvent_C::Alloc());
  if (sysLog == nullptr) {
    m_log.printf(kNotifyLogError, "notification: send() - Could not syslog because object is NULL", nullptr, nullptr);
    return;
  }
  m_log.printf(kNotifyLogEntering, "notification: Allocated sysLog object!", nullptr, nullptr);
  const std::vector<SYSLOG_USER_INFO> chosen = selected(m_info.sysLogUsers, severity);
  for (size_t i = 0; i < chosen.size(); ++i) {
    m_log.printf(kNotifyLogEvent, "notification: send() - Notify via syslog/NT Event Logger...", nullptr, nullptr);
  }
  m_info.sysLogUsers = chosen;
  if (!chosen.empty()) {
    m_log.printf(kNotifyLogEvent, "notification: send() - Start loging message via syslogd/NT Event Logger...",
                 nullptr, nullptr);
    // The handler runs once per event, not once per recipient: two chosen users give two log
    // entries above but a single call here.
    sysLog->sysLogHandler(text, &event);
    // An error is logged and goes no further, so the pop-up channel still gets its turn.
    if (sysLog->LastError() != 0) {
      m_log.printf(kNotifyLogWarning, "notification: send() - The system logger did not take the line: %s",
                   std::strerror(sysLog->LastError()), nullptr);
    }
  }
  m_log.printf(kNotifyLogEntering, "notification: De-Allocated sysLog object!", nullptr, nullptr);
}

void Notification_C::sendPopUp(const std::string& text, int severity) {
  m_log.printf(kNotifyLogEntering, "notification: Requesting popup notification...", nullptr, nullptr);
  std::unique_ptr<PopUpEvent_C> popUp(PopUpEvent_C::Alloc());
  if (popUp == nullptr) {
    m_log.printf(kNotifyLogError, "notification: send() - Could not popUp because object is NULL", nullptr, nullptr);
    return;
  }
  m_log.printf(kNotifyLogEntering, "notification: Allocated popUp object!", nullptr, nullptr);
  std::vector<POPUP_INFO> chosen = selected(m_info.popUpUsers, severity);
  for (size_t i = 0; i < chosen.size(); ++i) {
    m_log.printf(kNotifyLogEvent, "notification: send() - Notify via popup window...", nullptr, nullptr);
  }
  m_info.popUpUsers = chosen;
  // The data record below carries only text and severity. The recipients, with their titles and
  // sound settings, reach the pop-up object through this call, which is why it precedes
  // popUpHandler.
  popUp->setPopUpInfo(chosen);
  POPUP_DATA data;
  data.text = text;
  data.severity = severity;
  m_log.printf(kNotifyLogEvent, "notification: send() - Start sending message via popup window...", nullptr,
               nullptr);
  popUp->popUpHandler(data);
  if (popUp->LastError() != 0) {
    m_log.printf(kNotifyLogWarning, "notification: send() - Pop-up record dropped: %s",
                 std::strerror(popUp->LastError()), nullptr);
  }
}
