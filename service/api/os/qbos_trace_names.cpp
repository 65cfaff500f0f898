// Value-to-name formatters and record dumps for trace lines.
#include <dirent.h>
#include <endian.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "os/qbos_trace.h"

namespace {

struct NameRow {
  uint32_t value;
  const char* name;
};

template <size_t N>
const char* lookup(const NameRow (&rows)[N], uint32_t value, const char* otherwise) {
  for (const NameRow& row : rows) {
    if (row.value == value) return row.name;
  }
  return otherwise;
}

const NameRow kAccessModes[] = {
    {0, "QBX_ACC_READ_ONLY"},    {1, "QBX_ACC_READ_WRITE"},      {2, "QBX_ACC_LL_READ_ONLY"},
    {3, "QBX_ACC_LL_READ_WRITE"}, {4, "QBX_ACC_SNAPSHOT"},        {5, "QBX_ACC_LL_SNAPSHOT"},
    {6, "QBX_ACC_UTILITY"},       {7, "QBX_ACC_UNKNOWN"},         {8, "QBX_MXE_CLUSTER_MANAGER"},
    {9, "QBX_MXE_LL_CLUSTER_MANAGER"},
};

const NameRow kAvailabilities[] = {{1, "QBX_AVL_UNKNOWN"}, {2, "QBX_AVL_READ_ONLY"}, {3, "QBX_AVL_READ_WRITE"}};

const NameRow kCtrUsages[] = {
    {0, "QBX_CU_NONE"},        {1, "QBX_CU_RESERVED1"},     {2, "QBX_CU_MULTI_PARTTN"}, {3, "QBX_CU_NOT_AVAILABLE"},
    {4, "QBX_CU_UNKNOWN"},     {5, "QBX_CU_RESERVED2"},     {6, "QBX_CU_SNAPSHOT_DEAD"}, {7, "QBX_CU_NTFS"},
    {8, "QBX_CU_FAT"},         {9, "QBX_CU_HPFS"},          {10, "QBX_CU_BUSY"},         {11, "QBX_CU_NETWARE"},
    {12, "QBX_CU_UX_VALID"},   {13, "QBX_CU_UX_OPEN"},      {14, "QBX_CU_UX_DELETED"},   {16, "QBX_CU_UX_UNMAPPED"},
    {17, "QBX_CU_UX_UNKNOWN"},
};

const NameRow kFibCommands[] = {
    {1, "TestCommandResponse"},
    {2, "TestAdapterCommand"},
    {100, "LastTestCommand"},
    {101, "ReinitHostNormCommandQueue"},
    {102, "ReinitHostHighCommandQueue"},
    {103, "ReinitHostHighRespQueue"},
    {104, "ReinitHostNormRespQueue"},
    {105, "ReinitAdapNormCommandQueue"},
    {107, "ReinitAdapHighCommandQueue"},
    {108, "ReinitAdapHighRespQueue"},
    {109, "ReinitAdapNormRespQueue"},
    {110, "InterfaceShutdown"},
    {120, "DmaCommandFib"},
    {121, "StartProfile"},
    {122, "TermProfile"},
    {123, "SpeedTest"},
    {124, "TakeABreakPt"},
    {125, "RequestPerfData"},
    {126, "SetInterruptDefTimer"},
    {127, "SetInterruptDefCount"},
    {128, "GetInterruptDefStatus"},
    {129, "LastCommCommand"},
    {300, "NuFileSystem"},
    {301, "UFS"},
    {302, "HostFileSystem"},
    {303, "LastFileSystemCommand"},
    {500, "ContainerCommand"},
    {550, "ClusterCommand"},
    {600, "ScsiPortCommand"},
    {700, "AifRequest"},
    {701, "CheckRevision"},
    {702, "QbxHostShutdown"},
    {703, "RequestAdapterInfo"},
    {704, "IsAdapterPaused"},
    {707, "LastMiscCommand"},
};

const NameRow kStructTypes[] = {{1, "TFib"}, {2, "TQe"}, {3, "TCtPerf"}};

// Container-command names by code; codes without a name are absent.
const NameRow kCtCommands[] = {
    {0, "Null"}, {1, "GET_SLICE_COUNT"}, {2, "GET_PARTITION_COUNT"}, {3, "GET_PARTITION_INFO"},
    {4, "GET_CONTAINER_COUNT"}, {6, "WRITE_MBR"}, {7, "WRITE_PARTITION"}, {8, "UPDATE_PARTITION"},
    {9, "UNLOAD_CONTAINER"}, {10, "CONFIG_SINGLE_PRIMARY"}, {11, "READ_CONFIG_AGE"}, {12, "WRITE_CONFIG_AGE"},
    {13, "READ_SERIAL_NUMBER"}, {14, "ZERO_PAR_ENTRY"}, {15, "READ_MBR"}, {16, "READ_PARTITION"},
    {17, "DESTROY_CONTAINER"}, {18, "DESTROY2_CONTAINER"}, {19, "SLICE_SIZE"}, {20, "CHECK_CONFLICTS"},
    {21, "MOVE_CONTAINER"}, {22, "READ_LAST_DRIVE"}, {23, "WRITE_LAST_DRIVE"}, {24, "UNMIRROR"},
    {25, "MIRROR_DELAY"}, {26, "GEN_MIRROR"}, {27, "GEN_MIRROR2"}, {28, "TEST_CONTAINER"}, {29, "MOVE2"},
    {30, "SPLIT"}, {31, "SPLIT2"}, {32, "SPLIT_BROKEN"}, {33, "SPLIT_BROKEN2"}, {34, "RECONFIG"}, {35, "BREAK2"},
    {36, "BREAK"}, {37, "MERGE2"}, {38, "MERGE"}, {39, "FORCE_ERROR"}, {40, "CLEAR_ERROR"},
    {41, "ASSIGN_FAILOVER"}, {42, "CLEAR_FAILOVER"}, {43, "GET_FAILOVER_DATA"}, {44, "VOLUME_ADD"},
    {45, "VOLUME_ADD2"}, {46, "MIRROR_STATUS"}, {47, "COPY_STATUS"}, {48, "COPY"}, {49, "UNLOCK_CONTAINER"},
    {50, "LOCK_CONTAINER"}, {51, "MAKE_READ_ONLY"}, {52, "MAKE_READ_WRITE"}, {53, "CLEAN_DEAD"},
    {54, "ABORT_MIRROR_COMMAND"}, {55, "SET"}, {56, "GET"}, {57, "GET_NVLOG_ENTRY"}, {58, "GET_DELAY"},
    {59, "ZERO_CONTAINER_SPACE"}, {60, "GET_ZERO_STATUS"}, {61, "SCRUB"}, {62, "GET_SCRUB_STATUS"},
    {63, "GET_SLICE_INFO"}, {64, "GET_SCSI_METHOD"}, {65, "PAUSE_IO"}, {66, "RELEASE_IO"}, {67, "SCRUB2"},
    {68, "MCHECK"}, {69, "CORRUPT"}, {70, "GET_TASK_COUNT"}, {71, "PROMOTE"}, {72, "SET_DEAD"},
    {73, "CONTAINER_OPTIONS"}, {74, "GET_NV_PARAM"}, {75, "GET_PARAM"}, {76, "NV_PARAM_SIZE"},
    {77, "COMMON_PARAM_SIZE"}, {78, "PLATFORM_PARAM_SIZE"}, {79, "SET_NV_PARAM"}, {80, "ABORT_SCRUB"},
    {81, "GET_SCRUB_ERROR"}, {82, "LABEL_CONTAINER"}, {83, "CONTINUE_DATA"}, {84, "STOP_DATA"},
    {85, "GET_PARTITION_TABLE"}, {86, "GET_DISK_PARTITIONS"}, {87, "GET_MISC_STATUS"},
    {88, "GET_CONTAINER_PERF_INFO"}, {89, "GET_TIME"}, {90, "READ_DATA"}, {91, "CTR"}, {92, "CTL"},
    {93, "DRAINIO"}, {94, "RELEASEIO"}, {95, "GET_NVRAM"}, {96, "GET_MEMORY"}, {97, "PRINT_CT_LOG"},
    {98, "ADD_LEVEL"}, {99, "NV_ZERO"}, {100, "READ_SIGNATURE"}, {101, "THROTTLE_ON"}, {102, "THROTTLE_OFF"},
    {103, "GET_THROTTLE_STATS"}, {104, "MAKE_SNAPSHOT"}, {105, "REMOVE_SNAPSHOT"}, {106, "WRITE_USER_FLAGS"},
    {107, "READ_USER_FLAGS"}, {108, "MONITOR"}, {109, "GEN_MORPH"}, {110, "GET_SNAPSHOT_INFO"},
    {111, "CACHE_SET"}, {112, "CACHE_STAT"}, {113, "TRACE_START"}, {114, "TRACE_STOP"}, {115, "TRACE_ENABLE"},
    {116, "TRACE_DISABLE"}, {117, "FORCE_CORE_DUMP"}, {118, "SET_SERIAL_NUMBER"}, {119, "RESET_SERIAL_NUMBER"},
    {120, "ENABLE_RAID5"}, {121, "CLEAR_VALID_DUMP_FLAG"}, {122, "GET_MEM_STATS"}, {123, "GET_CORE_SIZE"},
    {125, "STOP_DUMPS"}, {126, "PANIC_ON_TAKE_A_BREAK"}, {127, "GET_CACHE_STATS"}, {128, "MOVE_PARTITION"},
    {129, "FLUSH_CACHE"}, {130, "READ_NAME"}, {131, "WRITE_NAME"}, {132, "TOSS_CACHE"}, {133, "LOCK_DRAINIO"},
    {134, "CONTAINER_OFFLINE"}, {135, "SET_CACHE_SIZE"}, {136, "CLEAN_SHUTDOWN_STATUS"},
    {137, "CLEAR_DISKLOG_ON_DISK"}, {138, "CLEAR_ALL_DISKLOG"}, {139, "CACHE_FAVOR"}, {140, "READ_PASSTHRU_MBR"},
    {141, "SCRUB_NOFIX"}, {142, "SCRUB2_NOFIX"}, {143, "FLUSH"}, {144, "REBUILD"}, {145, "FLUSH_CONTAINER"},
    {146, "RESTART"}, {147, "GET_CONFIG_STATUS"}, {148, "TRACE_FLAG"}, {149, "RESTART_MORPH"},
    {150, "GET_TRACE_INFO"}, {151, "GET_TRACE_ITEM"}, {152, "COMMIT_CONFIG"}, {153, "CONTAINER_EXISTS"},
    {154, "GET_SLICE_FROM_DEVT"}, {155, "OPEN_READ_WRITE"}, {156, "WRITE_MEMORY_BLOCK"}, {157, "GET_CACHE_PARAMS"},
    {158, "CRAZY_CACHE"}, {159, "GET_PROFILE_STRUCT"}, {160, "SET_IO_TRACE_FLAG"}, {161, "GET_IO_TRACE_STRUCT"},
    {162, "CID_TO_64BITS_UID"}, {163, "64BITS_UID_TO_CID"}, {164, "PAR_TO_64BITS_UID"}, {165, "CID_TO_32BITS_UID"},
    {166, "32BITS_UID_TO_CID"}, {167, "PAR_TO_32BITS_UID"}, {168, "SET_FAILOVER_OPTION"},
    {169, "GET_FAILOVER_OPTION"}, {170, "STRIPE_ADD2"}, {171, "CREATE_VOLUME_SET"}, {172, "CREATE_STRIPE_SET"},
    {178, "GET_CONTAINER_INFO"}, {179, "CREATE_CONTAINER"}, {203, "LAST_COMMAND"},
};

const NameRow kFcntlCommands[] = {{F_GETLK, "F_GETLK"}, {F_SETLK, "F_SETLK"}};
const NameRow kLockTypes[] = {{F_RDLCK, "F_RDLCK"}, {F_WRLCK, "F_WRLCK"}, {F_UNLCK, "F_UNLCK"}};
const NameRow kWhences[] = {{SEEK_SET, "SEEK_SET"}, {SEEK_CUR, "SEEK_CUR"}, {SEEK_END, "SEEK_END"}};

// Container-command FIBs named by the formatter.
constexpr uint32_t kContainerCommandSize = 464;
constexpr uint32_t kNameServeSize = 12;

}  // namespace

