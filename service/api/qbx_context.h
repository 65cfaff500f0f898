// QBXAPI_CONTEXT: everything the API knows about one opened adapter (or
// opened cluster partner): how it is reached, the access mode, identity and
// limits, the cluster partners, the storage layer's caches, the locks and
// the event machinery. Callers never see it: they hold the API handle that
// names it in the handle table (qbx_handles.h).
//
// The context owns its member mutexes (uid cache, AIF queue, per-call
// buffer, identify-job list) from construction to destruction. The adapter
// mutex, the driver channel, the AIF thread and the storage caches are set
// up by the open and taken down by the close; the destructor only destroys
// the adapter mutex and the members it built.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>
#include <wchar.h>

#include "fib_record.h"
#include "os/qbux_locks.h"
#include "qbx_access.h"
#include "qbx_status.h"

static_assert(sizeof(wchar_t) == 4, "the API's wide characters are 4 bytes");

// Records owned by other modules of the API; the context only points at them.
struct QbxOsChannel;        // the driver channel of the OS layer
struct QbxAifReceiveSlot;   // one AIF receive slot of a driver channel
struct QbxPartitionCache;   // storage layer; its first member is the u32 validity word
struct QbxPpiTable;         // storage layer: physical-partition information
struct QbxMissingDiskList;  // storage layer
class QbxIdentifyJobs;      // the disk-identify job object
struct QbxIdentifyJob;      // one entry of the identify job list
struct QbxRemoteConnection; // the remote connection record (unused on this OS)

// 12-byte container id.
struct QbxContainerId {
  uint32_t containerNumber;
  uint32_t uniqueId;
  uint32_t adapterId;
};
static_assert(sizeof(QbxContainerId) == 12, "container id is 12 bytes");

// Limits of a context.
constexpr size_t kQbxAdapterListMax = 16;  // this adapter and its opened cluster partners
constexpr size_t kQbxBusKindsMax = 10;     // one word per bus
// Buses an adapter can have: a packed device id holds six bits of bus, so
// a larger count from the adapter names buses nothing can address.
constexpr uint32_t kQbxBusesMax = 64;
constexpr size_t kQbxHostNameChars = 52;   // wide characters, terminator included
constexpr size_t kQbxAdapterNameChars = 16;
constexpr size_t kQbxAifFibBytes = qbx::kFibBytes;  // one queued AIF

// One entry of the adapter list: entry 0 is this adapter.
struct QbxAdapterListEntry {
  uint32_t handle;
  uint32_t adapterId;
  uint32_t clusterNode;
};

// System and adapter information, 844 bytes, filled by the open.
//
// offset size field
//      0  208 hostName             host name, wide characters
//    208   64 adapterName          adapter name, wide characters
//    272    4 libraryVersion
//    276    4 libraryBuild
//    280   32 revision             the revision-check answers (8 words)
//    312    4 capabilityFlags      of the adapter information reply
//    316    4 adapterType          adapter type code
//    320    4 oemId
//    324    4 alarmState           2 no alarm, 1 enabled, 0 disabled
//    328    4 busCount
//    332   40 busKinds             1 plain, 2 shared (see QBXAPI_CONTEXT::busKinds)
//    372   48 limits               container and transfer limits (12 words)
//    420    4 adapterId            low word of the 64-bit node identity
//    424    4 clusterNode          high word of the 64-bit node identity
//    428    4 hostOsType
//    432    4 remoteHostOsType     0 when not remote
//    436    4 pciBus
//    440    4 pciSlot
//    444    4 onlineExpansion
//    448    4 accessMode           a copy of the context's mode
//    452    4 idleWordA            set by the idle registration
//    456    4 idleWordB
//    460  384 reserved             must be zero
struct QbxSystemInfo {
  wchar_t hostName[kQbxHostNameChars];
  wchar_t adapterName[kQbxAdapterNameChars];
  uint32_t libraryVersion;
  uint32_t libraryBuild;
  uint32_t revision[8];
  uint32_t capabilityFlags;
  uint32_t adapterType;
  uint32_t oemId;
  uint32_t alarmState;
  uint32_t busCount;
  uint32_t busKinds[kQbxBusKindsMax];
  uint32_t limits[12];
  uint32_t adapterId;
  uint32_t clusterNode;
  uint32_t hostOsType;
  uint32_t remoteHostOsType;
  uint32_t pciBus;
  uint32_t pciSlot;
  uint32_t onlineExpansion;
  uint32_t accessMode;
  uint32_t idleWordA;
  uint32_t idleWordB;
  uint8_t reserved[384];
};
static_assert(sizeof(QbxSystemInfo) == 844, "system information is 844 bytes");
static_assert(offsetof(QbxSystemInfo, adapterName) == 208, "layout");
static_assert(offsetof(QbxSystemInfo, capabilityFlags) == 312, "layout");
static_assert(offsetof(QbxSystemInfo, busCount) == 328, "layout");
static_assert(offsetof(QbxSystemInfo, adapterId) == 420, "layout");
static_assert(offsetof(QbxSystemInfo, clusterNode) == 424, "layout");
static_assert(offsetof(QbxSystemInfo, hostOsType) == 428, "layout");
static_assert(offsetof(QbxSystemInfo, reserved) == 460, "layout");

