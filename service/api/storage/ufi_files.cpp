// UFI image sets on files: names, checksums, the flash directory, the
// writer and the checked loader.
#include "storage/ufi_files.h"

#include <endian.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "stored_file.h"

namespace {

// A set's file as a stream, opened only when it is a regular file.
std::FILE* openStored(const std::string& name, int flags, const char* mode) {
  int fd = storedfile::open(name, flags, 0644);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, mode);
  if (file == nullptr) ::close(fd);
  return file;
}

using namespace qbx;

constexpr uint32_t kHeaderBytes = sizeof(UfiHeader);
constexpr uint32_t kEntryBytes = sizeof(UfiImageEntry);
constexpr size_t kLoadPieceBytes = 1024;  // what a load reads at a time

uint32_t tableEnd(uint32_t imageCount) { return kHeaderBytes + kEntryBytes * imageCount; }
uint32_t padded(uint32_t size) { return (size + 3u) & ~3u; }

// The header and table as they go into a file, in the file's byte order.
void storeHeader(const UfiSetState& state, uint32_t fileNumber, uint8_t* out) {
  UfiHeader h = state.header;
  h.checksum = htole32(h.checksum);
  h.complement = htole32(h.complement);
  for (uint32_t& id : h.ids) id = htole32(id);
  h.totalSize = htole32(h.totalSize);
  h.fileNumber = htole32(fileNumber);
  h.fileCount = htole32(h.fileCount);
  h.imageCount = htole32(h.imageCount);
  h.build = htole32(h.build);
  std::memcpy(out, &h, kHeaderBytes);
  for (uint32_t i = 0; i < state.imageCount; ++i) {
    const UfiImageEntry& e = state.images[i];
    const UfiImageEntry stored{htole32(e.id), htole32(e.offset), htole32(e.size), htole32(e.checksum),
                               htole32(e.build)};
    std::memcpy(out + kHeaderBytes + kEntryBytes * i, &stored, kEntryBytes);
  }
}

UfiHeader loadHeader(const uint8_t* in) {
  UfiHeader h;
  std::memcpy(&h, in, kHeaderBytes);
  h.checksum = le32toh(h.checksum);
  h.complement = le32toh(h.complement);
  for (uint32_t& id : h.ids) id = le32toh(id);
  h.totalSize = le32toh(h.totalSize);
  h.fileNumber = le32toh(h.fileNumber);
  h.fileCount = le32toh(h.fileCount);
  h.imageCount = le32toh(h.imageCount);
  h.build = le32toh(h.build);
  return h;
}

UfiImageEntry loadEntry(const uint8_t* in) {
  UfiImageEntry e;
  std::memcpy(&e, in, kEntryBytes);
  return UfiImageEntry{le32toh(e.id), le32toh(e.offset), le32toh(e.size), le32toh(e.checksum), le32toh(e.build)};
}

// Data bytes file 'number' holds at most behind its header and table.
uint64_t fileCapacity(uint32_t number, uint32_t splitBytes, uint32_t imageCount) {
  uint32_t limit = number == 1 ? kUfiFirstFileBytes : splitBytes;
  return limit > tableEnd(imageCount) ? limit - tableEnd(imageCount) : 1;
}

bool writeAll(std::FILE* file, const uint8_t* data, size_t size) {
  return size == 0 || std::fwrite(data, 1, size, file) == size;
}

// Writes the 76 header bytes with the file's number, then the table: 0, or
// 1 on a write error.
int QbxUfiWriteHeader(std::FILE* file, const UfiSetState& state, uint32_t fileNumber) {
  std::vector<uint8_t> head(tableEnd(state.imageCount));
  storeHeader(state, fileNumber, head.data());
  return writeAll(file, head.data(), head.size()) ? 0 : 1;
}

// ---- loading ----

class Loader {
 public:
  Loader(UfiFileSource& files, const char* name, uint8_t* out, uint32_t outSize, uint32_t* setSize)
      : files_(files), name_(name), out_(out), outSize_(outSize), setSize_(setSize) {}

