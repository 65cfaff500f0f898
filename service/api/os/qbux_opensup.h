// The Linux OS layer's side of the array-controller driver: device node
// names, discovery of adapters by device index, the driver channel of an
// opened adapter, the driver compatibility check and the one call that
// sends a FIB. Every driver access goes through the driver port.
#pragma once

#include <cstdint>
#include <wchar.h>

#include "os/qbux_locks.h"
#include "adapter_info_record.h"
#include "fib_record.h"
#include "qbx_status.h"
#include "qbx_version.h"

class QBXAPI_CONTEXT;
using qbx::QbxAdapterInfo;
using qbx::QbxFib;

constexpr uint32_t kQbxDeviceIndexLimit = 16;     // device indexes 0 .. 15
constexpr uint32_t kQbxDeviceNameChars = 17;      // narrow adapter name, terminator included
constexpr uint32_t kQbxDevicePathChars = 23;      // "/dev/" and the name, terminator included
constexpr uint32_t kQbxAifSlotCount = 3;          // AIF receive channels per driver channel
constexpr uint32_t kQbxHostOsType = 5;            // the host-OS type of this build
constexpr uint32_t kQbxHostNameBytes = 256;       // what gethostname is given

// OEM identifiers of a build and their device prefixes.
enum QBX_OEM : uint32_t {
  QBX_OEM_GENERIC = 1,
  QBX_OEM_RUSK = 3,
  QBX_OEM_ZN = 4,
};

// One AIF receive channel of a driver channel; every field is guarded by
// the channel's mutex.
struct QbxAifReceiveSlot {
  uint32_t slotId = 0;        // for trace lines only
  int owner = -1;             // thread that last opened or fetched on it
  bool inUse = false;         // holds an open driver channel
  uint32_t channelHandle = 0; // what the driver answered at open
  bool busy = false;          // a get-next call runs on it
  uint32_t waiting = 0;       // the wait flag of that call
  bool stopRequest = false;   // set by close
  CSemaHandle* wake = nullptr;
  CSemaHandle* acknowledge = nullptr;
};

// The driver channel of one opened adapter.
struct QbxOsChannel {
  QbxOsChannel();
  ~QbxOsChannel();
  QbxOsChannel(const QbxOsChannel&) = delete;
  QbxOsChannel& operator=(const QbxOsChannel&) = delete;

  int descriptor = -1;                 // the open device node (driver port descriptor)
  char deviceName[kQbxDeviceNameChars] = {0};
  bool lockTaken = false;              // this channel holds a read-write use of the lock file
  CMutexHandle* mutex = nullptr;       // guards the slots
  QbxAifReceiveSlot slots[kQbxAifSlotCount];
  QbxVersionRecord miniportDriver{0, 0};
  QbxVersionRecord fileSystemDriver{0, 0};
};

// Records the driver-failure message (1194 into 1195) for a failed
// request and traces it.
void qbux_RecordIoctlFailure(uint32_t request, int error);

// Sends one FIB on the context's device node; 1 or 479 (never throws).
QBX_STATUS qbos_SendReceiveFIB(QBXAPI_CONTEXT* context, QbxFib* fib);
// The same with a side page that the adapter reads or fills beside the FIB.
QBX_STATUS qbos_SendReceiveFIBWithPage(QBXAPI_CONTEXT* context, QbxFib* fib, void* page);

// The first adapter at or above the device index, its record filled; -1
// when none is left below 16. Throws 479 when an adapter's FIB fails.
int qbos_GetAdapterInfo(int index, QbxAdapterInfo* record);
// Fills an adapter record from an open node; 1, or throws 479.
int qbux_FillAdapterInfoStruct(int descriptor, const char* deviceName, QbxAdapterInfo* record);

// Opens the driver channel of the context's adapter: 1 opened, 0 not an
// adapter; throws 91, 473, 134, 484, 479.
int qbos_OpenChannelToAdapter(QBXAPI_CONTEXT* context, const wchar_t* adapterName);
void qbos_CloseChannelToAdapter(QBXAPI_CONTEXT* context);
// 1, 84 driver too old, 87 driver refuses the API, 91; throws 479.
QBX_STATUS qbos_CheckDriverCompatibility(QBXAPI_CONTEXT* context);
void qbos_GetPCIBusAndSlotInfo(QBXAPI_CONTEXT* context, uint16_t* bus, uint16_t* slot);

int qbux_IsAdapterNameValid(const char* name);
void QbxUxGetDeviceNamePrefix(char* buffer);
void qbux_mbAdapterNameFromWide(const wchar_t* name, char* buffer, uint32_t capacity);
void qbos_GetDevicePath(const char* name, char* buffer, uint32_t capacity);
void qbux_GetDevicePath(const char* name, char* buffer, uint32_t capacity);
uint32_t qbos_GetOEMWithNoContext();
uint32_t qbos_GetHostOsType();
uint32_t qbos_GetHostName(wchar_t* buffer, uint32_t* count);

// Fixed answers of this OS.
uint32_t qbos_CheckAdapterAccess(QBXAPI_CONTEXT* context, uint32_t mode);
uint32_t qbos_OpenClusterPartnerAdapter(QBXAPI_CONTEXT* context);
// Whether this OS lets a process run its adapters without AIF threads: 1.
uint32_t qbos_DisableAifThreadsAllowed();
uint32_t qbos_GetPartnerAdapterInfo(QBXAPI_CONTEXT* context);

// Adapter-initiated FIB receive channels (qbux_aifchan.cpp).
// Open: a free slot, or nullptr when all three are in use; throws 66 for a
// simulator connection and 479 when the driver refuses.
QbxAifReceiveSlot* qbos_OpenAIFReceiveChannel(QBXAPI_CONTEXT* context);
// The same for callers that must not throw (threads): 1 with the slot (or
// nullptr when none is free), else the status.
QBX_STATUS qbos_OpenAIFReceiveChannelStatus(QBXAPI_CONTEXT* context, QbxAifReceiveSlot** slot);
// Answers of qbos_GetAIF.
enum QbxAifFetch : int { QBX_AIF_STORED = 0, QBX_AIF_NONE = 1, QBX_AIF_CLOSING = 2, QBX_AIF_NO_SLOT = 3 };
int qbos_GetAIF(QBXAPI_CONTEXT* context, QbxAifReceiveSlot* slot, uint32_t wait, uint8_t* buffer);
void qbos_CloseAIFReceiveChannel(QBXAPI_CONTEXT* context, QbxAifReceiveSlot* slot);
const char* qbos_AifSlotWaitingText(const QbxAifReceiveSlot* slot);
