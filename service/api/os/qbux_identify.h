// Disk identify jobs: a disk is found in its enclosure by keeping its
// activity light flickering, with reads from random places on it. Each
// identified disk has a worker thread of its own, which runs a number of
// cycles of three reads (about one second each) or until stopped.
#pragma once

#include <cstdint>

#include "os/qbux_locks.h"
#include "qbx_status.h"
#include "storage/ct_storage.h"

class QBXAPI_CONTEXT;

constexpr uint32_t kQbxIdentifyForever = 0xFFFFFFFFu;
constexpr uint32_t kQbxIdentifyReadsPerCycle = 3;
constexpr uint32_t kQbxIdentifyReadPauseMs = 333;
constexpr uint32_t kQbxIdentifyReadBytes = 512;
constexpr uint32_t kQbxIdentifyStopPollMs = 400;
constexpr uint32_t kQbxIdentifySizeMethod = 6;  // SCSI method of the size request

struct QbxIdentifyJob {
  QbxIdentifyJob* next = nullptr;
  QbxIdentifyJob* previous = nullptr;
  uint32_t cycles = 0;  // cycles still to run after the current one
  DeviceAddress address{};
};

// One adapter context's list. The mutex guards the list, the running count,
// the closing flag and every job's cycles word.
class QbxIdentifyJobs {
 public:
  uint32_t running = 0;  // workers that have not yet ended
  bool closing = false;  // set by the stop-all: workers give the transport lock up
  QbxIdentifyJob* jobs = nullptr;  // newest first
  CMutexHandle* mutex = nullptr;
  QBXAPI_CONTEXT* context = nullptr;
};

// Creates the list of a context (the open); 1, or throws 485.
QBX_STATUS QbxBlinkCreateList(QBXAPI_CONTEXT& context);
// Stops the context's jobs and frees its list (the close).
void QbxBlinkDeleteList(QBXAPI_CONTEXT& context);

QBX_STATUS qbos_StartDeviceBlink(QbxIdentifyJobs* list, QBXAPI_CONTEXT* context, const DeviceAddress* address,
                                 uint32_t cycles);
uint32_t qbos_IsDeviceBlinking(QbxIdentifyJobs* list, const DeviceAddress* address);
void QbxBlinkStopAll(QbxIdentifyJobs* list);
void QbxBlinkAddJob(QbxIdentifyJobs* list, QbxIdentifyJob* job);
void QbxBlinkRemoveJob(QbxIdentifyJobs* list, QbxIdentifyJob* job);
void* QbxBlinkWorker(void* argument);
