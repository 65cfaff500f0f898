// Headless Chromium driven through ChromeDriver's WebDriver protocol, for
// tests that click through the pages as a user would: the driver runs on a
// free port of 127.0.0.1, each request is a curl call with a JSON body.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "http_client.h"

namespace pagestest {

// A port no one listens on right now.
inline unsigned short FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  unsigned short port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
    port = ntohs(a.sin_port);
  }
  ::close(fd);
  return port;
}

// A JSON string literal of text (scripts of several lines too).
inline std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The text of the first "name":"..." in a JSON answer.
inline std::string JsonField(const std::string& json, const std::string& name) {
  const std::string key = "\"" + name + "\":\"";
  size_t at = json.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  std::string out;
  for (; at < json.size() && json[at] != '"'; ++at) {
    if (json[at] != '\\' || at + 1 >= json.size()) {
      out += json[at];
      continue;
    }
    const char c = json[++at];
    if (c == 'u' && at + 4 < json.size()) {
      // A character of the basic plane, in UTF-8.
      const unsigned long code = std::stoul(json.substr(at + 1, 4), nullptr, 16);
      at += 4;
      if (code < 0x80) {
        out += char(code);
      } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
      } else {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
      }
    } else {
      out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    }
  }
  return out;
}

// The bytes of a base-64 text; characters outside the alphabet are skipped.
inline std::string Base64Decode(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const size_t v = alphabet.find(c);
    if (v == std::string::npos) continue;
    bits = (bits << 6) | uint32_t(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += char((bits >> count) & 0xFF);
    }
  }
  return out;
}

class WebDriver {
 public:
  // The key of an element reference in the protocol's JSON.
  static inline const std::string kElementKey = "element-6066-11e4-a52e-4f735466cecf";

