// The controller's flash through the flash request: identification, reading
// and writing images chunk by chunk, and the four firmware entries.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "qbx_entry.h"
#include "storage/ct_device_control.h"
#include "storage/qbx_adapter_summary.h"
#include "storage/qbx_flash.h"
#include "storage/ufi_files.h"

namespace {

using namespace qbx;

constexpr uint32_t kBiosBytes = 65536;
constexpr uint32_t kKernelBytes = 2097152;
constexpr uint32_t kLargeKernelBytes = 0x440000;
constexpr uint32_t kExtendedImageOption = 0x10000;  // capability: images of unknown ids are flashed as kernels

// One flash request; the reply comes back in the same record. Throws the
// request's failure.
QbxFlashRequest flashRequest(QBXAPI_CONTEXT* context, uint32_t subCode, uint32_t offset, uint32_t length,
                             const uint8_t* data = nullptr) {
  QbxFlashRequest r{};
  r.offset = htole32(offset);
  r.length = htole32(length);
  r.subCode = htole32(subCode);
  if (data != nullptr) std::memcpy(r.data, data, std::min(length, kFlashChunkBytes));
  CT_SendScsiCommand(context, kFlashObject, kFlashControl, &r, sizeof r, true);
  return r;
}

// The identification words: values 1 and 2 in word 0, 3 and 4 in word 1.
void identify(QBXAPI_CONTEXT* context, uint32_t words[2]) {
  QbxFlashRequest r = flashRequest(context, kFlashIdentify, 0, 0);
  std::memcpy(words, &r.offset, 8);
  words[0] = le32toh(words[0]);
  words[1] = le32toh(words[1]);
}

void identify(QBXAPI_CONTEXT* context, uint16_t values[4]) {
  uint32_t words[2];
  identify(context, words);
  values[0] = static_cast<uint16_t>(words[0]);
  values[1] = static_cast<uint16_t>(words[0] >> 16);
  values[2] = static_cast<uint16_t>(words[1]);
  values[3] = static_cast<uint16_t>(words[1] >> 16);
}

uint32_t readImage(QBXAPI_CONTEXT* context, uint32_t subCode, uint8_t* buffer, uint32_t size) {
  for (uint32_t offset = 0; offset < size; offset += kFlashChunkBytes) {
    uint32_t length = std::min(kFlashChunkBytes, size - offset);
    QbxFlashRequest r = flashRequest(context, subCode, offset, length);
    std::memcpy(buffer + offset, r.data, length);
  }
  return size;
}

// What a save reads of an adapter type: the BIOS (none when its size is
// 0) and the kernel, with their image ids.
struct SaveLayout {
  uint32_t biosBytes, kernelBytes;
  uint32_t biosId, kernelId;
};

bool saveLayout(uint32_t adapterType, uint16_t value4, SaveLayout* layout) {
  struct Row {
    uint32_t type;
    SaveLayout layout;
  };
  static constexpr Row kRows[] = {
      {7, {kBiosBytes, kKernelBytes, 2, 1}},   {8, {kBiosBytes, kKernelBytes, 2, 1}},
      {10, {kBiosBytes, kKernelBytes, 6, 5}},  {11, {kBiosBytes, kKernelBytes, 6, 5}},
      {12, {kBiosBytes, kKernelBytes, 6, 5}},  {9, {0, kLargeKernelBytes, 0, 4}},
      {13, {0, kLargeKernelBytes, 0, 11}},     {14, {0, kLargeKernelBytes, 0, 7}},
      {15, {0, kLargeKernelBytes, 0, 8}},      {16, {0, kLargeKernelBytes, 0, 9}},
      {17, {0, kLargeKernelBytes, 0, 10}},     {18, {0, kLargeKernelBytes, 0, 12}},
  };
  for (const Row& row : kRows) {
    if (row.type != adapterType) continue;
    *layout = row.layout;
    if (adapterType == 14) {
      // The kernel id of type 14 follows the controller's fourth value.
      layout->kernelId = value4 == 209 ? 14 : value4 == 217 ? 15 : value4 == 262 ? 16 : 7;
    }
    return true;
  }
  return false;
}

// The oldest build each adapter type still takes; 0 for any.
uint32_t oldestBuild(uint32_t adapterType) {
  switch (adapterType) {
    case 12: return 4527;
    case 8:
    case 10: return 3061;
    case 9:
    case 13:
    case 14: return 2972;
    default: return 0;
  }
}

// The start request and read-back sub-code of an image id; false for an
// id the controller has no place for.
bool imageRequests(uint32_t id, uint32_t capabilities, uint32_t* start, uint32_t* readBack) {
  if (id == 2 || id == 6) {
    *start = kFlashStartBios;
    *readBack = kFlashReadBios;
    return true;
  }
  static constexpr uint32_t kKernelIds[] = {1, 4, 5, 7, 8, 9, 10, 11, 12, 14, 15, 16, 22, 23, 24, 25, 26};
  bool kernel = std::find(std::begin(kKernelIds), std::end(kKernelIds), id) != std::end(kKernelIds);
  if (!kernel && (capabilities & kExtendedImageOption) == 0) return false;
  *start = kFlashStartKernel;
  *readBack = kFlashReadKernel;
  return true;
}

QBX_STATUS saveBody(QBXAPI_CONTEXT& context, const char* baseName, uint32_t overwrite) {
  // 1. the identification values go into the header
  uint16_t ids[4];
  identify(&context, ids);
  // 2. the images this adapter type has
  SaveLayout layout;
  if (!saveLayout(context.systemInfo.adapterType, ids[3], &layout)) return QBX_STS_OK;
  std::vector<UfiImage> images;
  try {
    if (layout.biosBytes != 0) {
      images.push_back(UfiImage{layout.biosId, std::vector<uint8_t>(layout.biosBytes)});
      QbxReadBiosImage(&context, images.back().data.data(), layout.biosBytes);
    }
    images.push_back(UfiImage{layout.kernelId, std::vector<uint8_t>(layout.kernelBytes)});
  } catch (const std::bad_alloc&) {
    QbxDebugPrint("Firmware Save: Error, cannot allocate space for KERNEL read!\n");
    return QBX_STS_OUT_OF_MEMORY;
  }
  std::vector<uint8_t>& kernel = images.back().data;
  QbxReadFlashImage(&context, kernel.data(), layout.kernelBytes);
  // 3. the build number is the kernel's directory's
  const uint8_t* directory = QbxFindFlashDirectory(kernel.data(), kernel.size());
  uint32_t build = directory != nullptr ? QbxDirectoryWord(directory, kFlashDirectoryBuildAt) : kUfiNoDirectoryBuild;
  // 4, 5. header and table, then the files
  UfiSetState& state = UfiSet();
  QbxUfiBuildHeader(state, ids, build, images, kUfiSplitBytes);
  return QbxWriteUfiFiles(state, images, baseName, kUfiSplitBytes, overwrite);
}

// The firmware's OEM id must be the adapter's, when both are known.
QBX_STATUS checkOemId(uint32_t handle, const uint8_t* stream, uint32_t totalSize, uint32_t imageCount) {
  uint32_t dataStart = sizeof(UfiHeader) + sizeof(UfiImageEntry) * imageCount;
  const uint8_t* directory = QbxFindFlashDirectory(stream, totalSize);
  if (directory == nullptr) return QBX_STS_OK;
  uint32_t fromFile = QbxGetImageOemId(directory, stream + dataStart, totalSize - dataStart);
  uint32_t fromAdapter = 0;
  if (fromFile >= kFlashNoOemId || QbxGetAdapterOemId(handle, &fromAdapter) != QBX_STS_OK) return QBX_STS_OK;
  QbxDebugPrint("QbxCreateUFIfromFile: OemIdFromFile 0x%02X OemIdFromAdapter: 0x%02X\n", fromFile, fromAdapter);
  return fromFile == fromAdapter ? QBX_STS_OK : kQbxStsUfiWrongController;
}

QBX_STATUS updateBody(QBXAPI_CONTEXT& context, const uint8_t* set, uint32_t flags) {
  const UfiSetState& state = UfiSet();
  const bool write = (flags & 1u) != 0;
  // 1. the set must be for this controller to be written
  uint32_t words[2];
  identify(&context, words);
  const uint32_t* ids = state.header.ids;
  if (words[0] != (ids[1] << 16 | (ids[0] & 0xFFFF)) || words[1] != (ids[3] << 16 | (ids[2] & 0xFFFF))) {
    if (write) {
      QbxDebugPrint("Firmware Update: Error file does not match controller type:\n");
      return kQbxStsUfiWrongController;
    }
    QbxDebugPrint("Firmware Update: Warning file does not match controller type:\n");
  }
  // 2. firmware too old for the adapter is never written
  if (write && state.build < oldestBuild(context.systemInfo.adapterType)) return kQbxStsFirmwareTooOld;
  // 3. each image: start, send, then compare
  for (uint32_t i = 0; i < state.imageCount; ++i) {
    const UfiImageEntry& image = state.images[i];
    uint32_t start, readBack;
    if (!imageRequests(image.id, context.systemInfo.capabilityFlags, &start, &readBack)) {
      QbxDebugPrint("Unknown ImageID %d.  Skipping...\n", image.id);
      continue;
    }
    QbxDebugPrint(write ? "Writing %s: \n" : "Compare %s: \n", "");
    if (write) {
      flashRequest(&context, start, 0, image.size);
      QbxSendFlashData(set + image.offset, image.size, &context);
    }
    if (QbxCompareFlashData(set + image.offset, image.size, readBack, &context) != 0) {
      if (flags == 1) return kQbxStsFlashVerifyFailed;
      if (flags == 0) return kQbxStsFlashDiffers;
    }
  }
  return QBX_STS_OK;
}

}  // namespace

