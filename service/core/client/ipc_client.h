// Client side of torvn's local IPC: connect through the rendezvous file,
// send one request record and wait for its reply, register for event
// signals, disconnect. One client context per process; calls from several
// threads are serialised.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ipc_records.h"
#include "ipc_operations.h"

// Longest wait for the reply to the connect request: a rendezvous file
// left by a crashed service must not hold a caller for longer (ms).
constexpr int64_t kIpcConnectTimeoutMs = 3000;
// Longest wait for any other reply; operations run synchronously in the
// service and some take long (ms).
constexpr int64_t kIpcReplyTimeoutMs = 120000;

// Connects (0) or answers 0xe0001 when no service answers; the protocol
// version pair is put out in both cases. Already connected: only the pair.
uint32_t IpcClientConnect(uint16_t* major, uint16_t* minor);
uint32_t IpcClientDisconnect();
bool IpcClientConnected();

// Sends the record to the service and waits for its reply (in place):
// 0xe0001 transport failure, 0xe0002 reply of another request, else the
// reply's status word.
uint32_t IpcClientTransact(IpcRequestRecord* record, size_t size);

// Fills the head of a request record for code: the access level, the next
// sequence number, payload size 1920 and status 1; the rest is zeroed.
void IpcClientPrepareRecord(IpcRequestRecord* record, uint32_t level, uint32_t code);

// The sequence number the next request will carry; tests set it.
uint32_t IpcClientNextSequence();
void IpcClientSetNextSequence(uint32_t value);

// Called on the receiver thread for each new event (256 bytes).
using IpcEventCallback = void (*)(const uint8_t* event, void* user);

// Registers the process for event signals: 0, 0x40013 (not connected or
// no free client slot), 0xa0010 (level 0). fromFirst starts the cursor at
// 0, else at the newest event.
uint32_t IpcClientRegisterEvents(uint32_t level, bool fromFirst, IpcEventCallback callback, void* user);
uint32_t IpcClientUnregisterEvents();