  // profile: a folder of the test's private root for the browser's files.
  explicit WebDriver(const std::string& profile) : profile_(profile) {
    port_ = FreePort();
    pid_ = ::fork();
    if (pid_ == 0) {
      // The driver's own messages would only clutter the test's output.
      const int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) {
        ::dup2(null, 1);
        ::dup2(null, 2);
      }
      const std::string portArg = "--port=" + std::to_string(port_);
      ::execlp("chromedriver", "chromedriver", portArg.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    base_ = "http://127.0.0.1:" + std::to_string(port_);
    for (int i = 0; i < 100 && call("GET", "/status", "").find("\"ready\":true") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ~WebDriver() {
    if (!session_.empty()) call("DELETE", "/session/" + session_, "");
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  WebDriver(const WebDriver&) = delete;
  WebDriver& operator=(const WebDriver&) = delete;

  bool Start() {
    const std::string body =
        "{\"capabilities\":{\"alwaysMatch\":{\"browserName\":\"chrome\","
        "\"goog:loggingPrefs\":{\"browser\":\"ALL\"},\"goog:chromeOptions\":{"
        "\"binary\":\"/usr/bin/chromium\",\"args\":[\"--headless\",\"--no-sandbox\",\"--disable-gpu\","
        "\"--no-first-run\",\"--window-size=1024,768\",\"--user-data-dir=" + profile_ + "\"]}}}}";
    session_ = JsonField(call("POST", "/session", body), "sessionId");
    return !session_.empty();
  }
  void Open(const std::string& url) { sessionCall("POST", "/url", "{\"url\":" + JsonText(url) + "}"); }
  // The answer of a script's return value, as the driver's JSON.
  std::string Run(const std::string& script) {
    return sessionCall("POST", "/execute/sync", "{\"script\":" + JsonText(script) + ",\"args\":[]}");
  }
  // Runs the script until it answers "value":true, at most timeoutMs.
  bool WaitUntil(const std::string& script, int timeoutMs = 10000) {
    for (int waited = 0; waited < timeoutMs; waited += 100) {
      if (Run(script).find("\"value\":true") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // The id of the first element the CSS selector finds, "" when none.
  std::string Find(const std::string& css) {
    const std::string answer =
        sessionCall("POST", "/element", "{\"using\":\"css selector\",\"value\":" + JsonText(css) + "}");
    return JsonField(answer, kElementKey);
  }
  void Type(const std::string& element, const std::string& text) {
    sessionCall("POST", "/element/" + element + "/value", "{\"text\":" + JsonText(text) + "}");
  }
  void Click(const std::string& element) { sessionCall("POST", "/element/" + element + "/click", "{}"); }
  // The mouse moved to a point of the window (viewport pixels), as a user
  // moves it; and a click of its left button there.
  void MouseMove(double x, double y) { pointer(x, y, ""); }
  void MouseClick(double x, double y) {
    pointer(x, y, ",{\"type\":\"pointerDown\",\"button\":0},{\"type\":\"pointerUp\",\"button\":0}");
  }
  // The mouse pressed and released at the centre of the element, brought
  // into view first, whatever element lies on top there: what a user's
  // click on an image under a transparent click layer does, which Click
  // refuses as intercepted.
  void MouseClick(const std::string& element) {
    const std::string ref = "{\"" + kElementKey + "\":" + JsonText(element) + "}";
    sessionCall("POST", "/execute/sync",
                "{\"script\":\"arguments[0].scrollIntoView({block: 'center', inline: 'center'});\","
                "\"args\":[" + ref + "]}");
    sessionCall("POST", "/actions",
                "{\"actions\":[{\"type\":\"pointer\",\"id\":\"mouse\",\"parameters\":{\"pointerType\":\"mouse\"},"
                "\"actions\":[{\"type\":\"pointerMove\",\"duration\":0,\"origin\":" + ref + ",\"x\":0,\"y\":0},"
                "{\"type\":\"pointerDown\",\"button\":0},{\"type\":\"pointerUp\",\"button\":0}]}]}");
    sessionCall("DELETE", "/actions", "");
  }
  // The browser's console entries since the last call, as the driver's
  // JSON: script errors and failed requests are entries of level SEVERE.
  std::string BrowserLog() { return sessionCall("POST", "/se/log", "{\"type\":\"browser\"}"); }
  // The entries of level SEVERE among them, one a line; "" when none. The
  // browser's own request for a site icon, which no page asks for, is not
  // one of them.
  std::string Errors() {
    const std::string log = BrowserLog();
    std::string out;
    for (size_t at = log.find("\"level\":\"SEVERE\""); at != std::string::npos;
         at = log.find("\"level\":\"SEVERE\"", at + 1)) {
      const size_t start = log.rfind('{', at);
      const std::string message = JsonField(log.substr(start), "message");
      if (message.find("/favicon.ico ") == std::string::npos) out += message + "\n";
    }
    return out;
  }
  // A PNG of the window, written to path; false when the browser sent none.
  bool Screenshot(const std::string& path) {
    const std::string png = Base64Decode(JsonField(sessionCall("GET", "/screenshot", ""), "value"));
    if (png.size() < 8) return false;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    return std::fclose(f) == 0 && written;
  }
  // Into the frame of that index, or back to the top document with -1.
  void Frame(int index) {
    sessionCall("POST", "/frame", index < 0 ? "{\"id\":null}" : "{\"id\":" + std::to_string(index) + "}");
  }

 private:
  void pointer(double x, double y, const std::string& presses) {
    const std::string move = "{\"type\":\"pointerMove\",\"duration\":0,\"origin\":\"viewport\",\"x\":" +
                             std::to_string(long(x)) + ",\"y\":" + std::to_string(long(y)) + "}";
    sessionCall("POST", "/actions",
                "{\"actions\":[{\"type\":\"pointer\",\"id\":\"mouse\",\"parameters\":{\"pointerType\":\"mouse\"},"
                "\"actions\":[" + move + presses + "]}]}");
  }
  std::string sessionCall(const std::string& method, const std::string& path, const std::string& body) {
    return call(method, "/session/" + session_ + path, body);
  }
  std::string call(const std::string& method, const std::string& path, const std::string& body) {
    std::vector<std::string> args = {"curl", "-s", "-m", "30", "-X", method, "-H", "Content-Type: application/json"};
    if (!body.empty()) {
      args.push_back("-d");
      args.push_back(body);
    }
    args.push_back(base_ + path);
    return webtest::runCommand(args);
  }

  std::string profile_;
  unsigned short port_ = 0;
  pid_t pid_ = -1;
  std::string base_;
  std::string session_;
};

}  // namespace pagestest
