// The service log "torvn.log": fixed 421-byte records in the start
// directory, trimmed from the front at its size limit, moved aside to
// "torvnlog.old" when damaged. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "service_event_record.h"
#include "service_log_record.h"

constexpr uint32_t kDefaultLogMaxBytes = 3u * 1048576u;

// Log read modes (requests add 4, which the read ignores).
constexpr uint32_t kLogByTime = 1;
constexpr uint32_t kLogByNumber = 2;

// Messages of the service catalog the log writes itself.
constexpr uint32_t kMsgLogDamaged = 73;
constexpr uint32_t kMsgLogCreated = 88;
constexpr uint32_t kMsgNoSuchLogRecord = 137;

// Sets where the log lives (a directory ending in '/'), the host name its
// records carry and the size limit in bytes. Called before OpenServiceLog.
void ServiceLogConfigure(const std::string& directory, const std::string& hostName, uint32_t maxBytes);
void ServiceLogSetMaxBytes(uint32_t maxBytes);
// Reads the size limit from the settings at each append instead (null: the
// configured value).
void ServiceLogSetMaxBytesSource(uint32_t (*maxBytes)());

uint32_t OpenServiceLog();
void LogServiceEvent(const EVMSG& event);
uint32_t AppendServiceLogRecord(UISERVERLOG& record);
uint32_t TrimServiceLog();
uint32_t ReadServiceLogRecord(uint32_t mode, uint32_t key, UISERVERLOG* out);
uint32_t CountServiceLogRecords(uint32_t* count);
uint32_t ClearServiceLog();

uint32_t ServiceLogRecordCount();
bool ServiceLogUsable();

// Writes a service message of the service's own catalog to the log only:
// category 6, severity 3, no parameters, source "Server".
void SchedLogMessage(uint32_t messageNumber);
