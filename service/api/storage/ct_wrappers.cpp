// The named container-command wrappers, each a row of the wrapper table
// with its own parameters and data.
#include "storage/ct_wrappers.h"

#include <atomic>
#include <cstring>

#include "qbx_fib_transport.h"
#include "qbx_handles.h"
#include "storage/ct_storage.h"

namespace {

using namespace qbx;

constexpr QBX_STATUS kStsNoSlice = 12;
constexpr QBX_STATUS kStsNoSuchContainer = 11;
constexpr uint32_t kPresetSize = 226;     // p0 preset of the size queries
constexpr uint32_t kCtSliceNone = 0xFFFFFFFFu;
constexpr uint32_t kCtMbrRead = 132;
constexpr uint32_t kCtDataRead = 208;
constexpr uint32_t kSignatureBlockBytes = 512;
constexpr uint32_t kSignatureEntries = 64;
constexpr uint32_t kPartitionSignatureA = 0x92755;
constexpr uint32_t kPartitionSignatureB = 0x1FA11FA1;
constexpr uint32_t kUserFlag2 = 2, kUserFlag4 = 4;
constexpr char kBreakText[] = "Break Time!\n";

// Process-wide counters of the non-volatile log.
std::atomic<uint32_t> nvLogEntries{0};
std::atomic<uint32_t> nvLogOldest{0};

QBX_STATUS run(QBXAPI_CONTEXT* context, CtWrapper id, CtCall& call) {
  return CT_RunWrapper(context, CT_WrapperRow(id), call);
}

CtCall params(uint32_t p0, uint32_t p1 = 0, uint32_t p2 = 0) {
  CtCall call;
  call.p[0] = p0;
  call.p[1] = p1;
  call.p[2] = p2;
  return call;
}

CtCall withOut(CtCall call, void* out, uint32_t bytes) {
  call.out = out;
  call.outSize = bytes;
  return call;
}

CtCall withIn(CtCall call, const void* in, uint32_t bytes) {
  call.in = in;
  call.inSize = bytes;
  return call;
}

// Runs a row with the given parameters and answers the reply's p0.
uint32_t answerOf(QBXAPI_CONTEXT* context, CtWrapper id, CtCall call) {
  run(context, id, call);
  return call.p[0];
}

uint32_t word(const uint8_t* at) {
  uint32_t v;
  std::memcpy(&v, at, 4);
  return le32toh(v);
}

void setUserFlag(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint16_t bit) {
  uint16_t flags = 0;
  CT_ReadUserFlags(context, containerNumber, &flags);
  CT_WriteUserFlags(context, containerNumber, static_cast<uint16_t>(flags | bit));
}

}  // namespace

void CT_OpenReadWrite(QBXAPI_CONTEXT* context) {
  if (context->accessMode != QBX_ACC_READ_WRITE && context->accessMode != QBX_ACC_LL_READ_WRITE) return;
  if (context->openReadWriteSent != 0) return;
  CtCall call;
  QbxThrowIfFalse(run(context, CTW_OPEN_READ_WRITE, call) == QBX_STS_OK, QBX_STS_OK);
  context->openReadWriteSent = 1;
}

uint32_t CT_GetPartitionCount(QBXAPI_CONTEXT* context) { return answerOf(context, CTW_GET_PARTITION_COUNT, {}); }

QBX_STATUS CT_ReadSerialNumber(QBXAPI_CONTEXT* context, uint8_t out[8]) {
  CtCall call = withOut({}, out, 8);
  return run(context, CTW_READ_SERIAL_NUMBER, call);
}

void CT_GetPartitionEntry(QBXAPI_CONTEXT* context, uint32_t index, uint8_t out[196]) {
  uint8_t zero[kFirmwarePartitionBytes] = {};
  CtCall call = withOut(withIn(params(index), zero, sizeof zero), out, kFirmwarePartitionBytes);
  run(context, CTW_GET_PARTITION_ENTRY, call);
}

void CT_GetPartitionList(QBXAPI_CONTEXT* context, void* out, uint32_t count) {
  constexpr uint32_t kAllPartitions = 6;
  CtCall call = withOut(params(kAllPartitions), out, count * kFirmwarePartitionBytes);
  run(context, CTW_GET_PARTITION_LIST, call);
}

void CT_GetDiskPartitions(QBXAPI_CONTEXT* context, uint32_t slice, void* out, uint32_t count) {
  CtCall call = withOut(params(slice), out, count * kFirmwarePartitionBytes);
  run(context, CTW_GET_DISK_PARTITIONS, call);
}

