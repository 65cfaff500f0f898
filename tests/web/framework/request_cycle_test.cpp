// The request cycle without a server: the pool, the request and response
// objects, flushing and the answer's framing.
#include <gtest/gtest.h>

#include "framework_fixture.h"
#include "http-request.h"

namespace kesttest {
namespace {

// A page whose text, early flush and status a test sets from outside. The pool hands the same
// response object to later requests, so a setting stays in force until the test changes it.
class FlushingResponse_C : public BrowserResponse_C {
 public:
  void RtnContent() override {
    OStream() << text.c_str();
    if (flushEarly) OStream().Flush();
    if (status != 0) SetStatusCode(status);
    AddHeader("X-Twice", "1");
    AddHeader("X-Twice", "2");
  }
  std::string text;
  bool flushEarly = false;
  uint32_t status = 0;
};

class FlushApp_C : public TestApplication_C {
 public:
  using TestApplication_C::TestApplication_C;
  // Makes the static_casts of Response_P() in the tests valid: under this application they meet
  // FlushingResponse_C objects.
  HttpResponse_C* AllocResponseObject() override { return new FlushingResponse_C; }
};

using RequestCycleTest = FrameworkTest;

TEST_F(RequestCycleTest, UnflushedPageGoesOutWithItsLength) {
  // The fixture's application has to go first, because a second application object is refused
  // while one exists.
  app_.reset();
  FlushApp_C app(tempDir_);
  FakeInterface_C iface;
  // This request only fills the pool, so that allRequests[0] exists and its response can be set up
  // for the next ones.
  runRequest(app, iface);
  auto* response = static_cast<FlushingResponse_C*>(HttpApplication_C::allRequests[0]->Response_P());
  response->text = "hello page";
  FakeInterface_C second;
  runRequest(app, second);
  EXPECT_EQ(second.sent, "hello page");
  EXPECT_EQ(second.length, 10u);
  EXPECT_EQ(second.headerBlocks, 1);
  EXPECT_EQ(second.status, 200u);
  EXPECT_EQ(second.statusText, "OK");
  // Both fields of one name go out.
  int twice = 0;
  for (const auto& h : second.headers) twice += h.first == "X-Twice";
  EXPECT_EQ(twice, 2);

  response->flushEarly = true;
  FakeInterface_C third;
  runRequest(app, third);
  EXPECT_EQ(third.sent, "hello page");
  // The text left before the page was finished, so no length could be given; the final flush must
  // not send a second header block.
  EXPECT_EQ(third.length, HttpResponse_C::kNoContentLength);
  EXPECT_EQ(third.headerBlocks, 1);

  // Empty output still sends the header block at the final flush.
  response->text = "";
  // Still true from the third request, as the response object is reused.
  response->flushEarly = false;
  FakeInterface_C fourth;
  runRequest(app, fourth);
  EXPECT_EQ(fourth.headerBlocks, 1);
  EXPECT_EQ(fourth.sent, "");
}

TEST_F(RequestCycleTest, StatusTexts) {
  app_.reset();
  FlushApp_C app(tempDir_);
  FakeInterface_C first;
  runRequest(app, first);
  auto* response = static_cast<FlushingResponse_C*>(HttpApplication_C::allRequests[0]->Response_P());
  const std::pair<uint32_t, const char*> cases[] = {
      {404, "Not Found"}, {302, "Moved Temporarily"}, {503, "Service Unavailable"}, {299, ""}, {418, ""}};
  for (const auto& c : cases) {
    response->status = c.first;
    FakeInterface_C iface;
    runRequest(app, iface);
    EXPECT_EQ(iface.status, c.first);
    EXPECT_EQ(iface.statusText, c.second);
  }
}

TEST_F(RequestCycleTest, ProtocolIsSplitAndCut) {
  // The expected values fit a cut of the whole variable to 15 characters before the split at the
  // slash. ABCDEFGHIJ/1.1234567 keeps ABCDEFGHIJ/1.12, so the version is 1.12; in the 26-letter
  // name the slash lies past the cut and the version is empty.
  const std::pair<const char*, std::pair<const char*, const char*>> cases[] = {
      {"HTTP/1.0", {"HTTP", "1.0"}},
      {"HTTP", {"HTTP", ""}},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ/1.1", {"ABCDEFGHIJKLMNO", ""}},
      {"ABCDEFGHIJ/1.1234567", {"ABCDEFGHIJ", "1.12"}},
  };
  for (const auto& c : cases) {
    FakeInterface_C iface;
    iface.vars["SERVER_PROTOCOL"] = c.first;
    runRequest(*app_, iface);
    // The finished request lies in the pool and is driven by hand here; the interface is set first
    // because Init reads the variables through it.
    HttpRequest_C* request = HttpApplication_C::availableRequests[0];
    request->SetInterface(&iface);
    request->Init();
    EXPECT_STREQ(request->ProtocolName_P(), c.second.first) << c.first;
    EXPECT_STREQ(request->ProtocolVersion_P(), c.second.second) << c.first;
    request->Finish();
    // iface dies at the end of this pass while the pooled request lives on, so its pointer is
    // cleared.
    request->SetInterface(nullptr);
  }
}

TEST_F(RequestCycleTest, MissingRequiredVariablesThrowNamingThem) {
  for (const char* name : {"REQUEST_METHOD", "SERVER_NAME", "SERVER_PORT", "SCRIPT_NAME", "SERVER_PROTOCOL"}) {
    // A new interface each pass, so one variable is missing at a time and the reason must name
    // that one.
    FakeInterface_C iface;
    iface.vars.erase(name);
    try {
      runRequest(*app_, iface);
      ADD_FAILURE() << name;
    } catch (const HttpException_C& e) {
      EXPECT_EQ(std::string(e.Reason_P()), std::string("HTTP failed to get required server variable: ") + name);
    }
  }
  FakeInterface_C noType;
  noType.vars["CONTENT_LENGTH"] = "3";
  EXPECT_THROW(runRequest(*app_, noType), HttpException_C);
  // Every failed request went back to the pool.
  EXPECT_EQ(HttpApplication_C::availableRequests.NumEntries(), HttpApplication_C::allRequests.NumEntries());
}

TEST_F(RequestCycleTest, HeaderLookUpAsksTheServerOnce) {
  FakeInterface_C iface;
  iface.vars["HTTP_USER_AGENT"] = "agent/1";
  runRequest(*app_, iface);
  HttpRequest_C* request = HttpApplication_C::availableRequests[0];
  request->SetInterface(&iface);
  EXPECT_STREQ(request->GetHeader("HTTP_USER_AGENT"), "agent/1");
  EXPECT_STREQ(request->GetHeader("HTTP_USER_AGENT"), "agent/1");
  EXPECT_EQ(iface.headerAsks["HTTP_USER_AGENT"], 1);
  EXPECT_EQ(request->GetHeader("X-NONE"), nullptr);
  EXPECT_EQ(request->GetHeader("X-NONE"), nullptr);
  // A found header is kept after one question, but a missing one is not remembered, so both
  // look-ups go to the server.
  EXPECT_EQ(iface.headerAsks["X-NONE"], 2);
  request->Finish();
  request->SetInterface(nullptr);
}

// Each text GetHeader returns stays readable while later look-ups grow the
// cache past its first block.
TEST_F(RequestCycleTest, EveryHeaderTextLivesUntilTheCacheIsCleared) {
  FakeInterface_C iface;
  std::vector<std::string> names, values;
  for (int i = 0; i < 10; ++i) {
    names.push_back("HTTP_X_" + std::to_string(i));
    // Lengths run from 200 to 2000 characters, 11000 in all, and each value has its own letter, so
    // a text overwritten by another shows.
    values.push_back(std::string(200 + i * 200, char('a' + i)));
    iface.vars[names.back()] = values.back();
  }
  runRequest(*app_, iface);
  HttpRequest_C* request = HttpApplication_C::availableRequests[0];
  request->SetInterface(&iface);
  std::vector<const char*> got;
  // The pointers are all collected before one is read; a cache that moved its texts as it grew
  // would leave the early ones dangling.
  for (const std::string& name : names) got.push_back(request->GetHeader(name.c_str()));
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_NE(got[i], nullptr);
    EXPECT_EQ(std::string(got[i]), values[i]) << names[i];
    EXPECT_EQ(request->GetHeader(names[i].c_str()), got[i]) << "the cached text is the same text";
  }
  request->Finish();
  request->SetInterface(nullptr);
}

TEST_F(RequestCycleTest, QueryStringPairs) {
  // The pairs as the page prints them, each closed by a bar. %00 leaves no character, and %zz ends
  // the same way. A single digit counts as the high one, so %4 is 4 * 16 = 64, the @. Further
  // equals signs are dropped from the value, a==b=c giving bc. A pair without a name is kept when
  // & follows it, but not at the end of the query.
  struct Case {
    const char* query;
    const char* pairs;
  } cases[] = {
      {"a=1&b=2+3&c=%41%42", "a=1|b=2 3|c=AB|"},
      {"a=1&", "a=1|"},
      {"x=%00y", "x=y|"},
      {"=v", ""},
      {"a==b=c", "a=bc|"},
      {"name", "name=|"},
      {"a=%4", "a=@|"},
      {"a=%", "a=|"},
      {"%41%6a%4A=%zz", "AjJ=|"},
      {"=v&a=1", "=v|a=1|"},
  };
  for (const Case& c : cases) {
    const std::string page = get("/", c.query);
    std::string pairs;
    size_t at = 0;
    while ((at = page.find("query ", at)) != std::string::npos) {
      const size_t end = page.find('\n', at);
      pairs += page.substr(at + 6, end - at - 6) + "|";
      at = end;
    }
    EXPECT_EQ(pairs, c.pairs) << c.query;
  }
}

TEST_F(RequestCycleTest, PoolKeepsTheLargestNumberInUseAndReusesTheLastReleased) {
  // One pair stays borrowed, as by a request in progress, while another runs.
  app_->Mutex().Obtain();
  HttpRequest_C* held = app_->GetRequestObject();
  app_->Mutex().Release();
  FakeInterface_C a;
  runRequest(*app_, a);
  EXPECT_EQ(HttpApplication_C::allRequests.NumEntries(), 2u);
  app_->Mutex().Obtain();
  app_->ReleaseRequestObject(held);
  app_->Mutex().Release();
  // The next request takes the pair released last, and gives it back.
  FakeInterface_C b;
  runRequest(*app_, b);
  EXPECT_EQ(HttpApplication_C::allRequests.NumEntries(), 2u);
  ASSERT_EQ(HttpApplication_C::availableRequests.NumEntries(), 2u);
  // The second request took held from the end of the list, where it was released last, and put it
  // back there; the other pair stays at index 0.
  EXPECT_EQ(HttpApplication_C::availableRequests[1], held);
  app_->Shutdown();
  EXPECT_EQ(HttpApplication_C::allRequests.NumEntries(), 0u);
}

TEST_F(RequestCycleTest, SecondApplicationObjectIsRefused) {
  try {
    TestApplication_C second(tempDir_);
    ADD_FAILURE();
  } catch (const HttpException_C& e) {
    EXPECT_STREQ(e.Reason_P(), "HTTP application object 'app_P' already initialized");
  }
  EXPECT_EQ(HttpApplication_C::app_P, app_.get());
}

}  // namespace
}  // namespace kesttest
