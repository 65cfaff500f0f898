// Browser sessions: the cookie, keys the server issued, expiry and
// recycling, on the fake clock.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "clock.h"
#include "framework_fixture.h"
#include "intra-process-mutex.h"

namespace kesttest {
namespace {

class SessionTest : public FrameworkTest {
 protected:
  clk::FakeClockGuard clock_;

  std::string sessionOf(const std::string& page) {
    const size_t at = page.find("session=");
    return page.substr(at + 8, page.find('\n', at) - at - 8);
  }
  TestSession_C* session(const std::string& key) {
    for (uint32_t i = 0; i < app_->NumSessions(); ++i) {
      if (key == app_->Session_P(long(i))->SessionKey_P()) return static_cast<TestSession_C*>(app_->Session_P(long(i)));
    }
    return nullptr;
  }
  // A first visit, then the visit with its cookie: the key of the session.
  std::string login() {
    get("/");
    const std::string key = cookieKey();
    get("/", "", "sessionkey=" + key);
    return key;
  }
};

bool isKey(const std::string& key) {
  if (key.size() != 16) return false;
  for (char c : key) {
    if (c < 'a' || c > 'z') return false;
  }
  return true;
}

TEST_F(SessionTest, FirstVisitGetsAKeyWithTheCounterLetters) {
  EXPECT_EQ(sessionOf(get("/")), "none");
  const std::string first = cookieKey();
  ASSERT_TRUE(isKey(first)) << first;
  // The response object's counter starts at e, d, c, b, a and steps once a key.
  EXPECT_EQ(std::string() + first[1] + first[3] + first[5] + first[7] + first[9], "edcba");
  get("/");
  const std::string second = cookieKey();
  EXPECT_EQ(std::string() + second[1] + second[3] + second[5] + second[7] + second[9], "fdcba");
  EXPECT_NE(first, second);
  EXPECT_EQ(app_->NumSessions(), 0u) << "a session is made only when the key comes back";
}

TEST_F(SessionTest, KeysAreRandomAcrossPositions) {
  std::set<std::string> keys;
  std::set<char> letters;
  for (int i = 0; i < 200; ++i) {
    get("/");
    const std::string key = cookieKey();
    keys.insert(key);
    letters.insert(key[0]);
  }
  EXPECT_EQ(keys.size(), 200u);
  EXPECT_GT(letters.size(), 20u);
}

TEST_F(SessionTest, IssuedKeyOpensItsSessionAndFindsItAgain) {
  const std::string key = login();
  EXPECT_EQ(sessionOf(get("/", "", "sessionkey=" + key)), key);
  EXPECT_EQ(cookieKey(), key) << "the answer repeats the session's cookie";
  EXPECT_EQ(app_->NumSessions(), 1u);
  TestSession_C* s = session(key);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->opens, 1);
  // Other cookies around it, and the key followed by other text.
  EXPECT_EQ(sessionOf(get("/", "", "a=b; sessionkey=" + key + "; c=d")), key);
  EXPECT_EQ(app_->NumSessions(), 1u);
}

TEST_F(SessionTest, KeysTheServerDidNotIssueOpenNothing) {
  const std::string key = login();
  const std::string cases[] = {
      "sessionkey=abcdefghijklmnop",         // invented
      "sessionkey=" + key.substr(0, 15),     // too short
      "sessionkey=" + key.substr(0, 15) + "A",
      "sessionkey=" + key.substr(0, 10) + "1" + key.substr(11),
      "xsessionkey=" + key,                  // another cookie's name
      "other=sessionkey=" + key,
      "",
  };
  for (const std::string& cookie : cases) {
    EXPECT_EQ(sessionOf(get("/", "", cookie)), "none") << cookie;
    const std::string fresh = cookieKey();
    EXPECT_TRUE(isKey(fresh)) << cookie;
    EXPECT_NE(fresh, key);
    EXPECT_NE(fresh, "abcdefghijklmnop");
  }
  EXPECT_EQ(app_->NumSessions(), 1u);
  // The fresh key of an invented one then opens a session of its own.
  get("/", "", "sessionkey=abcdefghijklmnop");
  const std::string fresh = cookieKey();
  EXPECT_EQ(sessionOf(get("/", "", "sessionkey=" + fresh)), fresh);
  EXPECT_EQ(app_->NumSessions(), 2u);
}

TEST_F(SessionTest, StrictExpirationResetsAfterTheLimit) {
  const std::string key = login();
  TestSession_C* s = session(key);
  s->state = "logged in";
  clock_.clock().advance(480 * 1000);
  get("/", "", "sessionkey=" + key);
  EXPECT_EQ(s->state, "logged in") << "at exactly 480 s it is kept";
  clock_.clock().advance(481 * 1000);
  EXPECT_NE(get("/", "", "sessionkey=" + key).find("state=fresh"), std::string::npos);
  EXPECT_EQ(s->closes, 1);
  EXPECT_EQ(s->opens, 2);
  EXPECT_STREQ(s->SessionKey_P(), key.c_str());
}

TEST_F(SessionTest, LenientExpirationKeepsTheState) {
  makeApp(100, 1200, false);
  const std::string key = login();
  session(key)->state = "logged in";
  clock_.clock().advance(5000 * 1000);
  EXPECT_NE(get("/", "", "sessionkey=" + key).find("state=logged in"), std::string::npos);
}

TEST_F(SessionTest, ExpiredSessionIsRecycledOtherwiseTheTableGrows) {
  const std::string first = login();
  const std::string second = login();
  EXPECT_EQ(app_->NumSessions(), 2u) << "none expired: the table grows";
  TestSession_C* s = session(first);
  clock_.clock().advance(481 * 1000);
  get("/", "", "sessionkey=" + second);  // keeps the second one fresh
  const std::string third = login();
  EXPECT_EQ(app_->NumSessions(), 2u);
  EXPECT_EQ(session(third), s) << "the expired session was taken over";
  EXPECT_EQ(session(first), nullptr);
  EXPECT_EQ(s->closes, 1);
  // The old key now opens nothing.
  EXPECT_EQ(sessionOf(get("/", "", "sessionkey=" + first)), "none");
}

// A flood of new browsers: sessions that never logged in stay bounded, the
// oldest of them serving the next key; a logged-in session keeps its place.
TEST_F(SessionTest, SessionsThatNeverLoggedInAreBounded) {
  const std::string kept = login();
  session(kept)->state = "logged in";
  const std::string firstFresh = login();
  const uint32_t bound = BrowserApplication_C::kMaxSessionsNotLoggedIn;
  std::string last;
  for (uint32_t i = 0; i < bound + 10; ++i) last = login();
  EXPECT_EQ(app_->NumSessions(), bound + 1) << "the bound and the logged-in one";
  EXPECT_EQ(sessionOf(get("/", "", "sessionkey=" + firstFresh)), "none") << "the oldest was taken over";
  EXPECT_NE(get("/", "", "sessionkey=" + kept).find("state=logged in"), std::string::npos);
  EXPECT_EQ(sessionOf(get("/", "", "sessionkey=" + last)), last);
}

// A request of a session under way, as the request cycle holds it: the
// session found under the application mutex, released when the request
// ends (a login waiting for its service, say).
class RequestUnderWay {
 public:
  RequestUnderWay(BrowserApplication_C& app, const std::string& key) : app_(app) {
    MutexGrabber_C lock(app_.Mutex());
    session_ = app_.GetSessionObject(key.c_str());
  }
  ~RequestUnderWay() { End(); }
  void End() {
    if (session_ == nullptr) return;
    MutexGrabber_C lock(app_.Mutex());
    app_.ReleaseSessionObject(session_);
    session_ = nullptr;
  }
  BrowserSession_C* Session_P() const { return session_; }

