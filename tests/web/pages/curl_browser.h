// curl as the browser of the process tests: one cookie jar, the status,
// head and body of each answer.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "http_client.h"

namespace pagestest {

struct CurlAnswer {
  int status = 0;
  std::string head;
  std::string body;
  bool has(const std::string& text) const { return body.find(text) != std::string::npos; }
  bool hasHead(const std::string& text) const { return head.find(text) != std::string::npos; }
  // The value of the first header of that name, "" when none.
  std::string field(const std::string& name) const {
    const size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    const size_t start = at + name.size() + 4;
    return head.substr(start, head.find("\r\n", start) - start);
  }
};

// The status, head and body of what curl -i printed.
inline CurlAnswer ParseCurlAnswer(const std::string& out) {
  CurlAnswer a;
  const size_t end = out.find("\r\n\r\n");
  if (end == std::string::npos) return a;
  a.head = out.substr(0, end + 2);
  a.body = out.substr(end + 4);
  a.status = std::atoi(a.head.substr(9, 3).c_str());
  return a;
}

class CurlBrowser {
 public:
  CurlBrowser() = default;
  CurlBrowser(std::string base, std::string jar) : base_(std::move(base)), jar_(std::move(jar)) {}

  // A request of the application's address with the query; the jar unless
  // told otherwise. exitStatus, when given, receives curl's.
  CurlAnswer Get(const std::string& query, std::vector<std::string> extra = {}, bool useJar = true,
                 int* exitStatus = nullptr) const {
    std::vector<std::string> args = {"curl", "-s", "-i"};
    if (useJar) args.insert(args.end(), {"-c", jar_, "-b", jar_});
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(base_ + (query.empty() ? "" : "?" + query));
    int status = -1;
    const std::string out = webtest::runCommand(args, &status);
    if (exitStatus != nullptr) *exitStatus = status;
    return ParseCurlAnswer(out);
  }
  // A form posted to the address with the query.
  CurlAnswer Post(const std::string& body, const std::string& query = "") const {
    return Get(query, {"--data", body});
  }
  // The session key the jar holds now.
  std::string JarKey() const {
    std::ifstream file(jar_);
    std::stringstream text;
    text << file.rdbuf();
    const std::string s = text.str();
    const size_t at = s.find("sessionkey\t");
    return at == std::string::npos ? "" : s.substr(at + 11, 16);
  }
  const std::string& Base() const { return base_; }

 private:
  std::string base_;
  std::string jar_;
};

}  // namespace pagestest
