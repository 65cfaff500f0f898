#include "qbx_context.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "os/qbos_trace.h"
#include "storage/ct_storage.h"

namespace {

// AIF layout read by the queue (little-endian on this host).
constexpr size_t kFibSizeOffset = offsetof(qbx::QbxFibHeader, size);
constexpr size_t kFibHeaderBytes = qbx::kFibHeaderBytes;
constexpr size_t kAifPayloadHeadBytes = 8;                               // AIF command and a spare word
constexpr size_t kAifDataOffset = kFibHeaderBytes + kAifPayloadHeadBytes;  // command data
constexpr size_t kJobEntryBytes = 36;
constexpr size_t kMaxJobEntries = (kQbxAifFibBytes - kAifDataOffset) / kJobEntryBytes;
constexpr size_t kEventCompareBytes = 136;
constexpr uint32_t kAifEvent = 1;
constexpr uint32_t kAifJobProgress = 2;

uint32_t word(const uint8_t* fib, size_t offset) {
  uint32_t v;
  std::memcpy(&v, fib + offset, sizeof v);
  return v;
}

uint32_t aifCommand(const uint8_t* fib) { return word(fib, kFibHeaderBytes); }

// Event codes whose repeats collapse into the one already waiting.
bool collapsibleEvent(uint32_t code) {
  static const uint32_t kCodes[] = {1, 3, 4, 5, 7, 13};
  for (uint32_t c : kCodes) {
    if (c == code) return true;
  }
  return false;
}

// Whether a waiting AIF stands for the new one. A job-progress repeat
// hands its newest word 6 (the progress) to the waiting copy.
bool absorbs(std::vector<uint8_t>& queued, const uint8_t* fib) {
  uint32_t kind = aifCommand(fib);
  if (aifCommand(queued.data()) != kind) return false;
  if (kind == kAifEvent) {
    uint32_t code = word(fib, kAifDataOffset);
    return collapsibleEvent(code) && std::memcmp(queued.data() + kAifDataOffset, fib + kAifDataOffset, kEventCompareBytes) == 0;
  }
  if (kind == kAifJobProgress) {
    if (word(queued.data(), kAifDataOffset) != word(fib, kAifDataOffset) ||
        word(queued.data(), kAifDataOffset + 16) != word(fib, kAifDataOffset + 16)) {
      return false;
    }
    std::memcpy(queued.data() + kAifDataOffset + 24, fib + kAifDataOffset + 24, 4);
    return true;
  }
  return false;
}

void queueOne(QBXAPI_CONTEXT& context, const uint8_t* fib) {
  for (std::vector<uint8_t>& queued : context.aifQueue.fibs) {
    if (absorbs(queued, fib)) return;
  }
  context.aifQueue.fibs.emplace_back(fib, fib + kQbxAifFibBytes);
}

void destroyMutexQuietly(CMutexHandle*& mutex) {
  try {
    qbos_DestroyMutex(mutex);
  } catch (QBX_STATUS) {
    // Nothing more can be done for a mutex the system will not destroy.
  }
  mutex = nullptr;
}

void destroySemaQuietly(CSemaHandle*& sema) {
  try {
    qbos_DestroySemaphore(sema);
  } catch (QBX_STATUS) {
  }
  sema = nullptr;
}

}  // namespace

QBXAPI_CONTEXT::QBXAPI_CONTEXT() {
  // Members in construction order; the destructor undoes them in reverse.
  try {
    identifyJobs.semaphore = qbos_CreateSemaphore();
    identifyJobs.mutex = qbos_CreateMutex(nullptr);
    uidCache.mutex = qbos_CreateMutex(nullptr);
    aifQueue.mutex = qbos_CreateMutex(nullptr);
    callBuffer.mutex = qbos_CreateMutex(nullptr);
    jobTable.mutex = qbos_CreateMutex(nullptr);
    jobTable.jobWait = qbos_CreateSemaphore();
  } catch (QBX_STATUS) {
    releaseMembers();
    throw;
  }
}

void QBXAPI_CONTEXT::releaseMembers() {
  jobTable.entries.clear();
  destroySemaQuietly(jobTable.jobWait);
  destroyMutexQuietly(jobTable.mutex);
  QbxCallBufferFree(*this);
  destroyMutexQuietly(callBuffer.mutex);
  aifQueue.fibs.clear();
  destroyMutexQuietly(aifQueue.mutex);
  uidCache.rows.clear();
  destroyMutexQuietly(uidCache.mutex);
  destroySemaQuietly(identifyJobs.semaphore);
  destroyMutexQuietly(identifyJobs.mutex);
}

