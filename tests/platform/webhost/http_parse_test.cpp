/*
 * Checks the request head parser and the path decoder on strings in memory, with no socket or
 * server. Each parser test passes text through one helper, then looks at the result (complete,
 * incomplete or invalid) and at the head structure it filled. Good heads pin how the parts are
 * split; broken ones pin what is refused and how early. Header fields are views into the parsed
 * text, so that text has to outlive every look at them.
 */
#include "http_parse.h"

#include <gtest/gtest.h>

#include <string>

namespace webhost {
namespace {

// A literal argument becomes a temporary string that is gone when the statement ends, so tests
// that pass one read only numbers and flags from h afterwards.
ParseStatus parse(const std::string& s, RequestHead& h) { return parseRequestHead(s.data(), s.size(), h); }

TEST(HttpParse, CompleteHeadGivesEveryPart) {
  const std::string req =
      "POST /kest/a%20b?x=1&y=2 HTTP/1.1\r\nHost: localhost:8080\r\nContent-Length: 5\r\n"
      "Cookie: sessionkey=abc\r\nX-Empty:\r\nX-Pad:   v  \t\r\n\r\nhello";
  RequestHead h;
  ASSERT_EQ(parse(req, h), ParseStatus::Complete) << h.error;
  EXPECT_EQ(h.method, "POST");
  EXPECT_EQ(h.target, "/kest/a%20b?x=1&y=2");
  EXPECT_EQ(h.path, "/kest/a%20b");
  EXPECT_TRUE(h.hasQuery);
  EXPECT_EQ(h.query, "x=1&y=2");
  EXPECT_EQ(h.protoNum, 1001);
  // The port is split off: "localhost:8080" gives "localhost".
  EXPECT_EQ(h.host, "localhost");
  EXPECT_EQ(h.contentLength, 5);
  EXPECT_TRUE(h.keepAlive);
  // The blank line counts as part of the head, so only the 5 bytes of "hello" are left out and the
  // body starts at this offset.
  EXPECT_EQ(h.headBytes, req.size() - 5);
  ASSERT_EQ(h.fieldCount, 5u);
  ASSERT_NE(h.find("cookie"), nullptr);
  EXPECT_EQ(h.find("COOKIE")->value, "sessionkey=abc");
  // A field sent without a value is found with an empty value; a missing one gives a null pointer.
  EXPECT_EQ(h.find("x-empty")->value, "");
  EXPECT_EQ(h.find("X-Pad")->value, "v");
  EXPECT_EQ(h.find("Missing"), nullptr);
}

TEST(HttpParse, EveryPrefixOfAValidHeadIsIncomplete) {
  const std::string req = "GET /kest?q HTTP/1.1\r\nHost: h\r\nAccept: */*\r\n\r\n";
  // Runs from the empty buffer to the head that lacks only its last line feed. A refusal at any
  // cut would break requests that arrive in pieces.
  for (size_t n = 0; n < req.size(); ++n) {
    RequestHead h;
    EXPECT_EQ(parse(req.substr(0, n), h), ParseStatus::Incomplete) << n;
  }
  RequestHead h;
  EXPECT_EQ(parse(req, h), ParseStatus::Complete);
  EXPECT_EQ(h.query, "q");
}

TEST(HttpParse, ConnectionPersistenceByVersionAndField) {
  struct Case {
    const char* head;
    bool keepAlive;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: h\r\n\r\n", true},
      {"GET / HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nHost: h\r\nConnection: TE, Close\r\n\r\n", false},
      {"GET / HTTP/1.0\r\n\r\n", false},
      {"GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", true},
      {"GET / HTTP/1.0\r\nConnection: keep-alive, close\r\n\r\n", false},
  };
  // The field is a comma-separated list in any letter case, so "TE, Close" closes, and close wins
  // when keep-alive is listed too.
  for (const Case& c : cases) {
    RequestHead h;
    ASSERT_EQ(parse(c.head, h), ParseStatus::Complete) << c.head;
    EXPECT_EQ(h.keepAlive, c.keepAlive) << c.head;
  }
}

TEST(HttpParse, FramingFields) {
  RequestHead h;
  ASSERT_EQ(parse("POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n", h),
            ParseStatus::Complete);
  EXPECT_TRUE(h.chunked);
  // -1 means that no length was sent, which differs from the explicit 0 at the end of this test.
  EXPECT_EQ(h.contentLength, -1);
  // Equal repeated lengths count as one, whereas 3 against 4, or the list "3, 3", is refused in
  // BrokenHeadsAreInvalid.
  ASSERT_EQ(parse("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\ncontent-length: 3\r\n"
                  "Expect: 100-continue\r\n\r\n", h),
            ParseStatus::Complete);
  EXPECT_EQ(h.contentLength, 3);
  EXPECT_TRUE(h.expectContinue);
  ASSERT_EQ(parse("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n", h), ParseStatus::Complete);
  EXPECT_EQ(h.contentLength, 0);
}

TEST(HttpParse, LeadingEmptyLinesAreSkippedUpToALimit) {
  RequestHead h;
  EXPECT_EQ(parse("\r\n\r\nGET / HTTP/1.0\r\n\r\n", h), ParseStatus::Complete);
  EXPECT_EQ(parse("\r\n\r\n\r\n\r\n\r\n\r\n", h), ParseStatus::Invalid);
}

TEST(HttpParse, BrokenHeadsAreInvalid) {
  const std::string big(kMaxHeadBytes, 'a');
  std::string manyFields = "GET / HTTP/1.1\r\nHost: h\r\n";
  // Together with Host this makes kMaxHeaderFields + 1 fields, one too many.
  for (size_t i = 0; i < kMaxHeaderFields; ++i) manyFields += "X-" + std::to_string(i) + ": v\r\n";
  manyFields += "\r\n";
  const std::string cases[] = {
      "GET\r\n\r\n",
      "GET /\r\n\r\n",
      "GET / HTTP/1.1 extra\r\nHost: h\r\n\r\n",
      "GET  / HTTP/1.1\r\nHost: h\r\n\r\n",
      "GET / HTTP/2.0\r\nHost: h\r\n\r\n",
      "GET / http/1.1\r\nHost: h\r\n\r\n",
      "G(T / HTTP/1.1\r\nHost: h\r\n\r\n",
      "GET kest HTTP/1.1\r\nHost: h\r\n\r\n",
      "GET http://h/ HTTP/1.1\r\nHost: h\r\n\r\n",
      "GET /a\x01 HTTP/1.1\r\nHost: h\r\n\r\n",
      "GET / HTTP/1.1\nHost: h\n\n",
      "GET / HTTP/1.1\r\nHost: h\nX: y\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: h\rX: y\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: h\r\nX: a\rb\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: h\r\nX: a\x01 b\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: h\r\nX: a\r\n folded\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: h\r\nX : a\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: h\r\nNoColon\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: h\r\n: empty\r\n\r\n",
      "GET / HTTP/1.1\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n",
      "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: -1\r\n\r\n",
      "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 1x\r\n\r\n",
      "POST / HTTP/1.1\r\nHost: h\r\nContent-Length:\r\n\r\n",
      "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 99999999999999999999\r\n\r\n",
      "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n",
      "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 3, 3\r\n\r\n",
      "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip\r\n\r\n",
      "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n",
      "GET /" + big + " HTTP/1.1\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: h\r\nX: " + big,
      manyFields,
  };
  for (const std::string& c : cases) {
    RequestHead h;
    EXPECT_EQ(parse(c, h), ParseStatus::Invalid) << c.substr(0, 80);
    EXPECT_STRNE(h.error, "") << c.substr(0, 80);
  }
}

TEST(HttpParse, BrokenLineIsRefusedBeforeTheHeadEnds) {
  RequestHead h;
  // An unfinished line is not judged yet; its line end is enough to refuse it, without waiting for
  // the blank line.
  EXPECT_EQ(parse("GET / HTTP/1.1\r\nHost: h\r\nX: a\x7f", h), ParseStatus::Incomplete);
  EXPECT_EQ(parse("GET / HTTP/1.1\r\nHost: h\r\nX: a\x7f\r\n", h), ParseStatus::Invalid);
  EXPECT_EQ(parse("BAD LINE\r\n", h), ParseStatus::Invalid);
}

TEST(HttpParse, HeadOfExactlyTheLimitIsAccepted) {
  std::string req = "GET / HTTP/1.1\r\nHost: h\r\nX: ";
  // The 4 is the closing "\r\n\r\n". The text so far is 28 bytes, so 28 + (limit - 32) + 4 lands
  // exactly on the limit.
  req += std::string(kMaxHeadBytes - req.size() - 4, 'v') + "\r\n\r\n";
  ASSERT_EQ(req.size(), kMaxHeadBytes);
  RequestHead h;
  EXPECT_EQ(parse(req, h), ParseStatus::Complete) << h.error;
  req.insert(req.size() - 4, "v");
  EXPECT_EQ(parse(req, h), ParseStatus::Invalid);
}

// Hex digits work in either case (%6a is j, %4A is J). Decoding does not resolve dot segments:
// "/%2e%2e/x" becomes "/../x".
TEST(HttpParse, DecodePath) {
  struct Case {
    const char* in;
    bool ok;
    std::string out;
  } cases[] = {
      {"/kest/a%20b", true, "/kest/a b"},
      {"/%41%6a%4A", true, "/AjJ"},
      {"/plain", true, "/plain"},
      {"/%", false, ""},
      {"/%4", false, ""},
      {"/%zz", false, ""},
      {"/a%00b", false, ""},
      {"/%2e%2e/x", true, "/../x"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(decodePath(c.in, out), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(out, c.out) << c.in;
    }
  }
}

}  // namespace
}  // namespace webhost