 private:
  BrowserApplication_C& app_;
  BrowserSession_C* session_ = nullptr;
};

// Every way a session is closed or taken over passes over one that a
// request is still using, and takes it once the request has ended.
TEST_F(SessionTest, ASessionInUseIsNeverClosedUnderItsRequest) {
  const uint32_t bound = BrowserApplication_C::kMaxSessionsNotLoggedIn;
  auto flood = [&](uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) login();
  };
  struct Case {
    const char* name;
    std::function<void(const std::string& key)> closeIt;
  } cases[] = {
      {"taken over at the bound of sessions never logged in", [&](const std::string&) { flood(bound + 10); }},
      {"taken over once expired",
       [&](const std::string&) {
         clock_.clock().advance(481 * 1000);
         login();
       }},
      {"reset by strict expiration",
       [&](const std::string& key) {
         clock_.clock().advance(481 * 1000);
         get("/", "", "sessionkey=" + key);
       }},
      {"closed as expired",
       [&](const std::string&) {
         clock_.clock().advance(481 * 1000);
         app_->CloseExpiredSessions();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeApp();
    const std::string key = login();
    TestSession_C* s = session(key);
    ASSERT_NE(s, nullptr);
    RequestUnderWay request(*app_, key);
    ASSERT_EQ(request.Session_P(), s);
    s->state = "logging in";
    c.closeIt(key);
    EXPECT_EQ(s->closes, 0);
    EXPECT_EQ(session(key), s);
    EXPECT_NE(get("/", "", "sessionkey=" + key).find("state=logging in"), std::string::npos);
    request.End();
    c.closeIt(key);
    // Once the request has ended: the key finds another session or none
    // (the object may be gone), or the one it found was reset.
    EXPECT_TRUE(session(key) != s || s->closes != 0) << "once the request has ended";
  }
}

// Sessions closed as expired are forgotten everywhere: their keys open
// nothing, and a flood of new browsers later never meets them.
TEST_F(SessionTest, ExpiredSessionsClosedAreForgotten) {
  const std::string old = login();
  const std::string fresh = login();
  clock_.clock().advance(300 * 1000);
  get("/", "", "sessionkey=" + fresh);
  clock_.clock().advance(181 * 1000);
  app_->CloseExpiredSessions();
  EXPECT_EQ(app_->NumSessions(), 1u);
  EXPECT_EQ(sessionOf(get("/", "", "sessionkey=" + fresh)), fresh);
  EXPECT_EQ(sessionOf(get("/", "", "sessionkey=" + old)), "none");
  for (uint32_t i = 0; i < BrowserApplication_C::kMaxSessionsNotLoggedIn + 2; ++i) login();
  EXPECT_EQ(app_->NumSessions(), BrowserApplication_C::kMaxSessionsNotLoggedIn);
}

TEST_F(SessionTest, UnusedIssuedKeysLapse) {
  get("/");
  const std::string key = cookieKey();
  clock_.clock().advance(481 * 1000);
  get("/");  // any lookup clears lapsed keys
  EXPECT_EQ(sessionOf(get("/", "", "sessionkey=" + key)), "none");
}

TEST_F(SessionTest, NullKeyIsRefused) {
  app_->Mutex().Obtain();
  EXPECT_THROW(app_->GetSessionObject(nullptr), InvalidParamException_C);
  app_->Mutex().Release();
}

TEST_F(SessionTest, ShutdownClosesAndDeletesEverySession) {
  const std::string key = login();
  app_->Shutdown();
  EXPECT_EQ(app_->NumSessions(), 0u);
  EXPECT_EQ(HttpApplication_C::allRequests.NumEntries(), 0u);
}

}  // namespace
}  // namespace kesttest
