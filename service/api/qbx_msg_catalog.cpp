#include "qbx_msg_catalog.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "qbx_msg_data.h"

namespace {

struct Row {
  uint32_t id;
  uint32_t length;
  uint32_t offset;
};

struct Catalog {
  std::vector<Row> rows;      // ascending id order
  std::vector<char> text;     // text n at its offset, one spare byte after each
  bool built = false;
};

Catalog catalog;
// Texts are replaced in place while other threads may read them.
std::mutex catalogMutex;

void buildLocked() {
  if (catalog.built) return;
  size_t bytes = 1;
  for (size_t i = 0; i < kQbxMsgSourceCount; ++i) bytes += kQbxMsgSources[i].length + 1;
  catalog.rows.clear();
  catalog.rows.reserve(kQbxMsgSourceCount);
  catalog.text.assign(bytes, '\0');
  uint32_t offset = 0;
  for (size_t i = 0; i < kQbxMsgSourceCount; ++i) {
    const QbxMsgSource& source = kQbxMsgSources[i];
    std::memcpy(catalog.text.data() + offset, source.text, source.length);
    catalog.rows.push_back({source.id, source.length, offset});
    offset += source.length + 1;
  }
  catalog.built = true;
}

const Row* findLocked(uint32_t id) {
  buildLocked();
  if (id > kQbxMsgHighestId) return nullptr;
  size_t lo = 0, hi = catalog.rows.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (catalog.rows[mid].id < id) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo < catalog.rows.size() && catalog.rows[lo].id == id ? &catalog.rows[lo] : nullptr;
}

int getTextLocked(char* buffer, uint32_t* size, uint32_t id) {
  const Row* row = findLocked(id);
  if (row == nullptr) return kQbxMsgNoSuchId;
  bool fits = *size >= row->length + 1;
  *size = row->length + 1;
  if (!fits) return kQbxMsgTooSmall;
  std::memcpy(buffer, catalog.text.data() + row->offset, row->length);
  buffer[row->length] = '\0';
  return kQbxMsgCopied;
}

int setTextLocked(const char* text, uint32_t* size, uint32_t id) {
  const Row* row = findLocked(id);
  if (row == nullptr) return kQbxMsgNoSuchId;
  char* slot = catalog.text.data() + row->offset;
  size_t copy = strnlen(text, row->length);
  if (copy > *size) copy = *size;
  std::memset(slot, 0, row->length + 1);
  std::memcpy(slot, text, copy);
  if (*size > row->length) *size = row->length;
  return kQbxMsgCopied;
}

}  // namespace

int QbxMsgGetText(char* buffer, uint32_t* size, uint32_t id) {
  std::lock_guard<std::mutex> lock(catalogMutex);
  return getTextLocked(buffer, size, id);
}

int QbxMsgGetTextLength(wchar_t* buffer, uint32_t* size, uint32_t id) {
  std::lock_guard<std::mutex> lock(catalogMutex);
  const Row* row = findLocked(id);
  if (row == nullptr) return kQbxMsgNoSuchId;
  bool fits = *size >= row->length + 1;
  *size = row->length + 1;
  if (!fits) return kQbxMsgTooSmall;
  buffer[row->length] = 0;
  return kQbxMsgCopied;
}

int QbxMsgSetText(const char* text, uint32_t* size, uint32_t id) {
  std::lock_guard<std::mutex> lock(catalogMutex);
  return setTextLocked(text, size, id);
}

int QbxMsgTruncateText(uint32_t* size, uint32_t id) {
  std::lock_guard<std::mutex> lock(catalogMutex);
  const Row* row = findLocked(id);
  if (row == nullptr) return kQbxMsgNoSuchId;
  if (*size == 0 || row->length + 1 < *size) {
    *size = row->length + 1;
    return kQbxMsgTooSmall;
  }
  // The stored length stays: the slot keeps its room for a later text.
  char* slot = catalog.text.data() + row->offset;
  std::memset(slot + (*size - 1), 0, row->length + 1 - (*size - 1));
  return kQbxMsgCopied;
}

