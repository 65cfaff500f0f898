// Records of the local IPC protocol between torvn and its local clients.
// Both sides map them byte for byte onto System V shared memory and queue
// messages, so every offset below is part of the cross-process format.
// Byte order is the host's.
#pragma once

#include <cstddef>
#include <cstdint>

// Protocol version offered by this build.
constexpr uint16_t kIpcVersionMajor = 5;
constexpr uint16_t kIpcVersionMinor = 0;

// Mark that opens the rendezvous file, followed by the segment id.
constexpr uint32_t kIpcRendezvousMark = 55;
constexpr const char kIpcRendezvousPath[] = "/etc/TORVN.SHM";

// Mode of every IPC object and of the rendezvous file: owner and group only.
constexpr int kIpcObjectMode = 0660;

constexpr int kIpcClientSlots = 32;

// Size of a request record and of its payload area.
constexpr uint32_t kIpcRecordSize = 1936;
constexpr uint32_t kIpcPayloadSize = 1920;

#pragma pack(push, 1)

// One entry of the client table: the process to signal when events arrive.
struct IpcClientSlot {
  uint32_t pid;          // 0 = free
  uint8_t reserved[8];   // must be zero
};

// Shared header, 1205 bytes, byte-packed.
//   off  size  field
//     0     4  connected mark (client copy only; 1 while connected)
//     4     4  reserved
//     8     4  server process id
//    12     4  request-pending flag (client sets 1, server reply clears)
//    16   700  reserved
//   716     4  request queue id
//   720     4  request queue id (client copy)
//   724     4  reserved
//   728     4  client's private reply queue id (client copy)
//   732     4  request semaphore id (one semaphore, initial 1)
//   736     4  request semaphore id (client copy)
//   740     4  event cursor (client copy)
//   744     4  record size, 1936
//   748     4  event callback (client copy; always 0, the client keeps it apart)
//   752     4  busy-seen flag of the serve loop
//   756    33  reserved
//   789     4  client-table semaphore id (one semaphore, initial 1)
//   793     4  client-table semaphore id (client copy)
//   797     4  shared-memory id
//   801     4  shared-memory id (client copy)
//   805    16  reserved
//   821   384  32 client slots of 12 bytes
// Reserved bytes must be zero. Client-copy fields are zero in the segment.
struct IpcSharedHeader {
  uint32_t connected;
  uint32_t reserved4;
  uint32_t serverPid;
  uint32_t requestPending;
  uint8_t reserved16[700];
  uint32_t requestQueue;
  uint32_t clientRequestQueue;
  uint32_t reserved724;
  uint32_t clientReplyQueue;
  uint32_t requestSem;
  uint32_t clientRequestSem;
  uint32_t clientEventCursor;
  uint32_t recordSize;
  uint32_t clientEventCallback;
  uint32_t busySeen;
  uint8_t reserved756[33];
  uint32_t clientTableSem;
  uint32_t clientClientTableSem;
  uint32_t shmId;
  uint32_t clientShmId;
  uint8_t reserved805[16];
  IpcClientSlot clients[kIpcClientSlots];
};

static_assert(sizeof(IpcClientSlot) == 12, "client slot layout");
static_assert(sizeof(IpcSharedHeader) == 1205, "shared header layout");
static_assert(offsetof(IpcSharedHeader, serverPid) == 8, "shared header layout");
static_assert(offsetof(IpcSharedHeader, requestPending) == 12, "shared header layout");
static_assert(offsetof(IpcSharedHeader, requestQueue) == 716, "shared header layout");
static_assert(offsetof(IpcSharedHeader, clientRequestQueue) == 720, "shared header layout");
static_assert(offsetof(IpcSharedHeader, clientReplyQueue) == 728, "shared header layout");
static_assert(offsetof(IpcSharedHeader, requestSem) == 732, "shared header layout");
static_assert(offsetof(IpcSharedHeader, clientRequestSem) == 736, "shared header layout");
static_assert(offsetof(IpcSharedHeader, clientEventCursor) == 740, "shared header layout");
static_assert(offsetof(IpcSharedHeader, recordSize) == 744, "shared header layout");
static_assert(offsetof(IpcSharedHeader, clientEventCallback) == 748, "shared header layout");
static_assert(offsetof(IpcSharedHeader, busySeen) == 752, "shared header layout");
static_assert(offsetof(IpcSharedHeader, clientTableSem) == 789, "shared header layout");
static_assert(offsetof(IpcSharedHeader, clientClientTableSem) == 793, "shared header layout");
static_assert(offsetof(IpcSharedHeader, shmId) == 797, "shared header layout");
static_assert(offsetof(IpcSharedHeader, clientShmId) == 801, "shared header layout");
static_assert(offsetof(IpcSharedHeader, clients) == 821, "shared header layout");

// Request and reply record, 1936 bytes.
//   off  size  field
//     0    12  reserved
//    12     4  access level of the client (0 none, higher is more)
//    16     4  sequence number chosen by the client (0..32767), echoed back
//    20     4  reply queue id; -1 = no reply wanted
//    24     4  request code; the reply carries the reply code
//    28     4  payload size, 1920
//    32     4  status; clients preset 1
//    36  1900  payload, laid out by each operation
// Handlers address payload fields by record offset (the first payload word
// is the word at 36), hence the byte accessors below.
struct IpcRequestRecord {
  uint8_t reserved[12];
  uint32_t accessLevel;
  uint32_t sequence;
  int32_t replyQueue;
  uint32_t code;
  uint32_t payloadSize;
  uint32_t status;
  uint8_t payload[1900];

  uint8_t* bytes() { return reinterpret_cast<uint8_t*>(this); }
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(this); }
};

