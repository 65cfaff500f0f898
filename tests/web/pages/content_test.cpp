// The page object's readers of posted and queried values, its size and rate
// writers in two languages, and the diagnostic content selected in process.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "debug-content.h"
#include "debug-stream.h"
#include "install-base.h"
#include "app-links.h"
#include "kest-manager.h"
#include "kest_fixture.h"
#include "language_db.h"

namespace pagestest {
namespace {

using Content = KestPageTest;

// A page object answering one request of the fake adapter.
class PageOn {
 public:
  // The variables and the body go into iface_ before beginRequest is called, and the page gets the
  // request only after that, so both must be passed to the constructor. An empty query leaves
  // QUERY_STRING unset instead of setting it to an empty text.
  PageOn(KestApplication_C& app, const std::string& query, const std::string& body = "",
         const char* language = nullptr)
      : app_(app) {
    if (!query.empty()) iface_.vars["QUERY_STRING"] = query;
    if (!body.empty()) iface_.SetBody(body, "application/x-www-form-urlencoded");
    if (language != nullptr) iface_.vars["HTTP_ACCEPT_LANGUAGE"] = language;
    request_ = kesttest::beginRequest(app_, iface_);
    page_.SetRequest(request_);
  }
  // A destructor's body runs before the members are destroyed, so iface_ still exists while the
  // request is ended.
  ~PageOn() { kesttest::endRequest(app_, request_); }
  KestFullContent_C& page() { return page_; }
  BrowserRequest_C* request() { return request_; }