const char* qbos_AccessModeName(uint32_t mode) { return lookup(kAccessModes, mode, "unknown"); }
const char* qbos_AvailabilityName(uint32_t availability) { return lookup(kAvailabilities, availability, "unknown"); }
const char* qbos_CtrUsageName(uint32_t usage) { return lookup(kCtrUsages, usage, "unknown"); }
const char* qbos_FibCommandName(uint32_t command) { return lookup(kFibCommands, command, "unknown FIB_COMMAND"); }
const char* qbos_StructTypeName(uint32_t structType) { return lookup(kStructTypes, structType, "unknown STRUCT_TYPES"); }
const char* qbos_FcntlCmdName(int command) { return lookup(kFcntlCommands, static_cast<uint32_t>(command), "unknown"); }
const char* qbos_LockTypeName(int type) { return lookup(kLockTypes, static_cast<uint32_t>(type), "unknown"); }
const char* qbos_WhenceName(int whence) { return lookup(kWhences, static_cast<uint32_t>(whence), "unknown"); }

const char* qbos_CtCommandName(const qbx::QbxFib& fib) {
  thread_local char text[64];
  if (fib.header.structType != qbx::TFib || qbx::fibCommand(fib) != qbx::ContainerCommand) return "";
  uint16_t size = qbx::fibSize(fib);
  if (size == kContainerCommandSize) {
    uint32_t code = qbx::fibWord(fib, 1);
    const char* name = lookup(kCtCommands, code, nullptr);
    if (name != nullptr) return name;
    std::snprintf(text, sizeof text, "[unknown CTCOMMAND:%d]", static_cast<int>(code));
  } else if (size == kNameServeSize) {
    uint32_t command = qbx::fibWord(fib, 0);
    if (command == 1) return "VM_NameServe";
    std::snprintf(text, sizeof text, "[unknown MNTINFO:VMCOMMAND:%d]", static_cast<int>(command));
  } else {
    std::snprintf(text, sizeof text, "[unknown TFib, Header.Size:%d]", static_cast<int>(size));
  }
  return text;
}

