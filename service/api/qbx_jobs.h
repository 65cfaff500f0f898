// Jobs of an adapter: long operations (rebuilds, verifications, SCSI
// device tasks) that the adapter runs on its own. The API asks for them
// with AIF requests, controls them, and follows their progress through the
// job table, which the AIF thread feeds with every job-progress entry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qbx_context.h"
#include "qbx_status.h"
#include "storage/ct_storage.h"

// AIF job entry (36 bytes, little-endian words j0..j8).
//   offset size field
//   0      4    j0 job id
//   4      4    j1 job description code
//   8      4    j2 the job's object: packed device id or container number
//   12     4    j3 not used
//   16     4    j4 job status code (99 or below: the job has ended)
//   20     4    j5 total amount of work
//   24     4    j6 amount done
//   28     4    j7 passed through
//   32     4    j8 passed through
struct QbxAifJobEntry {
  uint32_t j[9];
};
static_assert(sizeof(QbxAifJobEntry) == 36, "AIF job entry");
constexpr size_t kQbxAifJobEntryBytes = 36;
constexpr size_t kQbxAifShortJobEntryBytes = 16;  // the all-jobs reply: j0..j3

// Job record (56 bytes, 14 words).
//   word 0     job id
//   word 1     job type
//   words 2-4  device jobs: device address; else word 2 = 1
//   words 5-7  container jobs: container id; else word 5 = -1
//   word 8     adapter id in job-list records
//   word 9     job state
//   word 10    progress in thousandths
//   word 11    j7
//   word 12    j8
//   word 13    adapter id of the adapter that reported the job
struct QbxJobInfo {
  uint32_t w[14];
};
static_assert(sizeof(QbxJobInfo) == 56, "job record");
constexpr size_t kQbxJobListRecordBytes = 36;  // words 0-8 of each record

// Job states.
enum QBX_JOB_STATE : uint32_t {
  QBX_JOB_RUNNING = 0,
  QBX_JOB_SUSPENDED = 1,
  QBX_JOB_FINISHED = 2,
  QBX_JOB_STATE_3 = 3,
  QBX_JOB_STATE_4 = 4,
  QBX_JOB_STATE_OTHER = 5,
};

// Kinds of a job callback call.
constexpr uint32_t kQbxJobProgressCall = 1;
constexpr uint32_t kQbxJobEndCall = 99;

// Job control modes.
enum QBX_JOB_CONTROL : uint32_t { QBX_JOB_SUSPEND = 0, QBX_JOB_RESUME = 1, QBX_JOB_TERMINATE = 2 };

// AIF request sub-commands.
enum QbxAifSubCommand : uint32_t {
  QBX_AIF_GET_ALL_JOBS = 100,
  QBX_AIF_GET_CONTAINER_JOBS = 101,
  QBX_AIF_GET_DEVICE_JOBS = 102,
  QBX_AIF_GET_JOB = 103,
  QBX_AIF_TERMINATE_JOB = 104,
  QBX_AIF_SUSPEND_JOB = 105,
  QBX_AIF_RESUME_JOB = 106,
  QBX_AIF_API_REPORT = 107,
  QBX_AIF_STOP_JOB = 110,
};
constexpr uint16_t kQbxAifRequestBytes = 68;

// Translation of an entry into a record.
void QbxTranslateJobDescription(QBXAPI_CONTEXT* context, const QbxAifJobEntry& entry, QbxJobInfo* record);
void QbxTranslateJobEntry(QBXAPI_CONTEXT* context, QBXAPI_CONTEXT* source, const QbxAifJobEntry& entry,
                          QbxJobInfo* record);
bool QbxJobTypeIsDevice(uint32_t type);
bool QbxJobTypeIsContainer(uint32_t type);

// AIF requests for the adapter's jobs: the number of jobs; with a buffer
// (room for 'capacity' entries of the reply's size) the entries too.
uint32_t QbxAifGetAllJobs(QBXAPI_CONTEXT* context, QbxAifJobEntry* out, uint32_t capacity);
uint32_t QbxAifGetContainerJobs(QBXAPI_CONTEXT* context, uint32_t containerNumber, QbxAifJobEntry* out,
                                uint32_t capacity);
uint32_t QbxAifGetDeviceJobs(QBXAPI_CONTEXT* context, uint32_t packedId, QbxAifJobEntry* out, uint32_t capacity);
QBX_STATUS QbxAifStopJob(uint32_t handle, uint32_t jobId, uint32_t value);

// The job table.
void QbxJobTableAdd(QbxJobTable& table, const QbxJobCallback& entry);
void QbxJobTableRemove(QbxJobTable& table, uint32_t jobId);
uint32_t QbxJobTableProgress(QbxJobTable& table, QBXAPI_CONTEXT* context, QBXAPI_CONTEXT* source,
                             const QbxAifJobEntry& entry);
size_t QbxJobTableCount(QbxJobTable& table);

// Public entries.
QBX_STATUS QbxGetJobList(uint32_t handle, const DeviceAddress* device, const QbxContainerId* container,
                         uint32_t* count, void* records, uint32_t bufferBytes);
QBX_STATUS QbxGetJobInfo(uint32_t handle, uint32_t jobId, QbxJobInfo* record);
QBX_STATUS QbxControlJob(uint32_t handle, uint32_t jobId, uint32_t mode);
// Control of a job of a container that may belong to a cluster partner.
QBX_STATUS QbxControlJobOnObject(uint32_t handle, const QbxContainerId* object, uint32_t jobId, uint32_t mode);
QBX_STATUS QbxAddJobCallback(uint32_t handle, uint32_t jobId, uint32_t minimumStep, QbxJobCallbackFn callback,
                             uintptr_t user);
QBX_STATUS QbxWaitForJobs(uint32_t handle, uint32_t jobId, const DeviceAddress* device,
                          const QbxContainerId* container);