 private:
  KestApplication_C& app_;
  kesttest::FakeInterface_C iface_;
  BrowserRequest_C* request_;
  KestFullContent_C page_;
};

TEST_F(Content, TheFirstVariableOfExactlyTheNameWins) {
  PageOn on(*app_, "q=5&q=6&e=&Big=1&t=12abc&neg=-3&huge=99999999999", "a=1&a=2&n=&x=12z&flag");
  KestFullContent_C& page = on.page();
  EXPECT_EQ(page.GetFormNum("a", 9), 1u);
  // The default stands in for an absent name only: "n=" is present but empty and reads as 0, not
  // 7.
  EXPECT_EQ(page.GetFormNum("n", 7), 0u);
  EXPECT_EQ(page.GetFormNum("missing", 7), 7u);
  EXPECT_EQ(page.GetFormNum("x", 0), 12u);
  // Names are compared with case, so the posted "a" does not answer for "A".
  EXPECT_STREQ(page.GetFormStr("A", "none"), "none");
  // A name without "=" counts as present with an empty text.
  EXPECT_STREQ(page.GetFormStr("flag", "none"), "");
  EXPECT_STREQ(page.GetFormStr("a", nullptr), "1");
  EXPECT_EQ(page.GetQueryNum("q", 0), 5u);
  EXPECT_STREQ(page.GetQueryStr("e", "d"), "");
  EXPECT_EQ(page.GetQueryNum("e", 4), 0u);
  EXPECT_EQ(page.GetQueryNum("big", 4), 4u);
  EXPECT_EQ(page.GetQueryNum("t", 0), 12u);
  // Numbers are capped, not cut to 32 bits: 99999999999 gives 4294967295, and so does -3, which a
  // 32-bit wrap would turn into 4294967293.
  EXPECT_EQ(page.GetQueryNum("huge", 0), 0xffffffffUL);
  EXPECT_EQ(page.GetQueryNum("neg", 0), 0xffffffffUL);
  EXPECT_EQ(page.GetQueryStr("none", nullptr), nullptr);
}

// Scaled values carry three significant digits: 1536 / 1024 is 1.50, and the largest 64-bit value,
// just under 16 * 2^60, rounds up to 16.0. Plain bytes have no decimals, while a rate of 0 bits
// still does.
TEST_F(Content, SizesAndRatesByPowersOf1024InEnglishAndGerman) {
  struct Case {
    unsigned long long value;
    bool rate;
    const char* en;
    const char* de;
  } cases[] = {
      {512, false, "512 Bytes", "512 Byte"},
      {1536, false, "1.50 KB", "1,50 KB"},
      {1024ull * 1024 * 1024 * 3, false, "3.00 GB", "3,00 GB"},
      {0xffffffffffffffffull, false, "16.0 EB", "16,0 EB"},
      {2048, true, "2.00 Kbit", "2,00 KBit"},
      {0, true, "0.00 bit", "0,00 Bit"},
  };
  for (const Case& c : cases) {
    for (const char* language : {"en-US", "de-DE"}) {
      PageOn on(*app_, "", "", language);
      KestFullContent_C& page = on.page();
      VStream_C s(0);
      page.RtnContent(s);  // prepares the streams: no session, so the font page
      // Drops the page's own text, so that the buffer holds nothing but the number written next.
      s.Discard();
      if (c.rate) {
        page.RtnBitPower1024(s, c.value);
      } else {
        page.RtnPower1024(s, c.value);
      }
      const std::string text(s.Buffer_P(), s.PutOffset());
      EXPECT_EQ(text, std::string(language)[0] == 'e' ? c.en : c.de) << c.value << " " << language;
      // The stream is left as plain decimal.
      s.Discard();
      // A digit grouping or number base left over from the writer would change these seven digits.
      s << 1234567ul;
      EXPECT_EQ(std::string(s.Buffer_P(), s.PutOffset()), "1234567");
    }
  }
  // Rates come out in whole steps of 1024: 99 bytes are 792 bits and give 0, 250 bytes are 2000
  // bits and give 2 * 1024.
  EXPECT_EQ(KestContent_C::ByteRateToBitRate(99), 0u);
  EXPECT_EQ(KestContent_C::ByteRateToBitRate(250), 2048u);
}

// The diagnostic content on a session, the way the response would use it.
class Diagnostic : public KestPageTest {
 protected:
  // Request and response are new in each call; only session_ lasts, which is how a login made by
  // one call is seen by the next. The current system is therefore asked from the manager again
  // each time, and it is null after a logout.
  std::string show(const std::string& query, const std::string& body = "") {
    PageOn on(*app_, query, body);
    KestResponse_C response;
    response.SetSession(session_);
    KestDebugContent_C& page = response.DebugContent();
    page.SetRequest(on.request());
    page.SetSession(session_);
    page.SetManager(session_->Manager_P());
    page.SetSystem(session_->Manager_P()->CurrentSystem_P());
    VStream_C s(0);
    page.RtnContent(s);
    return std::string(s.Buffer_P(), s.PutOffset());
  }
  void SetUp() override {
    KestPageTest::SetUp();
    session_ = new KestSession_C;
    session_->Open();
  }
  void TearDown() override {
    // The session goes before the base fixture is torn down, the reverse of SetUp.
    delete session_;
    KestPageTest::TearDown();
  }
  KestSession_C* session_ = nullptr;
};

TEST_F(Diagnostic, LogsInByQueryAndOutByQuery) {
  const std::string login = show("sys=sys1&user=admin&pwd=secret");
  EXPECT_NE(login.find("System: sys1 <a href='?logout'>Logout</a>"), std::string::npos) << login;
  EXPECT_NE(session_->Manager_P()->CurrentSystem_P(), nullptr);
  // Nothing new asked: the configuration again, no second login.
  const int connects = Script().connects;
  EXPECT_NE(show("").find("System: sys1"), std::string::npos);
  EXPECT_EQ(Script().connects, connects);
  const std::string out = show("logout");
  EXPECT_EQ(session_->Manager_P()->CurrentSystem_P(), nullptr);
  EXPECT_NE(out.find("name='portnum' value='3513'"), std::string::npos) << out;
  // installRoot is static and outlives the test, so it is emptied here.
  InstallBase_C::installRoot.clear();
}

// The cases share one session, so one that logged in would change the page for those after it. The
// query without pwd gets the form back with the system name filled in; %20 decodes to a blank and
// counts as no name; %3Cb%3E decodes to a tag and must appear escaped.
TEST_F(Diagnostic, FailuresNeverShowThePassword) {
  struct Case {
    const char* query;
    const char* shown;
  } cases[] = {
      {"sys=sys1&user=admin&pwd=wrongpass", "Invalid username or password"},
      {"sys=nowhere&user=admin&pwd=wrongpass", "Unable to establish a network connection with: nowhere"},
      {"sys=%20&user=admin&pwd=wrongpass", "No system name specified."},
      {"sys=sys1&user=admin", "name='sysname' value='sys1'"},
      {"sys=%3Cb%3E&user=admin&pwd=wrongpass", "Unable to login to: &lt;b&gt;"},
  };
  for (const Case& c : cases) {
    const std::string page = show(c.query);
    EXPECT_NE(page.find(c.shown), std::string::npos) << c.query << "\n" << page;
    EXPECT_EQ(page.find("wrongpass"), std::string::npos) << c.query;
    EXPECT_NE(page.find("<input type='password' name='password' value=''>"), std::string::npos) << c.query;
  }
}

TEST(DebugTrace, DepthIndentsAndNeverGoesBelowZero) {
  testsupport::PrivateRoot root;
  testsupport::makeDirs(root.path("/opt/velmora/kest/debug"));
  testsupport::makeDirs(root.path("/opt/velmora/kest/etc"));
  root.writeFile("/opt/velmora/kest/etc/debug.cfg", "25\n");
  InstallBase_C::installRoot.clear();
  std::filesystem::create_symlink("/opt/velmora/kest/sbin/zelpd", root.path("/usr/sbin/zelpd"));
  {
    // The inner block destroys the stream before the log is read back.
    DebugStream_C debug(1, DebugStream_C::KEST_MODULE, true);
    KestAppLinks_C::SetDebug(&debug);
    const int start = DebugFnDepth();
    DebugFnStart("Outer");
    DebugFnStart("Inner");
    // Each start adds 4 to the depth, so two nested ones add 8, and Inner is logged behind four
    // blanks.
    EXPECT_EQ(DebugFnDepth(), start + 8);
    DebugFnEnd("Inner");
    DebugFnEnd("Outer");
    // One end more than there were starts: from a depth of 0 it would lead to -4, but the depth
    // stops at 0.
    DebugFnEnd("Unbalanced");
    EXPECT_EQ(DebugFnDepth(), 0);
    // Unhooks the stream while it still exists, so no pointer to a destroyed local remains.
    KestAppLinks_C::SetDebug(nullptr);
  }
  InstallBase_C::installRoot.clear();
  const std::string log = root.readFile("/opt/velmora/kest/debug/kest.log");
  for (const char* line : {"Outer() - start", "    Inner() - start", "    Inner() - end", "Outer() - end"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

}  // namespace
}  // namespace pagestest
