// The interactive set-up: console questions whose answers are written into
// the configuration tree (and so into "teller.conf") at once.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "config-text.h"
#include "configuration.h"
#include "notification-base.h"
#include "notifier-log.h"
#include "setup-console.h"
#include "setup-text-ids.h"
#include "socket_address.h"

namespace {

// Each format pairs with one of four consecutive text ids starting at kMenuFirst. SetupSeverities
// walks both with a single index, so formats and ids have to stay in the same order.
const char* const kMenuFormats[] = {"\n1 - %s.\n", "2 - %s.\n", "3 - %s.\n", "4 - %s.\n"};
constexpr int kAnswerBytes = 1024;
constexpr long kHighestPort = 65535;

// Whether GetContentFromKey returns null decides the answer; the steps below use it to choose
// between the stored value and a built-in default. The text obtained goes back through ReturnText
// before the function ends, so nothing of it may be kept.
bool hasContent(Configuration_C* node, const char* key1, const char* key2 = nullptr) {
  char* text = key2 != nullptr ? node->GetContentFromKey(key1, key2) : node->GetContentFromKey(key1);
  const bool has = text != nullptr;
  node->ReturnText(text);
  return has;
}

// Asks with a default: an empty answer or the end of input takes it.
std::string askWithDefault(LanguageDB_C& db, const Language_C& language, unsigned int id, const std::string& def) {
  DisplayResource(db, language, "%s [%s]: ", ResourceID_C(id), def.c_str());
  char answer[kAnswerBytes];
  // The default may itself be empty, so a caller that needs a value tests the result and asks
  // again.
  return GetStringFromUser(answer, sizeof answer) ? std::string(answer) : def;
}

// A prompt that insists gives up once input has ended.
void giveUpAtEndOfInput() {
  // The exception leaves the step's loop and ends in the catch-all of guarded, which logs it and
  // returns false. Without it, a refused default would be offered again and again once input has
  // ended, since askWithDefault then keeps returning that same default.
  if (StandardInputEnded()) throw SetupInputClosed{};
}

}  // namespace

// A stored value wins over an argument. Given type "syslog", no severities and a stored
// severity-level of "1 3", the object ends up with type "syslog" and severities "1 3". Contents
// emptied by SetupDeleteUser do not count as stored, so the argument stays.
User_C::User_C(Configuration_C* notification, const char* n, const char* t, const char* l, const char* s,
               const char* a) {
  if (n == nullptr) return;
  name = n;
  type = t != nullptr ? t : "";
  locale = l != nullptr ? l : "";
  severities = s != nullptr ? s : "";
  audible = a != nullptr ? a : "";
  Configuration_C* stored = notification != nullptr ? notification->GetChildFromKey("users", n) : nullptr;
  if (stored == nullptr) return;
  // The table points at the members themselves, so one loop can overwrite whichever fields have a
  // stored value. A further stored field needs a pair here and a write in SetupUser.
  const struct {
    const char* key;
    std::string* field;
  } keys[] = {{"severity-level", &severities}, {"locale", &locale}, {"audible-alarm", &audible},
              {"notification-type", &type}};
  for (const auto& k : keys) {
    std::string value = ContentOf(stored, k.key);
    if (!value.empty()) *k.field = value;
  }
}

// The audible field is not required: only SetupWindowsPopup asks for it, so a complete email or
// syslog user may have none. SetupRecipient uses this test to recognise a recipient that is
// already stored.
bool User_C::IsValid() const { return !name.empty() && !severities.empty() && !locale.empty() && !type.empty(); }

// Runs one step of the set-up with the failure pattern every step shares.
static bool guarded(NotificationBase_C& self, const char* unknownLine, const std::function<bool()>& step) {
  // The step runs within this call, which is why the callers' lambdas may capture their locals by
  // reference. Whatever the step throws ends here as false, so a caller cannot tell an exception
  // from a step that returned false; only the log shows the difference.
  try {
    return step();
  } catch (const ResourceError& e) {
    self.DebugMsg(kNotifyLogError, "Error #%d trying to retrieve resource string.", e.number);
    PrintResourceError(self.SystemLocale());
  } catch (const XML_Exceptions_C&) {
    self.DebugMsg(kNotifyLogError, "XML error code", nullptr);
  } catch (...) {
    self.DebugMsg(kNotifyLogError, unknownLine, nullptr);
  }
  return false;
}

