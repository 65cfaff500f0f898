// The configuration tree and its XML-backed store.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "configuration.h"
#include "private_root.h"

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string contentAt(Configuration_C* from, const char* a, const char* b) {
  char* text = from->GetContentFromKey(a, b);
  std::string s = text != nullptr ? text : "<null>";
  from->ReturnText(text);
  return s;
}

TEST(ConfigurationTree, PathsCreateMissingNodesAndKeepOrder) {
  std::unique_ptr<RootConfiguration_C> root(RootConfiguration_C::Alloc(nullptr, nullptr));
  ASSERT_TRUE(root->SetContentWithKey("localhost", "notification", "sender", "root"));
  ASSERT_TRUE(root->SetContentWithKey("localhost", "notification", "from", "Storage"));
  Configuration_C* notification = root->GetChildFromKey("localhost", "notification");
  ASSERT_NE(notification, nullptr);
  char* sender = notification->GetContentFromKey("sender");
  EXPECT_STREQ(sender, "root");
  notification->ReturnText(sender);
  // Children in the order they came; the same path twice makes one node.
  ASSERT_TRUE(root->SetContentWithKey("localhost", "notification", "sender", "postmaster"));
  Configuration_C* first = notification->GetChild();
  EXPECT_EQ(first->KeyString(), "sender");
  EXPECT_EQ(first->ContentString(), "postmaster");
  EXPECT_EQ(first->GetNextSibling()->KeyString(), "from");
  EXPECT_EQ(first->GetNextSibling()->GetNextSibling(), nullptr);
  // A node without content answers null, not an empty text.
  EXPECT_EQ(notification->GetContent(), nullptr);
  EXPECT_EQ(contentAt(root.get(), "localhost", "missing"), "<null>");
  EXPECT_TRUE(notification->RemoveChild(first));
  EXPECT_FALSE(notification->RemoveChild(root.get()));
  EXPECT_EQ(notification->GetChild()->KeyString(), "from");
}

TEST(ConfigurationTree, ControlCharactersNeverEnter) {
  std::unique_ptr<RootConfiguration_C> root(RootConfiguration_C::Alloc(nullptr, nullptr));
  Configuration_C* users = root->AddChild("users", nullptr);
  ASSERT_NE(users, nullptr);
  for (const char* bad : {"a@b\r\nRCPT TO:<x>", "tab\there", "bell\a", "del\x7f"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(users->AddChild(bad, nullptr), nullptr);
    EXPECT_FALSE(users->SetContent(bad));
    EXPECT_FALSE(users->SetContentWithKey("severity-level", bad));
  }
  EXPECT_NE(users->AddChild("ops@example.com", "1 2"), nullptr);
  EXPECT_TRUE(ConfigurationTextAllowed("Notification service <root@localhost> & \"friends\""));
}

class XmlStoreTest : public ::testing::Test {
 protected:
  std::string path() const { return root.dir() + "/teller.conf"; }
  testsupport::PrivateRoot root;
};

TEST_F(XmlStoreTest, EveryChangeIsStoredOwnerOnlyAndReadsBackExactly) {
  const std::string tricky = "<a href=\"x\">&amp; 'quoted'</a>";
  {
    std::unique_ptr<XMLConfiguration_C> store(XMLConfiguration_C::Alloc(path().c_str()));
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->GetChild(), nullptr);  // a missing file is an empty tree
    ASSERT_TRUE(store->SetContentWithKey("localhost", "notification", "from", tricky.c_str()));
    Configuration_C* users = store->GetChildFromKey("localhost", "notification")->AddChild("users", nullptr);
    ASSERT_NE(users->AddChild("ops@example.com", "1 3"), nullptr);
    ASSERT_NE(users->AddChild("127.0.0.1", ""), nullptr);
  }
  struct stat st{};
  ASSERT_EQ(stat(path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(root.exists("/teller.conf.new"));
  const std::string text = readFile(path());
  EXPECT_NE(text.find("&lt;a href=&quot;x&quot;&gt;&amp;amp; &apos;quoted&apos;&lt;/a&gt;"), std::string::npos)
      << text;

  std::unique_ptr<XMLConfiguration_C> again(XMLConfiguration_C::Alloc(path().c_str()));
  Configuration_C* notification = again->GetChildFromKey("localhost", "notification");
  ASSERT_NE(notification, nullptr);
  EXPECT_EQ(notification->GetChildFromKey("from")->ContentString(), tricky);
  Configuration_C* user = notification->GetChildFromKey("users")->GetChild();
  EXPECT_EQ(user->KeyString(), "ops@example.com");
  EXPECT_EQ(user->ContentString(), "1 3");
  // An empty content stays empty, not missing.
  char* empty = user->GetNextSibling()->GetContent();
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty, "");
  user->ReturnText(empty);
}

TEST_F(XmlStoreTest, ADamagedFileIsRefusedAndLeftAsItWas) {
  const char* damaged[] = {
      "<configuration><node key=\"a\">",                      // not closed
      "<settings><node key=\"a\"/></settings>",               // another document
      "<configuration><item key=\"a\"/></configuration>",     // another element
      "<configuration><node key=\"a\" colour=\"red\"/></configuration>",
      "<configuration>text<node key=\"a\"/></configuration>",  // text between nodes
      "",
  };
  for (const char* text : damaged) {
    SCOPED_TRACE(text);
    writeFile(path(), text);
    EXPECT_THROW(XMLConfiguration_C::Alloc(path().c_str()), XML_Exceptions_C);
    EXPECT_EQ(readFile(path()), text);
  }
  // Line breaks written as character references come back, and survive a save.
  writeFile(path(),
            "<?xml version=\"1.0\"?>\n<configuration><node key=\"k\" value=\"one&#10;two\"/></configuration>\n");
  std::unique_ptr<XMLConfiguration_C> store(XMLConfiguration_C::Alloc(path().c_str()));
  EXPECT_EQ(store->GetChildFromKey("k")->ContentString(), "one\ntwo");
  ASSERT_TRUE(store->Save());
  std::unique_ptr<XMLConfiguration_C> again(XMLConfiguration_C::Alloc(path().c_str()));
  EXPECT_EQ(again->GetChildFromKey("k")->ContentString(), "one\ntwo");
}

}  // namespace
