// The container-command wrappers as data: each row gives a wrapper's
// command code, the CT statuses that mean success (and whether the
// configuration changed), the statuses other answers become, and how
// failures travel. One runner (CT_RunWrapper) does the rest.
#include "os/qbos_trace.h"
#include "storage/ct_command.h"
#include "storage/ct_partition_cache.h"
#include "storage/ct_storage.h"
#include "storage/ct_wrappers.h"

namespace {

using namespace qbx;
using Ok = CtList<CtSuccess, kCtSuccessMax>;
using Map = CtList<CtFailure, kCtFailureMax>;

constexpr QBX_STATUS kStsBadPartitionRead = 39;
constexpr QBX_STATUS kStsNoContainer = 42;
constexpr QBX_STATUS kStsContainerBusy = 41;

constexpr CtWrapperRow expect(CtWrapper id, const char* name, uint32_t code, Ok ok, Map map, QBX_STATUS otherwise,
                              uint32_t limit = 0) {
  return CtWrapperRow{id, name, code, CtJudge::Expect, ok, map, otherwise, CtOnFailure::Throw, CtOnSend::Throw, limit};
}
constexpr CtWrapperRow except(CtWrapper id, const char* name, uint32_t code, Map map) {
  return CtWrapperRow{id, name, code, CtJudge::Except, {}, map, 0, CtOnFailure::Return, CtOnSend::Return, 0};
}
constexpr CtWrapperRow answer(CtWrapper id, const char* name, uint32_t code, CtOnSend onSend = CtOnSend::Throw) {
  return CtWrapperRow{id, name, code, CtJudge::Answer, {}, {}, 0, CtOnFailure::Throw, onSend, 0};
}
constexpr CtWrapperRow send(CtWrapper id, const char* name, uint32_t code) {
  return CtWrapperRow{id, name, code, CtJudge::Send, {}, {}, 0, CtOnFailure::Return, CtOnSend::Return, 0};
}
constexpr CtWrapperRow always(CtWrapper id, const char* name, uint32_t code) {
  return CtWrapperRow{id, name, code, CtJudge::Always, {}, {}, 0, CtOnFailure::Throw, CtOnSend::Throw, 0};
}
// A mapped failure is returned, not thrown.
constexpr CtWrapperRow returned(CtWrapperRow row) {
  row.onFailure = CtOnFailure::Return;
  return row;
}
// A failed send becomes the row's own status.
constexpr CtWrapperRow sendMapped(CtWrapperRow row) {
  row.onSend = CtOnSend::Map;
  return row;
}

constexpr CtWrapperRow kRows[] = {
    send(CTW_OPEN_READ_WRITE, "CT_OpenReadWrite", CT_OPEN_READ_WRITE),
    answer(CTW_GET_PARTITION_COUNT, "CT_GetPartitionCount", CT_GET_PARTITION_COUNT),
    send(CTW_READ_SERIAL_NUMBER, "CT_ReadSerialNumber", CT_READ_SERIAL_NUMBER),
    expect(CTW_GET_PARTITION_ENTRY, "CT_GetPartitionEntry", CT_GET_PARTITION_ENTRY, {{68, false}}, {},
           kStsBadPartitionRead),
    expect(CTW_GET_PARTITION_LIST, "CT_GetPartitionList", CT_GET_PARTITION_LIST, {{202, false}}, {},
           kStsBadPartitionRead),
    expect(CTW_GET_DISK_PARTITIONS, "CT_GetDiskPartitions", CT_GET_DISK_PARTITIONS_BY_SLICE, {{204, false}}, {},
           kStsBadPartitionRead),
    send(CTW_ZERO_PARTITION_ENTRY, "CT_ZeroPartitionEntry", CT_ZERO_PAR_ENTRY),
    answer(CTW_READ_MBR, "CT_ReadMbr", CT_READ_MBR),
    answer(CTW_READ_CONFIG_AGE, "CT_ReadConfigAge", CT_READ_CONFIG_AGE),
    send(CTW_WRITE_CONFIG_AGE, "CT_WriteConfigAge", CT_WRITE_CONFIG_AGE),
    always(CTW_CONFIG_SINGLE_PRIMARY, "CT_ConfigSinglePrimary", CT_CONFIG_SINGLE_PRIMARY),
    always(CTW_RECONFIG, "CT_Reconfig", CT_RECONFIG),
    answer(CTW_CONTAINER_EXISTS, "CT_ContainerExists", CT_CONTAINER_EXISTS, CtOnSend::Return),
    answer(CTW_GET_SCSI_METHOD, "CT_GetScsiMethod", CT_GET_SCSI_METHOD),
    answer(CTW_GET_SLICE_COUNT, "CT_GetSliceCount", CT_GET_SLICE_COUNT),
    answer(CTW_GET_SLICE_SIZE, "CT_GetSliceSize", CT_SLICE_SIZE, CtOnSend::Return),
    answer(CTW_GET_SLICE_INFO, "CT_GetSliceInfo", CT_GET_SLICE_INFO),
    answer(CTW_GET_SLICE_FROM_DEVT, "CT_GetSliceFromDevt", CT_GET_SLICE_FROM_DEVT, CtOnSend::Return),
    answer(CTW_READ_LAST_DRIVE, "CT_ReadLastDrive", CT_READ_LAST_DRIVE),
    answer(CTW_GET_CONTAINER_COUNT, "CT_GetContainerCount", CT_GET_CONTAINER_COUNT),
    answer(CTW_TRACE_STOP, "CT_TraceStop", CT_TRACE_STOP),
    answer(CTW_CLEAR_VALID_DUMP_FLAG, "CT_ClearValidDumpFlag", CT_CLEAR_VALID_DUMP_FLAG),
    expect(CTW_TRACE_START, "CT_TraceStart", CT_TRACE_START, {{218, false}}, {}, 292),
    expect(CTW_STOP_DUMPS, "CT_StopDumps", CT_STOP_DUMPS, {{218, false}}, {}, 295),
    expect(CTW_FORCE_CORE_DUMP, "CT_ForceCoreDump", CT_FORCE_CORE_DUMP, {{218, false}}, {}, 291),
    answer(CTW_GET_CORE_SIZE, "CT_GetCoreSize", CT_GET_CORE_SIZE),
    answer(CTW_GET_OEM_ID, "CT_GetOemId", CT_GET_OEM_ID),
    expect(CTW_READ_USER_FLAGS, "CT_ReadUserFlags", CT_READ_USER_FLAGS, {{237, false}}, {}, 181),
    expect(CTW_WRITE_USER_FLAGS, "CT_WriteUserFlags", CT_WRITE_USER_FLAGS, {{236, false}}, {}, 182),
    expect(CTW_MAKE_SNAPSHOT, "CT_MakeSnapshot", CT_MAKE_SNAPSHOT, {{232, true}},
           {{3, kStsNoContainer}, {242, 245}, {250, 190}, {327, 472}}, 183, 2),
    expect(CTW_REMOVE_SNAPSHOT, "CT_RemoveSnapshot", CT_REMOVE_SNAPSHOT, {{234, true}}, {{3, kStsNoContainer}}, 184),
    expect(CTW_GET_SNAPSHOT_INFO, "CT_GetSnapshotInfo", CT_GET_SNAPSHOT_INFO, {{262, false}}, {}, 219),
    answer(CTW_GET_CONTAINER_INFO, "CT_GetContainerInfo", CT_GET_CONTAINER_INFO, CtOnSend::Return),
    answer(CTW_OLD_CONTAINER_INFO, "CT_GetContainerInfo", CT_OLD_CONTAINER_INFO, CtOnSend::Return),
    send(CTW_WRITE_MBR, "CT_WriteMbr", CT_WRITE_MBR),
    expect(CTW_MOVE_CONTAINER, "CT_MoveContainer", CT_MOVE_CONTAINER, {{64, true}},
           {{3, kStsNoContainer}, {60, 11}, {61, kStsContainerBusy}, {62, 11}, {63, kStsContainerBusy}}, 43),
    expect(CTW_DESTROY_CONTAINER, "CT_DestroyContainer", CT_DESTROY_CONTAINER, {{59, true}},
           {{3, kStsNoContainer}}, 44),
    expect(CTW_ADD_LEVEL, "CT_AddLevel", CT_ADD_LEVEL, {{216, true}}, {}, 127, 1),
    expect(CTW_MIRROR_DELAY, "CT_MirrorDelay", CT_MIRROR_DELAY, {{0, false}}, {{1, kStsContainerBusy}}, 44),
    answer(CTW_GET_DELAY, "CT_GetDelay", CT_GET_DELAY),
    expect(CTW_ZERO_CONTAINER_SPACE, "CT_ZeroContainerSpace", CT_ZERO_CONTAINER_SPACE, {{153, false}},
           {{154, kStsContainerBusy}}, 45),
    expect(CTW_ZERO_CONTAINER_SPACE_ALL, "CT_ZeroContainerSpaceAll", CT_ZERO_CONTAINER_SPACE, {{159, false}}, {},
           106),
    expect(CTW_VOLUME_ADD, "CT_VolumeAdd", CT_VOLUME_ADD, {{7, true}, {131, true}}, {{3, kStsNoContainer}}, 46, 1),
    expect(CTW_VOLUME_ADD2, "CT_VolumeAdd2", CT_VOLUME_ADD2, {{7, true}, {131, true}},
           {{3, kStsNoContainer}, {2, 80}}, 46),
    expect(CTW_GEN_MIRROR2, "CT_GenMirror2", CT_GEN_MIRROR2, {{37, true}}, {{3, kStsNoContainer}}, 47),
    expect(CTW_GEN_MIRROR, "CT_GenMirror", CT_GEN_MIRROR, {{37, true}}, {{3, kStsNoContainer}}, 47, 1),
    expect(CTW_MIRROR_STATUS, "CT_MirrorStatus", CT_MIRROR_STATUS, {{66, false}}, {}, 48),
    expect(CTW_ASSIGN_FAILOVER, "CT_AssignFailover", CT_ASSIGN_FAILOVER, {{82, false}}, {}, 49),
    expect(CTW_CLEAR_FAILOVER, "CT_ClearFailover", CT_CLEAR_FAILOVER, {{82, false}}, {}, 49),
    answer(CTW_CLEAR_FAILOVER2, "CT_ClearFailover", CT_CLEAR_FAILOVER2),
    expect(CTW_GET_FAILOVER_DATA, "CT_GetFailoverData", CT_GET_FAILOVER_DATA, {{86, false}}, {}, 50),
    answer(CTW_READ_DATA, "CT_ReadData", CT_READ_DATA, CtOnSend::Return),
    expect(CTW_UNMIRROR, "CT_Unmirror", CT_UNMIRROR, {{89, true}}, {{3, kStsNoContainer}}, 51),
    expect(CTW_SPLIT, "CT_Split", CT_SPLIT, {{134, true}}, {{3, kStsNoContainer}}, 54),
    expect(CTW_SPLIT2, "CT_Split2", CT_SPLIT2, {{134, true}}, {{3, kStsNoContainer}}, 54),
    expect(CTW_SPLIT_BROKEN, "CT_SplitBroken", CT_SPLIT_BROKEN, {{134, true}}, {{3, kStsNoContainer}}, 54),
    expect(CTW_SPLIT_BROKEN2, "CT_SplitBroken2", CT_SPLIT_BROKEN2, {{134, true}}, {{3, kStsNoContainer}}, 54),
    expect(CTW_MAKE_READ_ONLY, "CT_MakeReadOnly", CT_MAKE_READ_ONLY, {{141, false}}, {}, 104),
    expect(CTW_MAKE_READ_WRITE, "CT_MakeReadWrite", CT_MAKE_READ_WRITE, {{141, false}}, {}, 105),
    expect(CTW_PROMOTE, "CT_Promote", CT_PROMOTE, {{186, true}}, {{187, 108}, {188, 11}, {189, 22}}, 108, 1),
    expect(CTW_SCRUB, "CT_Scrub", CT_SCRUB, {{163, false}}, {{166, 96}, {168, kStsContainerBusy}, {176, 97}}, 98),
    expect(CTW_SCRUB2, "CT_Scrub2", CT_SCRUB2, {{163, false}}, {{166, 96}, {168, kStsContainerBusy}, {176, 97}}, 98),
    expect(CTW_SCRUB_NOFIX, "CT_ScrubNoFix", CT_SCRUB_NOFIX, {{163, false}},
           {{166, 364}, {168, kStsContainerBusy}, {176, 365}}, 366),
    expect(CTW_SCRUB2_NOFIX, "CT_Scrub2NoFix", CT_SCRUB2_NOFIX, {{163, false}},
           {{166, 364}, {168, kStsContainerBusy}, {176, 365}}, 366),
    expect(CTW_FLUSH, "CT_Flush", CT_FLUSH, {{314, false}}, {}, kStsContainerBusy),
    expect(CTW_RESTART_MORPH, "CT_RestartMorph", CT_RESTART_MORPH, {{253, false}},
           {{251, 323}, {252, 323}, {255, 324}, {256, kStsContainerBusy}, {257, 325}, {258, 326}, {259, 327},
            {260, 91}, {261, 31}, {331, 496}, {332, 497}},
           323),
    expect(CTW_LOCK_DRAINIO, "CT_LockDrainIo", CT_LOCK_DRAINIO, {{308, false}}, {}, kStsContainerBusy),
    expect(CTW_CONTAINER_OFFLINE, "CT_ContainerOffline", CT_CONTAINER_OFFLINE, {{309, false}}, {}, 365),
    expect(CTW_COPY, "CT_Copy", CT_COPY, {{24, false}}, {{16, 101}, {17, 101}}, 102),
    expect(CTW_ABORT_MIRROR_COMMAND, "CT_AbortMirrorCommand", CT_ABORT_MIRROR_COMMAND, {{146, false}, {147, false}},
           {}, 55),
    send(CTW_WRITE_LAST_DRIVE, "CT_WriteLastDrive", CT_WRITE_LAST_DRIVE),
    expect(CTW_LOCK_CONTAINER, "CT_LockContainer", CT_LOCK_CONTAINER, {{11, false}}, {}, 56),
    expect(CTW_UNLOCK_CONTAINER, "CT_UnlockContainer", CT_UNLOCK_CONTAINER, {{13, false}}, {}, 57),
    expect(CTW_PAUSE_IO, "CT_PauseIo", CT_PAUSE_IO, {{173, false}}, {}, 115),
    expect(CTW_RELEASE_IO, "CT_ReleaseIo", CT_RELEASE_IO, {{174, false}, {175, true}}, {}, kQbxStsReleaseFailed),
    expect(CTW_GET_CONTAINER_OPTIONS, "CT_GetContainerOptions", CT_CONTAINER_OPTIONS, {{192, false}}, {}, 117),
    expect(CTW_GET_MISC_STATUS, "CT_GetMiscStatus", CT_GET_MISC_STATUS, {{205, false}}, {}, 118),
    // Settings and single facts.
    send(CTW_SET_ADAPTER_PARAM, "CT_SetAdapterParam", CT_SET),
    send(CTW_GET_ADAPTER_PARAM, "CT_GetAdapterParam", CT_GET),
    answer(CTW_GET_NV_PARAM_SIZE, "CT_GetNvParamSize", CT_NV_PARAM_SIZE),
    answer(CTW_GET_COMMON_PARAM_SIZE, "CT_GetCommonParamSize", CT_COMMON_PARAM_SIZE),
    answer(CTW_GET_PLATFORM_PARAM_SIZE, "CT_GetPlatformParamSize", CT_PLATFORM_PARAM_SIZE),
    answer(CTW_GET_PARAM_INFO, "CT_GetParamInfo", CT_GET_PARAM),
    answer(CTW_GET_NV_PARAM, "CT_GetNvParam", CT_GET_NV_PARAM),
    expect(CTW_SET_NV_PARAM, "CT_SetNvParam", CT_SET_NV_PARAM, {{192, false}}, {}, 161),
    expect(CTW_GET_NVRAM, "CT_GetNvram", CT_GET_NVRAM, {{213, false}}, {}, 161),
    send(CTW_GET_NVLOG_INFO, "CT_GetNvLogInfo", CT_GET_NVLOG_INFO),
    expect(CTW_GET_NVLOG_ENTRY, "CT_GetNvLogEntry", CT_GET_NVLOG_ENTRY, {{150, false}}, {{151, 168}}, 169),
    returned(expect(CTW_SET_CACHE_SIZE, "CT_SetCacheSize", CT_SET_CACHE_SIZE, {{218, false}}, {}, 339)),
    returned(expect(CTW_CACHE_SET, "CT_CacheSet", CT_CACHE_SET, {{264, false}}, {}, 321)),
    returned(expect(CTW_CACHE_STAT, "CT_CacheStat", CT_CACHE_STAT, {{218, false}}, {}, 329)),
    returned(expect(CTW_FLUSH_CACHE, "CT_FlushCache", CT_FLUSH_CACHE, {{218, false}}, {}, 352)),
    returned(expect(CTW_TOSS_CACHE, "CT_TossCache", CT_TOSS_CACHE, {{218, false}}, {}, 328)),
    returned(expect(CTW_WRITE_NAME, "CT_WriteName", CT_WRITE_NAME, {{218, false}}, {}, 348)),
    returned(expect(CTW_READ_NAME, "CT_ReadName", CT_READ_NAME, {{218, false}}, {}, 349)),
    returned(expect(CTW_ENABLE_RAID5, "CT_EnableRaid5", CT_ENABLE_RAID5, {{287, false}}, {}, 404)),
    returned(expect(CTW_GET_MEMORY, "CT_GetMemory", CT_GET_MEMORY, {{214, false}}, {}, QBX_STS_GENERAL_FAILURE)),
    send(CTW_GET_PROFILE_STRUCT, "CT_GetProfileStruct", CT_GET_PROFILE_STRUCT),
    send(CTW_SET_SERIAL_NUMBER, "CT_SetSerialNumber", CT_SET_SERIAL_NUMBER),
    send(CTW_RESET_SERIAL_NUMBER, "CT_ResetSerialNumber", CT_RESET_SERIAL_NUMBER),
    except(CTW_GET_CONTAINER_UID, "CT_GetContainerUid", CT_CID_TO_32BITS_UID, {{12, 11}, {194, 11}}),
    send(CTW_PARTITION_TO_UID, "CT_PartitionToUid", CT_PAR_TO_32BITS_UID),
    sendMapped(expect(CTW_SET_FAILOVER_OPTION, "CT_SetFailoverOption", CT_SET_FAILOVER_OPTION, {{218, false}}, {},
                      469)),
    sendMapped(expect(CTW_GET_FAILOVER_OPTION, "CT_GetFailoverOption", CT_GET_FAILOVER_OPTION, {{218, false}}, {},
                      470)),
    sendMapped(expect(CTW_SET_COMMAND_173, "CT_SetCommand173", CT_SET_COMMAND_173, {{218, false}}, {{194, 11}}, 504)),
    expect(CTW_QUERY_COMMAND_174, "CT_QueryCommand174", CT_QUERY_COMMAND_174, {{335, false}, {336, false}}, {},
           kStsContainerBusy),
    sendMapped(expect(CTW_QUERY_COMMAND_175, "CT_QueryCommand175", CT_QUERY_COMMAND_175, {{218, false}}, {}, 520)),
    send(CTW_COMMAND_176, "CT_Command176", CT_COMMAND_176),
    send(CTW_COMMAND_177, "CT_Command177", CT_COMMAND_177),
    answer(CTW_GET_OPTION_BLOCK, "CT_GetOptionBlock", CT_GET_OPTION_BLOCK),
    answer(CTW_SET_OPTION_BLOCK, "CT_SetOptionBlock", CT_SET_OPTION_BLOCK_ENABLE),
    answer(CTW_PANIC_ON_TAKE_A_BREAK, "CT_PanicOnTakeABreak", CT_PANIC_ON_TAKE_A_BREAK),
    answer(CTW_GET_PPI_HEADER, "CT_GetPpiHeader", CT_GET_PPI_HEADER, CtOnSend::Return),
    answer(CTW_GET_PPI_TABLE, "CT_GetPpiTable", CT_GET_PPI_TABLE, CtOnSend::Return),
    send(CTW_SET_DEAD, "CT_SetDead", CT_SET_DEAD),
};
static_assert(sizeof kRows / sizeof kRows[0] == CTW_COUNT, "one row per wrapper");

constexpr bool rowsInOrder() {
  for (uint32_t i = 0; i < CTW_COUNT; ++i) {
    if (kRows[i].id != i) return false;
  }
  return true;
}

bool isSuccess(const CtWrapperRow& row, uint32_t ct, bool* changed) {
  for (int i = 0; i < row.success.count; ++i) {
    if (row.success.items[i].ct == ct) {
      *changed = row.success.items[i].changed;
      return true;
    }
  }
  return false;
}

QBX_STATUS mapped(const CtWrapperRow& row, uint32_t ct, QBX_STATUS otherwise) {
  for (int i = 0; i < row.failures.count; ++i) {
    if (row.failures.items[i].ct == ct) return row.failures.items[i].status;
  }
  return otherwise;
}

QBX_STATUS fail(const CtWrapperRow& row, QBX_STATUS status) {
  if (row.onFailure == CtOnFailure::Throw) QbxThrow(row.name, status);
  return status;
}

}  // namespace