static_assert(sizeof(IpcRequestRecord) == kIpcRecordSize, "request record layout");
static_assert(offsetof(IpcRequestRecord, accessLevel) == 12, "request record layout");
static_assert(offsetof(IpcRequestRecord, sequence) == 16, "request record layout");
static_assert(offsetof(IpcRequestRecord, replyQueue) == 20, "request record layout");
static_assert(offsetof(IpcRequestRecord, code) == 24, "request record layout");
static_assert(offsetof(IpcRequestRecord, payloadSize) == 28, "request record layout");
static_assert(offsetof(IpcRequestRecord, status) == 32, "request record layout");
static_assert(offsetof(IpcRequestRecord, payload) == 36, "request record layout");

// Answer of the relation requests 12 to 17 (record offset 40): the
// client's stamp in, the two handles the relation joins out.
struct IpcRelationReply {
  uint32_t stamp;
  uint32_t from;
  uint32_t to;
};
static_assert(sizeof(IpcRelationReply) == 12, "relation reply layout");

// A queue message: type 1, then the record. The service takes no message
// of another type as a request.
constexpr long kIpcMessageType = 1;
struct IpcMessage {
  long type;
  IpcRequestRecord record;
};

#pragma pack(pop)

// Unaligned read of a word at a record offset.
uint32_t IpcRecordWord(const IpcRequestRecord& record, size_t offset);

// Status words of the transport, the dispatcher and the client side.
enum ServiceStatus : uint32_t {
  kStatusSuccess = 0,
  kStatusNoNewerEvent = 0x40011,
  kStatusNoEvent = 0x40012,
  kStatusNoClientSlot = 0x40013,   // also: client not connected
  kStatusClientAllocation = 0x70001,
  kStatusVersionMismatch = 0xa000d,
  kStatusNotServed = 0xa000e,
  kStatusLevelTooLow = 0xa0010,
  kStatusTransport = 0xe0001,
  kStatusSequenceMismatch = 0xe0002,
};

// Request codes.
enum IpcRequestCode : uint32_t {
  REQ_GET_NEXT_LOGICAL_COMPONENT = 1,
  REQ_GET_NEXT_PHYSICAL_COMPONENT = 2,
  REQ_GET_LOGICAL_COMPONENT = 6,
  REQ_GET_PHYSICAL_COMPONENT = 7,
  REQ_GET_NEXT_EVENT = 8,
  REQ_GET_LAST_EVENT = 9,
  REQ_CONNECT = 10,
  REQ_DISCONNECT = 11,
  REQ_GET_NEXT_LOGICAL_CONNECTION = 12,
  REQ_GET_NEXT_PHYSICAL_CONNECTION = 13,
  REQ_GET_LOGICAL_CONNECTION = 14,
  REQ_GET_PHYSICAL_CONNECTION = 15,
  REQ_GET_NEXT_PHYS_LOG_CONNECTION = 16,
  REQ_GET_PHYS_LOG_CONNECTION = 17,
  REQ_CREATE_ARRAY = 18,
  REQ_CODE_19 = 19,
  REQ_CHANGE_PRIORITY = 20,
  REQ_DELETE_JOB = 21,
  REQ_ABORT_JOB = 22,
  REQ_GET_JOB = 23,
  REQ_GET_NEXT_JOB = 24,
  REQ_PAUSE_CHANNEL_IO = 25,
  REQ_PERCENT_COMPLETE = 26,
  REQ_BLINK_DEVICES = 27,
  REQ_SUBMIT_JOB = 28,
  REQ_CHANGE_ALIAS = 29,
  REQ_NO_ACTION_31 = 31,
  REQ_DELETE_ARRAY = 32,
  REQ_ARRAY_CHANGE_18 = 34,
  REQ_DEDICATED_SPARE_11 = 35,
  REQ_DEDICATED_SPARE_10 = 36,
  REQ_POOL_SPARE_13 = 37,
  REQ_POOL_SPARE_12 = 38,
  REQ_RESCAN_ALL = 39,
  REQ_CHANGE_ARRAY_UNIT_NUMBER = 40,
  REQ_DOWN_DRIVE = 41,
  REQ_GET_TIME_STAMP = 42,
  REQ_GET_NEXT_SERVER_LOG_ENTRY = 43,
  REQ_GET_SERVER_LOG_ENTRY = 44,
  REQ_CLEAR_SERVER_LOG = 45,
  REQ_GET_NUMBER_OF_RECORDS_IN_SERVER_LOG = 46,
  REQ_NO_ACTION_47 = 47,
  REQ_CHECK_PARTITION = 48,
  REQ_GET_INSTALLATION_DIRECTORY = 49,
  REQ_GET_CACHE_INFO = 50,
  REQ_SET_CACHE_INFO = 51,
  REQ_ENABLE_DISABLE_CACHE = 52,
  REQ_GET_CACHE_STATISTICS = 53,
  REQ_PROFILER_STATISTICS = 54,
  REQ_CHECK_VERSION = 55,
  REQ_SET_CACHE_BIAS = 56,
  REQ_ADD_EXT_ARRAY = 57,
  REQ_INIT_QBX_DEVICE = 58,
  REQ_ENCLOSURE_COMMAND = 59,
  REQ_HA_CONTROL = 60,
  REQ_GET_INSTALLATION_DIRECTORY_63 = 63,
};

// Highest request code the dispatcher table covers.
constexpr uint32_t kIpcHighestRequestCode = 63;
// Reply code of a served request (all but REQ_GET_LAST_EVENT).
constexpr uint32_t kIpcReplyCodeBit = 0x10000;
