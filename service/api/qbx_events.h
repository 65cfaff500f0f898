// API events: what an adapter reports (adapter events in AIFs of command
// 1, job progress in AIFs of command 2, API reports in AIFs of command 3)
// turned into a 32-bit event bit and a 320-byte record, handed to the
// registered callback by the AIF thread and returned one at a time by the
// next-event call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qbx_context.h"
#include "qbx_jobs.h"
#include "qbx_status.h"

constexpr size_t kQbxApiEventRecordBytes = 320;
constexpr size_t kQbxApiEventRecordWords = 80;
constexpr uint32_t kQbxNextEventBytes = 328;  // {bit, reserved, record}

// The AIF (512-byte FIB) payload, from FIB byte 32.
//   payload byte 0   u32 AIF command (QBX_AIF_COMMAND)
//   payload byte 4   u32 not used
//   payload byte 8   command data: the adapter event, job-progress entries,
//                    or {u32 event bit, 320-byte record}
constexpr size_t kQbxAifDataOffset = 40;  // FIB byte of the command data
enum QBX_AIF_COMMAND : uint32_t {
  QBX_AIF_EVENT = 1,
  QBX_AIF_JOB_PROGRESS = 2,
  QBX_AIF_API_REPORT_CMD = 3,
  QBX_AIF_DRIVER_NOTICE = 4,
};

// Event bits.
enum QBX_EVENT_BIT : uint32_t {
  QBX_EV_REGISTERED = 0x1,
  QBX_EV_CLOSING = 0x2,
  QBX_EV_CONFIG_CHANGED = 0x4,
  QBX_EV_DEVICE = 0x8,
  QBX_EV_RAW = 0x10,
  QBX_EV_CONTAINER_4 = 0x20,
  QBX_EV_CONTAINER_REPORT = 0x40,
  QBX_EV_CONTAINER_8 = 0x80,
  QBX_EV_CONTAINER = 0x100,
  QBX_EV_PAUSED = 0x400,
  QBX_EV_RESUMED = 0x800,
  QBX_EV_CONTAINER_11 = 0x1000,
  QBX_EV_ENCLOSURE = 0x2000,
  QBX_EV_BATTERY = 0x4000,
  QBX_EV_JOB_PROGRESS = 0x8000,
  QBX_EV_CONTAINER_15 = 0x20000,
  QBX_EV_CONTAINER_16 = 0x40000,
  QBX_EV_TYPE_18 = 0x80000,
  QBX_EV_ENCLOSURE_DEVICE = 0x100000,
  QBX_EV_JOB_STATUS = 0x400000,
  QBX_EV_CONTAINER_REPORT_2 = 0x800000,
  QBX_EV_PARTNER_STATE = 0x2000000,
  QBX_EV_CONTAINER_SCSI = 0x4000000,
  QBX_EV_STATUS_BITS = 0x8000000,
  QBX_EV_EXTENDED = 0x10000000,
};

struct QbxApiEvent {
  uint32_t bit;
  uint32_t record[kQbxApiEventRecordWords];
};

// 1 accepted (bit and record filled), 0 refused. 'event' holds the adapter
// event's words, e0 first; 'words' is how many the AIF carries.
uint32_t QbxTranslateAdapterEvent(QBXAPI_CONTEXT* context, QBXAPI_CONTEXT* source, const uint32_t* event,
                                  size_t words, uint32_t* bit, uint32_t* record);
void QbxTranslateExtendedEvent(QBXAPI_CONTEXT* context, uint32_t adapterId, const uint8_t* extended,
                               size_t bytes, uint32_t* record);
void QbxTranslateJobProgress(QBXAPI_CONTEXT* context, const QbxAifJobEntry& entry, uint32_t* bit,
                             uint32_t* record);

// The words of the adapter event in an AIF (little-endian on the wire).
constexpr size_t kQbxAdapterEventWords = (512 - kQbxAifDataOffset) / 4;
void QbxAdapterEventWords(const uint8_t* fib, uint32_t* words);

// Posts an API report: the adapter hands it back as an AIF of command 3 to
// every open receive channel. Throws a failed request's status.
QBX_STATUS QbxAifPostApiReport(QBXAPI_CONTEXT* context, uint32_t bit, const void* record);

// Public entries.
QBX_STATUS QbxGetNextEvent(uint32_t handle, uint32_t bufferSize, void* buffer);
QBX_STATUS QbxPostApiReport(uint32_t handle, uint32_t bit, const void* record);
QBX_STATUS QbxRegisterEventCallback(uint32_t handle, uint32_t mask, QbxEventCallback function, uintptr_t user);
QBX_STATUS QbxPostContainerReport(uint32_t handle, uint32_t containerNumber);
QBX_STATUS QbxSetOsEventOption(uint32_t handle, uint8_t option);