const CtWrapperRow& CT_WrapperRow(CtWrapper id) {
  static_assert(rowsInOrder(), "rows are in the order of CtWrapper");
  return kRows[id];
}

QBX_STATUS CT_RunWrapper(QBXAPI_CONTEXT* context, const CtWrapperRow& row, CtCall& call) {
  uint32_t limit = row.limit != 0 ? row.limit : call.limit;
  if (limit != 0) CT_CheckPartitionLimit(context, limit);
  bool throwOnSend = row.onSend == CtOnSend::Throw;
  QBX_STATUS sent = CT_SendCommand(context, row.code, &call.p[0], &call.p[1], &call.p[2], call.in, call.inSize,
                                   call.out, call.outSize, throwOnSend);
  if (sent != QBX_STS_OK) {
    if (row.onSend == CtOnSend::Map) QbxThrow(row.name, row.otherwise);
    return sent;
  }
  uint32_t ct = call.p[0];
  bool changed = false;
  switch (row.judge) {
    case CtJudge::Answer:
    case CtJudge::Send:
      return QBX_STS_OK;
    case CtJudge::Always:
      CT_MarkConfigChanged(context);
      return QBX_STS_OK;
    case CtJudge::Except: {
      QBX_STATUS status = mapped(row, ct, QBX_STS_OK);
      if (status == QBX_STS_OK) return QBX_STS_OK;
      QbxCtStatusNote(ct);
      return fail(row, status);
    }
    case CtJudge::Expect:
      break;
  }
  if (isSuccess(row, ct, &changed)) {
    if (changed) CT_MarkConfigChanged(context);
    return QBX_STS_OK;
  }
  QbxCtStatusNote(ct);
  qbos_Trace(QBX_TRC_FIB, 4, "-- %s: CT status %u\n", row.name, ct);
  return fail(row, mapped(row, ct, row.otherwise));
}
