#include "qbx_jobs.h"

#include <cstring>

#include "clock.h"
#include "os/qbos_trace.h"
#include "qbx_entry.h"
#include "qbx_fib_transport.h"
#include "qbx_handles.h"
#include "qbx_util.h"

namespace {

constexpr size_t kAifReplyEntriesOffset = qbx::kFibHeaderBytes + 8;  // reply payload byte 8
constexpr uint32_t kJobListMax = 100;                               // jobs a new callback is told about
constexpr size_t kTableGrowth = 5;
constexpr uint32_t kEndedStatusLimit = 99;  // status codes at or below: the job has ended
constexpr uint32_t kControlPolls = 10;
constexpr int64_t kControlPollMs = 1000;

// Reply kinds of the job query and the control requests.
constexpr uint32_t kReplyOk = 1;
constexpr uint32_t kReplyNoJob = 4;
constexpr uint32_t kReplyFinished = 5;
constexpr uint32_t kReplySuspended = 6;
constexpr uint32_t kReplyRunning = 7;

// Answers of the stop request.
constexpr QBX_STATUS kStopNoJob = 3;
constexpr QBX_STATUS kStopRefused = 4;
constexpr QBX_STATUS kStopOther = 5;

constexpr QBX_STATUS kStsNoSuchJob = 100;
constexpr QBX_STATUS kStsJobFinished = 111;
constexpr QBX_STATUS kStsJobSuspended = 112;
constexpr QBX_STATUS kStsJobRunning = 113;
constexpr QBX_STATUS kStsScsiJobControl = 155;
constexpr QBX_STATUS kStsRebuildTerminate = 176;
constexpr QBX_STATUS kStsJobTypeControl = 367;
constexpr QBX_STATUS kStsOperationNotValid = 92;

enum class JobObject { None, Device, Container };

struct DescriptionRow {
  uint32_t code;
  uint32_t type;
  JobObject object;
};
const DescriptionRow kDescriptions[] = {
    {2, 0, JobObject::Device},       {3, 1, JobObject::Device},       {4, 2, JobObject::Device},
    {5, 12, JobObject::Device},      {101, 3, JobObject::Container},  {102, 4, JobObject::Container},
    {103, 5, JobObject::Container},  {105, 7, JobObject::Container},  {106, 8, JobObject::Container},
    {107, 9, JobObject::Container},  {108, 14, JobObject::Container}, {110, 17, JobObject::Container},
    {111, 20, JobObject::Container}, {300, 15, JobObject::Container}, {301, 16, JobObject::Container},
    {302, 18, JobObject::Container}, {303, 21, JobObject::Container}, {400, 19, JobObject::None},
};
constexpr DescriptionRow kUnknownDescription = {0, 20, JobObject::None};

struct StateRow {
  uint32_t code;
  uint32_t state;
};
const StateRow kStates[] = {{102, QBX_JOB_RUNNING}, {101, QBX_JOB_SUSPENDED}, {1, QBX_JOB_FINISHED},
                            {2, QBX_JOB_FINISHED},  {4, QBX_JOB_STATE_3},     {3, QBX_JOB_STATE_4}};

const DescriptionRow& descriptionOf(uint32_t code) {
  for (const DescriptionRow& row : kDescriptions) {
    if (row.code == code) return row;
  }
  QbxDebugPrint("Unrecognized AIF job description code.\n");
  return kUnknownDescription;
}

uint32_t stateOf(uint32_t code) {
  for (const StateRow& row : kStates) {
    if (row.code == code) return row.state;
  }
  QbxDebugPrint("Unrecognized AIF job status code.\n");
  return QBX_JOB_STATE_OTHER;
}

// An AIF request {sub-command, argument[, value]}; the 512-byte reply.
void aifRequest(QBXAPI_CONTEXT* context, uint32_t sub, uint32_t argument, uint32_t value, qbx::QbxFib* reply) {
  uint32_t payload[kQbxAifRequestBytes / 4] = {};
  payload[0] = htole32(sub);
  payload[1] = htole32(argument);
  payload[2] = htole32(value);
  QbxSendAifRequest(context, payload, kQbxAifRequestBytes, reinterpret_cast<uint8_t*>(reply), true);
}

QbxAifJobEntry entryAt(const qbx::QbxFib& reply, size_t offset, size_t bytes) {
  QbxAifJobEntry entry{};
  std::memcpy(&entry, reinterpret_cast<const uint8_t*>(&reply) + offset, bytes);
  for (uint32_t& w : entry.j) w = le32toh(w);
  return entry;
}

uint32_t jobsRequest(QBXAPI_CONTEXT* context, uint32_t sub, uint32_t argument, size_t entryBytes,
                     QbxAifJobEntry* out, uint32_t capacity) {
  qbx::QbxFib reply;
  aifRequest(context, sub, argument, 0, &reply);
  size_t size = qbx::fibSize(reply);
  // The count comes from the adapter: never read past the FIB.
  size_t count = size > kAifReplyEntriesOffset ? (size - kAifReplyEntriesOffset) / entryBytes : 0;
  size_t room = (qbx::kFibBytes - kAifReplyEntriesOffset) / entryBytes;
  if (count > room) count = room;
  for (size_t i = 0; out != nullptr && i < count && i < capacity; ++i) {
    out[i] = entryAt(reply, kAifReplyEntriesOffset + i * entryBytes, entryBytes);
  }
  return static_cast<uint32_t>(count);
}

// The job query: 1 with the entry, 100 or 111.
QBX_STATUS queryJob(QBXAPI_CONTEXT* context, uint32_t jobId, QbxAifJobEntry* entry) {
  qbx::QbxFib reply;
  aifRequest(context, QBX_AIF_GET_JOB, jobId, 0, &reply);
  uint32_t kind = qbx::fibWord(reply, 1);
  if (kind == kReplyNoJob) return kStsNoSuchJob;
  if (kind == kReplyFinished) return kStsJobFinished;
  *entry = entryAt(reply, kAifReplyEntriesOffset, kQbxAifJobEntryBytes);
  return QBX_STS_OK;
}

QBX_STATUS jobInfo(QBXAPI_CONTEXT& context, uint32_t jobId, QbxJobInfo* record) {
  QbxAifJobEntry entry;
  QBX_STATUS status = queryJob(&context, jobId, &entry);
  if (status != QBX_STS_OK) return status;
  QbxTranslateJobEntry(&context, nullptr, entry, record);
  return QBX_STS_OK;
}

QBX_STATUS controlReply(uint32_t kind) {
  switch (kind) {
    case kReplyOk: return QBX_STS_OK;
    case kReplyNoJob: return kStsNoSuchJob;
    case kReplyFinished: return kStsJobFinished;
    case kReplySuspended: return kStsJobSuspended;
    case kReplyRunning: return kStsJobRunning;
    default: return QBX_STS_GENERAL_FAILURE;
  }
}

QBX_STATUS controlJob(QBXAPI_CONTEXT& context, uint32_t jobId, uint32_t mode) {
  static const uint32_t kSubCommands[] = {QBX_AIF_SUSPEND_JOB, QBX_AIF_RESUME_JOB, QBX_AIF_TERMINATE_JOB};
  if (mode > QBX_JOB_TERMINATE) return kStsOperationNotValid;
  QbxJobInfo job{};
  QBX_STATUS status = jobInfo(context, jobId, &job);
  if (status != QBX_STS_OK) return status;
  uint32_t type = job.w[1];
  if (mode != QBX_JOB_TERMINATE) {
    if (QbxJobTypeIsDevice(type)) return kStsScsiJobControl;
    if (QbxOneOf(type, {15, 16, 21})) return kStsJobTypeControl;
  } else {
    if (type == 8) return kStsRebuildTerminate;
    if (QbxOneOf(type, {15, 16, 18, 21})) {
      return QbxAifStopJob(context.apiHandle, jobId, 3) == QBX_STS_OK ? QBX_STS_OK : QBX_STS_GENERAL_FAILURE;
    }
  }
  qbx::QbxFib reply;
  aifRequest(&context, kSubCommands[mode], jobId, 0, &reply);
  uint32_t kind = qbx::fibWord(reply, 1);
  if (mode != QBX_JOB_TERMINATE) {
    // Wait until the job has left the state it started from.
    uint32_t from = mode == QBX_JOB_SUSPEND ? QBX_JOB_RUNNING : QBX_JOB_SUSPENDED;
    for (uint32_t i = 0; i < kControlPolls; ++i) {
      clk::sleepMilliseconds(kControlPollMs);
      if (jobInfo(context, jobId, &job) != QBX_STS_OK || job.w[9] != from) break;
    }
  }
  return controlReply(kind);
}

}  // namespace

