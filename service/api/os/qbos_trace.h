// The controller API's trace facility: one call with a module mask and a
// level from 1 to 5, written to the trace file ("/tmp/dbg.api" unless set)
// only when the level is at most the current trace level and the module is
// switched on. Both start at 0, so nothing is written unless a front end
// sets them.
//
// Line vocabulary: "-> name" on entry, "-- name ..." for details, "<- name"
// on exit, "<> name" for a function that writes a single line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "fib_record.h"
#include "os/container_disk_records.h"

// Trace modules: one bit each of the 64-bit mask.
constexpr uint64_t QBX_TRC_DEBUG = 1ull << 8;
constexpr uint64_t QBX_TRC_THROW = 1ull << 9;
constexpr uint64_t QBX_TRC_AIF = 1ull << 20;
constexpr uint64_t QBX_TRC_DRIVER = 1ull << 21;
constexpr uint64_t QBX_TRC_FIB = 1ull << 22;
constexpr uint64_t QBX_TRC_IOCTL = 1ull << 23;
constexpr uint64_t QBX_TRC_SNMP = 1ull << 24;
constexpr uint64_t QBX_TRC_LOCK = 1ull << 32;
constexpr uint64_t QBX_TRC_MUTEX = 1ull << 33;
constexpr uint64_t QBX_TRC_SEMA = 1ull << 34;
constexpr uint64_t QBX_TRC_SIGNAL = 1ull << 35;
constexpr uint64_t QBX_TRC_THREAD = 1ull << 36;
constexpr uint64_t QBX_TRC_LATER = 1ull << 44;
constexpr uint64_t QBX_TRC_MISC = 1ull << 45;
constexpr uint64_t QBX_TRC_MISSED = 1ull << 46;
constexpr uint64_t QBX_TRC_TERM = 1ull << 47;
constexpr uint64_t QBX_TRC_TEXT = 1ull << 48;

// Module groups switched on together by the option parser.
constexpr uint64_t QBX_TRC_GROUP_ADAPTER =
    QBX_TRC_DEBUG | QBX_TRC_THROW | QBX_TRC_AIF | QBX_TRC_DRIVER | QBX_TRC_FIB | QBX_TRC_IOCTL | QBX_TRC_SNMP;
constexpr uint64_t QBX_TRC_GROUP_INFRA =
    QBX_TRC_DEBUG | QBX_TRC_THROW | QBX_TRC_LOCK | QBX_TRC_MUTEX | QBX_TRC_SEMA | QBX_TRC_SIGNAL | QBX_TRC_THREAD;
constexpr uint64_t QBX_TRC_GROUP_OTHER =
    QBX_TRC_DEBUG | QBX_TRC_THROW | QBX_TRC_LATER | QBX_TRC_MISC | QBX_TRC_MISSED | QBX_TRC_TERM | QBX_TRC_TEXT;

// Limits of the trace facility.
constexpr int kQbxTraceMaxLevel = 5;
constexpr size_t kQbxTraceLineBytes = 1024;     // one formatted message, with its terminator
constexpr size_t kQbxTraceFileNameChars = 79;   // longest trace file name
constexpr const char kQbxTraceDefaultFile[] = "/tmp/dbg.api";

// Writes one line when enabled; never fails to its caller.
void qbos_Trace(uint64_t mask, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

void qbos_SetTraceLevel(int level);
int qbos_GetTraceLevel();
void qbos_TraceModuleOn(uint64_t mask);
void qbos_TraceModuleOff(uint64_t mask);
int qbos_IsTraceModuleOn(uint64_t mask);
void qbos_TraceEnableAdapter();
void qbos_TraceEnableInfra();
void qbos_TraceEnableOther();
void qbos_TraceEnableAll();

// The module name printed for a mask: the module's name for an exact
// match, "????" otherwise.
const char* qbos_TraceModuleName(uint64_t mask);

// Trace file name: lower-cased when set; "/tmp/dbg.api" until then. The
// name is a system path, placed under the private root when opened.
const char* qbos_SetTraceFileName(char* name);
const char* qbos_GetTraceFileName();
FILE* qbos_OpenTraceFile(const char* mode);
int qbos_CloseTraceFile();
int qbos_IsTraceFileOpen();

// 1 the trace file can be opened, 6 tracing is off or the file is already
// open, 502 it cannot be opened (the dynamic text of 502 then names why).
uint32_t QbxUxDbgFileInUse();
// Empties the trace file; 1 or the failing status.
uint32_t QbxUxDbgFileOpenEmptyClose();
// "-L<level>", "-F<file>", "-M<group>" (case-insensitive); 1 accepted, 0 refused.
int QbxUxParseDebugOption(char* argument);

// Drops the whole trace state back to its start (level 0, no modules,
// default file name, file closed).
void qbos_ResetTrace();

// ASCII-only case converters, in place; they return their argument.
char* qbos_StrToUpper(char* text);
char* qbos_StrToLower(char* text);

// Formatters for trace lines. Each returns a constant text or a buffer of
// the calling thread that the next call of the same formatter overwrites.
const char* qbos_AccessModeName(uint32_t mode);
const char* qbos_AvailabilityName(uint32_t availability);
const char* qbos_CtrUsageName(uint32_t usage);
const char* qbos_FibCommandName(uint32_t command);
const char* qbos_StructTypeName(uint32_t structType);
// The container-command name of a whole FIB; "" for other FIBs.
const char* qbos_CtCommandName(const qbx::QbxFib& fib);
const char* qbos_FcntlCmdName(int command);
const char* qbos_LockTypeName(int type);
const char* qbos_WhenceName(int whence);
const char* qbos_ModeText(uint32_t mode);
const char* qbos_TimeText(std::time_t when);
char* qbos_DefaultName(char* buffer);

// Record dumps, written through qbos_Trace with the caller's module and level.
void qbos_TraceFib(uint64_t mask, int level, const char* label, const qbx::QbxFib& fib);
// The container-to-disk-device record the driver answers a disk query with.
void qbos_TraceCtrDeviceMap(uint64_t mask, int level, const char* label, const qbx::QbxQueryDisk& map);
void qbos_TraceFlock(uint64_t mask, int level, const char* label, int descriptor, int command, const void* flockRecord);
void qbos_TraceFdStat(uint64_t mask, int level, const char* label, int descriptor);
// The numbers of a device node: bus number, dash, type, minor and major.
void qbos_TraceDevNumbers(uint64_t mask, int level, const char* label, int busNumber, int dash, int type, int minor,
                          int major);
void qbos_TraceDirent(uint64_t mask, int level, const char* label, const void* direntRecord);
void qbos_TraceHook();
