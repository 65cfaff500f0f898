// The controller's firmware: saving it to a UFI set of files, loading a
// set back, and writing it to (or comparing it with) the controller's
// flash. All controller traffic is the flash request of ufi_records.h,
// which moves at most 224 data bytes at a time.
#pragma once

#include <cstdint>

#include "qbx_context.h"
#include "qbx_status.h"

// The controller's four 16-bit identification values (vendor and type).
QBX_STATUS QbxReadControllerIds(uint32_t handle, uint16_t values[4]);
// Reads the controller's firmware and writes it as baseName01.ufi,
// baseName02.ufi, ... in the current directory (596 when a file exists and
// overwrite is 0). An adapter type without firmware images answers 1 and
// writes nothing.
QBX_STATUS QbxSaveFlashImage(uint32_t handle, const char* baseName, uint32_t overwrite);
// Loads the set whose first file is named like fileName from the current
// directory into buffer (header, image table and data as one stream) and
// checks it, including the OEM id of its firmware against the adapter's.
// bufferSize is what the buffer holds; setSize (optional) receives the
// set's total size once the first header is read, also when the buffer is
// too small for it (5).
QBX_STATUS QbxCreateUFIfromFile(uint32_t handle, const char* fileName, void* buffer, uint32_t bufferSize,
                                uint32_t* setSize);
// Writes each image of the set loaded last (buffer holds it) and compares
// it afterwards (flags bit 0), or only compares (without bit 0).
QBX_STATUS QbxUpdateFlashFromUfi(const void* buffer, uint32_t flags, uint32_t handle);

// Inner steps, on an entry's context; a failing flash request throws.
uint32_t QbxReadBiosImage(QBXAPI_CONTEXT* context, uint8_t* buffer, uint32_t size);
uint32_t QbxReadFlashImage(QBXAPI_CONTEXT* context, uint8_t* buffer, uint32_t size);
int QbxSendFlashData(const uint8_t* data, uint32_t size, QBXAPI_CONTEXT* context);
// 0 when the controller's copy equals the data, -1 at the first difference.
int QbxCompareFlashData(const uint8_t* data, uint32_t size, uint32_t readSubCode, QBXAPI_CONTEXT* context);