bool QbxJobTypeIsDevice(uint32_t type) { return QbxOneOf(type, {0, 1, 2, 12}); }
bool QbxJobTypeIsContainer(uint32_t type) { return QbxOneOf(type, {3, 4, 5, 7, 8, 9, 14, 15, 16, 17, 18, 21}); }

void QbxTranslateJobDescription(QBXAPI_CONTEXT* context, const QbxAifJobEntry& entry, QbxJobInfo* record) {
  const DescriptionRow& row = descriptionOf(entry.j[1]);
  record->w[0] = entry.j[0];
  record->w[1] = row.type;
  if (row.object == JobObject::Device) {
    DeviceAddress address;
    CT_IdToDeviceAddress(context, &address, entry.j[2]);
    std::memcpy(&record->w[2], &address, sizeof address);
  } else {
    record->w[2] = 1;
  }
  if (row.object == JobObject::Container) {
    QbxContainerId id;
    QbxMakeContainerId(*context, &id, entry.j[2]);
    std::memcpy(&record->w[5], &id, sizeof id);
  } else {
    record->w[5] = 0xFFFFFFFFu;
  }
}

void QbxTranslateJobEntry(QBXAPI_CONTEXT* context, QBXAPI_CONTEXT* source, const QbxAifJobEntry& entry,
                          QbxJobInfo* record) {
  std::memset(record, 0, sizeof *record);
  QBXAPI_CONTEXT* adapter = source != nullptr ? source : context;
  QbxTranslateJobDescription(adapter, entry, record);
  record->w[9] = stateOf(entry.j[4]);
  uint64_t progress = entry.j[5] == 0 ? 0 : static_cast<uint64_t>(entry.j[6]) * 1000 / entry.j[5];
  // Work done beyond the total still reads as the whole.
  if (progress > 1000 || record->w[9] == QBX_JOB_FINISHED) progress = 1000;
  record->w[10] = static_cast<uint32_t>(progress);
  record->w[11] = entry.j[7];
  record->w[12] = entry.j[8];
  record->w[13] = adapter->adapterId();
}