QBX_STATUS CT_ZeroPartitionEntry(QBXAPI_CONTEXT* context, uint32_t partition) {
  CtCall call = params(partition);
  return run(context, CTW_ZERO_PARTITION_ENTRY, call);
}

bool CT_ReadMbr(QBXAPI_CONTEXT* context, uint32_t slice, uint8_t out[kCtMbrBytes]) {
  std::memset(out, 0, kCtMbrBytes);
  return answerOf(context, CTW_READ_MBR, withOut(params(slice), out, kCtMbrBytes)) == kCtMbrRead;
}

uint32_t CT_CheckMbrSignature(QBXAPI_CONTEXT* context, uint32_t slice) {
  uint8_t mbr[kCtMbrBytes];
  if (!CT_ReadMbr(context, slice, mbr)) return 2;
  return word(mbr) == kCtMbrSignature ? 1 : 0;
}

uint32_t CT_ReadConfigAge(QBXAPI_CONTEXT* context) { return answerOf(context, CTW_READ_CONFIG_AGE, {}); }
void CT_GetConfigAge(QBXAPI_CONTEXT* context, uint32_t* age) { *age = CT_ReadConfigAge(context); }

QBX_STATUS CT_WriteConfigAge(QBXAPI_CONTEXT* context, uint32_t age) {
  CtCall call = params(age);
  return run(context, CTW_WRITE_CONFIG_AGE, call);
}

void CT_ConfigSinglePrimary(QBXAPI_CONTEXT* context, uint32_t containerNumber) {
  CtCall call = params(containerNumber);
  run(context, CTW_CONFIG_SINGLE_PRIMARY, call);
}

void CT_Reconfig(QBXAPI_CONTEXT* context, uint32_t value) {
  CtCall call = params(value);
  run(context, CTW_RECONFIG, call);
}

uint32_t CT_ContainerExists(QBXAPI_CONTEXT* context, uint32_t containerNumber) {
  CtCall call = params(containerNumber);
  return run(context, CTW_CONTAINER_EXISTS, call) == QBX_STS_OK ? call.p[0] : 0;
}

uint32_t CT_GetScsiMethod(QBXAPI_CONTEXT* context) { return answerOf(context, CTW_GET_SCSI_METHOD, {}); }
uint32_t CT_GetSliceCount(QBXAPI_CONTEXT* context) { return answerOf(context, CTW_GET_SLICE_COUNT, {}); }

int32_t CT_GetSliceSize(QBXAPI_CONTEXT* context, uint32_t slice, uint32_t* p1, uint32_t* p2) {
  CtCall call = params(slice);
  if (run(context, CTW_GET_SLICE_SIZE, call) != QBX_STS_OK) return -1;
  if (p1 != nullptr) *p1 = call.p[1];
  if (p2 != nullptr) *p2 = call.p[2];
  return static_cast<int32_t>(call.p[0]);
}

CtSliceInfo CT_GetSliceInfoRecord(QBXAPI_CONTEXT* context, uint32_t slice) {
  uint8_t reply[kCtSliceInfoBytes] = {};
  answerOf(context, CTW_GET_SLICE_INFO, withOut(params(slice), reply, sizeof reply));
  CtSliceInfo info;
  for (uint32_t i = 0; i < 8; ++i) info.w[i] = word(reply + 4 * i);
  return info;
}

void CT_GetSliceInfo(QBXAPI_CONTEXT* context, uint32_t slice, uint32_t* w6, uint32_t* w7, uint32_t* w1, uint32_t* w3,
                     uint32_t* w2, uint32_t* w5) {
  CtSliceInfo info = CT_GetSliceInfoRecord(context, slice);
  uint32_t* const outs[] = {w6, w7, w1, w3, w2, w5};
  const uint32_t words[] = {6, 7, 1, 3, 2, 5};
  for (int i = 0; i < 6; ++i) {
    if (outs[i] != nullptr) *outs[i] = info.w[words[i]];
  }
}

int32_t CT_GetSliceFromDevt(QBXAPI_CONTEXT* context, uint32_t packedId, bool throwOnFailure, uint32_t* matchFlag) {
  if (matchFlag != nullptr) *matchFlag = 0;
  uint8_t reply[32] = {};
  CtCall call = withOut(params(packedId), reply, sizeof reply);
  QBX_STATUS status = run(context, CTW_GET_SLICE_FROM_DEVT, call);
  if (status != QBX_STS_OK) {
    if (throwOnFailure) QbxThrow("CT_GetSliceFromDevt", status);
    return -1;
  }
  if (call.p[0] == kCtSliceNone) {
    if (throwOnFailure) QbxThrow("CT_GetSliceFromDevt", kStsNoSlice);
    return -1;
  }
  if (matchFlag != nullptr && word(reply + 8) == context->adapterId() && word(reply + 12) == packedId) {
    *matchFlag = word(reply + 20) == 7 ? 1 : 0;
  }
  return static_cast<int32_t>(call.p[0]);
}

