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
  bool republish = false;      // the entry asks for a rescan and republication
  bool rereadAdapter = false;  // the entry asks for the controller's information anew
};

// Reader of one poll: the walker, the position in the log and its buffer,
// and what the poll has taken so far.
struct QvrLogReader {
  qvrHBAlogPlusOffset_C log;
  uint32_t position = 0;
  uint32_t readNeeded = 1;
  QvrTransferBuffer* buffer = nullptr;
  uint32_t taken = 0;        // entries walked, whether they gave a record or not
  uint32_t republished = 0;  // configuration re-reads: stamp changes and entries that ask for one
};

// Status of a walk that has nothing more to give.
constexpr uint32_t kQvrLogDone = 2;
// Status of a poll that took its share: the entries not taken stay in the
// log for the next poll.
constexpr uint32_t kQvrLogPassFull = 3;

// The share of one poll of a controller's log. A poll holds the service's
// main thread, so an engine whose stamp moves at every check or whose log
// never runs dry must not keep it: the pass ends after this many entries
// or re-reads of the configuration.
constexpr uint32_t kKyrrinLogEntriesPerPass = 64;
constexpr uint32_t kKyrrinRepublishesPerPass = 2;

uint32_t QvrLogReaderCreate(QvrLogReader** reader);
void QvrLogReaderDelete(QvrLogReader* reader);
uint32_t QvrLogBegin(const QvrEngineSnapshot& snapshot, size_t adapter, uint32_t time);
// Closes the read: the entries before the position (in the currency of
// the read position) count as handed over; kQvrLogAllBlocks hands over
// every block the read brought.
constexpr uint32_t kQvrLogAllBlocks = 0xffffffff;
uint32_t QvrLogEnd(const QvrEngineSnapshot& snapshot, size_t adapter, uint32_t handedOver);
// How far a reader has taken the log: every block it read when its walk
// ran out by itself, else up to the first entry it has not taken.
uint32_t QvrLogHandedOver(const QvrLogReader& reader, uint32_t status);

// The next record of the log: 0 with a record, kQvrLogDone when the log
// holds nothing more, kQvrLogPassFull when the reader took its share, or
// the engine's failure.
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
