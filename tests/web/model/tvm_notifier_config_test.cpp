// The notifier's settings read and written by the service connection in a
// tree another client serves through zelpd (as the notifier does).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "configuration.h"
#include "event-notification.h"
#include "model_fixture.h"
#include "tvm-connection.h"
#include "zelp_socket.h"
#include "zelp_stack.h"

namespace {

// The fixture plays both ends. The owner socket registers a local tree with the daemon, while the
// connection under test logs in separately as the full user. Tests seed and inspect the tree's
// nodes directly, so a value only counts as read or saved if it has passed between the two clients
// through the daemon.
class NotifierConfigTest : public modeltest::ModelTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(stack.StartZelpd());
    // The store is backed by teller.conf in the private root, which lets a test reopen the file
    // after a save.
    store = tree->AddChild(XMLConfiguration_C::Alloc((root.dir() + "/teller.conf").c_str()));
    notification = store->AddChild("localhost", nullptr)->AddChild("notification", nullptr);
    ASSERT_TRUE(owner->Connect(nullptr, stack.Port(), nullptr, nullptr, nullptr, "teller"));
    // The tree is registered before the tested connection logs in, so it is already being served
    // when a test makes its first request.
    ASSERT_TRUE(owner->SendWait(ZELPMessageRegister_C::Alloc(tree.get())));
    KEST_ACCESS_MODE mode;
    ASSERT_TRUE(connection.ConnectTorvane("127.0.0.1", zelptest::kFullUser, zelptest::kFullPassword, mode,
                                          stack.Port()));
  }

  // Creates the node when it is absent, so even a lookup through this helper, or through keys(),
  // changes the tree. A test that expects no users node has to ask the notification node itself.
  Configuration_C* users() {
    Configuration_C* u = notification->GetChildFromKey("users");
    return u != nullptr ? u : notification->AddChild("users", nullptr);
  }
  // The address becomes the entry's key, and the order of calls matters because the e-mail entries
  // are found by their place after "local".
  void recipient(const char* address, const char* severities, const char* type) {
    Configuration_C* r = users()->AddChild(address, nullptr);
    r->SetContentWithKey("severity-level", severities);
    r->SetContentWithKey("notification-type", type);
  }
  // The marker tells an absent node from one whose content is empty, which is a valid stored
  // value.
  std::string stored(const char* key1, const char* key2) {
    Configuration_C* n = notification->GetChildFromKey(key1, key2);
    return n != nullptr ? n->ContentString() : "<missing>";
  }
  // Lists the keys in sibling order, each followed by a semicolon, so one comparison checks
  // presence, order and the absence of extra entries.
  std::string keys() {
    std::string s;
    for (Configuration_C* c = users()->GetChild(); c != nullptr; c = c->GetNextSibling()) s += c->KeyString() + ";";
    return s;
  }
  KestEventNotificationMgr_C& settings() { return system->EventNotificationMgr(); }

  testsupport::PrivateRoot root;
  zelptest::ZelpStack stack{root};
  std::unique_ptr<RootConfiguration_C> tree{RootConfiguration_C::Alloc(nullptr, nullptr)};
  Configuration_C* store = nullptr;
  Configuration_C* notification = nullptr;
  // Declared after the tree, so the socket is destroyed first, while the tree it registered still
  // exists.
  std::unique_ptr<ZELPTcpSocket_C> owner{ZELPTcpSocket_C::Alloc()};
  TVMConnection connection;
};

