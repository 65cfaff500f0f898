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
#include "field_values.h"
#include "kest-content.h"
#include "kest-system.h"
#include "page_handler.h"

namespace pagestest {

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