const char* qbos_ModeText(uint32_t mode) {
  thread_local char text[40];
  const char rwx[] = "rwxrwxrwx";
  char perms[10];
  for (int i = 0; i < 9; ++i) perms[i] = (mode & (0400u >> i)) != 0 ? rwx[i] : '-';
  perms[9] = '\0';
  char kind = S_ISLNK(mode) ? 'l' : S_ISDIR(mode) ? 'd' : '-';
  std::snprintf(text, sizeof text, " 0x%08lx %c%c%c %c %s", static_cast<unsigned long>(mode), (mode & 0x200) ? 't' : '-',
                (mode & 0x400) ? 'g' : '-', (mode & 0x800) ? 'u' : '-', kind, perms);
  return text;
}

const char* qbos_TimeText(std::time_t when) {
  thread_local char text[32];
  if (ctime_r(&when, text) == nullptr) {
    text[0] = '\0';
    return text;
  }
  size_t n = std::strlen(text);
  if (n > 0 && text[n - 1] == '\n') text[n - 1] = '\0';
  return text;
}

char* qbos_DefaultName(char* buffer) {
  std::strcpy(buffer, "unknown");
  return buffer;
}

void qbos_TraceFib(uint64_t mask, int level, const char* label, const qbx::QbxFib& fib) {
  qbos_Trace(mask, level, "-- %s: Size=%d, StructType=%s, Command=%s:%s\n", label, qbx::fibSize(fib),
             qbos_StructTypeName(fib.header.structType), qbos_FibCommandName(qbx::fibCommand(fib)),
             qbos_CtCommandName(fib));
}

