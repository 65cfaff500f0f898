/*
 * Walks the engine's object tree by tag and turns the replies into a snapshot of plain vectors.
 * The refresh lists the controllers, reads their information records and then descends through
 * child lists to channels, devices and arrays. The commands share one engine I/O object, whose
 * reply and id list belong to the latest command, so results are copied out before the next one is
 * sent. The lookups hand out pointers or indexes into the caller's snapshot, and the translators
 * are pure mappings between engine values and record values. Adapter names live apart, in a static
 * table that a refresh does not touch.
 */
#include "kyrrin_snapshot.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "qvr_connection.h"
#include "qvr_engine_io.h"

namespace {

constexpr size_t kAdapterNameEntries = 14;
constexpr size_t kAdapterNameBytes = 12;

struct AdapterNames {
  uint32_t tags[kAdapterNameEntries] = {};
  char names[kAdapterNameEntries][kAdapterNameBytes] = {};
  size_t count = 0;
};

AdapterNames& adapterNames() {
  static AdapterNames n;
  return n;
}

// The ids of the last id-list reply, copied out before the next command
// replaces them.
std::vector<uint32_t> loadedTags(QVR_EngineIO_C& io) {
  std::vector<uint32_t> tags;
  for (int i = 0; i < io.ids().count(); ++i) tags.push_back(io.ids().EntryAt(i)->tag);
  return tags;
}

// The child kind goes into the request as a u16 ahead of the send. On failure the caller's vector
// is left as it was.
uint32_t listChildren(uint32_t tag, QvrChildKind kind, std::vector<uint32_t>& tags) {
  QVR_EngineIO_C& io = QvrEngine();
  io.request().Put(static_cast<uint16_t>(kind));
  uint32_t status = io.SendLoadIds(kQvrCmdListChildren, tag);
  if (status != 0) return status;
  tags = loadedTags(io);
  return 0;
}

// The information record of an object; a reply shorter than the record is
// a failure, whatever the engine answered.
template <typename Record>
uint32_t readInfo(uint32_t tag, Record& record) {
  QVR_EngineIO_C& io = QvrEngine();
  io.request();
  uint32_t status = io.Send(kQvrCmdObjectInfo, tag);
  if (status != 0) return status;
  return io.reply().Read(&record, sizeof record) ? 0u : uint32_t{kQvrReceiveFailed};
}

// One status threads through the whole walk: once a read fails, the loop conditions stop further
// commands and that first failure is returned. The adapter may then be half filled, so the caller
// must discard it.
uint32_t readController(uint32_t tag, QvrSnapAdapter& adapter) {
  uint32_t status = readInfo(tag, adapter.info);
  std::vector<uint32_t> channels, arrays;
  if (status == 0) status = listChildren(tag, kQvrChildChannels, channels);
  for (size_t c = 0; status == 0 && c < channels.size(); ++c) {
    QvrSnapChannel channel;
    std::vector<uint32_t> devices;
    status = readInfo(channels[c], channel.info);
    if (status == 0) status = listChildren(channels[c], kQvrChildDevices, devices);
    for (size_t d = 0; status == 0 && d < devices.size(); ++d) {
      QvrDeviceInfo device{};
      status = readInfo(devices[d], device);
      if (status == 0) channel.devices.push_back(device);
    }
    adapter.channels.push_back(std::move(channel));
  }
  if (status == 0) status = listChildren(tag, kQvrChildArrays, arrays);
  for (size_t a = 0; status == 0 && a < arrays.size(); ++a) {
    QvrSnapArray array;
    status = readInfo(arrays[a], array.info);
    if (status == 0) adapter.arrays.push_back(array);
  }
  return status;
}

void warnTooManyControllers(size_t count) {
  static bool warned = false;
  if (warned) return;
  warned = true;
  std::fprintf(stderr, "KYRRIN: the engine lists %zu controllers; only the first %zu are managed\n", count,
               kKyrrinMaxAdapters);
}

}  // namespace

// ---- Refresh ----------------------------------------------------------------------

uint32_t QvrReadStamp(uint32_t* stamp) {
  QVR_EngineIO_C& io = QvrEngine();
  io.request();
  uint32_t status = io.Send(kQvrCmdStamp, 0);
  if (status != 0) return status;
  // Read as raw bytes because the stamp is big-endian, unlike the other fields: 00 00 01 02 gives
  // 258. A short reply leaves the caller's stamp unchanged.
  uint8_t bytes[4];
  if (!io.reply().Read(bytes, sizeof bytes)) return kQvrReceiveFailed;
  *stamp = qvrbytes::getBe32(bytes);
  return 0;
}

