#include "qvr_engine_io.h"

#include <algorithm>
#include <new>

#include "byte_fields.h"
#include "qvr_connection.h"

// ---- Id lists ---------------------------------------------------------------

template <uint32_t Stride>
void QvrIdListOf<Stride>::Init(uint16_t capacity) {
  capacity_ = capacity;
  Reserve(capacity);
  cursor_ = -1;
  currentTag_ = 0;
  currentLevel_ = 0;
  count_ = 0;
}

template <uint32_t Stride>
uint32_t QvrIdListOf<Stride>::Reserve(uint16_t n) {
  if (n == 0) return 0;
  uint16_t old = count_;
  try {
    std::vector<QvrEngineId>(n).swap(entries_);
    count_ = n;
    return 0;
  } catch (const std::bad_alloc&) {
    // Keep room for what the list held, when that much can still be had.
    try {
      std::vector<QvrEngineId>(old).swap(entries_);
    } catch (const std::bad_alloc&) {
      entries_.clear();
      old = 0;
    }
    count_ = old;
    return kQvrNoMemory;
  }
}

template <uint32_t Stride>
bool QvrIdListOf<Stride>::Select(int i) {
  if (i < 0 || i >= count_) return false;
  cursor_ = i;
  currentTag_ = entries_[i].tag;
  currentLevel_ = entries_[i].level;
  return true;
}

template <uint32_t Stride>
const QvrEngineId* QvrIdListOf<Stride>::EntryAt(int i) const {
  if (i == -1) return count_ > 0 && cursor_ >= 0 && cursor_ < count_ ? &entries_[cursor_] : nullptr;
  return i >= 0 && i < count_ ? &entries_[i] : nullptr;
}

template <uint32_t Stride>
const QvrEngineId* QvrIdListOf<Stride>::Next() {
  return Select(cursor_ + 1) ? EntryAt(-1) : nullptr;
}

template <uint32_t Stride>
const QvrEngineId* QvrIdListOf<Stride>::Prev() {
  return Select(cursor_ - 1) ? EntryAt(-1) : nullptr;
}

template <uint32_t Stride>
uint32_t QvrIdListOf<Stride>::Load(const QvrEngineId* ids, uint16_t n) {
  if (n > capacity_) {
    uint32_t status = Reserve(n);
    if (status != 0) return status;
    capacity_ = n;
  }
  if (entries_.size() < n) entries_.resize(n);
  std::copy(ids, ids + n, entries_.begin());
  count_ = n;
  Select(0);
  return 0;
}

template <uint32_t Stride>
uint32_t QvrIdListOf<Stride>::LoadFromBuffer(const QvrTransferBuffer* buffer) {
  if (buffer == nullptr) return kQvrNoMemory;
  uint32_t bytesIn = std::min(buffer->writeIndex(), buffer->allocated());
  uint32_t n = std::min<uint32_t>(bytesIn / Stride, UINT16_MAX);
  std::vector<QvrEngineId> ids(n);
  for (uint32_t i = 0; i < n; ++i) {
    ids[i].tag = bytes::getU32(buffer->data(), i * Stride);
    ids[i].level = bytes::getU16(buffer->data(), i * Stride + 4);
  }
  return Load(ids.data(), static_cast<uint16_t>(n));
}

template <uint32_t Stride>
uint32_t QvrIdListOf<Stride>::Append(const QvrEngineId& id) {
  try {
    if (count_ < entries_.size()) {
      entries_[count_] = id;
    } else {
      entries_.push_back(id);
    }
  } catch (const std::bad_alloc&) {
    return kQvrNoMemory;
  }
  ++count_;
  return 0;
}

template <uint32_t Stride>
void QvrIdListOf<Stride>::RemoveAt(int i) {
  if (i < 0 || i >= count_) return;
  std::move(entries_.begin() + i + 1, entries_.begin() + count_, entries_.begin() + i);
  --count_;
  Select(0);
}

template class QvrIdListOf<6>;
template class QvrIdListOf<8>;

// ---- The engine I/O object ----------------------------------------------------

namespace {
// Capacity of each id list at construction.
constexpr uint16_t kIdListCapacity = 30;
// Buffers of the service's engine object.
constexpr uint32_t kEngineBufferBytes = 1024;

int& commandTimeout() {
  static int seconds = 0;
  return seconds;
}

QVR_EngineIO_C*& engineOverride() {
  static QVR_EngineIO_C* engine = nullptr;
  return engine;
}
}  // namespace