  QBX_STATUS run(UfiSetState& state);

 private:
  QBX_STATUS openFile(uint32_t number, bool first);
  QBX_STATUS readFirstFile(UfiSetState& state);
  QBX_STATUS readLaterFile(uint32_t number);
  QBX_STATUS appendData();
  QBX_STATUS checkSet() const;
  QBX_STATUS checkTable(UfiSetState& state) const;

  UfiFileSource& files_;
  const char* name_;
  uint8_t* out_;
  uint32_t outSize_;
  uint32_t* setSize_;
  UfiHeader header_{};
  uint64_t stored_ = 0;  // bytes of the stream in the buffer
  uint64_t found_ = 0;   // bytes the files held in all (more than the set means a damaged set)
  uint32_t filesRead_ = 0;
};

// Lower-case name first, then upper case: 592 when neither exists, 591
// when the one found cannot be opened.
QBX_STATUS Loader::openFile(uint32_t number, bool first) {
  std::string name = QbxUfiFileName(name_, number, true);
  if (!files_.exists(name)) name = QbxUfiFileName(name_, number, false);
  if (!files_.exists(name)) return kQbxStsUfiUnreadable;
  if (!files_.open(name)) {
    QbxDebugPrint(first ? "\n  Unable to find file %s in current directory.\n  Please try again with different "
                          "directory\n\n"
                        : "\nUnable to find file %s in current directory\n. Please try again with different directory\n",
                  name.c_str());
    return kQbxStsUfiMissing;
  }
  return QBX_STS_OK;
}