// The steps run in a fixed order, and the first that returns false ends the set-up through
// kNotifySetupStepFailed, caught below. There is no rollback: a set-up broken off half-way returns
// false, yet the answers of the finished steps stay in the tree.
bool NotificationBase_C::Setup() {
  DebugMsg(kNotifyLogEntering, "Setup(): Entering...", nullptr);
  bool ok = false;
  try {
    // Only the first character of each word is kept, so "yes" would leave 'y'. Both are set before
    // the first yes/no question is asked.
    g_chPositiveResponse = text(kYesWord).c_str()[0];
    g_chNegativeResponse = text(kNoWord).c_str()[0];
    if (m_pFileNode == nullptr) throw kNotifyNoNotificationNode;
    // Each run overwrites both contents with the texts of the system language, so a value edited
    // by hand does not outlast the set-up.
    m_pFileNode->SetContentWithKey("localhost", "notification", "from", text(kSenderDisplayText).c_str());
    m_pFileNode->SetContentWithKey("localhost", "notification", "subject", text(kSubjectText).c_str());
    DebugMsg(kNotifyLogSetup, "Retrieving local configuration.", nullptr);
    Configuration_C* notification = m_pFileNode->GetChildFromKey("localhost", "notification");
    if (notification == nullptr) {
      // Writing an empty content at the path is a second attempt to bring the node into being.
      // Only if the lookup after it still finds nothing does the set-up give up.
      m_pFileNode->SetContentWithKey("localhost", "notification", "");
      notification = m_pFileNode->GetChildFromKey("localhost", "notification");
    }
    if (notification == nullptr) throw kNotifyNoNotificationNode;
    if (!SetupSystemLogging(notification) || !SetupWindowsPopup(notification)) throw kNotifySetupStepFailed;
    // Answering no leaves the stored server, bounce address and recipients as they are, unlike the
    // two steps above, where no empties the stored user. Answering yes leads to at least one
    // recipient, because the question for another comes at the end of the loop.
    if (GetYNWithPrompt(m_setupDB, m_locale, ResourceID_C(kAskEmail))) {
      if (!SetupSMTPServer(notification) || !SetupBounceMailAddr(notification)) throw kNotifySetupStepFailed;
      do {
        if (!SetupRecipient(notification)) throw kNotifySetupStepFailed;
      } while (GetYNWithPrompt(m_setupDB, m_locale, ResourceID_C(kAskAnotherRecipient)));
    }
    ok = true;
  } catch (const ResourceError& e) {
    DebugMsg(kNotifyLogError, "Error #%d trying to retrieve resource string.", e.number);
    PrintResourceError(m_locale);
  } catch (NotificationBase_Errors e) {
    DebugMsg(kNotifyLogError, "Setup(): Caught NotificationBase_Error #%d", static_cast<int>(e));
  } catch (...) {
    DebugMsg(kNotifyLogError, "Setup(): Unknown exception caught", nullptr);
  }
  DebugMsg(kNotifyLogEntering, "Setup(): Leaving...", nullptr);
  return ok;
}

bool NotificationBase_C::SetupSystemLogging(Configuration_C* notification) {
  DebugMsg(kNotifyLogEntering, "SetupSystemLogging(): Entering...", nullptr);
  bool ok = guarded(*this, "Unknown exception caught.", [&] {
    // The name is a fixed key, so a second run edits the same entry instead of adding one. No
    // severities are passed: they are empty unless stored ones are found, and those become the
    // starting choice of the menu.
    User_C user(notification, "127.0.0.1", "syslog", m_locale.getLocaleStr().c_str(), nullptr, nullptr);
    if (GetYNWithPrompt(m_setupDB, m_locale, ResourceID_C(kAskSystemLog))) {
      DebugMsg(kNotifyLogSetup, "Querying for serverity levels.", nullptr);
      if (!SetupSeverities(user)) return false;
      DebugMsg(kNotifyLogSetup, "Adding the syslog user.", nullptr);
      return SetupUser(notification, user);
    }
    DebugMsg(kNotifyLogSetup, "Attempting to delete the syslog user.", nullptr);
    return SetupDeleteUser(notification, "127.0.0.1");
  });
  DebugMsg(kNotifyLogEntering, "SetupSystemLogging(): Leaving...", nullptr);
  return ok;
}