uint32_t QvrSnapshotRefresh(QvrEngineSnapshot& snapshot) {
  // The new snapshot replaces the old one only when it was read whole: one
  // reply that fails must not take controllers away from the service.
  QvrEngineSnapshot fresh;
  // The stamp is taken before the lists. If it moves on while they are being read, the snapshot
  // keeps the older value and the next stamp check reports a change; read last, it could hide that
  // change.
  uint32_t status = QvrReadStamp(&fresh.stamp);
  if (status != 0) return status;
  QVR_EngineIO_C& io = QvrEngine();
  io.request();
  status = io.SendLoadIds(kQvrCmdListControllers, 0);
  if (status != 0) return status;
  std::vector<uint32_t> controllers = loadedTags(io);
  if (controllers.size() > kKyrrinMaxAdapters) {
    warnTooManyControllers(controllers.size());
    controllers.resize(kKyrrinMaxAdapters);
  }
  for (size_t i = 0; i < controllers.size(); ++i) {
    QvrSnapAdapter adapter;
    // The number is the position in the engine's controller list, so it can shift when that list
    // changes. The cap above keeps it within 0 to 12.
    adapter.number = static_cast<uint8_t>(i);
    status = readController(controllers[i], adapter);
    if (status != 0) return status;
    fresh.adapters.push_back(std::move(adapter));
  }
  // Pointers that lookups returned from the old snapshot are invalid from here on. The new arrays
  // carry engine information only; their arrayId, priority, runningUtility and verifyReply are
  // back at 0 until filled in again.
  snapshot = std::move(fresh);
  return 0;
}

uint32_t QvrSnapshotStampCheck(const QvrEngineSnapshot& snapshot) {
  uint32_t stamp = 0;
  uint32_t status = QvrReadStamp(&stamp);
  if (status != 0) return status;
  return stamp == snapshot.stamp ? 0 : kKyrrinStampChanged;
}

// ---- Lookups ---------------------------------------------------------------------

bool QvrSnapshotFindDeviceByTag(QvrEngineSnapshot& snapshot, size_t adapter, uint32_t tag, size_t* channel,
                                size_t* device) {
  // The two output indexes are written only on a match, so the caller must test the result before
  // using them.
  if (adapter >= snapshot.adapters.size()) return false;
  auto& channels = snapshot.adapters[adapter].channels;
  for (size_t c = 0; c < channels.size(); ++c) {
    for (size_t d = 0; d < channels[c].devices.size(); ++d) {
      if (channels[c].devices[d].tag != tag) continue;
      *channel = c;
      *device = d;
      return true;
    }
  }
  return false;
}

// Compares the engine's tag, not the slot's arrayId, which has its own lookup below.
QvrSnapArray* QvrSnapshotFindArrayById(QvrEngineSnapshot& snapshot, size_t adapter, uint32_t tag) {
  if (adapter >= snapshot.adapters.size()) return nullptr;
  for (auto& a : snapshot.adapters[adapter].arrays) {
    if (a.info.tag == tag) return &a;
  }
  return nullptr;
}

QvrSnapArray* QvrSnapshotFindArrayByAddress(QvrEngineSnapshot& snapshot, const uint8_t address[4]) {
  // Address byte 0 is the controller index and picks the adapter; the comparison below still
  // covers all four bytes.
  if (address[0] >= snapshot.adapters.size()) return nullptr;
  for (auto& a : snapshot.adapters[address[0]].arrays) {
    if (std::memcmp(a.info.address, address, 4) == 0) return &a;
  }
  return nullptr;
}

QvrSnapArray* QvrSnapshotFindArrayByArrayId(QvrEngineSnapshot& snapshot, size_t adapter, uint16_t arrayId) {
  if (adapter >= snapshot.adapters.size()) return nullptr;
  for (auto& a : snapshot.adapters[adapter].arrays) {
    if (a.arrayId == arrayId) return &a;
  }
  return nullptr;
}

QvrDeviceInfo* QvrSnapshotFindDevice(QvrEngineSnapshot& snapshot, size_t adapter, uint8_t channel, uint8_t target,
                                     uint8_t lun) {
  if (adapter >= snapshot.adapters.size()) return nullptr;
  for (auto& c : snapshot.adapters[adapter].channels) {
    for (auto& d : c.devices) {
      // Matches the channel number in the device's own record, not the position of the channel in
      // the vector.
      if (d.channel == channel && d.target == target && d.lun == lun) return &d;
    }
  }
  return nullptr;
}

// ---- Texts -------------------------------------------------------------------------

bool QvrNameIsPrintable(const char* text) {
  // Looks at no more than 15 characters, so a 16-byte name field without a NUL is not overrun. An
  // empty text counts as printable.
  for (int i = 0; i < 15 && text[i] != '\0'; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 32 || c > 126) return false;
  }
  return true;
}

void QvrTrimTrailingBlanks(char* text) {
  size_t n = std::strlen(text);
  size_t end = n;
  while (end > 0 && text[end - 1] == ' ') --end;
  if (end > 0) text[end] = '\0';  // a text of blanks only stays as it is
}

// ---- Translators ----------------------------------------------------------------------

uint16_t KyrrinPriorityToEngine(uint8_t priorityByte) {
  // Any byte other than 0x40 and 0x20 becomes 90, not just 0x08.
  if (priorityByte == 0x40) return 0;
  if (priorityByte == 0x20) return 50;
  return 90;
}