// Severity lists map to filters: "1" reads as critical, "1 2" as warning and "1 2 3" as all. A
// list matching none of these, such as "2", is carried as a flagged value so that a save can write
// it back unchanged.
TEST_F(NotifierConfigTest, ReadsTheSettingsAndTheRecipientsAfterThePopUpEntry) {
  notification->SetContentWithKey("smtp", "server-name", "mail.example.com");
  notification->SetContentWithKey("smtp", "port-number", "2525");
  notification->SetContentWithKey("sender", "root@example.com");
  recipient("127.0.0.1", "1 2 3", "syslog");
  recipient("local", "1", "pop-up");
  users()->GetChildFromKey("local")->SetContentWithKey("audible-alarm", "enable");
  recipient("ops@example.com", "1 2", "email");
  recipient("dev@example.com", "2", "email");  // as the console stores it
  ASSERT_TRUE(connection.GetNotifierConfig(system));
  EXPECT_STREQ(settings().SmtpServerAddr(), "mail.example.com");
  EXPECT_EQ(settings().SmtpServerPort(), 2525u);
  EXPECT_STREQ(settings().BounceMail(), "root@example.com");
  EXPECT_EQ(settings().SystemLogFilter(), KEST_NOTIFY_ALL);
  EXPECT_EQ(settings().PopupFilter(), KEST_NOTIFY_CRITICAL);
  EXPECT_TRUE(settings().IsPopupSoundOn());
  EXPECT_STREQ(settings().EmailAddr(0), "ops@example.com");
  EXPECT_EQ(settings().EmailFilter(0), KEST_NOTIFY_WARNING);
  EXPECT_STREQ(settings().EmailAddr(1), "dev@example.com");
  EXPECT_EQ(static_cast<uint32_t>(settings().EmailFilter(1)), kTvmStoredSeverities | 0x4);

  // A save that does not touch it leaves "2"; a filter the user set wins.
  settings().SetEmailFilter(0, KEST_NOTIFY_ALL);
  ASSERT_TRUE(connection.SetNotifierConfig(system));
  EXPECT_EQ(users()->GetChildFromKey("dev@example.com")->GetChildFromKey("severity-level")->ContentString(), "2");
  EXPECT_EQ(users()->GetChildFromKey("ops@example.com")->GetChildFromKey("severity-level")->ContentString(), "1 2 3");
  // Parses the file into a second tree, so the check covers what reached the disk and not just the
  // nodes in memory.
  std::unique_ptr<XMLConfiguration_C> file(XMLConfiguration_C::Alloc((root.dir() + "/teller.conf").c_str()));
  EXPECT_EQ(file->GetChildFromKey("localhost", "notification")->GetChildFromKey("users")->GetChildFromKey(
                "dev@example.com")->GetChildFromKey("severity-level")->ContentString(),
            "2");
}

// The steps build on each other: each save starts from the tree and the settings the previous step
// left behind.
TEST_F(NotifierConfigTest, CasesOfTheSave) {
  // No pop-up and no system-log entry: no e-mail recipients are read.
  recipient("ops@example.com", "1", "email");
  ASSERT_TRUE(connection.GetNotifierConfig(system));
  EXPECT_STREQ(settings().EmailAddr(0), "");

  // A new address replaces the old one standing after "local".
  recipient("local", "1", "pop-up");
  // This entry stands before "local"; with it gone, the old address is the only e-mail entry and
  // takes the first place after "local", which index 0 of the settings refers to.
  users()->RemoveChild(users()->GetChildFromKey("ops@example.com"));
  recipient("old@example.com", "1", "email");
  settings().SetEmailAddr(0, "new@example.com");
  settings().SetEmailFilter(0, KEST_NOTIFY_WARNING);
  // Pop-up filter 0 writes an empty list whatever the system-log filter.
  settings().SetPopupFilter(KEST_NOTIFY_NONE);
  settings().SetSystemLogFilter(KEST_NOTIFY_ALL);
  ASSERT_TRUE(connection.SetNotifierConfig(system));
  // The save also adds the system-log entry, which the tree did not have, ahead of the new
  // recipient.
  EXPECT_EQ(keys(), "local;127.0.0.1;new@example.com;");
  EXPECT_EQ(stored("users", "old@example.com"), "<missing>");
  // The pop-up entry itself stays; only its severity list becomes empty.
  EXPECT_EQ(users()->GetChildFromKey("local")->GetChildFromKey("severity-level")->ContentString(), "");
  EXPECT_EQ(users()->GetChildFromKey("127.0.0.1")->GetChildFromKey("severity-level")->ContentString(), "1 2 3");
  EXPECT_EQ(users()->GetChildFromKey("new@example.com")->GetChildFromKey("severity-level")->ContentString(), "1 2");

  // An empty address removes the recipient at its place.
  settings().SetEmailAddr(0, "");
  ASSERT_TRUE(connection.SetNotifierConfig(system));
  EXPECT_EQ(keys(), "local;127.0.0.1;");
}

TEST_F(NotifierConfigTest, WithoutUsersNoRecipientIsKeptAndAGuestSaveFails) {
  settings().SetSmtpServerAddr("mail.example.com");
  settings().SetEmailAddr(0, "ops@example.com");
  ASSERT_TRUE(connection.SetNotifierConfig(system));
  EXPECT_EQ(stored("smtp", "server-name"), "mail.example.com");
  // Asked directly, since users() would create the node. The save succeeds even though the address
  // in the settings is not stored.
  EXPECT_EQ(notification->GetChildFromKey("users"), nullptr);

  TVMConnection guest;
  KEST_ACCESS_MODE mode;
  ASSERT_TRUE(guest.ConnectTorvane("127.0.0.1", zelptest::kGuestUser, zelptest::kGuestPassword, mode, stack.Port()));
  settings().SetSmtpServerAddr("evil.example.com");
  EXPECT_FALSE(guest.SetNotifierConfig(system));
  // Still the value from the full user's save: the guest's attempt changed the local settings but
  // not the served tree.
  EXPECT_EQ(stored("smtp", "server-name"), "mail.example.com");
}

}  // namespace