uint32_t CT_ReadLastDrive(QBXAPI_CONTEXT* context) { return answerOf(context, CTW_READ_LAST_DRIVE, {}); }

uint32_t CT_GetContainerCount(QBXAPI_CONTEXT* context, uint32_t* param1, uint32_t* param2) {
  CtCall call = params(0, param1 != nullptr ? *param1 : 0, param2 != nullptr ? *param2 : 0);
  run(context, CTW_GET_CONTAINER_COUNT, call);
  if (param1 != nullptr) *param1 = call.p[1];
  if (param2 != nullptr) *param2 = call.p[2];
  return call.p[0];
}

uint32_t CT_TraceStop(QBXAPI_CONTEXT* context, uint8_t buffer[16]) {
  return answerOf(context, CTW_TRACE_STOP, withOut(withIn({}, buffer, 16), buffer, 16));
}

void CT_ClearValidDumpFlag(QBXAPI_CONTEXT* context) { answerOf(context, CTW_CLEAR_VALID_DUMP_FLAG, {}); }

void CT_TraceStart(QBXAPI_CONTEXT* context, uint32_t value) {
  CtCall call = params(value, 0);
  run(context, CTW_TRACE_START, call);
}

void CT_StopDumps(QBXAPI_CONTEXT* context) {
  CtCall call;
  run(context, CTW_STOP_DUMPS, call);
}

void CT_ForceCoreDump(QBXAPI_CONTEXT* context) {
  CtCall call = params(0);
  run(context, CTW_FORCE_CORE_DUMP, call);
}

uint32_t CT_GetCoreSize(QBXAPI_CONTEXT* context) {
  uint32_t size = answerOf(context, CTW_GET_CORE_SIZE, params(0));
  return ((size & 0xFFFF0000u) + 0x10000u) / 512;
}

void CT_GetOemId(QBXAPI_CONTEXT* context, uint32_t* oemId) {
  CtCall call = params(*oemId);
  QBX_STATUS status = QbxCatchStatus([&] { return run(context, CTW_GET_OEM_ID, call); });
  if (status != QBX_STS_OK) {
    *oemId = 0;
    QbxThrow("CT_GetOemId", status);
  }
  *oemId = call.p[0];
}

void CT_ReadUserFlags(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint16_t* flags) {
  CtCall call = params(containerNumber);
  run(context, CTW_READ_USER_FLAGS, call);
  *flags = static_cast<uint16_t>(call.p[1] & 0xFFFF);
}

void CT_WriteUserFlags(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint16_t flags) {
  CtCall call = params(containerNumber, flags);
  run(context, CTW_WRITE_USER_FLAGS, call);
}

void CT_SetUserFlag2(QBXAPI_CONTEXT* context, uint32_t containerNumber) {
  setUserFlag(context, containerNumber, kUserFlag2);
}
void CT_SetUserFlag4(QBXAPI_CONTEXT* context, uint32_t containerNumber) {
  setUserFlag(context, containerNumber, kUserFlag4);
}

void CT_MakeSnapshot(QBXAPI_CONTEXT* context, const uint32_t values[6]) {
  // {first, second, third, fifth, fourth, serial}, then 16 zero bytes.
  uint32_t record[10] = {values[0], values[1], values[2], values[4], values[3],
                         values[5] != 0 ? values[5] : CT_DefaultSerialNumber};
  for (uint32_t& w : record) w = htole32(w);
  CtCall call = withIn({}, record, sizeof record);
  run(context, CTW_MAKE_SNAPSHOT, call);
}

void CT_RemoveSnapshot(QBXAPI_CONTEXT* context, uint32_t containerNumber) {
  CtCall call = params(containerNumber);
  run(context, CTW_REMOVE_SNAPSHOT, call);
}

void CT_GetSnapshotInfo(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint8_t out[68]) {
  CtCall call = withOut(params(containerNumber), out, 68);
  run(context, CTW_GET_SNAPSHOT_INFO, call);
}