uint32_t QbxReadBiosImage(QBXAPI_CONTEXT* context, uint8_t* buffer, uint32_t size) {
  return readImage(context, kFlashReadBios, buffer, size);
}

uint32_t QbxReadFlashImage(QBXAPI_CONTEXT* context, uint8_t* buffer, uint32_t size) {
  return readImage(context, kFlashReadKernel, buffer, size);
}

int QbxSendFlashData(const uint8_t* data, uint32_t size, QBXAPI_CONTEXT* context) {
  for (uint32_t offset = 0; offset < size; offset += kFlashChunkBytes) {
    flashRequest(context, kFlashWriteChunk, offset, std::min(kFlashChunkBytes, size - offset), data + offset);
  }
  flashRequest(context, kFlashComplete, 0, 0);
  return 0;
}

int QbxCompareFlashData(const uint8_t* data, uint32_t size, uint32_t readSubCode, QBXAPI_CONTEXT* context) {
  for (uint32_t offset = 0; offset < size; offset += kFlashChunkBytes) {
    uint32_t length = std::min(kFlashChunkBytes, size - offset);
    QbxFlashRequest r = flashRequest(context, readSubCode, offset, length);
    if (std::memcmp(r.data, data + offset, length) != 0) {
      QbxDebugPrint("Compare Error in block starting at offset: %d (%#x)\n", offset, offset);
      return -1;
    }
  }
  return 0;
}

