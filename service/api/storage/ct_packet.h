// The container-command packet carried in the payload of a FIB of command
// 500, request and reply in the same bytes. Little-endian.
//
//   packet byte  size  request                          reply
//   0            4     command class (VMCOMMAND)        VM status, 0 = accepted
//   4            4     CTCOMMAND code                   the code, echoed
//   8            4     parameter 0                      CT status (parameter 0)
//   12           4     parameter 1                      parameter 1
//   16           4     parameter 2                      parameter 2
//   20           4     continuation id (0)              continuation id
//   24           4     chunk index (0)                  -
//   28           4     expected output size             -
//   32           432   input data                       output data
//
// The SCSI pass-through request (class VM_Ioctl) uses the same FIB with its
// own words: {3, 9, SCSI method, object word, control command} and the data
// block from packet byte 20.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fib_record.h"

namespace qbx {

enum VMCOMMAND : uint32_t {
  VM_NameServe = 1,
  VM_ContainerConfig = 2,
  VM_Ioctl = 3,
  VM_EnclosureMgt = 12,
};

// The container-command codes (CTCOMMAND), 0 to 203.
enum CTCOMMAND : uint32_t {
  CT_Null = 0,
  CT_GET_SLICE_COUNT = 1,
  CT_GET_PARTITION_COUNT = 2,
  CT_GET_PARTITION_INFO = 3,
  CT_GET_CONTAINER_COUNT = 4,
  CT_WRITE_MBR = 6,
  CT_WRITE_PARTITION = 7,
  CT_UPDATE_PARTITION = 8,
  CT_UNLOAD_CONTAINER = 9,
  CT_CONFIG_SINGLE_PRIMARY = 10,
  CT_READ_CONFIG_AGE = 11,
  CT_WRITE_CONFIG_AGE = 12,
  CT_READ_SERIAL_NUMBER = 13,
  CT_ZERO_PAR_ENTRY = 14,
  CT_READ_MBR = 15,
  CT_READ_PARTITION = 16,
  CT_DESTROY_CONTAINER = 17,
  CT_DESTROY2_CONTAINER = 18,
  CT_SLICE_SIZE = 19,
  CT_CHECK_CONFLICTS = 20,
  CT_MOVE_CONTAINER = 21,
  CT_READ_LAST_DRIVE = 22,
  CT_WRITE_LAST_DRIVE = 23,
  CT_UNMIRROR = 24,
  CT_MIRROR_DELAY = 25,
  CT_GEN_MIRROR = 26,
  CT_GEN_MIRROR2 = 27,
  CT_TEST_CONTAINER = 28,
  CT_MOVE2 = 29,
  CT_SPLIT = 30,
  CT_SPLIT2 = 31,
  CT_SPLIT_BROKEN = 32,
  CT_SPLIT_BROKEN2 = 33,
  CT_RECONFIG = 34,
  CT_BREAK2 = 35,
  CT_BREAK = 36,
  CT_MERGE2 = 37,
  CT_MERGE = 38,
  CT_FORCE_ERROR = 39,
  CT_CLEAR_ERROR = 40,
  CT_ASSIGN_FAILOVER = 41,
  CT_CLEAR_FAILOVER = 42,
  CT_GET_FAILOVER_DATA = 43,
  CT_VOLUME_ADD = 44,
  CT_VOLUME_ADD2 = 45,
  CT_MIRROR_STATUS = 46,
  CT_COPY_STATUS = 47,
  CT_COPY = 48,
  CT_UNLOCK_CONTAINER = 49,
  CT_LOCK_CONTAINER = 50,
  CT_MAKE_READ_ONLY = 51,
  CT_MAKE_READ_WRITE = 52,
  CT_CLEAN_DEAD = 53,
  CT_ABORT_MIRROR_COMMAND = 54,
  CT_SET = 55,
  CT_GET = 56,
  CT_GET_NVLOG_ENTRY = 57,
  CT_GET_DELAY = 58,
  CT_ZERO_CONTAINER_SPACE = 59,
  CT_GET_ZERO_STATUS = 60,
  CT_SCRUB = 61,
  CT_GET_SCRUB_STATUS = 62,
  CT_GET_SLICE_INFO = 63,
  CT_GET_SCSI_METHOD = 64,
  CT_PAUSE_IO = 65,
  CT_RELEASE_IO = 66,
  CT_SCRUB2 = 67,
  CT_MCHECK = 68,
  CT_CORRUPT = 69,
  CT_GET_TASK_COUNT = 70,
  CT_PROMOTE = 71,
  CT_SET_DEAD = 72,
  CT_CONTAINER_OPTIONS = 73,
  CT_GET_NV_PARAM = 74,
  CT_GET_PARAM = 75,
  CT_NV_PARAM_SIZE = 76,
  CT_COMMON_PARAM_SIZE = 77,
  CT_PLATFORM_PARAM_SIZE = 78,
  CT_SET_NV_PARAM = 79,
  CT_ABORT_SCRUB = 80,
  CT_GET_SCRUB_ERROR = 81,
  CT_LABEL_CONTAINER = 82,
  CT_CONTINUE_DATA = 83,
  CT_STOP_DATA = 84,
  CT_GET_PARTITION_TABLE = 85,
  CT_GET_DISK_PARTITIONS = 86,
  CT_GET_MISC_STATUS = 87,
  CT_GET_CONTAINER_PERF_INFO = 88,
  CT_GET_TIME = 89,
  CT_READ_DATA = 90,
  CT_CTR = 91,
  CT_CTL = 92,
  CT_DRAINIO = 93,
  CT_RELEASEIO = 94,
  CT_GET_NVRAM = 95,
  CT_GET_MEMORY = 96,
  CT_PRINT_CT_LOG = 97,
  CT_ADD_LEVEL = 98,
  CT_NV_ZERO = 99,
  CT_READ_SIGNATURE = 100,
  CT_THROTTLE_ON = 101,
  CT_THROTTLE_OFF = 102,
  CT_GET_THROTTLE_STATS = 103,
  CT_MAKE_SNAPSHOT = 104,
  CT_REMOVE_SNAPSHOT = 105,
  CT_WRITE_USER_FLAGS = 106,
  CT_READ_USER_FLAGS = 107,
  CT_MONITOR = 108,
  CT_GEN_MORPH = 109,
  CT_GET_SNAPSHOT_INFO = 110,
  CT_CACHE_SET = 111,
  CT_CACHE_STAT = 112,
  CT_TRACE_START = 113,
  CT_TRACE_STOP = 114,
  CT_TRACE_ENABLE = 115,
  CT_TRACE_DISABLE = 116,
  CT_FORCE_CORE_DUMP = 117,
  CT_SET_SERIAL_NUMBER = 118,
  CT_RESET_SERIAL_NUMBER = 119,
  CT_ENABLE_RAID5 = 120,
  CT_CLEAR_VALID_DUMP_FLAG = 121,
  CT_GET_MEM_STATS = 122,
  CT_GET_CORE_SIZE = 123,
  CT_STOP_DUMPS = 125,
  CT_PANIC_ON_TAKE_A_BREAK = 126,
  CT_GET_CACHE_STATS = 127,
  CT_MOVE_PARTITION = 128,
  CT_FLUSH_CACHE = 129,
  CT_READ_NAME = 130,
  CT_WRITE_NAME = 131,
  CT_TOSS_CACHE = 132,
  CT_LOCK_DRAINIO = 133,
  CT_CONTAINER_OFFLINE = 134,
  CT_SET_CACHE_SIZE = 135,
  CT_CLEAN_SHUTDOWN_STATUS = 136,
  CT_CLEAR_DISKLOG_ON_DISK = 137,
  CT_CLEAR_ALL_DISKLOG = 138,
  CT_CACHE_FAVOR = 139,
  CT_READ_PASSTHRU_MBR = 140,
  CT_SCRUB_NOFIX = 141,
  CT_SCRUB2_NOFIX = 142,
  CT_FLUSH = 143,
  CT_REBUILD = 144,
  CT_FLUSH_CONTAINER = 145,
  CT_RESTART = 146,
  CT_GET_CONFIG_STATUS = 147,
  CT_TRACE_FLAG = 148,
  CT_RESTART_MORPH = 149,
  CT_GET_TRACE_INFO = 150,
  CT_GET_TRACE_ITEM = 151,
  CT_COMMIT_CONFIG = 152,
  CT_CONTAINER_EXISTS = 153,
  CT_GET_SLICE_FROM_DEVT = 154,
  CT_OPEN_READ_WRITE = 155,
  CT_WRITE_MEMORY_BLOCK = 156,
  CT_GET_CACHE_PARAMS = 157,
  CT_CRAZY_CACHE = 158,
  CT_GET_PROFILE_STRUCT = 159,
  CT_SET_IO_TRACE_FLAG = 160,
  CT_GET_IO_TRACE_STRUCT = 161,
  CT_CID_TO_64BITS_UID = 162,
  CT_64BITS_UID_TO_CID = 163,
  CT_PAR_TO_64BITS_UID = 164,
  CT_CID_TO_32BITS_UID = 165,
  CT_32BITS_UID_TO_CID = 166,
  CT_PAR_TO_32BITS_UID = 167,
  CT_SET_FAILOVER_OPTION = 168,
  CT_GET_FAILOVER_OPTION = 169,
  CT_STRIPE_ADD2 = 170,
  CT_CREATE_VOLUME_SET = 171,
  CT_CREATE_STRIPE_SET = 172,
  CT_GET_CONTAINER_INFO = 178,
  CT_CREATE_CONTAINER = 179,
  CT_LAST_COMMAND = 203,
  // Codes without a name of their own.
  CT_OLD_CONTAINER_INFO = 5,     // the 452-byte container information of older adapters
  CT_SET_COMMAND_173 = 173,
  CT_QUERY_COMMAND_174 = 174,
  CT_QUERY_COMMAND_175 = 175,
  CT_COMMAND_176 = 176,
  CT_COMMAND_177 = 177,
  CT_GET_NVLOG_INFO = 189,
  CT_GET_OPTION_BLOCK = 190,
  CT_SET_OPTION_BLOCK_ENABLE = 191,
  CT_SET_OPTION_BLOCK_SOUND = 192,
  CT_GET_OEM_ID = 193,
  CT_GET_PPI_HEADER = 194,
  CT_GET_PPI_TABLE = 195,
  CT_CLEAR_FAILOVER2 = 197,
  CT_GET_PARTITION_LIST = 198,
  CT_GET_PARTITION_ENTRY = 199,
  CT_GET_DISK_PARTITIONS_BY_SLICE = 200,
  CT_CLEAR_PPI_TABLE = 202,
};
constexpr uint32_t kCtCommandCount = 204;

// CT statuses of the transport itself.
constexpr uint32_t kCtLongOutput = 201;    // first reply: the output continues in further packets
constexpr uint32_t kCtTransferDone = 198;  // answer of CT_STOP_DATA when the transfer is complete

constexpr uint32_t kCtDataBytes = 432;
constexpr uint16_t kCtRequestSize = 464;   // FIB size of a container-command request
constexpr uint16_t kCtNameServeSize = 12;  // FIB size of a name-serve request {1, 3, object type}
constexpr uint32_t kScsiPassClass = 3;     // word 0 of a SCSI pass-through request
constexpr uint32_t kScsiPassFunction = 9;  // word 1
constexpr uint32_t kScsiPassHeadBytes = 20;
constexpr uint32_t kScsiPassDataMax = 456;

#pragma pack(push, 1)
struct CtPacket {
  uint32_t commandClass;
  uint32_t code;
  uint32_t param[3];
  uint32_t continuationId;
  uint32_t chunkIndex;
  uint32_t outputSize;
  uint8_t data[kCtDataBytes];
};
#pragma pack(pop)
static_assert(sizeof(CtPacket) == 464, "container-command packet");
static_assert(offsetof(CtPacket, code) == 4, "code");
static_assert(offsetof(CtPacket, param) == 8, "parameters");
static_assert(offsetof(CtPacket, continuationId) == 20, "continuation id");
static_assert(offsetof(CtPacket, outputSize) == 28, "output size");
static_assert(offsetof(CtPacket, data) == 32, "data");
static_assert(sizeof(CtPacket) <= kFibPayloadBytes, "a packet fits a FIB");

}  // namespace qbx