QBXAPI_CONTEXT::~QBXAPI_CONTEXT() {
  // The close frees the storage caches; a context that never went through
  // a close (a failed open, a context built by hand) frees what is left.
  CT_FreeStorageCachesStep(*this);
  if (adapterMutex != nullptr) destroyMutexQuietly(adapterMutex);
  // ownedObject: nothing in this build fills it (the remote connection
  // record has no constructor caller), so there is nothing to delete.
  releaseMembers();
}

void* QbxCallBufferAlloc(QBXAPI_CONTEXT& context, size_t bytes) {
  QbxMutexHold hold(context.callBuffer.mutex);
  std::free(context.callBuffer.data);
  context.callBuffer.data = std::calloc(1, bytes != 0 ? bytes : 1);
  if (context.callBuffer.data == nullptr) QbxThrow("QbxCallBufferAlloc", QBX_STS_OUT_OF_MEMORY);
  return context.callBuffer.data;
}

void QbxCallBufferFree(QBXAPI_CONTEXT& context) noexcept {
  try {
    QbxMutexHold hold(context.callBuffer.mutex);
    std::free(context.callBuffer.data);
    context.callBuffer.data = nullptr;
  } catch (QBX_STATUS) {
    // The buffer stays for the next entry's guard to free.
  }
}

bool QbxAifQueuePop(QBXAPI_CONTEXT& context, uint8_t* out) {
  QbxMutexHold hold(context.aifQueue.mutex);
  if (context.aifQueue.fibs.empty()) return false;
  std::memcpy(out, context.aifQueue.fibs.front().data(), kQbxAifFibBytes);
  context.aifQueue.fibs.pop_front();
  return true;
}

void QbxAifQueuePushDriverAif(QBXAPI_CONTEXT& context, const uint8_t* fib) {
  QbxMutexHold hold(context.aifQueue.mutex);
  if (aifCommand(fib) != kAifJobProgress) {
    queueOne(context, fib);
    return;
  }
  uint16_t size;
  std::memcpy(&size, fib + kFibSizeOffset, sizeof size);
  // The size comes from the adapter: never split more entries than the
  // 512-byte FIB can hold.
  size_t entries = size > kAifDataOffset ? (size - kAifDataOffset) / kJobEntryBytes : 0;
  if (entries > kMaxJobEntries) entries = kMaxJobEntries;
  for (size_t i = 0; i < entries; ++i) {
    uint8_t one[kQbxAifFibBytes] = {};
    std::memcpy(one, fib, kAifDataOffset);
    std::memcpy(one + kAifDataOffset, fib + kAifDataOffset + i * kJobEntryBytes, kJobEntryBytes);
    uint16_t oneSize = static_cast<uint16_t>(kAifDataOffset + kJobEntryBytes);
    std::memcpy(one + kFibSizeOffset, &oneSize, sizeof oneSize);
    queueOne(context, one);
  }
}

size_t QbxAifQueueDepth(QBXAPI_CONTEXT& context) {
  QbxMutexHold hold(context.aifQueue.mutex);
  return context.aifQueue.fibs.size();
}

void QbxEventDispatch(QBXAPI_CONTEXT& context, uint32_t bit, void* record) {
  // The callback runs without the lock: it may register again.
  QbxEventRegistration reg = QbxGetEventRegistration(context);
  if ((reg.mask & bit) == 0 || reg.function == nullptr) return;
  if (reg.function(context.apiHandle, bit, record, reg.user) != 0) return;
  std::lock_guard<std::mutex> lock(context.eventMutex);
  if (context.eventCallback.function == reg.function) context.eventCallback.mask &= ~bit;
}

void QbxSetEventRegistration(QBXAPI_CONTEXT& context, const QbxEventRegistration& registration) {
  std::lock_guard<std::mutex> lock(context.eventMutex);
  context.eventCallback = registration;
}

QbxEventRegistration QbxGetEventRegistration(QBXAPI_CONTEXT& context) {
  std::lock_guard<std::mutex> lock(context.eventMutex);
  return context.eventCallback;
}