namespace {

// The 840-byte record from the 452-byte one of older adapters.
void widenContainerInfo(const uint8_t* old, uint8_t* record) {
  struct Range {
    uint32_t to, from, bytes;
  };
  static constexpr Range kRanges[] = {{0, 0, 4}, {4, 4, 4}, {12, 8, 4}, {16, 140, 4}, {20, 12, 128}, {532, 144, 308}};
  std::memset(record, 0, kCtContainerInfoBytes);
  for (const Range& r : kRanges) std::memcpy(record + r.to, old + r.from, r.bytes);
}

QBX_STATUS containerInfoSent(QBXAPI_CONTEXT* context, CtWrapper id, uint32_t containerNumber, uint8_t* out,
                             uint32_t bytes, uint32_t* ctStatus) {
  CtCall call = withOut(params(containerNumber), out, bytes);
  QBX_STATUS status = run(context, id, call);
  if (status == QBX_STS_OK && ctStatus != nullptr) *ctStatus = call.p[0];
  return status;
}

}  // namespace

bool CT_GetContainerInfo(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint8_t record[kCtContainerInfoBytes],
                         uint32_t* ctStatus) {
  constexpr QBX_STATUS kStsUnknownCommand = 37;
  uint32_t ct = 0;
  QBX_STATUS status =
      containerInfoSent(context, CTW_GET_CONTAINER_INFO, containerNumber, record, kCtContainerInfoBytes, &ct);
  if (status == kStsUnknownCommand) {
    uint8_t old[kCtOldContainerInfoBytes] = {};
    status = containerInfoSent(context, CTW_OLD_CONTAINER_INFO, containerNumber, old, sizeof old, &ct);
    if (status == kStsUnknownCommand) return false;
    if (status == QBX_STS_OK) widenContainerInfo(old, record);
  }
  if (status != QBX_STS_OK) QbxThrow("CT_GetContainerInfo", status);
  if (ctStatus != nullptr) *ctStatus = ct;
  return word(record) != 0 || ct == 5 || ct == 6;
}

QBX_STATUS CT_WriteMbr(QBXAPI_CONTEXT* context, uint32_t device, uint32_t value) {
  CtCall call = params(device, 0, value);
  return run(context, CTW_WRITE_MBR, call);
}

void CT_MoveContainer(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint32_t value) {
  CtCall call = params(containerNumber, value);
  run(context, CTW_MOVE_CONTAINER, call);
}

void CT_DestroyContainer(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint32_t value, bool flag) {
  CtCall call = params(containerNumber, value, flag ? 2 : 0);
  run(context, CTW_DESTROY_CONTAINER, call);
}

void CT_AddLevel(QBXAPI_CONTEXT* context, uint32_t containerNumber) {
  CtCall call = params(containerNumber);
  run(context, CTW_ADD_LEVEL, call);
}

void CT_MirrorDelay(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint32_t value) {
  CtCall call = params(containerNumber, value);
  run(context, CTW_MIRROR_DELAY, call);
}

void CT_GetDelay(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint32_t* delay) {
  CtCall call = params(containerNumber);
  run(context, CTW_GET_DELAY, call);
  *delay = call.p[1];
}

void CT_ZeroContainerSpace(QBXAPI_CONTEXT* context, uint32_t containerNumber, bool report) {
  constexpr uint32_t kZeroPart = 64;
  CtCall call = params(containerNumber, kZeroPart);
  run(context, CTW_ZERO_CONTAINER_SPACE, call);
  if (report) QbxPostConfigReport(*context, containerNumber);
}

void CT_ZeroContainerSpaceAll(QBXAPI_CONTEXT* context, uint32_t containerNumber) {
  CtCall call = params(containerNumber, 0xFFFFFFFFu);
  run(context, CTW_ZERO_CONTAINER_SPACE_ALL, call);
  QbxPostConfigReport(*context, containerNumber);
}

void CT_VolumeAdd(QBXAPI_CONTEXT* context, uint32_t p0, uint32_t p1, uint32_t p2) {
  CtCall call = params(p0, p1, p2);
  run(context, CTW_VOLUME_ADD, call);
}

void CT_VolumeAdd2(QBXAPI_CONTEXT* context, uint32_t p0, uint32_t p1) {
  CtCall call = params(p0, p1);
  run(context, CTW_VOLUME_ADD2, call);
}

void CT_GenMirror2(QBXAPI_CONTEXT* context, const uint8_t record[kCtGenMirror2Bytes]) {
  CtCall call = withIn({}, record, kCtGenMirror2Bytes);
  uint16_t members;
  std::memcpy(&members, record + 2, sizeof members);
  call.limit = le16toh(members);
  run(context, CTW_GEN_MIRROR2, call);
}

