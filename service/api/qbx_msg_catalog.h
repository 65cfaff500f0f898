// The controller API's message catalog: 1270 numbered texts (ids 1-1254
// and 8000-8015) built in memory on first use, the table from each status
// to the id of its text, and the dynamic messages, whose filled-in format
// replaces the text of the following id so that a status's text carries the
// details of its last occurrence.
//
// The catalog functions never throw.
#pragma once

#include <cstdint>
#include <wchar.h>

#include "qbx_status.h"

constexpr uint32_t kQbxMsgCount = 1270;
constexpr uint32_t kQbxMsgHighestId = 8015;
constexpr uint32_t kQbxMsgFallbackId = 312;     // text of a status without one
constexpr uint32_t kQbxStatusTextBytes = 320;   // buffer of the status-to-text calls
constexpr uint32_t kQbxDynamicFormatBytes = 640;

// Answers of the catalog calls.
constexpr int kQbxMsgCopied = 0;
constexpr int kQbxMsgTooSmall = 1;
constexpr int kQbxMsgNoSuchId = 4;

// Dynamic message pairs: the format id and the id of the slot it fills.
constexpr uint32_t kQbxMsgLockOpenFormat = 1184, kQbxMsgLockOpenSlot = 1185;
constexpr uint32_t kQbxMsgDebugFileFormat = 1186, kQbxMsgDebugFileSlot = 1187;
constexpr uint32_t kQbxMsgLockCloseFormat = 1188, kQbxMsgLockCloseSlot = 1189;
constexpr uint32_t kQbxMsgLockCreateFormat = 1190, kQbxMsgLockCreateSlot = 1191;
constexpr uint32_t kQbxMsgLockFcntlFormat = 1192, kQbxMsgLockFcntlSlot = 1193;
constexpr uint32_t kQbxMsgIoctlFormat = 1194, kQbxMsgIoctlSlot = 1195;
constexpr uint32_t kQbxMsgDeleteMarkFormat = 1197, kQbxMsgDeleteMarkSlot = 1198;
constexpr uint32_t kQbxMsgDeleteTempFormat = 1200, kQbxMsgDeleteTempSlot = 1201;
// The default disk-set label.
constexpr uint32_t kQbxMsgUntitled = 1252;

// Copies the text of an id: 0 copied (size = length + 1), 1 the buffer is
// too small (size = length + 1, nothing copied), 4 no such id.
int QbxMsgGetText(char* buffer, uint32_t* size, uint32_t id);
// Like QbxMsgGetText but copies nothing: only terminates the wide buffer
// at the text's length.
int QbxMsgGetTextLength(wchar_t* buffer, uint32_t* size, uint32_t id);
// Replaces the text of an id inside its slot (cut to the slot's length,
// the rest zero-filled); 0 or 4.
int QbxMsgSetText(const char* text, uint32_t* size, uint32_t id);
// Cuts a text to size - 1 characters when it is at least that long; 0, 1 or 4.
int QbxMsgTruncateText(uint32_t* size, uint32_t id);
// Frees the catalog; the next use builds it again. Answers 0.
int QbxMsgCatalogFree();
// Whether the catalog is built now (for tests).
bool QbxMsgCatalogIsBuilt();
// The stored length of an id's text, or -1 when there is no such id.
int64_t QbxMsgStoredLength(uint32_t id);

// Formats the format text of formatId with the arguments and puts the
// result in the slot of slotId, cut to the slot's length. The result of
// the replacement, or 0 when either text cannot be read.
int QbxMsgFormatDynamic(uint32_t formatId, uint32_t slotId, ...);

// The message id of a status (the fallback 312 when it has none) and
// whether the status is in the table.
uint32_t QbxStatusMessageId(QBX_STATUS status, bool* found = nullptr);

// Copies the text of a status into a buffer of at least 320 bytes: 1 when
// copied, 0 when it did not fit or the status has no text (then the
// fallback text is copied).
uint32_t QbxGetStatusText(QBX_STATUS status, char* buffer);
uint32_t QbxGetStatusTextW(QBX_STATUS status, wchar_t* buffer);
// Replaces the text of a status; 0 for a status not in the table.
uint32_t QbxSetStatusText(QBX_STATUS status, const char* text);
uint32_t QbxSetStatusTextW(QBX_STATUS status, wchar_t* text);