void qbos_TraceCtrDeviceMap(uint64_t mask, int level, const char* label, const qbx::QbxQueryDisk& map) {
  auto flag = [](uint32_t word) { return le32toh(word) != 0 ? "TRUE" : "FALSE"; };
  auto number = [](int32_t word) { return static_cast<int>(le32toh(static_cast<uint32_t>(word))); };
  qbos_Trace(mask, level, "%s: ctr=%d, Instance=%d, Bus=%d, Target=%d, Lun=%d, Valid=%s, Locked=%s, Deleted=%s\n", label,
             static_cast<int>(le32toh(map.container)), number(map.instance), number(map.bus), number(map.target),
             number(map.lun), flag(map.valid), flag(map.locked), flag(map.deleted));
}

void qbos_TraceFlock(uint64_t mask, int level, const char* label, int descriptor, int command, const void* flockRecord) {
  const struct flock* lock = static_cast<const struct flock*>(flockRecord);
  qbos_Trace(mask, level, "-- %s: psd=%d, cmd=%s, l_type=%s, l_whence=%s, l_start=%ld, l_len=%ld, l_pid=%ld\n", label,
             descriptor, qbos_FcntlCmdName(command), qbos_LockTypeName(lock->l_type), qbos_WhenceName(lock->l_whence),
             static_cast<long>(lock->l_start), static_cast<long>(lock->l_len), static_cast<long>(lock->l_pid));
}