uint32_t QbxAifGetAllJobs(QBXAPI_CONTEXT* context, QbxAifJobEntry* out, uint32_t capacity) {
  return jobsRequest(context, QBX_AIF_GET_ALL_JOBS, 0, kQbxAifShortJobEntryBytes, out, capacity);
}

uint32_t QbxAifGetContainerJobs(QBXAPI_CONTEXT* context, uint32_t containerNumber, QbxAifJobEntry* out,
                                uint32_t capacity) {
  return jobsRequest(context, QBX_AIF_GET_CONTAINER_JOBS, containerNumber, kQbxAifJobEntryBytes, out, capacity);
}

uint32_t QbxAifGetDeviceJobs(QBXAPI_CONTEXT* context, uint32_t packedId, QbxAifJobEntry* out, uint32_t capacity) {
  return jobsRequest(context, QBX_AIF_GET_DEVICE_JOBS, packedId, kQbxAifJobEntryBytes, out, capacity);
}

QBX_STATUS QbxAifStopJob(uint32_t handle, uint32_t jobId, uint32_t value) {
  QBXAPI_CONTEXT* context = QbxLookupHandle(handle);
  if (context == nullptr) return QBX_STS_INVALID_HANDLE;
  return QbxCatchStatus([&]() -> QBX_STATUS {
    uint32_t payload[kQbxAifRequestBytes / 4] = {htole32(QBX_AIF_STOP_JOB), htole32(jobId), htole32(value)};
    qbx::QbxFib reply;
    QbxSendAifRequest(context, payload, kQbxAifRequestBytes, reinterpret_cast<uint8_t*>(&reply), true);
    uint32_t w0 = qbx::fibWord(reply, 0), w1 = qbx::fibWord(reply, 1);
    if (w0 == 0 && w1 == 1) return QBX_STS_OK;
    if (w1 == kReplyNoJob) return kStopNoJob;
    if (w0 != 0) return kStopRefused;
    return kStopOther;
  });
}

