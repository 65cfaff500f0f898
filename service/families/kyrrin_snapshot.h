// The family's copy of the engine's configuration (QvrEngineSnapshot): per
// controller its information record, channels with their devices, and
// arrays, as the engine last reported them. Rebuilt whole by every
// refresh; the lookups and value translators serve the command handlers,
// the translation into the configuration records and the event poll.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qvr_commands.h"

// Family statuses of the snapshot.
constexpr uint32_t kKyrrinNoMemory = 0x80000160;
constexpr uint32_t kKyrrinStampChanged = 0x80000181;

struct QvrSnapChannel {
  QvrChannelInfo info{};
  std::vector<QvrDeviceInfo> devices;
};

struct QvrSnapArray {
  QvrArrayInfo info{};
  uint32_t verifyReply = 0;      // first word of the last verify's reply
  uint8_t runningUtility = 0;    // 0, or 1 rebuild, 6 verify, 13 expand
  uint8_t priority = 0;          // 0x40, 0x20 or 0x08
  uint16_t arrayId = 0;          // the array's id in the family slot
};

struct QvrSnapAdapter {
  QvrControllerInfo info{};
  uint8_t number = 0;  // the adapter's index in the family slot
  std::vector<QvrSnapChannel> channels;
  std::vector<QvrSnapArray> arrays;
};

struct QvrEngineSnapshot {
  uint32_t stamp = 0;
  std::vector<QvrSnapAdapter> adapters;
};

// Controllers one family slot holds; more are skipped with one warning.
constexpr size_t kKyrrinMaxAdapters = 13;

// Reads the whole configuration from the engine: 0, or the first failing
// engine status, with the snapshot left as it was.
uint32_t QvrSnapshotRefresh(QvrEngineSnapshot& snapshot);
// 0 while the engine's stamp equals the snapshot's, kKyrrinStampChanged
// when it differs, or the engine's failure.
uint32_t QvrSnapshotStampCheck(const QvrEngineSnapshot& snapshot);
// The engine's configuration stamp (big-endian on the wire).
uint32_t QvrReadStamp(uint32_t* stamp);

// Lookups.
bool QvrSnapshotFindDeviceByTag(QvrEngineSnapshot& snapshot, size_t adapter, uint32_t tag, size_t* channel,
                                size_t* device);
QvrSnapArray* QvrSnapshotFindArrayById(QvrEngineSnapshot& snapshot, size_t adapter, uint32_t tag);
QvrSnapArray* QvrSnapshotFindArrayByAddress(QvrEngineSnapshot& snapshot, const uint8_t address[4]);
QvrSnapArray* QvrSnapshotFindArrayByArrayId(QvrEngineSnapshot& snapshot, size_t adapter, uint16_t arrayId);
QvrDeviceInfo* QvrSnapshotFindDevice(QvrEngineSnapshot& snapshot, size_t adapter, uint8_t channel, uint8_t target,
                                     uint8_t lun);

// Texts.
bool QvrNameIsPrintable(const char* text);
void QvrTrimTrailingBlanks(char* text);

// Value translators.
uint16_t KyrrinPriorityToEngine(uint8_t priorityByte);
uint8_t KyrrinPriorityFromEngine(uint16_t enginePriority);
uint8_t KyrrinDeviceStateOf(uint8_t status, uint8_t flags, uint8_t secondFlags);
struct KyrrinArrayStatus {
  uint8_t state;
  uint8_t secondState;
};
KyrrinArrayStatus KyrrinArrayStatusOf(uint16_t engineStatus);
struct KyrrinArrayJob {
  uint8_t utility = 0;
  uint8_t busy = 0;
  uint8_t second = 0;
};
KyrrinArrayJob KyrrinArrayJobOf(uint8_t jobKind, uint8_t jobSubKind);
uint8_t KyrrinTaskTypeOfUtility(uint8_t utility);

// Cache fields of an adapter as the engine's cache records set them.
struct KyrrinCacheFields {
  uint32_t size = 0;
  uint32_t mode = 0;
  uint32_t ratio = 0;
};
struct QvrCacheRecord {
  uint32_t size;
  uint32_t flags;
};
bool QvrCacheModeToAdapter(KyrrinCacheFields& fields, QvrCacheRecord& record);

// A bounded list of {value, 4 address bytes}, kept in the order of address
// bytes 1, 2, 3.
struct QvrAddressEntry {
  uint32_t value;
  uint8_t address[4];
};
struct QvrAddressList {
  std::vector<QvrAddressEntry> entries;
  size_t capacity = 0;
};
void QvrSortedAddressInsert(QvrAddressList& list, uint32_t value, const uint8_t address[4]);

// The name of a controller tag: "I2O-N" in the order tags are first named.
const char* KyrrinAdapterName(uint32_t tag);
void KyrrinResetAdapterNames();
