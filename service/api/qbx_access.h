// Access modes an adapter is opened with and the availability an adapter
// reports. Both are stored in adapter contexts and printed in trace lines.
#pragma once

#include <cstdint>

enum QBX_ACCESS_MODE : uint32_t {
  QBX_ACC_READ_ONLY = 0,
  QBX_ACC_READ_WRITE = 1,
  QBX_ACC_LL_READ_ONLY = 2,
  QBX_ACC_LL_READ_WRITE = 3,
  QBX_ACC_SNAPSHOT = 4,
  QBX_ACC_LL_SNAPSHOT = 5,
  QBX_ACC_UTILITY = 6,
  QBX_ACC_UNKNOWN = 7,
  QBX_MXE_CLUSTER_MANAGER = 8,
  QBX_MXE_LL_CLUSTER_MANAGER = 9,
  // Accepted by the open call only: stored as 0 and 1.
  QBX_ACC_OPEN_ALIAS_READ_ONLY = 10,
  QBX_ACC_OPEN_ALIAS_READ_WRITE = 11,
};

// Highest mode a context can hold; the entry tables are indexed up to it.
constexpr uint32_t kQbxAccessModeCount = 10;

enum QBX_AVAILABILITY : uint32_t {
  QBX_AVL_UNKNOWN = 1,
  QBX_AVL_READ_ONLY = 2,   // another process holds the adapter read-write
  QBX_AVL_READ_WRITE = 3,  // nobody holds it
};

// Connection kinds of a context.
enum QBX_CONNECTION : uint32_t {
  QBX_CONN_LOCAL = 0,
  QBX_CONN_REMOTE = 1,
};

// Transports of a local context.
enum QBX_LOCAL_TRANSPORT : uint32_t {
  QBX_LOCAL_DRIVER = 0,
  QBX_LOCAL_SIMULATOR = 1,
};