int QvrCommandTimeoutSeconds() { return commandTimeout(); }
void QvrSetCommandTimeoutSeconds(int seconds) { commandTimeout() = seconds; }

QVR_EngineIO_C::QVR_EngineIO_C(uint32_t replySize, uint32_t requestSize) {
  ids_.Init(kIdListCapacity);
  slotIds_.Init(kIdListCapacity);
  SetReplySize(replySize);
  AllocBuffer(kRequestBuffer, requestSize);
}

QVR_EngineIO_C::~QVR_EngineIO_C() {
  QvrTransferBuffer::Destroy(request_);
  QvrTransferBuffer::Destroy(reply_);
}

void QVR_EngineIO_C::ResetReadCursors() {
  for (auto& cursor : cursors_) cursor = reply_ != nullptr ? reply_->data() : nullptr;
}

// The engine is only reached when its program can be found: no engine is
// ever started from an untrusted place.
uint32_t QVR_EngineIO_C::Connect() { return QvrEngineProgramPresent() ? QvrEngineConnect() : kQvrNotConnected; }
uint32_t QVR_EngineIO_C::Disconnect() { return QvrEngineDisconnect(); }

uint32_t QVR_EngineIO_C::SendBuffers(uint32_t command, uint32_t tag, QvrTransferBuffer* reply,
                                     QvrTransferBuffer* request) {
  return QvrSendCommand(handle_, command, tag, reply, request, QvrCommandTimeoutSeconds());
}

uint32_t QVR_EngineIO_C::AllocBuffer(Which which, uint32_t n) {
  if (n == 0) return 0;
  QvrTransferBuffer*& slot = which == kRequestBuffer ? request_ : reply_;
  uint32_t oldSize = slot != nullptr ? slot->allocated() : n;
  QvrTransferBuffer::Destroy(slot);
  slot = QvrTransferBuffer::Create(n);
  if (slot != nullptr) return 0;
  // The object always keeps a buffer: one of the old size again.
  slot = QvrTransferBuffer::Create(oldSize);
  return kQvrNoMemory;
}

void QVR_EngineIO_C::SetReplySize(uint32_t n) {
  AllocBuffer(kReplyBuffer, n);
  ResetReadCursors();
}

uint32_t QVR_EngineIO_C::OpenHandle(uint32_t expectedEngineId, uint16_t argument, uint32_t tag, bool takeHandle) {
  request().Put(argument);
  uint32_t status = Send(kQvrCmdOpenHandle, tag);
  if (status == 0) {
    QvrTransferBuffer& r = replyHere();
    r.Get(engineId_);
    if (takeHandle) r.Get(handle_);
    if (expectedEngineId != 0 && engineId_ != expectedEngineId) {
      Send(kQvrCmdCloseHandle, 0);
      status = kQvrNoMemory;
      handle_ = 0;
    }
  }
  request();
  return status;
}

uint32_t QVR_EngineIO_C::CloseHandle() {
  uint32_t status = Send(kQvrCmdCloseHandle, 0);
  handle_ = 0;
  return status;
}

uint32_t QVR_EngineIO_C::SendLoadIds(uint32_t command, uint32_t tag) {
  uint32_t status = Send(command, tag);
  if (static_cast<int32_t>(status) < 0) return status;
  return ids_.LoadFromBuffer(reply_);
}

uint32_t QVR_EngineIO_C::SendLoadSlotIds(uint32_t command, uint32_t tag) {
  uint32_t status = Send(command, tag);
  if (static_cast<int32_t>(status) < 0) return status;
  return slotIds_.LoadFromBuffer(reply_);
}

QVR_EngineIO_C& QvrEngine() {
  if (engineOverride() != nullptr) return *engineOverride();
  static QVR_EngineIO_C engine(kEngineBufferBytes, kEngineBufferBytes);
  return engine;
}

void QvrUseEngine(QVR_EngineIO_C* engine) { engineOverride() = engine; }

uint32_t QvrEngineOpen() {
  QVR_EngineIO_C& engine = QvrEngine();
  uint32_t status = engine.Connect();
  if (status != 0) return status;
  return engine.OpenHandle(kQvrExpectedEngineId, 1, 0, true);
}

void QvrEngineClose() {
  QVR_EngineIO_C& engine = QvrEngine();
  engine.CloseHandle();
  engine.Disconnect();
}