void CT_GenMirror(QBXAPI_CONTEXT* context, uint32_t p0, uint32_t p1) {
  CtCall call = params(p0, p1);
  run(context, CTW_GEN_MIRROR, call);
}

void CT_MirrorStatus(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint8_t out[44]) {
  CtCall call = withOut(params(containerNumber), out, 44);
  run(context, CTW_MIRROR_STATUS, call);
}

void CT_AssignFailover(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint32_t slice) {
  CtCall call = params(containerNumber, slice, containerNumber == kCtGlobalSpares ? 0 : 2);
  run(context, CTW_ASSIGN_FAILOVER, call);
}

void CT_ClearFailover(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint32_t slice) {
  if (containerNumber == kCtClearSecondForm) {
    CtCall call = params(slice);
    run(context, CTW_CLEAR_FAILOVER2, call);
    return;
  }
  CtCall call = params(containerNumber, slice, containerNumber == kCtGlobalSpares ? 0 : 2);
  run(context, CTW_CLEAR_FAILOVER, call);
}

void CT_GetFailoverData(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint8_t list[kCtFailoverListBytes]) {
  CtCall call = withOut(params(containerNumber, containerNumber == kCtGlobalSpares ? 0 : 2), list,
                        kCtFailoverListBytes);
  run(context, CTW_GET_FAILOVER_DATA, call);
}

bool CT_ReadData(QBXAPI_CONTEXT* context, uint32_t p0, uint32_t p1, void* out, uint32_t bytes) {
  CtCall call = withOut(params(p0, p1), out, bytes);
  if (run(context, CTW_READ_DATA, call) != QBX_STS_OK) return false;
  if (call.p[0] == kCtDataRead) return true;
  QbxCtStatusNote(call.p[0]);
  return false;
}

uint32_t CT_CountSignatureBlocks(QBXAPI_CONTEXT* context, uint32_t p0) {
  constexpr uint32_t kSignatureBlock = 2;
  uint8_t block[kSignatureBlockBytes];
  if (!CT_ReadData(context, p0, kSignatureBlock, block, sizeof block)) return 0;
  uint32_t count = 0;
  for (uint32_t i = 0; i < kSignatureEntries; ++i) {
    uint32_t first = word(block + 8 * i);
    if (first == kPartitionSignatureA || first == kPartitionSignatureB) ++count;
  }
  return count;
}

void CT_Unmirror(QBXAPI_CONTEXT* context, uint32_t containerNumber) {
  CtCall call = params(containerNumber);
  run(context, CTW_UNMIRROR, call);
}

void CT_Split(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint32_t value) {
  CtCall call = params(containerNumber, value, CT_DefaultSerialNumber);
  run(context, CTW_SPLIT, call);
}

void CT_Split2(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint32_t value) {
  CtCall call = params(containerNumber, value, CT_DefaultSerialNumber);
  run(context, CTW_SPLIT2, call);
}

void CT_SplitBroken(QBXAPI_CONTEXT* context, uint32_t containerNumber) {
  CtCall call = params(containerNumber, 0);
  run(context, CTW_SPLIT_BROKEN, call);
}

void CT_SplitBroken2(QBXAPI_CONTEXT* context, uint32_t containerNumber) {
  CtCall call = params(containerNumber, 0);
  run(context, CTW_SPLIT_BROKEN2, call);
}

namespace {
// Wrappers that send only a container number.
void onContainer(QBXAPI_CONTEXT* context, CtWrapper id, uint32_t containerNumber) {
  CtCall call = params(containerNumber);
  run(context, id, call);
}
}  // namespace

void CT_MakeReadOnly(QBXAPI_CONTEXT* context, uint32_t n) { onContainer(context, CTW_MAKE_READ_ONLY, n); }
void CT_MakeReadWrite(QBXAPI_CONTEXT* context, uint32_t n) { onContainer(context, CTW_MAKE_READ_WRITE, n); }
void CT_Promote(QBXAPI_CONTEXT* context, uint32_t n) { onContainer(context, CTW_PROMOTE, n); }
void CT_Scrub(QBXAPI_CONTEXT* context, uint32_t n) { onContainer(context, CTW_SCRUB, n); }
void CT_Scrub2(QBXAPI_CONTEXT* context, uint32_t n) { onContainer(context, CTW_SCRUB2, n); }
void CT_ScrubNoFix(QBXAPI_CONTEXT* context, uint32_t n) { onContainer(context, CTW_SCRUB_NOFIX, n); }
void CT_Scrub2NoFix(QBXAPI_CONTEXT* context, uint32_t n) { onContainer(context, CTW_SCRUB2_NOFIX, n); }
void CT_Flush(QBXAPI_CONTEXT* context, uint32_t n) { onContainer(context, CTW_FLUSH, n); }
void CT_RestartMorph(QBXAPI_CONTEXT* context, uint32_t n) { onContainer(context, CTW_RESTART_MORPH, n); }
void CT_LockDrainIo(QBXAPI_CONTEXT* context, uint32_t n) { onContainer(context, CTW_LOCK_DRAINIO, n); }
void CT_ContainerOffline(QBXAPI_CONTEXT* context, uint32_t n) { onContainer(context, CTW_CONTAINER_OFFLINE, n); }
void CT_LockContainer(QBXAPI_CONTEXT* context, uint32_t n) { onContainer(context, CTW_LOCK_CONTAINER, n); }
void CT_UnlockContainer(QBXAPI_CONTEXT* context, uint32_t n) { onContainer(context, CTW_UNLOCK_CONTAINER, n); }

