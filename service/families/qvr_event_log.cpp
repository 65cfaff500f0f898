/*
 * Walks the variable-length entries of an event-log block in place, byte-swapping them on request.
 * Attach takes the block and runs Walk, which converts each entry, adds up the counters and
 * rewinds to the first entry. First, Next and Find then move over entries already in host order.
 * Each move goes through enter, which checks bounds and sets entry_ and offset_ together; a null
 * entry_ means the walk has ended.
 */
#include "qvr_event_log.h"

#include <algorithm>

#include "byte_fields.h"
#include "qvr_engine_io.h"

namespace {

constexpr size_t kHeaderBytes = 4;
constexpr size_t kEntryHeaderBytes = 4;

// Fields converted per entry type: byte offsets from the entry's start.
struct SwapRow {
  uint16_t types[6];
  uint8_t words32[4];
  uint8_t words16[2];
};
// A zero offset ends a list (offset 0 is the type word, never converted here).
const SwapRow kSwapRows[] = {
    {{1, 49}, {4, 8, 12}, {}},
    {{6, 7, 62, 63, 64, 65}, {4, 12}, {}},
    {{8}, {4, 8}, {}},
    {{12}, {4, 10}, {14}},
    {{13}, {4, 24, 28, 32}, {}},
    {{31}, {4}, {12, 14}},
    {{66}, {4, 12}, {16}},
    {{67}, {4}, {8, 10}},
};
const SwapRow kDefaultSwap = {{}, {4}, {}};

const SwapRow& swapRowOf(uint16_t type) {
  for (const auto& row : kSwapRows) {
    for (uint16_t t : row.types) {
      // Unused slots of types are zero, so type 0 must not match them and gets the default row.
      if (t == type && t != 0) return row;
    }
  }
  return kDefaultSwap;
}

}  // namespace

void qvrSCSIlog_C::Reset() {
  entry_ = nullptr;
  offset_ = 0;
  size_ = 0;
  block_ = nullptr;
  blockBytes_ = 0;
  ResetCounterB();
}

uint16_t qvrSCSIlog_C::totalLength() const {
  if (block_ == nullptr || blockBytes_ < kHeaderBytes) return 0;
  size_t total = bytes::getU16(block_, 2);
  return static_cast<uint16_t>(std::min(total, blockBytes_ - kHeaderBytes));
}

uint16_t qvrSCSIlog_C::TypeWord() const { return entry_ != nullptr ? bytes::getU16(entry_, 0) : 0xFFFF; }

qvrSCSIlog_C& qvrSCSIlog_C::Attach(uint8_t* block, size_t bytes, int convert) {
  Reset();
  if (block == nullptr || bytes < kHeaderBytes) return *this;
  block_ = block;
  blockBytes_ = bytes;
  if (convert == 1) qvrbytes::swap16(block_ + 2);
  Walk(convert);
  return *this;
}

bool qvrSCSIlog_C::enter(uint16_t offset) {
  size_t total = totalLength();
  if (size_t{offset} + kEntryHeaderBytes > total) return false;
  uint8_t* candidate = block_ + kHeaderBytes + offset;
  // With total 20, offset 8 and a data length of 4, end is 16 and the entry is taken; a length of
  // 9 gives 21 and is refused, leaving entry_ and offset_ as they were.
  size_t end = size_t{offset} + kEntryHeaderBytes + candidate[3];
  if (end > total) return false;
  entry_ = candidate;
  offset_ = static_cast<uint16_t>(end);
  return true;
}

void qvrSCSIlog_C::First() {
  if (block_ == nullptr) return;
  offset_ = 0;
  ResetCounterB();
  entry_ = nullptr;
  enter(0);
}

void qvrSCSIlog_C::Next() {
  if (entry_ == nullptr) return;
  // Counter B adds the length of the entry being left, so it must advance before entry_ moves.
  AdvanceCounterB();
  if (!enter(offset_)) entry_ = nullptr;
}

void qvrSCSIlog_C::Walk(int convert) {
  First();
  ResetCounterA();
  while (entry_ != nullptr) {
    if (convert != 0) {
      // The type word is swapped first because ConvertEntry picks its fields by type.
      qvrbytes::swap16(entry_);
      ConvertEntry();
    }
    AdvanceCounterA();
    Next();
  }
  size_ = static_cast<uint16_t>(offset_ + kHeaderBytes);
  First();
}

const uint8_t* qvrSCSIlog_C::Find(uint16_t typeWord, bool fromStart) {
  if (fromStart) {
    First();
  } else {
    // Stepping off the current entry first lets repeated calls return successive matches.
    Next();
  }
  while (entry_ != nullptr && TypeWord() != typeWord) Next();
  return Data();
}

void qvrHBAlog_C::SwapEntry() {
  if (entry_ == nullptr) return;
  const SwapRow& row = swapRowOf(TypeWord() & 0x0FFF);
  // Only fields inside the entry's own bytes are touched.
  size_t length = kEntryHeaderBytes + DataLength();
  for (uint8_t at : row.words32) {
    // A type 12 entry with 8 data bytes is 12 long: the word at 4 is swapped, the one at 10 would
    // end at 14 and is left.
    if (at != 0 && size_t{at} + 4 <= length) qvrbytes::swap32(entry_ + at);
  }
  for (uint8_t at : row.words16) {
    if (at != 0 && size_t{at} + 2 <= length) qvrbytes::swap16(entry_ + at);
  }
}
