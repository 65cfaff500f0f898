// Records of the controller's flash: the flash request carried by the
// vendor device-control request, and the UFI image files a firmware set is
// saved to (header, image table, the flash directory inside an image).
// Every u32 field is little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qbx {

// ---- the flash request ----

// QbxFlashRequest, 236 bytes, the data block of device-control request 82
// on the flash object; the reply overwrites it.
//
//   offset size field    meaning
//   0      4    offset   byte offset of the chunk within the image
//   4      4    length   bytes in the chunk (at most 224); for a start
//                        request the size of the whole image
//   8      4    subCode  kFlash... below
//   12     224  data     chunk data: sent for a write, returned for a read;
//                        identification answers in the words at 0 and 4
constexpr uint32_t kFlashChunkBytes = 224;
struct QbxFlashRequest {
  uint32_t offset;
  uint32_t length;
  uint32_t subCode;
  uint8_t data[kFlashChunkBytes];
};
static_assert(sizeof(QbxFlashRequest) == 236, "flash request");
static_assert(offsetof(QbxFlashRequest, subCode) == 8, "flash sub-code");
static_assert(offsetof(QbxFlashRequest, data) == 12, "flash data");

constexpr uint32_t kFlashObject = 0x10610299;  // device-control object word of the flash
constexpr uint32_t kFlashControl = 82;         // device-control command of a flash request

enum FlashSubCode : uint32_t {
  kFlashIdentify = 0x11,
  kFlashReadBios = 0x120C8,
  kFlashReadKernel = 0x12078,
  kFlashStartKernel = 0x1205A,
  kFlashStartBios = 0x1206D,
  kFlashWriteChunk = 0x12033,
  kFlashComplete = 0x12066,
};

// ---- UFI files ----

// UfiHeader, 76 bytes at the start of every file of a set.
//
//   offset size field       meaning
//   0      32   signature   "Velmora User Flash Image B" + four build digits + 0x1A;
//                           byte 31 always zero
//   32     4    checksum    16-bit additive checksum of the whole set
//   36     4    complement  ~checksum
//   40     16   ids[4]      the controller's four identification values
//   56     4    totalSize   header, image table and every image with its padding
//   60     4    fileNumber  this file's place in the set, from 1
//   64     4    fileCount   files in the set
//   68     4    imageCount  entries of the image table
//   72     4    build       build number of the set
struct UfiHeader {
  char signature[32];
  uint32_t checksum;
  uint32_t complement;
  uint32_t ids[4];
  uint32_t totalSize;
  uint32_t fileNumber;
  uint32_t fileCount;
  uint32_t imageCount;
  uint32_t build;
};
static_assert(sizeof(UfiHeader) == 76, "UFI header");
static_assert(offsetof(UfiHeader, checksum) == 32, "UFI checksum");
static_assert(offsetof(UfiHeader, ids) == 40, "UFI identification");
static_assert(offsetof(UfiHeader, totalSize) == 56, "UFI total size");
static_assert(offsetof(UfiHeader, fileNumber) == 60, "UFI file number");
static_assert(offsetof(UfiHeader, imageCount) == 68, "UFI image count");
static_assert(offsetof(UfiHeader, build) == 72, "UFI build");

// UfiImageEntry, 20 bytes, one per image directly behind the header.
//
//   offset size field     meaning
//   0      4    id        image id (what the image is)
//   4      4    offset    from the start of the header
//   8      4    size      bytes
//   12     4    checksum  16-bit additive checksum of the image
//   16     4    build     build word of the image's flash directory, 0 without one
struct UfiImageEntry {
  uint32_t id;
  uint32_t offset;
  uint32_t size;
  uint32_t checksum;
  uint32_t build;
};
static_assert(sizeof(UfiImageEntry) == 20, "UFI image entry");

constexpr char kUfiSignature[] = "Velmora User Flash Image";  // the first 24 bytes of every header
constexpr uint32_t kUfiSignatureChars = 24;
constexpr uint32_t kUfiSignatureBytes = 32;
constexpr uint8_t kUfiSignatureEnd = 0x1A;
// The image table a load accepts: one entry per image kind the update
// knows a name for.
constexpr uint32_t kUfiImageTableSize = 34;
// What one file may hold in all: file 1 up to kUfiFirstFileBytes, every
// later one up to the split size.
constexpr uint32_t kUfiFirstFileBytes = 1000000;
constexpr uint32_t kUfiSplitBytes = 0x163000;
constexpr uint32_t kUfiNoDirectoryBuild = 9999;  // build of a save whose flash image has no directory

// ---- the flash directory inside an image (offsets from its start) ----
//
//   offset      size field
//   0           32   marker "*** VELMORA FLASH DIRECTORY *** "
//   36          4    checksum of the image as the firmware recorded it
//   44          4    build number of the image
//   116         4    entry mask: bit i set when entry i is present
//   144 + 64 i  4    entry i: kind; (kind & 0xF000) == 0x5000 marks the
//                    component that carries the OEM id
//   148 + 64 i  4    entry i: offset of that component from the start of
//                    the set's data area
constexpr char kFlashDirectoryMarker[] = "*** VELMORA FLASH DIRECTORY *** ";
constexpr uint32_t kFlashDirectoryMarkerBytes = 32;
constexpr uint32_t kFlashDirectoryChecksumAt = 36;
constexpr uint32_t kFlashDirectoryBuildAt = 44;
constexpr uint32_t kFlashDirectoryMaskAt = 116;
constexpr uint32_t kFlashDirectoryEntryAt = 144;
constexpr uint32_t kFlashDirectoryEntryBytes = 64;
constexpr uint32_t kFlashDirectoryEntries = 32;
constexpr uint32_t kFlashDirectoryBytes = kFlashDirectoryEntryAt + kFlashDirectoryEntryBytes * kFlashDirectoryEntries;
constexpr uint32_t kFlashOemKindMask = 0xF000;
constexpr uint32_t kFlashOemKind = 0x5000;
constexpr uint32_t kFlashOemByteAt = 156;  // the OEM id byte within its component
constexpr uint32_t kFlashNoOemId = 255;

}  // namespace qbx
