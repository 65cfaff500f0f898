// The catalog's source data (qbx_msg_texts.cpp): every text with its
// stored length, in ascending id order, and the status-to-message table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qbx_status.h"

struct QbxMsgSource {
  uint32_t id;
  const char* text;
  uint32_t length;  // stored length; may count trailing zero bytes
};

struct QbxStatusMsgPair {
  QBX_STATUS status;
  uint32_t messageId;
};

extern const QbxMsgSource kQbxMsgSources[];
extern const size_t kQbxMsgSourceCount;
extern const QbxStatusMsgPair kQbxStatusMsgTable[];
extern const size_t kQbxStatusMsgCount;
