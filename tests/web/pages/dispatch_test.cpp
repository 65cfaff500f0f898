// The page dispatcher, the login pages, the frames and the error documents
// of the application in process, with the page test back end.
#include <gtest/gtest.h>

#include <string>

#include "kest-manager.h"
#include "kest-system.h"
#include "kest_fixture.h"
#include "language_db.h"

namespace pagestest {
namespace {

using Dispatch = KestPageTest;

TEST_F(Dispatch, OnlyTheFirstQueryPairPicksTheDocument) {
  const std::string key = loggedIn();
  struct Case {
    const char* query;
    const char* marker;  // in the document written
    bool noCache;        // the cache headers sent
  } cases[] = {
      {"frame=data", "name=\"dataForm\"", true},
      {"x=1&frame=data", "<frameset", true},
      {"frame=event", "Velmora Event Log: sys1", false},
      {"frame=EVENT", "<frameset", true},
      {"frame=header", "id=\"hdrBtns\"", true},
      {"frame=test", "<title>Test Frame</title>", true},
      {"frame=nothing", "<frameset", true},
      {"", "<frameset", true},
      {"frame=main", "<title>Velmora Kelvara Quillon</title>", true},
  };
  for (const Case& c : cases) {
    const Answer a = get(c.query, key);
    EXPECT_EQ(a.status, 200u) << c.query;
    EXPECT_TRUE(a.has(c.marker)) << c.query << "\n" << a.body;
    EXPECT_EQ(a.header("Expires"), "0") << c.query;
    EXPECT_EQ(a.count("Pragma"), c.noCache ? 1 : 0) << c.query;
    EXPECT_EQ(a.count("Cache-Control"), c.noCache ? 4 : 0) << c.query;
  }
  const Answer frames = get("", key);
  for (const char* src : {"src='kest?frame=header'", "src='kest?frame=main'", "src='kest?frame=data&action=init'"}) {
    EXPECT_TRUE(frames.has(src)) << src;
  }
  EXPECT_EQ(get("frame=event", key).type, "application/vlmr");
}

TEST_F(Dispatch, ABrowserWithoutASessionIsSentToTheRightPage) {
  struct Case {
    const char* query;
    uint32_t status;
    const char* marker;
  } cases[] = {
      {"", 200, "id='fontDiv'"},
      {"echo", 200, "<a href='kest'>"},
      {"stdfont=12,16,16", 200, "<a href='kest'>"},
      {"frame=header", 200, "id='fontDiv'"},
      {"host=h&user=u&password=p", 302, ""},
      {"host=h", 302, ""},  // remembered once the cookie comes back
  };
  for (const Case& c : cases) {
    const Answer a = get(c.query);
    EXPECT_EQ(a.status, c.status) << c.query;
    EXPECT_TRUE(a.has(c.marker)) << c.query << "\n" << a.body;
    EXPECT_EQ(a.key().size(), 16u) << c.query;
  }
  EXPECT_EQ(get("host=a&user=b").header("Location"), "kest?echo&host=a&user=b");
  EXPECT_EQ(Script().connects, 0);
}

TEST_F(Dispatch, FontMeasurementsWithinBoundsAreKept) {
  struct Case {
    const char* text;
    uint32_t expect[3];
  } cases[] = {
      {"12,16,16", {12, 16, 16}}, {"3,16,16", {0, 0, 0}},   {"12,16", {0, 0, 0}},     {"21,16,16", {0, 0, 0}},
      {"4,10,30", {4, 10, 30}},   {"20,31,16", {0, 0, 0}},  {"12px,16,16", {12, 16, 16}}, {",16,16", {0, 0, 0}},
      {"", {0, 0, 0}},            {"99999999999,16,16", {0, 0, 0}},
  };
  KestFullContent_C page;
  for (const Case& c : cases) {
    KestFontSize_S font;
    page.InitFontSize(c.text, font);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(font.values[i], c.expect[i]) << c.text;
  }
  // Out of bounds: the dispatcher still redirects and keeps measuring.
  const std::string key = get("").key();
  EXPECT_EQ(get("stdfont=3,16,16", key).status, 302u);
  EXPECT_TRUE(get("", key).has("id='fontDiv'"));
  EXPECT_EQ(get("stdfont=12,16,16", key).status, 302u);
  EXPECT_TRUE(get("", key).has("id='loginForm'"));
}

TEST_F(Dispatch, AQueryLoginConnectsOnlyWithAUserAndAHost) {
  struct Case {
    const char* query;
    int connects;
    bool loggedIn;
  } cases[] = {
      {"user=admin", 0, false},
      {"host=x", 0, false},
      {"host=sys1&user=%20", 0, false},
      {"user=admin&password=secret", 0, false},
      {"host=sys1&user=admin", 1, false},  // no password: an empty one
      {"server=sys1&username=admin&pwd=secret", 1, true},
      {"host=sys1&user=admin&password=secret&portnum=70000&port=4000", 1, true},
      {"host=sys1&user=aaaaaaaaaabbbbbbbbbbccccccccccdd&password=secret", 0, false},  // 32 letters: refused
      {"host=sys1&user=admin&password=secretsecretsecretsecretsecretsec", 0, false},
  };
  for (const Case& c : cases) {
    Script().connects = 0;
    const std::string key = measuredSession();
    const Answer a = get(c.query, key);
    EXPECT_EQ(Script().connects, c.connects) << c.query;
    const std::string now = a.key().empty() ? key : a.key();
    EXPECT_EQ(get("frame=header", now).has("id=\"hdrBtns\""), c.loggedIn) << c.query;
  }
  // A host alone is shown in the login form.
  const std::string key = measuredSession();
  get("host=%22%3E%3Cscript%3Ealert(1)%3C/script%3E", key);
  const Answer form = get("", key);
  EXPECT_TRUE(form.has("value='&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;'")) << form.body;
  EXPECT_FALSE(form.has("<script>alert"));
}

TEST_F(Dispatch, ThePostedLoginFormNamesWhatIsWrong) {
  struct Case {
    const char* body;
    const char* shown;  // in the error row
    bool connects;
  } cases[] = {
      {"hostname=sys1&username=&password=secret&portnum=3513", ">Please fill in:&nbspUser name<", false},
      {"hostname=sys1&username=admin&password=secret&portnum=0", ">Please fill in:&nbspPort<", false},
      {"hostname=%20&username=%20&password=x&portnum=99999",
       ">Please fill in:&nbspSystem name,&nbsp;User name,&nbsp;Port<", false},
      {"hostname=sys1&username=admin&password=wrong&portnum=3513",
       ">The login failed:&nbspthe user name or password is not valid<", true},
      {"hostname=nowhere&username=admin&password=secret&portnum=3513",
       ">The login failed:&nbspno connection could be made to the system (nowhere)<", true},
      {"hostname=sys1&username=admin&password=0123456789012345678901234567890123&portnum=3513",
       ">Please fill in:&nbspPassword<", false},
  };
  for (const Case& c : cases) {
    Script().connects = 0;
    const std::string key = measuredSession();
    const Answer a = post(c.body, key);
    EXPECT_EQ(a.status, 200u) << c.body;
    EXPECT_TRUE(a.has(c.shown)) << c.body << "\n" << a.body;
    EXPECT_EQ(Script().connects > 0, c.connects) << c.body;
    // The password field never carries a value.
    EXPECT_TRUE(a.has("<input type='password' name='password' maxlength='31' size='20' tabindex='3'>")) << c.body;
    EXPECT_FALSE(a.has("secret")) << c.body;
    EXPECT_FALSE(a.has("wrong")) << c.body;
  }
  // The posted host is kept in its field, as text.
  const std::string key = measuredSession();
  const Answer hostile = post("hostname=%22%3E%3Cscript%3Ex&username=&password=&portnum=3513", key);
  EXPECT_TRUE(hostile.has("value='&quot;&gt;&lt;script&gt;x'")) << hostile.body;
  EXPECT_FALSE(hostile.has("<script>x"));
}

TEST_F(Dispatch, ALoginGivesTheSessionAFreshKey) {
  const std::string before = measuredSession();
  const Answer a = post("hostname=sys1&username=admin&password=secret&portnum=3513", before);
  ASSERT_EQ(a.status, 302u);
  const std::string after = a.key();
  ASSERT_EQ(after.size(), 16u);
  EXPECT_NE(after, before);
  EXPECT_EQ(a.header("Set-Cookie"), "sessionkey=" + after + "; HttpOnly; SameSite=Lax");
  EXPECT_EQ(a.count("Set-Cookie"), 1);
  EXPECT_TRUE(get("frame=header", after).has("sys1"));
  // The old key opens nothing: no session, so the font page and a new key.
  const Answer old = get("frame=header", before);
  EXPECT_TRUE(old.has("id='fontDiv'")) << old.body;
  EXPECT_NE(old.key(), before);
}

TEST_F(Dispatch, WithoutTheHostFieldTheLocalHostIsUsed) {
  app_->ClrShowHostname();
  const std::string key = measuredSession();
  const Answer page = get("", key);
  EXPECT_TRUE(page.has("<input type='hidden' name='hostname' value='127.0.0.1'>"));
  EXPECT_FALSE(page.has("name='hostname' maxlength"));
  post("hostname=elsewhere&username=admin&password=secret&portnum=3513", key);
  KestSystem_C* system = nullptr;
  for (long i = 0; i < long(app_->NumSessions()); ++i) {
    auto* s = static_cast<KestSession_C*>(app_->Session_P(i));
    if (s->Manager_P() != nullptr && s->Manager_P()->CurrentSystem_P() != nullptr) system = s->Manager_P()->CurrentSystem_P();
  }
  ASSERT_NE(system, nullptr);
  EXPECT_STREQ(system->Name_P(), "127.0.0.1");
}

TEST_F(Dispatch, RedirectsFollowTheRedirectSetting) {
  const std::string key = measuredSession();
  struct Case {
    uint32_t setting;
    const char* server;
    const char* location;
  } cases[] = {
      {0, "h", "kest"},
      {1, "h", "https://h:8080/kest"},
      {2, "h", "http://h:8080/kest"},
      {2, "h\"><x", "kest"},  // not a host name: the relative address
  };
  for (const Case& c : cases) {
    app_->SetRedirectUrlSetting(c.setting);
    Request r;
    r.query = "stdfont=12,16,16";
    r.key = key;
    r.serverName = c.server;
    const Answer a = run(r);
    EXPECT_EQ(a.status, 302u);
    EXPECT_EQ(a.header("Location"), c.location) << c.setting;
    EXPECT_EQ(a.body, "");
  }
}

TEST_F(Dispatch, LogoffDisconnectsAndResetsTheViewState) {
  const std::string key = loggedIn();
  KestSession_C* session = static_cast<KestSession_C*>(app_->Session_P(0));
  session->ViewState()[2] = 7;
  EXPECT_TRUE(session->LoggedIn());  // never taken over for another browser
  const Answer a = get("logoff", key);
  EXPECT_EQ(a.status, 302u);
  EXPECT_EQ(a.header("Location"), "kest");
  for (long i = 0; i < long(session->ViewState().NumEntries()); ++i) EXPECT_EQ(session->ViewState()[i], 0u);
  EXPECT_EQ(session->Manager_P()->CurrentSystem_P(), nullptr);
  EXPECT_FALSE(session->LoggedIn());
  EXPECT_TRUE(get("", key).has("id='loginForm'"));
}

TEST_F(Dispatch, TheHeaderNamesTheSystemAndAGuestSeesTheReadOnlyNotice) {
  const Answer full = get("frame=header", loggedIn("admin"));
  EXPECT_TRUE(full.has("<div id=\"sysName\"><nobr>sys1</nobr></div>")) << full.body;
  EXPECT_FALSE(full.has("Read-only access"));
  EXPECT_TRUE(full.has("var gIsRO = 0;"));
  EXPECT_TRUE(full.has("Log out from sys1"));
  const Answer guest = get("frame=header", loggedIn("guest"));
  EXPECT_TRUE(guest.has("Read-only access")) << guest.body;
  EXPECT_TRUE(guest.has("var gIsRO = 1;"));
}

// The header's script says Internet Explorer 4 for a browser of version 4
// only when the browser is known: an agent of no known kind has no version.
TEST_F(Dispatch, TheCommonScriptNamesOnlyAKnownBrowserOfVersionFour) {
  struct Case {
    const char* agent;
    const char* ie4;
  } cases[] = {
      {"Mozilla/4.0 (compatible; MSIE 4.5; Windows 98)", "true"},
      {"Mozilla/4.0 (compatible; MSIE 5.0; Windows 98)", "false"},
      {"Mozilla/4.0 (compatible; MSIE 3.9; Windows 95)", "false"},
      {"Mozilla/4.5 (compatible; MSIE 3.02; Windows 95)", "false"},
      {"Mozilla/4.5 (compatible; OtherBrowser 1.0)", "false"},
      {"Mozilla/4.78 [en] (X11; U; Linux)", "true"},
      {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0", "false"},
      {"", "false"},
  };
  const std::string key = loggedIn();
  for (const Case& c : cases) {
    Request r;
    r.query = "frame=header";
    r.key = key;
    r.agent = c.agent;
    const Answer a = run(r);
    EXPECT_TRUE(a.has(std::string("var gIsIE4 = ") + c.ie4 + ";")) << c.agent;
  }
}

TEST_F(Dispatch, TheEventFrameReadsPageAfterPageAndPutsThePositionBack) {
  const std::string key = loggedIn();
  KestSystem_C* system = static_cast<KestSession_C*>(app_->Session_P(0))->Manager_P()->CurrentSystem_P();
  system->EventLogPage().start = 3;
  system->EventLogPage().remaining = 13;
  system->EventLogPage().total = 99;
  struct Case {
    int mode;
    int calls;
  } cases[] = {{0, 3}, {2, 1}, {3, 100}};
  for (const Case& c : cases) {
    Script().eventMode = c.mode;
    Script().eventCalls = 0;
    const Answer a = get("frame=event", key);
    EXPECT_EQ(a.status, 200u);
    EXPECT_EQ(Script().eventCalls, c.calls) << c.mode;
    EXPECT_EQ(system->EventLogPage().start, 3u);
    EXPECT_EQ(system->EventLogPage().remaining, 13u);
    EXPECT_EQ(system->EventLogPage().total, 99u);
  }
}

TEST_F(Dispatch, AFailingFrameGivesTheErrorPageWithTheReasonAsText) {
  const std::string key = loggedIn();
  Script().eventMode = 1;
  const Answer a = get("frame=event", key);
  EXPECT_EQ(a.status, 200u);
  EXPECT_EQ(a.type, "text/html; charset=utf-8");
  EXPECT_TRUE(a.has("<b>SOFTWARE EXCEPTION: </b>")) << a.body;
  EXPECT_TRUE(a.has("Event log &lt;unreadable&gt; &amp; &quot;gone&quot;, Error Code=0x")) << a.body;
  EXPECT_FALSE(a.has("Velmora Event Log"));
  EXPECT_FALSE(a.has("<unreadable>"));
  // The session's mutex was released: the next event frame is written.
  Script().eventMode = 0;
  EXPECT_TRUE(get("frame=event", key).has("Velmora Event Log: sys1"));
}

TEST_F(Dispatch, TheExceptionDescriptionAndTheErrorDataFrame) {
  const std::string key = loggedIn();
  KestResponse_C response;
  KestFullContent_C& page = response.FullContent();
  kesttest::FakeInterface_C iface;
  iface.vars["QUERY_STRING"] = "frame=data&x=1";
  BrowserRequest_C* request = kesttest::beginRequest(*app_, iface);
  KestSystem_C* system = static_cast<KestSession_C*>(app_->Session_P(0))->Manager_P()->CurrentSystem_P();
  page.SetRequest(request);
  page.SetSystem(system);
  VStream_C s(0);
  page.StreamProperties().Init(request, nullptr);
  s.SetStreamProperties(&page.StreamProperties());
  const BaseException_C e("Lost", 2, "pages.cpp", 17, "int f()");
  page.RtnExceptionInfo(s, &e);
  const std::string info(s.Buffer_P(), s.PutOffset());
  EXPECT_NE(info.find("<br/>Lost, Error Code=0x00000002 (2)<br/>Source File: pages.cpp<br/>Source Line: 17"
                      "<br/>Source Addr: int f()</p>"),
            std::string::npos)
      << info;
  s.Discard();
  const BaseException_C unplaced("Lost", 2, nullptr, 0, nullptr);
  page.RtnExceptionInfo(s, &unplaced);
  EXPECT_EQ(std::string(s.Buffer_P(), s.PutOffset()).find("Source"), std::string::npos);
  // Two error data frames: the configuration notice once, until the main
  // view's rebuild clears the mark.
  int notices = 0;
  for (int i = 0; i < 2; ++i) {
    s.Discard();
    page.RtnErrorDataFrame(s);
    const std::string frame(s.Buffer_P(), s.PutOffset());
    EXPECT_NE(frame.find("onLoad=\"Init()\""), std::string::npos);
    notices += frame.find("value='configchg'") != std::string::npos;
  }
  EXPECT_EQ(notices, 1);
  system->ConfigMgr().ClrChangeNotifySent();
  s.Discard();
  page.RtnErrorDataFrame(s);
  EXPECT_NE(std::string(s.Buffer_P(), s.PutOffset()).find("configchg"), std::string::npos);
  kesttest::endRequest(*app_, request);
}

TEST_F(Dispatch, StaticFilesAreServedBeforeAnySessionCheck) {
  testsupport::makeDirs(install_ + "/images");
  root_.writeFile(std::string(kInstall) + "/images/a.gif", "GIF");
  Request r;
  r.pathInfo = "/x/Images/a.gif";
  EXPECT_EQ(run(r).status, 404u);  // the path's own spelling is kept
  r.pathInfo = "/x/images/a.gif";
  const Answer a = run(r);
  EXPECT_EQ(a.status, 200u);
  EXPECT_EQ(a.body, "GIF");
  EXPECT_EQ(a.count("Pragma"), 0);
  r.pathInfo = "/images/../etc/kest-strings.db";
  EXPECT_EQ(run(r).status, 404u);
}

}  // namespace
}  // namespace pagestest