// The event registration: called as function(handle, event bit, record, user);
// a zero answer removes the bit from the mask.
using QbxEventCallback = uint32_t (*)(uint32_t handle, uint32_t bit, void* record, uintptr_t user);
struct QbxEventRegistration {
  QbxEventCallback function = nullptr;
  uint32_t mask = 0;
  uintptr_t user = 0;
};

using QbxIdleCallback = void (*)(uint32_t handle, uint32_t registrationId);

// The configuration-change callback: called with its user word each time
// the adapter's configuration is marked changed; its answer is what the
// marking answers.
using QbxConfigChangeFn = uint32_t (*)(uintptr_t user);
struct QbxConfigChangeCallback {
  QbxConfigChangeFn function = nullptr;
  uintptr_t user = 0;
};

// State of the thread that receives adapter-initiated FIBs.
struct QbxAifThreadState {
  std::atomic<uint32_t> started{0};
  std::atomic<uint32_t> stopRequest{0};
  std::atomic<uint32_t> inFetch{0};
  QbxAifReceiveSlot* threadSlot = nullptr;   // the thread's AIF receive slot
  QbxAifReceiveSlot* pollingSlot = nullptr;  // the slot of the next-event call
  pthread_t thread{};
  bool threadCreated = false;
  CSemaHandle* wake = nullptr;   // posted to stop a simulator fetch
  CSemaHandle* ended = nullptr;  // posted by the thread when it leaves
  CSemaHandle* ready = nullptr;  // posted by the thread on its first fetch
  uint32_t pollingMode = 0;      // no thread is started when set
  uint32_t hostOsType = 0;
};

// The disk-identify job list.
struct QbxIdentifyJobList {
  QbxIdentifyJob* head = nullptr;
  QbxIdentifyJob* tail = nullptr;
  uint32_t count = 0;
  CSemaHandle* semaphore = nullptr;
  uint32_t flag = 0;
  CMutexHandle* mutex = nullptr;
};

// Container number to unique id cache.
struct QbxUidCacheRow {
  uint32_t containerNumber;
  uint32_t uniqueId;
  uint32_t adapterId;
};
struct QbxUidCache {
  std::vector<QbxUidCacheRow> rows;
  CMutexHandle* mutex = nullptr;
};

// AIFs waiting to be processed, oldest first.
struct QbxAifQueue {
  std::deque<std::vector<uint8_t>> fibs;
  CMutexHandle* mutex = nullptr;
};

// The job table: callbacks that follow the adapter's jobs, and the one job
// whose end a caller waits for. Every field is guarded by the mutex.
struct QbxJobInfo;
using QbxJobCallbackFn = void (*)(uint32_t kind, const QbxJobInfo* record, uintptr_t user);
struct QbxJobCallback {
  uint32_t jobId;  // 0: every job
  QbxJobCallbackFn function;
  uint32_t minimumStep;
  uint32_t lastProgress;
  uintptr_t user;
};
struct QbxJobTable {
  std::vector<QbxJobCallback> entries;  // grows 5 entries at a time
  CMutexHandle* mutex = nullptr;
  CSemaHandle* jobWait = nullptr;  // posted when the awaited job ends
  uint32_t awaitedJob = 0;
};

// What the open reads of the adapter's storage side.
struct QbxStorageFacts {
  uint32_t highestTargetId = 15;
  uint32_t highestContainer = 0;    // the adapter's container count less one
  uint32_t hostContainerLimit = 0;  // numbers below it are exposed to the host; 0 not read
  uint32_t partitionSlots = 30;
  // Limits of new containers, in bytes (the container options of the
  // adapter; these until it answers them).
  uint32_t chunkMinimum = 16384;
  uint32_t chunkStep = 16384;
  uint32_t chunkMaximum = 1048576;
  uint64_t minimumContainerBytes = 1048576;
  uint32_t referenceWord = 0;      // compared with container records by the pre-checks
  uint32_t clusterFeature[2] = {};  // one per connection kind: 1 enables the cluster-state check
  uint32_t maintenanceMode = 0;    // host container operations are refused meanwhile
  uint32_t mbrParameter = 0;       // sent with every MBR written
  uint32_t partitionsPerContainer = 32;
  uint32_t commandLevel = 3;       // below 3 containers are destroyed by number
  uint32_t snapshotByCommand = 1;  // snapshots and splits by container command (the OS layer has none)
  int64_t jobWaitLimitMs = 10 * 60 * 1000;  // how long a wait for a job's end lasts at most
};

// A heap buffer that lives for one public entry.
struct QbxCallBuffer {
  void* data = nullptr;
  CMutexHandle* mutex = nullptr;
};

class QBXAPI_CONTEXT {
 public:
  QBXAPI_CONTEXT();
  virtual ~QBXAPI_CONTEXT();
  QBXAPI_CONTEXT(const QBXAPI_CONTEXT&) = delete;
  QBXAPI_CONTEXT& operator=(const QBXAPI_CONTEXT&) = delete;

