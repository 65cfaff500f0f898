// EventMessage_C: the event text database "torvnDB", a resource database of
// the texts of the service's event messages in several languages, and the
// turning of an event's message part into its text in a language, with the
// event's parameters filled in.
//
// The message part (_LMSG_) is the tail that a service event and a service
// log record share: source, catalog name, message number and parameters. The
// text of message m of a catalog is a resource of the database keyed by the
// catalog's number and m (event_catalogs.h).
//
// Threads: once constructed, one object may format texts on many threads at
// once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "language.h"
#include "language_db.h"
#include "service_event_record.h"
#include "service_log_record.h"

// _LMSG_: the message part of an event (byte 53 of an EVMSG on) or of a log
// record (byte 90 of a UISERVERLOG on); 203 bytes, little-endian.
//
//  off size field
//    0  16  source name
//   16  16  message catalog file name
//   32   4  message number in that catalog
//   36   4  parameter count
//   40 163  parameters: {u32 kind, u32 value} pairs, then their texts (a
//           text parameter's value is its offset in this area)
#pragma pack(push, 1)
struct _LMSG_ {
  char source[16];
  char catalog[16];
  uint32_t messageNumber;
  uint32_t parameterCount;
  uint8_t parameters[163];
};
#pragma pack(pop)

static_assert(sizeof(_LMSG_) == kEventTailBytes, "the message part is the event's tail");
static_assert(offsetof(_LMSG_, catalog) == offsetof(EVMSG, catalog) - kEventTailOffset, "message part layout");
static_assert(offsetof(_LMSG_, messageNumber) == offsetof(EVMSG, messageNumber) - kEventTailOffset,
              "message part layout");
static_assert(offsetof(_LMSG_, parameters) == offsetof(EVMSG, parameters) - kEventTailOffset, "message part layout");
static_assert(offsetof(UISERVERLOG, parameters) - offsetof(UISERVERLOG, source) == offsetof(_LMSG_, parameters),
              "a log record carries the same message part");

// The message part of an event or of a log record.
inline const _LMSG_* MessagePartOf(const EVMSG& event) {
  return reinterpret_cast<const _LMSG_*>(reinterpret_cast<const uint8_t*>(&event) + kEventTailOffset);
}
inline const _LMSG_* MessagePartOf(const UISERVERLOG& record) {
  return reinterpret_cast<const _LMSG_*>(&record.source);
}

// The one failure of the event text database: what failed, and a number.
struct EventMessageError_C {
  enum Kind : int {
    DATABASE = 1,   // no database name, or the database cannot give a table
    LOAD = 2,       // the file is not a readable resource database (number: errno or 0)
    LANGUAGE = 3,   // the language is no valid language (number: ResourceError BAD_CODE)
    RESOURCE = 4,   // no text for the message (number: the message number)
    NOT_FOUND = 5,  // the database file does not exist (number: errno)
  };
  Kind kind;
  int number;
};

class EventMessage_C {
 public:
  // The file name of the event text database.
  static constexpr const char kDatabaseName[] = "torvnDB";
  // Longest text of one event, its zero included.
  static constexpr size_t kMaxTextBytes = 1024;

  // Loads the database. A name without '/' is looked for in the
  // installation's data directory (where the notifier's data files lie);
  // any other name is used as the path. Throws EventMessageError_C.
  explicit EventMessage_C(const char* name);
  EventMessage_C(const EventMessage_C&) = delete;
  EventMessage_C& operator=(const EventMessage_C&) = delete;

  const std::string& Path() const { return path_; }
  const LanguageDB_C& Texts() const { return texts_; }

  // Sets out to the event's text in the language (or the closest one that
  // has it). Throws EventMessageError_C; out is then unchanged.
  void sprintf_event(std::string& out, const _LMSG_* message, Language_C language) const;
  // The same for the notifier, which catches ResourceError: a failure
  // throws ResourceError (NO_TEXT for a message without a text, BAD_CODE for
  // a missing or invalid language, NO_LANGUAGE when the database fails).
  void sprintf_event(std::string& out, const _LMSG_* message, const Language_C* language) const;
  void operator()(std::string& out, const _LMSG_* message, const Language_C* language) const {
    sprintf_event(out, message, language);
  }

  // The two numbers that name the event's message when its text cannot be
  // made: the catalog's number (0 for a catalog the database does not know)
  // and the message number.
  void DecodeResNum(const _LMSG_* message, int& catalog, int& number) const;

 private:
  std::string path_;
  LanguageDB_C texts_;
};
