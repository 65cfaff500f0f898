// Host filter patterns, captures and dotted addresses.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host-filter.h"
#include "socket_address.h"

namespace {

TEST(HostFilter, PatternsAsATable) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
    const char* capture;  // nullptr: nothing completed
  } cases[] = {
      {"*.beta", "alpha.beta", true, "alpha.beta"},
      {"*.beta", "ALPHA.Beta", true, "ALPHA.Beta"},
      {"*.beta", "beta", false, nullptr},
      {"[one|two].beta", "two.beta", true, "two.beta"},
      {"[one|two].beta", "six.beta", false, nullptr},
      {"\\(*\\).beta", "alpha.beta", true, "alpha.beta"},
      {"192.168.0.0&255.255.0.0", "192.168.7.9", true, ""},
      {"192.168.0.0&255.255.0.0", "192.169.7.9", false, nullptr},
      {"192.168.0.0&255.255.0.0", "192.168.7", false, nullptr},
      {"192.168.0.0&255.255.0.0", "192.168.7.9.1", false, nullptr},
      {"10.1.0.0&255.255.0.0", "10.1.200.3", true, ""},
      {"*", "anything", true, "anything"},
      {"", "anything", true, "anything"},
      {nullptr, "anything", true, "anything"},
      {"host", nullptr, false, nullptr},
      {"[]x", "x", false, nullptr},
      {"[a|b", "a", false, nullptr},
      {"web\\(*\\)", "webserver", true, "server"},  // a final "*\)" takes the rest
      {"db[1|2].\\(*\\).com", "db2.east.com", true, "east.com"},  // "\\(" starts the capture again
      {"exact", "EXACT", true, "EXACT"},
      {"exact", "exactly", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern != nullptr ? c.pattern : "(null)") + " ~ " + (c.text != nullptr ? c.text : "(null)"));
    // A new filter for each row, so that no capture is left from the row before.
    HostFilter_C f;
    EXPECT_EQ(f.Match(c.text, c.pattern), c.matches);
    // PopBuffer passes ownership to the caller, who has to free the text with delete[].
    std::unique_ptr<char[]> capture(f.PopBuffer());
    if (c.capture == nullptr) {
      EXPECT_EQ(capture, nullptr);
    } else {
      ASSERT_NE(capture, nullptr);
      EXPECT_STREQ(capture.get(), c.capture);
    }
    EXPECT_EQ(f.PopBuffer(), nullptr);  // handed over once
  }
}

TEST(HostFilter, DottedAddresses) {
  char buffer[16];
  // The highest byte comes first: C0 is 192, A8 is 168, then 0 and 1.
  EXPECT_STREQ(HostFilter_C::GetHostIPFromAddr(buffer, 0xC0A80001), "192.168.0.1");
  SocketAddress_C address;
  ASSERT_TRUE(address.SetIPv4FromHostname("10.20.30.40"));
  EXPECT_STREQ(ZelpFilter_C::GetHostIP(buffer, address), "10.20.30.40");
  EXPECT_STREQ(HttpFilter_C::GetHostIPFromAddr(buffer, 0xFFFFFFFF), "255.255.255.255");
}

}  // namespace