  uint32_t connectionKind = QBX_CONN_LOCAL;  // QBX_CONNECTION
  uint32_t apiHandle = 0;
  uint32_t accessMode = QBX_ACC_UNKNOWN;     // QBX_ACCESS_MODE
  uint32_t registrationId = 0;               // remote-service registration (0 here)
  uint32_t reservedWord = 0;
  // Marked stale by the AIF thread while entries read it: the pointer and
  // the cache's first word are read and written atomically.
  std::atomic<QbxPartitionCache*> partitionCache{nullptr};
  // Read and changed by the AIF thread without the adapter locks: only
  // through QbxEventDispatch, QbxSetEventRegistration and
  // QbxGetEventRegistration, which hold eventMutex.
  QbxEventRegistration eventCallback;
  std::mutex eventMutex;
  // Marks of a changed configuration come from entries and from the AIF
  // thread: configChangeMutex guards the callback they call.
  QbxConfigChangeCallback configChangeCallback;
  std::mutex configChangeMutex;
  uint32_t scsiMethod = 0;
  uint32_t applicationBuild = 0;
  uint32_t idleCloseEnabled = 0;
  uint32_t idleValue = 0;
  int64_t lastTouch = 0;  // seconds
  QbxAdapterListEntry adapterList[kQbxAdapterListMax] = {};
  uint32_t adapterListCount = 0;
  uint32_t isPartner = 0;
  QBXAPI_CONTEXT* owner = nullptr;  // on a partner: the context that opened it
  QbxIdleCallback idleCallback = nullptr;
  QbxAifThreadState aif;
  QbxIdentifyJobList identifyJobs;
  std::atomic<uint32_t> paused{0};
  QbxSystemInfo systemInfo = {};
  uint32_t busKinds[kQbxBusKindsMax] = {};
  // The adapter information's cluster words: mode 1 clustered, 2 clustered
  // when enabled.
  uint32_t clusterMode = 0;
  uint32_t clusterEnable = 0;
  QbxIdentifyJobs* identifyJobObject = nullptr;
  CMutexHandle* adapterMutex = nullptr;  // "KojWrapperMutex" + adapter name
  std::atomic<uint32_t> insideFlag{0};
  uint32_t partnerHandle = 0;
  QbxOsChannel* driverChannel = nullptr;
  QbxRemoteConnection* ownedObject = nullptr;
  uint32_t noAifThread = 0;
  std::atomic<uint32_t> partnerCameOnline{0};
  uint32_t pauseBookkeeping[3] = {};
  QbxUidCache uidCache;
  QbxAifQueue aifQueue;
  QbxCallBuffer callBuffer;
  QbxPpiTable* ppiTable = nullptr;
  QbxMissingDiskList* missingDisks = nullptr;
  uint32_t localTransport = QBX_LOCAL_DRIVER;  // QBX_LOCAL_TRANSPORT
  QbxJobTable jobTable;
  std::atomic<uint32_t> configChanges{0};  // configuration changes seen (the cache went stale)
  uint32_t openReadWriteSent = 0;          // the read-write notice went to the adapter
  QbxStorageFacts storage;
  // An event the next-event call fetched but could not hand over (the
  // caller's buffer was too small): handed over by the next call instead.
  std::vector<uint8_t> pendingNextEvent;

  // This adapter's own id (entry 0 of the adapter list).
  uint32_t adapterId() const { return adapterListCount > 0 ? adapterList[0].adapterId : systemInfo.adapterId; }

 private:
  void releaseMembers();
};

// Per-call buffer: a heap block freed at the end of the public entry.
// Replaces any block the entry took before. Throws 91 when out of memory.
void* QbxCallBufferAlloc(QBXAPI_CONTEXT& context, size_t bytes);
void QbxCallBufferFree(QBXAPI_CONTEXT& context) noexcept;

// AIF queue. Pop copies the oldest AIF out (512 bytes) and answers whether
// one was there. Push queues a driver AIF: a job-progress batch is split
// into one AIF per entry, and an AIF already waiting is not queued again.
bool QbxAifQueuePop(QBXAPI_CONTEXT& context, uint8_t* out);
void QbxAifQueuePushDriverAif(QBXAPI_CONTEXT& context, const uint8_t* fib);
size_t QbxAifQueueDepth(QBXAPI_CONTEXT& context);

// Calls the registered callback when the bit is in the mask; a zero
// answer removes the bit.
void QbxEventDispatch(QBXAPI_CONTEXT& context, uint32_t bit, void* record);
void QbxSetEventRegistration(QBXAPI_CONTEXT& context, const QbxEventRegistration& registration);
QbxEventRegistration QbxGetEventRegistration(QBXAPI_CONTEXT& context);

// Container ids (qbx_container_id.cpp, which needs the storage layer).
QBX_STATUS QbxMakeContainerId(QBXAPI_CONTEXT& context, QbxContainerId* record, uint32_t containerNumber);
inline uint32_t QbxContainerIdNumber(const QbxContainerId* record) { return record->containerNumber; }
QBX_STATUS QbxPostConfigReport(QBXAPI_CONTEXT& context, uint32_t containerNumber);