uint8_t KyrrinPriorityFromEngine(uint16_t enginePriority) {
  // Bands, not exact values: 49 gives 0x40, 50 gives 0x20, 90 gives 0x08. The three values sent to
  // the engine therefore come back as the bytes they were made from.
  if (enginePriority < 50) return 0x40;
  if (enginePriority < 90) return 0x20;
  return 0x08;
}

uint8_t KyrrinDeviceStateOf(uint8_t status, uint8_t flags, uint8_t secondFlags) {
  if (status > 7) return 6;
  // Bit 0x80 in either flag byte is enough: status 3 with flags 0 and second flags 0x80 gives 1.
  // Statuses 2, 4, 5 and 7 give 0 whatever the flags say.
  if (status == 0 || status == 1 || status == 3 || status == 6) return ((flags | secondFlags) & 0x80) != 0 ? 1 : 0;
  return 0;
}

KyrrinArrayStatus KyrrinArrayStatusOf(uint16_t engineStatus) {
  switch (engineStatus) {
    case 0:
      return {1, 3};
    case 1:
      return {3, 2};
    case 5:
      return {8, 2};
    case 255:
      return {9, 3};
    default:
      return {255, 3};
  }
}

KyrrinArrayJob KyrrinArrayJobOf(uint8_t jobKind, uint8_t jobSubKind) {
  KyrrinArrayJob job;
  switch (jobKind) {
    case 0:
      break;
    case 1:
      if (jobSubKind == 1) {
        job.busy = 1;
      } else {
        job.second = 1;
      }
      break;
    case 3:
      // Another sub-kind of job 3 reports no job at all, with all three fields 0.
      if (jobSubKind == 10) job.utility = 6;
      break;
    case 6:
      if (jobSubKind == 2) {
        job.utility = 1;
        job.busy = 1;
      } else if (jobSubKind == 3) {
        job.utility = 13;
      } else {
        // Job kind 6 with an unlisted sub-kind is reported as utility 6, told apart from job kind
        // 3 by busy 7.
        job.utility = 6;
        job.busy = 7;
      }
      break;
    default:
      job.second = 1;
      break;
  }
  return job;
}

uint8_t KyrrinTaskTypeOfUtility(uint8_t utility) {
  switch (utility) {
    case 1:
    case 3:
    case 6:
    case 13:
    case 16:
      return utility;
    default:
      return 255;
  }
}

bool QvrCacheModeToAdapter(KyrrinCacheFields& fields, QvrCacheRecord& record) {
  // Size 0 marks a record as empty or already used; the fields then stay untouched.
  if (record.size == 0) return false;
  fields.size = record.size;
  fields.mode = 1;
  if (record.flags & 0x100) {
    fields.mode = 512;
    fields.ratio = 1;
    fields.size = 100;
  } else if (record.flags & 0x1000) {
    fields.mode = 256;
    fields.ratio = 8;
  } else if (record.flags & 0x40) {
    fields.ratio = 16;
    fields.mode |= 0x8000;
  } else {
    fields.ratio = 8;
  }
  // This second choice replaces the whole mode but keeps ratio and size. Size 64 with flags 0x2040
  // first gets ratio 16 and mode 0x8001, then ends with mode 4, ratio 16, size 64.
  if (record.flags & 0x2000) {
    fields.mode = 4;
  } else if (record.flags & 0x4000) {
    fields.mode = 3;
  } else if (record.flags & 0x8000) {
    fields.mode = 2;
  }
  // Marks the record as consumed, so a second call with it returns false.
  record.size = 0;
  return true;
}

void QvrSortedAddressInsert(QvrAddressList& list, uint32_t value, const uint8_t address[4]) {
  // A full list drops the entry silently. The capacity starts at 0, so it must be set before
  // anything can be inserted.
  if (list.entries.size() >= list.capacity) return;
  QvrAddressEntry entry{value, {address[0], address[1], address[2], address[3]}};
  auto later = [&](const QvrAddressEntry& e) {
    return std::lexicographical_compare(address + 1, address + 4, e.address + 1, e.address + 4);
  };
  // Inserts before the first entry with a greater address, so equal addresses keep their order of
  // arrival. Byte 0, the controller index, takes no part in the order.
  auto at = std::find_if(list.entries.begin(), list.entries.end(), later);
  list.entries.insert(at, entry);
}

// ---- Adapter names ----------------------------------------------------------------------

const char* KyrrinAdapterName(uint32_t tag) {
  AdapterNames& n = adapterNames();
  for (size_t i = 0; i < n.count; ++i) {
    if (n.tags[i] == tag) return n.names[i];
  }
  // The snapshot holds at most 13 controllers, so a table of 14 always
  // has room; the last entry is kept for a name that never fits.
  size_t i = std::min(n.count, kAdapterNameEntries - 1);
  // The index was taken from the old count, so the first tag gets I2O-0. The returned pointer
  // leads into the static table, and its text lasts until the entry is reused or the table is
  // reset.
  if (n.count < kAdapterNameEntries) ++n.count;
  n.tags[i] = tag;
  std::snprintf(n.names[i], kAdapterNameBytes, "I2O-%zu", i);
  return n.names[i];
}

void KyrrinResetAdapterNames() { adapterNames() = AdapterNames{}; }