bool NotificationBase_C::SetupWindowsPopup(Configuration_C* notification) {
  DebugMsg(kNotifyLogEntering, "SetupWindowsPopup(): Entering...", nullptr);
  bool ok = guarded(*this, "Unknown exception caught.", [&] {
    User_C user(notification, "local", "pop-up", m_locale.getLocaleStr().c_str(), nullptr, nullptr);
    if (GetYNWithPrompt(m_setupDB, m_locale, ResourceID_C(kAskPopUp))) {
      // This has to come after construction, which may have loaded a stored value, and before
      // SetupUser writes the field; that way the new answer wins.
      user.audible = GetYNWithPrompt(m_setupDB, m_locale, ResourceID_C(kAskPopUpSound)) ? "enable" : "disable";
      DebugMsg(kNotifyLogSetup, "Querying for serverity levels.", nullptr);
      if (!SetupSeverities(user)) return false;
      DebugMsg(kNotifyLogSetup, "Adding the popup user.", nullptr);
      return SetupUser(notification, user);
    }
    DebugMsg(kNotifyLogSetup, "Attempting to delete popup user.", nullptr);
    return SetupDeleteUser(notification, "local");
  });
  DebugMsg(kNotifyLogEntering, "SetupWindowsPopup(): Leaving...", nullptr);
  return ok;
}

// Server and port are stored separately, each after its own loop. If the port question fails, the
// step returns false but the new server name is already in the tree.
bool NotificationBase_C::SetupSMTPServer(Configuration_C* notification) {
  DebugMsg(kNotifyLogEntering, "SetupSMPTServer(): Entering...", nullptr);
  bool ok = guarded(*this, "Caught unknown exception.", [&] {
    DebugMsg(kNotifyLogSetup, "Retrieving SMTP server name.", nullptr);
    const std::string serverDefault =
        hasContent(notification, "smtp", "server-name") ? ContentOf(notification, "smtp", "server-name") : "smtp";
    std::string server;
    for (;;) {
      server = askWithDefault(m_setupDB, m_locale, kAskSmtpServer, serverDefault);
      DebugMsg(kNotifyLogSetup, "Testing input name, %s.", server.c_str());
      SocketAddress_C address;
      // The resolved address serves only as a test of the answer; what is stored is the name.
      if (address.SetIPv4FromHostname(server.c_str())) break;
      DisplayResource(m_setupDB, m_locale, "%s", ResourceID_C(kServerDoesNotResolve));
      giveUpAtEndOfInput();
    }
    DebugMsg(kNotifyLogSetup, "Setting SMTP server name to \"%s\".", server.c_str());
    if (!notification->SetContentWithKey("smtp", "server-name", server.c_str())) return false;

    const std::string portDefault =
        hasContent(notification, "smtp", "port-number") ? ContentOf(notification, "smtp", "port-number") : "25";
    std::string port;
    for (;;) {
      port = askWithDefault(m_setupDB, m_locale, kAskSmtpPort, portDefault);
      DebugMsg(kNotifyLogSetup, "Testing input name, %s.", port.c_str());
      // strtol gives 0 for text without a leading number, so the lower bound refuses words as
      // well: "abc" gives 0 and "65536" lies above kHighestPort, so both are asked again, while
      // "587" passes.
      const long number = std::strtol(port.c_str(), nullptr, 10);
      if (number >= 1 && number <= kHighestPort) break;
      DisplayResource(m_setupDB, m_locale, "%s", ResourceID_C(kInvalidPort));
      giveUpAtEndOfInput();
    }
    DebugMsg(kNotifyLogSetup, "Setting SMTP server port to \"%s\".", port.c_str());
    return notification->SetContentWithKey("smtp", "port-number", port.c_str());
  });
  DebugMsg(kNotifyLogEntering, "SetupSMTPServer(): Leaving...", nullptr);
  return ok;
}

bool NotificationBase_C::SetupBounceMailAddr(Configuration_C* notification) {
  DebugMsg(kNotifyLogEntering, "SetupBounceMailAddr(): Entering...", nullptr);
  bool ok = guarded(*this, "Caught unknown exception.", [&] {
    DebugMsg(kNotifyLogSetup, "Retrieving current bounce mail addr.", nullptr);
    // With no sender stored, an empty answer gives "root"; a stored "ops" would be offered in its
    // place.
    const std::string def = hasContent(notification, "sender") ? ContentOf(notification, "sender") : "root";
    DisplayResource(m_setupDB, m_locale, "\n%s\n\n", ResourceID_C(kBounceExplanation));
    std::string sender;
    for (;;) {
      sender = askWithDefault(m_setupDB, m_locale, kAskBounceAddress, def);
      if (!sender.empty()) break;
      DisplayResource(m_setupDB, m_locale, "%s\n", ResourceID_C(kEmptyBounceAddress));
      // An empty sender can only come from an empty default, so at the end of input nothing would
      // ever change it.
      giveUpAtEndOfInput();
    }
    DebugMsg(kNotifyLogSetup, "Setting bounce mail addr. to \"%s\".", sender.c_str());
    return notification->SetContentWithKey("sender", sender.c_str());
  });
  DebugMsg(kNotifyLogEntering, "SetupBounceMailAddr(): Leaving...", nullptr);
  return ok;
}