QBX_STATUS QbxReadControllerIds(uint32_t handle, uint16_t values[4]) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) {
    identify(&context, values);
    return QBX_STS_OK;
  });
}

QBX_STATUS QbxSaveFlashImage(uint32_t handle, const char* baseName, uint32_t overwrite) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) {
    std::lock_guard<std::mutex> hold(UfiSetMutex());
    return saveBody(context, baseName, overwrite);
  });
}

QBX_STATUS QbxCreateUFIfromFile(uint32_t handle, const char* fileName, void* buffer, uint32_t bufferSize,
                                uint32_t* setSize) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT&) {
    std::lock_guard<std::mutex> hold(UfiSetMutex());
    UfiSetState& state = UfiSet();
    UfiDirectorySource files;
    auto* out = static_cast<uint8_t*>(buffer);
    QBX_STATUS status = QbxUfiLoadSet(files, fileName, out, bufferSize, setSize, state);
    if (status == QBX_STS_OK) status = checkOemId(handle, out, state.header.totalSize, state.imageCount);
    if (status != QBX_STS_OK) UfiSetClear(state);
    return status;
  });
}

QBX_STATUS QbxUpdateFlashFromUfi(const void* buffer, uint32_t flags, uint32_t handle) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) {
    if (buffer == nullptr) return QBX_STS_BAD_PARAMETER;
    std::lock_guard<std::mutex> hold(UfiSetMutex());
    return updateBody(context, static_cast<const uint8_t*>(buffer), flags);
  });
}