bool readExactly(UfiFileSource& files, uint8_t* into, size_t size) {
  size_t done = 0;
  while (done < size) {
    int64_t n = files.read(into + done, size - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The rest of the open file, appended up to the set's total size; what
// lies beyond it is only counted.
QBX_STATUS Loader::appendData() {
  uint8_t piece[kLoadPieceBytes];
  for (;;) {
    int64_t n = files_.read(piece, sizeof piece);
    if (n < 0) return kQbxStsUfiUnreadable;
    if (n == 0) return QBX_STS_OK;
    uint64_t room = header_.totalSize - std::min<uint64_t>(stored_, header_.totalSize);
    uint64_t take = std::min<uint64_t>(room, static_cast<uint64_t>(n));
    std::memcpy(out_ + stored_, piece, take);
    stored_ += take;
    found_ += static_cast<uint64_t>(n);
  }
}

// Every image lies behind the table and inside the set.
QBX_STATUS Loader::checkTable(UfiSetState& state) const {
  for (uint32_t i = 0; i < header_.imageCount; ++i) {
    UfiImageEntry e = loadEntry(out_ + kHeaderBytes + kEntryBytes * i);
    if (e.offset < tableEnd(header_.imageCount) ||
        static_cast<uint64_t>(e.offset) + e.size > header_.totalSize) {
      return kQbxStsUfiCorrupt;
    }
    state.images[i] = e;
  }
  return QBX_STS_OK;
}

QBX_STATUS Loader::readFirstFile(UfiSetState& state) {
  QBX_STATUS status = openFile(1, true);
  if (status != QBX_STS_OK) return status;
  uint8_t head[kHeaderBytes];
  if (!readExactly(files_, head, kHeaderBytes)) return kQbxStsUfiUnreadable;
  header_ = loadHeader(head);
  // The header decides every copy below: its counts must fit the image
  // table and its size the stream it describes and the caller's buffer.
  if (header_.imageCount > kUfiImageTableSize || header_.totalSize < tableEnd(header_.imageCount))
    return kQbxStsUfiCorrupt;
  if (setSize_ != nullptr) *setSize_ = header_.totalSize;
  if (out_ == nullptr || header_.totalSize > outSize_) return QBX_STS_BUFFER_TOO_SMALL;
  std::memcpy(out_, head, kHeaderBytes);
  if (!readExactly(files_, out_ + kHeaderBytes, kEntryBytes * header_.imageCount)) return kQbxStsUfiOtherFile;
  stored_ = found_ = tableEnd(header_.imageCount);
  status = checkTable(state);
  if (status != QBX_STS_OK) return status;
  QbxDebugPrint("Reading flash image file (Build %4d)\n\n", header_.build);
  status = appendData();
  files_.close();
  filesRead_ = 1;
  return status;
}

QBX_STATUS Loader::readLaterFile(uint32_t number) {
  QBX_STATUS status = openFile(number, false);
  if (status != QBX_STS_OK) return status;
  std::vector<uint8_t> head(tableEnd(header_.imageCount));
  if (!readExactly(files_, head.data(), head.size())) return kQbxStsUfiUnreadable;
  UfiHeader h = loadHeader(head.data());
  if (std::memcmp(h.signature, kUfiSignature, kUfiSignatureChars) != 0) {
    QbxDebugPrint("Invalid VFU data file in current directory\n. Please try again with different directory\n");
    return kQbxStsUfiMissing;
  }
  if (h.build != header_.build) {
    QbxDebugPrint("This file is from build B%4ld, expecting B%4ld.\n", h.build, header_.build);
    return kQbxStsUfiOtherBuild;
  }
  if (h.fileNumber != number) {
    QbxDebugPrint("This file is disk %ld, looking for file on disk %ld.\n", h.fileNumber, number);
    return kQbxStsUfiOtherFile;
  }
  status = appendData();
  files_.close();
  ++filesRead_;
  return status;
}

QBX_STATUS Loader::checkSet() const {
  if (filesRead_ != header_.fileCount) {
    QbxDebugPrint("File Format Error: Expected %d file chunks, found only %d\n", header_.fileCount, filesRead_);
    return kQbxStsUfiCorrupt;
  }
  if (found_ != header_.totalSize) {
    QbxDebugPrint("File Size Error: Expected %ld bytes of data, found %ld\n", header_.totalSize, found_);
    return kQbxStsUfiCorrupt;
  }
  uint32_t sum = QbxUfiChecksum(out_, header_.totalSize);
  if (sum != header_.checksum) {
    QbxDebugPrint("Checksum Error: Expected checksum %04X, data checksums to %04X\n", header_.checksum, sum);
    return kQbxStsUfiCorrupt;
  }
  for (uint32_t i = 0; i < header_.imageCount; ++i) {
    UfiImageEntry e = loadEntry(out_ + kHeaderBytes + kEntryBytes * i);
    uint32_t imageSum = QbxUfiChecksum(out_ + e.offset, e.size);
    if (imageSum != e.checksum) {
      QbxDebugPrint("Checksum Error: Image %i checksum %04X expected, %04X found\n", i, e.checksum, imageSum);
      return kQbxStsUfiCorrupt;
    }
  }
  return QBX_STS_OK;
}

QBX_STATUS Loader::run(UfiSetState& state) {
  QBX_STATUS status = readFirstFile(state);
  for (uint32_t k = 2; status == QBX_STS_OK && k <= header_.fileCount && stored_ < header_.totalSize; ++k) {
    status = readLaterFile(k);
  }
  files_.close();
  if (status == QBX_STS_OK) status = checkSet();
  if (status != QBX_STS_OK) return status;
  state.header = header_;
  state.imageCount = header_.imageCount;
  state.build = header_.build;
  return QBX_STS_OK;
}

}  // namespace

UfiSetState& UfiSet() {
  static UfiSetState state;
  return state;
}

std::mutex& UfiSetMutex() {
  static std::mutex mutex;
  return mutex;
}

void UfiSetClear(UfiSetState& state) { state = UfiSetState{}; }

std::string QbxUfiFileName(const char* name, uint32_t number, bool lowerCase) {
  std::string base(name != nullptr ? name : "");
  size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot >= 2) {
    // A name of the set's own form (fw01.ufi) gives its base back.
    base.resize(base[dot - 2] == '0' ? dot - 2 : dot);
  }
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "%02u%s", number, lowerCase ? ".ufi" : ".UFI");
  return base + suffix;
}

