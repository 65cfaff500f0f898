// Adapter enumeration, adapter names, and the open and close of adapter
// sessions: an open creates the adapter context, opens the driver channel
// (device node and, read-write, the lock file), checks the versions of the
// application, the adapter software and the driver, and registers the
// handle; a failed open leaves no handle, context, lock or thread behind.
#pragma once

#include <cstdint>
#include <wchar.h>

#include "adapter_info_record.h"
#include "qbx_status.h"
#include "qbx_util.h"

class QBXAPI_CONTEXT;
using qbx::QbxAdapterInfo;

constexpr uint32_t kQbxNameMaxChars = 829;       // a longer adapter name is refused (233)
constexpr uint32_t kQbxAdapterPartChars = 132;   // parsed parts, terminator included
constexpr uint32_t kQbxHostPartChars = 259;
constexpr uint32_t kQbxDomainPartChars = 51;
constexpr uint32_t kQbxSimulatorProbes = 11;

// Statuses of the enumeration callback.
constexpr QBX_STATUS kQbxEnumAdapter = 1;   // a record follows
constexpr QBX_STATUS kQbxEnumEnd = 4;       // no record: the walk is over

// Called once per adapter with 1 and its record, and once at the end with
// 4 and no record; any answer but 1 stops the walk (and the end call).
using QbxEnumCallback = QBX_STATUS (*)(QBX_STATUS status, QbxAdapterInfo* record, void* user);
using QbxLoginCallback = QBX_STATUS (*)(wchar_t* user, wchar_t* password, void* userWord);
using QbxLoginCallbackMb = QBX_STATUS (*)(char* user, char* password, void* userWord);

// Fills the adapter fields of an enumeration record from the two replies
// (the supplement may be absent); with no information it clears them.
void QbxFillAdapterInfo(QbxAdapterInfo* record, const qbx::QbxAdapterInfoReply* info,
                        const qbx::QbxSupplementReply* supplement);

// Splits a name into its adapter, host and domain parts (upper-cased).
QBX_STATUS QbxParseAdapterName(const wchar_t* name, wchar_t* adapter, wchar_t* host, wchar_t* domain);

QBX_STATUS QbxEnumerateAdapters(const wchar_t* host, const wchar_t* secondName, void* user, QbxEnumCallback callback);
QBX_STATUS QbxEnumerateAdaptersMb(const char* host, const char* secondName, void* user, QbxEnumCallback callback);
QBX_STATUS QbxEnumerateAdaptersNoPartner(void* user, QbxEnumCallback callback);
QBX_STATUS QbxEnumerateLocalAdapters(void* user, QbxEnumCallback callback, bool mergePartner);

QBX_STATUS QbxOpenAdapterWithLogin(const wchar_t* name, const wchar_t* domain, uint32_t applicationBuild,
                                   uint32_t mode, uint32_t flag, QbxLoginCallback login, void* user,
                                   uint32_t* handle, uint32_t* partnerHandle);
QBX_STATUS QbxOpenAdapterWithLoginMb(const char* name, const char* domain, uint32_t applicationBuild, uint32_t mode,
                                     uint32_t flag, QbxLoginCallbackMb login, void* user, uint32_t* handle,
                                     uint32_t* partnerHandle);
QBX_STATUS QbxOpenAdapter(const wchar_t* name, const wchar_t* domain, uint32_t applicationBuild, uint32_t mode,
                          uint32_t* handle, uint32_t* partnerHandle);
QBX_STATUS QbxOpenAdapterMb(const char* name, const char* domain, uint32_t applicationBuild, uint32_t mode,
                            uint32_t* handle, uint32_t* partnerHandle);
QBX_STATUS QbxCloseAdapter(uint32_t handle);
QBX_STATUS QbxInitAdapterContext(QBXAPI_CONTEXT* context, uint32_t applicationBuild);

QBX_STATUS QbxValidHostOs();
uint32_t QbxGetHostOsType();
bool QbxHostOsNeedsExpose(uint32_t type);
bool QbxClusterHostOsOk(uint32_t type);
bool QbxHostOsIsType10(const QBXAPI_CONTEXT* context);

// Process switches.
void QbxDisableServiceRegistration();
bool QbxIsServiceRegistrationDisabled();
void QbxAllowClusterOnAnyHostOs();
uint32_t QbxDisableAifThreads();
// Puts the three switches back to their start (for tests).
void QbxResetProcessSwitches();

// Steps of the open and close that other parts of the API carry out: the
// storage layer's facts and caches, the adapter-initiated FIB thread and
// the identify jobs. Until those parts install theirs, each step answers as
// an adapter with nothing more to report would.
struct QbxOpenSteps {
  QBX_STATUS (*readScsiMethod)(QBXAPI_CONTEXT& context);    // the SCSI pass-through method
  QBX_STATUS (*readStorageFacts)(QBXAPI_CONTEXT& context);  // OEM id, alarm, bus count, limits
  QBX_STATUS (*startAifThread)(QBXAPI_CONTEXT& context);
  void (*stopAifThread)(QBXAPI_CONTEXT& context);
  QBX_STATUS (*createIdentifyJobs)(QBXAPI_CONTEXT& context);
  void (*deleteIdentifyJobs)(QBXAPI_CONTEXT& context);
  QBX_STATUS (*loadStorageCaches)(QBXAPI_CONTEXT& context);  // PPI table, missing disks
  void (*freeStorageCaches)(QBXAPI_CONTEXT& context);        // partition cache, PPI table, missing disks
  bool (*clusterSupported)(QBXAPI_CONTEXT& context);
  // Opens the cluster partner of a clustered adapter (the OS layer's).
  uint32_t (*openClusterPartner)(QBXAPI_CONTEXT* context);
};
// Installs the non-null members; QbxResetOpenSteps restores every default.
void QbxSetOpenSteps(const QbxOpenSteps& steps);
QbxOpenSteps QbxGetOpenSteps();
void QbxResetOpenSteps();
