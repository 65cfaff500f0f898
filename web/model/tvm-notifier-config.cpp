// The notifier's settings read from and written to the configuration tree
// the notifier serves through zelpd, below the connection's remote node:
// <top node> / "notification" / "smtp", "sender" and "users".
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "configuration.h"
#include "event-notification.h"
#include "kest-system.h"
#include "tvm-connection.h"

namespace {

const char* const kSeverityLists[] = {"", "1", "1 2", "1 2 3"};
constexpr uint32_t kListedFilters = 4;
constexpr uint32_t kRecipients = KestEventNotificationMgr_C::kRecipients;

// The content of a child as a string; false when the child or its content
// is missing. The text goes back to the node it came from.
bool contentOf(Configuration_C* node, const char* key, std::string& out) {
  if (node == nullptr) return false;
  char* text = node->GetContentFromKey(key);
  if (text == nullptr) return false;
  out = text;
  node->ReturnText(text);
  return true;
}

// The child with the key, created (with no content) when missing and make
// is set.
Configuration_C* child(Configuration_C* node, const char* key, bool make) {
  if (node == nullptr) return nullptr;
  Configuration_C* c = node->GetChildFromKey(key);
  if (c == nullptr && make) c = node->AddChild(key, nullptr);
  return c;
}

// Writes a child's content, creating the child; false when refused.
bool write(Configuration_C* node, const char* key, const char* content) {
  Configuration_C* c = child(node, key, true);
  return c != nullptr && c->SetContent(content);
}

bool writeFilter(Configuration_C* node, uint32_t filter) {
  const char* list = TVMConnection::SeveritiesOfFilter(filter);
  if (list == nullptr) return true;  // a list the browser does not show stays
  return write(node, "severity-level", list);
}

KEST_EVENT_NOTIFICATION_FILTER_T filterOf(const std::string& list) {
  return static_cast<KEST_EVENT_NOTIFICATION_FILTER_T>(TVMConnection::FilterOfSeverities(list.c_str()));
}

void readUsers(Configuration_C* users, KestEventNotificationMgr_C& s) {
  Configuration_C* syslog = users->GetChildFromKey("127.0.0.1");
  Configuration_C* local = users->GetChildFromKey("local");
  std::string text;
  if (contentOf(syslog, "severity-level", text)) s.SetSystemLogFilter(filterOf(text));
  if (local != nullptr) {
    if (contentOf(local, "severity-level", text)) s.SetPopupFilter(filterOf(text));
    if (contentOf(local, "audible-alarm", text) && text == "enable") s.SetPopupSoundOn();
    else s.ClrPopupSoundOn();
    s.SetPopupSupported(true);
  }
  // E-mail recipients follow the pop-up entry, or the system-log entry when
  // there is no pop-up entry.
  Configuration_C* after = local != nullptr ? local : syslog;
  uint32_t i = 0;
  for (Configuration_C* r = after != nullptr ? after->GetNextSibling() : nullptr; r != nullptr && i < kRecipients;
       r = r->GetNextSibling(), ++i) {
    const std::string address = r->KeyString();
    s.SetEmailAddr(i, address.c_str());
    std::string list;
    contentOf(r, "severity-level", list);
    s.SetEmailFilter(i, filterOf(list));
  }
}

// Writes the e-mail recipients: the addresses of the settings up to the
// first empty one are kept or added (after the pop-up entry), and every
// other e-mail recipient after the pop-up entry is removed. Nodes are
// matched by address, never by position, so a save never removes an
// address it has just written or kept.
bool writeRecipients(Configuration_C* users, Configuration_C* local, const KestEventNotificationMgr_C& s) {
  std::vector<std::string> listed;
  for (uint32_t i = 0; i < kRecipients; ++i) {
    const char* address = s.EmailAddr(i);
    if (address == nullptr || *address == '\0') break;
    listed.push_back(address);
  }
  bool ok = true;
  for (Configuration_C* n = local != nullptr ? local->GetNextSibling() : nullptr; n != nullptr;) {
    Configuration_C* next = n->GetNextSibling();
    const std::string key = n->KeyString();
    const bool fixed = key == "127.0.0.1" || key == "local";
    if (!fixed && std::find(listed.begin(), listed.end(), key) == listed.end()) {
      n->SetContent(nullptr);
      ok = users->RemoveChild(n) && ok;
    }
    n = next;
  }
  for (uint32_t i = 0; i < listed.size(); ++i) {
    Configuration_C* r = users->GetChildFromKey(listed[i].c_str());
    if (r == nullptr) r = users->AddChild(listed[i].c_str(), nullptr);
    if (r == nullptr) {
      ok = false;
      continue;
    }
    ok = writeFilter(r, s.EmailFilter(i)) && ok;
    ok = write(r, "notification-type", "email") && ok;
  }
  return ok;
}

bool writeNotification(Configuration_C* notification, const KestEventNotificationMgr_C& s) {
  bool ok = true;
  const bool hasServer = *s.SmtpServerAddr() != '\0';
  Configuration_C* smtp = child(notification, "smtp", hasServer);
  if (smtp != nullptr) {
    if (child(smtp, "server-name", hasServer) != nullptr) ok = write(smtp, "server-name", s.SmtpServerAddr()) && ok;
    if (child(smtp, "port-number", s.SmtpServerPort() != 0) != nullptr) {
      char port[16];
      std::snprintf(port, sizeof port, "%ld", static_cast<long>(s.SmtpServerPort()));
      ok = write(smtp, "port-number", port) && ok;
    }
  }
  if (child(notification, "sender", *s.BounceMail() != '\0') != nullptr) {
    ok = write(notification, "sender", s.BounceMail()) && ok;
  }
  Configuration_C* users = notification->GetChildFromKey("users");
  if (users == nullptr) return ok;  // never created from here
  Configuration_C* syslog = child(users, "127.0.0.1", true);
  if (syslog != nullptr) {
    ok = writeFilter(syslog, s.SystemLogFilter()) && ok;
    ok = write(syslog, "notification-type", "syslog") && ok;
  } else {
    ok = false;
  }
  Configuration_C* local = child(users, "local", true);
  if (local != nullptr) {
    ok = writeFilter(local, s.PopupFilter()) && ok;
    ok = write(local, "audible-alarm", s.IsPopupSoundOn() ? "enable" : "") && ok;
    ok = write(local, "notification-type", "pop-up") && ok;
  } else {
    ok = false;
  }
  return writeRecipients(users, local, s) && ok;
}

}  // namespace