uint32_t QbxUfiChecksum(const uint8_t* data, size_t size, uint32_t start) {
  uint32_t sum = start;
  for (size_t i = 0; i < size; ++i) sum += data[i];
  return sum & 0xFFFF;
}

const uint8_t* QbxFindFlashDirectory(const uint8_t* data, size_t size) {
  if (data == nullptr || size < kFlashDirectoryBytes) return nullptr;
  for (size_t at = 0; at + kFlashDirectoryBytes <= size; ++at) {
    if (data[at] == '*' && std::memcmp(data + at, kFlashDirectoryMarker, kFlashDirectoryMarkerBytes) == 0)
      return data + at;
  }
  return nullptr;
}

uint32_t QbxDirectoryWord(const uint8_t* directory, uint32_t offset) {
  uint32_t v;
  std::memcpy(&v, directory + offset, 4);
  return le32toh(v);
}

uint32_t QbxGetImageOemId(const uint8_t* directory, const uint8_t* dataArea, size_t dataAreaSize) {
  uint32_t mask = QbxDirectoryWord(directory, kFlashDirectoryMaskAt);
  for (uint32_t i = 0; i < kFlashDirectoryEntries; ++i) {
    if ((mask & (1u << i)) == 0) continue;
    uint32_t entry = kFlashDirectoryEntryAt + kFlashDirectoryEntryBytes * i;
    if ((QbxDirectoryWord(directory, entry) & kFlashOemKindMask) != kFlashOemKind) continue;
    uint64_t at = static_cast<uint64_t>(QbxDirectoryWord(directory, entry + 4)) + kFlashOemByteAt;
    return at < dataAreaSize ? dataArea[at] : kFlashNoOemId;
  }
  return kFlashNoOemId;
}

void QbxUfiBuildHeader(UfiSetState& state, const uint16_t ids[4], uint32_t build,
                       const std::vector<UfiImage>& images, uint32_t splitBytes) {
  UfiSetClear(state);
  UfiHeader& h = state.header;
  // At most 31 bytes are taken; byte 31 stays zero.
  std::snprintf(h.signature, sizeof h.signature, "%s B%04u%c", kUfiSignature, build, kUfiSignatureEnd);
  h.checksum = 0;
  h.complement = 0xFFFFFFFFu;
  for (int i = 0; i < 4; ++i) h.ids[i] = ids[i];
  state.imageCount = static_cast<uint32_t>(std::min<size_t>(images.size(), kUfiImageTableSize));
  uint32_t offset = tableEnd(state.imageCount);
  for (uint32_t i = 0; i < state.imageCount; ++i) {
    const UfiImage& image = images[i];
    uint32_t size = static_cast<uint32_t>(image.data.size());
    const uint8_t* directory = QbxFindFlashDirectory(image.data.data(), size);
    uint32_t sum = QbxUfiChecksum(image.data.data(), size);
    if (directory != nullptr && QbxDirectoryWord(directory, kFlashDirectoryChecksumAt) != sum) {
      QbxDebugPrint(" WARNING:Image %s calculates to checksum %04X,\nflash dir contains %04X", "", sum,
                    QbxDirectoryWord(directory, kFlashDirectoryChecksumAt));
    }
    state.images[i] = UfiImageEntry{image.id, offset, size, sum,
                                    directory != nullptr ? QbxDirectoryWord(directory, kFlashDirectoryBuildAt) : 0};
    offset += padded(size);
  }
  h.totalSize = offset;
  h.fileNumber = 1;
  h.imageCount = state.imageCount;
  h.build = build;
  state.build = build;
  uint64_t data = h.totalSize - tableEnd(state.imageCount);
  uint64_t first = fileCapacity(1, splitBytes, state.imageCount);
  if (splitBytes == 0 || data <= first) {
    h.fileCount = 1;
  } else {
    uint64_t later = fileCapacity(2, splitBytes, state.imageCount);
    h.fileCount = static_cast<uint32_t>(1 + (data - first + later - 1) / later);
  }
}

