// A page of the service's event log, newest first from a start index, kept
// by severity; and the log's clearing.
#include <cstring>

#include "kest-debug.h"
#include "tvm-connection.h"

namespace {

constexpr uint32_t kByRecordNumber = 2;  // read mode of a log entry

bool kept(KEST_EVENT_FILTER filter, uint8_t severity) {
  switch (filter) {
    case KEST_EVENT_FILTER_WARNING: return severity <= 2;
    case KEST_EVENT_FILTER_CRITICAL: return severity <= 1;
    default: return true;
  }
}

}  // namespace

bool TVMConnection::ViewServerLog(uint32_t startIndex, uint32_t& numRecords, uint32_t& endIndex,
                                  KEST_EVENT_FILTER filter, KEST_EVENT_CMD cmd, uint32_t& nextIndex) {
  uint32_t numEntries = 0;
  if (!traced("tvmGetNumberOfRecordsInServerLog",
              [&] { return tvmGetNumberOfRecordsInServerLog(m_socket, kTvmService, &numEntries); })) {
    return false;
  }
  odebug << "numEntries = " << numEntries << std::endl;
  // The caller's total follows the log, also when it has become empty.
  numRecords = numEntries;
  if (numEntries == 0) {
    odebug << "No records in Log!" << std::endl;
    return true;
  }
  odebug << "startIndex: " << startIndex << std::endl;
  // A start beyond the log would make the counter wrap below zero.
  uint32_t counter = startIndex < numEntries ? numEntries - startIndex : 0;
  uint32_t keptCount = 0;
  m_serverLog.RemoveAll();
  do {
    if (cmd == KEST_EVENT_CMD_NEXT) ++counter;
    odebug << "Inside TVM Connection" << std::endl << "logCtr = " << counter << std::endl;
    UISERVERLOG record{};
    if (!traced("tvmGetServerLogEntry",
                [&] { return tvmGetServerLogEntry(m_socket, kTvmService, kByRecordNumber, counter, &record); })) {
      return false;
    }
    if (cmd != KEST_EVENT_CMD_NEXT) --counter;
    if (kept(filter, record.severity)) {
      m_serverLog.InsertBack(record);
      ++keptCount;
    }
  } while (keptCount < kTvmServerLogPage && counter != 0 && counter < numEntries);
  if (filter != KEST_EVENT_FILTER_ALL && keptCount > 0 && startIndex == 0) {
    m_firstRecordMarker = m_serverLog[0].number;
  }
  endIndex = cmd == KEST_EVENT_CMD_NEXT ? startIndex : numEntries - counter;
  odebug << "endIndex: " << endIndex << std::endl;
  if (cmd == KEST_EVENT_CMD_NEXT && keptCount == kTvmServerLogPage &&
      m_serverLog[keptCount - 1].number == m_firstRecordMarker) {
    nextIndex = numEntries;
  } else {
    nextIndex = counter;
  }
  return true;
}

bool TVMConnection::ClearServerLog() {
  DbgTvmIn("tvmClearServerLog");
  m_lastStatus = tvmClearServerLog(m_socket, kTvmService);
  DbgTvmOutRc("tvmClearServerLog", static_cast<uint32_t>(m_lastStatus));
  if (!m_lastStatus.IsError()) {
    odebug << "Server Log Cleared" << std::endl;
    return true;
  }
  odebug << "ClearServerLog() = Error" << std::endl;
  return Outcome(static_cast<uint32_t>(m_lastStatus));
}
