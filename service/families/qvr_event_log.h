// Readers of a controller's event-log block as the engine hands it over:
// a 4-byte header (u16 total length of the entries at +2) and entries of
// {u16 type word, u8 entry byte, u8 data length n, n data bytes}. The
// readers walk the entries within the block's bounds and, when asked,
// convert them from the controller's byte order in place.
#pragma once

#include <cstddef>
#include <cstdint>

// Flags of a type word that mark the end entry.
constexpr uint16_t kQvrLogEndFlags = 0xF000;

class qvrSCSIlog_C {
 public:
  qvrSCSIlog_C() = default;
  virtual ~qvrSCSIlog_C() = default;

  void Reset();
  // Attaches a block of `bytes` bytes (the buffer's bound; the header's
  // total length is never trusted beyond it), converts it when convert is
  // 1, and walks it once.
  qvrSCSIlog_C& Attach(uint8_t* block, size_t bytes, int convert);
  void First();
  void Next();
  void Walk(int convert);
  // The data of the first entry from here whose whole type word equals
  // the value.
  const uint8_t* Find(uint16_t typeWord, bool fromStart);

  const uint8_t* Data() const { return entry_ != nullptr ? entry_ + 4 : nullptr; }
  uint8_t EntryByte() const { return entry_ != nullptr ? entry_[2] : 0; }
  uint8_t DataLength() const { return entry_ != nullptr ? entry_[3] : 0; }
  uint16_t TypeWord() const;
  int HeaderLow6() const { return block_ != nullptr ? (block_[0] & 0x3f) : -1; }
  uint32_t TotalPlusHeader() const { return block_ != nullptr ? totalLength() + 4u : 0; }
  uint16_t Size() const { return block_ != nullptr ? size_ : 0; }
  bool HasEntry() const { return entry_ != nullptr; }
  uint16_t CounterA() const { return counterA_; }
  uint16_t CounterB() const { return counterB_; }
  // The current entry's offset from the block's start (tests and fuzzing).
  size_t EntryOffset() const { return entry_ != nullptr ? static_cast<size_t>(entry_ - block_) : 0; }

 protected:
  virtual void ConvertEntry() {}
  virtual void ResetCounterA() {}
  virtual void AdvanceCounterA() {}
  virtual void ResetCounterB() {}
  virtual void AdvanceCounterB() {}
  bool AtEndEntry() const { return (TypeWord() & 0xF000) == kQvrLogEndFlags; }

  uint8_t* entry_ = nullptr;
  uint16_t offset_ = 0;  // end of the current entry within the entries
  uint16_t size_ = 0;    // entries walked + 4
  uint8_t* block_ = nullptr;
  size_t blockBytes_ = 0;
  uint16_t counterA_ = 0;
  uint16_t counterB_ = 0;

 private:
  // The header's total length, bounded by the bytes the block really has.
  uint16_t totalLength() const;
  // Steps to the entry at `offset` within the entries, when it fits.
  bool enter(uint16_t offset);
};

class qvrHBAlog_C : public qvrSCSIlog_C {
 public:
  // Converts the current entry's fields from the controller's byte order;
  // a field that lies past the entry's data is left alone.
  void SwapEntry();

 protected:
  void ConvertEntry() override { SwapEntry(); }
  void ResetCounterA() override { counterA_ = 0; }
  void AdvanceCounterA() override { advance(counterA_); }
  void ResetCounterB() override { counterB_ = 0; }
  void AdvanceCounterB() override { advance(counterB_); }

 private:
  void advance(uint16_t& counter) {
    if (!AtEndEntry()) counter = static_cast<uint16_t>(counter + DataLength() + 4);
  }
};

class qvrHBAlogPlusOffset_C : public qvrHBAlog_C {};