void qbos_TraceFdStat(uint64_t mask, int level, const char* label, int descriptor) {
  struct stat st{};
  if (fstat(descriptor, &st) != 0) return;
  int width = static_cast<int>(std::strlen(label));
  qbos_Trace(mask, level, "-- %s: st_dev=%lu, st_ino=%lu, st_mode=%s, st_nlink=%lu, st_uid=%lu, st_gid=%lu,\n", label,
             static_cast<unsigned long>(st.st_dev), static_cast<unsigned long>(st.st_ino),
             qbos_ModeText(static_cast<uint32_t>(st.st_mode)), static_cast<unsigned long>(st.st_nlink),
             static_cast<unsigned long>(st.st_uid), static_cast<unsigned long>(st.st_gid));
  qbos_Trace(mask, level, "   %*.*s  st_rdev=%lu, st_size=%lu, st_blksize=%lu, st_blocks=%lu,\n", width, width, "",
             static_cast<unsigned long>(st.st_rdev), static_cast<unsigned long>(st.st_size),
             static_cast<unsigned long>(st.st_blksize), static_cast<unsigned long>(st.st_blocks));
  // The three times go in one line; each formatter call reuses one buffer.
  std::string atim = qbos_TimeText(st.st_atime), mtim = qbos_TimeText(st.st_mtime), ctim = qbos_TimeText(st.st_ctime);
  qbos_Trace(mask, level, "   %*.*s  st_atim=%s, st_mtim=%s, st_ctim=%s\n", width, width, "", atim.c_str(), mtim.c_str(),
             ctim.c_str());
}

void qbos_TraceDevNumbers(uint64_t mask, int level, const char* label, int busNumber, int dash, int type, int minor,
                          int major) {
  qbos_Trace(mask, level, "-- %s: BN=%d, dash=%d, type=%d, minor=%d, major=%d\n", label, busNumber, dash, type, minor,
             major);
}

void qbos_TraceDirent(uint64_t mask, int level, const char* label, const void* direntRecord) {
  const struct dirent* entry = static_cast<const struct dirent*>(direntRecord);
  qbos_Trace(mask, level, "-- %s: ino_t=%lu, d_off=%lu, d_reclen=%lu, d_name='%s'\n", label,
             static_cast<unsigned long>(entry->d_ino), static_cast<unsigned long>(entry->d_off),
             static_cast<unsigned long>(entry->d_reclen), entry->d_name);
}

void qbos_TraceHook() {}