void QbxJobTableAdd(QbxJobTable& table, const QbxJobCallback& entry) {
  QbxMutexHold hold(table.mutex);
  if (table.entries.size() == table.entries.capacity()) table.entries.reserve(table.entries.size() + kTableGrowth);
  table.entries.push_back(entry);
}

void QbxJobTableRemove(QbxJobTable& table, uint32_t jobId) {
  QbxMutexHold hold(table.mutex);
  auto& e = table.entries;
  for (size_t i = 0; i < e.size();) {
    if (jobId == 0 || e[i].jobId == jobId) {
      e.erase(e.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  if (e.empty()) std::vector<QbxJobCallback>().swap(e);
}

size_t QbxJobTableCount(QbxJobTable& table) {
  QbxMutexHold hold(table.mutex);
  return table.entries.size();
}

uint32_t QbxJobTableProgress(QbxJobTable& table, QBXAPI_CONTEXT* context, QBXAPI_CONTEXT* source,
                             const QbxAifJobEntry& entry) {
  // 1. the record
  QbxJobInfo record;
  QbxTranslateJobEntry(context, source, entry, &record);
  // 2. a partner's job must concern this adapter
  if (source != nullptr) {
    if (QbxJobTypeIsDevice(record.w[1])) {
      DeviceAddress address;
      std::memcpy(&address, &record.w[2], sizeof address);
      if (QbxClusterToLocalDeviceAddress(context, &address) != 1) return 0;
      std::memcpy(&record.w[2], &address, sizeof address);
    } else if (QbxJobTypeIsContainer(record.w[1]) && CT_ContainerHasPartition(source, entry.j[2]) == 0) {
      return 0;
    }
  }
  // 3. the callbacks
  bool ended = entry.j[4] <= kEndedStatusLimit;
  uint32_t result = 0;
  QbxMutexHold hold(table.mutex);
  if (ended && table.awaitedJob == record.w[0]) {
    table.awaitedJob = 0;
    qbos_SetSemaphore(table.jobWait);
  }
  for (size_t i = 0; i < table.entries.size(); ++i) {
    QbxJobCallback& cb = table.entries[i];
    if (cb.jobId != 0 && cb.jobId != record.w[0]) continue;
    uint32_t kind = ended && cb.jobId != 0 ? kQbxJobEndCall : kQbxJobProgressCall;
    if (cb.jobId != 0 && kind == kQbxJobProgressCall && record.w[10] < cb.lastProgress + cb.minimumStep) continue;
    if (cb.function != nullptr) cb.function(kind, &record, cb.user);
    cb.lastProgress = record.w[10];
    result = 1;
    if (kind == kQbxJobEndCall) {
      uint32_t id = cb.jobId;
      auto& e = table.entries;
      for (size_t k = 0; k < e.size();) {
        if (e[k].jobId == id) {
          e.erase(e.begin() + static_cast<std::ptrdiff_t>(k));
        } else {
          ++k;
        }
      }
      if (e.empty()) std::vector<QbxJobCallback>().swap(e);
      break;
    }
  }
  return result;
}

QBX_STATUS QbxGetJobList(uint32_t handle, const DeviceAddress* device, const QbxContainerId* container,
                         uint32_t* count, void* records, uint32_t bufferBytes) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    // 1. one object at most
    if (device != nullptr && container != nullptr) return QBX_STS_BAD_PARAMETER;
    // 2. an object of another cluster member is listed there
    uint32_t owner = 0;
    if (device != nullptr) {
      owner = QbxGetAdapterHandleForId(&context, device->nodeId);
      if (owner == context.apiHandle) owner = 0;
    } else if (container != nullptr) {
      owner = QbxFindContainerOwner(&context, container);
    }
    if (owner != 0) {
      if (device != nullptr) {
        DeviceAddress cluster = *device;
        QbxLocalToClusterDeviceAddress(&context, &cluster);
        return QbxGetJobList(owner, &cluster, nullptr, count, records, bufferBytes);
      }
      return QbxGetJobList(owner, nullptr, container, count, records, bufferBytes);
    }
    // 3. the adapter's jobs
    QbxAifJobEntry entries[(qbx::kFibBytes - kAifReplyEntriesOffset) / kQbxAifShortJobEntryBytes];
    constexpr uint32_t capacity = sizeof entries / sizeof entries[0];
    uint32_t n;
    if (device != nullptr) {
      n = QbxAifGetDeviceJobs(&context, CT_DeviceAddressToId(&context, device), entries, capacity);
    } else if (container != nullptr) {
      n = QbxAifGetContainerJobs(&context, container->containerNumber, entries, capacity);
    } else {
      n = QbxAifGetAllJobs(&context, entries, capacity);
    }
    // 4. the records
    *count = n;
    if (records == nullptr) return QBX_STS_OK;
    uint32_t copied = 0;
    for (; copied < n && copied < bufferBytes / kQbxJobListRecordBytes; ++copied) {
      QbxJobInfo record;
      QbxTranslateJobEntry(&context, nullptr, entries[copied], &record);
      record.w[8] = context.adapterId();
      if (QbxJobTypeIsDevice(record.w[1])) record.w[4] = context.adapterId();
      std::memcpy(static_cast<uint8_t*>(records) + copied * kQbxJobListRecordBytes, &record,
                  kQbxJobListRecordBytes);
    }
    // 5. all of them or 5
    return copied < n ? QBX_STS_BUFFER_TOO_SMALL : QBX_STS_OK;
  });
}

