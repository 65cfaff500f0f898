// The container-command wrappers: each container command the API sends has
// one small function that fixes its code, the parameters and data it uses,
// the CT status that means success and the status any other CT status
// becomes. The commands are rows of one table (ct_wrapper_table.cpp); one
// runner sends a row's command and judges its answer.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "qbx_context.h"
#include "qbx_status.h"
#include "storage/ct_packet.h"

// How a row judges the reply.
enum class CtJudge : uint8_t {
  Expect,  // a listed CT status is success; any other maps to a status
  Except,  // a listed failure maps to its status; any other CT status is success
  Answer,  // the reply's parameter 0 is the answer; nothing is judged
  Send,    // the send's own status is the answer
  Always,  // the configuration changed, whatever the CT status
};
// What happens to a mapped failure, and to a failed send.
enum class CtOnFailure : uint8_t { Throw, Return };
enum class CtOnSend : uint8_t {
  Throw,   // the send's status is thrown
  Return,  // the send's status is returned
  Map,     // the row's 'otherwise' status is thrown
};

struct CtSuccess {
  uint32_t ct;
  bool changed;  // the partition cache is stale after this answer
};
struct CtFailure {
  uint32_t ct;
  QBX_STATUS status;
};

// A short constant list of a table row.
template <class T, int N>
struct CtList {
  T items[N] = {};
  int count = 0;
  constexpr CtList() = default;
  constexpr CtList(std::initializer_list<T> list) {
    for (const T& item : list) items[count++] = item;
  }
};

enum CtWrapper : uint32_t {
  CTW_OPEN_READ_WRITE, CTW_GET_PARTITION_COUNT, CTW_READ_SERIAL_NUMBER, CTW_GET_PARTITION_ENTRY,
  CTW_GET_PARTITION_LIST, CTW_GET_DISK_PARTITIONS, CTW_ZERO_PARTITION_ENTRY, CTW_READ_MBR, CTW_READ_CONFIG_AGE,
  CTW_WRITE_CONFIG_AGE, CTW_CONFIG_SINGLE_PRIMARY, CTW_RECONFIG, CTW_CONTAINER_EXISTS, CTW_GET_SCSI_METHOD,
  CTW_GET_SLICE_COUNT, CTW_GET_SLICE_SIZE, CTW_GET_SLICE_INFO, CTW_GET_SLICE_FROM_DEVT, CTW_READ_LAST_DRIVE,
  CTW_GET_CONTAINER_COUNT, CTW_TRACE_STOP, CTW_CLEAR_VALID_DUMP_FLAG, CTW_TRACE_START, CTW_STOP_DUMPS,
  CTW_FORCE_CORE_DUMP, CTW_GET_CORE_SIZE, CTW_GET_OEM_ID, CTW_READ_USER_FLAGS, CTW_WRITE_USER_FLAGS,
  CTW_MAKE_SNAPSHOT, CTW_REMOVE_SNAPSHOT, CTW_GET_SNAPSHOT_INFO, CTW_GET_CONTAINER_INFO, CTW_OLD_CONTAINER_INFO,
  CTW_WRITE_MBR, CTW_MOVE_CONTAINER, CTW_DESTROY_CONTAINER, CTW_ADD_LEVEL, CTW_MIRROR_DELAY, CTW_GET_DELAY,
  CTW_ZERO_CONTAINER_SPACE, CTW_ZERO_CONTAINER_SPACE_ALL, CTW_VOLUME_ADD, CTW_VOLUME_ADD2, CTW_GEN_MIRROR2,
  CTW_GEN_MIRROR, CTW_MIRROR_STATUS, CTW_ASSIGN_FAILOVER, CTW_CLEAR_FAILOVER, CTW_CLEAR_FAILOVER2,
  CTW_GET_FAILOVER_DATA, CTW_READ_DATA, CTW_UNMIRROR, CTW_SPLIT, CTW_SPLIT2, CTW_SPLIT_BROKEN, CTW_SPLIT_BROKEN2,
  CTW_MAKE_READ_ONLY, CTW_MAKE_READ_WRITE, CTW_PROMOTE, CTW_SCRUB, CTW_SCRUB2, CTW_SCRUB_NOFIX, CTW_SCRUB2_NOFIX,
  CTW_FLUSH, CTW_RESTART_MORPH, CTW_LOCK_DRAINIO, CTW_CONTAINER_OFFLINE, CTW_COPY, CTW_ABORT_MIRROR_COMMAND,
  CTW_WRITE_LAST_DRIVE, CTW_LOCK_CONTAINER, CTW_UNLOCK_CONTAINER, CTW_PAUSE_IO, CTW_RELEASE_IO,
  CTW_GET_CONTAINER_OPTIONS, CTW_GET_MISC_STATUS,
  // Settings and single facts.
  CTW_SET_ADAPTER_PARAM, CTW_GET_ADAPTER_PARAM, CTW_GET_NV_PARAM_SIZE, CTW_GET_COMMON_PARAM_SIZE,
  CTW_GET_PLATFORM_PARAM_SIZE, CTW_GET_PARAM_INFO, CTW_GET_NV_PARAM, CTW_SET_NV_PARAM, CTW_GET_NVRAM,
  CTW_GET_NVLOG_INFO, CTW_GET_NVLOG_ENTRY, CTW_SET_CACHE_SIZE, CTW_CACHE_SET, CTW_CACHE_STAT, CTW_FLUSH_CACHE,
  CTW_TOSS_CACHE, CTW_WRITE_NAME, CTW_READ_NAME, CTW_ENABLE_RAID5, CTW_GET_MEMORY, CTW_GET_PROFILE_STRUCT,
  CTW_SET_SERIAL_NUMBER, CTW_RESET_SERIAL_NUMBER, CTW_GET_CONTAINER_UID, CTW_PARTITION_TO_UID,
  CTW_SET_FAILOVER_OPTION, CTW_GET_FAILOVER_OPTION, CTW_SET_COMMAND_173, CTW_QUERY_COMMAND_174,
  CTW_QUERY_COMMAND_175, CTW_COMMAND_176, CTW_COMMAND_177, CTW_GET_OPTION_BLOCK, CTW_SET_OPTION_BLOCK,
  CTW_PANIC_ON_TAKE_A_BREAK, CTW_GET_PPI_HEADER, CTW_GET_PPI_TABLE, CTW_SET_DEAD,
  CTW_COUNT
};

