// Status numbers of the controller API and the way they travel.
//
// Inner layers report a failure by throwing the status itself (a bare
// QBX_STATUS); every public entry catches it and returns it. 1 is success.
#pragma once

#include <cstdint>
#include <new>
#include <stdexcept>

using QBX_STATUS = uint32_t;

// Statuses the API code names. The full list of texts is the message
// catalog; these are the ones code refers to by name. They are plain
// QBX_STATUS constants (not an enum), so `throw QBX_STS_...` throws the type
// every entry catches.
constexpr QBX_STATUS QBX_STS_OK = 1;
constexpr QBX_STATUS QBX_STS_REMOTE_NOT_FOUND = 2;
constexpr QBX_STATUS QBX_STS_NO_SUCH_ADAPTER = 3;
constexpr QBX_STATUS QBX_STS_NO_MORE_ADAPTERS = 4;
constexpr QBX_STATUS QBX_STS_BUFFER_TOO_SMALL = 5;
constexpr QBX_STATUS QBX_STS_GENERAL_FAILURE = 6;
constexpr QBX_STATUS QBX_STS_BAD_PARAMETER = 7;
constexpr QBX_STATUS QBX_STS_BAD_ADAPTER_NAME = 8;
constexpr QBX_STATUS QBX_STS_INVALID_HANDLE = 9;
constexpr QBX_STATUS QBX_STS_NOT_SUPPORTED = 31;
constexpr QBX_STATUS QBX_STS_NOT_IMPLEMENTED = 66;
constexpr QBX_STATUS QBX_STS_NO_HANDLE = 73;
constexpr QBX_STATUS QBX_STS_APP_TOO_OLD = 82;
constexpr QBX_STATUS QBX_STS_ADAPTER_SW_TOO_OLD = 85;
constexpr QBX_STATUS QBX_STS_REVISION_REFUSED = 88;
constexpr QBX_STATUS QBX_STS_MINIPORT_DRV_TOO_OLD = 84;
constexpr QBX_STATUS QBX_STS_MINIPORT_DRV_TOO_NEW = 87;
constexpr QBX_STATUS QBX_STS_OUT_OF_MEMORY = 91;
constexpr QBX_STATUS QBX_STS_NEEDS_READ_WRITE = 122;
constexpr QBX_STATUS QBX_STS_NEEDS_READ_MODE = 123;
constexpr QBX_STATUS QBX_STS_NEEDS_RW_OR_LL_READ = 124;
constexpr QBX_STATUS QBX_STS_ADAPTER_PAUSED = 129;
constexpr QBX_STATUS QBX_STS_OPENED_READ_WRITE = 134;
constexpr QBX_STATUS QBX_STS_HOST_OS_NOT_SUPPORTED = 213;
constexpr QBX_STATUS QBX_STS_NAME_TOO_LONG = 233;
constexpr QBX_STATUS QBX_STS_DOMAIN_TWICE = 234;
constexpr QBX_STATUS QBX_STS_OPEN_WHILE_PAUSED = 301;
constexpr QBX_STATUS QBX_STS_CONFIG_CHANGED = 330;
constexpr QBX_STATUS QBX_STS_NO_NEW_EVENT = 336;
constexpr QBX_STATUS QBX_STS_NOT_REMOTE_ADAPTER = 368;
constexpr QBX_STATUS QBX_STS_PARTNER_OPENED_READ_WRITE = 417;
constexpr QBX_STATUS QBX_STS_UX_INVALID_ADAPTER_TYPE = 473;
constexpr QBX_STATUS QBX_STS_UX_LOCK_OPEN_FAILED = 475;
constexpr QBX_STATUS QBX_STS_UX_LOCK_CLOSE_FAILED = 476;
constexpr QBX_STATUS QBX_STS_UX_LOCK_CREATE_FAILED = 477;
constexpr QBX_STATUS QBX_STS_UX_LOCK_FCNTL_FAILED = 478;
constexpr QBX_STATUS QBX_STS_UX_IOCTL_FAILED = 479;
constexpr QBX_STATUS QBX_STS_UX_DISK_OPEN = 480;
constexpr QBX_STATUS QBX_STS_UX_AUTH_REQUIRED = 484;
constexpr QBX_STATUS QBX_STS_UX_MUTEX_CREATE = 485;
constexpr QBX_STATUS QBX_STS_UX_MUTEX_GET_LOCK = 486;
constexpr QBX_STATUS QBX_STS_UX_MUTEX_RELEASE = 487;
constexpr QBX_STATUS QBX_STS_UX_MUTEX_DESTROY = 488;
constexpr QBX_STATUS QBX_STS_UX_SEMA_CREATE = 489;
constexpr QBX_STATUS QBX_STS_UX_SEMA_WAIT = 490;
constexpr QBX_STATUS QBX_STS_UX_SEMA_POST = 491;
constexpr QBX_STATUS QBX_STS_UX_SEMA_DESTROY = 492;
constexpr QBX_STATUS QBX_STS_UX_THREAD_CREATE = 493;
constexpr QBX_STATUS QBX_STS_PARTNER_CLOSE_FAILED = 498;
constexpr QBX_STATUS QBX_STS_UX_DEBUG_FILE = 502;
constexpr QBX_STATUS QBX_STS_PARTNER_CAME_ONLINE = 512;
constexpr QBX_STATUS QBX_STS_NOT_ON_THIS_OS = 514;
constexpr QBX_STATUS QBX_STS_CLUSTERING_NOT_SUPPORTED = 575;

// The status's constant name for trace lines ("QBX_STS_UX_SEMA_WAIT"), or
// "QBX_STS_<number>" for a status without one. The text lives in a buffer of
// the calling thread that the next call overwrites.
const char* QbxStatusName(QBX_STATUS status);

// Traces "-- <function>: throw <name>" under THROW and throws the status.
[[noreturn]] void QbxThrow(const char* function, QBX_STATUS status);

// Returns the status when the condition holds, else throws it.
QBX_STATUS QbxThrowIfFalse(bool condition, QBX_STATUS status);

// Receives the unexpected status of a container command before the caller
// throws one of its own; returns it unchanged.
inline uint32_t QbxCtStatusNote(uint32_t status) { return status; }

// The API layer's debug print: silent in this build, so its arguments are
// never formatted.
template <class... Args>
inline const char* QbxDebugPrint(const char* format, Args...) {
  return format;
}

// Runs the body of a public entry and turns a thrown status into the
// result; an allocation that fails (a count from the adapter too large
// for memory among them) answers 91. Any other exception passes through
// unchanged.
template <class Body>
QBX_STATUS QbxCatchStatus(Body&& body) {
  try {
    return body();
  } catch (QBX_STATUS status) {
    return status;
  } catch (const std::bad_alloc&) {
    return QBX_STS_OUT_OF_MEMORY;
  } catch (const std::length_error&) {
    return QBX_STS_OUT_OF_MEMORY;
  }
}