void CT_Copy(QBXAPI_CONTEXT* context, uint32_t p0, uint32_t p1) {
  CtCall call = params(p0, p1);
  run(context, CTW_COPY, call);
}

uint32_t CT_AbortMirrorCommand(QBXAPI_CONTEXT* context, uint32_t containerNumber) {
  return answerOf(context, CTW_ABORT_MIRROR_COMMAND, params(containerNumber));
}

QBX_STATUS CT_WriteLastDrive(QBXAPI_CONTEXT* context, uint32_t value) {
  CtCall call = params(value);
  return run(context, CTW_WRITE_LAST_DRIVE, call);
}

void CT_PauseIo(QBXAPI_CONTEXT* context, uint32_t timeoutSeconds, uint32_t value1, uint32_t noRescan) {
  CtCall call = params(timeoutSeconds, value1, noRescan);
  run(context, CTW_PAUSE_IO, call);
}

void CT_ReleaseIo(QBXAPI_CONTEXT* context) {
  CtCall call;
  run(context, CTW_RELEASE_IO, call);
}

void CT_GetContainerOptions(QBXAPI_CONTEXT* context, uint8_t out[288]) {
  CtCall call = withOut({}, out, 288);
  run(context, CTW_GET_CONTAINER_OPTIONS, call);
}

void CT_GetMiscStatus(QBXAPI_CONTEXT* context, uint8_t out[40]) {
  CtCall call = withOut({}, out, 40);
  run(context, CTW_GET_MISC_STATUS, call);
}

// ---- settings and single facts ----

QBX_STATUS CT_SetAdapterParam(QBXAPI_CONTEXT* context, uint32_t index, uint32_t value) {
  CtCall call = params(index, value);
  return run(context, CTW_SET_ADAPTER_PARAM, call);
}

QBX_STATUS CT_GetAdapterParam(QBXAPI_CONTEXT* context, uint32_t index, uint32_t* value) {
  CtCall call = params(index);
  QBX_STATUS status = run(context, CTW_GET_ADAPTER_PARAM, call);
  if (status == QBX_STS_OK) *value = call.p[1];
  return status;
}

uint32_t CT_GetNvParamSize(QBXAPI_CONTEXT* context) { return answerOf(context, CTW_GET_NV_PARAM_SIZE, {}); }
uint32_t CT_GetCommonParamSize(QBXAPI_CONTEXT* context) {
  return answerOf(context, CTW_GET_COMMON_PARAM_SIZE, params(kPresetSize));
}
uint32_t CT_GetPlatformParamSize(QBXAPI_CONTEXT* context) {
  return answerOf(context, CTW_GET_PLATFORM_PARAM_SIZE, params(kPresetSize));
}

void CT_GetParamInfo(QBXAPI_CONTEXT* context, uint32_t index, uint8_t description[kCtParamDescriptionBytes],
                     char name[kCtParamNameChars + 1]) {
  // The description comes with p1 = 0, the name with p1 = 1.
  answerOf(context, CTW_GET_PARAM_INFO, withOut(params(index, 0), description, kCtParamDescriptionBytes));
  std::memset(name, 0, kCtParamNameChars + 1);
  answerOf(context, CTW_GET_PARAM_INFO, withOut(params(index, 1), name, kCtParamNameChars));
}

void CT_GetNvParam(QBXAPI_CONTEXT* context, uint32_t slot, CtNvParam* out) {
  uint8_t raw[8] = {};
  answerOf(context, CTW_GET_NV_PARAM, withOut(params(slot), raw, sizeof raw));
  *out = CtNvParam{word(raw), word(raw + 4)};
}

