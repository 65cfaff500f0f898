// QVR_EngineIO_C: every command to the engine goes through one object that
// owns the request and reply buffers, the engine handle and the list of
// engine object ids loaded from the last id-list reply.
#pragma once

#include <cstdint>
#include <vector>

#include "qvr_transfer_buffer.h"

// An engine object id: the tag a command names and the level kept with it.
struct QvrEngineId {
  uint32_t tag = 0;
  uint16_t level = 0;
};

// A list of engine object ids with a cursor. Replies carry ids packed at
// the stride of the list: 6 bytes (u32 tag, u16 level) for QvrIdList,
// 8 bytes (u32 tag, u32 whose low half is the level) for QvrIdSlotList.
template <uint32_t Stride>
class QvrIdListOf {
 public:
  void Init(uint16_t capacity);
  uint32_t Reserve(uint16_t n);
  bool Select(int i);
  const QvrEngineId* EntryAt(int i) const;
  const QvrEngineId* Next();
  const QvrEngineId* Prev();
  uint32_t Load(const QvrEngineId* ids, uint16_t n);
  uint32_t LoadFromBuffer(const QvrTransferBuffer* buffer);
  uint32_t Append(const QvrEngineId& id);
  void RemoveAt(int i);

  uint16_t count() const { return count_; }
  uint16_t capacity() const { return capacity_; }
  uint32_t currentTag() const { return currentTag_; }
  uint16_t currentLevel() const { return currentLevel_; }
  int cursor() const { return cursor_; }

 private:
  std::vector<QvrEngineId> entries_;
  int cursor_ = -1;
  uint16_t currentLevel_ = 0;
  uint32_t currentTag_ = 0;
  uint16_t count_ = 0;
  uint16_t capacity_ = 0;
};
using QvrIdList = QvrIdListOf<6>;
using QvrIdSlotList = QvrIdListOf<8>;

// Seconds every command through the I/O object waits; 0 waits the
// connection's own bound.
int QvrCommandTimeoutSeconds();
void QvrSetCommandTimeoutSeconds(int seconds);

// Engine commands used by the I/O object itself.
constexpr uint32_t kQvrCmdOpenHandle = 16;
constexpr uint32_t kQvrCmdCloseHandle = 17;

class QVR_EngineIO_C {
 public:
  QVR_EngineIO_C(uint32_t replySize, uint32_t requestSize);
  virtual ~QVR_EngineIO_C();
  QVR_EngineIO_C(const QVR_EngineIO_C&) = delete;
  QVR_EngineIO_C& operator=(const QVR_EngineIO_C&) = delete;

  virtual void ResetReadCursors();
  virtual uint32_t Connect();
  virtual uint32_t Disconnect();
  // The command with the object's own buffers.
  uint32_t Send(uint32_t command, uint32_t tag) { return SendBuffers(command, tag, reply_, request_); }
  virtual uint32_t SendBuffers(uint32_t command, uint32_t tag, QvrTransferBuffer* reply,
                               QvrTransferBuffer* request);

  enum Which { kRequestBuffer, kReplyBuffer };
  uint32_t AllocBuffer(Which which, uint32_t n);
  void SetReplySize(uint32_t n);
  void SetRequestSize(uint32_t n) { AllocBuffer(kRequestBuffer, n); }

  uint32_t OpenHandle(uint32_t expectedEngineId, uint16_t argument, uint32_t tag, bool takeHandle);
  uint32_t CloseHandle();
  uint32_t SendLoadIds(uint32_t command, uint32_t tag);
  uint32_t SendLoadSlotIds(uint32_t command, uint32_t tag);

  uint32_t handle() const { return handle_; }
  uint32_t engineId() const { return engineId_; }
  QvrIdList& ids() { return ids_; }
  QvrIdSlotList& slotIds() { return slotIds_; }
  // The request buffer emptied, ready for the next command's arguments.
  QvrTransferBuffer& request() {
    request_->Clear();
    return *request_;
  }
  // The last reply, read from its start.
  QvrTransferBuffer& reply() {
    reply_->Rewind();
    return *reply_;
  }
  // The reply where the last read left it.
  QvrTransferBuffer& replyHere() { return *reply_; }
  const uint8_t* readCursor(int i) const { return cursors_[i]; }

 private:
  uint32_t handle_ = 0;
  uint32_t engineId_ = 0;
  uint32_t spare_ = 0;
  QvrTransferBuffer* request_ = nullptr;
  QvrTransferBuffer* reply_ = nullptr;
  const uint8_t* cursors_[4] = {};
  QvrIdList ids_;
  QvrIdSlotList slotIds_;
};

// The service's one engine I/O object (1024-byte buffers); tests may put
// another in its place (null restores it).
QVR_EngineIO_C& QvrEngine();
void QvrUseEngine(QVR_EngineIO_C* engine);

// Opening and closing the engine for the family: program present, connect,
// open a handle expecting engine id 4.
constexpr uint32_t kQvrExpectedEngineId = 4;
uint32_t QvrEngineOpen();
void QvrEngineClose();

// Byte-order helpers for controller records.
namespace qvrbytes {
inline void swap16(void* p) {
  auto* b = static_cast<uint8_t*>(p);
  uint8_t t = b[0];
  b[0] = b[1];
  b[1] = t;
}
inline void swap32(void* p) {
  auto* b = static_cast<uint8_t*>(p);
  uint8_t t0 = b[0], t1 = b[1];
  b[0] = b[3];
  b[1] = b[2];
  b[2] = t1;
  b[3] = t0;
}
// A big-endian u32 at p.
inline uint32_t getBe32(const void* p) {
  auto* b = static_cast<const uint8_t*>(p);
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}
// The little-endian 3-byte value at p.
inline uint32_t get24(const void* p) {
  auto* b = static_cast<const uint8_t*>(p);
  return uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16);
}
}  // namespace qvrbytes
