// Values that pass between the web application's service connection and
// its callers.
#pragma once

#include <cstdint>

// Access granted by the service connection's log-in.
enum KEST_ACCESS_MODE : uint32_t {
  KEST_ACCESS_NONE = 0,
  KEST_ACCESS_READ_ONLY = 2,  // guest: queries only
  KEST_ACCESS_FULL = 3,       // queries and changes
};

// Severity filter of the server event-log view.
enum KEST_EVENT_FILTER : uint32_t {
  KEST_EVENT_FILTER_ALL = 0,
  KEST_EVENT_FILTER_WARNING = 1,   // critical and warning (severity 2 or less)
  KEST_EVENT_FILTER_CRITICAL = 2,  // critical only (severity 1)
};

// Paging command of the server event-log view.
enum KEST_EVENT_CMD : uint32_t {
  KEST_EVENT_CMD_FIRST = 0,
  KEST_EVENT_CMD_PREVIOUS = 1,
  KEST_EVENT_CMD_NEXT = 2,
  KEST_EVENT_CMD_CLEAR = 3,
};