void CT_SetNvParam(QBXAPI_CONTEXT* context, uint32_t slot, const CtNvParam& param) {
  uint32_t raw[2] = {htole32(param.index), htole32(param.value)};
  CtCall call = withIn(params(slot), raw, sizeof raw);
  run(context, CTW_SET_NV_PARAM, call);
}

void CT_GetNvram(QBXAPI_CONTEXT* context, uint8_t* out) {
  CtCall call = withOut({}, out, kCtNvramBytes);
  run(context, CTW_GET_NVRAM, call);
}

QBX_STATUS CT_GetNvLogInfo(QBXAPI_CONTEXT* context) {
  CtCall call;
  QBX_STATUS status = run(context, CTW_GET_NVLOG_INFO, call);
  if (status == QBX_STS_OK) {
    nvLogEntries.store(call.p[0]);
    nvLogOldest.store(call.p[1]);
  }
  return status;
}

void CT_GetNvLogCounters(uint32_t* entries, uint32_t* oldest) {
  *entries = nvLogEntries.load();
  *oldest = nvLogOldest.load();
}

void CT_GetNvLogEntry(QBXAPI_CONTEXT* context, uint32_t index, char* text, uint32_t bytes) {
  CtCall call = withOut(params(index), text, bytes);
  run(context, CTW_GET_NVLOG_ENTRY, call);
}

QBX_STATUS CT_SetCacheSize(QBXAPI_CONTEXT* context, uint32_t value, uint32_t* p1) {
  CtCall call = params(value);
  QBX_STATUS status = run(context, CTW_SET_CACHE_SIZE, call);
  if (p1 != nullptr) *p1 = call.p[1];
  return status;
}

QBX_STATUS CT_CacheSet(QBXAPI_CONTEXT* context, const uint8_t options[kCtCacheOptionBytes]) {
  CtCall call = withIn({}, options, kCtCacheOptionBytes);
  return run(context, CTW_CACHE_SET, call);
}

QBX_STATUS CT_CacheStat(QBXAPI_CONTEXT* context, uint32_t selector, uint32_t* p1, void* out, uint32_t bytes) {
  CtCall call = withOut(params(selector), out, bytes);
  QBX_STATUS status = run(context, CTW_CACHE_STAT, call);
  if (p1 != nullptr) *p1 = call.p[1];
  return status;
}

QBX_STATUS CT_FlushCache(QBXAPI_CONTEXT* context, uint32_t containerNumber) {
  CtCall call = params(containerNumber);
  return run(context, CTW_FLUSH_CACHE, call);
}

QBX_STATUS CT_TossCache(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint32_t* word) {
  CtCall call = params(containerNumber, *word);
  QBX_STATUS status = run(context, CTW_TOSS_CACHE, call);
  *word = call.p[1];
  return status;
}

QBX_STATUS CT_WriteName(QBXAPI_CONTEXT* context, uint32_t containerNumber, const char name[kCtNameBytes]) {
  CtCall call = withIn(params(containerNumber), name, kCtNameBytes);
  return run(context, CTW_WRITE_NAME, call);
}

QBX_STATUS CT_ReadName(QBXAPI_CONTEXT* context, uint32_t containerNumber, char name[kCtNameBytes]) {
  CtCall call = withOut(params(containerNumber), name, kCtNameBytes);
  return run(context, CTW_READ_NAME, call);
}

QBX_STATUS CT_EnableRaid5(QBXAPI_CONTEXT* context, uint32_t value) {
  CtCall call = params(value);
  return run(context, CTW_ENABLE_RAID5, call);
}

QBX_STATUS CT_GetMemory(QBXAPI_CONTEXT* context, uint32_t address, void* out, uint32_t bytes) {
  CtCall call = withOut(params(address), out, bytes);
  return run(context, CTW_GET_MEMORY, call);
}

QBX_STATUS CT_GetProfileStruct(QBXAPI_CONTEXT* context, uint8_t out[24]) {
  CtCall call = withOut({}, out, 24);
  return run(context, CTW_GET_PROFILE_STRUCT, call);
}

QBX_STATUS CT_SetSerialNumber(QBXAPI_CONTEXT* context, const uint32_t words[2]) {
  uint32_t in[2] = {htole32(words[0]), htole32(words[1])};
  CtCall call = withIn({}, in, sizeof in);
  return run(context, CTW_SET_SERIAL_NUMBER, call);
}

QBX_STATUS CT_ResetSerialNumber(QBXAPI_CONTEXT* context, uint32_t words[2]) {
  uint8_t out[8] = {};
  CtCall call = withOut(params(kPresetSize), out, sizeof out);
  QBX_STATUS status = run(context, CTW_RESET_SERIAL_NUMBER, call);
  words[0] = word(out);
  words[1] = word(out + 4);
  return status;
}