bool NotificationBase_C::SetupRecipient(Configuration_C* notification) {
  DebugMsg(kNotifyLogEntering, "SetupRecipient(): Entering...", nullptr);
  bool ok = guarded(*this, "Unknown exception thrown while retrieving prompt from database.", [&] {
    DebugMsg(kNotifyLogSetup, "Querying for user email address.", nullptr);
    char address[kAnswerBytes];
    for (;;) {
      DisplayResource(m_setupDB, m_locale, "\n\n%s ", ResourceID_C(kAskRecipientAddress));
      if (GetStringFromUser(address, sizeof address)) break;
      giveUpAtEndOfInput();
    }
    // Only the type is passed, so IsValid holds only if severities and locale were found in the
    // tree, that is, for a recipient stored earlier. That one gets the removal question first; a
    // new address, or one emptied by SetupDeleteUser, goes straight to the severities.
    User_C user(notification, address, "email", nullptr, nullptr, nullptr);
    if (user.IsValid() && GetYNWithPrompt(m_setupDB, m_locale, ResourceID_C(kAskRemoveRecipient))) {
      return SetupDeleteUser(notification, address);
    }
    DebugMsg(kNotifyLogSetup, "Querying for serverity levels.", nullptr);
    if (!SetupSeverities(user)) return false;
    DebugMsg(kNotifyLogSetup, "Querying for user language.", nullptr);
    SetupLocale(user);
    DebugMsg(kNotifyLogSetup, "Adding the user \"%s\".", address);
    return SetupUser(notification, user);
  });
  DebugMsg(kNotifyLogEntering, "SetupRecipient(): Leaving...", nullptr);
  return ok;
}

bool NotificationBase_C::SetupSeverities(User_C& user) {
  DebugMsg(kNotifyLogEntering, "SetupSeverities(): Entering...", nullptr);
  DebugMsg(kNotifyLogSetup, "Parsing pre-existing string (%s).", user.severities.c_str());
  // Index 0 is unused so that each severity number is its own index. A stored "1 3" sets
  // selected[1] and selected[3]. Another number in the list, such as 5, is not taken over and
  // disappears when the string is rebuilt.
  bool selected[4] = {false, user.severities.find('1') != std::string::npos,
                      user.severities.find('2') != std::string::npos, user.severities.find('3') != std::string::npos};
  for (;;) {
    DebugMsg(kNotifyLogSetup, "Getting setting from user.", nullptr);
    DisplayResource(m_setupDB, m_locale, "%s ", ResourceID_C(kSelectionLabel));
    if (!selected[1] && !selected[2] && !selected[3]) {
      DisplayResource(m_setupDB, m_locale, "%s", ResourceID_C(kNothingSelected));
    }
    for (unsigned int s = 1; s <= 3; ++s) {
      // The three words have consecutive ids: severity 2 uses kWordCritical + 1.
      if (selected[s]) DisplayResource(m_setupDB, m_locale, s == 3 ? "%s" : "%s ", ResourceID_C(kWordCritical + s - 1));
    }
    for (unsigned int i = 0; i < 4; ++i) DisplayResource(m_setupDB, m_locale, kMenuFormats[i], ResourceID_C(kMenuFirst + i));
    DisplayResource(m_setupDB, m_locale, "%s ", ResourceID_C(kMenuPrompt));
    const int c = GetCharWithStreamPurge();
    // A digit toggles its severity, so choosing 1 twice changes nothing. Choice 4 ends the menu
    // only while something is selected; the string built below is therefore not empty, which
    // matters because readRecipient skips a user with an empty list.
    if (c >= '1' && c <= '3') selected[c - '0'] = !selected[c - '0'];
    if (c == '4' && (selected[1] || selected[2] || selected[3])) break;
  }
  DebugMsg(kNotifyLogSetup, "Building string.", nullptr);
  user.severities.clear();
  // Single blanks join the numbers, a separator that setSeverities splits on: severities 1 and 3
  // give "1 3".
  for (int s = 1; s <= 3; ++s) {
    if (!selected[s]) continue;
    if (!user.severities.empty()) user.severities += ' ';
    user.severities += static_cast<char>('0' + s);
  }
  DebugMsg(kNotifyLogEntering, "SetupSeverities(): Leaving...", nullptr);
  return true;
}