constexpr int kCtSuccessMax = 2;
constexpr int kCtFailureMax = 12;

struct CtWrapperRow {
  CtWrapper id;
  const char* name;
  uint32_t code;
  CtJudge judge;
  CtList<CtSuccess, kCtSuccessMax> success;
  CtList<CtFailure, kCtFailureMax> failures;
  QBX_STATUS otherwise;  // any other CT status (Expect), or a failed send (Map)
  CtOnFailure onFailure;
  CtOnSend onSend;
  uint32_t limit;        // partitions the command may add; checked first
};

// The table, indexed by CtWrapper.
const CtWrapperRow& CT_WrapperRow(CtWrapper id);

// One command's parameters and data, and the reply's parameters after it.
struct CtCall {
  uint32_t p[3] = {0, 0, 0};
  const void* in = nullptr;
  uint32_t inSize = 0;
  void* out = nullptr;
  uint32_t outSize = 0;
  uint32_t limit = 0;  // with a row limit of 0: the partitions this call may add
};

// Sends the row's command and judges the reply as the row says: 1 on
// success; a mapped failure or a failed send is thrown or returned as the
// row says. Answer rows leave the answer in call.p[0].
QBX_STATUS CT_RunWrapper(QBXAPI_CONTEXT* context, const CtWrapperRow& row, CtCall& call);

// ---- the wrappers; "throws" marks the ones whose failures are thrown ----

