// The login page as a user fills it in: the port set, then the host, user
// name and password typed and the button clicked, until the frameset has
// its three frames.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "webdriver.h"

namespace pagestest {

inline void LogInThroughTheForm(WebDriver& browser, const std::string& base, const std::string& host,
                                const char* user, const char* password, uint16_t port, int waitMs) {
  ASSERT_TRUE(browser.Start()) << "ChromeDriver did not start a browser";
  browser.Open(base);
  ASSERT_TRUE(browser.WaitUntil("return document.getElementById('loginForm') != null;", waitMs));
  browser.Run("document.querySelector('input[name=portnum]').value = '" + std::to_string(port) + "';");
  const std::string hostField = browser.Find("input[name=hostname]");
  browser.Run("document.querySelector('input[name=hostname]').value = '';");
  browser.Type(hostField, host);
  browser.Type(browser.Find("input[name=username]"), user);
  browser.Type(browser.Find("input[name=password]"), password);
  browser.Click(browser.Find("#loginBtn .btnTopS"));
  ASSERT_TRUE(browser.WaitUntil("return window.frames.length == 3;", waitMs))
      << browser.Run("return document.body.textContent;");
}

}  // namespace pagestest