bool NotificationBase_C::SetupLocale(User_C& user) {
  // Nothing is asked here: the system locale replaces even a locale loaded from the tree.
  user.locale = m_locale.getLocaleStr();
  return true;
}

bool NotificationBase_C::SetupUser(Configuration_C* notification, User_C& user) {
  DebugMsg(kNotifyLogEntering, "SetupUser(): Entering...", nullptr);
  bool ok = guarded(*this, "Unknown exception caught.", [&] {
    // Both the "users" node and the user's own node are looked up before they are added, so a
    // known user is updated in place and does not appear twice.
    Configuration_C* users = notification->GetChildFromKey("users");
    if (users == nullptr) {
      DebugMsg(kNotifyLogSetup, "Adding \"%s\" key.", "users");
      users = notification->AddChild("users", nullptr);
      if (users == nullptr) return false;
    }
    DebugMsg(kNotifyLogSetup, "Setting user name to \"%s.\"", user.name.c_str());
    Configuration_C* node = users->GetChildFromKey(user.name.c_str());
    if (node == nullptr) node = users->AddChild(user.name.c_str(), nullptr);
    if (node == nullptr) return false;
    DebugMsg(kNotifyLogSetup, "Setting severity levels to \"%s\".", user.severities.c_str());
    // In the lines that follow, the write stands to the left of && so that it is carried out even
    // after an earlier one failed. The result is true only if each write succeeded.
    bool written = node->SetContentWithKey("severity-level", user.severities.c_str());
    DebugMsg(kNotifyLogSetup, "Setting locale to \"%s\".", user.locale.c_str());
    written = node->SetContentWithKey("locale", user.locale.c_str()) && written;
    if (!user.audible.empty()) {
      DebugMsg(kNotifyLogSetup, "Setting audible alarm to \"%s\".", user.audible.c_str());
      written = node->SetContentWithKey("audible-alarm", user.audible.c_str()) && written;
    }
    DebugMsg(kNotifyLogSetup, "Setting notification type to \"%s\".", user.type.c_str());
    return node->SetContentWithKey("notification-type", user.type.c_str()) && written;
  });
  DebugMsg(kNotifyLogEntering, "SetupUser(): Leaving...", nullptr);
  return ok;
}

bool NotificationBase_C::SetupDeleteUser(Configuration_C* notification, const char* name) {
  DebugMsg(kNotifyLogEntering, "SetupDeleteUser(): Entering...", nullptr);
  DebugMsg(kNotifyLogSetup, "Deleting user %s", name);
  bool ok = true;
  try {
    // The user's node stays in the tree with its contents emptied. That is enough to silence it,
    // because readRecipient skips a user without severities or type. A name that is not found
    // changes nothing and still returns true.
    if (Configuration_C* user = notification->GetChildFromKey("users", name)) {
      DebugMsg(kNotifyLogSetup, "Deleting severity levels.", nullptr);
      user->SetContentWithKey("severity-level", "");
      DebugMsg(kNotifyLogSetup, "Deleting locale.", nullptr);
      user->SetContentWithKey("locale", "");
      DebugMsg(kNotifyLogSetup, "Deleting notification.", nullptr);
      user->SetContentWithKey("notification-type", "");
    }
  } catch (...) {
    DebugMsg(kNotifyLogError, "Exception caught while deleting user %s.", name);
    ok = false;
  }
  DebugMsg(kNotifyLogEntering, "SetupDeleteUser(): Leaving...", nullptr);
  return ok;
}

bool NotificationBase_C::SetupMessageSubject(Configuration_C* notification) {
  return guarded(*this, "Unknown exception caught.", [&] {
    // The lookup of the database text is part of the guarded step, so an exception from it is
    // logged and becomes false instead of reaching the caller.
    const std::string def =
        hasContent(notification, "subject") ? ContentOf(notification, "subject") : text(kDefaultSubject);
    std::string subject;
    for (;;) {
      subject = askWithDefault(m_setupDB, m_locale, kAskSubject, def);
      if (!subject.empty()) break;
      DisplayResource(m_setupDB, m_locale, "%s\n", ResourceID_C(kEmptySubject));
      giveUpAtEndOfInput();
    }
    return notification->SetContentWithKey("subject", subject.c_str());
  });
}