uint32_t TVMConnection::FilterOfSeverities(const char* list) {
  if (list == nullptr) return 0;
  for (uint32_t f = 1; f < kListedFilters; ++f) {
    if (std::strcmp(list, kSeverityLists[f]) == 0) return f;
  }
  uint32_t bits = 0;
  for (const char* p = list; *p != '\0'; ++p) {
    if (*p >= '1' && *p <= '3') bits |= 1u << (*p - '0');
  }
  return bits != 0 ? kTvmStoredSeverities | bits : 0;
}

const char* TVMConnection::SeveritiesOfFilter(uint32_t filter) {
  return filter < kListedFilters ? kSeverityLists[filter] : nullptr;
}

bool TVMConnection::GetNotifierConfig(KestSystem_C* system) {
  if (m_remoteConfig == nullptr || system == nullptr) return true;
  KestEventNotificationMgr_C& s = system->EventNotificationMgr();
  for (Configuration_C* top = m_remoteConfig->GetChild(); top != nullptr; top = top->GetNextSibling()) {
    Configuration_C* notification = top->GetChildFromKey("notification");
    if (notification == nullptr) continue;
    std::string text;
    if (Configuration_C* smtp = notification->GetChildFromKey("smtp")) {
      if (contentOf(smtp, "server-name", text)) s.SetSmtpServerAddr(text.c_str());
      if (contentOf(smtp, "port-number", text)) s.SetSmtpServerPort(static_cast<uint32_t>(std::atol(text.c_str())));
    }
    if (contentOf(notification, "sender", text)) s.SetBounceMail(text.c_str());
    if (Configuration_C* users = notification->GetChildFromKey("users")) readUsers(users, s);
  }
  return true;
}

bool TVMConnection::SetNotifierConfig(KestSystem_C* system) {
  if (m_remoteConfig == nullptr || system == nullptr) return false;
  Configuration_C* top = m_remoteConfig->GetChild();
  if (top == nullptr) return false;
  // A refused write (a guest, a text the tree does not take) is a failure,
  // not a success that changed nothing.
  bool ok = true;
  for (; top != nullptr; top = top->GetNextSibling()) {
    Configuration_C* notification = top->GetChildFromKey("notification");
    if (notification != nullptr) ok = writeNotification(notification, system->EventNotificationMgr()) && ok;
  }
  return ok;
}