// Once per read-write context.
void CT_OpenReadWrite(QBXAPI_CONTEXT* context);
uint32_t CT_GetPartitionCount(QBXAPI_CONTEXT* context);
QBX_STATUS CT_ReadSerialNumber(QBXAPI_CONTEXT* context, uint8_t out[8]);
// Throws 39 unless the adapter answers the record.
void CT_GetPartitionEntry(QBXAPI_CONTEXT* context, uint32_t index, uint8_t out[196]);
void CT_GetPartitionList(QBXAPI_CONTEXT* context, void* out, uint32_t count);
void CT_GetDiskPartitions(QBXAPI_CONTEXT* context, uint32_t slice, void* out, uint32_t count);
QBX_STATUS CT_ZeroPartitionEntry(QBXAPI_CONTEXT* context, uint32_t partition);
// The 28-byte partition-table header of a slice: word 0 the signature,
// word 1 the number of partitions on the disk.
constexpr uint32_t kCtMbrBytes = 28;
constexpr uint32_t kCtMbrSignature = 0x21956;
bool CT_ReadMbr(QBXAPI_CONTEXT* context, uint32_t slice, uint8_t out[kCtMbrBytes]);
// 2 the header cannot be read, 1 it carries the signature, 0 it does not.
uint32_t CT_CheckMbrSignature(QBXAPI_CONTEXT* context, uint32_t slice);
uint32_t CT_ReadConfigAge(QBXAPI_CONTEXT* context);
void CT_GetConfigAge(QBXAPI_CONTEXT* context, uint32_t* age);
QBX_STATUS CT_WriteConfigAge(QBXAPI_CONTEXT* context, uint32_t age);
void CT_ConfigSinglePrimary(QBXAPI_CONTEXT* context, uint32_t containerNumber);
void CT_Reconfig(QBXAPI_CONTEXT* context, uint32_t value);
uint32_t CT_ContainerExists(QBXAPI_CONTEXT* context, uint32_t containerNumber);
uint32_t CT_GetScsiMethod(QBXAPI_CONTEXT* context);
uint32_t CT_GetSliceCount(QBXAPI_CONTEXT* context);
int32_t CT_GetSliceSize(QBXAPI_CONTEXT* context, uint32_t slice, uint32_t* p1, uint32_t* p2);
// The 32-byte slice information: word 6 the size in sectors, word 3 the
// device id, word 5 the slice type (6 a disk that holds partitions; 3 and
// 7 are states the device information reports).
constexpr uint32_t kCtSliceInfoBytes = 32;
struct CtSliceInfo {
  uint32_t w[8];
};
CtSliceInfo CT_GetSliceInfoRecord(QBXAPI_CONTEXT* context, uint32_t slice);
// The outs are reply words 6, 7, 1, 3 and, when given, 2 and 5.
void CT_GetSliceInfo(QBXAPI_CONTEXT* context, uint32_t slice, uint32_t* w6, uint32_t* w7, uint32_t* w1, uint32_t* w3,
                     uint32_t* w2, uint32_t* w5);
// The slice of a packed device id; -1 (or thrown: its status, 12 no slice).
int32_t CT_GetSliceFromDevt(QBXAPI_CONTEXT* context, uint32_t packedId, bool throwOnFailure, uint32_t* matchFlag);
uint32_t CT_ReadLastDrive(QBXAPI_CONTEXT* context);
uint32_t CT_GetContainerCount(QBXAPI_CONTEXT* context, uint32_t* param1, uint32_t* param2);
uint32_t CT_TraceStop(QBXAPI_CONTEXT* context, uint8_t buffer[16]);
void CT_ClearValidDumpFlag(QBXAPI_CONTEXT* context);
void CT_TraceStart(QBXAPI_CONTEXT* context, uint32_t value);
void CT_StopDumps(QBXAPI_CONTEXT* context);
void CT_ForceCoreDump(QBXAPI_CONTEXT* context);
uint32_t CT_GetCoreSize(QBXAPI_CONTEXT* context);
// The OEM id through the word; on failure the word is 0 and the status thrown.
void CT_GetOemId(QBXAPI_CONTEXT* context, uint32_t* oemId);
void CT_ReadUserFlags(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint16_t* flags);
void CT_WriteUserFlags(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint16_t flags);
void CT_SetUserFlag2(QBXAPI_CONTEXT* context, uint32_t containerNumber);
void CT_SetUserFlag4(QBXAPI_CONTEXT* context, uint32_t containerNumber);
void CT_MakeSnapshot(QBXAPI_CONTEXT* context, const uint32_t values[6]);
void CT_RemoveSnapshot(QBXAPI_CONTEXT* context, uint32_t containerNumber);
void CT_GetSnapshotInfo(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint8_t out[68]);
// The 840-byte container information; older adapters answer the 452-byte
// form, widened here. True when a record came back (see the .cpp).
constexpr uint32_t kCtContainerInfoBytes = 840;
constexpr uint32_t kCtOldContainerInfoBytes = 452;
bool CT_GetContainerInfo(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint8_t record[kCtContainerInfoBytes],
                         uint32_t* ctStatus);
