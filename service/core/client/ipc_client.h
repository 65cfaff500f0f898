// Client side of torvn's local IPC: connect through the rendezvous file,
// send one request record and wait for its reply, register for event
// signals, disconnect. One client context per process; calls from several
// threads are serialised.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ipc_records.h"

// Longest wait for the reply to the connect request: a rendezvous file
// left by a crashed service must not hold a caller for longer (ms).
constexpr int64_t kIpcConnectTimeoutMs = 3000;
// Longest wait for any other reply; operations run synchronously in the
// service and some take long (ms).
constexpr int64_t kIpcReplyTimeoutMs = 120000;
// Size of a component record carried by the component requests.
constexpr size_t kComponentRecordSize = 635;
// Size of a service event record.
constexpr size_t kEventRecordSize = 256;

// Connects (0) or answers 0xe0001 when no service answers; the protocol
// version pair is put out in both cases. Already connected: only the pair.
uint32_t IpcClientConnect(uint16_t* major, uint16_t* minor);
uint32_t IpcClientDisconnect();
bool IpcClientConnected();

// Sends the record to the service and waits for its reply (in place):
// 0xe0001 transport failure, 0xe0002 reply of another request, else the
// reply's status word.
uint32_t IpcClientTransact(IpcRequestRecord* record, size_t size);

// Builds a record for code (level, next sequence number, payload size,
// status 1), copies inSize bytes of payload in (record offset 36 on), sends
// it, and on a reply copies outSize bytes of payload back. Returns the
// reply's status or the transport status; 0xe0001 when not connected.
uint32_t IpcClientRequest(uint32_t level, uint32_t code, const void* payloadIn, size_t inSize,
                          void* payloadOut, size_t outSize);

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

// ---- Client operations (one per served request code) ----------------------
// Component walks and look-ups: cursor or handle in, the generation stamp
// in the record's +6, the 635-byte record out.
uint32_t IpcGetNextLogicalComponent(uint32_t level, uint32_t* cursor, uint8_t* record);
uint32_t IpcGetNextPhysicalComponent(uint32_t level, uint32_t* cursor, uint8_t* record);
uint32_t IpcGetLogicalComponent(uint32_t level, uint32_t handle, uint8_t* record);
uint32_t IpcGetPhysicalComponent(uint32_t level, uint32_t handle, uint8_t* record);
// Relations: cursor or id in; reply {stamp in, from handle, to handle}.
uint32_t IpcGetRelation(uint32_t level, uint32_t code, uint32_t* cursorOrId, uint32_t reply[3]);
// Events: sequence number in/out, 256-byte event out.
uint32_t IpcGetNextEvent(uint32_t level, uint32_t* sequence, uint8_t* event);
uint32_t IpcGetLastEvent(uint32_t level, uint32_t* sequence, uint8_t* event);
uint32_t IpcGetTimeStamp(uint32_t level, uint32_t* stamp);
uint32_t IpcGetInstallationDirectory(uint32_t level, char* out, size_t outSize);
uint32_t IpcGetNumberOfServerLogRecords(uint32_t level, uint32_t* count);
// Version exchange: the client's pair in, the service's pair out.
uint32_t IpcCheckVersion(uint32_t level, uint16_t* major, uint16_t* minor);
// Every other client operation: the payload (record offset 36 on, up to
// 1900 bytes) in and out as the operation lays it out. Codes outside the
// client operations answer 0xa000e without a request.
uint32_t IpcClientOperation(uint32_t level, uint32_t code, uint8_t* payload, size_t size);
// True for the 52 codes that have a client operation.
bool IpcIsClientOperation(uint32_t code);