QBX_STATUS CT_GetContainerUid(uint32_t handle, uint32_t containerNumber, uint32_t* uniqueId) {
  QBXAPI_CONTEXT* context = QbxLookupHandle(handle);
  if (context == nullptr) return kStsNoSuchContainer;
  CtCall call = params(containerNumber);
  QBX_STATUS status = run(context, CTW_GET_CONTAINER_UID, call);
  if (status == QBX_STS_OK) *uniqueId = call.p[1];
  return status;
}

QBX_STATUS CT_PartitionToUid(QBXAPI_CONTEXT* context, uint32_t level, const void* record, uint32_t* uniqueId) {
  CtCall call = withIn(params(level, *uniqueId), record, kFirmwarePartitionBytes);
  QBX_STATUS status = run(context, CTW_PARTITION_TO_UID, call);
  if (status == QBX_STS_OK) *uniqueId = call.p[1];
  return status;
}

void CT_SetFailoverOption(QBXAPI_CONTEXT* context, uint32_t value) {
  CtCall call = params(value);
  run(context, CTW_SET_FAILOVER_OPTION, call);
}

void CT_GetFailoverOption(QBXAPI_CONTEXT* context, uint32_t* value) {
  *value = 0;
  CtCall call = params(0, 0);
  run(context, CTW_GET_FAILOVER_OPTION, call);
  *value = call.p[1];
}

void CT_SetCommand173(QBXAPI_CONTEXT* context, uint32_t flag) {
  CtCall call = params(flag != 0 ? 1 : 0);
  run(context, CTW_SET_COMMAND_173, call);
}

uint32_t CT_QueryCommand174(QBXAPI_CONTEXT* context, uint32_t value) {
  constexpr uint32_t kCtYes = 335;
  CtCall call = params(value);
  run(context, CTW_QUERY_COMMAND_174, call);
  return call.p[0] == kCtYes ? 1 : 0;
}

uint32_t CT_QueryCommand175(QBXAPI_CONTEXT* context) {
  CtCall call;
  run(context, CTW_QUERY_COMMAND_175, call);
  return call.p[1] != 0 ? 1 : 0;
}

QBX_STATUS CT_Command176(QBXAPI_CONTEXT* context, uint32_t* word) {
  CtCall call = params(0, *word);
  QBX_STATUS status = run(context, CTW_COMMAND_176, call);
  *word = call.p[1];
  return status;
}

QBX_STATUS CT_Command177(QBXAPI_CONTEXT* context) {
  CtCall call;
  return run(context, CTW_COMMAND_177, call);
}

QBX_STATUS CT_SetDead(QBXAPI_CONTEXT* context, uint32_t partitionIndex) {
  CtCall call = params(partitionIndex);
  return run(context, CTW_SET_DEAD, call);
}

// ---- option blocks and debug breaks ----

void CT_GetOptionBlock(QBXAPI_CONTEXT* context, uint32_t code, uint8_t out[8]) {
  CtCall call = withOut({}, out, 8);
  CtWrapperRow row = CT_WrapperRow(CTW_GET_OPTION_BLOCK);
  row.code = code;
  CT_RunWrapper(context, row, call);
}

QBX_STATUS CT_SetOptionBlock(QBXAPI_CONTEXT* context, uint32_t code, const uint8_t value[8]) {
  constexpr QBX_STATUS kStsAlarmDisabled = 605;
  CtCall call = withIn({}, value, 8);
  CtWrapperRow row = CT_WrapperRow(CTW_SET_OPTION_BLOCK);
  row.code = code;
  CT_RunWrapper(context, row, call);
  switch (call.p[1]) {
    case 1: return QBX_STS_OK;
    case 2: return QBX_STS_BAD_PARAMETER;
    case 3: return kStsAlarmDisabled;
    default: return kQbxStsAlarmFailed;
  }
}

void CT_SendBreakFib(QBXAPI_CONTEXT* context) {
  QbxFib fib;
  fibPrepare(fib, kFibTransferStateHost, TakeABreakPt, sizeof kBreakText - 1);
  std::memcpy(fib.payload, kBreakText, sizeof kBreakText - 1);
  QbxSendReceiveFib(context, &fib, true);
}

void CT_PanicOnTakeABreak(QBXAPI_CONTEXT* context, uint32_t kind) {
  answerOf(context, CTW_PANIC_ON_TAKE_A_BREAK, params(kind));
}