QBX_STATUS CT_WriteMbr(QBXAPI_CONTEXT* context, uint32_t device, uint32_t value);
void CT_MoveContainer(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint32_t value);
void CT_DestroyContainer(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint32_t value, bool flag);
void CT_AddLevel(QBXAPI_CONTEXT* context, uint32_t containerNumber);
void CT_MirrorDelay(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint32_t value);
void CT_GetDelay(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint32_t* delay);
void CT_ZeroContainerSpace(QBXAPI_CONTEXT* context, uint32_t containerNumber, bool report);
void CT_ZeroContainerSpaceAll(QBXAPI_CONTEXT* context, uint32_t containerNumber);
void CT_VolumeAdd(QBXAPI_CONTEXT* context, uint32_t p0, uint32_t p1, uint32_t p2);
void CT_VolumeAdd2(QBXAPI_CONTEXT* context, uint32_t p0, uint32_t p1);
constexpr uint32_t kCtGenMirror2Bytes = 136;
void CT_GenMirror2(QBXAPI_CONTEXT* context, const uint8_t record[kCtGenMirror2Bytes]);
void CT_GenMirror(QBXAPI_CONTEXT* context, uint32_t p0, uint32_t p1);
void CT_MirrorStatus(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint8_t out[44]);
// Container 99 stands for the global spares; 100 in a clear selects CT 197.
constexpr uint32_t kCtGlobalSpares = 99;
constexpr uint32_t kCtClearSecondForm = 100;
constexpr uint32_t kCtFailoverListBytes = 260;
void CT_AssignFailover(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint32_t slice);
void CT_ClearFailover(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint32_t slice);
void CT_GetFailoverData(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint8_t list[kCtFailoverListBytes]);
// True when read; a failure is noted and gives false, never thrown.
bool CT_ReadData(QBXAPI_CONTEXT* context, uint32_t p0, uint32_t p1, void* out, uint32_t bytes);
uint32_t CT_CountSignatureBlocks(QBXAPI_CONTEXT* context, uint32_t p0);
void CT_Unmirror(QBXAPI_CONTEXT* context, uint32_t containerNumber);
constexpr uint32_t CT_DefaultSerialNumber = 0x12345689;
void CT_Split(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint32_t value);
void CT_Split2(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint32_t value);
void CT_SplitBroken(QBXAPI_CONTEXT* context, uint32_t containerNumber);
void CT_SplitBroken2(QBXAPI_CONTEXT* context, uint32_t containerNumber);
void CT_MakeReadOnly(QBXAPI_CONTEXT* context, uint32_t containerNumber);
void CT_MakeReadWrite(QBXAPI_CONTEXT* context, uint32_t containerNumber);
void CT_Promote(QBXAPI_CONTEXT* context, uint32_t containerNumber);
void CT_Scrub(QBXAPI_CONTEXT* context, uint32_t containerNumber);
void CT_Scrub2(QBXAPI_CONTEXT* context, uint32_t containerNumber);
void CT_ScrubNoFix(QBXAPI_CONTEXT* context, uint32_t containerNumber);
void CT_Scrub2NoFix(QBXAPI_CONTEXT* context, uint32_t containerNumber);
void CT_Flush(QBXAPI_CONTEXT* context, uint32_t containerNumber);
void CT_RestartMorph(QBXAPI_CONTEXT* context, uint32_t containerNumber);
void CT_LockDrainIo(QBXAPI_CONTEXT* context, uint32_t containerNumber);
void CT_ContainerOffline(QBXAPI_CONTEXT* context, uint32_t containerNumber);
void CT_Copy(QBXAPI_CONTEXT* context, uint32_t p0, uint32_t p1);
uint32_t CT_AbortMirrorCommand(QBXAPI_CONTEXT* context, uint32_t containerNumber);
QBX_STATUS CT_WriteLastDrive(QBXAPI_CONTEXT* context, uint32_t value);
void CT_LockContainer(QBXAPI_CONTEXT* context, uint32_t containerNumber);
void CT_UnlockContainer(QBXAPI_CONTEXT* context, uint32_t containerNumber);
void CT_PauseIo(QBXAPI_CONTEXT* context, uint32_t timeoutSeconds, uint32_t value1, uint32_t noRescan);
void CT_ReleaseIo(QBXAPI_CONTEXT* context);
// Answer of a release that left the adapter paused.
constexpr QBX_STATUS kQbxStsReleaseFailed = 116;
void CT_GetContainerOptions(QBXAPI_CONTEXT* context, uint8_t out[288]);
void CT_GetMiscStatus(QBXAPI_CONTEXT* context, uint8_t out[40]);

// Adapter parameters: the two named lists and the non-volatile slots.
struct CtNvParam {
  uint32_t index;
  uint32_t value;
};
constexpr uint32_t kCtParamDescriptionBytes = 100;
constexpr uint32_t kCtParamNameChars = 120;
QBX_STATUS CT_SetAdapterParam(QBXAPI_CONTEXT* context, uint32_t index, uint32_t value);
QBX_STATUS CT_GetAdapterParam(QBXAPI_CONTEXT* context, uint32_t index, uint32_t* value);
uint32_t CT_GetNvParamSize(QBXAPI_CONTEXT* context);
uint32_t CT_GetCommonParamSize(QBXAPI_CONTEXT* context);
uint32_t CT_GetPlatformParamSize(QBXAPI_CONTEXT* context);
void CT_GetParamInfo(QBXAPI_CONTEXT* context, uint32_t index, uint8_t description[kCtParamDescriptionBytes],
                     char name[kCtParamNameChars + 1]);