QBX_STATUS QbxGetJobInfo(uint32_t handle, uint32_t jobId, QbxJobInfo* record) {
  return QbxPublicEntry(handle, QbxEntryClass::R,
                        [&](QBXAPI_CONTEXT& context) { return jobInfo(context, jobId, record); });
}

QBX_STATUS QbxControlJob(uint32_t handle, uint32_t jobId, uint32_t mode) {
  return QbxPublicEntry(handle, QbxEntryClass::WC,
                        [&](QBXAPI_CONTEXT& context) { return controlJob(context, jobId, mode); });
}

QBX_STATUS QbxControlJobOnObject(uint32_t handle, const QbxContainerId* object, uint32_t jobId, uint32_t mode) {
  return QbxPublicEntry(handle, QbxEntryClass::W, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    uint32_t owner = QbxFindContainerOwner(&context, object);
    return QbxControlJob(owner != 0 ? owner : handle, jobId, mode);
  });
}

QBX_STATUS QbxAddJobCallback(uint32_t handle, uint32_t jobId, uint32_t minimumStep, QbxJobCallbackFn callback,
                             uintptr_t user) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (callback == nullptr) {
      QbxJobTableRemove(context.jobTable, jobId);
      return QBX_STS_OK;
    }
    QbxJobTableAdd(context.jobTable, QbxJobCallback{jobId, callback, minimumStep, 0, user});
    // The new callback hears the current state of the jobs at once.
    QbxAifJobEntry entries[(qbx::kFibBytes - kAifReplyEntriesOffset) / kQbxAifShortJobEntryBytes];
    uint32_t n = QbxAifGetAllJobs(&context, entries, sizeof entries / sizeof entries[0]);
    for (uint32_t i = 0; i < n && i < kJobListMax && i < sizeof entries / sizeof entries[0]; ++i) {
      QbxAifJobEntry current;
      if (queryJob(&context, entries[i].j[0], &current) == QBX_STS_OK) {
        QbxJobTableProgress(context.jobTable, &context, nullptr, current);
      }
    }
    return QBX_STS_OK;
  });
}

QBX_STATUS QbxWaitForJobs(uint32_t handle, uint32_t jobId, const DeviceAddress* device,
                          const QbxContainerId* container) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (jobId != 0 && device == nullptr && container == nullptr) return CT_WaitForJobCompletion(&context, jobId);
    if (jobId != 0 || (device == nullptr) == (container == nullptr)) return QBX_STS_BAD_PARAMETER;
    for (;;) {
      QbxAifJobEntry first[(qbx::kFibBytes - kAifReplyEntriesOffset) / kQbxAifJobEntryBytes];
      constexpr uint32_t capacity = sizeof first / sizeof first[0];
      uint32_t n = device != nullptr
                       ? QbxAifGetDeviceJobs(&context, CT_DeviceAddressToId(&context, device), first, capacity)
                       : QbxAifGetContainerJobs(&context, container->containerNumber, first, capacity);
      if (n == 0) return QBX_STS_OK;
      QBX_STATUS status = CT_WaitForJobCompletion(&context, first[0].j[0]);
      if (status != QBX_STS_OK || n <= 1) return status;
    }
  });
}
