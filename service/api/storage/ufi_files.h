// UFI firmware image sets: the file names of a set, the checksums, the
// flash directory inside an image, writing a set out in files that each fit
// a removable medium, and loading a set back with every check a file can
// fail. The controller side (reading and writing the flash) is in
// ct_flash.cpp.
//
// A loaded file is untrusted: the header's sizes and counts and every
// image's place are checked against the file, the image table's size and
// the caller's buffer before anything is copied.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "qbx_status.h"
#include "storage/ufi_records.h"

constexpr QBX_STATUS kQbxStsFlashWriteFailed = 586;
constexpr QBX_STATUS kQbxStsFlashDiffers = 587;
constexpr QBX_STATUS kQbxStsFlashVerifyFailed = 588;
constexpr QBX_STATUS kQbxStsUfiWrongController = 590;
constexpr QBX_STATUS kQbxStsUfiMissing = 591;
constexpr QBX_STATUS kQbxStsUfiUnreadable = 592;
constexpr QBX_STATUS kQbxStsUfiOtherBuild = 593;
constexpr QBX_STATUS kQbxStsUfiOtherFile = 594;
constexpr QBX_STATUS kQbxStsUfiCorrupt = 595;
constexpr QBX_STATUS kQbxStsUfiExists = 596;
constexpr QBX_STATUS kQbxStsFirmwareTooOld = 603;

// The header and image table of the last save or load, which an update
// flashes from. Hold UfiSetMutex() while using it.
struct UfiSetState {
  qbx::UfiHeader header{};
  qbx::UfiImageEntry images[qbx::kUfiImageTableSize] = {};
  uint32_t imageCount = 0;
  uint32_t build = 0;
};
UfiSetState& UfiSet();
std::mutex& UfiSetMutex();
// Forgets the set (an update then has nothing to flash).
void UfiSetClear(UfiSetState& state);

// The name of file 'number' of a set named like 'name' (fw.bin, fw01.ufi
// and fw give fw01.ufi for file 1); upper case ".UFI" unless lowerCase.
std::string QbxUfiFileName(const char* name, uint32_t number, bool lowerCase);

// 16-bit additive checksum of bytes, each taken unsigned.
uint32_t QbxUfiChecksum(const uint8_t* data, size_t size, uint32_t start = 0);

// The first flash directory that lies wholly inside the data (scanning
// byte by byte from the start), or nullptr.
const uint8_t* QbxFindFlashDirectory(const uint8_t* data, size_t size);
// The OEM id of the directory's first present entry that marks one, 255
// when none does or its component lies outside the data area.
uint32_t QbxGetImageOemId(const uint8_t* directory, const uint8_t* dataArea, size_t dataAreaSize);
uint32_t QbxDirectoryWord(const uint8_t* directory, uint32_t offset);

// One image of a set being saved.
struct UfiImage {
  uint32_t id = 0;
  std::vector<uint8_t> data;
};
// Fills the state's header and table for the images: ids, offsets, sizes,
// checksums, directory build words, total size and file count for the
// split size (0: one file). The checksum is left 0 / 0xFFFFFFFF.
void QbxUfiBuildHeader(UfiSetState& state, const uint16_t ids[4], uint32_t build,
                       const std::vector<UfiImage>& images, uint32_t splitBytes);
// Writes the set as files base01.ufi, base02.ufi, ... in the current
// directory: 1, 596 when a file exists and overwrite is 0, 586 when a file
// cannot be written, 91 without memory.
QBX_STATUS QbxWriteUfiFiles(UfiSetState& state, const std::vector<UfiImage>& images, const char* baseName,
                            uint32_t splitBytes, uint32_t overwrite);

// Where a load reads its files from: the current directory, or (for tests
// and the fuzz target) memory.
class UfiFileSource {
 public:
  virtual ~UfiFileSource() = default;
  virtual bool exists(const std::string& name) = 0;
  // Opens a file for reading; false when it cannot be opened. One file is
  // open at a time.
  virtual bool open(const std::string& name) = 0;
  // Up to 'size' bytes; 0 at the end, -1 on a read error.
  virtual int64_t read(void* buffer, size_t size) = 0;
  virtual void close() = 0;
};

// The current directory through stdio.
class UfiDirectorySource : public UfiFileSource {
 public:
  ~UfiDirectorySource() override { close(); }
  bool exists(const std::string& name) override;
  bool open(const std::string& name) override;
  int64_t read(void* buffer, size_t size) override;
  void close() override;

 private:
  std::FILE* file_ = nullptr;
};

// Loads the set whose file 1 is named like 'name' into 'out' (header,
// table and data, as one stream) and checks it; the state then describes
// it. setSize (optional) receives the set's total size once its header is
// read and sane, so that a caller whose buffer is too small (5) can try
// again. On any failure the state is cleared. 1, 5, 591-595.
QBX_STATUS QbxUfiLoadSet(UfiFileSource& files, const char* name, uint8_t* out, uint32_t outSize,
                         uint32_t* setSize, UfiSetState& state);
