// What the page tests read of the data frame: the values of its hidden
// fields, each decoded once from its attribute (the records as markup),
// and the test's own words of the request vocabulary, whose action hands
// the work to a background job running the handler's rescan.
#pragma once

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "exceptions.h"
#include "kest-content.h"
#include "kest-system.h"
#include "page_handler.h"

namespace pagestest {

inline std::vector<std::string> Fields(const std::string& body) {
  static const std::pair<const char*, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
  std::vector<std::string> out;
  for (size_t at = body.find("<input type="); at != std::string::npos; at = body.find("<input type=", at + 1)) {
    const size_t value = body.find("value=", at);
    const char quote = body[value + 6];
    const std::string raw = body.substr(value + 7, body.find(quote, value + 7) - value - 7);
    std::string text;
    for (size_t i = 0; i < raw.size(); ++i) {
      bool replaced = false;
      for (const auto& e : kEntities) {
        if (raw.compare(i, std::strlen(e.first), e.first) == 0) {
          text += e.second;
          i += std::strlen(e.first) - 1;
          replaced = true;
          break;
        }
      }
      if (!replaced) text += raw[i];
    }
    out.push_back(text);
  }
  return out;
}

// Starts the request as the actions of long operations do, naming the
// object of the script's markId, and hands the work to a job.
inline void StartTestJob(KestFullContent_C& page, KEST_REQUEST_TYPE type) {
  KestSysConfigMgr_C& request = page.System_P()->ConfigMgr();
  request.StartRequest(type, &page.StreamProperties());
  request.SetRejected();
  request.SetRequestObjectId(Script().markId.load());
  request.SetAccepted();
  page.StartRescanThread();
}

inline const KestRequestRow_S kJobRow = {"testJob", KEST_REQUEST_TASK_REQ, true,
                                         [](KestFullContent_C& page) { StartTestJob(page, KEST_REQUEST_TASK_REQ); }};
inline const KestRequestRow_S kCreateJobRow = {
    "testCreate", KEST_REQUEST_CREATE_ARRAY, true,
    [](KestFullContent_C& page) { StartTestJob(page, KEST_REQUEST_CREATE_ARRAY); }};
// An action that fails after it accepted its request, before any job.
inline const KestRequestRow_S kThrowingRow = {"testThrow", KEST_REQUEST_TASK_REQ, true, [](KestFullContent_C& page) {
                                                KestSysConfigMgr_C& request = page.System_P()->ConfigMgr();
                                                request.StartRequest(KEST_REQUEST_TASK_REQ, &page.StreamProperties());
                                                request.SetAccepted();
                                                KEST_THROW(BaseException_C, "no <controller>");
                                              }};

}  // namespace pagestest
