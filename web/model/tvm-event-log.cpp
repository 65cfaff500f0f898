// The service's event log, a page at a time: each log record becomes a row
// of the system's event-log page with its time, severity and text in the
// page's language. A record whose text cannot be made still gives its row,
// with the numbers of its message in place of the text.
#include <cstdio>

#include "intra-process-mutex.h"
#include "kest-debug.h"
#include "kest-system.h"
#include "language_db.h"
#include "tvm-handler.h"

namespace {

// The debug line's lead-in for each kind of text failure.
const char* FailureLeadIn(EventMessageError_C::Kind kind) {
  switch (kind) {
    case EventMessageError_C::DATABASE: return "EventDB Error: ";
    case EventMessageError_C::LOAD: return "Error loading torvnDB: ";
    case EventMessageError_C::LANGUAGE: return "Invalid Language: ";
    case EventMessageError_C::RESOURCE: return "Resource Not Found: ";
    case EventMessageError_C::NOT_FOUND: return "torvnDB Not Found: ";
  }
  return "EventDB Error: ";
}

// The lead-in of a row without its text, in the language (none when the
// application's texts lack it).
std::string UnknownEventLeadIn(const Language_C& language) {
  try {
    return LanguageDB_C::GetGlobalResource(language, KestTvmHandler_C::kUnknownEventText).str();
  } catch (const ResourceError&) {
    return "";
  }
}

}  // namespace

std::string KestTvmHandler_C::eventText(const UISERVERLOG& record, const Language_C& language) {
  std::string text;
  try {
    eventDB_P->sprintf_event(text, MessagePartOf(record), language);
    return text;
  } catch (const EventMessageError_C& error) {
    odebug << FailureLeadIn(error.kind) << error.number << std::endl;
    if (error.kind != EventMessageError_C::RESOURCE) return "";
  }
  int catalog = 0, number = 0;
  eventDB_P->DecodeResNum(MessagePartOf(record), catalog, number);
  char numbers[48];
  std::snprintf(numbers, sizeof numbers, ": %d , %d", catalog, number);
  return UnknownEventLeadIn(language) + numbers;
}

uint32_t KestTvmHandler_C::eventLog(KestSystem_C* system, const Language_C& language, KEST_EVENT_FILTER filter,
                                    KEST_EVENT_CMD command) {
  odebug << "Inside KEST TVMHandler" << std::endl;
  KestEventLogPage_S& page = system->EventLogPage();
  MutexGrabber_C lock(*lock_P);
  uint32_t end = 0, next = 0;
  if (!connection.ViewServerLog(page.start, page.total, end, filter, command, next)) return KEST_HANDLER_FAILED;
  page.remaining = end;
  // An empty log leaves the connection's last page as it was; it is not
  // the log's any more.
  const uint32_t read = page.total != 0 ? connection.m_serverLog.NumEntries() : 0;
  page.count = static_cast<uint16_t>(read < KestEventLogPage_S::kEvents ? read : KestEventLogPage_S::kEvents);
  if (command == KEST_EVENT_CMD_NEXT) page.start = page.total - next;
  for (uint32_t i = 0; i < page.count; ++i) {
    // The page was fetched newest first; going on through the log shows it
    // from its end.
    const UISERVERLOG& record = connection.m_serverLog[command == KEST_EVENT_CMD_NEXT ? page.count - 1 - i : i];
    KestEventLogMsg_S& row = page.events[i];
    row.time = record.writtenAt;
    row.severity = record.severity;
    row.text = eventText(record, language);
  }
  return KEST_HANDLER_OK;
}

uint32_t KestTvmHandler_C::GetEventLog(KestSystem_C* system, Language_C language, KEST_EVENT_FILTER filter,
                                       KEST_EVENT_CMD command) {
  return eventLog(system, language, filter, command);
}

uint32_t KestTvmHandler_C::SaveEventLog(KestSystem_C* system, Language_C language, KEST_EVENT_FILTER filter,
                                        KEST_EVENT_CMD command) {
  return eventLog(system, language, filter, command);
}

uint32_t KestTvmHandler_C::ClrEventLog(KestSystem_C*) {
  MutexGrabber_C lock(*lock_P);
  connection.ClearServerLog();
  return KEST_HANDLER_OK;
}