void CT_GetNvParam(QBXAPI_CONTEXT* context, uint32_t slot, CtNvParam* out);
void CT_SetNvParam(QBXAPI_CONTEXT* context, uint32_t slot, const CtNvParam& param);
constexpr uint32_t kCtNvramBytes = 65536;
void CT_GetNvram(QBXAPI_CONTEXT* context, uint8_t* out);
// Number of log entries and the index of the oldest, kept process-wide.
QBX_STATUS CT_GetNvLogInfo(QBXAPI_CONTEXT* context);
void CT_GetNvLogCounters(uint32_t* entries, uint32_t* oldest);
constexpr uint32_t kCtNvLogEntryBytes = 101;
constexpr uint32_t kCtNvLogShortEntryBytes = 61;
void CT_GetNvLogEntry(QBXAPI_CONTEXT* context, uint32_t index, char* text, uint32_t bytes);
QBX_STATUS CT_SetCacheSize(QBXAPI_CONTEXT* context, uint32_t value, uint32_t* p1);
constexpr uint32_t kCtCacheOptionBytes = 28;
QBX_STATUS CT_CacheSet(QBXAPI_CONTEXT* context, const uint8_t options[kCtCacheOptionBytes]);
QBX_STATUS CT_CacheStat(QBXAPI_CONTEXT* context, uint32_t selector, uint32_t* p1, void* out, uint32_t bytes);
QBX_STATUS CT_FlushCache(QBXAPI_CONTEXT* context, uint32_t containerNumber);
QBX_STATUS CT_TossCache(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint32_t* word);
constexpr uint32_t kCtNameBytes = 16;
QBX_STATUS CT_WriteName(QBXAPI_CONTEXT* context, uint32_t containerNumber, const char name[kCtNameBytes]);
QBX_STATUS CT_ReadName(QBXAPI_CONTEXT* context, uint32_t containerNumber, char name[kCtNameBytes]);
QBX_STATUS CT_EnableRaid5(QBXAPI_CONTEXT* context, uint32_t value);
QBX_STATUS CT_GetMemory(QBXAPI_CONTEXT* context, uint32_t address, void* out, uint32_t bytes);
QBX_STATUS CT_GetProfileStruct(QBXAPI_CONTEXT* context, uint8_t out[24]);
QBX_STATUS CT_SetSerialNumber(QBXAPI_CONTEXT* context, const uint32_t words[2]);
QBX_STATUS CT_ResetSerialNumber(QBXAPI_CONTEXT* context, uint32_t words[2]);
// By API handle: 11 without a context or when the adapter knows no such
// container; a failed send is returned.
QBX_STATUS CT_GetContainerUid(uint32_t handle, uint32_t containerNumber, uint32_t* uniqueId);
// The unique id of a partition's container level (0 primary, 1 secondary)
// from its 196-byte firmware record; the send's status.
QBX_STATUS CT_PartitionToUid(QBXAPI_CONTEXT* context, uint32_t level, const void* record, uint32_t* uniqueId);
void CT_SetFailoverOption(QBXAPI_CONTEXT* context, uint32_t value);
void CT_GetFailoverOption(QBXAPI_CONTEXT* context, uint32_t* value);
void CT_SetCommand173(QBXAPI_CONTEXT* context, uint32_t flag);
uint32_t CT_QueryCommand174(QBXAPI_CONTEXT* context, uint32_t value);
uint32_t CT_QueryCommand175(QBXAPI_CONTEXT* context);
QBX_STATUS CT_Command176(QBXAPI_CONTEXT* context, uint32_t* word);
QBX_STATUS CT_Command177(QBXAPI_CONTEXT* context);

// Option blocks: 8-byte values by code.
void CT_GetOptionBlock(QBXAPI_CONTEXT* context, uint32_t code, uint8_t out[8]);
QBX_STATUS CT_SetOptionBlock(QBXAPI_CONTEXT* context, uint32_t code, const uint8_t value[8]);
// Answer of an alarm the adapter could not set.
constexpr QBX_STATUS kQbxStsAlarmFailed = 604;

// Marks one partition of the adapter's table dead.
QBX_STATUS CT_SetDead(QBXAPI_CONTEXT* context, uint32_t partitionIndex);

// Debug breaks.
void CT_SendBreakFib(QBXAPI_CONTEXT* context);
void CT_PanicOnTakeABreak(QBXAPI_CONTEXT* context, uint32_t kind);
