// The event poll of the engine-process family: each controller's event log
// is read through the engine in blocks, walked entry by entry, and every
// entry that means something becomes one internal event; utility starts
// and ends start and finish the matching scheduler tasks, configuration
// changes rescan and republish.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kyrrin_snapshot.h"
#include "qvr_event_log.h"
#include "qvr_transfer_buffer.h"

constexpr int kKyrrinLogParameters = 10;
constexpr size_t kKyrrinLogTextBytes = 86;

// One entry translated (message of "KYRRIN.MSG", parameters, class, code).
struct KyrrinLogEventRecord {
  uint32_t message = 0;
  struct {
    uint32_t kind;
    uint32_t value;
  } params[kKyrrinLogParameters] = {};
  uint16_t eventClass = 6;
  uint16_t eventCode = 0;
  uint16_t arrayId = 0;
  uint8_t paramCount = 0;
  uint8_t severity = 3;
  uint8_t locationKind = 2;
  uint8_t adapterNumber = 0;
  uint8_t channel = 0, target = 0, lun = 0;
  char text[kKyrrinLogTextBytes] = {};
  size_t textUsed = 0;
  bool republish = false;  // the entry asks for a rescan and republication
};

// Reader of one poll: the walker, the position in the log and its buffer.
struct QvrLogReader {
  qvrHBAlogPlusOffset_C log;
  uint32_t position = 0;
  uint32_t readNeeded = 1;
  QvrTransferBuffer* buffer = nullptr;
};

// Status of a walk that has nothing more to give.
constexpr uint32_t kQvrLogDone = 2;

uint32_t QvrLogReaderCreate(QvrLogReader** reader);
void QvrLogReaderDelete(QvrLogReader* reader);
uint32_t QvrLogBegin(const QvrEngineSnapshot& snapshot, size_t adapter, uint32_t time);
uint32_t QvrLogEnd(const QvrEngineSnapshot& snapshot, size_t adapter);

// The next record of the log: 0 with a record, kQvrLogDone when the log
// holds nothing more, or the engine's failure.
uint32_t QvrLogNextEvent(QvrEngineSnapshot& snapshot, size_t adapter, QvrLogReader& reader,
                         KyrrinLogEventRecord& record);
// Translates the reader's current entry; false for entries that give no
// event (types 1 and 15). Pure: no engine, no records touched.
bool QvrTranslateLogEntry(QvrEngineSnapshot& snapshot, size_t adapter, const qvrSCSIlog_C& log,
                          KyrrinLogEventRecord& record);

// Reads and publishes one adapter's new log entries: 0 or the engine's failure.
uint32_t KyrrinPollAdapterLog(size_t adapter);
// Makes the engine's utility priority follow the arrays' priority bytes.
void KyrrinSyncUtilityPriority();