int QbxMsgCatalogFree() {
  std::lock_guard<std::mutex> lock(catalogMutex);
  std::vector<Row>().swap(catalog.rows);
  std::vector<char>().swap(catalog.text);
  catalog.built = false;
  return 0;
}

bool QbxMsgCatalogIsBuilt() {
  std::lock_guard<std::mutex> lock(catalogMutex);
  return catalog.built;
}

int64_t QbxMsgStoredLength(uint32_t id) {
  std::lock_guard<std::mutex> lock(catalogMutex);
  const Row* row = findLocked(id);
  return row != nullptr ? static_cast<int64_t>(row->length) : -1;
}

int QbxMsgFormatDynamic(uint32_t formatId, uint32_t slotId, ...) {
  char format[kQbxStatusTextBytes];
  char current[kQbxStatusTextBytes];
  uint32_t formatSize = sizeof format;
  uint32_t currentSize = sizeof current;
  std::lock_guard<std::mutex> lock(catalogMutex);
  if (getTextLocked(format, &formatSize, formatId) != kQbxMsgCopied) return 0;
  if (getTextLocked(current, &currentSize, slotId) != kQbxMsgCopied) return 0;
  char result[kQbxDynamicFormatBytes] = {};
  va_list args;
  va_start(args, slotId);
  std::vsnprintf(result, sizeof result, format, args);
  va_end(args);
  // The replacement never grows the slot: a longer result is cut to it.
  uint32_t size = static_cast<uint32_t>(std::strlen(result));
  return setTextLocked(result, &size, slotId);
}

uint32_t QbxStatusMessageId(QBX_STATUS status, bool* found) {
  for (size_t i = 0; i < kQbxStatusMsgCount; ++i) {
    if (kQbxStatusMsgTable[i].status == status) {
      if (found != nullptr) *found = true;
      return kQbxStatusMsgTable[i].messageId;
    }
  }
  if (found != nullptr) *found = false;
  return kQbxMsgFallbackId;
}

uint32_t QbxGetStatusText(QBX_STATUS status, char* buffer) {
  bool found = false;
  uint32_t id = QbxStatusMessageId(status, &found);
  uint32_t size = kQbxStatusTextBytes;
  int answer = QbxMsgGetText(buffer, &size, id);
  if (answer != kQbxMsgCopied) buffer[0] = '\0';
  return found && answer == kQbxMsgCopied ? 1 : 0;
}

uint32_t QbxGetStatusTextW(QBX_STATUS status, wchar_t* buffer) {
  char narrow[kQbxStatusTextBytes];
  uint32_t answer = QbxGetStatusText(status, narrow);
  size_t n = std::mbstowcs(buffer, narrow, kQbxStatusTextBytes);
  if (n == static_cast<size_t>(-1)) {
    buffer[0] = 0;
  } else if (n == kQbxStatusTextBytes) {
    buffer[kQbxStatusTextBytes - 1] = 0;
  }
  return answer;
}

uint32_t QbxSetStatusText(QBX_STATUS status, const char* text) {
  bool found = false;
  uint32_t id = QbxStatusMessageId(status, &found);
  if (!found) return 0;
  uint32_t size = kQbxStatusTextBytes;
  return QbxMsgSetText(text, &size, id) == kQbxMsgCopied ? 1 : 0;
}

uint32_t QbxSetStatusTextW(QBX_STATUS status, wchar_t* text) {
  char narrow[kQbxStatusTextBytes] = {};
  size_t n = std::wcstombs(narrow, text, sizeof narrow - 1);
  if (n == static_cast<size_t>(-1)) return 0;
  if (QbxSetStatusText(status, narrow) == 0) return 0;
  // Hand back what the catalog now holds (it may have been cut).
  QbxGetStatusText(status, narrow);
  std::mbstowcs(text, narrow, std::strlen(narrow) + 1);
  return 1;
}