QBX_STATUS QbxWriteUfiFiles(UfiSetState& state, const std::vector<UfiImage>& images, const char* baseName,
                            uint32_t splitBytes, uint32_t overwrite) {
  // 1. the whole stream in one buffer, each image at a multiple of 4
  uint32_t total = state.header.totalSize;
  uint8_t* stream = new (std::nothrow) uint8_t[static_cast<size_t>(total) + 4];
  if (stream == nullptr) {
    std::printf("Failed to allocate %d bytes for output buffer\n", static_cast<int>(total + 4));
    return QBX_STS_OUT_OF_MEMORY;
  }
  std::unique_ptr<uint8_t[]> owned(stream);
  std::memset(stream, 0, static_cast<size_t>(total) + 4);
  for (uint32_t i = 0; i < state.imageCount; ++i) {
    std::memcpy(stream + state.images[i].offset, images[i].data.data(), state.images[i].size);
  }
  // 2. the set checksum covers file 1's header with checksum 0 and
  // complement 0xFFFFFFFF, which has the byte sum of the finished one
  state.header.checksum = 0;
  state.header.complement = 0xFFFFFFFFu;
  storeHeader(state, 1, stream);
  state.header.checksum = QbxUfiChecksum(stream, total);
  state.header.complement = ~state.header.checksum;
  // 3. one file per medium, each with its own copy of header and table
  uint32_t head = tableEnd(state.imageCount);
  uint64_t next = head;
  for (uint32_t k = 1; next < total; ++k) {
    std::string name = QbxUfiFileName(baseName, k, true);
    if (storedfile::kindOf(name) != storedfile::Kind::Missing) {
      if (overwrite == 0) {
        QbxDebugPrint("Error: File %s already exists and will not be overwritten. Please try again with another "
                      "directory.\n",
                      name.c_str());
        return kQbxStsUfiExists;
      }
    }
    // A FIFO or another kind of file in the way is refused at once: an open
    // of it would wait for a peer while the adapter's locks are held.
    std::FILE* file = openStored(name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, "wb");
    if (file == nullptr) {
      QbxDebugPrint("Error: Unable to open %s for output\n", name.c_str());
      return kQbxStsFlashWriteFailed;
    }
    uint64_t take = total - next;
    if (splitBytes != 0) take = std::min<uint64_t>(take, fileCapacity(k, splitBytes, state.imageCount));
    bool ok = QbxUfiWriteHeader(file, state, k) == 0 && writeAll(file, stream + next, take);
    ok = std::fclose(file) == 0 && ok;
    if (!ok) return kQbxStsFlashWriteFailed;
    next += take;
  }
  return QBX_STS_OK;
}

bool UfiDirectorySource::exists(const std::string& name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0;
}

bool UfiDirectorySource::open(const std::string& name) {
  close();
  file_ = openStored(name, O_RDONLY, "rb");
  return file_ != nullptr;
}

int64_t UfiDirectorySource::read(void* buffer, size_t size) {
  if (file_ == nullptr) return -1;
  size_t n = std::fread(buffer, 1, size, file_);
  if (n == 0 && std::ferror(file_) != 0) return -1;
  return static_cast<int64_t>(n);
}

void UfiDirectorySource::close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

QBX_STATUS QbxUfiLoadSet(UfiFileSource& files, const char* name, uint8_t* out, uint32_t outSize,
                         uint32_t* setSize, UfiSetState& state) {
  UfiSetClear(state);
  Loader loader(files, name, out, outSize, setSize);
  QBX_STATUS status = loader.run(state);
  files.close();
  if (status != QBX_STS_OK) UfiSetClear(state);
  return status;
}
