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

// The container-command codes this build sends.
enum CTCOMMAND : uint32_t {
  CT_GET_CONTAINER_COUNT = 4,
  CT_GET = 56,
  CT_PAUSE_IO = 65,
  CT_RELEASE_IO = 66,
  CT_GET_NV_PARAM = 74,
  CT_GET_PARAM = 75,
  CT_NV_PARAM_SIZE = 76,
  CT_COMMON_PARAM_SIZE = 77,
  CT_PLATFORM_PARAM_SIZE = 78,
  CT_SET_NV_PARAM = 79,
  CT_READ_DATA = 90,
  CT_SET_SERIAL_NUMBER = 118,
  CT_RESET_SERIAL_NUMBER = 119,
  CT_PANIC_ON_TAKE_A_BREAK = 126,
  CT_GET_SLICE_FROM_DEVT = 154,
  CT_OPEN_READ_WRITE = 155,
  CT_CID_TO_32BITS_UID = 165,
  CT_GET_OPTION_BLOCK = 190,
  CT_SET_OPTION_BLOCK_ENABLE = 191,
  CT_SET_OPTION_BLOCK_SOUND = 192,
};

constexpr uint32_t kCtDataBytes = 432;
constexpr uint16_t kCtRequestSize = 464;   // FIB size of a container-command request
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
